// Extrude, move along directions, separate and bevel, lathe, array duplicate, the copy engine and
// the polyline finder.

#include <cmath>
#include <functional>
#include <string>

#include "geometry/vecmath.h"
#include "modeling/copyengine.h"
#include "modeling/generative.h"
#include "modeling/meshedit.h"
#include "modeling/polyline.h"
#include "modeling/tests/topotest.h"
#include "testsupport/fixtures.h"

namespace {

// A single quad of side 1 in the z = 0 plane facing +z, with nothing around it.
std::unique_ptr<TMeshObj> MakeFreeQuad() {
    auto m = std::make_unique<TMeshObj>();
    const TVec3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const TVec3& v : p) m->AddVertex(v);
    const int q[4] = {0, 1, 2, 3};
    m->AddPolygon(nullptr, q, false, false, 0, nullptr);
    return m;
}

void SelectPolygon(TMeshObj& m, int p) {
    m.Polygons()[p].Flags.Set(efSelected);
    for (int k = 0; k < m.Polygons()[p].CornerCount; ++k) m.Vertices()[m.Polygons()[p].Corners[k].Vertex].Flags.Set(efSelected);
}

// The edge between the two vertices is selected (with its ends).
void SelectEdge(TMeshObj& m, int a, int b) {
    const int e = m.FindEdge(a, b, false);
    ASSERT_GE(e, 0) << a << "-" << b;
    m.Edges()[e].Flags.Set(efSelected);
}

TVec3 NormalOf(TMeshObj& m, int p) {
    const TPolygon& poly = m.Polygons()[p];
    return FaceNormal(m.Vertices()[poly.Corners[0].Vertex].Position, m.Vertices()[poly.Corners[1].Vertex].Position,
                      m.Vertices()[poly.Corners[2].Vertex].Position);
}

TVec3 CentreOf(TMeshObj& m, int p) {
    const TPolygon& poly = m.Polygons()[p];
    TVec3 c[4];
    for (int k = 0; k < poly.CornerCount; ++k) c[k] = m.Vertices()[poly.Corners[k].Vertex].Position;
    return Centroid(c, poly.CornerCount);
}

// Every live polygon faces away from the point (for closed or open convex shapes around it).
::testing::AssertionResult AllFaceAwayFrom(TMeshObj& m, const TVec3& inside) {
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        if (::IsSkipped(m.Polygons()[p].Flags)) continue;
        if (Dot(NormalOf(m, p), Subtract(CentreOf(m, p), inside)) <= 0)
            return ::testing::AssertionFailure() << "polygon " << p << " faces inward";
    }
    return ::testing::AssertionSuccess();
}

// Live shape edges by the number of polygons on them: [0], [1], [2].
std::array<int, 3> EdgesByPolygonCount(TMeshObj& m) {
    std::array<int, 3> n{0, 0, 0};
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        if (::IsSkipped(edge.Flags) || edge.UVEdge) continue;
        n[size_t((edge.Polygons[0] >= 0) + (edge.Polygons[1] >= 0))] += 1;
    }
    return n;
}

// Live vertices at the position.
int VerticesAt(TMeshObj& m, const TVec3& at) {
    int n = 0;
    for (int v = 0; v < m.Vertices().Count(); ++v)
        n += !::IsSkipped(m.Vertices()[v].Flags) && Distance(m.Vertices()[v].Position, at) < 1e-5f;
    return n;
}

bool AllFinite(TMeshObj& m) {
    for (int v = 0; v < m.Vertices().Count(); ++v) {
        if (::IsSkipped(m.Vertices()[v].Flags)) continue;
        if (!Finite(m.Vertices()[v].Position)) return false;
        if (const TVertexWork* w = m.Vertices().FindWork(v); w && !Finite(w->Offset)) return false;
    }
    return true;
}

// Runs the operation under the undo round trip, on the plain mesh and (spline) on a patch mesh.
void RoundTrip(TMeshObj& m, bool spline, const std::function<void(IHistorySaver&)>& op) {
    if (spline) BuildPatches(m);
    ExpectUndoRoundTrip(m, op);
}

// The cube's face whose corners all have z above 0.
int TopFace(TMeshObj& m) {
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        bool top = true;
        for (int k = 0; k < 4; ++k) top &= m.Vertices()[m.Polygons()[p].Corners[k].Vertex].Position.z > 0;
        if (top) return p;
    }
    return -1;
}

} // namespace

