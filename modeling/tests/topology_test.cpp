// Delete, weld, subdivide, triangulate, reverse and relax.

#include <cmath>
#include <functional>
#include <string>

#include "modeling/hover.h"
#include "modeling/meshedit.h"
#include "modeling/tests/topotest.h"
#include "modeling/topology.h"
#include "testsupport/fixtures.h"

namespace {

// Twice the signed area of the polygon projected on the z = 0 plane.
double SignedArea2(TMeshObj& m, int p) {
    const TPolygon& poly = m.Polygons()[p];
    double a = 0;
    for (int i = 0; i < poly.CornerCount; ++i) {
        const TVec3 u = m.Vertices()[poly.Corners[i].Vertex].Position;
        const TVec3 v = m.Vertices()[poly.Corners[(i + 1) % poly.CornerCount].Vertex].Position;
        a += double(u.x) * v.y - double(v.x) * u.y;
    }
    return a;
}

// A mesh of separate quads: each of the nx x ny cells of a unit grid with its own four points.
std::unique_ptr<TMeshObj> MakeLooseQuads(int nx, int ny) {
    auto m = std::make_unique<TMeshObj>();
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int q[4];
            const float x[4] = {0, 1, 1, 0}, y[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) q[k] = m->AddVertex(TVec3{float(i) + x[k], float(j) + y[k], 0.0f});
            m->AddPolygon(nullptr, q, false, false, 0, nullptr);
        }
    return m;
}

void Select(TMeshObj& m, std::initializer_list<int> vertices) {
    for (int v : vertices) m.Vertices()[v].Flags.Set(efSelected);
}

int EdgesWithTwoPolygons(TMeshObj& m) {
    int n = 0;
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        n += !::IsSkipped(edge.Flags) && !edge.UVEdge && edge.Polygons[0] >= 0 && edge.Polygons[1] >= 0;
    }
    return n;
}

} // namespace

TEST(Weld, DistanceDecidesWhetherTwoPointsMerge) {
    struct TCase {
        float gap, distance;
        int vertices;
    };
    for (const TCase c : {TCase{0.0005f, 0.001f, 1}, TCase{0.002f, 0.001f, 2}, TCase{5.0f, -1.0f, 1}}) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.gap << ", distance " << c.distance);
        TMeshObj m;
        m.AddVertex(TVec3{1.0f, 0.0f, 0.0f});
        m.AddVertex(TVec3{1.0f + c.gap, 0.0f, 0.0f});
        Select(m, {0, 1});
        ExpectUndoRoundTrip(m, [&](IHistorySaver& h) { WeldVertices(m, &h, c.distance); });
        ASSERT_EQ(CountLive(m).Vertices, c.vertices);
        if (c.vertices == 1) {
            EXPECT_FLOAT_EQ(m.Vertices()[0].Position.x, 1.0f + c.gap / 2);
        }
    }
}

TEST(Weld, GroupsAreMeasuredAgainstTheirHeadOnly) {
    // A, B, C on a line, |AB| = |BC| = 0.6 d: B joins A's group, C is 1.2 d from A and stays.
    TMeshObj m;
    const float d = 0.01f;
    for (int k = 0; k < 3; ++k) m.AddVertex(TVec3{0.6f * d * float(k), 0.0f, 0.0f});
    Select(m, {0, 1, 2});
    const TWeldResult r = WeldVertices(m, nullptr, d);
    EXPECT_EQ(r.Groups, 1);
    EXPECT_EQ(r.Removed, 1);
    EXPECT_EQ(CountLive(m).Vertices, 2);
    EXPECT_FLOAT_EQ(m.Vertices()[0].Position.x, 0.3f * d);
    EXPECT_FALSE(::IsSkipped(m.Vertices()[2].Flags));
}

