// Spline-patch surface speed.
//
// A 300 x 300 quad cage (90 000 patches) with a gently waved surface:
//  - the full build of the patch surface and its full tessellation at 4 segments per side, first
//    on fresh memory and then again (a rebuild reuses the lists' memory);
//  - the update after moving one cage vertex, both through UpdatePatches with the moved vertex
//    flagged (which reads the lists' flag words to find it) and through UpdatePatchesAt with the
//    vertex named, each followed by bringing the drawing samples up to date; the median of many
//    moves counts, and is compared with a full rebuild and tessellation;
//  - OpenSubdiv refining the same cage uniformly to level 2 (16 quads per cage quad, the same
//    sample density as 4 segments) and computing the refined positions on the CPU.
// Each side runs in child processes of its own so that both start from an untouched heap and pay
// for the first touch of their memory alike; the best of a few runs counts.

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <vector>

#include "bench/benchsupport.h"
#include "geometry/meshobj.h"
#include "modeling/patches.h"
#include "modeling/patchsampling.h"

namespace {

constexpr int kGrid = 300;
constexpr int kPatches = kGrid * kGrid;
constexpr int kSegments = 4;
constexpr int kRuns = 3;
constexpr int kMoves = 400;      // single-vertex moves per run
constexpr int kWarmRebuilds = 3; // full rebuilds on warm memory per run

using Clock = std::chrono::steady_clock;

using bench::Fail;
using bench::InChild;
using bench::Since;

float Height(int i, int j) {
    return 0.5f * std::sin(float(i) * 0.07f) * std::cos(float(j) * 0.05f);
}

int At(int i, int j) {
    return j * (kGrid + 1) + i;
}

void BuildCage(TMeshObj& m) {
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) m.AddVertex(TVec3{float(i), float(j), Height(i, j)});
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            const int c[4] = {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)};
            if (m.AddPolygon(nullptr, c, false, false, 0, nullptr) < 0) Fail("cage polygon refused");
        }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---------------------------------------------------------------------------------------------
// Ours

struct TOurFigures {
    double build = 0, tessellate = 0;     // fresh memory
    double rebuild = 0, retessellate = 0; // warm memory, best of a few
    double update = 0, updateListed = 0;  // median per move, drawing samples included
    double updateResampled = 0;           // patches re-sampled per move
    double samples = 0;
};

TOurFigures RunOurs() {
    TOurFigures f;
    TMeshObj m;
    BuildCage(m);

    auto start = Clock::now();
    BuildPatches(m);
    f.build = Since(start);
    start = Clock::now();
    const TPatchTessellation& t = TessellatePatches(m, kSegments);
    f.tessellate = Since(start);
    if (m.BezPatches().Count() != kPatches || t.PatchCount() != kPatches) Fail("wrong patch count");
    for (int k = 0; k < kPatches; ++k) f.samples += double(t.Samples(k).size());

    f.rebuild = f.retessellate = 1e30;
    for (int r = 0; r < kWarmRebuilds; ++r) {
        start = Clock::now();
        BuildPatches(m);
        const double b = Since(start);
        start = Clock::now();
        TessellatePatches(m, kSegments);
        const double s = Since(start);
        if (b + s < f.rebuild + f.retessellate) f.rebuild = b, f.retessellate = s;
    }
    if (TessellatePatches(m, kSegments).LastResampled() != 0) Fail("clean tessellation re-sampled patches");

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(1, kGrid - 1);
    std::vector<double> byFlag, byIndex;
    double resampled = 0;
    for (int k = 0; k < kMoves; ++k) {
        const int v = At(pick(rng), pick(rng));
        TVertex& vx = m.Vertices()[v];
        vx.Position.z += 0.25f;
        if (k % 2 == 0) {
            vx.Flags.Set(efSelected);
            start = Clock::now();
            UpdatePatches(m, 1u << efSelected, 0);
            resampled += TessellatePatches(m, kSegments).LastResampled();
            byFlag.push_back(Since(start));
            m.Vertices()[v].Flags.Clear(efSelected);
        } else {
            const int changed[1] = {v};
            TPatchChanges changes;
            changes.Vertices = changed;
            start = Clock::now();
            UpdatePatchesAt(m, changes);
            resampled += TessellatePatches(m, kSegments).LastResampled();
            byIndex.push_back(Since(start));
        }
    }
    f.update = Median(byFlag);
    f.updateListed = Median(byIndex);
    f.updateResampled = resampled / kMoves;
    return f;
}

// ---------------------------------------------------------------------------------------------
// OpenSubdiv

struct TOsdVertex {
    float x, y, z;
    void Clear(void* = nullptr) { x = y = z = 0; }
    void AddWithWeight(const TOsdVertex& s, float w) {
        x += w * s.x;
        y += w * s.y;
        z += w * s.z;
    }
};