TEST(Extrude, OneFreeQuadInEveryMode) {
    struct TCase {
        const char* name;
        int mode;
        float distance;
        TCounts counts;
        std::array<int, 3> edgesByPolygons;
    };
    const TCase cases[] = {
        // Extrude: a box open at the bottom, four sides and the moved top.
        {"extrude", emExtrude, 1.0f, {8, 12, 5, 0, 0, 0, 5}, {0, 4, 8}},
        // Keep back: the old quad stays, reversed, and closes the box.
        {"keep back", emKeepBack, 1.0f, {8, 12, 6, 0, 0, 0, 6}, {0, 0, 12}},
        // Detach: the quad on points of its own, nothing else.
        {"detach", emDetach, 0.0f, {4, 4, 1, 0, 0, 0, 1}, {0, 4, 0}},
    };
    for (const TCase& c : cases)
        for (bool spline : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (spline ? " on a patch mesh" : ""));
            auto m = MakeFreeQuad();
            SelectPolygon(*m, 0);
            TExtrudeOptions o;
            o.Mode = c.mode;
            o.Distance = c.distance;
            TExtrudeResult r;
            RoundTrip(*m, spline, [&](IHistorySaver& h) { r = ExtrudeRegion(*m, &h, o); });
            EXPECT_EQ(r.Points, 4);
            EXPECT_EQ(CountLive(*m), c.counts);
            EXPECT_EQ(EdgesByPolygonCount(*m), c.edgesByPolygons);
            for (const TVec3 corner : {TVec3{0, 0, 0}, TVec3{1, 0, 0}, TVec3{1, 1, 0}, TVec3{0, 1, 0}}) {
                const TVec3 up{corner.x, corner.y, c.distance};
                EXPECT_EQ(VerticesAt(*m, up), 1);
            }
            EXPECT_TRUE(AllFaceAwayFrom(*m, TVec3{0.5f, 0.5f, c.distance > 0 ? 0.5f : -0.5f}));
            // The copies carry the selection and their direction; the originals lose it.
            int selected = 0;
            for (int v = 0; v < m->Vertices().Count(); ++v) {
                const TVertex& vx = m->Vertices()[v];
                if (::IsSkipped(vx.Flags) || !vx.Flags.Has(efSelected)) continue;
                ++selected;
                EXPECT_VEC_NEAR(m->Vertices().Work(v).Offset, (TVec3{0, 0, 1}), 1e-6f);
            }
            EXPECT_EQ(selected, 4);
        }
}

// Extruding one face of a closed mesh gives a closed mesh: the old face's slots are freed before
// the side quads take its border edges, so no edge is doubled.
TEST(Extrude, CubeTopFaceStaysClosed) {
    for (bool spline : {false, true}) {
        SCOPED_TRACE(spline ? "patch mesh" : "plain");
        auto m = MakeCube();
        SelectPolygon(*m, TopFace(*m));
        RoundTrip(*m, spline, [&](IHistorySaver& h) { ExtrudeByDialog(*m, &h, dtParallel, 1.0f); });
        EXPECT_EQ(CountLive(*m), (TCounts{12, 20, 10, 0, 0, 0, 10}));
        EXPECT_EQ(EdgesByPolygonCount(*m), (std::array<int, 3>{0, 0, 20}));
        EXPECT_EQ(VerticesAt(*m, TVec3{0.5f, 0.5f, 1.5f}), 1);
        EXPECT_EQ(VerticesAt(*m, TVec3{0.5f, 0.5f, 0.5f}), 1);
        EXPECT_TRUE(AllFaceAwayFrom(*m, TVec3{0, 0, 0.5f}));
    }
}

TEST(Extrude, RegionOfAGridMakesABumpAndIgnoresStaleWorkMarks) {
    for (bool spline : {false, true}) {
        SCOPED_TRACE(spline ? "patch mesh" : "plain");
        auto m = MakePlaneGrid(4, 4, 1.0f, true);
        // The 2 x 2 cells in the middle.
        for (int j = 1; j <= 2; ++j)
            for (int i = 1; i <= 2; ++i) SelectPolygon(*m, j * 4 + i);
        // A working mark an earlier pass left on points outside the region brings nothing along.
        m->Vertices()[0].Flags.Set(efWork);
        m->Vertices()[24].Flags.Set(efWork);
        RoundTrip(*m, spline, [&](IHistorySaver& h) { ExtrudeRegion(*m, &h, TExtrudeOptions{}); });
        // 25 points + 9 copies - the old middle point; 16 - 4 + 4 + 8 side quads.
        const TCounts c = CountLive(*m);
        EXPECT_EQ(c.Vertices, 33);
        EXPECT_EQ(c.Polygons, 24);
        EXPECT_EQ(c.Edges, 56);
        EXPECT_EQ(EdgesByPolygonCount(*m), (std::array<int, 3>{0, 16, 40}));
        EXPECT_EQ(VerticesAt(*m, TVec3{2, 2, 0}), 0);
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) EXPECT_EQ(VerticesAt(*m, TVec3{float(i), float(j), 1}), 1);
        EXPECT_EQ(VerticesAt(*m, TVec3{0, 0, 1}), 0);
        // The top takes new UV points at the old UV places, the sides use both.
        EXPECT_EQ(c.UVVertices, 25 + 9 - 1);
    }
}