TEST(Weld, WeldingAllSelectedCollapsesWhatLiesBetween) {
    // A strip of two triangles; its three points of the first triangle are welded into one.
    TMeshObj m;
    const TVec3 p[4] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}};
    for (const TVec3& v : p) m.AddVertex(v);
    const int t1[3] = {0, 1, 2}, t2[3] = {1, 3, 2};
    m.AddPolygon(nullptr, t1, false, false, 0, nullptr);
    m.AddPolygon(nullptr, t2, false, false, 0, nullptr);
    Select(m, {0, 1, 2});
    ExpectUndoRoundTrip(m, [&](IHistorySaver& h) { WeldVertices(m, &h, -1.0f); });
    // Both triangles lose two corners and go; one edge is left between the two points.
    EXPECT_EQ(CountLive(m), (TCounts{2, 1, 0, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(m.Vertices()[0].Position.x, 1.0f);
    EXPECT_FLOAT_EQ(m.Vertices()[0].Position.y, 1.0f);
}

TEST(Weld, SeamsFoldIntoSingleEdges) {
    auto m = MakeLooseQuads(2, 2);
    SelectEverything(*m);
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { WeldVertices(*m, &h, 0.001f); });
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Vertices, 9);
    EXPECT_EQ(c.Edges, 12);
    EXPECT_EQ(c.Quads, 4);
    EXPECT_EQ(EdgesWithTwoPolygons(*m), 4);
}

TEST(Weld, SeamsFoldOnAPatchMeshAndARandomMesh) {
    auto loose = MakeLooseQuads(3, 2);
    SelectEverything(*loose);
    BuildPatches(*loose);
    ExpectUndoRoundTrip(*loose, [&](IHistorySaver& h) { WeldVertices(*loose, &h, 0.001f); });
    EXPECT_EQ(CountLive(*loose).Vertices, 12);

    for (uint32_t seed : {3u, 17u}) {
        auto m = MakeRandomMesh(seed);
        SelectEverything(*m);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { WeldVertices(*m, &h, 0.6f); });
    }
}

TEST(Weld, IsolatedPointsMergeLikeAnyOther) {
    auto m = MakePlaneGrid(1, 1);
    const int lone = m->AddVertex(TVec3{0.0f, 0.0f, 0.0f});
    // Into a point with edges, and a point with edges into the isolated one.
    EXPECT_EQ(MergeVertices(*m, lone, 0, nullptr), 0);
    EXPECT_TRUE(::IsSkipped(m->Vertices()[lone].Flags));
    EXPECT_MESH_VALID(*m);
    const int lone2 = m->AddVertex(TVec3{5.0f, 0.0f, 0.0f});
    EXPECT_EQ(MergeVertices(*m, 1, lone2, nullptr), lone2);
    EXPECT_EQ(CountLive(*m), (TCounts{4, 4, 1, 0, 0, 0, 1}));
    EXPECT_MESH_VALID(*m);
    EXPECT_EQ(MergeVertices(*m, lone2, lone2, nullptr), -1);
}

TEST(Weld, MergingAnEdgesEndsRemovesTheEdgeAndCollapsedTriangles) {
    auto m = MakeTetrahedron();
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_EQ(MergeVertices(*m, 0, 1, &h), 1); });
    // Two triangles on the merged edge collapse; the other two fall together over the same three
    // points, so one of them goes too.
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Vertices, 3);
    EXPECT_EQ(c.Edges, 3);
    EXPECT_EQ(c.Triangles, 1);
}

TEST(Weld, ATriangleThatCollapsesLeavesItsSlotToTheNeighbourMadeAgain) {
    // Cell (0, 0) of the mixed grid is the triangles 0-1-5 and 0-5-4; merging 0 into 4 collapses
    // the second, and the first, made again as 4-1-5, must take its place on edge 4-5 beside the
    // quad 4-5-9-8 rather than open a crack with an edge of its own.
    for (int splineType : {-1, 0, 1}) {
        SCOPED_TRACE(splineType);
        auto m = MakeMixedGrid(3, 3);
        if (splineType >= 0) {
            m->SplineType = uint8_t(splineType);
            BuildPatches(*m);
        }
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_EQ(MergeVertices(*m, 0, 4, &h), 4); });
        const TCounts c = CountLive(*m);
        EXPECT_EQ(c.Polygons, 11);
        EXPECT_EQ(c.Edges, 25);
        const int e = m->FindEdge(4, 5, false);
        ASSERT_GE(e, 0);
        EXPECT_GE(m->Edges()[e].Polygons[0], 0);
        EXPECT_GE(m->Edges()[e].Polygons[1], 0);
    }
}

