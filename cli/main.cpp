// lumarind-cli: the headless tool over the same libraries as the program.

#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report.h"
#include "cli/apply.h"
#include "document/documentfiles.h"
#include "formats/importexport.h"
#include "formats/importoptions.h"
#include "geometry/meshcheck.h"
#include "geometry/meshobj.h"
#include "modeling/services.h"
#include "platform/log.h"
#include "platform/messagebox.h"
#include "platform/progress.h"
#include "render/displaymodel.h"
#include "render/eglcontext.h"
#include "render/lumargl.h"
#include "render/png.h"

namespace {

// Printed verbatim to standard output for --help, -h and help. The defaults and ranges it states
// (0,4,2 axes, 640x480, 1..8192, pers and flat) match the parsers and DrawDocument below, so a
// change to either side has to be made in both places.
constexpr const char* kHelp = R"HELP(NAME
    lumarind-cli - inspect, check and convert Lumarind documents without a window

SYNOPSIS
    lumarind-cli info FILE [--json]
    lumarind-cli check FILE
    lumarind-cli convert IN OUT [--axis X,Y,Z] [--scale S] [--flip] [--preview]
    lumarind-cli apply IN OUT OPERATION [--object NAME]... [--undo-check] [--preview] [OPTIONS]
    lumarind-cli render IN OUT.png [--size WxH] [--view pers|front|side|top]
                 [--mode wire|hidden|flat|smooth|texture]
    lumarind-cli --help | help
    lumarind-cli --version

DESCRIPTION
    Every command takes Lumarind documents (.lmx) and Wavefront files (.obj); an .obj file
    is read into a new, empty document.

    info FILE
        Prints, for every polygon object of the document, its name and its numbers of
        vertices, edges, polygons and UV points, the materials its polygons use and its
        sub-meshes; then the totals of the scene and its bones and parts. Deleted and
        transient records are not counted.

        --json  prints one JSON object instead, whose keys scripts may rely on:
                {"objects": [{"name", "vertices", "edges", "polygons", "uv_points",
                "submeshes", "materials"}], "materials", "bones", "parts"}.
                More keys may follow; these keep their names and meaning.

    check FILE
        Reads the document and verifies every mesh: edge ends, edge rings, polygons and
        their sides, UV edges and mirror partners, and edges left without polygons beside
        another edge on the same points. Prints what is wrong, object by object, including
        what had to be mended while reading (for example a mirror partner that does not
        name its record back) and a file that holds fewer elements than it announces.

    convert IN OUT [--axis X,Y,Z] [--scale S] [--flip] [--preview]
        Reads IN and writes OUT, choosing both formats by extension: .lmx or .obj each way.
        OUT is written safely: a temporary file is completed first and then renamed over
        OUT, so an existing OUT is never left half written. With --preview an .lmx OUT
        starts with a 128 x 128 preview picture of the model, drawn as render draws it by
        default (this needs OpenGL as render does; without it nothing is written and the
        exit status is 2). The other options set how .obj
        coordinates relate to the model, for reading and for writing alike (writing applies
        the inverse, so reading back what was written gives the model again):

        --axis X,Y,Z
                which file axis gives the model's X, Y and Z axis: 0 +x, 1 -x, 2 +y, 3 -y,
                4 +z, 5 -z (default 0,4,2: the file's y axis is the model's z axis).
        --scale S
                model units per file unit, a positive number written with a point (default 1).
        --flip  reverses the corner order (the facing) of every polygon.

    apply IN OUT OPERATION [--object NAME]... [--undo-check] [OPTIONS]
        Reads IN, runs a modeling operation on every polygon object (or only on the objects
        named with --object, which may be given more than once) with all of its vertices,
        edges and polygons selected, and writes OUT. The selection of the objects is left as
        it was. The operation is one undo step; with --undo-check it is undone and the
        document compared with the original, then redone and compared with the result (every
        live record, the element tree and the settings); the first difference is printed and
        the exit status is 1. --preview starts an .lmx OUT with a preview picture of the
        result, as for convert. Operations:

