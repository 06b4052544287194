// Runs the real lumarind-cli binary on documents written by the library.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cli/apply.h"
#include "cli/report.h"
#include "document/documentfiles.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/picture.h"
#include "platform/messagebox.h"
#include "render/eglcontext.h"
#include "render/png.h"
#include "modeling/tests/topotest.h"
#include "testsupport/fixtures.h"

namespace fs = std::filesystem;

namespace {
// The tool's exit status, or -1 when it did not exit normally, with everything it wrote to
// standard output and standard error.
struct TRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool with arguments (no shell: the arguments are passed as they are). Standard error
// goes through a temporary file; fileSizeLimit (bytes) sets RLIMIT_FSIZE for the tool.
TRun RunCli(std::vector<std::string> args, long long fileSizeLimit = -1) {
    // Standard output comes through a pipe and standard error through a file, so the parent can
    // read the pipe to its end without the child ever blocking on a second, full pipe.
    int pipeOut[2];
    EXPECT_EQ(::pipe(pipeOut), 0);
    std::string errName = (fs::temp_directory_path() / "lumarind-cli-stderr-XXXXXX").string();
    // mkstemp rewrites the XXXXXX in the buffer in place, so errName holds the real name that is
    // unlinked afterwards.
    const int errFd = ::mkstemp(errName.data());
    EXPECT_GE(errFd, 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeOut[1], 1);
        ::dup2(errFd, 2);
        ::close(pipeOut[0]);
        // The default of -1 leaves the limit as inherited; otherwise the soft and hard limits are
        // both set to the same number of bytes.
        if (fileSizeLimit >= 0) {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        // execv takes mutable char pointers, so the binary's path and each argument are passed
        // from strings this process owns; the vector must end with a null pointer.
        std::string exe = LUMARIND_CLI;
        argv.push_back(exe.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        // Reached only when execv fails; _exit leaves without running the parent's exit handlers
        // or flushing stdio buffers copied by fork.
        _exit(127);
    }
    ::close(pipeOut[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeOut[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(pipeOut[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string err;
    ::lseek(errFd, 0, SEEK_SET);
    while ((n = ::read(errFd, buf, sizeof buf)) > 0) err.append(buf, size_t(n));
    ::close(errFd);
    ::unlink(errName.c_str());
    // A child ended by a signal reports -1, which no test expects as an exit status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

// Each test gets its own directory named after the process id and the test, created in SetUp and
// removed with all its files in TearDown.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lumarind-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // A cube with a red material on two faces, one sub-mesh, a deleted vertex, and a bone.
    std::string WriteCube(const char* name) {
        // The box and its guard stay alive while the document is built and saved.
        TRecordingMessageBox box;
        TScopedMessageBox guard(&box);
        TDocumentState doc;
        TMeshObj* cube = doc.Scene().NewObject("Cube");
        // The three low bits of i give the corner's x, y and z, so i = 6 (binary 110) is the point
        // (0, 1, 1).
        for (int i = 0; i < 8; ++i) cube->AddVertex(TVec3{float(i & 1), float((i >> 1) & 1), float(i >> 2)});
        const int gone = cube->AddVertex(TVec3{9, 9, 9});
        // Deleting the ninth vertex is why the reports expect 8 vertices although 9 were added.
        cube->Vertices().Delete(gone);
        TMaterial* red = doc.Scene().MaterialByColour(0x0000FF, false);
        red->name = "Red";
        // A material that no polygon uses: it shows in the scene's list but not in the object's.
        doc.Scene().NewMaterial()->name = "Unused";
        const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        // Only the first two faces take the red material; the other four have none, so the
        // object's material list is just "Red".
        for (int f = 0; f < 6; ++f) cube->AddPolygon(f < 2 ? red : nullptr, faces[f], false, false, 0, nullptr);
        // The added sub-mesh makes the object report 2 sub-meshes.
        cube->AddSubMesh("lid");
        TDocumentFiles files;
        const std::string path = Path(name);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(files.Save(doc, path));
        return path;
    }

    fs::path dir_;
};
} // namespace

TEST_F(CliTest, InfoPrintsCountsAndStableJson) {
    const std::string path = WriteCube("cube.lmx");
    TRun text = RunCli({"info", path});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("object \"Cube\": 8 vertices, 12 edges, 6 polygons"), std::string::npos) << text.out;
    TRun json = RunCli({"info", path, "--json"});
    EXPECT_EQ(json.status, 0);
    // rfind with start position 0 can only match at the very beginning, so this checks that the
    // JSON output starts with the given text.
    EXPECT_EQ(json.out.rfind("{\"objects\": [{\"name\": \"Cube\", \"vertices\": 8, \"edges\": 12, \"polygons\": 6, "
                             "\"uv_points\": 0, \"submeshes\": 2, \"materials\": [\"Red\"]",
                             0),
              0u)
        << json.out;
    // The scene's material list holds both materials, in the order they were made.
    EXPECT_NE(json.out.find("\"materials\": [\"Red\", \"Unused\"], \"bones\": 0, \"parts\": 0"), std::string::npos)
        << json.out;
}

TEST_F(CliTest, CheckAndConvert) {
    const std::string path = WriteCube("cube.lmx");
    EXPECT_EQ(RunCli({"check", path}).status, 0);
    const std::string out = Path("copy.lmx");
    EXPECT_EQ(RunCli({"convert", path, out}).status, 0);
    // The copy must give exactly the same JSON report as the file it came from.
    EXPECT_EQ(RunCli({"info", out, "--json"}).out, RunCli({"info", path, "--json"}).out);

    // A file whose mirror partners are one-sided is read but not sound.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // The vertex record as the saved document writes it, with -1 as the mirror partner; the
    // replacement below names vertex 3 instead, which does not name vertex 0 back.
    const std::string line = "    0 0.000000,0.000000,0.000000 0 -1 0.3333\r\n";
    const size_t at = text.find(line);
    // On failure the first 800 characters of the file are shown to help find the record.
    ASSERT_NE(at, std::string::npos) << text.substr(0, 800);
    text.replace(at, line.size(), "    0 0.000000,0.000000,0.000000 0 3 0.3333\r\n");
    const std::string broken = Path("broken.lmx");
    std::ofstream(broken, std::ios::binary) << text;
    TRun check = RunCli({"check", broken});
    // Exit status 1 means the file was read but check found problems, as opposed to 2 for input
    // that cannot be used.
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("vertex 0 names mirror partner 3, which does not name it back"), std::string::npos)
        << check.out;
}

TEST_F(CliTest, BadInputAndUsageExitWithTwo) {
    const std::string garbage = Path("garbage.lmx");
    // A block that is opened and never closed, with words where numbers belong.
    std::ofstream(garbage, std::ios::binary) << "Object {\r\n  Vertexs {\r\n    x y z\r\n";
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"info"}, 2},
        {{"info", Path("missing.lmx")}, 2},
        {{"check", garbage}, 2},
        {{"convert", garbage}, 2},
        {{"convert", garbage, Path("out.obj")}, 2},
        {{"--help"}, 0},
    };
    // Each failure message names the first argument, or nothing for the empty call.
    for (const auto& c : cases) EXPECT_EQ(RunCli(c.args).status, c.status) << (c.args.empty() ? "" : c.args[0]);
    // The help text must document the exit statuses.
    EXPECT_NE(RunCli({"--help"}).out.find("EXIT STATUS"), std::string::npos);
}

TEST(CliReport, FirstDifferenceNamesTheLine) {
    // Equal texts give an empty string.
    EXPECT_EQ(FirstDifference("a\r\nb\r\n", "a\r\nb\r\n"), "");
    // Lines are counted from 1 and shown as "left | right".
    EXPECT_EQ(FirstDifference("a\r\nb\r\nc", "a\r\nx\r\nc"), "line 2: b | x");
    // A line present on one side only is compared against empty text.
    EXPECT_EQ(FirstDifference("a\n", "a\nmore"), "line 2:  | more");
}

TEST(CliReport, JsonEscapesNames) {
    EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    // Bytes that are not UTF-8 never reach the output as they are.
    EXPECT_EQ(JsonString("Gr\xF8n"), "\"Gr\xEF\xBF\xBDn\"");
}

TEST_F(CliTest, ApplySplineOnThenFreezeGivesAFrozenObject) {
    TDocumentState doc;
    TMeshObj* plate = doc.Scene().NewObject("plate");
    // The bits of i place the four points on the corners of a unit square in the z = 0 plane.
    for (int i = 0; i < 4; ++i) plate->AddVertex(TVec3{float(i & 1), float(i >> 1), 0});
    // Corners 0, 1, 3, 2 go around the square instead of crossing it.
    const int c[4] = {0, 1, 3, 2};
    plate->AddPolygon(nullptr, c, false, false, 0, nullptr);
    TDocumentFiles files;
    ASSERT_TRUE(files.Save(doc, Path("quad.lmx")));

    // Each step reads the previous step's output, with the undo check on every operation.
    EXPECT_EQ(RunCli({"apply", Path("quad.lmx"), Path("s.lmx"), "spline-on", "--undo-check"}).status, 0);
    TRun freeze = RunCli({"apply", Path("s.lmx"), Path("f.lmx"), "freeze-splines", "--segments", "4", "--undo-check"});
    EXPECT_EQ(freeze.status, 0) << freeze.out;
    EXPECT_EQ(RunCli({"apply", Path("f.lmx"), Path("o.lmx"), "spline-off", "--undo-check"}).status, 0);
    TRun info = RunCli({"info", "--json", Path("f.lmx")});
    // Freezing the one quad with 4 segments gives a 4 by 4 grid: 5 × 5 = 25 points, 2 × 4 × 5 = 40
    // edges and 16 quads.
    EXPECT_NE(info.out.find("{\"name\": \"plate(freeze)\", \"vertices\": 25, \"edges\": 40, \"polygons\": 16"),
              std::string::npos)
        << info.out;
    EXPECT_EQ(RunCli({"check", Path("f.lmx")}).status, 0);
    // The selection used by the operation is not left in the file.
    TDocumentState back;
    // The intermediate spline file is reopened to check what it stored.
    ASSERT_TRUE(files.OpenInto(back, Path("s.lmx")));
    EXPECT_TRUE(back.Scene().Object(0)->HaveSpline);
    EXPECT_FALSE(back.Scene().Object(0)->Vertex(0).Flags.Has(efSelected));

    struct Case {
        std::vector<std::string> args;
    } bad[] = {
        {{"apply", Path("quad.lmx"), Path("x.lmx"), "frobnicate"}},
        {{"apply", Path("quad.lmx"), Path("x.lmx"), "spline-on", "--type", "cubic"}},
        {{"apply", Path("quad.lmx"), Path("x.lmx"), "spline-on", "--segments", "3"}},
        {{"apply", Path("quad.lmx"), Path("x.lmx"), "freeze-splines", "--segments", "zero"}},
        {{"apply", Path("quad.lmx"), Path("x.lmx"), "spline-off", "--object", "nothing"}},
        {{"apply", Path("quad.lmx"), "spline-off"}},
    };
    // Each bad call must exit with 2; the message names its last argument.
    for (const auto& b : bad) EXPECT_EQ(RunCli(b.args).status, 2) << b.args.back();
    // None of the failing calls may leave the output file behind.
    EXPECT_FALSE(fs::exists(Path("x.lmx")));
}

namespace {
// Copies the vertices, UV points and polygons of a mesh into a new object of the document.
void CopyInto(TDocumentState& doc, const char* name, TMeshObj& from) {
    TMeshObj* to = doc.Scene().NewObject(name);
    // Maps old vertex and UV indices to the new ones; skipped records keep -1.
    std::vector<int> vertexOf(size_t(from.Vertices().Count()), -1), uvOf(size_t(from.UVVertices().Count()), -1);
    for (int v = 0; v < from.Vertices().Count(); ++v)
        if (!IsSkipped(from.Vertices()[v].Flags)) vertexOf[size_t(v)] = to->AddVertex(from.Vertices()[v].Position);
    for (int v = 0; v < from.UVVertices().Count(); ++v)
        if (!IsSkipped(from.UVVertices()[v].Flags)) {
            const TVec3 uv = from.UVVertices()[v].Position;
            // The UV point's u and v are taken from the y and z of its stored position.
            uvOf[size_t(v)] = to->AddUVVertex(uv.y, uv.z);
        }
    for (int p = 0; p < from.Polygons().Count(); ++p) {
        const TPolygon& poly = from.Polygons()[p];
        if (IsSkipped(poly.Flags)) continue;
        // Fixed arrays of four, so source polygons must have at most four corners.
        int corners[4], uvs[4];
        for (int k = 0; k < poly.CornerCount; ++k) {
            corners[k] = vertexOf[size_t(poly.Corners[k].Vertex)];
            // Corners without a UV keep -1.
            uvs[k] = poly.Corners[k].UV >= 0 ? uvOf[size_t(poly.Corners[k].UV)] : -1;
        }
        // Whether the new polygon gets UVs at all is judged by its first corner alone.
        const bool withUVs = poly.Corners[0].UV >= 0;
        to->AddPolygon(nullptr, std::span<const int>(corners, poly.CornerCount), false, false, 0, nullptr,
                       withUVs ? std::span<const int>(uvs, poly.CornerCount) : std::span<const int>());
    }
}
} // namespace

// Builds one document holding several kinds of mesh plus a line profile, then runs each verb on
// the whole document and checks both the undo and the result.
TEST_F(CliTest, TopologyVerbsUndoExactlyOnEveryKindOfMesh) {
    TDocumentState doc;
    CopyInto(doc, "cube", *MakeCube());
    CopyInto(doc, "holes", *MakeMixedGrid(4, 3, {{1, 1}}));
    CopyInto(doc, "random", *MakeRandomMesh(9));
    CopyInto(doc, "patches", *MakeMixedGrid(3, 3, {{0, 2}}));
    // Object 3 is "patches", the fourth object made, which turns it into a spline object.
    doc.Scene().Object(3)->HaveSpline = true;
    // A profile line for the lathe: three points joined by two edges.
    TMeshObj* profile = doc.Scene().NewObject("profile");
    const TVec3 points[3] = {{1, 0, 0}, {2, 0, 1}, {1, 0, 2}};
    for (int k = 0; k < 3; ++k) {
        profile->AddVertex(points[k]);
        // Each point after the first is joined to the one before it, giving the two edges.
        if (k > 0) profile->AddEdge(k - 1, k, false, 0, nullptr, false);
    }
    TDocumentFiles files;
    ASSERT_TRUE(files.Save(doc, Path("mix.lmx")));

    const std::vector<std::vector<std::string>> verbs = {
        {"weld", "--distance", "0.5"}, {"weld", "--all"}, {"subdivide"},      {"triangulate"},
        {"reverse"},                   {"fill-holes"},    {"flip-diagonals"}, {"relax", "--times", "3"},
        {"delete"},
        {"extrude"},
        {"extrude", "--distance", "0.5", "--mode", "keep-back"},
        {"extrude", "--mode", "detach", "--distance", "0"},
        {"bevel", "--width", "0.1"},
        {"lathe", "--divisions", "8", "--connect-axis"},
        {"array", "--count", "3", "--offset", "1,0,0.5"},
    };
    // Every verb starts again from mix.lmx and overwrites out.lmx, so verbs never build on one
    // another.
    for (const auto& verb : verbs) {
        std::vector<std::string> args = {"apply", Path("mix.lmx"), Path("out.lmx")};
        args.insert(args.end(), verb.begin(), verb.end());
        args.push_back("--undo-check");
        const TRun run = RunCli(args);
        // On failure the verb's name and the tool's output are shown.
        EXPECT_EQ(run.status, 0) << verb[0] << ": " << run.out;
        const TRun check = RunCli({"check", Path("out.lmx")});
        EXPECT_EQ(check.status, 0) << verb[0] << ": " << check.out;
    }

    // The counts of a subdivided cube, and only the object named.
    ASSERT_EQ(RunCli({"apply", Path("mix.lmx"), Path("sub.lmx"), "subdivide", "--object", "cube"}).status, 0);
    const TRun info = RunCli({"info", "--json", Path("sub.lmx")});
    // Subdividing the cube gives 8 corners + 12 edge midpoints + 6 face centres = 26 points, 12 ×
    // 2 + 6 × 4 = 48 edges and 6 × 4 = 24 quads.
    EXPECT_NE(info.out.find("{\"name\": \"cube\", \"vertices\": 26, \"edges\": 48, \"polygons\": 24"), std::string::npos)
        << info.out;
    // With --object cube, the object "holes" keeps its count.
    EXPECT_NE(info.out.find("{\"name\": \"holes\", \"vertices\": 20,"), std::string::npos) << info.out;

    // The generative verbs' counts: the whole cube pushed out (still 8 points, each moved), the
    // profile turned into 36 new points and 24 quads, three copies of the cube.
    struct TCount {
        std::vector<std::string> verb;
        const char* object;
        const char* expect;
    };
    // Each row gives a verb, the object it is limited to, and the text that must start that
    // object's entry in info --json; the array row is four cubes, so 4 × 8 = 32 points, 4 × 12 =
    // 48 edges and 4 × 6 = 24 faces.
    const TCount counts[] = {
        {{"extrude", "--distance", "2"}, "cube", "{\"name\": \"cube\", \"vertices\": 8, \"edges\": 12, \"polygons\": 6"},
        {{"extrude", "--mode", "keep-back"}, "cube", "{\"name\": \"cube\", \"vertices\": 16, \"edges\": 24, \"polygons\": 12"},
        {{"lathe"}, "profile", "{\"name\": \"profile\", \"vertices\": 39, \"edges\": 62, \"polygons\": 24"},
        {{"lathe", "--connect-axis"}, "profile", "{\"name\": \"profile\", \"vertices\": 41, \"edges\": 86, \"polygons\": 48"},
        {{"array", "--count", "3", "--offset", "2,0,0"}, "cube", "{\"name\": \"cube\", \"vertices\": 32, \"edges\": 48, \"polygons\": 24"},
        {{"bevel", "--width", "0.1"}, "cube", "{\"name\": \"cube\", \"vertices\": 24, \"edges\": 48, \"polygons\": 18"},
    };
    // Each row starts again from mix.lmx and overwrites gen.lmx.
    for (const TCount& c : counts) {
        std::vector<std::string> args = {"apply", Path("mix.lmx"), Path("gen.lmx")};
        args.insert(args.end(), c.verb.begin(), c.verb.end());
        args.insert(args.end(), {"--object", c.object});
        ASSERT_EQ(RunCli(args).status, 0) << c.verb[0];
        const TRun counted = RunCli({"info", "--json", Path("gen.lmx")});
        EXPECT_NE(counted.out.find(c.expect), std::string::npos) << c.verb[0] << ": " << counted.out;
    }

    // Out-of-range values, unparsable values and options that the named verb does not accept must
    // all exit with 2.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"weld", "--distance", "-1"}, {"weld", "--distance", "nan"}, {"relax", "--times", "0"},
             {"subdivide", "--all"}, {"triangulate", "--selected"}, {"extrude", "--mode", "sideways"},
             {"bevel", "--width", "-1"}, {"lathe", "--divisions", "2"}, {"array", "--offset", "1,2"},
             {"subdivide", "--connect-axis"}, {"weld", "--mode", "detach"}}) {
        std::vector<std::string> args = {"apply", Path("mix.lmx"), Path("x.lmx")};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(RunCli(args).status, 2) << bad[0] << " " << bad[1];
    }
}