TEST(Triangulate, CubeAndSelection) {
    auto cube = MakeCube();
    ExpectUndoRoundTrip(*cube, [&](IHistorySaver& h) { EXPECT_EQ(TriangulateQuads(*cube, &h), 6); });
    EXPECT_EQ(CountLive(*cube), (TCounts{8, 18, 12, 0, 0, 12, 0}));
    EXPECT_EQ(EdgesWithTwoPolygons(*cube), 18);

    // Only the selected quad when something is selected; UVs follow their corners.
    auto grid = MakePlaneGrid(2, 1, 1.0f, true);
    grid->Polygons()[1].Flags.Set(efSelected);
    ExpectUndoRoundTrip(*grid, [&](IHistorySaver& h) { EXPECT_EQ(TriangulateQuads(*grid, &h), 1); });
    const TCounts c = CountLive(*grid);
    EXPECT_EQ(c.Quads, 1);
    EXPECT_EQ(c.Triangles, 2);
    for (int p = 0; p < grid->Polygons().Count(); ++p) {
        const TPolygon& poly = grid->Polygons()[p];
        if (::IsSkipped(poly.Flags)) continue;
        EXPECT_GT(SignedArea2(*grid, p), 0.0);
        for (int k = 0; k < poly.CornerCount; ++k) {
            const TVec3 pos = grid->Vertices()[poly.Corners[k].Vertex].Position;
            const TVec3 uv = grid->UVVertices()[poly.Corners[k].UV].Position;
            EXPECT_FLOAT_EQ(uv.y, pos.x / 2.0f);
        }
    }
}

TEST(Triangulate, AQuadOverlappingATriangleTakesTheOtherDiagonalOrStays) {
    // The quad 0-1-2-3 (0-2 its shorter diagonal) with triangle 0-1-2 over half of it: 0-2 would make
    // that triangle again (and leave a hole where it should be), so 1-3 is taken. With triangle
    // 1-2-3 too, both diagonals repeat a polygon and the quad stays.
    for (bool both : {false, true}) {
        SCOPED_TRACE(both);
        TMeshObj m;
        for (TVec3 p : {TVec3{0, 0, 0}, TVec3{1, 0, 0}, TVec3{1, 1, 0}, TVec3{0, 1.2f, 0}}) m.AddVertex(p);
        const int quad[4] = {0, 1, 2, 3}, t1[3] = {0, 1, 2}, t2[3] = {1, 2, 3};
        const int q = m.AddPolygon(nullptr, quad, false, false, 0, nullptr);
        m.AddPolygon(nullptr, t1, false, false, 0, nullptr);
        if (both) m.AddPolygon(nullptr, t2, false, false, 0, nullptr);
        m.Polygon(q).Flags.Set(efSelected);
        const TCounts before = CountLive(m);
        ExpectUndoRoundTrip(m, [&](IHistorySaver& h) { EXPECT_EQ(TriangulateQuads(m, &h), both ? 0 : 1); });
        const TCounts c = CountLive(m);
        EXPECT_EQ(c.Polygons, before.Polygons + (both ? 0 : 1));
        EXPECT_EQ(c.Quads, both ? 1 : 0);
        if (!both) {
            EXPECT_GE(m.FindPolygonByCorners(std::vector<int>{1, 2, 3}), 0);
            EXPECT_GE(m.FindPolygonByCorners(std::vector<int>{1, 3, 0}), 0);
        }
    }
}

TEST(Subdivide, CubeGivesFourQuadsPerFace) {
    auto cube = MakeCube();
    SelectEverything(*cube);
    ExpectUndoRoundTrip(*cube, [&](IHistorySaver& h) { EXPECT_EQ(SubdividePolygons(*cube, &h), 6); });
    EXPECT_EQ(CountLive(*cube), (TCounts{26, 48, 24, 0, 0, 0, 24}));
    EXPECT_EQ(EdgesWithTwoPolygons(*cube), 48);

    // The selection carries over to the pieces and their sides: subdividing again without
    // selecting anew divides every side once more (quads, not triangle fans).
    ExpectUndoRoundTrip(*cube, [&](IHistorySaver& h) { EXPECT_EQ(SubdividePolygons(*cube, &h), 24); });
    EXPECT_EQ(CountLive(*cube), (TCounts{98, 192, 96, 0, 0, 0, 96}));
    EXPECT_EQ(EdgesWithTwoPolygons(*cube), 192);
}

