#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "geometry/objectlist.h"
#include "modeling/meshedit.h"
#include "modeling/tests/topotest.h"
#include "modeling/topology.h"
#include "platform/progress.h"
#include "testsupport/fixtures.h"

namespace {

// The live polygon whose corners run through the given vertices in this cyclic order, -1 when none.
int PolygonOver(TMeshObj& m, std::vector<int> corners) {
    const int n = int(corners.size());
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        const TPolygon& poly = m.Polygons()[p];
        if (IsSkipped(poly.Flags) || poly.CornerCount != n) continue;
        for (int r = 0; r < n; ++r) {
            bool same = true;
            for (int i = 0; i < n && same; ++i) same = poly.Corners[(i + r) % n].Vertex == corners[i];
            if (same) return p;
        }
    }
    return -1;
}

// True when every shape edge with two polygons is run in opposite directions by them.
::testing::AssertionResult ConsistentlyWound(TMeshObj& m) {
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        if (IsSkipped(edge.Flags) || edge.UVEdge || edge.Polygons[0] < 0 || edge.Polygons[1] < 0) continue;
        int forward = 0;
        for (int p : edge.Polygons) {
            const TPolygon& poly = m.Polygons()[p];
            const int n = poly.CornerCount;
            for (int i = 0; i < n; ++i)
                if (poly.Corners[i].Vertex == edge.Points[0] &&
                    poly.Corners[(i + 1) % n].Vertex == edge.Points[1])
                    ++forward;
        }
        if (forward != 1)
            return ::testing::AssertionFailure() << "edge " << edge.Points[0] << '-' << edge.Points[1]
                                                 << " is run the same way by both polygons";
    }
    return ::testing::AssertionSuccess();
}

int OpenEdges(TMeshObj& m) {
    int n = 0;
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        if (!IsSkipped(edge.Flags) && !edge.UVEdge && (edge.Polygons[0] < 0 || edge.Polygons[1] < 0)) ++n;
    }
    return n;
}

void DeletePolygonAt(TMeshObj& m, std::vector<int> corners) {
    const int p = PolygonOver(m, corners);
    ASSERT_GE(p, 0);
    TMeshEdit edit(m, nullptr);
    edit.DeletePolygon(p);
    edit.Finish();
}

void SelectEdge(TMeshObj& m, int a, int b) {
    const int e = m.FindEdge(a, b, false);
    ASSERT_GE(e, 0);
    m.Edges()[e].Flags.Set(efSelected);
}

// The selected shape edges as point pairs.
std::set<std::pair<int, int>> SelectedEdges(TMeshObj& m) {
    std::set<std::pair<int, int>> out;
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        if (!IsSkipped(edge.Flags) && !edge.UVEdge && edge.Flags.Has(efSelected))
            out.emplace(edge.Points[0], edge.Points[1]);
    }
    return out;
}

std::set<int> SelectedPolygons(TMeshObj& m) {
    std::set<int> out;
    for (int p = 0; p < m.Polygons().Count(); ++p)
        if (!IsSkipped(m.Polygons()[p].Flags) && m.Polygons()[p].Flags.Has(efSelected)) out.insert(p);
    return out;
}

// A closed band of quads around the z axis: `around` points per ring, `rings` rings, vertex
// (i, j) numbered j * around + i.
std::unique_ptr<TMeshObj> MakeTube(int around, int rings) {
    auto m = std::make_unique<TMeshObj>();
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < around; ++i) {
            const float a = 6.2831853f * float(i) / float(around);
            m->AddVertex(TVec3{std::cos(a), std::sin(a), float(j)});
        }
    for (int j = 0; j + 1 < rings; ++j)
        for (int i = 0; i < around; ++i) {
            const int i1 = (i + 1) % around;
            const int q[4] = {j * around + i, j * around + i1, (j + 1) * around + i1, (j + 1) * around + i};
            m->AddPolygon(nullptr, q, false, false, 0, nullptr);
        }
    return m;
}

