// Long seeded sequences of edits, undos and redos on a patch mesh. After every step the mesh must
// be sound, Undo must give back exactly the records of the step before, Redo exactly the records
// of the step after, and the control net must match a surface built from scratch over the same
// cage (compared by position, since indices depend on the order the surface was built in).

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/history/historymanager.h"
#include "modeling/patches.h"
#include "modeling/tests/patchtest.h"
#include "modeling/services.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Snapshots

// Every cage record, copied, with the control net of every live polygon.
struct TSnapshot {
    std::vector<TVertex> Vertices;
    std::vector<TEdge> Edges;
    std::vector<TPolygon> Polygons;
    std::vector<TNetPositions> Nets;
};

TSnapshot Take(TMeshObj& m) {
    TSnapshot s;
    for (int i = 0; i < m.Vertices().Count(); ++i) s.Vertices.push_back(m.Vertices()[i]);
    for (int i = 0; i < m.Edges().Count(); ++i) s.Edges.push_back(m.Edges()[i]);
    for (int i = 0; i < m.Polygons().Count(); ++i) {
        s.Polygons.push_back(m.Polygons()[i]);
        s.Nets.push_back(IsSkipped(m.Polygons()[i].Flags) ? TNetPositions{} : NetOf(m, i));
    }
    return s;
}

// The undo marks are bookkeeping of whichever record saved last, not part of the value.
TElementFlags ValueFlags(TElementFlags f) {
    f.Clear(efHistory);
    f.Clear(efHistorySaved);
    return f;
}

bool SameVertex(const TVertex& a, const TVertex& b) {
    return a.Position == b.Position && ValueFlags(a.Flags) == ValueFlags(b.Flags) && a.Partner == b.Partner &&
           a.Weight == b.Weight && a.FirstEdge == b.FirstEdge && a.ElementIndex == b.ElementIndex &&
           a.Unnamed == b.Unnamed && a.Word == b.Word && a.DeformerCount == b.DeformerCount;
}

bool SameEdge(const TEdge& a, const TEdge& b) {
    for (int k = 0; k < 2; ++k)
        if (a.Points[k] != b.Points[k] || a.Polygons[k] != b.Polygons[k] ||
            a.NextAround[k] != b.NextAround[k])
            return false;
    return ValueFlags(a.Flags) == ValueFlags(b.Flags) && a.BezierEdge == b.BezierEdge &&
           a.Partner == b.Partner && a.ElementIndex == b.ElementIndex && a.UVEdge == b.UVEdge;
}

bool SamePolygon(const TPolygon& a, const TPolygon& b) {
    for (int c = 0; c < 4; ++c)
        if (!(a.Corners[c] == b.Corners[c])) return false;
    return ValueFlags(a.Flags) == ValueFlags(b.Flags) && a.Material == b.Material && a.Patch == b.Patch &&
           a.Partner == b.Partner && a.ElementIndex == b.ElementIndex && a.CornerCount == b.CornerCount &&
           a.SideDirections == b.SideDirections && a.UVSideDirections == b.UVSideDirections;
}

// Compares two snapshots record by record; the words that differ are listed for the first few.
// Lists never shrink: an undone creation leaves its slots at the end as skipped records, so the
// longer list may only differ by skipped records there. A slot that is dead on both sides has no
// value to compare (an undone creation in a reused slot leaves a placeholder where the deleted
// record was).
template <class R, class Same>
void CompareList(const std::vector<R>& want, const std::vector<R>& got, const char* what, Same same,
                 std::vector<std::string>& diffs) {
    const size_t common = std::min(want.size(), got.size());
    for (size_t i = 0; i < common && diffs.size() < 10; ++i)
        if (!same(want[i], got[i]) && !(::IsSkipped(want[i].Flags) && ::IsSkipped(got[i].Flags))) {
            std::ostringstream s;
            s << what << " " << i << " differs: ";
            const auto* a = reinterpret_cast<const uint32_t*>(&want[i]);
            const auto* b = reinterpret_cast<const uint32_t*>(&got[i]);
            for (size_t w = 0; w < sizeof(R) / 4; ++w)
                if (a[w] != b[w])
                    s << " word " << w << ": " << std::hex << a[w] << " vs " << b[w] << std::dec;
            diffs.push_back(s.str());
        }
    const std::vector<R>& longer = want.size() > got.size() ? want : got;
    for (size_t i = common; i < longer.size() && diffs.size() < 10; ++i)
        if (!IsSkipped(longer[i].Flags))
            diffs.push_back(std::string(what) + " " + std::to_string(i) + " is live on one side only");
}