TEST(Subdivide, OneQuadOfAGridKeepsItsNeighbours) {
    auto grid = MakePlaneGrid(3, 3, 1.0f, true);
    // The middle quad with its sides and corners, as selecting a face does.
    const int middle = 4;
    TPolygon& q = grid->Polygons()[middle];
    q.Flags.Set(efSelected);
    for (int k = 0; k < 4; ++k) {
        grid->Edges()[q.Corners[k].Edge].Flags.Set(efSelected);
        grid->Vertices()[q.Corners[k].Vertex].Flags.Set(efSelected);
    }
    ExpectUndoRoundTrip(*grid, [&](IHistorySaver& h) { SubdividePolygons(*grid, &h); });
    const TCounts c = CountLive(*grid);
    EXPECT_EQ(c.Quads, 12);
    EXPECT_EQ(c.Vertices, 16 + 5);
    // Four quads meet at the centre; the neighbours keep their four corners and their full sides.
    int atCentre = 0;
    for (int p = 0; p < grid->Polygons().Count(); ++p) {
        const TPolygon& poly = grid->Polygons()[p];
        if (::IsSkipped(poly.Flags)) continue;
        EXPECT_EQ(poly.CornerCount, 4);
        for (int k = 0; k < 4; ++k) {
            const TVec3 v = grid->Vertices()[poly.Corners[k].Vertex].Position;
            atCentre += v.x == 1.5f && v.y == 1.5f;
            EXPECT_EQ(v.z, 0.0f);
        }
    }
    EXPECT_EQ(atCentre, 4);
}

TEST(Subdivide, PiecesTileAPolygonWhoseSidesArePartlyDivided) {
    // Selected sides: none, one, two adjacent, two opposite, three; the pieces must cover the quad
    // exactly once (signed areas all positive and summing to the quad's).
    const std::vector<std::vector<int>> cases = {{}, {0}, {0, 1}, {0, 2}, {0, 1, 2}};
    for (const auto& sides : cases) {
        SCOPED_TRACE(::testing::Message() << sides.size() << " sides divided");
        auto m = MakePlaneGrid(1, 1, 2.0f);
        TPolygon& q = m->Polygons()[0];
        q.Flags.Set(efSelected);
        for (int s : sides) m->Edges()[q.Corners[s].Edge].Flags.Set(efSelected);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { SubdividePolygons(*m, &h); });
        double sum = 0;
        int pieces = 0;
        for (int p = 0; p < m->Polygons().Count(); ++p) {
            if (::IsSkipped(m->Polygons()[p].Flags)) continue;
            const double a = SignedArea2(*m, p);
            EXPECT_GT(a, 0.0);
            sum += a;
            ++pieces;
        }
        EXPECT_EQ(pieces, 4);
        // Relax moved no corner of this lone quad off its plane; the area is the quad's as relaxed.
        double hull = 0;
        const int corners[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i) {
            const TVec3 u = m->Vertices()[corners[i]].Position, v = m->Vertices()[corners[(i + 1) % 4]].Position;
            hull += double(u.x) * v.y - double(v.x) * u.y;
        }
        EXPECT_NEAR(sum, hull, 1e-4);
    }
}

TEST(Subdivide, PatchMeshesAndRandomMeshes) {
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        auto m = MakeMixedGrid(4, 3, {{1, 1}});
        SelectEverything(*m);
        m->SplineType = type;
        BuildPatches(*m);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { SubdividePolygons(*m, &h); });
    }
    auto r = MakeRandomMesh(11);
    SelectEverything(*r);
    ExpectUndoRoundTrip(*r, [&](IHistorySaver& h) { SubdividePolygons(*r, &h); });
}