        spline-on [--type approx|interp]
                turns the objects into spline-patch surfaces over their own mesh, approximating
                (the default) or passing through the vertices (interp).
        spline-off
                turns spline-patch objects back into plain polygon objects.
        freeze-splines [--segments N]
                adds, for every spline-patch object, a new polygon object named after it with
                "(freeze)" appended that holds its surface divided N times along each side
                (default 4); the source objects are left as they were.
        weld [--distance D | --all]
                welds points that lie within D of each other (default 0.001; each point is
                measured against the first point of its group), or every point of an object
                into one with --all; edges that come to join the same points become one.
        subdivide
                splits every polygon into quads at its centre and the midpoints of its sides,
                then relaxes the object once.
        triangulate
                splits every quad into two triangles over its shorter diagonal.
        reverse
                reverses the corner order (the facing) of every polygon.
        fill-holes [--selected]
                closes holes bordered by open edges with triangles and quads.
        flip-diagonals
                turns the shared edge of every pair of triangles to the other diagonal of the
                quadrilateral they form.
        relax [--times N]
                moves every point towards the mean of its neighbours, N times (default 1);
                sharp points and the ends of crease edges stay.
        delete
                deletes every vertex, edge and polygon of the objects (they stay as empty
                objects).
        extrude [--distance D] [--mode extrude|detach|keep-back]
                extrudes the polygons: each point moves D (default 1) along the normals of
                its polygons onto a copy, the polygons move onto the copies, and side
                polygons join the border to its copy. keep-back also keeps the old polygons,
                reversed, as a back side; detach only gives the polygons points of their own.
        bevel [--width W]
                cuts the objects open along every edge, moves the cut sides W apart (default
                1) and bridges the gaps with new polygons.
        lathe [--divisions N] [--connect-axis]
                turns a line of points joined by edges about the z axis into a surface of N
                divisions (3 to 10000, default 12); --connect-axis closes an open line's ends
                at the axis. Objects that are not one line are left as they are.
        array [--count N] [--offset X,Y,Z]
                adds N copies (default 5) of the objects' geometry, copy k moved by k times
                the offset (default 0,0,0).

    render IN OUT.png [--size WxH] [--view VIEW] [--mode MODE]
        Draws the shown polygon objects of IN with OpenGL, without a window, and writes the
        picture to OUT.png (safely, as convert does). The camera looks at the middle of the
        objects and is moved back until all of them fit.

        --size WxH
                the picture in pixels, 1 to 8192 each way (default 640x480).
        --view pers|front|side|top
                pers (the default) looks from the front right and somewhat above with a
                30 degree field of view; front looks along +y, side along -x, top down -z,
                all three without perspective.
        --mode wire|hidden|flat|smooth|texture
                wire draws the edges; hidden draws the edges with the faces hiding what lies
                behind them; flat (the default) fills the faces lit, one shade per face;
                smooth blends the shades across edges whose faces meet at less than the
                object's smoothing angle. texture draws like smooth with the materials'
                pictures on the faces, v growing upwards through a picture.