// Two triangles over the unit square, (0, 1, 2) and (0, 2, 3), sharing the diagonal 0-2. The
// shared corners have their own UV points in each triangle (a seam): UVs 0..2 in the first,
// 3 (for 0), 4 (for 2) and 5 (for 3) in the second.
std::unique_ptr<TMeshObj> MakeTriangleSquare() {
    auto m = std::make_unique<TMeshObj>();
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& p : xy) m->AddVertex(TVec3{p[0], p[1], 0});
    for (int k = 0; k < 6; ++k) m->AddUVVertex(float(k) / 8, 0.5f);
    const int t1[3] = {0, 1, 2}, u1[3] = {0, 1, 2};
    const int t2[3] = {0, 2, 3}, u2[3] = {3, 4, 5};
    m->AddPolygon(nullptr, t1, false, false, 0, nullptr, u1);
    m->AddPolygon(nullptr, t2, false, false, 0, nullptr, u2);
    return m;
}

int UVAt(TMeshObj& m, int polygon, int vertex) {
    const TPolygon& p = m.Polygons()[polygon];
    return p.Corners[CornerOf(p, vertex)].UV;
}

} // namespace

// ---- Diagonal flip ----

TEST(FlipDiagonals, SquareTurnsToTheOtherDiagonalKeepingWindingUVsAndMaterial) {
    auto m = MakeTriangleSquare();
    TObject3DList scene;
    TMaterial* material = scene.NewMaterial();
    m->Polygons()[0].Material = material;
    m->Polygons()[0].Flags.Set(efSelected);
    SelectEdge(*m, 0, 2);
    int flipped = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { flipped = FlipDiagonals(*m, &h); });
    EXPECT_EQ(flipped, 1);
    EXPECT_LT(m->FindEdge(0, 2, false), 0);
    EXPECT_GE(m->FindEdge(1, 3, false), 0);
    const int a = PolygonOver(*m, {1, 2, 3}), b = PolygonOver(*m, {0, 1, 3});
    ASSERT_GE(a, 0) << "wound like the old triangles";
    ASSERT_GE(b, 0);
    EXPECT_EQ(CountLive(*m).Triangles, 2);
    // Shared corners keep the first triangle's UV, the others their own triangle's.
    EXPECT_EQ(UVAt(*m, a, 1), 1);
    EXPECT_EQ(UVAt(*m, a, 2), 2);
    EXPECT_EQ(UVAt(*m, a, 3), 5);
    EXPECT_EQ(UVAt(*m, b, 0), 0);
    EXPECT_EQ(UVAt(*m, b, 1), 1);
    EXPECT_EQ(UVAt(*m, b, 3), 5);
    for (int p : {a, b}) {
        EXPECT_EQ(m->Polygons()[p].Material, material);
        EXPECT_TRUE(m->Polygons()[p].Flags.Has(efSelected));
    }
    // The new diagonal stays selected: flipping again gives the first diagonal back.
    EXPECT_EQ(FlipDiagonals(*m, nullptr), 1);
    EXPECT_GE(m->FindEdge(0, 2, false), 0);
    EXPECT_GE(PolygonOver(*m, {0, 1, 2}), 0);
    EXPECT_GE(PolygonOver(*m, {2, 3, 0}), 0);
    EXPECT_MESH_VALID(*m);
}

TEST(FlipDiagonals, EdgesThatDoNotQualifyAreLeftAlone) {
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<TMeshObj>()> make;
    };
    const TCase cases[] = {
        {"tetrahedron: every other diagonal is an edge",
         [] {
             auto m = MakeTetrahedron();
             SelectEverything(*m);
             return m;
         }},
        {"triangle beside a quad",
         [] {
             auto m = std::make_unique<TMeshObj>();
             const float xy[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0.5f}};
             for (const auto& p : xy) m->AddVertex(TVec3{p[0], p[1], 0});
             const int q[4] = {0, 1, 2, 3}, t[3] = {1, 4, 2};
             m->AddPolygon(nullptr, q, false, false, 0, nullptr);
             m->AddPolygon(nullptr, t, false, false, 0, nullptr);
             SelectEverything(*m);
             return m;
         }},
        {"triangles wound against each other",
         [] {
             auto m = std::make_unique<TMeshObj>();
             const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
             for (const auto& p : xy) m->AddVertex(TVec3{p[0], p[1], 0});
             const int t1[3] = {0, 1, 2}, t2[3] = {0, 3, 2};
             m->AddPolygon(nullptr, t1, false, false, 0, nullptr);
             m->AddPolygon(nullptr, t2, false, false, 0, nullptr);
             SelectEverything(*m);
             return m;
         }},
        {"diagonal not selected",
         [] {
             auto m = MakeTriangleSquare();
             SelectEdge(*m, 0, 1);
             return m;
         }},
        {"one triangle locked",
         [] {
             auto m = MakeTriangleSquare();
             SelectEdge(*m, 0, 2);
             m->Polygons()[1].Flags.Set(efLocked);
             return m;
         }},
        {"diagonal hidden",
         [] {
             auto m = MakeTriangleSquare();
             SelectEdge(*m, 0, 2);
             m->Edges()[m->FindEdge(0, 2, false)].Flags.Set(efHidden);
             return m;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        const TMeshState before = TakeState(*m);
        EXPECT_EQ(FlipDiagonals(*m, nullptr), 0);
        EXPECT_TRUE(SameState(before, TakeState(*m)));
    }
}