TEST(Reverse, CornersTurnAndPatchesMatchAFullBuild) {
    auto m = MakeMixedGrid(3, 3);
    m->Polygons()[0].Flags.Set(efSelected);
    m->Polygons()[2].Flags.Set(efSelected);
    BuildPatches(*m);
    const TPolygon before = m->Polygons()[2];
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_EQ(ReverseWinding(*m, &h), 2); });
    const TPolygon& after = m->Polygons()[2];
    for (int j = 0; j < after.CornerCount; ++j)
        EXPECT_EQ(after.Corners[j].Vertex, before.Corners[after.CornerCount - 1 - j].Vertex);
    EXPECT_LT(SignedArea2(*m, 2), 0.0);

    auto cube = MakeCube();
    SelectEverything(*cube);
    ExpectUndoRoundTrip(*cube, [&](IHistorySaver& h) { EXPECT_EQ(ReverseWinding(*cube, &h), 6); });
}

TEST(Relax, MiddlePointMovesToTheMeanOfItselfAndItsNeighbours) {
    auto m = MakePlaneGrid(2, 2);
    const int middle = 4;
    m->Vertices()[middle].Position.z = 1.0f;
    Select(*m, {middle});
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_EQ(Relax(*m, false, false, &h), 1); });
    EXPECT_FLOAT_EQ(m->Vertices()[middle].Position.z, 0.2f);
}