        Needs OpenGL through EGL without a display (Mesa's surfaceless platform); when no
        context can be made, says why and exits with 2.

    Long work shows a progress bar on the terminal (standard error), and nothing when
    standard error is not a terminal.

EXIT STATUS
    0   success (for check: the document is sound)
    1   check found a problem in the document, or apply --undo-check found a difference
    2   the input cannot be read, the output cannot be written, or the command line is wrong
)HELP";

// Questions from the libraries are answered with their default; their texts go to stderr.
class TStderrMessageBox : public IMessageBox {
public:
    // Each library question is printed and answered at once with
    // TRecordingMessageBox::DefaultAnswer for the offered buttons, so no command waits for input.
    // The text is printed with %.*s because a string_view need not end in a null.
    int Show(std::string_view text, TMessageKind, unsigned buttons) override {
        std::fprintf(stderr, "lumarind-cli: %.*s\n", int(text.size()), text.data());
        return TRecordingMessageBox::DefaultAnswer(buttons);
    }
};

// A progress bar on a terminal.
class TTerminalProgress : public IProgress {
public:
    // Erases a bar still on the terminal when the object goes away, even if main returned early.
    ~TTerminalProgress() override { Finish(); }
    // A maximum of zero or less makes SetPosition draw nothing, which also keeps the division
    // below from dividing by zero.
    void SetMaximum(long long m) override { maximum_ = m; }
    void SetPosition(long long p) override {
        if (maximum_ <= 0) return;
        // Worked in long long before narrowing: position 3 of maximum 8 gives 300 / 8 = 37
        // percent; values outside 0..100 are clamped.
        int percent = int(p * 100 / maximum_);
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        // Redraws only when the whole percent changes, so a loop reporting every element writes at
        // most about a hundred bars.
        if (percent == last_) return;
        last_ = percent;
        char bar[41];
        // Forty cells, one per 2.5 percent: 37 percent gives 37 * 40 / 100 = 14 '#' followed by 26
        // '.'.
        const int filled = percent * 40 / 100;
        for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
        bar[40] = '\0';
        // The leading carriage return puts each bar over the previous one. The line is 47
        // characters long, which fits within the 60 spaces Finish writes.
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
        shown_ = true;
    }
    void Finish() {
        // Blanks the bar and returns to the start of the line so that later output is not mixed
        // into it. Resetting last_ makes the next SetPosition draw again, even at an equal
        // percent.
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
        shown_ = false;
        last_ = -1;
    }

private:
    // Zero until SetMaximum is called, so positions sent before that are ignored.
    long long maximum_ = 0;
    // The last percent drawn; -1 means none, so 0 percent is still drawn once.
    int last_ = -1;
    // Whether a bar is on the terminal now, so that Finish only clears a line it wrote.
    bool shown_ = false;
};

// Declared ahead because Convert and Apply call it, while its body needs TPreviewHost and
// DrawDocument, which come later.
int SaveDocument(TDocumentFiles& files, TDocumentState& doc, const std::string& path, bool preview);

// Returns the exit status for a wrong command line, so each parser can return its result directly.
int Usage(const char* problem) {
    std::fprintf(stderr, "lumarind-cli: %s\nTry 'lumarind-cli --help'.\n", problem);
    return 2;
}

// Reads a document, or imports a foreign file into the empty document.
bool Load(TDocumentFiles& files, TDocumentState& doc, const std::string& path, TImportOptionManager* options = nullptr) {
    std::string error;
    // For .lmx the import options are not used. Any other path is imported; callers have already
    // passed it through Readable, so here it ends in .obj.
    if (HasExtension(path, ".lmx")) return files.OpenInto(doc, path, &error); // the reason was already printed
    // Used when the caller gave no options, so that info, check, apply and render read .obj with
    // the default axes, scale and facing.
    TImportOptionManager defaults;
    std::vector<std::string> warnings;
    const bool ok = ImportFile(doc, path, options ? *options : defaults, &error, &warnings);
    // Warnings are printed even when the import succeeds.
    for (const std::string& w : warnings) std::fprintf(stderr, "lumarind-cli: %s\n", w.c_str());
    if (!ok) {
        std::fprintf(stderr, "lumarind-cli: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // A file read this way is where the document starts: nothing to undo, nothing to save.
    doc.History.Clear();
    return true;
}

// Readable and Writable accept the same two extensions; render checks its .png output on its own.
bool Readable(const std::string& path) { return HasExtension(path, ".lmx") || HasExtension(path, ".obj"); }
bool Writable(const std::string& path) { return HasExtension(path, ".lmx") || HasExtension(path, ".obj"); }

// "X,Y,Z" with three axis codes 0..5.
bool ParseAxes(const std::string& text, int16_t codes[3]) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 3; ++i) {
        int v = -1;
        // from_chars takes no spaces and no '+', so " 1" and "+1" are rejected. v starts at -1 so
        // that a failed parse cannot pass the range test.
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || v < 0 || v > 5) return false;
        codes[i] = int16_t(v);
        // Each of x, y and z once: two codes of one axis would flatten the model.
        for (int j = 0; j < i; ++j)
            if (codes[j] / 2 == v / 2) return false;
        p = next;
        if (i < 2) {
            if (p == end || *p != ',') return false;
            ++p;
        }
    }
    // Rejects trailing text, as in "0,4,2,".
    return p == end;
}