TEST(FlipDiagonals, PatchMeshSurfaceFollows) {
    auto m = MakeMixedGrid(4, 3);
    BuildPatches(*m);
    ASSERT_TRUE(m->HaveSpline);
    SelectEverything(*m);
    const TCounts before = CountLive(*m);
    int flipped = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { flipped = FlipDiagonals(*m, &h); });
    EXPECT_GT(flipped, 0);
    EXPECT_EQ(CountLive(*m), before);
    EXPECT_TRUE(ConsistentlyWound(*m));
}

TEST(FlipDiagonals, RandomMeshesStaySound) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        auto m = MakeRandomMesh(seed);
        SelectEverything(*m);
        const TCounts before = CountLive(*m);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { FlipDiagonals(*m, &h); });
        TCounts after = CountLive(*m);
        // A flip may leave UV points without a polygon but never changes the shape counts.
        EXPECT_EQ(after.Vertices, before.Vertices);
        EXPECT_EQ(after.Edges, before.Edges);
        EXPECT_EQ(after.Triangles, before.Triangles);
        EXPECT_EQ(after.Quads, before.Quads);
        EXPECT_TRUE(ConsistentlyWound(*m));
    }
}

// ---- Filling holes ----

TEST(FillHoles, SquareHoleClosesWithOneQuadWoundLikeItsNeighbours) {
    auto m = MakePlaneGrid(3, 3);
    DeletePolygonAt(*m, {5, 6, 10, 9});
    ASSERT_EQ(OpenEdges(*m), 16);
    TObject3DList scene;
    TMaterial* material = scene.NewMaterial();
    TRecordingProgress progress;
    int made = 0;
    {
        TScopedProgress scope(&progress);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { made = FillHoles(*m, &h, false, material); });
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(CountLive(*m).Quads, 9);
    EXPECT_EQ(CountLive(*m).Triangles, 0);
    const int p = PolygonOver(*m, {5, 6, 10, 9});
    ASSERT_GE(p, 0);
    EXPECT_TRUE(m->Polygons()[p].Flags.Has(efSelected));
    EXPECT_TRUE(m->Polygons()[p].Flags.Has(efNew));
    EXPECT_EQ(m->Polygons()[p].Material, material);
    EXPECT_EQ(OpenEdges(*m), 12);
    EXPECT_TRUE(ConsistentlyWound(*m));
    EXPECT_GT(progress.maximum, 0);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    EXPECT_EQ(progress.positions.back(), progress.maximum);
}

TEST(FillHoles, CubeGetsItsMissingFaceBack) {
    for (bool patches : {false, true}) {
        SCOPED_TRACE(patches ? "patch mesh" : "plain mesh");
        auto m = MakeCube();
        DeletePolygonAt(*m, {4, 5, 7, 6});
        if (patches) {
            BuildPatches(*m);
            ASSERT_TRUE(m->HaveSpline);
        }
        int made = 0;
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { made = FillHoles(*m, &h, false); });
        EXPECT_EQ(made, 1);
        const TCounts c = CountLive(*m);
        EXPECT_EQ(c.Vertices, 8);
        EXPECT_EQ(c.Edges, 12);
        EXPECT_EQ(c.Polygons, 6);
        EXPECT_EQ(OpenEdges(*m), 0);
        EXPECT_GE(PolygonOver(*m, {4, 5, 7, 6}), 0) << "facing out like the removed face";
        EXPECT_TRUE(ConsistentlyWound(*m));
    }
}