namespace {
// The facing of the first polygon: the unnormalised normal of its first three corners.
TVec3 FirstFacing(TMeshObj& m) {
    // Only the first three corners are used, so for polygons with more corners this is the facing
    // of that corner triangle.
    const TPolygon& p = m.Polygon(0);
    const TVec3 a = m.Vertex(p.Corners[0].Vertex).Position, b = m.Vertex(p.Corners[1].Vertex).Position,
                c = m.Vertex(p.Corners[2].Vertex).Position;
    const TVec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of b − a and c − a; its sign against another facing shows whether the
    // winding was reversed.
    return TVec3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
} // namespace

TEST_F(CliTest, ConvertAndInfoReadAndWriteObjFiles) {
    const std::string cube = WriteCube("cube.lmx");
    // The document goes to .obj, from .obj to .obj, and from .obj back to a document.
    ASSERT_EQ(RunCli({"convert", cube, Path("cube.obj")}).status, 0);
    ASSERT_EQ(RunCli({"convert", Path("cube.obj"), Path("copy.obj")}).status, 0);
    ASSERT_EQ(RunCli({"convert", Path("copy.obj"), Path("back.lmx")}).status, 0);
    // Each of the three files must report the same counts and pass check.
    for (const char* name : {"cube.obj", "copy.obj", "back.lmx"}) {
        const TRun info = RunCli({"info", Path(name)});
        EXPECT_EQ(info.status, 0) << name;
        EXPECT_NE(info.out.find("8 vertices, 12 edges, 6 polygons"), std::string::npos) << name << ": " << info.out;
        EXPECT_EQ(RunCli({"check", Path(name)}).status, 0) << name;
    }
    // The cube comes back where it was.
    TDocumentFiles files;
    TDocumentState back;
    ASSERT_TRUE(files.OpenInto(back, Path("back.lmx")));
    ASSERT_EQ(back.Scene().ObjectCount(), 1);
    TMeshObj& m = *back.Scene().Object(0);
    // The bounds must still span the unit cube, so no axis mapping or scale was applied along the
    // way.
    EXPECT_EQ(m.Bounds[0].Min.pos, (TVec3{0, 0, 0}));
    EXPECT_EQ(m.Bounds[0].Max.pos, (TVec3{1, 1, 1}));
    EXPECT_NE(RunCli({"info", "--json", Path("cube.obj")}).out.find("\"polygons\": 6"), std::string::npos);
}

TEST_F(CliTest, ConvertObjOptionsMapCoordinatesBothWays) {
    const std::string tri = Path("tri.obj");
    // One triangle whose first point is (1, 2, 3) in the file.
    std::ofstream(tri) << "v 1 2 3\nv 4 5 6\nv 7 8 10\nf 1 2 3\n";
    struct Case {
        std::vector<std::string> options;
        TVec3 first; // where file point (1, 2, 3) lands in the model
    } cases[] = {
        {{}, {1, 3, 2}},
        {{"--axis", "0,2,4"}, {1, 2, 3}},
        {{"--axis", "5,1,2", "--scale", "2"}, {-6, -2, 4}},
        {{"--scale", "0.5", "--flip"}, {0.5f, 1.5f, 1}},
    };
    TDocumentFiles files;
    TDocumentState plain;
    // A conversion without options gives the reference facing for the cases below.
    ASSERT_EQ(RunCli({"convert", tri, Path("plain.lmx")}).status, 0);
    ASSERT_TRUE(files.OpenInto(plain, Path("plain.lmx")));
    const TVec3 facing = FirstFacing(*plain.Scene().Object(0));
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", tri, Path("t.lmx")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunCli(args).status, 0) << args.back();
        TDocumentState doc;
        ASSERT_TRUE(files.OpenInto(doc, Path("t.lmx")));
        TMeshObj& m = *doc.Scene().Object(0);
        EXPECT_EQ(m.Vertex(0).Position, c.first) << args.back();
        // Cases with --axis are skipped here, since reordering axes can turn the facing.
        if (c.options.empty() || c.options[0] != "--axis") {
            // Same axes: the facing keeps its direction unless flipped.
            const TVec3 f = FirstFacing(m);
            const float dot = f.x * facing.x + f.y * facing.y + f.z * facing.z;
            // Among the cases without --axis only the one with --flip has three options, so the
            // size alone tells which case must show a reversed facing.
            const bool flipped = c.options.size() == 3;
            EXPECT_EQ(dot < 0, flipped) << args.back();
        }

        // Writing with the same options gives the file's numbers back.
        args = {"convert", Path("t.lmx"), Path("t.obj")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(RunCli(args).status, 0) << args.back();
        // Reading back with --axis 0,2,4, which the second case shows leaves (1, 2, 3) as it is,
        // so the numbers written must be the file's own.
        ASSERT_EQ(RunCli({"convert", Path("t.obj"), Path("u.lmx"), "--axis", "0,2,4"}).status, 0);
        TDocumentState again;
        ASSERT_TRUE(files.OpenInto(again, Path("u.lmx")));
        const TVec3 p = again.Scene().Object(0)->Vertex(0).Position;
        // Scaling out and back goes through floats, so the numbers are compared within 1e-5.
        EXPECT_NEAR(p.x, 1, 1e-5) << args.back();
        EXPECT_NEAR(p.y, 2, 1e-5) << args.back();
        EXPECT_NEAR(p.z, 3, 1e-5) << args.back();
    }
}

TEST_F(CliTest, ConvertRejectsBadObjOptions) {
    const std::string tri = Path("tri.obj");
    std::ofstream(tri) << "v 1 2 3\nv 4 5 6\nv 7 8 10\nf 1 2 3\n";
    const std::string cube = WriteCube("cube.lmx");
    const std::vector<std::vector<std::string>> bad = {
        {"--axis", "0,4"},     {"--axis", "0,4,6"}, {"--axis", "0,4,2,1"}, {"--axis", "x,y,z"},
        {"--axis", "0;4;2"},   {"--axis", "-1,4,2"}, {"--axis"},           {"--scale", "0"},
        {"--scale", "-2"},     {"--scale", "1,5"},  {"--scale", "nan"},    {"--scale", "2x"},
        {"--scale"},           {"--mirror"},        {"--axis", "0,0,0"},  {"--axis", "0,1,4"},
    };
    for (const auto& options : bad) {
        std::vector<std::string> args = {"convert", tri, Path("x.lmx")};
        args.insert(args.end(), options.begin(), options.end());
        // The message names the option and its value when there is one.
        EXPECT_EQ(RunCli(args).status, 2) << options[0] << " " << (options.size() > 1 ? options[1] : "");
    }
    // OBJ options need a .obj file on one side; document to document is refused.
    EXPECT_EQ(RunCli({"convert", cube, Path("x.lmx"), "--flip"}).status, 2); // no .obj side
    EXPECT_EQ(RunCli({"convert", Path("missing.obj"), Path("x.lmx")}).status, 2);
    EXPECT_EQ(RunCli({"info", Path("missing.obj")}).status, 2);
    EXPECT_EQ(RunCli({"convert", tri, Path("x.dxf")}).status, 2);
    // None of the refused runs may create its output file.
    EXPECT_FALSE(fs::exists(Path("x.lmx")));
    EXPECT_FALSE(fs::exists(Path("x.dxf")));
}

#ifdef LUMARIND_CORPUS_DIR
TEST_F(CliTest, TopologyVerbsUndoExactlyOnARealModel) {
    const fs::path spider = fs::path(LUMARIND_CORPUS_DIR) / "obj" / "spider.obj";
    // Without the model file the test is skipped rather than failed.
    if (!fs::exists(spider)) GTEST_SKIP() << "no test model at " << spider;
    const std::vector<std::vector<std::string>> verbs = {
        {"weld", "--distance", "0.001"}, {"subdivide"}, {"triangulate"}, {"reverse"}, {"fill-holes"},
        {"flip-diagonals"},              {"relax"},     {"delete"},
        {"extrude", "--distance", "0.1"}, {"bevel", "--width", "0.01"}, {"array", "--count", "2", "--offset", "0,0,1"},
    };
    for (const auto& verb : verbs) {
        std::vector<std::string> args = {"apply", spider.string(), Path("out.lmx")};
        args.insert(args.end(), verb.begin(), verb.end());
        args.push_back("--undo-check");
        const TRun run = RunCli(args);
        EXPECT_EQ(run.status, 0) << verb[0] << ": " << run.out;
        EXPECT_EQ(RunCli({"check", Path("out.lmx")}).status, 0) << verb[0];
    }
    // The result can be written as .obj too.
    EXPECT_EQ(RunCli({"apply", spider.string(), Path("out.obj"), "triangulate"}).status, 0);
    // The triangulated model, written as .obj, must read back with this polygon count.
    EXPECT_NE(RunCli({"info", Path("out.obj")}).out.find("1368 polygons"), std::string::npos);
}
#endif

TEST_F(CliTest, RenderDrawsTheCubeInEveryMode) {
    std::string error;
    // Rendering needs an EGL context; where none can be made the test is skipped.
    if (!TEGLContextProvider::Create(&error)) GTEST_SKIP() << "no EGL context: " << error;
    const std::string cube = WriteCube("cube.lmx");
    struct Case {
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {{"--mode", "wire", "--view", "front"}},
        {{"--mode", "wire"}},
        {{"--mode", "hidden"}},
        {{"--mode", "flat", "--view", "side"}},
        {{"--mode", "smooth", "--view", "top"}},
        {{"--mode", "texture"}},
        {{}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", cube, Path("out.png"), "--size", "96x64"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The trace names the mode and, when given, the view.
        const std::string what = c.options.empty() ? "defaults" : c.options[1];
        SCOPED_TRACE(what + (c.options.size() > 2 ? " " + c.options[3] : ""));
        ASSERT_EQ(RunCli(args).status, 0);
        int w = 0, h = 0;
        const std::vector<uint8_t> px = ReadPNG(Path("out.png"), &w, &h);
        ASSERT_EQ(w, 96);
        ASSERT_EQ(h, 64);
        // Pixels are four bytes each; the first three are compared and the fourth is left out.
        auto at = [&](int x, int y) { return std::vector<uint8_t>(px.begin() + (y * w + x) * 4, px.begin() + (y * w + x) * 4 + 3); };
        auto differs = [&](int x, int y) {
            // A channel difference above 8 against the corner pixel counts as drawn.
            const auto a = at(x, y), b = at(0, 0); // a corner shows the background
            int d = 0;
            for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
            return d > 8;
        };
        int drawn = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) drawn += differs(x, y);
        // Wire mode draws only edges, so far fewer pixels change than in the filled modes.
        if (!c.options.empty() && c.options[1] == "wire") {
            // Only the edges; on the front they are the square's sides, clear of the middle.
            if (c.options.size() > 2) {
                EXPECT_FALSE(differs(48, 32));
            }
            EXPECT_GT(drawn, 60);
            EXPECT_LT(drawn, 400);
        } else {
            EXPECT_TRUE(differs(48, 32)) << "the middle of the cube";
            EXPECT_GT(drawn, 400);
        }
    }
}

// Checks which way v runs: picture row 0 must appear at the top of the front view.
TEST_F(CliTest, RenderShowsTheTopRowOfAPictureWhereVIsOne) {
    std::string error;
    if (!TEGLContextProvider::Create(&error)) GTEST_SKIP() << "no EGL context: " << error;
    // A square facing the front view, textured with a 2 x 2 picture: red, green over blue, white.
    {
        TRecordingMessageBox box;
        TScopedMessageBox guard(&box);
        TDocumentState doc;
        TMemoryBMP* picture = doc.Scene().NewPicture();
        picture->Resize(2, 2);
        // The four pixels are written in blue, green, red, alpha order.
        const uint8_t bgra[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
        for (int i = 0; i < 4; ++i) std::copy(bgra[i], bgra[i] + 4, picture->pixels.data() + i * 4);
        TMaterial* material = doc.Scene().NewMaterial();
        material->FindChild(int(mkDiffuseMap))->value.picture = picture;
        material->Recompute();
        TMeshObj* square = doc.Scene().NewObject("Square");
        // The points with z = 1 are the top edge of the square in the front view and get v = 1; u
        // is 1 for positive x and 0 otherwise.
        const float xs[4] = {-1, 1, 1, -1}, zs[4] = {1, 1, -1, -1}, vs[4] = {1, 1, 0, 0};
        int corners[4], uvs[4];
        for (int i = 0; i < 4; ++i) {
            corners[i] = square->AddVertex(TVec3{xs[i], 0, zs[i]});
            uvs[i] = square->AddUVVertex(xs[i] > 0 ? 1.0f : 0.0f, vs[i]);
        }
        // AddPolygon returns a negative value when the polygon is refused.
        ASSERT_GE(square->AddPolygon(material, corners, false, false, 0, nullptr, uvs), 0);
        TDocumentFiles files;
        ASSERT_TRUE(files.Save(doc, Path("square.lmx")));
    }
    ASSERT_EQ(RunCli({"render", Path("square.lmx"), Path("out.png"), "--size", "64x64", "--view", "front", "--mode",
                      "texture"}).status, 0);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = ReadPNG(Path("out.png"), &w, &h);
    ASSERT_EQ(w * h, 64 * 64);
    // The strongest channel of each quarter: 0 red, 1 green, 2 blue; 3 when all are alike (white).
    auto strongest = [&](int x, int y) {
        const uint8_t* c = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        const int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
        if (hi - lo < 40) return 3;
        return c[0] == hi ? 0 : c[1] == hi ? 1 : 2;
    };
    // (22, 22) and (42, 42) lie well inside the top-left and bottom-right quarters of the 64 × 64
    // picture.
    EXPECT_EQ(strongest(22, 22), 0) << "top left";
    EXPECT_EQ(strongest(42, 22), 1) << "top right";
    EXPECT_EQ(strongest(22, 42), 2) << "bottom left";
    EXPECT_EQ(strongest(42, 42), 3) << "bottom right";
}

namespace {
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
// Reads size bytes at at, least significant first; bytes 80 00 00 00 give 128. bytes.at throws
// when the string is too short.
uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | uint8_t(bytes.at(at + size_t(i)));
    return v;
}
} // namespace

// With --preview the saved file starts with a picture of the model, and the document text follows
// it.
TEST_F(CliTest, PreviewStartsTheSavedDocumentAndReadsBackToTheSameDocument) {
    std::string error;
    if (!TEGLContextProvider::Create(&error)) GTEST_SKIP() << "no EGL context: " << error;
    const std::string cube = WriteCube("cube.lmx");
    ASSERT_EQ(RunCli({"convert", cube, Path("plain.lmx")}).status, 0);
    const std::string plain = FileText(Path("plain.lmx"));
    // The plain document starts directly with its "Header" block.
    ASSERT_EQ(plain.substr(0, 6), "Header");
    const std::vector<std::vector<std::string>> runs = {
        {"convert", cube, Path("out.lmx"), "--preview"},
        {"apply", cube, Path("out.lmx"), "reverse", "--preview"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0]);
        ASSERT_EQ(RunCli(run).status, 0);
        const std::string text = FileText(Path("out.lmx"));
        // The BMP file header plus info header take 54 bytes, so anything shorter cannot hold a
        // picture.
        ASSERT_GT(text.size(), 54u);
        ASSERT_EQ(text.substr(0, 2), "BM");
        // In the BMP layout the total file size is at offset 2, the width at 18, the height at 22
        // and the bits per pixel at 28.
        const uint32_t size = LittleEndian(text, 2, 4);
        EXPECT_EQ(LittleEndian(text, 18, 4), 128u) << "width";
        EXPECT_EQ(LittleEndian(text, 22, 4), 128u) << "height";
        EXPECT_EQ(LittleEndian(text, 28, 2), 24u) << "bits per pixel";
        // A row of 128 pixels at 3 bytes is 384 bytes, already a multiple of 4, so there is no row
        // padding and the size is exact.
        ASSERT_EQ(size, 54u + 128u * 128u * 3u);
        // The model is in the picture: not every pixel has the background's colour.
        const std::string pixels = text.substr(54, 128 * 128 * 3);
        int differing = 0;
        // Counts the pixels that differ from the first pixel of the picture.
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) differing += pixels.compare(i, 3, pixels, 0, 3) != 0;
        EXPECT_GT(differing, 500);
        // After the picture comes the document, and it reads back to the same document.
        EXPECT_EQ(text.substr(0, 6 + size).substr(size), "Header");
        ASSERT_EQ(RunCli({"convert", Path("out.lmx"), Path("again.lmx")}).status, 0);
        // Converting a cube with a preview must store the same document a plain conversion writes;
        // after reverse, reading and saving again must give the document part back unchanged.
        if (run[0] == "convert") {
            EXPECT_EQ(text.substr(size), plain);
            EXPECT_EQ(FileText(Path("again.lmx")), plain);
        } else {
            EXPECT_EQ(FileText(Path("again.lmx")), text.substr(size));
        }
    }
    // Only documents take a preview; nothing is written when it is asked for elsewhere.
    EXPECT_EQ(RunCli({"convert", cube, Path("out.obj"), "--preview"}).status, 2);
    EXPECT_EQ(RunCli({"apply", cube, Path("out.obj"), "reverse", "--preview"}).status, 2);
    EXPECT_FALSE(fs::exists(Path("out.obj")));
}