// from_chars ignores the locale main sets, so the decimal sign is always a point: "2.5" is
// accepted and "2,5" stops at the comma and fails. It also reads "inf" and "nan", which isfinite
// rejects; zero and negative scales are refused as well.
bool ParseScale(const std::string& text, float& scale) {
    auto [next, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    return ec == std::errc() && next == text.data() + text.size() && std::isfinite(scale) && scale > 0;
}

// The option and the file may come in either order; a second file name or any other dash word is a
// usage error.
int Info(TDocumentFiles& files, const std::vector<std::string>& args) {
    std::string path;
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json") json = true;
        else if (!a.empty() && a[0] == '-') return Usage(("unknown option for info: " + a).c_str());
        else if (path.empty()) path = a;
        else return Usage("info takes one file");
    }
    if (path.empty()) return Usage("info needs a file");
    if (!Readable(path)) return Usage(("cannot read this kind of file: " + path).c_str());
    TDocumentState doc;
    if (!Load(files, doc, path)) return 2;
    // Written with fwrite so the report text is copied byte for byte, not used as a format.
    TSceneReport report = ReportScene(doc.Scene());
    std::string text = json ? ReportJson(report) : ReportText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int Check(TDocumentFiles& files, const std::vector<std::string>& args) {
    // Exactly one argument, and not one starting with '-', so a mistyped option is not opened as a
    // file.
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage("check takes one file");
    if (!Readable(args[0])) return Usage(("cannot read this kind of file: " + args[0]).c_str());
    TDocumentState doc;
    if (!Load(files, doc, args[0])) return 2;
    int problems = 0;
    // Mends made while reading count as problems, so a file that opened only after repair still
    // exits with 1.
    for (const std::string& repair : files.Repairs()) {
        std::fprintf(stdout, "%s: %s\n", args[0].c_str(), repair.c_str());
        ++problems;
    }
    for (TMeshObj* m : doc.Scene().Objects()) {
        std::vector<std::string> lines = CheckMeshInvariants(*m, 50);
        // Leftover edges are looked for only when the invariants hold, so a broken mesh reports
        // just its invariant failures.
        if (lines.empty()) lines = CheckLeftoverEdges(*m, 50);
        for (const std::string& line : lines) {
            std::fprintf(stdout, "%s: object \"%s\": %s\n", args[0].c_str(), m->Name.c_str(), line.c_str());
            ++problems;
        }
    }
    if (problems) return 1;
    // Reached only with no repairs and no mesh findings.
    std::fprintf(stdout, "%s: sound (%d objects)\n", args[0].c_str(), doc.Scene().ObjectCount());
    return 0;
}

int Convert(TDocumentFiles& files, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    TImportOptionManager options;
    // The .obj entry is edited in place, and the same manager is later passed to both Load and
    // ExportFile, so the options act on reading and on writing.
    TImportOption& obj = *options.ByExtension("obj");
    bool formatOptions = false, preview = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--axis" || a == "--scale") {
            // A value option takes the next argument; incrementing i keeps the value from being
            // read as a path.
            if (i + 1 >= args.size()) return Usage((a + " needs a value").c_str());
            const std::string& value = args[++i];
            if (a == "--axis") {
                int16_t codes[3];
                if (!ParseAxes(value, codes))
                    return Usage(("--axis takes three axis codes 0..5 as X,Y,Z naming x, y and z once each, not " + value).c_str());
                obj.AxisX = codes[0], obj.AxisY = codes[1], obj.AxisZ = codes[2];
            } else if (!ParseScale(value, obj.Scale)) {
                return Usage(("--scale takes a positive number, not " + value).c_str());
            }
            // Remembered so the options can be refused later when neither file is .obj. For
            // example, "convert a.lmx b.lmx --flip" is a usage error.
            formatOptions = true;
        } else if (a == "--flip") {
            obj.ReverseFaces = true;
            formatOptions = true;
        } else if (a == "--preview") {
            preview = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage(("unknown option for convert: " + a).c_str());
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) return Usage("convert takes an input and an output file");
    const std::string& in = paths[0];
    const std::string& out = paths[1];
    if (!Readable(in)) return Usage(("cannot read this kind of file: " + in).c_str());
    if (!Writable(out)) return Usage(("cannot write this kind of file: " + out).c_str());
    if (formatOptions && !HasExtension(in, ".obj") && !HasExtension(out, ".obj"))
        return Usage("--axis, --scale and --flip apply to .obj files only");
    // A preview is only stored in .lmx output, so asking for one with .obj output is a usage
    // error.
    if (preview && !HasExtension(out, ".lmx")) return Usage("--preview applies to .lmx output only");
    TDocumentState doc;
    // The options change only the .obj import; .lmx input ignores them.
    if (!Load(files, doc, in, &options)) return 2;
    if (HasExtension(out, ".lmx")) return SaveDocument(files, doc, out, preview);
    // Every object the scene lists is exported, with the same axis, scale and flip options that
    // were used for reading.
    const std::vector<TMeshObj*> objects = doc.Scene().Objects();
    std::string error;
    if (!ExportFile(doc, objects, out, options, &error)) {
        std::fprintf(stderr, "lumarind-cli: %s: %s\n", out.c_str(), error.c_str());
        return 2;
    }
    return 0;
}