TEST(FillHoles, TriangularHoleClosesWithATriangle) {
    auto m = MakeTetrahedron();
    DeletePolygonAt(*m, {1, 2, 3});
    EXPECT_EQ(FillHoles(*m, nullptr, false), 1);
    EXPECT_GE(PolygonOver(*m, {1, 2, 3}), 0);
    EXPECT_EQ(OpenEdges(*m), 0);
    EXPECT_TRUE(ConsistentlyWound(*m));
    EXPECT_MESH_VALID(*m);
}

// Vertices s 0, t 1, x 2, y 3, z 4 above a quad on s-t: the triangle s, x, t is a hole (s-x borders
// a triangle, x-t is a wire edge) and so is the wire loop s, y, z, t. The loop's first edge s-y
// has no polygon, so a search that looked for quads at once would take the loop; the triangle pass
// closes the triangle first, after which the loop no longer meets an open edge at s-t.
TEST(FillHoles, TrianglesAreClosedBeforeQuads) {
    TMeshObj m;
    const float xy[8][2] = {{0, 0},    {1, 0},  {0.5f, 0.5f}, {-0.5f, 1},
                            {1.5f, 1}, {0, -1}, {1, -1},      {-0.3f, 0.5f}};
    for (const auto& p : xy) m.AddVertex(TVec3{p[0], p[1], 0});
    const int below[4] = {5, 6, 1, 0}, side[3] = {0, 2, 7};
    m.AddPolygon(nullptr, below, false, false, 0, nullptr);
    m.AddPolygon(nullptr, side, false, false, 0, nullptr);
    const int wires[4][2] = {{1, 2}, {0, 3}, {3, 4}, {4, 1}};
    for (const auto& w : wires) m.AddEdge(w[0], w[1], false, 0, nullptr, false);
    int made = 0;
    ExpectUndoRoundTrip(m, [&](IHistorySaver& h) { made = FillHoles(m, &h, false); });
    EXPECT_EQ(made, 1);
    EXPECT_GE(PolygonOver(m, {0, 1, 2}), 0);
    EXPECT_EQ(CountLive(m).Quads, 1);
    EXPECT_TRUE(ConsistentlyWound(m));
}

// The triangle 0, 1, 2 of the unit square with the wire edges 2-3 and 3-0. The hole is the other
// half, 0, 2, 3; the quad 0, 1, 2, 3 would run twice along the triangle's sides and fold over it.
// The wire edges are made first, so the hole is found from one of them: the new triangle takes
// its winding from the triangle beside it.
TEST(FillHoles, ALoopRunningTwiceAlongATriangleIsNotFilled) {
    TMeshObj m;
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& p : xy) m.AddVertex(TVec3{p[0], p[1], 0});
    m.AddEdge(2, 3, false, 0, nullptr, false);
    m.AddEdge(0, 3, false, 0, nullptr, false);
    const int t[3] = {0, 1, 2};
    m.AddPolygon(nullptr, t, false, false, 0, nullptr);
    int made = 0;
    ExpectUndoRoundTrip(m, [&](IHistorySaver& h) { made = FillHoles(m, &h, false); });
    EXPECT_EQ(made, 1);
    EXPECT_GE(PolygonOver(m, {0, 2, 3}), 0);
    EXPECT_EQ(CountLive(m).Quads, 0);
}