TEST_F(CliTest, RenderRejectsBadOptions) {
    const std::string cube = WriteCube("cube.lmx");
    const std::vector<std::vector<std::string>> bad = {
        {"render", cube},
        {"render", cube, Path("out.jpg")},
        {"render", cube, Path("out.png"), "--size", "0x5"},
        {"render", cube, Path("out.png"), "--size", "64"},
        {"render", cube, Path("out.png"), "--view", "back"},
        {"render", cube, Path("out.png"), "--mode", "shiny"},
        {"render", cube, Path("out.png"), "--mode"},
        {"render", Path("missing.lmx"), Path("out.png")},
    };
    for (const auto& b : bad) EXPECT_EQ(RunCli(b).status, 2) << b.back();
    // None of the refused runs may write the picture.
    EXPECT_FALSE(fs::exists(Path("out.png")));
    EXPECT_NE(RunCli({"--help"}).out.find("render IN OUT.png"), std::string::npos);
}

namespace {
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The "name": value of a count in info --json output; -1 when missing.
long long JsonCount(const std::string& json, const std::string& key) {
    const std::string k = "\"" + key + "\": ";
    const size_t at = json.find(k);
    // stoll reads the leading number after the key and ignores what follows.
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + k.size()));
}

// Three triangles on one edge (the middle edge has a duplicate for the third), and a cube whose
// six faces share four texture points (each pair of them used by several faces).
constexpr const char* kFinObj = "v 0 0 0\nv 0 0 1\nv 1 0 0\nv 0 1 0\nv -1 0 0\n"
                                "f 1 2 3\nf 2 1 4\nf 1 2 5\n";