// The document as its file would hold it: every live record, the element tree and the settings,
// numbered afresh, so that slot indices and working data do not matter.
std::string DocumentText(TDocumentState& doc) {
    // mkstemp fills in the X's and creates the file, so the name is unique. It is closed at once
    // because WriteLMXDocument opens it by name. If no temporary file can be made, the text is
    // empty.
    char name[] = "/tmp/lumarind-cli-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return {};
    ::close(fd);
    std::string text;
    // A write that throws is swallowed; the result is then whatever could be read back, possibly
    // nothing.
    try {
        WriteLMXDocument(name, doc.Scene(), &doc.Settings);
        if (std::FILE* f = std::fopen(name, "rb")) {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
        }
    } catch (const std::exception&) {
    }
    ::unlink(name);
    return text;
}

int Apply(TDocumentFiles& files, const std::vector<std::string>& args) {
    TApplyRequest request;
    std::string problem;
    // ParseApply checks the operation and its options; the file kinds are checked here, as convert
    // does.
    if (!ParseApply(args, request, problem)) return Usage(problem.c_str());
    if (!Readable(request.in)) return Usage(("cannot read this kind of file: " + request.in).c_str());
    if (!Writable(request.out)) return Usage(("cannot write this kind of file: " + request.out).c_str());
    if (request.preview && !HasExtension(request.out, ".lmx")) return Usage("--preview applies to .lmx output only");
    TDocumentState doc;
    if (!Load(files, doc, request.in)) return 2;
    // The original is written out only when --undo-check asks for the comparison.
    const std::string before = request.undoCheck ? DocumentText(doc) : std::string();
    // RunApply records the operation as one undo step in doc.History, which is what the Undo and
    // Redo below step over.
    if (!RunApply(doc.Scene(), doc.History, request, problem)) {
        std::fprintf(stderr, "lumarind-cli: %s\n", problem.c_str());
        return 2;
    }
    if (request.undoCheck) {
        const std::string after = DocumentText(doc);
        // Order matters: Undo has to come before Redo, and Redo must come last so the document is
        // in its changed state when it is saved below.
        doc.History.Undo();
        std::string diff = FirstDifference(before, DocumentText(doc));
        if (!diff.empty()) {
            std::fprintf(stdout, "%s: undo of %s does not give the document back: %s\n", request.in.c_str(),
                         request.operation.c_str(), diff.c_str());
            // Returns 1 before anything is written, so OUT is not created when the check fails.
            return 1;
        }
        doc.History.Redo();
        diff = FirstDifference(after, DocumentText(doc));
        if (!diff.empty()) {
            std::fprintf(stdout, "%s: redo of %s does not give the result back: %s\n", request.in.c_str(),
                         request.operation.c_str(), diff.c_str());
            return 1;
        }
    }
    // .obj output uses default options, because apply offers no --axis, --scale or --flip.
    if (HasExtension(request.out, ".lmx")) return SaveDocument(files, doc, request.out, request.preview);
    TImportOptionManager options;
    std::string error;
    if (!ExportFile(doc, doc.Scene().Objects(), request.out, options, &error)) {
        std::fprintf(stderr, "lumarind-cli: %s: %s\n", request.out.c_str(), error.c_str());
        return 2;
    }
    return 0;
}