// Two quad holes share the open edge s-t (s 0, t 1) above the quad 2, 3, 1, 0: one through
// s-u (u 4, which borders the triangle 0, 4, 5) and the wire edges u-m, m-t (m 6), one along the
// wire edges s-y, y-n, n-t (y 7, n 8). The edge without a polygon is tried first.
TEST(FillHoles, OpenEdgesWithFewerPolygonsAreTriedFirst) {
    TMeshObj m;
    const float xy[9][2] = {{0, 0}, {1, 0}, {0, -1}, {1, -1}, {0, 1}, {-1, 0.5f}, {1, 1}, {0, 2}, {1, 2}};
    for (const auto& p : xy) m.AddVertex(TVec3{p[0], p[1], 0});
    const int below[4] = {2, 3, 1, 0}, side[3] = {0, 4, 5};
    m.AddPolygon(nullptr, below, false, false, 0, nullptr);
    m.AddPolygon(nullptr, side, false, false, 0, nullptr);
    const int wires[5][2] = {{4, 6}, {6, 1}, {0, 7}, {7, 8}, {8, 1}};
    for (const auto& w : wires) m.AddEdge(w[0], w[1], false, 0, nullptr, false);
    EXPECT_EQ(FillHoles(m, nullptr, false), 1);
    EXPECT_GE(PolygonOver(m, {0, 1, 8, 7}), 0);
    EXPECT_TRUE(ConsistentlyWound(m));
    EXPECT_MESH_VALID(m);
}

TEST(FillHoles, ABordersOwnOutlineIsNotAHole) {
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<TMeshObj>()> make;
    };
    const TCase cases[] = {
        {"free quad", [] { return MakePlaneGrid(1, 1); }},
        {"free triangle",
         [] {
             auto m = std::make_unique<TMeshObj>();
             for (int k = 0; k < 3; ++k) m->AddVertex(TVec3{float(k == 1), float(k == 2), 0});
             const int t[3] = {0, 1, 2};
             m->AddPolygon(nullptr, t, false, false, 0, nullptr);
             return m;
         }},
        {"closed cube", [] { return MakeCube(); }},
        {"strip of two quads", [] { return MakePlaneGrid(2, 1); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        const TMeshState before = TakeState(*m);
        EXPECT_EQ(FillHoles(*m, nullptr, false), 0);
        EXPECT_TRUE(SameState(before, TakeState(*m)));
    }
}

TEST(FillHoles, SelectedOnlyFillsHolesStartingAtASelectedEdge) {
    // A 5 x 3 grid with holes in cells (1, 1) and (3, 1); one edge of the right hole is selected,
    // and one closed edge between two cells of the first row.
    auto m = MakePlaneGrid(5, 3);
    auto at = [](int i, int j) { return j * 6 + i; };
    DeletePolygonAt(*m, {at(1, 1), at(2, 1), at(2, 2), at(1, 2)});
    DeletePolygonAt(*m, {at(3, 1), at(4, 1), at(4, 2), at(3, 2)});
    SelectEdge(*m, at(4, 1), at(4, 2));
    SelectEdge(*m, at(2, 0), at(2, 1));
    int made = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { made = FillHoles(*m, &h, true); });
    EXPECT_EQ(made, 1);
    EXPECT_GE(PolygonOver(*m, {at(3, 1), at(4, 1), at(4, 2), at(3, 2)}), 0);
    EXPECT_LT(PolygonOver(*m, {at(1, 1), at(2, 1), at(2, 2), at(1, 2)}), 0);
    // Filling everything closes the other one.
    EXPECT_EQ(FillHoles(*m, nullptr, false), 1);
    EXPECT_EQ(CountLive(*m).Quads, 15);
    EXPECT_TRUE(ConsistentlyWound(*m));
}

TEST(FillHoles, RandomMeshesStaySoundAndConsistentlyWound) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        auto m = MakeRandomMesh(seed);
        const int polygonsBefore = CountLive(*m).Polygons;
        int made = 0;
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { made = FillHoles(*m, &h, false); });
        EXPECT_EQ(CountLive(*m).Polygons, polygonsBefore + made);
        EXPECT_TRUE(ConsistentlyWound(*m));
        for (int e = 0; e < m->Edges().Count(); ++e) {
            const TEdge& edge = m->Edges()[e];
            if (::IsSkipped(edge.Flags) || edge.UVEdge) continue;
            if (edge.Polygons[0] >= 0 && edge.Polygons[1] >= 0) {
                EXPECT_NE(edge.Polygons[0], edge.Polygons[1]);
            }
        }
        // A second run finds nothing left that it could close.
        EXPECT_EQ(FillHoles(*m, nullptr, false), 0);
    }
}

// ---- Edge loops ----