constexpr const char* kSharedUVCubeObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
    "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
} // namespace

TEST_F(CliTest, DocumentsKeepTheirEdgesOverLoadAndSaveCycles) {
    struct Case {
        const char* name;
        const char* obj;
        const char* key;
        long long count;
    } cases[] = {{"fin", kFinObj, "edges", 8}, {"cube", kSharedUVCubeObj, "uv_edges", 12}};
    for (const Case& c : cases) {
        const std::string obj = Path((std::string(c.name) + ".obj").c_str());
        std::ofstream(obj) << c.obj;
        std::string previous = obj, firstSave;
        // Cycle 0 reads the .obj file; every later cycle reads the document the previous cycle
        // saved.
        for (int cycle = 0; cycle < 5; ++cycle) {
            const std::string next = Path((std::string(c.name) + std::to_string(cycle) + ".lmx").c_str());
            ASSERT_EQ(RunCli({"convert", previous, next}).status, 0) << c.name << " cycle " << cycle;
            const TRun info = RunCli({"info", next, "--json"});
            EXPECT_EQ(JsonCount(info.out, c.key), c.count) << c.name << " cycle " << cycle << ": " << info.out;
            EXPECT_EQ(RunCli({"check", next}).status, 0) << c.name << " cycle " << cycle;
            const std::string text = ReadAll(next);
            if (cycle == 1) firstSave = text;
            // From the second document-to-document save on, the text must match the first such
            // save byte for byte.
            if (cycle > 1) {
                EXPECT_EQ(text, firstSave) << c.name << " cycle " << cycle;
            }
            previous = next;
        }
    }
    // A document saved while duplicates multiplied still reads (the empty duplicate stays), and
    // check points at the leftover edge.
    std::string grown = ReadAll(Path("fin1.lmx"));
    const size_t edges = grown.find("  Edges {\r\n");
    ASSERT_NE(edges, std::string::npos);
    // 11 is the length of the "  Edges {\r\n" line found above, so the added record becomes the
    // first one in the block.
    grown.insert(edges + 11, "    0 0,1 0 -1 0\r\n");
    std::ofstream(Path("grown.lmx"), std::ios::binary) << grown;
    const TRun check = RunCli({"check", Path("grown.lmx")});
    EXPECT_EQ(check.status, 1);
    // Check reports the leftover edge and exits with 1.
    EXPECT_NE(check.out.find("no polygons, beside another edge on the same points"), std::string::npos) << check.out;
}