// The dialog's styles: keep backside keeps the back faces; the custom styles move by the custom
// vector (the bevel one included); the normal style uses every polygon around a point.
TEST(Extrude, DialogStyles) {
    struct TCase {
        const char* name;
        int style;
        TVec3 custom;
        int polygons;
        TVec3 movedCorner; // where the copy of (0, 0, 0) lands
    };
    const TCase cases[] = {
        {"parallel", dtParallel, {1, 0, 0}, 5, {0, 0, 1}},
        {"keep backside", dtKeepBackside, {1, 0, 0}, 6, {0, 0, 1}},
        {"normal", dtNormal, {1, 0, 0}, 5, {0, 0, 1}},
        {"bevel", dtBevel, {1, 0, 0}, 5, {0, 0, 1}},
        {"custom", dtCustom, {0, 0, 2}, 5, {0, 0, 2}},
        {"bevel custom", dtBevelCustom, {0.5f, 0, 2}, 5, {0.5f, 0, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeFreeQuad();
        SelectPolygon(*m, 0);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { ExtrudeByDialog(*m, &h, c.style, 1.0f, c.custom); });
        EXPECT_EQ(CountLive(*m).Polygons, c.polygons);
        EXPECT_EQ(VerticesAt(*m, c.movedCorner), 1);
        EXPECT_EQ(VerticesAt(*m, TVec3{0, 0, 0}), 1) << "no copy left on its original";
    }
}

TEST(Extrude, EdgesOnlyMakeAStripAndNothingSelectedChangesNothing) {
    auto m = MakePlaneGrid(2, 1);
    SelectEdge(*m, 0, 1);
    SelectEdge(*m, 1, 2);
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { ExtrudeRegion(*m, &h, TExtrudeOptions{}); });
    // Three copies along the normal of nothing (no polygon selected): they stay in place, and two
    // side quads join the edges to their copies.
    EXPECT_EQ(CountLive(*m).Vertices, 9);
    EXPECT_EQ(CountLive(*m).Polygons, 4);
    EXPECT_MESH_VALID(*m);

    auto untouched = MakePlaneGrid(2, 2);
    TSwapHistory h(*untouched);
    EXPECT_FALSE(ExtrudeRegion(*untouched, &h, TExtrudeOptions{}).Changed());
    EXPECT_EQ(h.Saved(), 0u);
}

// Points without polygons and fans whose normals cancel have no direction: zero, never NaN.
TEST(VertexDirection, ZeroLengthStaysZero) {
    auto folded = MakeFoldedTriangles(180.0f);
    SelectEverything(*folded);
    for (int type = dtParallel; type <= dtBevelCustom; ++type)
        for (int v : {0, 1, 4}) {
            const TVec3 d = VertexDirection(*folded, v, 0, type);
            EXPECT_TRUE(Finite(d)) << "type " << type << " vertex " << v;
            EXPECT_EQ(d, TVec3{}) << "type " << type << " vertex " << v;
        }
    TExtrudeOptions o;
    o.Type = dtBevel;
    ExpectUndoRoundTrip(*folded, [&](IHistorySaver& h) { ExtrudeRegion(*folded, &h, o); });
    EXPECT_TRUE(AllFinite(*folded));
    o.Type = dtCustom;
    o.Custom = TVec3{};
    ExpectUndoRoundTrip(*folded, [&](IHistorySaver& h) { ExtrudeRegion(*folded, &h, o); });
    EXPECT_TRUE(AllFinite(*folded));
}

