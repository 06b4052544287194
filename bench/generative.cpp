// Generative operation speed.
//
// Extrude: a region of 100,000 selected quads (400 x 250) in the middle of a larger grid is
// extruded by 1 along its normals; a region of 50,000 quads (400 x 125) in a grid with the same
// margin gives the growth (RESULT extrude_2n_vs_n, goal near 2: linear in the region's size).
// Every measurement runs in its own child process (a fresh heap each time); the best of a few runs
// counts.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bench/benchsupport.h"
#include "geometry/meshobj.h"
#include "modeling/generative.h"

namespace {

using bench::Fail;
using bench::Since;

constexpr int kRuns = 3;
constexpr int kMargin = 10; // unselected cells around the region on every side

struct TTiming {
    double seconds;
};

// Extrudes an nx x ny region framed by the margin; checks the counts of what it made.
TTiming TimeExtrude(int nx, int ny) {
    return bench::InChild<TTiming>([&] {
        const int gx = nx + 2 * kMargin, gy = ny + 2 * kMargin;
        auto m = std::make_unique<TMeshObj>();
        for (int j = 0; j <= gy; ++j)
            for (int i = 0; i <= gx; ++i) m->AddVertex(TVec3{float(i), float(j), 0.0f});
        auto at = [gx](int i, int j) { return j * (gx + 1) + i; };
        for (int j = 0; j < gy; ++j)
            for (int i = 0; i < gx; ++i) {
                const int c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                const int p = m->AddPolygon(nullptr, c, false, false, 0, nullptr);
                if (p < 0) Fail("grid polygon refused");
                const bool inside = i >= kMargin && i < kMargin + nx && j >= kMargin && j < kMargin + ny;
                if (inside) m->Polygons()[p].Flags.Set(efSelected);
            }
        const auto start = bench::Clock::now();
        const TExtrudeResult r = ExtrudeRegion(*m, nullptr, TExtrudeOptions{});
        const double t = Since(start);
        if (r.Points != (nx + 1) * (ny + 1) || r.Polygons != nx * ny || r.SidePolygons != 2 * (nx + ny))
            Fail("extrude copied %d points, made %d polygons and %d sides", r.Points, r.Polygons, r.SidePolygons);
        return TTiming{t};
    });
}

template <class F>
double Best(F f) {
    double best = 1e30;
    for (int r = 0; r < kRuns; ++r) best = std::min(best, f().seconds);
    return best;
}

} // namespace

int main() {
    bench::Name() = "generative";
    const double full = Best([] { return TimeExtrude(400, 250); });
    const double half = Best([] { return TimeExtrude(400, 125); });
    std::printf("RESULT extrude_100k_quads %.4f s\n", full);
    std::printf("RESULT extrude_50k_quads %.4f s\n", half);
    std::printf("RESULT extrude_2n_vs_n %.2f ratio\n", full / half);
    return 0;
}
