// Document saving and loading speed.
//
// Saves a document with one object of 1000 x 1000 quads with UVs (about a million points, a
// million UV points, four million edges and a million polygons) as ".lmx" and loads it again.
// Loading is compared with the least any reader must do over the same bytes, measured in the same
// run: one memchr pass for the line ends plus std::from_chars of every number, reading the file in
// blocks of the reader's size (as bench/block_reader measures it). Saving is compared with
// loading. The file lives in the system's temp folder and is removed afterwards; the best of a few
// runs counts.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "document/hierarchyfile.h"
#include "document/lmx.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"

namespace {

constexpr int kGrid = 1000;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A grid of quads in the z = 0 plane with one UV point per grid point.
void BuildGrid(TObject3DList& scene) {
    TMeshObj* mesh = scene.NewObject("Grid");
    const int n = kGrid + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            mesh->AddVertex(TVec3{float(i) * 0.01f, float(j) * 0.01f, float((i * 7 + j * 13) % 17) * 0.001f});
            mesh->AddUVVertex(float(i) / kGrid, float(j) / kGrid);
        }
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const int c[4] = {j * n + i, j * n + i + 1, (j + 1) * n + i + 1, (j + 1) * n + i};
            mesh->AddPolygon(nullptr, c, false, false, 0, nullptr, c);
        }
}

// What the limit took from the file; the lines it saw must match what the reader made of them.
struct TScan {
    long long lines = 0;
    long long numbers = 0;
    double sum = 0;
};

// The limit: memchr for the line ends and from_chars for every number, nothing else.
TScan ScanLimit(const std::string& path) {
    TScan scan;
    bench::ForEachLine(path, THierarchyFile::kBlockSize, [&](const char* p, const char* eol) {
        ++scan.lines;
        const char* q = p;
        while (q < eol) {
            const char c = *q;
            if (!((c >= '0' && c <= '9') || c == '-')) {
                ++q;
                continue;
            }
            // Integers as integers; a number with a fraction or exponent as a float.
            long long i = 0;
            auto res = std::from_chars(q, eol, i);
            if (res.ec == std::errc() && res.ptr < eol && (*res.ptr == '.' || *res.ptr == 'e')) {
                float f = 0;
                res = std::from_chars(q, eol, f);
                scan.sum += f;
            } else if (res.ec == std::errc::result_out_of_range) {
                unsigned long long u = 0;
                res = std::from_chars(q, eol, u);
                scan.sum += double(u);
            } else {
                scan.sum += double(i);
            }
            if (res.ptr == q) {
                ++q;
                continue;
            }
            ++scan.numbers;
            q = res.ptr;
        }
    });
    return scan;
}

// A mesh the reader made must have the records of the one that was saved.
bool SameCounts(TMeshObj& a, TMeshObj& b) {
    return a.Vertices().Count() == b.Vertices().Count() && a.UVVertices().Count() == b.UVVertices().Count() &&
           a.Edges().Count() == b.Edges().Count() && a.Polygons().Count() == b.Polygons().Count();
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lumarind-lmx_roundtrip-" + std::to_string(::getpid()));
    int status = 0;
    try {
        fs::create_directories(dir);
        const std::string path = (dir / "grid.lmx").string();
        TObject3DList scene;
        auto start = Clock::now();
        BuildGrid(scene);
        TMeshObj& source = *scene.Object(0);
        std::printf("mesh: %d points, %d UV points, %d edges, %d polygons built in %.2f s\n",
                    source.Vertices().Count(), source.UVVertices().Count(), source.Edges().Count(),
                    source.Polygons().Count(), Since(start));

        double save = 1e30, load = 1e30, limit = 1e30;
        TScan scan;
        for (int run = 0; run < kRuns; ++run) {
            start = Clock::now();
            WriteLMXDocument(path, scene, nullptr);
            const double s = Since(start);

            auto loaded = std::make_unique<TObject3DList>();
            start = Clock::now();
            {
                TLMXobject reader;
                reader.Open(path);
                reader.Load(nullptr, *loaded, lmxAll);
            }
            const double l = Since(start);
            if (loaded->ObjectCount() != 1 || !SameCounts(*loaded->Object(0), source))
                throw std::runtime_error("the loaded mesh differs from the saved one");
            loaded.reset();

            start = Clock::now();
            scan = ScanLimit(path);
            const double m = Since(start);
            std::printf("run %d: save %.3f s, load %.3f s, memchr + from_chars %.3f s\n", run, s, l, m);
            save = std::min(save, s);
            load = std::min(load, l);
            limit = std::min(limit, m);
        }
        const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
        std::printf("file: %.1f MB, %lld lines, %lld numbers\n", mb, scan.lines, scan.numbers);
        std::printf("RESULT lmx_save %.0f MB/s\n", mb / save);
        std::printf("RESULT lmx_load %.0f MB/s\n", mb / load);
        std::printf("RESULT lmx_load_vs_scan %.3f ratio\n", load / limit);
        std::printf("RESULT lmx_save_vs_load %.3f ratio\n", save / load);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lmx_roundtrip: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