TEST_F(CliTest, FilesThatAreNotDocumentsAreRefused) {
    const std::string cube = WriteCube("cube.lmx");
    const std::string text = ReadAll(cube);
    const size_t vertexs = text.find("  Vertexs {");
    ASSERT_NE(vertexs, std::string::npos);
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string content;
        // An empty expected text is found at position 0 of any message, so the noise case checks
        // only the status and that the path is named.
        const char* says;
    } cases[] = {
        {"empty.lmx", "", "not a Lumarind document"},
        {"noise.lmx", noise, ""},
        {"model.lmx", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "not a Lumarind document"},
        {"cut.lmx", text.substr(0, vertexs + 40), "ends inside the \"Object\" block opened at line"},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        std::ofstream(path, std::ios::binary) << c.content;
        const std::string out = Path("out.lmx");
        const TRun run = RunCli({"convert", path, out});
        EXPECT_EQ(run.status, 2) << c.name;
        // Every message must name the file it refers to.
        EXPECT_NE(run.err.find(path), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_EQ(RunCli({"info", path}).status, 2) << c.name;
    }

    // A file without "Header" is still a document.
    const size_t header = text.find("Header {");
    // +3 steps past the "}\r\n" that closes the Header block.
    const size_t headerEnd = text.find("}\r\n", header) + 3;
    std::ofstream(Path("noheader.lmx"), std::ios::binary) << text.substr(0, header) + text.substr(headerEnd);
    EXPECT_EQ(RunCli({"check", Path("noheader.lmx")}).status, 0);

    // Cut between top-level blocks the file is well formed; check sees that elements are missing.
    const size_t object = text.find("\r\nObject {");
    ASSERT_NE(object, std::string::npos);
    // +2 keeps the line break that ends the block before Object.
    std::ofstream(Path("between.lmx"), std::ios::binary) << text.substr(0, object + 2);
    const TRun check = RunCli({"check", Path("between.lmx")});
    EXPECT_EQ(check.status, 1);
    // Check exits with 1 and says the file may be cut short.
    EXPECT_NE(check.out.find("may be cut short"), std::string::npos) << check.out;
}