TEST(VertexDirection, TypesSidesAndTheMirrorPlane) {
    auto cube = MakeCube();
    cube->Polygons()[TopFace(*cube)].Flags.Set(efSelected);
    const int corner = 7; // (+, +, +)
    EXPECT_VEC_NEAR(VertexDirection(*cube, corner, 0, dtParallel), (TVec3{0, 0, 1}), 1e-6f);
    EXPECT_VEC_NEAR(VertexDirection(*cube, corner, 2, dtParallel), (TVec3{0, 0, -1}), 1e-6f);
    const float s = 1.0f / std::sqrt(3.0f);
    EXPECT_VEC_NEAR(VertexDirection(*cube, corner, 0, dtNormal), (TVec3{s, s, s}), 1e-6f);
    EXPECT_EQ(VertexDirection(*cube, corner, 0, dtCustom), TVec3{});
    // A point on the mirror plane of a mirrored mesh keeps to the plane.
    cube->HaveMirror = true;
    cube->Vertices()[corner].Partner = -2;
    const float t = 1.0f / std::sqrt(2.0f);
    EXPECT_VEC_NEAR(VertexDirection(*cube, corner, 0, dtNormal), (TVec3{t, 0, t}), 1e-6f);

    // Bevel at the inner corner of an L of three selected cells aims up and into the L.
    auto grid = MakePlaneGrid(2, 2);
    for (int p : {0, 1, 2}) grid->Polygons()[p].Flags.Set(efSelected);
    const TVec3 d = VertexDirection(*grid, 4, 0, dtBevel); // the middle point (1, 1)
    EXPECT_GT(d.z, 0.5f);
    EXPECT_LT(d.x, 0.0f);
    EXPECT_LT(d.y, 0.0f);
    EXPECT_NEAR(Length(d), 1.0f, 1e-6f);

    grid->Vertices()[4].Flags.Set(efSelected);
    VertexDirections(*grid, 0);
    EXPECT_VEC_NEAR(grid->Vertices().Work(4).Offset, (TVec3{0, 0, 1}), 1e-6f);
}

// The push tool: extrude by 0, then drag along the stored directions.
TEST(MoveAlongDirection, DragsTheExtrudedPointsOnly) {
    for (bool spline : {false, true}) {
        auto m = MakePlaneGrid(3, 3);
        SelectPolygon(*m, 4);
        if (spline) BuildPatches(*m);
        TExtrudeOptions o;
        o.Distance = 0;
        ExtrudeRegion(*m, nullptr, o);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) {
            EXPECT_EQ(MoveAlongDirection(*m, &h, 0.5f, TElementFlags::Bit(efSelected)), 4);
        });
        EXPECT_EQ(VerticesAt(*m, TVec3{1, 1, 0.5f}), 1);
        EXPECT_EQ(VerticesAt(*m, TVec3{1, 1, 0}), 1);
        EXPECT_EQ(CountLive(*m).Polygons, 9 + 4);
    }
    // The falloff weighs each point's move; a mirror partner follows as the mirror image.
    TMeshObj m;
    m.AddVertex(TVec3{0, 1, 0});
    m.AddVertex(TVec3{0, -1, 0});
    m.HaveMirror = true;
    m.Vertices()[0].Partner = 1;
    m.Vertices()[1].Partner = 0;
    m.Vertices()[0].Flags.Set(efSelected);
    m.Vertices().Work(0).Offset = TVec3{0, 1, 0};
    MoveAlongDirection(m, nullptr, 2.0f, efSelectionSet, [](uint16_t) { return 0.5f; });
    EXPECT_VEC_NEAR(m.Vertices()[0].Position, (TVec3{0, 2, 0}), 1e-6f);
    EXPECT_VEC_NEAR(m.Vertices()[1].Position, (TVec3{0, -2, 0}), 1e-6f);
}

TEST(SeparateEdges, SingleInteriorEdgeDoesNothing) {
    for (bool bevel : {false, true}) {
        auto m = MakePlaneGrid(3, 3);
        SelectEdge(*m, 5, 6);
        const TCounts before = CountLive(*m);
        TSeparateResult r;
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { r = SeparateEdges(*m, &h, bevel, 0.1f); });
        EXPECT_EQ(r.SplitPoints, 0);
        EXPECT_EQ(CountLive(*m), before);
    }
}

// A line from border to border across a 4 x 4 grid (x = 2) cuts the grid in two; the bevel moves
// each side 0.1 along its remaining inner edges and bridges the gap with a strip of quads.
TEST(SeparateEdges, BorderToBorderLineSplitsAndBevels) {
    for (bool spline : {false, true})
        for (bool bevel : {false, true}) {
            SCOPED_TRACE(std::string(bevel ? "bevel" : "separate") + (spline ? " on a patch mesh" : ""));
            auto m = MakePlaneGrid(4, 4, 1.0f, true);
            for (int j = 0; j < 4; ++j) SelectEdge(*m, j * 5 + 2, (j + 1) * 5 + 2);
            TSeparateResult r;
            RoundTrip(*m, spline, [&](IHistorySaver& h) { r = SeparateEdges(*m, &h, bevel, 0.1f); });
            EXPECT_EQ(r.SplitPoints, 5);
            EXPECT_EQ(r.NewPoints, 10);
            const TCounts c = CountLive(*m);
            EXPECT_EQ(c.Vertices, 30);
            if (!bevel) {
                EXPECT_EQ(c.Polygons, 16);
                EXPECT_EQ(c.Edges, 40 + 4);
                EXPECT_EQ(VerticesAt(*m, TVec3{2, 1, 0}), 2);
                continue;
            }
            EXPECT_EQ(r.BridgePolygons, 4);
            EXPECT_EQ(c.Polygons, 20);
            EXPECT_EQ(EdgesByPolygonCount(*m)[1], 16 + 2); // the border and the two end rails
            for (int j = 1; j <= 3; ++j) {
                EXPECT_EQ(VerticesAt(*m, TVec3{1.9f, float(j), 0}), 1) << j;
                EXPECT_EQ(VerticesAt(*m, TVec3{2.1f, float(j), 0}), 1) << j;
            }
            // The border points move along the plain sum of their open edges' directions.
            EXPECT_EQ(VerticesAt(*m, TVec3{1.9f, 0.1f, 0}), 1);
            EXPECT_EQ(VerticesAt(*m, TVec3{2.1f, 3.9f, 0}), 1);
            // The UV layout opens along the cut too: 5 UV points become 10.
            EXPECT_EQ(c.UVVertices, 30);
        }
}

