// Wavefront OBJ reading and writing speed.
//
// Writes a 1000 x 1000 quad grid with texture points and normals (about 100 MB) to the system's
// temp folder, then measures, each in a fresh child process:
//   - our importer building the full polygon object,
//   - tinyobjloader parsing the same file into its flat arrays,
//   - the limit: one memchr pass over the lines and from_chars of every number in them,
//   - our exporter writing the imported grid.
// The file is read from the page cache by every side. Temporary files are removed afterwards.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "bench/benchsupport.h"
#include "formats/importoptions.h"
#include "formats/obj.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"

namespace fs = std::filesystem;

namespace {

// The grid has (kSide + 1)^2 = 1 002 001 points, each with one position, one texture point and one
// normal, and kSide^2 = 1 000 000 faces; main requires every reader to report exactly that face
// count.
constexpr int kSide = 1000; // quads per side

// to_chars writes the shortest text that reads back to the same float, with no terminator; the
// returned ptr marks where that text ends.
void PutFloat(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// 24 bytes is enough for any long long, since the longest one, the minimum with its sign, is 20
// characters.
void PutInt(std::string& out, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Three decimals, so that the numbers are as long as those of a typical exported model.
float Round3(float v) { return float(std::round(double(v) * 1000.0) / 1000.0); }

// Writes all v lines, then all vt lines, then all vn lines, then one group of faces. Text collects
// in out and is written to the file whenever it passes 1 MiB. A failed open or a short write ends
// the run through bench::Fail.
void WriteGrid(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) bench::Fail("cannot create %s", path.c_str());
    std::string out;
    auto flush = [&] {
        if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) bench::Fail("cannot write %s", path.c_str());
        out.clear();
    };
    // The grid has n points per row, stored row by row, so point (i, j) has the 0-based index j *
    // n + i.
    const int n = kSide + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Positions step by 0.01, so the 1001 points of a row span 0 to 10.
            const float x = float(i) / 100.0f, y = float(j) / 100.0f;
            out += "v ";
            PutFloat(out, x);
            out += ' ';
            PutFloat(out, y);
            out += ' ';
            PutFloat(out, Round3(0.25f * std::sin(x) * std::cos(y)));
            out += '\n';
            if (out.size() > (1u << 20)) flush();
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            out += "vt ";
            // Texture coordinates run from 0 to 1 across the grid; for example, i = 500 gives 0.5.
            PutFloat(out, float(i) / float(kSide));
            out += ' ';
            PutFloat(out, float(j) / float(kSide));
            out += '\n';
            if (out.size() > (1u << 20)) flush();
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = float(i) / 100.0f, y = float(j) / 100.0f;
            // The height is z = 0.25 sin x cos y. (dx, dy, 1) is (-dz/dx, -dz/dy, 1), the surface
            // normal before it is scaled to unit length.
            const float dx = -0.25f * std::cos(x) * std::cos(y), dy = 0.25f * std::sin(x) * std::sin(y);
            // The sum under the root includes 1, so length is at least 1 and the divisions below
            // never divide by zero.
            const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            out += "vn ";
            PutFloat(out, Round3(dx / length));
            out += ' ';
            PutFloat(out, Round3(dy / length));
            out += ' ';
            PutFloat(out, Round3(1.0f / length));
            out += '\n';
            if (out.size() > (1u << 20)) flush();
        }
    out += "g grid\n";
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            // OBJ indices are 1-based. For example, with n = 1001, quad (0, 0) has a = 1 and
            // corners 1, 2, 1003, 1002.
            const long long a = (long long)j * n + i + 1;
            const long long corners[4] = {a, a + 1, a + 1 + n, a + n};
            out += 'f';
            for (long long c : corners) {
                out += ' ';
                // Each corner writes the same index as v/vt/vn, because positions, texture points
                // and normals were all written in the same point order.
                for (int k = 0; k < 3; ++k) {
                    if (k) out += '/';
                    PutInt(out, c);
                }
            }
            out += '\n';
            if (out.size() > (1u << 20)) flush();
        }
    flush();
    std::fclose(f);
}

// One measured reading. faces lets main compare the sides, and sum gathers every number Scan
// converts so that the conversions have a result that is returned.
struct TRun {
    double seconds = 0;
    long long faces = 0;
    double sum = 0;
};

// Sets the three axes of the .obj import option to axPlusX, axPlusY and axPlusZ. The reference
// points into manager, so manager must outlive its use.
TImportOption& ObjEntry(TImportOptionManager& manager) {
    TImportOption& entry = *manager.ForImport(".obj");
    entry.AxisX = axPlusX, entry.AxisY = axPlusY, entry.AxisZ = axPlusZ;
    return entry;
}

// Counts one for each polygon whose Flags IsSkipped rejects; skipped polygons add nothing.
long long LivePolygons(TMeshObj& mesh) {
    long long n = 0;
    for (int i = 0; i < mesh.Polygons().Count(); ++i) n += IsSkipped(mesh.Polygons()[i].Flags) ? 0 : 1;
    return n;
}

// Only ImportOBJ falls inside the timed span; counting faces afterwards is not timed.
TRun OurImport(const std::string& path) {
    TImportOptionManager manager;
    TObject3DList scene;
    TObjImportResult result;
    std::string error;
    const auto start = bench::Clock::now();
    if (!ImportOBJ(path, scene, ObjEntry(manager), result, error)) bench::Fail("import: %s", error.c_str());
    TRun r;
    r.seconds = bench::Since(start);
    for (TMeshObj* mesh : result.Objects) r.faces += LivePolygons(*mesh);
    return r;
}