TEST_F(CliTest, ObjRoundTripsKeepTheirLineCounts) {
    auto counts = [](const std::string& text) {
        std::map<std::string, int> n;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // A line without a space has its whole text as key; only v, vt and f lines are
            // counted.
            const std::string key = line.substr(0, line.find(' '));
            if (key == "v" || key == "vt" || key == "f") ++n[key];
        }
        return n;
    };
    std::ofstream(Path("plain.obj")) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    std::ofstream(Path("uv.obj")) << kSharedUVCubeObj;
    for (const char* base : {"plain", "uv"}) {
        std::string previous = Path((std::string(base) + ".obj").c_str());
        // The counts of the original file, which each round must reproduce.
        const auto first = counts(ReadAll(previous));
        for (int i = 0; i < 3; ++i) {
            const std::string next = Path((std::string(base) + std::to_string(i) + ".obj").c_str());
            // Each round converts the previous round's output.
            ASSERT_EQ(RunCli({"convert", previous, next}).status, 0) << base;
            EXPECT_EQ(counts(ReadAll(next)), first) << base << " round " << i;
            previous = next;
        }
    }
}

TEST_F(CliTest, SavesBeyondTheFileSizeLimitFailCleanly) {
    const std::string cube = WriteCube("cube.lmx");
    for (const char* out : {"big.lmx", "big.obj"}) {
        // A 40-byte limit is too small for either format, so each save must fail with exit status
        // 2.
        const TRun run = RunCli({"convert", cube, Path(out)}, 40);
        EXPECT_EQ(run.status, 2) << out << ": " << run.err;
        // A failed save must not leave a partial output file.
        EXPECT_FALSE(fs::exists(Path(out))) << out;
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
    // The directory holds only cube.lmx, so no temporary file from either failed save is left
    // behind.
    EXPECT_EQ(entries, 1); // the cube alone: no temporary file left behind
}

TEST_F(CliTest, MessagesCutHugeInputAndNamesBecomeUtf8) {
    // A 10 MB token where a number belongs: the message quotes 60 bytes of it.
    std::ofstream(Path("huge.obj")) << "v 0 0 " << std::string(10 << 20, '7') << "x\nf 1 1 1\n";
    const TRun run = RunCli({"info", Path("huge.obj")});
    EXPECT_EQ(run.status, 2);
    // The whole message stays under 1000 bytes although the token is about 10 MB.
    EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 200);
    EXPECT_NE(run.err.find("...\" is not a number"), std::string::npos) << run.err.substr(0, 200);

    // Latin-1 names (as a European tool writes them) and Shift-JIS names arrive as UTF-8.
    std::ofstream(Path("names.mtl"), std::ios::binary) << "newmtl r\xF8" "d\nKd 1 0 0\n";
    std::ofstream(Path("names.obj"), std::ios::binary)
        << "mtllib names.mtl\no Bl\xE6\ng \x83\x65\x83\x58\x83\x67\nusemtl r\xF8" "d\n"
           "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // The names read from the .obj and .mtl files must come out of info --json as UTF-8.
    const TRun info = RunCli({"info", Path("names.obj"), "--json"});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"name\": \"Bl\xC3\xA6\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"r\xC3\xB8" "d\""), std::string::npos) << info.out;
    ASSERT_EQ(RunCli({"convert", Path("names.obj"), Path("names.lmx")}).status, 0);
    const std::string saved = ReadAll(Path("names.lmx"));
    EXPECT_NE(saved.find("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"), std::string::npos); // the group, in katakana
    // The saved document must not keep the name in its original encoding.
    EXPECT_EQ(saved.find("Bl\xE6"), std::string::npos);
}