// "WxH" with both sides 1..8192.
bool ParseSize(const std::string& text, int& width, int& height) {
    const char* p = text.data();
    const char* end = p + text.size();
    auto [x, ec] = std::from_chars(p, end, width);
    if (ec != std::errc() || x == end || *x != 'x') return false;
    auto [last, ec2] = std::from_chars(x + 1, end, height);
    return ec2 == std::errc() && last == end && width >= 1 && width <= 8192 && height >= 1 && height <= 8192;
}

// Draws the shown polygon objects of the document with OpenGL, without a window: the camera looks
// at the middle of the objects and is moved back until all of them fit. RGBA pixels, top row
// first; false with the reason when no context can be made or drawing fails.
bool DrawDocument(TDocumentState& doc, int width, int height, const std::string& view, const std::string& mode,
                  std::vector<uint8_t>& pixels, std::string& error) {
    // Colours 0x00BBGGRR.
    constexpr int32_t kBackground = 0x503C28, kObject = 0xE0E0E0;
    // Owns the display models. The renderer gets raw pointers and is declared after this vector,
    // so it is destroyed before the models it points to.
    std::vector<std::unique_ptr<T3DModel>> models;
    // Starts inverted so that the first object sets the bounds; if no object adds any, low.x stays
    // above high.x and both are reset to the origin below.
    TVec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (TMeshObj* mesh : doc.Scene().Objects()) {
        if (mesh->Deleted() || !mesh->IsShown()) continue;
        auto model = std::make_unique<T3DModel>();
        model->UpdateDisplayModel(*mesh);
        TDisplaySettings& s = model->Settings;
        s.ObjectColour = kObject;
        s.BackColour = kBackground;
        s.SelectColour = 0x0000EF;
        s.HoverColour = 0x00FFFF;
        s.SharpColour = 0xFFC080;
        s.TempSelectColour = 0x0080EF;
        s.UnEditableColour = 0x808080;
        s.MirrorColour = 0x988C84;
        s.PointSize = 4;
        bool any = false;
        // Only objects with at least one vertex that is not skipped widen the bounds. Empty
        // objects are still drawn but do not move the camera.
        for (int v = 0; v < mesh->Vertices().Count() && !any; ++v) any = !IsSkipped(mesh->Vertices()[v].Flags);
        if (any) {
            const TVec3 a = model->BoundsMin(), b = model->BoundsMax();
            low = TVec3{std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z)};
            high = TVec3{std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z)};
        }
        models.push_back(std::move(model));
    }
    if (low.x > high.x) low = high = TVec3{};

    // The models are built before any context exists. Each failure is reported as "no OpenGL
    // context: " followed by the reason.
    auto provider = TEGLContextProvider::Create(&error);
    if (!provider || !provider->MakeCurrent()) {
        error = "no OpenGL context: " + error;
        return false;
    }
    TGLBinding gl;
    std::unique_ptr<TLumarGL> renderer;
    // Short-circuits, so error holds the reason from the first step that failed: binding, sizing
    // the target, or creating the renderer.
    if (!gl.Load(*provider, &error) || !provider->SetTargetSize(gl, width, height, &error) ||
        !(renderer = TLumarGL::Create(*provider, &error))) {
        error = "no OpenGL context: " + error;
        return false;
    }
    for (auto& m : models) renderer->AddModel(m.get());

    // Fit the bounds (in display axes): their sphere fills the narrower side of the picture.
    const TVec3 centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    const TVec3 extent{high.x - low.x, high.y - low.y, high.z - low.z};
    // Half the diagonal of the bounds, never below 1e-3, so a single point or an empty scene still
    // gives a positive distance. Bounds of 2 x 2 x 1 have a diagonal of 3, which gives a radius of
    // 1.5.
    const double radius = std::max(0.5 * std::sqrt(double(extent.x) * extent.x + double(extent.y) * extent.y +
                                                   double(extent.z) * extent.z), 1e-3);
    TLGLViewPort& v = renderer->AddViewPort();
    v.SetPane({0, 0, width, height});
    v.SetBackground(kBackground);
    const double fov = 30;
    TVec3 angles; // roll, pitch, heading
    // front takes no branch and keeps angles as TVec3 constructs them.
    if (view == "pers") angles = TVec3{0, -20, 30};
    else if (view == "side") angles = TVec3{0, 0, 90};
    else if (view == "top") angles = TVec3{0, -90, 0};
    const bool perspective = view == "pers";
    double distance;
    if (perspective) {
        // Half the field of view turned into the half-angle across the narrower side. At 640x480
        // the factor is 1, so it is 15 degrees; at 480x640 it is atan(tan 15° * 0.75). A radius of
        // 1.5 at 15 degrees gives a distance of 1.575 / 0.2588, about 6.09.
        const double halfAngle = std::atan(std::tan(fov * TLumarGLbase::kPi / 360) * std::min(width, height) / height);
        distance = radius * 1.05 / std::sin(halfAngle);
    } else {
        // Without perspective the distance only puts the camera outside the sphere; the size comes
        // from scale, in pixels per unit. At 640x480 with a radius of 1.5 it is 480 / 3.15, about
        // 152.4, and it is passed as its reciprocal against the numerator 1 << 20.
        distance = radius * 3;
        const double scale = std::min(width, height) / (2 * radius * 1.05);
        v.SetScaleNumerator(1 << 20);
        v.SetOrthographic(true);
        v.SetCameraPlacement(centre, (1 << 20) / scale, angles, distance);
    }
    if (perspective) v.SetCameraPlacement(centre, 1, angles, distance);
    v.SetFieldOfView(fov);
    // Far, then near, each 1.5 radii from the centre, so the whole sphere lies between them. Both
    // distances used above are at least 3 radii, so the near plane stays in front of the camera.
    v.SetClipRange(distance + radius * 1.5, distance - radius * 1.5);
    TLGLDrawModeSet modes;
    if (mode == "wire") modes = {ldmWire};
    else if (mode == "hidden") modes = {ldmWire, ldmHidden};
    else if (mode == "flat") modes = {ldmFlat};
    else if (mode == "smooth") modes = {ldmSmooth};
    else modes = {ldmSmooth, ldmTexture};
    v.SetDrawModes(modes);
    if (!renderer->Redraw()) {
        error = renderer->LastError();
        return false;
    }
    // Read only after Redraw succeeded; the header comment gives the layout as RGBA with the top
    // row first.
    pixels = provider->Target()->ReadPixels();
    return true;
}