// A closed loop of edges around the middle 2 x 2 cells: the inside shrinks, the outside grows,
// and eight bridging quads close the ring between them.
TEST(SeparateEdges, BevelOfAnEdgeLoop) {
    for (bool spline : {false, true}) {
        SCOPED_TRACE(spline ? "patch mesh" : "plain");
        auto m = MakePlaneGrid(4, 4);
        auto at = [](int i, int j) { return j * 5 + i; };
        for (int k = 1; k < 3; ++k) {
            SelectEdge(*m, at(k, 1), at(k + 1, 1));
            SelectEdge(*m, at(k, 3), at(k + 1, 3));
            SelectEdge(*m, at(1, k), at(1, k + 1));
            SelectEdge(*m, at(3, k), at(3, k + 1));
        }
        TSeparateResult r;
        RoundTrip(*m, spline, [&](IHistorySaver& h) {
            VertexDirections(*m, 0);
            r = SeparateEdges(*m, &h, true, 0.1f);
        });
        EXPECT_EQ(r.SplitPoints, 8);
        EXPECT_EQ(r.BridgePolygons, 8);
        const TCounts c = CountLive(*m);
        EXPECT_EQ(c.Vertices, 33);
        EXPECT_EQ(c.Polygons, 24);
        EXPECT_EQ(c.Edges, 56);
        EXPECT_EQ(EdgesByPolygonCount(*m), (std::array<int, 3>{0, 16, 40}));
        // Inner corner (1, 1) moves diagonally inward by 0.1 on each axis, the outer one outward
        // along its two inner edges (normalised), side points straight across.
        EXPECT_EQ(VerticesAt(*m, TVec3{1.1f, 1.1f, 0}), 1);
        const float d = 0.1f / std::sqrt(2.0f);
        EXPECT_EQ(VerticesAt(*m, TVec3{1 - d, 1 - d, 0}), 1);
        EXPECT_EQ(VerticesAt(*m, TVec3{2, 1.1f, 0}), 1);
        EXPECT_EQ(VerticesAt(*m, TVec3{2, 0.9f, 0}), 1);
        EXPECT_TRUE(AllFaceAwayFrom(*m, TVec3{2, 2, -1}));
    }
}

namespace {
// A profile line of points joined by edges, every point selected.
std::unique_ptr<TMeshObj> MakeProfile(std::initializer_list<TVec3> points, bool closed = false) {
    auto m = std::make_unique<TMeshObj>();
    int previous = -1, first = -1;
    for (const TVec3& p : points) {
        const int v = m->AddVertex(p);
        m->Vertices()[v].Flags.Set(efSelected);
        if (previous >= 0) m->AddEdge(previous, v, false, 0, nullptr, false);
        if (first < 0) first = v;
        previous = v;
    }
    if (closed) m->AddEdge(previous, first, false, 0, nullptr, false);
    return m;
}
} // namespace