TEST(EdgeLoop, GridLoopsRunStraightAndStopAtBordersAndPoles) {
    // A 4 x 4 grid, vertex (i, j) numbered j * 5 + i, with one cell (i, j) split into triangles by
    // the diagonal (i, j)-(i+1, j+1) in some cases: split at (2, 2), the vertex (2, 2) gets five
    // edges (a pole); split at (2, 0), the border vertex (2, 0) gets four.
    auto at = [](int i, int j) { return j * 5 + i; };
    using TPairs = std::vector<std::pair<int, int>>;
    struct TCase {
        const char* name;
        std::pair<int, int> split;
        std::pair<int, int> start;
        TPairs expected;
    };
    const TCase cases[] = {
        {"interior row, to the border on both sides",
         {-1, -1},
         {at(1, 2), at(2, 2)},
         {{at(0, 2), at(1, 2)}, {at(1, 2), at(2, 2)}, {at(2, 2), at(3, 2)}, {at(3, 2), at(4, 2)}}},
        {"interior column",
         {-1, -1},
         {at(3, 1), at(3, 2)},
         {{at(3, 0), at(3, 1)}, {at(3, 1), at(3, 2)}, {at(3, 2), at(3, 3)}, {at(3, 3), at(3, 4)}}},
        {"border, to the corners",
         {-1, -1},
         {at(1, 0), at(2, 0)},
         {{at(0, 0), at(1, 0)}, {at(1, 0), at(2, 0)}, {at(2, 0), at(3, 0)}, {at(3, 0), at(4, 0)}}},
        {"row stops at the pole", {2, 2}, {at(0, 2), at(1, 2)}, {{at(0, 2), at(1, 2)}, {at(1, 2), at(2, 2)}}},
        {"border follows the open edge past the diagonal",
         {2, 0},
         {at(0, 0), at(1, 0)},
         {{at(0, 0), at(1, 0)}, {at(1, 0), at(2, 0)}, {at(2, 0), at(3, 0)}, {at(3, 0), at(4, 0)}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakePlaneGrid(4, 4);
        if (c.split.first >= 0) {
            const auto [i, j] = c.split;
            DeletePolygonAt(*m, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            const int t1[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                      t2[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
            m->AddPolygon(nullptr, t1, false, false, 0, nullptr);
            m->AddPolygon(nullptr, t2, false, false, 0, nullptr);
        }
        const int start = m->FindEdge(c.start.first, c.start.second, false);
        int n = 0;
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { n = SelectEdgeLoop(*m, &h, start); });
        EXPECT_EQ(n, int(c.expected.size()));
        std::set<std::pair<int, int>> want(c.expected.begin(), c.expected.end());
        EXPECT_EQ(SelectedEdges(*m), want);
        std::set<int> points, selectedPoints;
        for (auto [a, b] : c.expected) points.insert({a, b});
        for (int v = 0; v < m->Vertices().Count(); ++v)
            if (m->Vertices()[v].Flags.Has(efSelected)) selectedPoints.insert(v);
        EXPECT_EQ(selectedPoints, points);
        EXPECT_TRUE(m->Tags.InUse().Empty()) << "the walk's mark is given back";
    }
}

TEST(EdgeLoop, TubeLoopsCloseAroundAndRunAlong) {
    // 8 points around, 4 rings: ring j's edges are (j*8+i, j*8+i+1).
    struct TCase {
        const char* name;
        int a, b, expected;
    };
    const TCase cases[] = {
        {"inner ring", 9, 10, 8},
        {"border ring", 1, 2, 8},
        {"along the tube", 3, 11, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = MakeTube(8, 4);
        const int start = m->FindEdge(c.a, c.b, false);
        EXPECT_EQ(SelectEdgeLoop(*m, nullptr, start), c.expected);
        EXPECT_EQ(int(SelectedEdges(*m).size()), c.expected);
        for (int e = 0; e < m->Edges().Count(); ++e) EXPECT_FALSE(m->Edges()[e].Flags.Has(efWork));
    }
}

TEST(EdgeLoop, LockedEdgesEndTheWalkAndBadStartsSelectNothing) {
    auto m = MakePlaneGrid(4, 1);
    // Row 0 runs 0..4; the lock on 2-3 stops the walk from 0-1 at point 2.
    m->Edges()[m->FindEdge(2, 3, false)].Flags.Set(efLocked);
    EXPECT_EQ(SelectEdgeLoop(*m, nullptr, m->FindEdge(0, 1, false)), 2);
    EXPECT_EQ(SelectedEdges(*m), (std::set<std::pair<int, int>>{{0, 1}, {1, 2}}));
    EXPECT_EQ(SelectEdgeLoop(*m, nullptr, -1), 0);
    EXPECT_EQ(SelectEdgeLoop(*m, nullptr, m->Edges().Count()), 0);
}

// ---- Polygon rings ----

TEST(PolygonRing, RingsRunAcrossQuadsAndStop) {
    struct TCase {
        const char* name;
        std::function<std::unique_ptr<TMeshObj>()> make;
        int a, b;                               // the start edge
        std::vector<std::vector<int>> expected; // the selected polygons by corners
    };
    // A 5 x 2 grid, vertex (i, j) numbered j * 6 + i.
    auto g = [](int i, int j) { return j * 6 + i; };
    auto cell = [g](int i, int j) {
        return std::vector<int>{g(i, j), g(i + 1, j), g(i + 1, j + 1), g(i, j + 1)};
    };
    // A 6 x 3 mixed grid (vertex (i, j) numbered j * 7 + i): the cells (1, 1) and (4, 1) of the
    // middle row are split into triangles (i, j), (i+1, j), (i+1, j+1) and (i, j), (i+1, j+1), (i, j+1).
    auto x = [](int i, int j) { return j * 7 + i; };
    const TCase cases[] = {
        {"grid row from border to border",
         [] { return MakePlaneGrid(5, 2); },
         g(2, 0),
         g(2, 1),
         {cell(0, 0), cell(1, 0), cell(2, 0), cell(3, 0), cell(4, 0)}},
        {"grid column", [] { return MakePlaneGrid(5, 2); }, g(3, 1), g(4, 1), {cell(3, 0), cell(3, 1)}},
        {"stops at triangles",
         [] { return MakeMixedGrid(6, 3); },
         x(3, 1),
         x(3, 2),
         {{x(2, 1), x(3, 1), x(3, 2), x(2, 2)},
          {x(3, 1), x(4, 1), x(4, 2), x(3, 2)},
          {x(1, 1), x(2, 1), x(2, 2)},
          {x(4, 1), x(5, 2), x(4, 2)}}},
        {"stops before a locked quad",
         [] {
             auto m = MakePlaneGrid(5, 2);
             m->Polygons()[0].Flags.Set(efLocked); // cell (0, 0)
             return m;
         },
         g(2, 0),
         g(2, 1),
         {cell(1, 0), cell(2, 0), cell(3, 0), cell(4, 0)}},
        {"open start edge",
         [] { return MakePlaneGrid(5, 2); },
         g(0, 0),
         g(0, 1),
         {cell(0, 0), cell(1, 0), cell(2, 0), cell(3, 0), cell(4, 0)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        const int start = m->FindEdge(c.a, c.b, false);
        ASSERT_GE(start, 0);
        int n = 0;
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { n = SelectPolygonRing(*m, &h, start); });
        std::set<int> want;
        for (const auto& corners : c.expected) {
            const int p = PolygonOver(*m, corners);
            ASSERT_GE(p, 0);
            want.insert(p);
        }
        EXPECT_EQ(n, int(want.size()));
        EXPECT_EQ(SelectedPolygons(*m), want);
        EXPECT_TRUE(m->Tags.InUse().Empty());
    }
}

TEST(PolygonRing, TubeRingClosesOnItself) {
    auto m = MakeTube(8, 3);
    // The edge 2-10 runs along the tube between its first two rings.
    const int start = m->FindEdge(2, 10, false);
    EXPECT_EQ(SelectPolygonRing(*m, nullptr, start), 8);
    EXPECT_EQ(SelectedPolygons(*m).size(), 8u);
    // Every side crossed is selected: the 8 edges along the tube in the first band.
    EXPECT_EQ(SelectedEdges(*m).size(), 8u);
    for (int p : SelectedPolygons(*m)) EXPECT_LT(m->Polygons()[p].Corners[0].Vertex, 8);
}