// The picture that starts a saved document when --preview is given: drawn as render draws by
// default, at the preview's own size.
class TPreviewHost : public IDocumentHost {
public:
    // False with the reason when it cannot be drawn.
    bool Draw(TDocumentState& doc, std::string& error) {
        // DrawDocument is called with the default view and mode of render, at 128 x 128.
        constexpr int n = 128;
        std::vector<uint8_t> rgba;
        if (!DrawDocument(doc, n, n, "pers", "flat", rgba, error)) return false;
        picture_.Resize(n, n);
        // The first and third bytes of each pixel are swapped and alpha is set to opaque. The loop
        // is bounded by both buffers, so a size mismatch cannot overrun either one.
        for (size_t i = 0; i + 3 < rgba.size() && i + 3 < picture_.pixels.size(); i += 4) {
            picture_.pixels[i] = rgba[i + 2];
            picture_.pixels[i + 1] = rgba[i + 1];
            picture_.pixels[i + 2] = rgba[i];
            picture_.pixels[i + 3] = 255;
        }
        drawn_ = true;
        return true;
    }
    // Null until Draw has succeeded; the writer asks for the picture while saving.
    const TMemoryBMP* PreviewPicture(TDocumentState&) override { return drawn_ ? &picture_ : nullptr; }

private:
    TMemoryBMP picture_;
    bool drawn_ = false;
};