TEST(Lathe, OpenProfileWithAndWithoutConnectAtTheAxis) {
    for (bool spline : {false, true})
        for (bool connect : {false, true}) {
            SCOPED_TRACE(std::string(connect ? "connect" : "open") + (spline ? " on a patch mesh" : ""));
            auto m = MakeProfile({{1, 0, 0}, {2, 0, 1}, {1, 0, 2}});
            TLatheOptions o;
            o.ConnectAxis = connect;
            TLatheResult r;
            RoundTrip(*m, spline, [&](IHistorySaver& h) { r = LatheSelection(*m, &h, o); });
            ASSERT_EQ(r.Status, lsDone);
            const TCounts c = CountLive(*m);
            if (!connect) {
                EXPECT_EQ(r.Vertices, 36);
                EXPECT_EQ(c, (TCounts{3 + 36, 2 + 36 + 24, 24, 0, 0, 0, 24}));
            } else {
                EXPECT_EQ(r.Vertices, 38);
                EXPECT_EQ(c, (TCounts{3 + 38, 2 + 36 + 24 + 24, 48, 0, 0, 24, 24}));
                EXPECT_EQ(VerticesAt(*m, TVec3{0, 0, 0}), 1);
                EXPECT_EQ(VerticesAt(*m, TVec3{0, 0, 2}), 1);
                EXPECT_EQ(EdgesByPolygonCount(*m), (std::array<int, 3>{2, 0, 84}));
            }
            // The ring of (2, 0, 1): a quarter turn is at (0, 2, 1); the line stays (so two points
            // sit at the line's own places).
            EXPECT_EQ(VerticesAt(*m, TVec3{0, 2, 1}), 1);
            EXPECT_EQ(VerticesAt(*m, TVec3{2, 0, 1}), 2);
            EXPECT_TRUE(AllFaceAwayFrom(*m, TVec3{0, 0, 1}));
        }
}

TEST(Lathe, PointsOnTheAxisClosedLinesAndRefusals) {
    // A profile touching the axis at both ends: one vertex there and triangles, no degenerate
    // quads.
    auto m = MakeProfile({{0, 0, 0}, {1, 0, 1}, {0, 0, 2}});
    TLatheOptions o;
    o.Divisions = 8;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_EQ(LatheSelection(*m, &h, o).Status, lsDone); });
    EXPECT_EQ(CountLive(*m), (TCounts{3 + 1 + 8 + 1, 2 + 8 + 16, 16, 0, 0, 16, 0}));
    EXPECT_EQ(VerticesAt(*m, TVec3{0, 0, 0}), 2); // the line's point and the new one
    EXPECT_EQ(EdgesByPolygonCount(*m)[1], 0);

    // A closed square profile comes back to its first ring: a torus of 4 x 6 quads.
    auto square = MakeProfile({{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}}, true);
    o.Divisions = 6;
    o.ConnectAxis = true; // not for closed lines
    ExpectUndoRoundTrip(*square, [&](IHistorySaver& h) { LatheSelection(*square, &h, o); });
    EXPECT_EQ(CountLive(*square).Vertices, 4 + 24);
    EXPECT_EQ(CountLive(*square).Quads, 24);
    EXPECT_EQ(EdgesByPolygonCount(*square), (std::array<int, 3>{4, 0, 48}));

    auto branch = MakePlaneGrid(1, 1);
    SelectEverything(*branch);
    EXPECT_EQ(LatheSelection(*branch, nullptr, o).Status, lsDone); // a closed line of four
    auto none = MakeProfile({{1, 0, 0}});
    EXPECT_EQ(LatheSelection(*none, nullptr, o).Status, lsNotSelectPolyline);
    auto axis = MakeProfile({{0, 0, 0}, {0, 0, 1}});
    EXPECT_EQ(LatheSelection(*axis, nullptr, o).Status, lsCantLathe);
    auto line = MakeProfile({{1, 0, 0}, {1, 0, 1}});
    o.Divisions = 2;
    EXPECT_EQ(LatheSelection(*line, nullptr, o).Status, lsCantLathe);
    EXPECT_EQ(CountLive(*line).Vertices, 2);
}

TEST(Polyline, OpenClosedAndBranchedSelections) {
    auto grid = MakePlaneGrid(3, 1);
    TPolyline line;
    EXPECT_FALSE(FindPolyline(*grid, efSelectionSet, line));
    for (int v : {2, 1, 5}) grid->Vertices()[v].Flags.Set(efSelected);
    ASSERT_TRUE(FindPolyline(*grid, efSelectionSet, line));
    EXPECT_FALSE(line.Closed);
    EXPECT_EQ(line.Points, (std::vector<int>{2, 1, 5}));
    grid->Vertices()[6].Flags.Set(efSelected); // 1-2-6-5-1: a closed square
    ASSERT_TRUE(FindPolyline(*grid, efSelectionSet, line));
    EXPECT_TRUE(line.Closed);
    EXPECT_EQ(line.Points, (std::vector<int>{1, 2, 6, 5}));
    grid->Vertices()[3].Flags.Set(efSelected); // 2 meets three: a branch
    EXPECT_FALSE(FindPolyline(*grid, efSelectionSet, line));
    grid->Vertices()[3].Flags.Clear(efSelected);
    const int alone = grid->AddVertex(TVec3{9, 9, 9}); // a second piece
    grid->Vertices()[alone].Flags.Set(efSelected);
    EXPECT_FALSE(FindPolyline(*grid, efSelectionSet, line));
}