TRun TinyObj(const std::string& path) {
    tinyobj::ObjReaderConfig config;
    // With triangulation off, each quad stays one face, so num_face_vertices holds one entry per
    // quad.
    config.triangulate = false;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    const auto start = bench::Clock::now();
    if (!reader.ParseFromFile(path, config)) bench::Fail("tinyobjloader: %s", reader.Error().c_str());
    TRun r;
    r.seconds = bench::Since(start);
    for (const auto& shape : reader.GetShapes()) r.faces += (long long)shape.mesh.num_face_vertices.size();
    return r;
}

// The least any reader does: find every line and convert every number in it.
TRun Scan(const std::string& path) {
    TRun r;
    const auto start = bench::Clock::now();
    bench::ForEachLine(path, size_t(1) << 22, [&](const char* p, const char* end) {
        // A line counts as a face when it starts with 'f'. The keyword, up to the first space, is
        // skipped.
        const bool face = p < end && *p == 'f';
        while (p < end && *p != ' ') ++p;
        while (p < end) {
            // Each step skips one separator and parses one number. For "f 1/2/3", the steps yield
            // 1, 2 and 3. When parsing fails, as on "grid", from_chars leaves v at 0 and ptr
            // unmoved, so the loop moves one character per step and adds zeros.
            ++p;
            if (face) {
                long long v = 0;
                const auto c = std::from_chars(p, end, v);
                r.sum += double(v);
                p = c.ptr;
            } else {
                float v = 0;
                const auto c = std::from_chars(p, end, v);
                r.sum += v;
                p = c.ptr;
            }
        }
        r.faces += face;
    });
    r.seconds = bench::Since(start);
    return r;
}

struct TExportRun {
    double seconds = 0;
    long long bytes = 0;
};

// The import is not timed; only ExportOBJ is. The import entry also serves for the export, and
// bytes is the size of the written file, used for the MB/s figure.
TExportRun OurExport(const std::string& path, const std::string& target) {
    TImportOptionManager manager;
    TObject3DList scene;
    TObjImportResult result;
    std::string error;
    TImportOption& entry = ObjEntry(manager);
    if (!ImportOBJ(path, scene, entry, result, error)) bench::Fail("import: %s", error.c_str());
    manager.ForExport(".obj");
    const auto start = bench::Clock::now();
    if (!ExportOBJ(target, scene, result.Objects, entry, error)) bench::Fail("export: %s", error.c_str());
    TExportRun r;
    r.seconds = bench::Since(start);
    r.bytes = (long long)fs::file_size(target);
    return r;
}

} // namespace

int main() {
    bench::Name() = "obj_import";
    // The process id in the folder name keeps runs that happen at the same time from sharing
    // files.
    const fs::path dir = fs::temp_directory_path() / ("lumarind-obj-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string grid = (dir / "grid.obj").string();
    const std::string written = (dir / "written.obj").string();
    WriteGrid(grid);
    // mb is in decimal megabytes (1e6 bytes) and is the numerator of every MB/s result below.
    const double mb = double(fs::file_size(grid)) / 1e6;
    std::printf("file: %.1f MB, %d x %d quads with texture points and normals\n", mb, kSide, kSide);

    // The best of two alternating runs of each reader.
    TRun ours, tiny, scan;
    // Starting at 1e30 makes the first run's reading always replace the starting value.
    ours.seconds = tiny.seconds = scan.seconds = 1e30;
    for (int run = 0; run < 2; ++run) {
        // Each reader runs in a child process of its own through bench::InChild, which hands back
        // the returned TRun.
        const TRun o = bench::InChild<TRun>([&] { return OurImport(grid); });
        const TRun t = bench::InChild<TRun>([&] { return TinyObj(grid); });
        const TRun s = bench::InChild<TRun>([&] { return Scan(grid); });
        std::printf("run %d: ours %.3f s, tinyobjloader %.3f s, memchr + from_chars %.3f s\n", run, o.seconds,
                    t.seconds, s.seconds);
        // Any reader reporting other than kSide * kSide faces, or differing from ours, stops the
        // benchmark.
        if (o.faces != (long long)kSide * kSide || t.faces != o.faces || s.faces != o.faces)
            bench::Fail("face counts differ: ours %lld, tinyobjloader %lld, scan %lld", o.faces, t.faces, s.faces);
        // The whole TRun of each side's fastest run is kept.
        if (o.seconds < ours.seconds) ours = o;
        if (t.seconds < tiny.seconds) tiny = t;
        if (s.seconds < scan.seconds) scan = s;
    }
    const TExportRun out = bench::InChild<TExportRun>([&] { return OurExport(grid, written); });
    std::printf("export: %.1f MB in %.3f s\n", double(out.bytes) / 1e6, out.seconds);

    std::printf("RESULT obj_import %.0f MB/s\n", mb / ours.seconds);
    std::printf("RESULT obj_import_tinyobjloader %.0f MB/s\n", mb / tiny.seconds);
    std::printf("RESULT obj_import_scan %.0f MB/s\n", mb / scan.seconds);
    // A ratio below 1 means our importer took less time than tinyobjloader.
    std::printf("RESULT obj_import_vs_tinyobjloader %.3f ratio\n", ours.seconds / tiny.seconds);
    std::printf("RESULT obj_import_vs_scan %.3f ratio\n", ours.seconds / scan.seconds);
    std::printf("RESULT obj_export %.0f MB/s\n", double(out.bytes) / 1e6 / out.seconds);

    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so the exit status stays 0.
    fs::remove_all(dir, ec);
    return 0;
}