TEST(Relax, BordersSharpPointsAndCreases) {
    struct TCase {
        const char* name;
        bool fixBorder;
        std::function<void(TMeshObj&)> prepare;
        bool borderMoves, sharpMoves;
    };
    const TCase cases[] = {
        {"filter1", false, [](TMeshObj&) {}, true, true},
        {"filter2", true, [](TMeshObj&) {}, false, false},
        {"sharp point", false, [](TMeshObj& m) { m.Vertices()[5].Flags.Set(efSharp); }, true, false},
        {"crease end", false,
         [](TMeshObj& m) { m.Edges()[m.FindEdge(5, 6, false)].Flags.Set(efCrease); }, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A 4 x 1 strip, bumped so every point has somewhere to go.
        auto m = MakePlaneGrid(4, 1);
        for (int v = 0; v < m->Vertices().Count(); ++v) m->Vertices()[v].Position.z = float(v % 3);
        SelectEverything(*m);
        c.prepare(*m);
        const TVec3 border = m->Vertices()[1].Position, inner = m->Vertices()[5].Position;
        Relax(*m, false, c.fixBorder, nullptr);
        EXPECT_EQ(!(m->Vertices()[1].Position == border), c.borderMoves);
        EXPECT_EQ(!(m->Vertices()[5].Position == inner), c.sharpMoves);
    }
}

TEST(Delete, VerticesEdgesPolygonsAndUVs) {
    auto cube = MakeCube();
    Select(*cube, {0});
    ExpectUndoRoundTrip(*cube, [&](IHistorySaver& h) { DeleteSelected(*cube, &h, false); });
    EXPECT_EQ(CountLive(*cube), (TCounts{7, 9, 3, 0, 0, 0, 3}));

    // An edge of a lone quad: its polygon goes with it, its ends keep their other edges. The
    // second selection mark is cleared from what stays (a locked point is not deleted).
    auto quad = MakePlaneGrid(1, 1);
    quad->Edges()[quad->FindEdge(0, 1, false)].Flags.Set(efSelected);
    quad->Vertices()[3].Flags.Set(efSelected2);
    quad->Vertices()[3].Flags.Set(efLocked);
    ExpectUndoRoundTrip(*quad, [&](IHistorySaver& h) { DeleteSelected(*quad, &h, false); });
    EXPECT_EQ(CountLive(*quad), (TCounts{4, 3, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(quad->Vertices()[3].Flags.Has(efSelected2));

    // A wire edge whose end has no other edge takes the end along.
    TMeshObj wire;
    wire.AddVertex(TVec3{0, 0, 0});
    wire.AddVertex(TVec3{1, 0, 0});
    wire.AddEdge(0, 1, false, 0, nullptr, false);
    wire.Edges()[0].Flags.Set(efSelected);
    DeleteSelected(wire, nullptr, false);
    EXPECT_EQ(CountLive(wire).Vertices, 0);

    // UV mode clears the selected polygons' UVs and keeps the shape.
    auto grid = MakePlaneGrid(2, 1, 1.0f, true);
    grid->Polygons()[0].Flags.Set(efSelected);
    ExpectUndoRoundTrip(*grid, [&](IHistorySaver& h) { DeleteSelected(*grid, &h, true); });
    EXPECT_EQ(grid->Polygons()[0].Corners[0].UV, -1);
    EXPECT_EQ(CountLive(*grid).Polygons, 2);
    EXPECT_EQ(CountLive(*grid).UVEdges, 4);
}

// Every operation with everything selected keeps the invariants and undoes exactly, on every
// kind of mesh.
TEST(TopologyOperations, RoundTripOnEveryFixture) {
    struct TOp {
        const char* name;
        std::function<void(TMeshObj&, IHistorySaver*)> run;
    };
    const TOp ops[] = {
        {"delete", [](TMeshObj& m, IHistorySaver* h) { DeleteSelected(m, h, false); }},
        {"weld", [](TMeshObj& m, IHistorySaver* h) { WeldVertices(m, h, 0.7f); }},
        {"subdivide", [](TMeshObj& m, IHistorySaver* h) { SubdividePolygons(m, h); }},
        {"triangulate", [](TMeshObj& m, IHistorySaver* h) { TriangulateQuads(m, h); }},
        {"reverse", [](TMeshObj& m, IHistorySaver* h) { ReverseWinding(m, h); }},
        {"relax", [](TMeshObj& m, IHistorySaver* h) { Relax(m, false, false, h); }},
    };
    for (const TMeshFixture& f : EveryKindOfMesh())
        for (const TOp& op : ops) {
            SCOPED_TRACE(std::string(op.name) + " on " + f.name);
            RoundTripOn(f, op.run);
            if (::testing::Test::HasFatalFailure()) return;
        }
}

TEST(Hover, PositionFlagsAndChanges) {
    auto grid = MakePlaneGrid(1, 1, 2.0f, true);
    THoverGeometry hover;
    EXPECT_FALSE(hover.Hovered());
    EXPECT_EQ(hover.Position(), (TVec3{0, 0, 0}));
    grid->Vertices()[3].Flags.Set(efSelected);
    hover.Set(grid.get(), false, 3, -1, -1);
    EXPECT_TRUE(hover.ChangedSinceLast());
    EXPECT_FALSE(hover.ChangedSinceLast());
    EXPECT_EQ(hover.Position(), grid->Vertices()[3].Position);
    EXPECT_TRUE(hover.Flags().Has(efSelected));
    hover.Set(grid.get(), false, -1, grid->FindEdge(0, 1, false), -1);
    EXPECT_EQ(hover.Position(), (TVec3{1, 0, 0}));
    hover.Set(grid.get(), false, -1, -1, 0);
    EXPECT_EQ(hover.Position(), (TVec3{1, 1, 0}));
    hover.Set(grid.get(), true, -1, -1, 0); // the polygon's UV corners
    EXPECT_EQ(hover.Position(), (TVec3{0, 0.5f, 0.5f}));
    EXPECT_TRUE(hover.ChangedSinceLast());
    hover.SetPolygon(-1);
    EXPECT_FALSE(hover.Hovered());
}

// Corners of a unit quad with only side 0 divided, pieces made by the rule that brings in the
// previous corner whenever a piece would have fewer than four corners: the pieces of corners 2 and
// 3 reach across the pieces of corners 1 and 0, so together they cover more than the quad. This is
// why subdividing uses pieces that leave an undivided previous side out.
TEST(Subdivide, BorrowingThePreviousCornerWouldOverlap) {
    const TVec3 c[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const TVec3 mid{0.5f, 0, 0}, centre{0.5f, 0.5f, 0};
    const std::vector<std::vector<TVec3>> pieces = {
        {c[0], mid, centre, c[3]}, {c[1], c[2], centre, mid}, {c[2], c[3], centre, c[1]}, {c[3], c[0], centre, c[2]}};
    double covered = 0;
    for (const auto& piece : pieces) {
        double a = 0;
        for (size_t i = 0; i < piece.size(); ++i) {
            const TVec3 u = piece[i], v = piece[(i + 1) % piece.size()];
            a += double(u.x) * v.y - double(v.x) * u.y;
        }
        covered += std::fabs(a) / 2;
    }
    EXPECT_GT(covered, 1.0 + 1e-6);
}