TEST(ArrayDuplicate, EvenRotatedAndAlongALine) {
    for (bool spline : {false, true}) {
        SCOPED_TRACE(spline ? "patch mesh" : "plain");
        auto m = MakeFreeQuad();
        SelectEverything(*m);
        TArrayOptions o;
        o.Count = 3;
        o.Spacing = TVec3{2, 0, 0};
        RoundTrip(*m, spline, [&](IHistorySaver& h) { EXPECT_EQ(ArrayDuplicate(*m, &h, o), 3); });
        EXPECT_EQ(CountLive(*m), (TCounts{16, 16, 4, 0, 0, 0, 4}));
        for (int k = 0; k <= 3; ++k) EXPECT_EQ(VerticesAt(*m, TVec3{2.0f * k + 1, 1, 0}), 1) << k;
        int selected = 0;
        for (int p = 0; p < m->Polygons().Count(); ++p) selected += m->Polygons()[p].Flags.Has(efSelected);
        EXPECT_EQ(selected, 4);
    }

    // Three quarter turns about the z axis through (0, 0, 0).
    auto m = MakeFreeQuad();
    SelectEverything(*m);
    TArrayOptions o;
    o.Style = asRotate;
    o.Count = 3;
    o.Axis = aaZ;
    o.Angle = 90;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { ArrayDuplicate(*m, &h, o); });
    EXPECT_EQ(VerticesAt(*m, TVec3{-1, 1, 0}), 1);
    EXPECT_EQ(VerticesAt(*m, TVec3{-1, -1, 0}), 1);
    EXPECT_EQ(VerticesAt(*m, TVec3{1, -1, 0}), 1);
    EXPECT_EQ(VerticesAt(*m, TVec3{0, 0, 0}), 4);
    EXPECT_TRUE(AllFaceAwayFrom(*m, TVec3{0, 0, -1}));

    // Along a temporary line from (0, 0, 5) to (4, 0, 5): two copies at steps of 2.
    auto path = MakeFreeQuad();
    SelectEverything(*path);
    const int a = path->AddVertex(TVec3{0, 0, 5}), b = path->AddVertex(TVec3{4, 0, 5});
    path->AddEdge(a, b, false, 0, nullptr, false);
    path->Vertices()[a].Flags.Set(efSelected2);
    path->Vertices()[b].Flags.Set(efSelected2);
    o = TArrayOptions{};
    o.Style = asPath;
    o.Count = 2;
    ExpectUndoRoundTrip(*path, [&](IHistorySaver& h) { EXPECT_EQ(ArrayDuplicate(*path, &h, o), 2); });
    EXPECT_EQ(VerticesAt(*path, TVec3{2, 0, 0}), 1);
    EXPECT_EQ(VerticesAt(*path, TVec3{5, 1, 0}), 1);
    EXPECT_EQ(CountLive(*path).Polygons, 3);

    // Following the turns of an L-shaped line: the second copy sits at its end, turned a quarter.
    auto bend = MakeFreeQuad();
    SelectEverything(*bend);
    int corner[3];
    const TVec3 bendPoints[3] = {{0, 0, 5}, {2, 0, 5}, {2, 2, 5}};
    for (int k = 0; k < 3; ++k) {
        corner[k] = bend->AddVertex(bendPoints[k]);
        bend->Vertices()[corner[k]].Flags.Set(efSelected2);
        if (k > 0) bend->AddEdge(corner[k - 1], corner[k], false, 0, nullptr, false);
    }
    o.FollowPath = true;
    ExpectUndoRoundTrip(*bend, [&](IHistorySaver& h) { ArrayDuplicate(*bend, &h, o); });
    EXPECT_EQ(VerticesAt(*bend, TVec3{2, 3, 0}), 1); // (1, 0, 0) of the last copy
    EXPECT_EQ(VerticesAt(*bend, TVec3{2, 0, 0}), 1); // (0, 0, 0) of the first copy, not turned

    // Rotation about the temporary line (a vertical line through (0, 0)): as about the z axis.
    auto turn = MakeFreeQuad();
    SelectEverything(*turn);
    const int low = turn->AddVertex(TVec3{0, 0, 5}), high = turn->AddVertex(TVec3{0, 0, 9});
    turn->AddEdge(low, high, false, 0, nullptr, false);
    turn->Vertices()[low].Flags.Set(efSelected2);
    turn->Vertices()[high].Flags.Set(efSelected2);
    o = TArrayOptions{};
    o.Style = asRotate;
    o.Axis = aaTemporaryLine;
    o.Count = 1;
    o.Angle = 180;
    ArrayDuplicate(*turn, nullptr, o);
    EXPECT_EQ(VerticesAt(*turn, TVec3{-1, -1, 0}), 1);

    // A count of 0, or no line for the path style: nothing.
    auto idle = MakeFreeQuad();
    SelectEverything(*idle);
    o = TArrayOptions{};
    o.Count = 0;
    EXPECT_EQ(ArrayDuplicate(*idle, nullptr, o), 0);
    o.Count = 2;
    o.Style = asPath;
    EXPECT_EQ(ArrayDuplicate(*idle, nullptr, o), 0);
    EXPECT_EQ(CountLive(*idle).Vertices, 4);
}

