// Topology editing speed.
//
// Weld: a grid of a million quads whose every quad has its own four points (four million points,
// four million edges), everything selected, welded at 0.001 into the shared grid (a million
// points, two million edges). The same points go through meshoptimizer's
// meshopt_generateVertexRemap, which only finds the groups of equal points; our weld also deletes
// the merged points and edges and makes the polygons again over shared edges with their rings
// (RESULT weld_vs_meshoptimizer). Half the grid gives
// the growth (RESULT weld_2n_vs_n, goal at most 2.3: linear).
// Subdivide: a 250,000-quad grid once, and a 500,000-quad grid for the growth
// (RESULT subdivide_2n_vs_n). Triangulate: a million-quad grid.
// Every measurement runs in its own child process (a fresh heap each time); the best of a few
// runs counts.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <meshoptimizer.h>

#include "bench/benchsupport.h"
#include "geometry/meshobj.h"
#include "modeling/topology.h"

namespace {

using bench::Fail;
using bench::Since;

constexpr int kRuns = 2;

// An nx x ny grid of quads at spacing 1; with loose quads every quad has its own four points.
std::unique_ptr<TMeshObj> BuildGrid(int nx, int ny, bool loose) {
    auto m = std::make_unique<TMeshObj>();
    if (loose) {
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const float x[4] = {0, 1, 1, 0}, y[4] = {0, 0, 1, 1};
                int c[4];
                for (int k = 0; k < 4; ++k) c[k] = m->AddVertex(TVec3{float(i) + x[k], float(j) + y[k], 0.0f});
                if (m->AddPolygon(nullptr, c, false, false, 0, nullptr) < 0) Fail("grid polygon refused");
            }
    } else {
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) m->AddVertex(TVec3{float(i), float(j), 0.0f});
        auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const int c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                if (m->AddPolygon(nullptr, c, false, false, 0, nullptr) < 0) Fail("grid polygon refused");
            }
    }
    return m;
}

template <class List> void SelectAll(List& list) {
    for (int i = 0; i < list.Count(); ++i) list[i].Flags.Set(efSelected);
}

void SelectAll(TMeshObj& m) {
    SelectAll(m.Vertices());
    SelectAll(m.Edges());
    SelectAll(m.Polygons());
}

int LiveCount(const TDynamicVecPoint& l) {
    int n = 0;
    for (int i = 0; i < l.Count(); ++i) n += !IsSkipped(l[i].Flags);
    return n;
}

int LiveEdges(const TMeshObj& m) {
    int n = 0;
    for (int i = 0; i < m.Edges().Count(); ++i) n += !IsSkipped(m.Edges()[i].Flags);
    return n;
}

double TimeWeld(int nx, int ny) {
    return bench::InChild<double>([&] {
        auto m = BuildGrid(nx, ny, true);
        SelectAll(*m);
        const auto start = bench::Clock::now();
        const TWeldResult r = WeldVertices(*m, nullptr, 0.001f);
        const double t = Since(start);
        const int want = (nx + 1) * (ny + 1);
        if (LiveCount(m->Vertices()) != want || r.Removed != 4 * nx * ny - want)
            Fail("weld left %d points (%d merged away), expected %d", LiveCount(m->Vertices()), r.Removed, want);
        if (LiveEdges(*m) != nx * (ny + 1) + ny * (nx + 1)) Fail("weld left %d edges", LiveEdges(*m));
        return t;
    });
}

double TimeRemap(int nx, int ny) {
    return bench::InChild<double>([&] {
        std::vector<float> points;
        points.reserve(size_t(nx) * size_t(ny) * 12);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const float x[4] = {0, 1, 1, 0}, y[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; ++k) points.insert(points.end(), {float(i) + x[k], float(j) + y[k], 0.0f});
            }
        const size_t count = points.size() / 3;
        std::vector<unsigned int> remap(count);
        const auto start = bench::Clock::now();
        const size_t unique =
            meshopt_generateVertexRemap(remap.data(), nullptr, count, points.data(), count, sizeof(float) * 3);
        const double t = Since(start);
        if (unique != size_t(nx + 1) * size_t(ny + 1)) Fail("meshoptimizer found %zu points", unique);
        return t;
    });
}

double TimeSubdivide(int nx, int ny) {
    return bench::InChild<double>([&] {
        auto m = BuildGrid(nx, ny, false);
        SelectAll(*m);
        const auto start = bench::Clock::now();
        SubdividePolygons(*m, nullptr);
        const double t = Since(start);
        int quads = 0;
        for (int i = 0; i < m->Polygons().Count(); ++i) quads += !IsSkipped(m->Polygons()[i].Flags);
        if (quads != 4 * nx * ny) Fail("subdivide made %d quads", quads);
        return t;
    });
}

double TimeTriangulate(int nx, int ny) {
    return bench::InChild<double>([&] {
        auto m = BuildGrid(nx, ny, false);
        const auto start = bench::Clock::now();
        const int n = TriangulateQuads(*m, nullptr);
        const double t = Since(start);
        if (n != nx * ny || LiveEdges(*m) != nx * (ny + 1) + ny * (nx + 1) + nx * ny) Fail("triangulate went wrong");
        return t;
    });
}

template <class F> double Best(F f) {
    double best = 1e30;
    for (int r = 0; r < kRuns; ++r) best = std::min(best, f());
    return best;
}

} // namespace

int main() {
    bench::Name() = "topology";
    const double weld = Best([] { return TimeWeld(1000, 1000); });
    const double weldHalf = Best([] { return TimeWeld(1000, 500); });
    const double remap = Best([] { return TimeRemap(1000, 1000); });
    const double subdivide = Best([] { return TimeSubdivide(500, 500); });
    const double subdivideDouble = Best([] { return TimeSubdivide(1000, 500); });
    const double triangulate = Best([] { return TimeTriangulate(1000, 1000); });

    std::printf("RESULT weld_4m_points %.3f s\n", weld);
    std::printf("RESULT meshoptimizer_remap_4m_points %.3f s\n", remap);
    std::printf("RESULT weld_vs_meshoptimizer %.2f ratio\n", weld / remap);
    std::printf("RESULT weld_2n_vs_n %.2f ratio\n", weld / weldHalf);
    std::printf("RESULT subdivide_250k_quads %.3f s\n", subdivide);
    std::printf("RESULT subdivide_2n_vs_n %.2f ratio\n", subdivideDouble / subdivide);
    std::printf("RESULT triangulate_1m_quads %.3f s\n", triangulate);
    return 0;
}