::testing::AssertionResult SameState(const TSnapshot& want, const TSnapshot& got) {
    std::vector<std::string> diffs;
    CompareList(want.Vertices, got.Vertices, "vertex", SameVertex, diffs);
    CompareList(want.Edges, got.Edges, "edge", SameEdge, diffs);
    CompareList(want.Polygons, got.Polygons, "polygon", SamePolygon, diffs);
    for (size_t i = 0; i < std::min(want.Nets.size(), got.Nets.size()) && diffs.size() < 10; ++i)
        if (std::string d = NetDifference(want.Nets[i], got.Nets[i]); !d.empty())
            diffs.push_back("net of polygon " + std::to_string(i) + ": " + d);
    if (diffs.empty()) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "states differ:";
    for (const std::string& d : diffs) r << "\n  " << d;
    return r;
}

// ---------------------------------------------------------------------------------------------
// The random session

struct TSessionParams {
    uint32_t Seed;
    uint8_t SplineType;
};

void PrintTo(const TSessionParams& p, std::ostream* os) {
    *os << "seed " << p.Seed << ", spline type " << int(p.SplineType);
}

class HistoryRandomTest : public ::testing::TestWithParam<TSessionParams> {
protected:
    static void SetUpTestSuite() { InstallModelingServices(); }

    void SetUp() override {
        rng.seed(GetParam().Seed);
        mesh = MakePlaneGrid(4, 3, 1.0f);
        mesh->ManagedByHistory = true;
        for (int v = 0; v < mesh->Vertices().Count(); ++v) mesh->Vertex(v).Position.z = Real(-0.5f, 0.5f);
        mesh->SplineType = GetParam().SplineType;
        BuildPatches(*mesh);
        ASSERT_TRUE(mesh->HaveSpline);
        history.SetMaxBlocks(12);
    }

    int Int(int n) { return int(rng() % uint32_t(n)); }
    float Real(float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; }

    // A live vertex, edge or polygon picked at random.
    template <class List> int PickLive(List& list) {
        for (int tries = 0; tries < 64; ++tries) {
            const int i = Int(list.Count());
            if (!::IsSkipped(list[i].Flags)) return i;
        }
        for (int i = 0; i < list.Count(); ++i)
            if (!::IsSkipped(list[i].Flags)) return i;
        return -1;
    }

    // One record of a step: push, bind, clear the marks, change the mesh, bring the surface up to date.
    void RecordedEdit(std::string& what) {
        auto* r = history.Push(std::make_unique<THistoryCreatePoly>(), "Edit");
        r->SetTarget(mesh.get());
        history.ClearHistoryMarks(*mesh);
        TMeshObj& m = *mesh;
        switch (Int(5)) {
        case 0:
        case 1: { // move a few vertices
            what += " move";
            for (int k = 1 + Int(4); k > 0; --k) {
                const int v = PickLive(m.Vertices());
                r->SaveVertex(v, false, {});
                TVec3& p = m.Vertex(v).Position;
                p = TVec3{p.x + Real(-0.3f, 0.3f), p.y + Real(-0.3f, 0.3f), p.z + Real(-0.5f, 0.5f)};
            }
            break;
        }
        case 2: { // change spline weights, now and then a sharp corner
            what += " weight";
            for (int k = 1 + Int(3); k > 0; --k) {
                const int v = PickLive(m.Vertices());
                r->SaveVertex(v, false, {});
                m.Vertex(v).Weight = Real(0.05f, 1.0f);
                if (Int(4) == 0) m.Vertex(v).Flags.Assign(efSharp, !m.Vertex(v).Flags.Has(efSharp));
            }
            break;
        }
        case 3: { // switch a crease
            what += " crease";
            const int e = PickLive(m.Edges());
            r->SaveEdge(e, {});
            m.Edge(e).Flags.Assign(efCrease, !m.Edge(e).Flags.Has(efCrease));
            break;
        }
        default:
            what += " add";
            AddPolygonOnBorder(*r);
            break;
        }
        // Both ways of telling the surface what changed: by the marks the saving left, or by index.
        if (Int(2) == 0) {
            UpdatePatches(m, TElementFlags::Bit(efHistory));
        } else {
            std::vector<int> vertices, edges, polygons;
            for (const auto& c : r->SavedVertices()) vertices.push_back(c.Index);
            for (const auto& c : r->SavedEdges()) edges.push_back(c.Index);
            for (const auto& c : r->SavedPolygons()) polygons.push_back(c.Index);
            UpdatePatchesAt(m, {vertices, edges, polygons});
        }
    }

