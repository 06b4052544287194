// Long seeded random sequences of adds, deletes, merges and undone steps; the mesh must keep its
// invariants throughout, merging must answer what a brute-force search answers, and freed slots
// must be reused lowest first.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "geometry/meshobj.h"
#include "testsupport/invariants.h"
#include "testsupport/swaphistory.h"

namespace {

// Takes a polygon out the way an editing command would: off its edges, edges without polygons
// out of their rings, then the polygon itself.
void DeletePolygon(TMeshObj& m, int p) {
    TPolygon& pg = m.Polygon(p);
    for (int c = 0; c < pg.CornerCount; ++c)
        for (int e : {pg.Corners[c].Edge, pg.Corners[c].UVEdge}) {
            if (e < 0) continue;
            TEdge& ed = m.Edge(e);
            for (int s = 0; s < 2; ++s)
                if (ed.Polygons[s] == p) ed.Polygons[s] = -1;
            if (ed.Polygons[0] < 0 && ed.Polygons[1] < 0 && !ed.Flags.Has(efDeleted)) m.RemoveEdge(e, nullptr);
        }
    m.Polygons().Delete(p);
}

int BruteForceMerge(TMeshObj& m, const TVec3& p) {
    for (int i = 0; i < m.Vertices().Count(); ++i) {
        const TVertex& v = m.Vertex(i);
        if (!::IsSkipped(v.Flags) && v.Position.x == p.x && v.Position.y == p.y && v.Position.z == p.z) return i;
    }
    return -1;
}

std::vector<int> Live(TMeshObj& m, bool polygons) {
    std::vector<int> r;
    const int n = polygons ? m.Polygons().Count() : m.Vertices().Count();
    for (int i = 0; i < n; ++i)
        if (!::IsSkipped(polygons ? m.Polygon(i).Flags : m.Vertex(i).Flags)) r.push_back(i);
    return r;
}

struct TRun {
    unsigned seed;
    bool undo; // mix in steps made inside an undo record and undone (or redone)
};

class MeshRandom : public ::testing::TestWithParam<TRun> {};

TEST_P(MeshRandom, SequencesKeepInvariants) {
    const TRun run = GetParam();
    std::mt19937 rng(run.seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    TMeshObj m;
    // A small coordinate lattice so that merges, shared and duplicate edges happen often.
    auto coord = [&] { return TVec3{float(pick(4)), float(pick(4)), pick(3) == 0 ? -0.0f : 0.0f}; };
    // Polygon slots freed by this test and not yet reused (the reuse order is checked without undo).
    std::set<int> freed;

    for (int step = 0; step < 3000; ++step) {
        const int op = pick(100);
        if (op < 25) {
            const TVec3 p = coord();
            const bool merge = pick(2) == 0;
            m.SetMergePoints(merge);
            const int expected = merge ? BruteForceMerge(m, p) : -1;
            const int got = m.AddVertex(p);
            if (expected >= 0) {
                ASSERT_EQ(got, expected) << "step " << step;
            } else {
                ASSERT_FALSE(::IsSkipped(m.Vertex(got).Flags));
            }
        } else if (op < 55) {
            auto live = Live(m, false);
            if (live.size() < 4) continue;
            std::shuffle(live.begin(), live.end(), rng);
            std::vector<int> corners(live.begin(), live.begin() + 3 + pick(2));
            const int lowestFree = freed.empty() ? -1 : *freed.begin();
            const int before = m.Polygons().Count();
            const int p = m.AddPolygon(nullptr, corners, pick(2) == 0, pick(2) == 0, 0, nullptr);
            if (p < 0 || (p != before && !freed.count(p) && !run.undo)) continue; // refused or existing
            if (!run.undo && lowestFree >= 0) {
                ASSERT_EQ(p, lowestFree) << "lowest free slot first, step " << step;
            }
            freed.erase(p);
            if (::IsSkipped(m.Polygon(p).Flags)) { // a placeholder: give its slot back
                DeletePolygon(m, p);
                freed.insert(p);
            }
        } else if (op < 70 && run.undo) {
            // A polygon with a new corner made inside an undo record, undone (sometimes redone)
            // and the record freed: rings, slots and ring-tail hints must come back sound.
            auto live = Live(m, false);
            if (live.size() < 3) continue;
            std::shuffle(live.begin(), live.end(), rng);
            TSwapHistory::ClearMarks(m);
            TSwapHistory h(m);
            m.SetMergePoints(false);
            const int extra = m.AddVertex(coord(), &h, 0);
            const int corners[4] = {live[0], live[1], extra, live[2]};
            m.AddPolygon(nullptr, corners, false, pick(2) == 0, 0, &h);
            h.Exchange();
            if (pick(2) == 0) {
                h.Exchange();
                TSwapHistory::ClearMarks(m);
            } else {
                h.Release();
            }
        } else if (op < 85) {
            auto live = Live(m, true);
            if (live.empty()) continue;
            const int p = live[pick(int(live.size()))];
            DeletePolygon(m, p);
            freed.insert(p);
        } else if (op < 95) {
            // Delete a point that no edge uses any more.
            auto live = Live(m, false);
            if (live.empty()) continue;
            const int v = live[pick(int(live.size()))];
            m.CleanEdgeRing(v, false, nullptr);
            if (m.Vertex(v).FirstEdge < 0) m.Vertices().Delete(v);
        } else {
            for (int v : Live(m, false)) m.CleanEdgeRing(v, false, nullptr);
        }
        if (step % 100 == 99) {
            ASSERT_MESH_VALID(m) << "after step " << step;
        }
    }
    ASSERT_MESH_VALID(m);
    EXPECT_GT(Live(m, true).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MeshRandom,
                         ::testing::Values(TRun{1, false}, TRun{2, false}, TRun{42, false}, TRun{2026, false}, TRun{5, true},
                                           TRun{1, true}, TRun{7, true}, TRun{99, true}, TRun{2026, true}, TRun{31337, true}),
                         [](const ::testing::TestParamInfo<TRun>& info) {
                             return std::string(info.param.undo ? "WithUndo" : "Plain") + std::to_string(info.param.seed);
                         });

} // namespace
