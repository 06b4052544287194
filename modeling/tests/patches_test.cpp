/*
 * Tests that Bezier patch data built from a polygon cage has the expected shape, and that it stays
 * right as the cage is edited and sampled. BuildPatches makes the control points, the curves (one
 * per cage edge, linked through each edge's BezierEdge) and the patches (one per polygon, linked
 * through Patch). UpdatePatches and UpdatePatchesAt redo only the flagged or listed parts, so most
 * update tests compare the result with a full rebuild of an identically edited twin mesh.
 * TessellatePatches turns nets into cached samples. An IPatchSink set on the mesh receives every
 * net written, which lets the tests count writes and inject failures. The helpers walk a vertex's
 * edge ring through FirstEdge and NextAround.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

#include "geometry/errors.h"
#include "geometry/meshobj.h"
#include "modeling/patches.h"
#include "modeling/patchsampling.h"
#include "modeling/services.h"
#include "modeling/splinecommands.h"
#include "modeling/tests/patchtest.h"
#include "platform/log.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"

namespace {

// FindEdge with false finds the cage edge a-b; the result is its curve index, or -1 when no such
// edge exists.
int CurveOfEdge(TMeshObj& m, int a, int b) {
    const int e = m.FindEdge(a, b, false);
    return e >= 0 ? m.Edges()[e].BezierEdge : -1;
}

// The curve's point next to cage vertex v.
TVec3 CurvePointNear(TMeshObj& m, int curve, int v) {
    // Points[0..3] run from the cage edge's P1 end to its P2 end, so the point next to v is
    // Points[1] when v is P1 and Points[2] otherwise.
    const TBezEdge& c = m.BezEdges()[curve];
    const bool atP1 = m.Edges()[c.CageEdge].P1() == v;
    return m.ControlPoints()[c.Points[atP1 ? 1 : 2]].Position;
}

// Takes the corner point from the first curve found around v: Points[0] when v is that edge's P1,
// else Points[3]. A vertex with no curved edge fails the test and yields a zero vector.
TVec3 CornerOf(TMeshObj& m, int v) {
    for (int e = m.Vertices()[v].FirstEdge; e >= 0;) {
        const TEdge& r = m.Edges()[e];
        if (r.BezierEdge >= 0)
            return m.ControlPoints()[m.BezEdges()[r.BezierEdge].Points[r.P1() == v ? 0 : 3]].Position;
        // NextAround is indexed by which end of this edge v is, so this steps to the next edge
        // around v; a negative index ends the ring.
        e = r.NextAround[r.EndOf(v)];
    }
    ADD_FAILURE() << "vertex " << v << " has no curve";
    return {};
}

// All edges around v, in ring order; empty for a vertex whose FirstEdge is negative.
std::vector<int> RingEdges(TMeshObj& m, int v) {
    std::vector<int> out;
    for (int e = m.Vertices()[v].FirstEdge; e >= 0; e = m.Edges()[e].NextAround[m.Edges()[e].EndOf(v)])
        out.push_back(e);
    return out;
}

// Positions of every control point, by index.
std::vector<TVec3> ControlPositions(TMeshObj& m) {
    std::vector<TVec3> out;
    for (int i = 0; i < m.ControlPoints().Count(); ++i) out.push_back(m.ControlPoints()[i].Position);
    return out;
}

// Records each patch index passed to SetPatch, in call order, and keeps a copy of the last net.
// With throwOnSet it throws on every call, so tests can check that an update pass cleans up after
// a sink failure.
class TRecordingSink : public IPatchSink {
public:
    void SetPatch(int patch, const TPatchNet& net) override {
        patches.push_back(patch);
        last = net;
        // The throw comes after recording, so the patch that failed still shows up in patches.
        if (throwOnSet) throw std::runtime_error("sink failed");
    }
    std::vector<int> patches;
    TPatchNet last;
    bool throwOnSet = false;
};

} // namespace

// One 3 x 3 quad: 16 control points, made of 4 corners, 2 inner points on each of the 4 curves,
// and 4 patch-inner points.
TEST(PatchBuild, SingleQuadIsFlatWithStraightUniformBordersAndCageCorners) {
    auto m = MakePlaneGrid(1, 1, 3.0f);
    BuildPatches(*m);
    ASSERT_EQ(m->BezPatches().Count(), 1);
    ASSERT_EQ(m->BezEdges().Count(), 4);
    EXPECT_EQ(m->ControlPoints().Count(), 16); // 4 corners, 2 per curve, 4 inner

    for (int k = 0; k < 4; ++k) {
        const TBezEdge& c = m->BezEdges()[k];
        const TEdge& e = m->Edges()[c.CageEdge];
        const TVec3 p1 = m->Vertices()[e.P1()].Position, p2 = m->Vertices()[e.P2()].Position;
        // Every curve is the straight edge split in thirds; for an edge from (0,0,0) to (3,0,0)
        // the points are at x = 0, 1, 2, 3.
        for (int j = 0; j < 4; ++j)
            EXPECT_VEC_NEAR(m->ControlPoints()[c.Points[j]].Position, Mix(p1, p2, j / 3.0f), 1e-6f);
    }
    const TPolygon& p = m->Polygons()[0];
    const TBezPatch& pt = m->BezPatches()[p.Patch];
    for (int i = 0; i < 4; ++i) {
        // Inner points of a uniform bicubic B-spline: a third of the way from the centre.
        const TVec3 v = m->Vertices()[p.Corners[i].Vertex].Position;
        // The centre is (1.5, 1.5, 0); for the corner at the origin this gives (1, 1, 0).
        EXPECT_VEC_NEAR(m->ControlPoints()[pt.Inner[i]].Position, Mix(TVec3{1.5f, 1.5f, 0}, v, 1 / 3.0f),
                        1e-6f);
    }

    // The net's layout: row 3 runs from corner 0 to corner 1, row 0 from corner 3 to corner 2.
    const auto net = NetPositions(*m, p.Patch);
    // The net is 16 slots read as 4 rows of 4, so slot = row * 4 + column.
    auto vert = [&](int corner) { return m->Vertices()[p.Corners[corner].Vertex].Position; };
    EXPECT_VEC_NEAR(net[12], vert(0), 0);
    EXPECT_VEC_NEAR(net[15], vert(1), 0);
    EXPECT_VEC_NEAR(net[3], vert(2), 0);
    EXPECT_VEC_NEAR(net[0], vert(3), 0);
    EXPECT_VEC_NEAR(net[13], Mix(vert(0), vert(1), 1 / 3.0f), 1e-6f);
    EXPECT_VEC_NEAR(net[7], Mix(vert(2), vert(1), 1 / 3.0f), 1e-6f);
    // Slot 8 is row 2, column 0: the point next to corner 0 on the way to corner 3.
    EXPECT_VEC_NEAR(net[8], Mix(vert(0), vert(3), 1 / 3.0f), 1e-6f);

    // With 3 segments each patch has (3 + 1) squared = 16 samples, all on the flat z = 0 plane and
    // within the quad's x range.
    const TPatchTessellation& t = TessellatePatches(*m, 3);
    ASSERT_EQ(t.Samples(0).size(), 16u);
    for (const TVec3& s : t.Samples(0)) {
        EXPECT_EQ(s.z, 0.0f);
        EXPECT_GE(s.x, -1e-5f);
        EXPECT_LE(s.x, 3.0f + 1e-5f);
    }
    // u = 0, v = 1 is corner 0; u = 1, v = 0 is corner 2.
    EXPECT_VEC_NEAR(t.Samples(0)[3], vert(0), 1e-6f);
    // Index 3 being u 0, v 1 and index 12 being u 1, v 0 means samples are stored as u step * 4 +
    // v step.
    EXPECT_VEC_NEAR(t.Samples(0)[12], vert(2), 1e-6f);
    // The surface over a flat regular quad is the quad itself, evenly parametrised.
    EXPECT_VEC_NEAR(t.Samples(0)[5],
                    Mix(Mix(vert(3), vert(2), 1 / 3.0f), Mix(vert(0), vert(1), 1 / 3.0f), 1 / 3.0f), 1e-5f);
}

// For each mesh, checks that every polygon's patch names that polygon back, has one side per
// corner and is marked efNew after the build. Each side's curve must be the curve of that corner's
// edge. The orientation bit for side i is bit (CornerCount - 1 - i), set exactly when the corner's
// vertex is the edge's P2. For a quad, side 0 uses bit 3.
TEST(PatchBuild, RecordsLinkBackToTheCage) {
    std::vector<std::unique_ptr<TMeshObj>> meshes;
    meshes.push_back(MakeCube());
    meshes.push_back(MakeTetrahedron());
    meshes.push_back(MakeMixedGrid(5, 4, {{2, 2}}));
    for (auto& mp : meshes) {
        TMeshObj& m = *mp;
        SCOPED_TRACE(m.Name);
        BuildPatches(m);
        EXPECT_MESH_VALID(m);
        int polygons = 0;
        for (int p = 0; p < m.Polygons().Count(); ++p) {
            const TPolygon& poly = m.Polygons()[p];
            ++polygons;
            ASSERT_GE(poly.Patch, 0);
            const TBezPatch& pt = m.BezPatches()[poly.Patch];
            EXPECT_EQ(pt.Polygon, p);
            EXPECT_EQ(pt.Sides, poly.CornerCount);
            EXPECT_TRUE(pt.Flags.Has(efNew));
            for (int i = 0; i < poly.CornerCount; ++i) {
                const TEdge& e = m.Edges()[poly.Corners[i].Edge];
                EXPECT_EQ(pt.Edges[i], e.BezierEdge) << "side " << i;
                EXPECT_EQ(m.BezEdges()[e.BezierEdge].CageEdge, poly.Corners[i].Edge);
                // Example: in a quad, side 1 reads bit 2, so Orientation 0b0100 marks only side 1
                // as reversed.
                const bool reversed = (pt.Orientation >> (poly.CornerCount - 1 - i)) & 1;
                EXPECT_EQ(reversed, e.P2() == poly.Corners[i].Vertex);
            }
        }
        EXPECT_EQ(m.BezPatches().Count(), polygons);
        // One corner point per cage vertex, named by every curve that meets there.
        std::set<int> corners;
        for (int v = 0; v < m.Vertices().Count(); ++v) {
            std::set<int> here;
            for (int e : RingEdges(m, v)) {
                const TEdge& r = m.Edges()[e];
                ASSERT_GE(r.BezierEdge, 0);
                here.insert(m.BezEdges()[r.BezierEdge].Points[r.P1() == v ? 0 : 3]);
            }
            EXPECT_EQ(here.size(), 1u) << "vertex " << v;
            corners.insert(here.begin(), here.end());
        }
        EXPECT_EQ(int(corners.size()), m.Vertices().Count());
        for (int i = 0; i < m.ControlPoints().Count(); ++i)
            EXPECT_TRUE(m.ControlPoints()[i].Flags.Has(efControlPoint));
    }
}

// The approximating corner is the mean of the three neighbouring curve points. It is also 5/9 of
// the vertex position, so a vertex at (1, 1, 1) would get its corner at (5/9, 5/9, 5/9). That
// keeps every sample strictly inside the cage.
TEST(PatchBuild, ApproximatingCubeIsRoundedInsideItsCage) {
    auto m = MakeCube(2.0f);
    BuildPatches(*m);
    for (int v = 0; v < 8; ++v) {
        // Each corner is the mean of the three edge points around it.
        TVec3 sum;
        int n = 0;
        for (int e : RingEdges(*m, v)) {
            const TVec3 q = CurvePointNear(*m, m->Edges()[e].BezierEdge, v);
            sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z};
            ++n;
        }
        ASSERT_EQ(n, 3);
        EXPECT_VEC_NEAR(CornerOf(*m, v), (TVec3{sum.x / 3, sum.y / 3, sum.z / 3}), 1e-6f);
        const TVec3 p = m->Vertices()[v].Position;
        EXPECT_VEC_NEAR(CornerOf(*m, v), (TVec3{p.x * 5 / 9, p.y * 5 / 9, p.z * 5 / 9}), 1e-6f);
    }
    const TPatchTessellation& t = TessellatePatches(*m, 8);
    for (int k = 0; k < t.PatchCount(); ++k) {
        // Eight segments give 9 x 9 = 81 samples per patch.
        ASSERT_EQ(t.Samples(k).size(), 81u);
        for (const TVec3& s : t.Samples(k)) {
            EXPECT_LT(std::abs(s.x), 1.0f);
            EXPECT_LT(std::abs(s.y), 1.0f);
            EXPECT_LT(std::abs(s.z), 1.0f);
        }
    }
}

// With SplineType 1 the corners equal the cage vertices. Comparing each curve's end differences
// with the approximating build shows that every corner's neighbouring points shift with it, so end
// tangents are unchanged.
TEST(PatchBuild, InterpolatingCubePassesThroughItsVerticesWithTheSameTangents) {
    auto approx = MakeCube(2.0f);
    BuildPatches(*approx);
    auto m = MakeCube(2.0f);
    m->SplineType = 1;
    BuildPatches(*m);
    for (int v = 0; v < 8; ++v) EXPECT_VEC_NEAR(CornerOf(*m, v), m->Vertices()[v].Position, 0);
    const TPatchTessellation& t = TessellatePatches(*m, 5);
    for (int p = 0; p < 6; ++p) {
        const TPolygon& poly = m->Polygons()[p];
        const auto s = t.Samples(poly.Patch);
        // Five segments give 6 x 6 = 36 samples, indexed u step * 6 + v step, so index 5 is u 0, v
        // 1 and index 30 is u 1, v 0.
        ASSERT_EQ(s.size(), 36u);
        EXPECT_VEC_NEAR(s[5], m->Vertices()[poly.Corners[0].Vertex].Position, 1e-6f);  // u 0, v 1
        EXPECT_VEC_NEAR(s[35], m->Vertices()[poly.Corners[1].Vertex].Position, 1e-6f); // u 1, v 1
        EXPECT_VEC_NEAR(s[30], m->Vertices()[poly.Corners[2].Vertex].Position, 1e-6f); // u 1, v 0
        EXPECT_VEC_NEAR(s[0], m->Vertices()[poly.Corners[3].Vertex].Position, 1e-6f);  // u 0, v 0
    }
    // The star of points around each corner moves with it: every curve keeps its end tangents.
    for (int k = 0; k < m->BezEdges().Count(); ++k) {
        const TBezEdge& c = m->BezEdges()[k];
        const TBezEdge& a = approx->BezEdges()[k];
        // The curve-by-curve comparison relies on both builds listing curves in the same order,
        // which this checks through CageEdge.
        ASSERT_EQ(c.CageEdge, a.CageEdge);
        auto cp = [](TMeshObj& mesh, int i) { return mesh.ControlPoints()[i].Position; };
        auto diff = [](TVec3 x, TVec3 y) { return TVec3{x.x - y.x, x.y - y.y, x.z - y.z}; };
        EXPECT_VEC_NEAR(diff(cp(*m, c.Points[1]), cp(*m, c.Points[0])),
                        diff(cp(*approx, a.Points[1]), cp(*approx, a.Points[0])), 1e-6f);
        EXPECT_VEC_NEAR(diff(cp(*m, c.Points[2]), cp(*m, c.Points[3])),
                        diff(cp(*approx, a.Points[2]), cp(*approx, a.Points[3])), 1e-6f);
    }
}

// A 4 x 4 grid with its centre vertex (12) lifted; the four edges at the centre run to vertices
// 11 (west), 13 (east), 7 (south) and 17 (north).
TEST(PatchSharp, SharpEdgesAtAVertexDecideItsCorner) {
    // Each case names the edges from vertex 12 that are sharp and which curves' near points the
    // corner should average.
    struct TCase {
        const char* name;
        std::vector<int> sharpTo;    // neighbours of the centre whose edge is sharp
        std::vector<int> cornerFrom; // curves whose points next to the centre make the corner
    };
    const TCase cases[] = {
        {"none", {}, {11, 13, 7, 17}},
        {"one sharp edge", {13}, {11, 13, 7, 17}}, // two sharp contributions: still the mean of all
        {"crease line", {11, 13}, {11, 13}},
        {"three sharp edges", {11, 13, 7}, {11, 13, 7}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakePlaneGrid(4, 4);
        m->Vertices()[12].Position.z = 1.0f;
        // The sharp flag must be set before BuildPatches, since the build reads it.
        for (int n : c.sharpTo) m->Edges()[m->FindEdge(12, n, false)].Flags.Set(efSharp);
        BuildPatches(*m);
        TVec3 expect;
        for (int n : c.cornerFrom) {
            const TVec3 q = CurvePointNear(*m, CurveOfEdge(*m, 12, n), 12);
            expect = {expect.x + q.x, expect.y + q.y, expect.z + q.z};
        }
        const float k = float(c.cornerFrom.size());
        // Sharp curves are straight, so in the crease case the mean of their near points lies on
        // the crease line.
        EXPECT_VEC_NEAR(CornerOf(*m, 12), (TVec3{expect.x / k, expect.y / k, expect.z / k}), 1e-6f);
        // A sharp edge is the straight segment between its vertices, a third of the way in from each.
        for (int n : c.sharpTo) {
            const TVec3 a = m->Vertices()[12].Position, b = m->Vertices()[n].Position;
            EXPECT_VEC_NEAR(CurvePointNear(*m, CurveOfEdge(*m, 12, n), 12), Mix(a, b, 1 / 3.0f), 1e-6f);
            EXPECT_VEC_NEAR(CurvePointNear(*m, CurveOfEdge(*m, 12, n), n), Mix(b, a, 1 / 3.0f), 1e-6f);
        }
    }
    // The crease keeps the corner on the crease curve: straight between (1, 2, 0) and (3, 2, 0).
    auto m = MakePlaneGrid(4, 4);
    m->Vertices()[12].Position.z = 1.0f;
    for (int n : {11, 13}) m->Edges()[m->FindEdge(12, n, false)].Flags.Set(efSharp);
    BuildPatches(*m);
    // With vertex 12 at (2, 2, 1) and its crease neighbours at (1, 2, 0) and (3, 2, 0), the near
    // points are (5/3, 2, 2/3) and (7/3, 2, 2/3), and their mean is (2, 2, 2/3).
    EXPECT_VEC_NEAR(CornerOf(*m, 12), (TVec3{2, 2, 2 / 3.0f}), 1e-6f);
}

// Sharpening a crease or a vertex after a build must move only the control points tied to those
// elements. The reference positions come from an identical build, compared by index, so both
// builds must number control points the same way.
TEST(PatchSharp, CreasesAndSharpVerticesChangeOnlyTheirOwnPoints) {
    auto base = MakePlaneGrid(4, 4);
    base->Vertices()[12].Position.z = 1.0f;
    base->Vertices()[6].Position.z = 0.5f;
    BuildPatches(*base);
    const std::vector<TVec3> before = ControlPositions(*base);

    // Which control points may move: the inner points of the curves named, and the corners of the
    // vertices named.
    auto allowed = [&](TMeshObj& m, std::vector<std::pair<int, int>> curves, std::vector<int> corners) {
        std::set<int> ok;
        for (auto [a, b] : curves) {
            const TBezEdge& c = m.BezEdges()[CurveOfEdge(m, a, b)];
            ok.insert(c.Points[1]);
            ok.insert(c.Points[2]);
        }
        for (int v : corners)
            for (int e : RingEdges(m, v)) {
                const TEdge& r = m.Edges()[e];
                ok.insert(m.BezEdges()[r.BezierEdge].Points[r.P1() == v ? 0 : 3]);
            }
        return ok;
    };
    auto changed = [&](TMeshObj& m) {
        std::set<int> out;
        const std::vector<TVec3> now = ControlPositions(m);
        for (size_t i = 0; i < now.size(); ++i)
            if (!(now[i] == before[i])) out.insert(int(i));
        return out;
    };

    {
        SCOPED_TRACE("crease along the row through the centre");
        auto m = MakePlaneGrid(4, 4);
        m->Vertices()[12].Position.z = 1.0f;
        m->Vertices()[6].Position.z = 0.5f;
        BuildPatches(*m);
        const int row[5] = {10, 11, 12, 13, 14};
        // The row's four edges are selected and SetEdgesSharp is called with true; the crease
        // comes from that selection.
        for (int i = 0; i < 4; ++i) m->Edges()[m->FindEdge(row[i], row[i + 1], false)].Flags.Set(efSelected);
        SetEdgesSharp(*m, nullptr, true);
        const std::set<int> moved = changed(*m);
        const std::set<int> ok = allowed(*m, {{10, 11}, {11, 12}, {12, 13}, {13, 14}}, {11, 12, 13});
        for (int i : moved) EXPECT_TRUE(ok.count(i)) << "control point " << i << " moved";
        // The interior crease curves became straight; their corners moved onto the crease.
        for (auto [a, b] : {std::pair{11, 12}, std::pair{12, 13}})
            EXPECT_TRUE(moved.count(m->BezEdges()[CurveOfEdge(*m, a, b)].Points[1]));
        EXPECT_VEC_NEAR(CornerOf(*m, 12), (TVec3{2, 2, 2 / 3.0f}), 1e-6f);
    }
    {
        SCOPED_TRACE("sharp centre vertex");
        auto m = MakePlaneGrid(4, 4);
        m->Vertices()[12].Position.z = 1.0f;
        m->Vertices()[6].Position.z = 0.5f;
        BuildPatches(*m);
        m->Vertices()[12].Flags.Set(efSelected);
        // The selected vertex 12 is sharpened, which pins its corner to the vertex position
        // itself.
        SharpenVertices(*m, nullptr);
        EXPECT_VEC_NEAR(CornerOf(*m, 12), m->Vertices()[12].Position, 1e-6f);
        // Inner points at the centre, the curves of the four polygons around it and the corners
        // of their vertices may move; nothing else does.
        std::set<int> ok = allowed(*m,
                                   {{6, 7},
                                    {7, 8},
                                    {11, 12},
                                    {12, 13},
                                    {16, 17},
                                    {17, 18},
                                    {6, 11},
                                    {11, 16},
                                    {7, 12},
                                    {12, 17},
                                    {8, 13},
                                    {13, 18}},
                                   {6, 7, 8, 11, 12, 13, 16, 17, 18});
        // Adds the inner point at the corner of each patch whose quad touches vertex 12. Every
        // polygon here is a quad, so four corners are read.
        for (int p = 0; p < m->Polygons().Count(); ++p) {
            const TPolygon& poly = m->Polygons()[p];
            for (int i = 0; i < 4; ++i)
                if (poly.Corners[i].Vertex == 12) ok.insert(m->BezPatches()[poly.Patch].Inner[i]);
        }
        const std::set<int> moved = changed(*m);
        EXPECT_FALSE(moved.empty());
        for (int i : moved) EXPECT_TRUE(ok.count(i)) << "control point " << i << " moved";
    }
}

// Runs 64 rounds of random edits on inc and the same edits on full, where full is rebuilt from
// scratch every round. Nets and samples must match exactly. round % 4 picks the edit: 0 moves
// vertices, 1 sets weights, 2 toggles sharp edges, 3 moves vertices and also deletes or refills a
// polygon. Even rounds update inc by flags and odd rounds by explicit change lists, so weight
// edits and all polygon deletions and fills go through UpdatePatchesAt.
TEST(PatchUpdate, IncrementalUpdatesMatchAFullRebuildAfterRandomEdits) {
    const std::vector<std::pair<int, int>> holes = {{1, 1}, {4, 2}, {2, 5}, {6, 6}, {0, 3}};
    auto inc = MakeMixedGrid(7, 7, holes);
    auto full = MakeMixedGrid(7, 7, holes);
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> zdist(-1.0f, 1.0f);
    for (int v = 0; v < inc->Vertices().Count(); ++v) {
        const float z = zdist(rng);
        inc->Vertices()[v].Position.z = full->Vertices()[v].Position.z = z;
    }
    BuildPatches(*inc);
    BuildPatches(*full);
    // Tessellating once and clearing efNew means later work must come only from each round's flags
    // or lists.
    TessellatePatches(*inc, 3);
    ClearFlagEverywhere(*inc, efNew);

    const int nx = 7;
    std::vector<std::pair<int, int>> open = holes;
    std::vector<std::vector<int>> removed;
    for (int round = 0; round < 64; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ClearFlagEverywhere(*inc, efSelected);
        std::vector<int> vs, es, ps;
        const int kind = round % 4;
        if (kind == 0 || kind == 3) { // move a few vertices
            for (int k = 0; k < 3; ++k) {
                const int v = int(rng() % uint32_t(inc->Vertices().Count()));
                const TVec3 d{zdist(rng) * 0.3f, zdist(rng) * 0.3f, zdist(rng)};
                for (TMeshObj* m : {inc.get(), full.get()}) {
                    TVec3& p = m->Vertices()[v].Position;
                    p = {p.x + d.x, p.y + d.y, p.z + d.z};
                }
                inc->Vertices()[v].Flags.Set(efSelected);
                vs.push_back(v);
            }
        }
        if (kind == 1) { // weights
            for (int k = 0; k < 2; ++k) {
                const int v = int(rng() % uint32_t(inc->Vertices().Count()));
                // Weights range from 0.01 to 1.00 in steps of 0.01.
                const float w = 0.01f + float(rng() % 100) / 100.0f;
                for (TMeshObj* m : {inc.get(), full.get()}) m->Vertices()[v].Weight = std::min(w, 1.0f);
                inc->Vertices()[v].Flags.Set(efSelected);
                vs.push_back(v);
            }
        }
        if (kind == 2) { // creases
            for (int k = 0; k < 3; ++k) {
                const int e = int(rng() % uint32_t(inc->Edges().Count()));
                for (TMeshObj* m : {inc.get(), full.get()}) {
                    TElementFlags& f = m->Edges()[e].Flags;
                    // Flips the sharp flag, so an edge picked twice can return to smooth.
                    f.Assign(efSharp, !f.Has(efSharp));
                }
                inc->Edges()[e].Flags.Set(efSelected);
                es.push_back(e);
            }
        }
        // On rounds 3, 11, 19 and so on, a polygon is deleted. The loop redraws until it hits a
        // live polygon. Its corners are copied before deletion so a later round can put it back.
        if (kind == 3 && round % 8 == 3) { // delete a polygon
            int p;
            do p = int(rng() % uint32_t(inc->Polygons().Count()));
            while (::IsSkipped(inc->Polygons()[p].Flags));
            const TPolygon& poly = inc->Polygons()[p];
            std::vector<int> corners;
            for (int i = 0; i < poly.CornerCount; ++i) corners.push_back(poly.Corners[i].Vertex);
            removed.push_back(corners);
            for (TMeshObj* m : {inc.get(), full.get()}) DeletePolygon(*m, p);
            inc->Polygons()[p].Flags.Set(efSelected);
            ps.push_back(p);
        } else if (kind == 3 && (!removed.empty() || !open.empty())) { // fill a hole
            std::vector<int> corners;
            if (!removed.empty()) {
                corners = removed.back();
                removed.pop_back();
            } else {
                const auto [i, j] = open.back();
                open.pop_back();
                corners = {j * (nx + 1) + i, j * (nx + 1) + i + 1, (j + 1) * (nx + 1) + i + 1,
                           (j + 1) * (nx + 1) + i};
            }
            int made = -1;
            for (TMeshObj* m : {inc.get(), full.get()}) {
                // The same polygon is added to both meshes, and made ends up holding the slot from
                // full. The change list is only right if both meshes return the same slot.
                made = m->AddPolygon(nullptr, corners, false, false, 0, nullptr);
                ASSERT_GE(made, 0);
            }
            ps.push_back(made);
        }
        if (round % 2 == 0) {
            // The mask shifts 1 by each flag value. efNew is included so that polygons added this
            // round are rebuilt.
            UpdatePatches(*inc, (1u << efSelected) | (1u << efNew), 0);
        } else {
            TPatchChanges ch;
            ch.Vertices = vs;
            ch.Edges = es;
            ch.Polygons = ps;
            UpdatePatchesAt(*inc, ch);
        }
        // Clearing efNew after each update keeps one round's new elements from being treated as
        // new again next round.
        ClearFlagEverywhere(*inc, efNew);
        BuildPatches(*full);

        const auto a = NetsByPolygon(*inc), b = NetsByPolygon(*full);
        ASSERT_EQ(a.size(), b.size());
        // Nets are compared with ==, not within a tolerance, so an incremental update must give
        // the same floats as a rebuild.
        for (size_t p = 0; p < a.size(); ++p)
            for (int s = 0; s < 16; ++s)
                ASSERT_TRUE(a[p][s] == b[p][s]) << "polygon " << p << " net slot " << s;
        // The cached drawing samples follow as well.
        const TPatchTessellation& ta = TessellatePatches(*inc, 3);
        const TPatchTessellation& tb = TessellatePatches(*full, 3);
        for (int p = 0; p < inc->Polygons().Count(); ++p) {
            if (::IsSkipped(inc->Polygons()[p].Flags)) continue;
            const auto sa = ta.Samples(inc->Polygons()[p].Patch), sb = tb.Samples(full->Polygons()[p].Patch);
            ASSERT_EQ(sa.size(), sb.size());
            for (size_t i = 0; i < sa.size(); ++i)
                ASSERT_TRUE(sa[i] == sb[i]) << "polygon " << p << " sample " << i;
        }
        // Deleted patches give their records back: as many live ones as a fresh build has, and
        // nothing drawn for them.
        auto live = [](auto& list) {
            int n = 0;
            for (int i = 0; i < list.Count(); ++i) n += RecordDeleted(list[i]) ? 0 : 1;
            return n;
        };
        ASSERT_EQ(live(inc->ControlPoints()), live(full->ControlPoints()));
        ASSERT_EQ(live(inc->BezEdges()), live(full->BezEdges()));
        ASSERT_EQ(live(inc->BezPatches()), live(full->BezPatches()));
        int drawn = 0;
        // Only patches with samples count as drawn, so a freed patch must also lose its cached
        // samples.
        for (int k = 0; k < ta.PatchCount(); ++k) drawn += ta.Samples(k).empty() ? 0 : 1;
        ASSERT_EQ(drawn, live(full->BezPatches()));
    }
    EXPECT_MESH_VALID(*inc);
}

// The vertex at (i, j) has index j * 5 + i and pairs with j * 5 + 4 - i, while the centre column i
// = 2 has no partner. Vertex 6 pairs with 8. Cell 0 pairs with cell 3, whose corners include
// vertex 4.
TEST(PatchUpdate, MirrorPartnersAreUpdatedWithTheFlaggedSide) {
    // A 4 x 2 grid mirrored across x = 2: vertex (i, j) pairs with (4 - i, j), cell (i, j) with
    // (3 - i, j). Only one side of each edit is flagged, as after a mirrored drag.
    auto make = [] {
        auto m = MakePlaneGrid(4, 2);
        m->HaveMirror = true;
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 4; ++i) m->Vertices()[j * 5 + i].Partner = i == 2 ? -1 : j * 5 + 4 - i;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i) m->Polygons()[j * 4 + i].Partner = j * 4 + 3 - i;
        return m;
    };
    auto inc = make(), full = make();
    BuildPatches(*inc);
    ClearFlagEverywhere(*inc, efNew);
    for (TMeshObj* m : {inc.get(), full.get()}) {
        m->Vertices()[6].Position.z += 1.0f;
        m->Vertices()[8].Position.z += 1.0f;
    }
    inc->Vertices()[6].Flags.Set(efSelected);
    // Only vertex 6 is flagged, but 8 also moved, so the update must also redo the partner's
    // patches to match full.
    UpdatePatches(*inc, 1u << efSelected, 0);
    BuildPatches(*full);
    EXPECT_EQ(NetsByPolygon(*inc), NetsByPolygon(*full));

    // A flagged polygon brings its partner along too.
    ClearFlagEverywhere(*inc, efSelected);
    for (TMeshObj* m : {inc.get(), full.get()}) {
        m->Vertices()[0].Position.z -= 0.5f;
        m->Vertices()[4].Position.z -= 0.5f;
    }
    // Vertex 4 belongs only to the right-hand cells, so a match here requires polygon 0's flag to
    // pull in its partner, polygon 3.
    inc->Polygons()[0].Flags.Set(efSelected);
    UpdatePatches(*inc, 1u << efSelected, 0);
    BuildPatches(*full);
    EXPECT_EQ(NetsByPolygon(*inc), NetsByPolygon(*full));
}

// Checks that deleting a polygon frees its patch, its curves and its control points. A re-added
// polygon must reuse those freed slots, and a full pass must release patches of deleted polygons
// even without flags.
TEST(PatchUpdate, DeletedPolygonsGiveTheirPatchesBack) {
    auto live = [](auto& list) {
        int n = 0;
        for (int i = 0; i < list.Count(); ++i) n += RecordDeleted(list[i]) ? 0 : 1;
        return n;
    };
    auto m = MakePlaneGrid(2, 1);
    m->Vertices()[4].Position.z = 1.0f;
    BuildPatches(*m);
    TessellatePatches(*m, 2);
    // The right quad goes, and with it vertices 2 and 5 lose every edge.
    DeletePolygon(*m, 1);
    m->Polygons()[1].Flags.Set(efSelected);
    UpdatePatches(*m, 1u << efSelected, 0);
    // Left over: 1 patch, its 4 curves, and 16 points (4 corners, 4 x 2 curve points, 4 inner),
    // which matches a single quad.
    EXPECT_EQ(live(m->BezPatches()), 1);
    EXPECT_EQ(live(m->BezEdges()), 4);
    EXPECT_EQ(live(m->ControlPoints()), 16);
    const TPatchTessellation& t = TessellatePatches(*m, 2);
    EXPECT_TRUE(t.Samples(1).empty());
    // What is left is the surface of the left quad alone.
    auto single = MakePlaneGrid(1, 1);
    // Vertex 3 of a 1 x 1 grid and vertex 4 of a 2 x 1 grid are both the grid point (1, 1), so
    // this copies the lift across.
    single->Vertices()[3].Position = m->Vertices()[4].Position;
    BuildPatches(*single);
    EXPECT_EQ(NetPositions(*m, m->Polygons()[0].Patch), NetPositions(*single, 0));
    // Freed slots are taken again first.
    const int q[4] = {1, 2, 5, 4};
    // The re-added right quad must take the freed polygon slot 1.
    ASSERT_EQ(m->AddPolygon(nullptr, q, false, false, 0, nullptr), 1);
    UpdatePatches(*m, 1u << efNew, 0);
    // 6 corners, 7 curves x 2, 2 x 4 inner points: the list has not grown.
    EXPECT_EQ(m->ControlPoints().Count(), 28);
    EXPECT_EQ(live(m->ControlPoints()), 28);
    auto both = MakePlaneGrid(2, 1);
    both->Vertices()[4].Position.z = 1.0f;
    BuildPatches(*both);
    EXPECT_EQ(NetsByPolygon(*m), NetsByPolygon(*both));
    // A full pass lets go of patches whose polygons were deleted without being flagged.
    DeletePolygon(*m, 0);
    DeletePolygon(*m, 1);
    // A mask of 0 runs the full pass over the whole mesh.
    UpdatePatches(*m, 0, 0);
    EXPECT_EQ(live(m->BezPatches()), 0);
    EXPECT_EQ(live(m->BezEdges()), 0);
    EXPECT_EQ(live(m->ControlPoints()), 0);
}

// A 20 x 20 grid has 400 patches and 21 vertices per row, so vertex 10 * 21 + 10 is the grid point
// (10, 10).
TEST(PatchUpdate, MovingOneVertexResamplesOnlyThePatchesAroundIt) {
    auto m = MakePlaneGrid(20, 20);
    BuildPatches(*m);
    ClearFlagEverywhere(*m, efNew);
    TRecordingSink sink;
    SetPatchSink(*m, &sink);
    EXPECT_EQ(TessellatePatches(*m, 4).LastResampled(), 400);
    // A second tessellation at the same segment count resamples nothing, because nothing changed
    // in between.
    EXPECT_EQ(TessellatePatches(*m, 4).LastResampled(), 0);

    const int v = 10 * 21 + 10;
    m->Vertices()[v].Position.z = 2.0f;
    m->Vertices()[v].Flags.Set(efSelected);
    const int controlPoints = m->ControlPoints().Count();
    UpdatePatches(*m, 1u << efSelected, 0);
    // The four polygons at the vertex changed, and so did every patch that shares one of their
    // corners: a 4 x 4 block.
    EXPECT_EQ(sink.patches.size(), 16u);
    EXPECT_EQ(TessellatePatches(*m, 4).LastResampled(), 16);
    // The update rewrites control points in place, so the list does not grow.
    EXPECT_EQ(m->ControlPoints().Count(), controlPoints);

    auto fresh = MakePlaneGrid(20, 20);
    fresh->Vertices()[v].Position.z = 2.0f;
    BuildPatches(*fresh);
    const TPatchTessellation& a = TessellatePatches(*m, 4);
    const TPatchTessellation& b = TessellatePatches(*fresh, 4);
    for (int k = 0; k < 400; ++k) {
        ASSERT_EQ(a.Samples(k).size(), b.Samples(k).size());
        for (size_t i = 0; i < a.Samples(k).size(); ++i) ASSERT_TRUE(a.Samples(k)[i] == b.Samples(k)[i]);
    }
    // A new segment count samples everything again.
    EXPECT_EQ(TessellatePatches(*m, 5).LastResampled(), 400);
    SetPatchSink(*m, nullptr);
}

// After every kind of pass, including ones ended by an exception or a refused nested call, no
// vertex but 0 keeps efWork and no curve keeps a done bit. Vertex 0's efWork belongs to another
// operation and must survive.
TEST(PatchPass, WorkMarkAndDoneBitsAreClearWhenAPassEnds) {
    auto noneLeft = [](TMeshObj& m) {
        for (int v = 0; v < m.Vertices().Count(); ++v)
            if (v != 0 && m.Vertices()[v].Flags.Has(efWork))
                return ::testing::AssertionFailure() << "vertex " << v;
        for (int k = 0; k < m.BezEdges().Count(); ++k)
            if (m.BezEdges()[k].Flags & (kBezPointsDone | kBezCornersDone | kBezOffsetDone))
                return ::testing::AssertionFailure() << "curve " << k;
        return ::testing::AssertionSuccess();
    };
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(type));
        auto m = MakeMixedGrid(4, 4);
        m->SplineType = type;
        // A mark another operation put on vertex 0 stays with it.
        m->Vertices()[0].Flags.Set(efWork);
        BuildPatches(*m);
        EXPECT_TRUE(noneLeft(*m));
        m->Vertices()[6].Flags.Set(efSelected);
        UpdatePatches(*m, 1u << efSelected, 0);
        EXPECT_TRUE(noneLeft(*m));
        const int changed[] = {7, 8};
        TPatchChanges ch;
        // Vertices 7 and 8 are passed as a change list.
        ch.Vertices = changed;
        UpdatePatchesAt(*m, ch);
        EXPECT_TRUE(noneLeft(*m));
        EXPECT_TRUE(m->Vertices()[0].Flags.Has(efWork));

        // A pass that ends by an exception leaves nothing behind either.
        TRecordingSink sink;
        sink.throwOnSet = true;
        SetPatchSink(*m, &sink);
        EXPECT_THROW(UpdatePatches(*m, 1u << efSelected, 0), std::runtime_error);
        EXPECT_TRUE(noneLeft(*m));
        // The sink still throws, so the full pass ends by exception too.
        EXPECT_THROW(UpdatePatches(*m, 0, 0), std::runtime_error);
        EXPECT_TRUE(noneLeft(*m));
        // An update started from inside a sink is refused; the outer one still cleans up.
        struct TNestingSink : IPatchSink {
            TMeshObj* mesh = nullptr;
            // Starting a second update from inside SetPatch is refused with EMethodError. That
            // error leaves through the outer UpdatePatches, which must still clear its marks.
            void SetPatch(int, const TPatchNet&) override { UpdatePatches(*mesh, 0, 0); }
        } nesting;
        nesting.mesh = m.get();
        SetPatchSink(*m, &nesting);
        EXPECT_THROW(UpdatePatches(*m, 1u << efSelected, 0), EMethodError);
        EXPECT_TRUE(noneLeft(*m));
        SetPatchSink(*m, nullptr);
        UpdatePatches(*m, 0, 0);
        EXPECT_TRUE(noneLeft(*m));
    }
}

// Every degenerate cage is built with both spline types, then fully updated with all vertices
// flagged. Patches must exist and every surface value must stay finite.
TEST(PatchDegenerate, DegenerateCagesGiveFiniteSurfaces) {
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<TMeshObj>()> make;
    };
    const float big = FLT_MAX / 2;
    const TCase cases[] = {
        {"quad with every corner at one point",
         [] {
             auto m = MakePlaneGrid(2, 1);
             for (int v : {0, 1, 3, 4}) m->Vertices()[v].Position = {1, 1, 1};
             return m;
         }},
        {"zero-length edges in triangles",
         [] {
             auto m = MakeTetrahedron();
             m->Vertices()[1].Position = m->Vertices()[0].Position;
             m->Vertices()[2].Position = m->Vertices()[0].Position;
             return m;
         }},
        {"isolated vertices and a lone edge",
         [] {
             auto m = MakeCube();
             m->AddVertex(TVec3{5, 5, 5});
             const int a = m->AddVertex(TVec3{6, 6, 6}), b = m->AddVertex(TVec3{7, 6, 6});
             m->AddEdge(a, b, false, 0, nullptr, false);
             return m;
         }},
        {"weights that are not numbers or out of range",
         [] {
             auto m = MakeCube();
             m->Vertices()[0].Weight = std::numeric_limits<float>::quiet_NaN();
             m->Vertices()[1].Weight = std::numeric_limits<float>::infinity();
             m->Vertices()[2].Weight = -1e30f;
             m->Vertices()[3].Weight = 0.0f;
             return m;
         }},
        {"coordinates at the edge of the float range",
         [big] {
             auto m = MakeCube();
             for (int v = 0; v < 8; ++v) {
                 TVec3& p = m->Vertices()[v].Position;
                 // Scaling by 2 * big pushes coordinates to the limit of the float range.
                 p = {p.x * 2 * big, p.y * 2 * big, p.z * 2 * big};
             }
             m->Vertices()[0].Position = {FLT_MAX, -FLT_MAX, FLT_MAX};
             return m;
         }},
        {"vertices that are not numbers",
         [] {
             auto m = MakeCube();
             m->Vertices()[0].Position.x = std::numeric_limits<float>::quiet_NaN();
             m->Vertices()[5].Position.y = std::numeric_limits<float>::infinity();
             return m;
         }},
    };
    for (const TCase& c : cases)
        for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + (type ? ", interpolating" : ", approximating"));
            auto m = c.make();
            m->SplineType = type;
            BuildPatches(*m);
            EXPECT_GT(m->BezPatches().Count(), 0);
            EXPECT_TRUE(SurfaceIsFinite(*m));
            for (int v = 0; v < m->Vertices().Count(); ++v) m->Vertices()[v].Flags.Set(efSelected);
            UpdatePatches(*m, 1u << efSelected, 0);
            EXPECT_TRUE(SurfaceIsFinite(*m));
        }
}

// DisplaySegments clamps the shade setting to 1..32, so 0 gives 1 and 40 gives 32. A quad has (n +
// 1) squared samples, so 3 gives 16 and 32 gives 1089. A triangle has (n + 1)(n + 2) / 2, so 3
// gives 10 and 32 gives 561.
TEST(PatchSampling, SegmentCountFollowsTheShadeSettingUpTo32) {
    // One quad and one triangle on its side.
    auto m = MakePlaneGrid(1, 1);
    const int apex = m->AddVertex(TVec3{0.5f, -1.0f, 0.0f});
    const int tri[3] = {0, apex, 1};
    ASSERT_GE(m->AddPolygon(nullptr, tri, false, false, 0, nullptr), 0);
    BuildPatches(*m);
    struct TCase {
        int shade, segments, quadSamples, triangleSamples;
    };
    const TCase cases[] = {
        {0, 1, 4, 3}, {1, 1, 4, 3}, {3, 3, 16, 10}, {32, 32, 1089, 561}, {40, 32, 1089, 561}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.shade);
        EXPECT_EQ(DisplaySegments(c.shade), c.segments);
        const TPatchTessellation& t = TessellatePatches(*m, c.shade);
        EXPECT_EQ(t.Segments(), c.segments);
        EXPECT_EQ(t.Samples(m->Polygons()[0].Patch).size(), size_t(c.quadSamples));
        EXPECT_EQ(t.Samples(m->Polygons()[1].Patch).size(), size_t(c.triangleSamples));
    }
    // The triangle's corners are its first (corner 2: u = v = 0), and its net's corners.
    const TPatchTessellation& t = TessellatePatches(*m, 1);
    const auto s = t.Samples(m->Polygons()[1].Patch);
    const auto net = NetPositions(*m, m->Polygons()[1].Patch);
    EXPECT_VEC_NEAR(s[0], net[12], 1e-6f); // (u 0, v 0): corner 2
    EXPECT_VEC_NEAR(s[1], net[0], 1e-6f);  // (u 0, v 1): corner 0
    EXPECT_VEC_NEAR(s[2], net[3], 1e-6f);  // (u 1, v 0): corner 1
}

// Breaks two nets: the tetrahedron's polygon 2 patch loses its second curve, and the quad's patch
// gets an inner point index far past the list. Each broken patch yields no samples and logs one
// line, while the intact patches are still sampled.
TEST(PatchSampling, IncompleteNetsAreLoggedAndLeftEmpty) {
    TRecordingLog log;
    TScopedLogSink scoped(&log);
    auto m = MakeTetrahedron();
    BuildPatches(*m);
    m->BezPatches()[m->Polygons()[2].Patch].Edges[1] = -1;
    auto q = MakePlaneGrid(1, 1);
    BuildPatches(*q);
    q->BezPatches()[0].Inner[2] = 1 << 30;
    EXPECT_TRUE(TessellatePatches(*m, 2).Samples(m->Polygons()[2].Patch).empty());
    EXPECT_FALSE(TessellatePatches(*m, 2).Samples(m->Polygons()[1].Patch).empty());
    EXPECT_TRUE(TessellatePatches(*q, 2).Samples(0).empty());
    const TPolygon& p = m->Polygons()[2];
    // The triangle's message lists its three corner vertices in corner order.
    EXPECT_TRUE(log.Contains("[OpenGL]TriBezError " + std::to_string(p.Corners[0].Vertex) + " " +
                             std::to_string(p.Corners[1].Vertex) + " " +
                             std::to_string(p.Corners[2].Vertex)));
    EXPECT_TRUE(log.Contains("[OpenGL]BezError 0"));
}

// PatchDataChanged is set by a build, cleared by AcknowledgePatchDataChanged and set again by
// ClearPatches. Clearing empties all three lists and resets every patch and curve link to -1.
TEST(PatchLifecycle, ClearBuildSinkSubMeshesAndLoading) {
    auto m = MakeCube();
    TRecordingSink sink;
    SetPatchSink(*m, &sink);
    BuildPatches(*m);
    EXPECT_TRUE(m->HaveSpline);
    // The cube's six quads each send one net, and the last one has 4 sides.
    EXPECT_EQ(sink.patches.size(), 6u);
    EXPECT_EQ(sink.last.Sides, 4);
    EXPECT_TRUE(PatchDataChanged(*m));
    AcknowledgePatchDataChanged(*m);
    EXPECT_FALSE(PatchDataChanged(*m));

    // Rebuilding reuses the lists' slots instead of growing them.
    const int points = m->ControlPoints().Count();
    BuildPatches(*m);
    EXPECT_EQ(m->ControlPoints().Count(), points);

    ClearPatches(*m);
    EXPECT_TRUE(PatchDataChanged(*m));
    EXPECT_EQ(m->ControlPoints().Count(), 0);
    EXPECT_EQ(m->BezEdges().Count(), 0);
    EXPECT_EQ(m->BezPatches().Count(), 0);
    for (int p = 0; p < 6; ++p) EXPECT_EQ(m->Polygons()[p].Patch, -1);
    for (int e = 0; e < m->Edges().Count(); ++e) EXPECT_EQ(m->Edges()[e].BezierEdge, -1);
    SetPatchSink(*m, nullptr);

    // A sub-mesh never holds patch data of its own.
    TMeshObj* sub = m->AddSubMesh("part");
    // A build on a sub-mesh sets nothing on it and adds nothing to the parent's lists.
    BuildPatches(*sub);
    EXPECT_FALSE(sub->HaveSpline);
    EXPECT_EQ(m->BezPatches().Count(), 0);

    // A mesh loaded with its spline switch on gets its surface.
    InstallModelingServices();
    auto loaded = MakeCube();
    loaded->Attributes.Set("HaveSpline", TVariant(true));
    loaded->LoadAttributes();
    EXPECT_EQ(loaded->BezPatches().Count(), 6);
    // Points expected: 8 corners, 12 curves x 2, and 6 patches x 4 inner points, which is 56.
    EXPECT_EQ(loaded->ControlPoints().Count(), 8 + 12 * 2 + 6 * 4);
}