    // A triangle or quad outside a border edge, wound like its neighbour.
    void AddPolygonOnBorder(THistoryCreatePoly& r) {
        TMeshObj& m = *mesh;
        std::vector<int> border;
        for (int e = 0; e < m.Edges().Count(); ++e) {
            const TEdge& edge = m.Edges()[e];
            if (!::IsSkipped(edge.Flags) && !edge.UVEdge && (edge.Polygons[0] < 0) != (edge.Polygons[1] < 0))
                border.push_back(e);
        }
        ASSERT_FALSE(border.empty());
        const int e = border[size_t(Int(int(border.size())))];
        const int inside = std::max(m.Edge(e).Polygons[0], m.Edge(e).Polygons[1]);
        const TPolygon& p = m.Polygon(inside);
        int a = -1, b = -1;
        TVec3 centre{};
        for (int k = 0; k < p.CornerCount; ++k) {
            const TVec3 c = m.Vertex(p.Corners[k].Vertex).Position;
            centre = TVec3{centre.x + c.x / p.CornerCount, centre.y + c.y / p.CornerCount,
                           centre.z + c.z / p.CornerCount};
            if (p.Corners[k].Edge == e)
                a = p.Corners[k].Vertex, b = p.Corners[(k + 1) % p.CornerCount].Vertex;
        }
        ASSERT_GE(a, 0);
        const TVec3 pa = m.Vertex(a).Position, pb = m.Vertex(b).Position;
        const TVec3 mid{(pa.x + pb.x) / 2, (pa.y + pb.y) / 2, (pa.z + pb.z) / 2};
        const TVec3 out{mid.x - centre.x, mid.y - centre.y, Real(-0.5f, 0.5f)};
        auto beyond = [&](const TVec3& q) { return TVec3{q.x + out.x, q.y + out.y, q.z + out.z}; };
        std::vector<int> corners{b, a};
        if (Int(2) == 0) {
            corners.push_back(m.AddVertex(beyond(mid), &r));
        } else {
            corners.push_back(m.AddVertex(beyond(pa), &r));
            corners.push_back(m.AddVertex(beyond(pb), &r));
        }
        ASSERT_GE(m.AddPolygon(nullptr, corners, true, true, 0, &r), 0);
    }

    std::mt19937 rng;
    std::unique_ptr<TMeshObj> mesh;
    THistoryManager history;
};

TEST_P(HistoryRandomTest, UndoAndRedoRoundTripEveryStep) {
    TMeshObj& m = *mesh;
    // states[k] is the mesh after k of the kept blocks; the first is the state the oldest kept
    // block starts from.
    std::deque<TSnapshot> states{Take(m)};
    std::deque<std::string> recent; // the last steps, for the failure message
    auto context = [&](int step) {
        std::string s =
            "seed " + std::to_string(GetParam().Seed) + ", step " + std::to_string(step) + "; last steps:";
        for (const std::string& r : recent) s += "\n  " + r;
        return s;
    };

    constexpr int kSteps = 400;
    for (int step = 0; step < kSteps; ++step) {
        std::string what;
        const int roll = Int(100);
        if (roll < 30 && history.CanUndo()) {
            what = "undo";
            history.Undo();
        } else if (roll < 55 && history.CanRedo()) {
            what = "redo";
            history.Redo();
        } else {
            what = "edit";
            const int before = history.CurrentBlock(); // blocks applied before the step: before + 1
            {
                THistoryBlockScope block(history);
                RecordedEdit(what);
                if (Int(4) == 0) RecordedEdit(what); // two records in one step
            }
            if (HasFatalFailure()) return;
            states.resize(size_t(before + 2)); // the redo branch is gone
            states.push_back(Take(m));
            while (int(states.size()) > history.BlockCount() + 1) states.pop_front(); // evicted
        }
        recent.push_back(what);
        if (recent.size() > 8) recent.pop_front();

        ASSERT_EQ(int(states.size()), history.BlockCount() + 1) << context(step);
        ASSERT_MESH_VALID(m) << context(step);
        if (what != "undo" && what != "redo") {
            ASSERT_TRUE(MatchesFullBuild(m)) << "after the incremental update\n" << context(step);
            continue;
        }
        ASSERT_TRUE(SameState(states[size_t(history.CurrentBlock() + 1)], Take(m))) << context(step);
        ASSERT_TRUE(MatchesFullBuild(m)) << context(step);
    }
    // Back to the oldest kept state and forward to the newest.
    while (history.CanUndo()) history.Undo();
    ASSERT_TRUE(SameState(states.front(), Take(m))) << "all undone";
    while (history.CanRedo()) history.Redo();
    ASSERT_TRUE(SameState(states.back(), Take(m))) << "all redone";
    EXPECT_MESH_VALID(m);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HistoryRandomTest,
                         ::testing::Values(TSessionParams{1, 0}, TSessionParams{7, 0},
                                           TSessionParams{2024, 0}, TSessionParams{31337, 0},
                                           TSessionParams{5, 1}, TSessionParams{99, 1}),
                         [](const auto& info) {
                             return "seed" + std::to_string(info.param.Seed) +
                                    (info.param.SplineType ? "_interpolating" : "_approximating");
                         });

} // namespace