TEST(CopyGeometryTo, IntoAnotherObjectThroughAMatrix) {
    auto source = MakePlaneGrid(2, 1, 1.0f, true);
    source->Polygons()[1].Flags.Set(efSelected);
    source->Vertices()[1].Flags.Set(efLocked); // the clear mask takes the lock off the copy
    TMeshObj target;
    T3DMatrix m;
    m.RotateZ(90);
    TSwapHistory h(target);
    const int made = CopyGeometryTo(*source, target, &m, true, TVec3{0, 0, 1}, &h, -2, kCopySplitQuads,
                                    TElementFlags::Bit(efLocked), TElementFlags::Bit(efSelected));
    EXPECT_GT(made, 0);
    EXPECT_MESH_VALID(target);
    const TCounts c = CountLive(target);
    EXPECT_EQ(c.Vertices, 4);
    EXPECT_EQ(c.UVVertices, 4);
    EXPECT_EQ(c.Triangles, 2);
    // (2, 1, 0) turned a quarter about z and lifted by 1.
    EXPECT_EQ(VerticesAt(target, TVec3{-1, 2, 1}), 1);
    for (int v = 0; v < target.Vertices().Count(); ++v) {
        EXPECT_TRUE(target.Vertices()[v].Flags.Has(efSelected));
        EXPECT_FALSE(target.Vertices()[v].Flags.Has(efLocked));
    }
    // Undo takes every copy away again.
    h.Exchange();
    EXPECT_EQ(CountLive(target).Vertices, 0);

    // With the closure off, the polygons around a selected point come along.
    auto open = MakePlaneGrid(2, 1);
    open->Vertices()[0].Flags.Set(efSelected);
    const TCopySet set = CollectCopySet(*open, TElementFlags::Bit(efSelected), false);
    EXPECT_EQ(set.Polygons.size(), 1u);
    EXPECT_EQ(set.Vertices.size(), 4u);
    EXPECT_TRUE(CollectCopySet(*open, TElementFlags::Bit(efSelected), true).Polygons.empty());
}

// Every operation with everything selected keeps the invariants and undoes exactly, on every kind
// of mesh.
TEST(GenerativeOperations, RoundTripOnEveryFixture) {
    struct TOp {
        const char* name;
        std::function<void(TMeshObj&, IHistorySaver*)> run;
    };
    const TOp ops[] = {
        {"extrude", [](TMeshObj& m, IHistorySaver* h) { ExtrudeRegion(m, h, TExtrudeOptions{}); }},
        {"keep back",
         [](TMeshObj& m, IHistorySaver* h) {
             TExtrudeOptions o;
             o.Mode = emKeepBack;
             ExtrudeRegion(m, h, o);
         }},
        {"detach",
         [](TMeshObj& m, IHistorySaver* h) {
             TExtrudeOptions o;
             o.Mode = emDetach;
             o.Distance = 0;
             ExtrudeRegion(m, h, o);
         }},
        {"bevel extrude", [](TMeshObj& m, IHistorySaver* h) { ExtrudeByDialog(m, h, dtBevel, 0.3f); }},
        {"separate", [](TMeshObj& m, IHistorySaver* h) { SeparateEdges(m, h, false, 0); }},
        {"bevel",
         [](TMeshObj& m, IHistorySaver* h) {
             VertexDirections(m, 0);
             SeparateEdges(m, h, true, 0.1f);
         }},
        {"array",
         [](TMeshObj& m, IHistorySaver* h) {
             TArrayOptions o;
             o.Count = 2;
             o.Spacing = TVec3{0, 0, 3};
             ArrayDuplicate(m, h, o);
         }},
        {"lathe", [](TMeshObj& m, IHistorySaver* h) { LatheSelection(m, h, TLatheOptions{}); }},
    };
    std::vector<TMeshFixture> fixtures = EveryKindOfMesh();
    fixtures.push_back({"profile", [] { return MakeProfile({{1, 0, 0}, {2, 0, 1}, {0, 0, 2}}); }, false});
    for (const TMeshFixture& f : fixtures)
        for (const TOp& op : ops) {
            SCOPED_TRACE(std::string(op.name) + " on " + f.name);
            auto m = RoundTripOn(f, op.run);
            EXPECT_TRUE(AllFinite(*m));
            if (::testing::Test::HasFatalFailure()) return;
        }
}