// Writes the document as .lmx, starting with a preview picture when asked for.
int SaveDocument(TDocumentFiles& files, TDocumentState& doc, const std::string& path, bool preview) {
    // Without a preview the shared files object saves directly: 0 on success, 2 on failure.
    if (!preview) return files.Save(doc, path, false) ? 0 : 2;
    TPreviewHost host;
    std::string error;
    // The picture is drawn before anything is written, so a missing OpenGL context leaves OUT
    // untouched and exits with 2.
    if (!host.Draw(doc, error)) {
        std::fprintf(stderr, "lumarind-cli: --preview: %s\n", error.c_str());
        return 2;
    }
    // Copying the settings turns the preview on only for this writer and leaves files.Settings as
    // it was for any later save.
    TDocumentFileSettings settings = files.Settings;
    settings.savePreview = true;
    TDocumentFiles writer(settings, nullptr, &host);
    return writer.Save(doc, path, false) ? 0 : 2;
}

int Render(TDocumentFiles& files, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    int width = 640, height = 480;
    std::string view = "pers", mode = "flat";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each value option takes the next argument; when an option is given twice, the last value
        // wins.
        if (a == "--size" || a == "--view" || a == "--mode") {
            if (i + 1 >= args.size()) return Usage((a + " needs a value").c_str());
            const std::string& value = args[++i];
            if (a == "--size" && !ParseSize(value, width, height))
                return Usage(("--size takes WxH with sides 1..8192, not " + value).c_str());
            if (a == "--view") {
                if (value != "pers" && value != "front" && value != "side" && value != "top")
                    return Usage(("--view takes pers, front, side or top, not " + value).c_str());
                view = value;
            }
            if (a == "--mode") {
                if (value != "wire" && value != "hidden" && value != "flat" && value != "smooth" && value != "texture")
                    return Usage(("--mode takes wire, hidden, flat, smooth or texture, not " + value).c_str());
                mode = value;
            }
        } else if (!a.empty() && a[0] == '-') {
            return Usage(("unknown option for render: " + a).c_str());
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) return Usage("render takes an input file and an output picture");
    const std::string& in = paths[0];
    const std::string& out = paths[1];
    if (!Readable(in)) return Usage(("cannot read this kind of file: " + in).c_str());
    // The input is checked like the other commands, but the output has to be .png.
    if (!HasExtension(out, ".png")) return Usage(("render writes .png pictures, not " + out).c_str());
    TDocumentState doc;
    if (!Load(files, doc, in)) return 2;
    std::vector<uint8_t> pixels;
    std::string error;
    if (!DrawDocument(doc, width, height, view, mode, pixels, error)) {
        std::fprintf(stderr, "lumarind-cli: render: %s\n", error.c_str());
        return 2;
    }
    // The width and height used for drawing are passed again, so they match the pixel buffer.
    if (!WritePNG(out, width, height, pixels.data(), &error)) {
        std::fprintf(stderr, "lumarind-cli: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Takes the locale from the environment; the number parsing above uses from_chars, which does
    // not depend on it.
    std::setlocale(LC_ALL, "");
    // A write beyond the file-size limit fails with EFBIG instead of killing the process, so
    // the save reports it and removes its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program name is dropped, and the first word is then removed as the command, so each
    // command sees only its own arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string verb = args[0];
    args.erase(args.begin());
    // Help and version are answered before any service or guard is set up.
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (verb == "--version") {
        std::puts("lumarind-cli 0.1.0");
        return 0;
    }

    TStderrMessageBox box;
    // The guards hold the message box and the progress for the rest of main. Progress goes to the
    // terminal bar only when standard error is a terminal; otherwise null is installed and nothing
    // is shown.
    TScopedMessageBox boxGuard(&box);
    TTerminalProgress terminal;
    TScopedProgress progressGuard(isatty(STDERR_FILENO) ? static_cast<IProgress*>(&terminal) : nullptr);
    // Installed once, before any command reads a document or runs an operation.
    InstallModelingServices();
    TDocumentFiles files;

    int result;
    if (verb == "info") result = Info(files, args);
    else if (verb == "check") result = Check(files, args);
    else if (verb == "convert") result = Convert(files, args);
    else if (verb == "apply") result = Apply(files, args);
    else if (verb == "render") result = Render(files, args);
    else return Usage(("unknown command: " + verb).c_str());
    // Clears the bar before the status is returned; the destructor calling Finish again writes
    // nothing more, because shown_ is false by then.
    terminal.Finish();
    return result;
}