struct TPeerFigures {
    double refine = 0, evaluate = 0;
    double points = 0;
};

TPeerFigures RunPeer() {
    using namespace OpenSubdiv;
    TPeerFigures f;
    std::vector<TOsdVertex> cage;
    cage.reserve(size_t((kGrid + 1) * (kGrid + 1)));
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) cage.push_back({float(i), float(j), Height(i, j)});
    std::vector<int> counts(size_t(kPatches), 4), indices;
    indices.reserve(size_t(kPatches) * 4);
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i)
            for (int c : {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)}) indices.push_back(c);

    auto start = Clock::now();
    Far::TopologyDescriptor desc;
    desc.numVertices = int(cage.size());
    desc.numFaces = kPatches;
    desc.numVertsPerFace = counts.data();
    desc.vertIndicesPerFace = indices.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    Far::TopologyRefiner* refiner = Factory::Create(desc, Factory::Options(Sdc::SCHEME_CATMARK, options));
    if (!refiner) Fail("OpenSubdiv refused the cage");
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(2));
    f.refine = Since(start);

    start = Clock::now();
    std::vector<TOsdVertex> points(size_t(refiner->GetNumVerticesTotal()));
    std::copy(cage.begin(), cage.end(), points.begin());
    Far::PrimvarRefiner primvar(*refiner);
    TOsdVertex* src = points.data();
    for (int level = 1; level <= 2; ++level) {
        TOsdVertex* dst = src + refiner->GetLevel(level - 1).GetNumVertices();
        primvar.Interpolate(level, src, dst);
        src = dst;
    }
    f.evaluate = Since(start);
    f.points = refiner->GetLevel(2).GetNumVertices();
    if (!std::isfinite(src[0].x)) Fail("OpenSubdiv gave no positions");
    delete refiner;
    return f;
}

} // namespace

int main() {
    bench::Name() = "patches";
    TOurFigures ours;
    TPeerFigures peer;
    double ourTotal = 1e30, peerTotal = 1e30, fullWarm = 1e30;
    ours.update = ours.updateListed = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        // Memory a process gave back can be cheaper to touch again for the next one, so the order
        // of the sides alternates.
        TOurFigures o;
        TPeerFigures q;
        if (run % 2 == 0) {
            o = InChild<TOurFigures>(RunOurs);
            q = InChild<TPeerFigures>(RunPeer);
        } else {
            q = InChild<TPeerFigures>(RunPeer);
            o = InChild<TOurFigures>(RunOurs);
        }
        std::printf("run %d: build %.1f ms + tessellation %.1f ms (rebuilt %.1f + %.1f ms); "
                    "update %.1f us (by index %.1f us, %.1f patches re-sampled); "
                    "OpenSubdiv refine %.1f ms + evaluate %.1f ms\n",
                    run + 1, o.build * 1e3, o.tessellate * 1e3, o.rebuild * 1e3, o.retessellate * 1e3,
                    o.update * 1e6, o.updateListed * 1e6, o.updateResampled, q.refine * 1e3,
                    q.evaluate * 1e3);
        if (o.build + o.tessellate < ourTotal) {
            ourTotal = o.build + o.tessellate;
            ours.build = o.build;
            ours.tessellate = o.tessellate;
        }
        fullWarm = std::min(fullWarm, o.rebuild + o.retessellate);
        ours.update = std::min(ours.update, o.update);
        ours.updateListed = std::min(ours.updateListed, o.updateListed);
        ours.updateResampled = o.updateResampled;
        ours.samples = o.samples;
        if (q.refine + q.evaluate < peerTotal) {
            peerTotal = q.refine + q.evaluate;
            peer = q;
        }
    }
    std::printf(
        "cage %d x %d: %d patches, %.0f drawing samples at %d segments; OpenSubdiv level 2: %.0f points\n",
        kGrid, kGrid, kPatches, ours.samples, kSegments, peer.points);
    std::printf("RESULT patch_build %.1f ms\n", ours.build * 1e3);
    std::printf("RESULT patch_tessellate %.1f ms\n", ours.tessellate * 1e3);
    std::printf("RESULT patch_full_rebuild %.1f ms\n", fullWarm * 1e3);
    std::printf("RESULT patch_update %.1f us\n", ours.update * 1e6);
    std::printf("RESULT patch_update_by_index %.1f us\n", ours.updateListed * 1e6);
    std::printf("RESULT opensubdiv_level2 %.1f ms\n", peerTotal * 1e3);
    std::printf("RESULT patch_update_by_index_vs_full %.6f ratio\n", ours.updateListed / fullWarm);
    std::printf("RESULT patch_update_vs_full %.6f ratio\n", ours.update / fullWarm);
    std::printf("RESULT patches_vs_opensubdiv %.3f ratio\n", ourTotal / peerTotal);
    return 0;
}
