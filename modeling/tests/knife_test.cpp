#include <cmath>
#include <set>
#include <vector>

#include "modeling/meshedit.h"
#include "modeling/tests/topotest.h"
#include "modeling/topology.h"
#include "testsupport/fixtures.h"

namespace {

// A vertical cutting quad (reaching from z = -5 to z = 5) over the line from a to b in the xy plane.
TKnifeQuad Wall(float ax, float ay, float bx, float by) {
    return {{TVec3{ax, ay, -5}, TVec3{bx, by, -5}, TVec3{bx, by, 5}, TVec3{ax, ay, 5}}};
}

// Total area of the live polygons, measured in the xy plane (fan of each polygon).
double AreaXY(TMeshObj& m) {
    double sum = 0;
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        const TPolygon& poly = m.Polygons()[p];
        if (::IsSkipped(poly.Flags)) continue;
        double a = 0;
        for (int i = 0; i < poly.CornerCount; ++i) {
            const TVec3& u = m.Vertex(poly.Corners[i].Vertex).Position;
            const TVec3& v = m.Vertex(poly.Corners[(i + 1) % poly.CornerCount].Vertex).Position;
            a += double(u.x) * v.y - double(v.x) * u.y;
        }
        sum += std::abs(a) / 2;
    }
    return sum;
}

// No two live vertices at one place, no live edge of zero length.
void ExpectNoCoincidentPoints(TMeshObj& m) {
    std::set<std::tuple<float, float, float>> seen;
    for (int v = 0; v < m.Vertices().Count(); ++v) {
        if (::IsSkipped(m.Vertices()[v].Flags)) continue;
        const TVec3& p = m.Vertex(v).Position;
        EXPECT_TRUE(seen.insert({p.x, p.y, p.z}).second)
            << "second vertex at " << p.x << ' ' << p.y << ' ' << p.z;
    }
    for (int e = 0; e < m.Edges().Count(); ++e) {
        const TEdge& edge = m.Edges()[e];
        if (::IsSkipped(edge.Flags) || edge.UVEdge) continue;
        EXPECT_FALSE(m.Vertex(edge.Points[0]).Position == m.Vertex(edge.Points[1]).Position) << "edge " << e;
    }
}

std::vector<int> LiveWith(TMeshObj& m, int flag) {
    std::vector<int> out;
    for (int v = 0; v < m.Vertices().Count(); ++v)
        if (!::IsSkipped(m.Vertices()[v].Flags) && m.Vertices()[v].Flags.Has(flag)) out.push_back(v);
    return out;
}

// The UV point of the polygon corners at the vertex (all must agree; -1 when none has one).
int UVAt(TMeshObj& m, int vertex) {
    int uv = -1;
    for (int p = 0; p < m.Polygons().Count(); ++p) {
        const TPolygon& poly = m.Polygons()[p];
        if (::IsSkipped(poly.Flags)) continue;
        const int c = CornerOf(poly, vertex);
        if (c < 0) continue;
        if (uv >= 0) {
            EXPECT_EQ(poly.Corners[c].UV, uv) << "corners of vertex " << vertex << " differ";
        }
        uv = poly.Corners[c].UV;
    }
    return uv;
}

// A mesh of two separate unit quads, one at y 0..1 and one at y 2..3.
std::unique_ptr<TMeshObj> TwoIslands() {
    auto m = std::make_unique<TMeshObj>();
    for (float y0 : {0.0f, 2.0f}) {
        const int a = m->AddVertex(TVec3{0, y0, 0}), b = m->AddVertex(TVec3{1, y0, 0});
        const int c = m->AddVertex(TVec3{1, y0 + 1, 0}), d = m->AddVertex(TVec3{0, y0 + 1, 0});
        const int q[4] = {a, b, c, d};
        m->AddPolygon(nullptr, q, false, false, 0, nullptr);
    }
    return m;
}

} // namespace

TEST(KnifeCut, AcrossOppositeSidesOfAQuadGivesTwoQuads) {
    auto m = MakePlaneGrid(1, 1);
    SelectEverything(*m);
    int split = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { split = KnifeCut(*m, &h, Wall(0.5f, -1, 0.5f, 2)); });
    EXPECT_EQ(split, 2);
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Vertices, 6);
    EXPECT_EQ(c.Edges, 7);
    EXPECT_EQ(c.Polygons, 2);
    EXPECT_EQ(c.Quads, 2);
    // The new points carry the second mark; the old selection is gone everywhere.
    const std::vector<int> marked = LiveWith(*m, efSelected2);
    ASSERT_EQ(marked.size(), 2u);
    for (int v : marked) EXPECT_FLOAT_EQ(m->Vertex(v).Position.x, 0.5f);
    EXPECT_TRUE(LiveWith(*m, efSelected).empty());
    for (int p = 0; p < m->Polygons().Count(); ++p)
        if (!::IsSkipped(m->Polygons()[p].Flags)) {
            EXPECT_FALSE(Selected(m->Polygons()[p].Flags));
        }
    EXPECT_NEAR(AreaXY(*m), 1.0, 1e-6);
}

TEST(KnifeCut, StrokeMissingEveryEdgeChangesNothing) {
    auto m = MakePlaneGrid(2, 2, 1.0f, true);
    SelectEverything(*m);
    const TMeshState before = TakeState(*m);
    TSwapHistory h(*m);
    // Beside the grid, and one that ends short of the grid's surface.
    EXPECT_EQ(KnifeCut(*m, &h, Wall(5, -1, 5, 3)), 0);
    EXPECT_EQ(
        KnifeCut(*m, &h, {{TVec3{0.5f, -1, 1}, TVec3{0.5f, 3, 1}, TVec3{0.5f, 3, 2}, TVec3{0.5f, -1, 2}}}),
        0);
    EXPECT_TRUE(SameState(before, TakeState(*m)));
    EXPECT_EQ(h.Saved(), 0u);
}

TEST(KnifeCut, ThroughAVertexSplitsFromThatVertex) {
    // The cut runs from the grid point (1, 0) through the middle of the top side of the right quad.
    auto m = MakePlaneGrid(2, 1);
    int split = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { split = KnifeCut(*m, &h, Wall(0.5f, -1, 2, 2)); });
    EXPECT_EQ(split, 1);
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Vertices, 7);
    EXPECT_EQ(c.Polygons, 3);
    EXPECT_EQ(c.Triangles, 1);
    EXPECT_EQ(c.Edges, 9);
    ExpectNoCoincidentPoints(*m);
    // The new edge joins the old point (1, 0) to the new one at (1.5, 1).
    const std::vector<int> made = LiveWith(*m, efSelected2);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(m->Vertex(made[0]).Position.x, 1.5f, 1e-6);
    EXPECT_GE(m->FindEdge(1, made[0], false), 0);
    EXPECT_NEAR(AreaXY(*m), 2.0, 1e-6);
}

TEST(KnifeCut, AlongADiagonalDividesTheQuadAtItsCorners) {
    auto m = MakePlaneGrid(1, 1);
    int split = -1;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { split = KnifeCut(*m, &h, Wall(-1, 2, 2, -1)); });
    EXPECT_EQ(split, 0); // no side was split
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Vertices, 4);
    EXPECT_EQ(c.Triangles, 2);
    EXPECT_GE(m->FindEdge(1, 2, false), 0);
    ExpectNoCoincidentPoints(*m);
}

TEST(KnifeCut, PiecesTileTheGridAndHaveAtMostFourCorners) {
    // Cuts across adjacent sides leave five-cornered pieces unless they are divided further.
    struct TCase {
        const char* Name;
        TKnifeQuad Quad;
        int Split;
    };
    const TCase cases[] = {
        {"corner of one quad", Wall(1.5f, -1, -1, 1.5f), 2},
        {"slanted across the grid", Wall(-1, 0.3f, 4, 2.9f), 0},
        {"steep through several rows", Wall(0.2f, -1, 2.7f, 4), 0},
        {"through a grid point", Wall(0.4f, -1, 1.4f, 4), 0},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        auto m = MakePlaneGrid(3, 3, 1.0f, true);
        int split = 0;
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { split = KnifeCut(*m, &h, k.Quad); });
        if (k.Split) {
            EXPECT_EQ(split, k.Split);
        }
        EXPECT_GT(split, 0);
        EXPECT_NEAR(AreaXY(*m), 9.0, 1e-4);
        ExpectNoCoincidentPoints(*m);
        EXPECT_EQ(CountLive(*m).Vertices, 16 + split);
    }
    // The corner case in detail: a triangle at the corner and a pentagon made into a triangle and
    // a quad.
    auto m = MakePlaneGrid(1, 1);
    EXPECT_EQ(KnifeCut(*m, nullptr, Wall(1.5f, -1, -1, 1.5f)), 2);
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Triangles, 2);
    EXPECT_EQ(c.Quads, 1);
    EXPECT_NEAR(AreaXY(*m), 1.0, 1e-6);
}

TEST(KnifeCut, LimitKeepsTheCutOnOnePiece) {
    struct TCase {
        const char* Name;
        TKnifeLimit Limit;
        int CutIsland; // 0: lower, 1: upper, 2: both
    };
    const TCase cases[] = {
        {"no limit", {}, 2},
        {"upper polygon", {-1, -1, 1}, 1},
        {"lower vertex", {2, -1, -1}, 0},
        {"edge of the upper piece", {-1, -2, -1}, 1},
    };
    for (TCase k : cases) {
        SCOPED_TRACE(k.Name);
        auto m = TwoIslands();
        if (k.Limit.Edge == -2) k.Limit.Edge = m->FindEdge(4, 5, false);
        int split = 0;
        ExpectUndoRoundTrip(
            *m, [&](IHistorySaver& h) { split = KnifeCut(*m, &h, Wall(0.5f, -1, 0.5f, 4), k.Limit); });
        EXPECT_EQ(split, k.CutIsland == 2 ? 4 : 2);
        for (int v : LiveWith(*m, efSelected2)) {
            const float y = m->Vertex(v).Position.y;
            if (k.CutIsland == 0) {
                EXPECT_LT(y, 1.5f);
            } else if (k.CutIsland == 1) {
                EXPECT_GT(y, 1.5f);
            }
        }
    }
}

TEST(KnifeCut, SkipsPolygonsThatCannotBeEdited) {
    auto m = TwoIslands();
    m->Polygon(0).Flags.Set(efLocked);
    TMeshObj* part = m->AddSubMesh("hidden part");
    m->Polygon(1).ElementIndex = int16_t(part->TablePosition());
    part->SetVisible(false);
    EXPECT_EQ(KnifeCut(*m, nullptr, Wall(0.5f, -1, 0.5f, 4)), 0);
    part->SetVisible(true);
    EXPECT_EQ(KnifeCut(*m, nullptr, Wall(0.5f, -1, 0.5f, 4)), 2);
}

TEST(KnifeCut, NewPointsGetInterpolatedUVsSharedAcrossSides) {
    auto m = MakePlaneGrid(2, 2, 1.0f, true);
    const TCounts before = CountLive(*m);
    int split = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { split = KnifeCut(*m, &h, Wall(0.25f, -1, 0.25f, 3)); });
    EXPECT_EQ(split, 3);
    EXPECT_EQ(CountLive(*m).UVVertices, before.UVVertices + 3);
    const std::vector<int> made = LiveWith(*m, efSelected2);
    ASSERT_EQ(made.size(), 3u);
    for (int v : made) {
        const int uv = UVAt(*m, v);
        ASSERT_GE(uv, 0);
        EXPECT_NEAR(m->UVVertex(uv).Position.y, 0.125f, 1e-6); // u: a quarter of the way across 0..0.5
        EXPECT_NEAR(m->UVVertex(uv).Position.z, m->Vertex(v).Position.y / 2, 1e-6);
    }
}

TEST(KnifeCut, KeepsThePatchSurfaceAndRandomMeshesSound) {
    auto grid = MakePlaneGrid(3, 3, 1.0f, true);
    BuildPatches(*grid);
    ExpectUndoRoundTrip(
        *grid, [&](IHistorySaver& h) { EXPECT_GT(KnifeCut(*grid, &h, Wall(-1, 0.3f, 4, 2.6f)), 0); });
    // A closed patch mesh cut all the way round: four sides split, four faces halved.
    auto cube = MakeCube();
    BuildPatches(*cube);
    ExpectUndoRoundTrip(
        *cube, [&](IHistorySaver& h) { EXPECT_EQ(KnifeCut(*cube, &h, Wall(0.1f, -2, 0.1f, 2)), 4); });
    EXPECT_EQ(CountLive(*cube), (TCounts{12, 20, 10, 0, 0, 0, 10}));
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        auto m = MakeRandomMesh(seed);
        const double area = AreaXY(*m);
        ExpectUndoRoundTrip(
            *m, [&](IHistorySaver& h) { EXPECT_GT(KnifeCut(*m, &h, Wall(-1, 0.7f, 7, 4.1f)), 0); });
        EXPECT_NEAR(AreaXY(*m), area, 1e-3 * area);
        ExpectNoCoincidentPoints(*m);
    }
}

TEST(InsertPointOnEdge, SplitsTheQuadsOnAnInteriorEdge) {
    auto m = MakePlaneGrid(2, 1, 1.0f, true);
    const int e = m->FindEdge(1, 4, false);
    int v = -1;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { v = InsertPointOnEdge(*m, &h, e, 0.25f); });
    ASSERT_GE(v, 0);
    EXPECT_NEAR(m->Vertex(v).Position.y, 0.25f, 1e-6);
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.Vertices, 7);
    EXPECT_EQ(c.Edges, 10);
    EXPECT_EQ(c.Triangles, 2);
    EXPECT_EQ(c.Quads, 2);
    EXPECT_EQ(c.UVVertices, 7); // one UV point, shared by both quads
    const int uv = UVAt(*m, v);
    ASSERT_GE(uv, 0);
    EXPECT_NEAR(m->UVVertex(uv).Position.y, 0.5f, 1e-6);
    EXPECT_NEAR(m->UVVertex(uv).Position.z, 0.25f, 1e-6);
    EXPECT_LT(m->FindEdge(1, 4, false), 0);
    EXPECT_NEAR(AreaXY(*m), 2.0, 1e-6);
}

TEST(InsertPointOnEdge, BorderEdgesTrianglesAndRefusals) {
    {
        auto m = MakePlaneGrid(2, 1);
        int v = -1;
        ExpectUndoRoundTrip(
            *m, [&](IHistorySaver& h) { v = InsertPointOnEdge(*m, &h, m->FindEdge(0, 1, false), 0.5f); });
        ASSERT_GE(v, 0);
        const TCounts c = CountLive(*m);
        EXPECT_EQ(c.Vertices, 7);
        EXPECT_EQ(c.Edges, 9);
        EXPECT_EQ(c.Polygons, 3);
        EXPECT_EQ(c.Triangles, 1);
    }
    {
        // Triangles take the point as a fourth corner.
        auto m = MakeTetrahedron();
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_GE(InsertPointOnEdge(*m, &h, 0, 0.5f), 0); });
        const TCounts c = CountLive(*m);
        EXPECT_EQ(c.Polygons, 4);
        EXPECT_EQ(c.Quads, 2);
        EXPECT_EQ(c.Edges, 7);
    }
    {
        auto m = MakePlaneGrid(1, 1, 1.0f, true);
        const TMeshState before = TakeState(*m);
        int uvEdge = -1;
        for (int e = 0; e < m->Edges().Count(); ++e)
            if (m->Edge(e).UVEdge) uvEdge = e;
        EXPECT_EQ(InsertPointOnEdge(*m, nullptr, uvEdge, 0.5f), -1);
        EXPECT_EQ(InsertPointOnEdge(*m, nullptr, 999, 0.5f), -1);
        EXPECT_EQ(InsertPointOnEdge(*m, nullptr, m->FindEdge(0, 1, false), 0.0f), -1);
        m->Edge(m->FindEdge(0, 1, false)).Flags.Set(efLocked);
        EXPECT_EQ(InsertPointOnEdge(*m, nullptr, m->FindEdge(0, 1, false), 0.5f), -1);
        m->Edge(m->FindEdge(0, 1, false)).Flags.Clear(efLocked);
        EXPECT_TRUE(SameState(before, TakeState(*m)));
    }
}

TEST(InsertPointOnEdge, KeepsThePatchSurfaceAndRandomMeshesSound) {
    auto grid = MakePlaneGrid(3, 3, 1.0f, true);
    BuildPatches(*grid);
    ExpectUndoRoundTrip(*grid, [&](IHistorySaver& h) {
        EXPECT_GE(InsertPointOnEdge(*grid, &h, grid->FindEdge(5, 6, false), 0.4f), 0);
    });
    auto m = MakeRandomMesh(7);
    for (int e = 0; e < m->Edges().Count(); e += 9) {
        if (::IsSkipped(m->Edge(e).Flags) || m->Edge(e).UVEdge) continue;
        SCOPED_TRACE(e);
        ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { EXPECT_GE(InsertPointOnEdge(*m, &h, e, 0.3f), 0); });
    }
}

TEST(RemovePoint, WeldsIntoANeighbourOrDeletesALonePoint) {
    auto m = MakePlaneGrid(2, 2);
    const int lone = m->AddVertex(TVec3{5, 5, 5});
    std::vector<int> ring;
    RingEdges(*m, 4, false, ring);
    const int neighbour = m->Edge(ring.front()).Other(4);
    int kept = -1;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { kept = RemovePoint(*m, &h, 4); });
    EXPECT_EQ(kept, neighbour);
    EXPECT_TRUE(m->Vertices()[4].Flags.Has(efDeleted));
    EXPECT_EQ(CountLive(*m).Vertices, 9);
    int result = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { result = RemovePoint(*m, &h, lone); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(m->Vertices()[lone].Flags.Has(efDeleted));
    EXPECT_EQ(RemovePoint(*m, nullptr, lone), -1);
    EXPECT_EQ(RemovePoint(*m, nullptr, -1), -1);
}

namespace {

// A 2 x 1 UV grid whose right quad has UV points of its own on the middle column (a seam),
// placed `offset` to the right of the left quad's; every UV point selected.
std::unique_ptr<TMeshObj> SeamGrid(float offset) {
    auto m = MakePlaneGrid(2, 1, 1.0f, true);
    const int a = m->AddUVVertex(0.5f + offset, 0.0f), b = m->AddUVVertex(0.5f + offset, 1.0f);
    const int p = m->Edge(m->FindEdge(1, 2, false)).Polygons[0];
    const int uvs[4] = {a, 2, 5, b};
    m->SetPolygonUVs(p, uvs, nullptr);
    SelectEverything(*m);
    return m;
}

} // namespace

TEST(WeldUVVertices, JoinsASeamAroundEachVertex) {
    auto m = SeamGrid(0.0f);
    ASSERT_EQ(CountLive(*m).UVEdges, 8);
    int merged = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { merged = WeldUVVertices(*m, &h, 0.001f); });
    EXPECT_EQ(merged, 2);
    const TCounts c = CountLive(*m);
    EXPECT_EQ(c.UVVertices, 6); // the points no corner uses any more are gone
    EXPECT_EQ(c.UVEdges, 7);    // the middle UV side is shared again
    EXPECT_GE(UVAt(*m, 1), 0);
    EXPECT_GE(UVAt(*m, 4), 0);
}

TEST(WeldUVVertices, LeavesDistantOrUnselectedPointsAlone) {
    {
        auto m = SeamGrid(0.1f);
        const TMeshState before = TakeState(*m);
        EXPECT_EQ(WeldUVVertices(*m, nullptr, 0.05f), 0);
        EXPECT_TRUE(SameState(before, TakeState(*m)));
    }
    {
        auto m = SeamGrid(0.0f);
        for (int u = 0; u < m->UVVertices().Count(); ++u) m->UVVertex(u).Flags.Exclude(efSelectionSet);
        EXPECT_EQ(WeldUVVertices(*m, nullptr, 0.001f), 0);
    }
}

TEST(WeldUVVertices, PointsOfOnePolygonMoveTogetherWithoutMerging) {
    // The right quad's UV corner at shape vertex 1 is a new point just above UV point 1, which the
    // same quad uses at its corner at vertex 4: merging them would collapse that quad's UV side.
    auto m = MakePlaneGrid(2, 1, 1.0f, true);
    const int a = m->AddUVVertex(0.5f, 0.0005f);
    const int p = m->Edge(m->FindEdge(1, 2, false)).Polygons[0];
    const int uvs[4] = {a, 2, 5, 1};
    m->SetPolygonUVs(p, uvs, nullptr);
    SelectEverything(*m);
    const TCounts before = CountLive(*m);
    int merged = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { merged = WeldUVVertices(*m, &h, 0.001f); });
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(CountLive(*m), before);
    EXPECT_TRUE(m->UVVertex(1).Position == m->UVVertex(a).Position);
    EXPECT_NE(m->Polygon(p).Corners[0].UV, m->Polygon(p).Corners[3].UV);
}

TEST(WeldUVVertices, NeighboursShareTheirUVSideEvenWhenItsEdgeWasFullAtFirst) {
    // Quads B = 1-4-5-2 and A = 0-1-2-3 share shape edge 1-2 but not UV point P at vertex 1 (B
    // has P2 just above it). Triangle C, elsewhere, shares UV edge P-Q with A, so when B takes P
    // that edge is full and B's side gets one of its own; C then moves off it (its P merges into
    // P3 at vertex 7). A and B must end up sharing one UV edge over P-Q.
    TMeshObj m;
    const float xy[11][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1},
                             {5, 0}, {6, 0}, {5, 1}, {7, 0}, {7, 1}};
    for (const auto& p : xy) m.AddVertex(TVec3{p[0], p[1], 0});
    enum { P, Q, A0, A3, P2, B4, B5, C2, P3, D1, D2 };
    const float uv[11][2] = {{0.5f, 0.5f}, {0.5f, 0.9f}, {0.1f, 0.1f},    {0.1f, 0.9f},
                             {0.5f, 0.5005f}, {0.9f, 0.1f}, {0.9f, 0.9f}, {0.3f, 0.3f},
                             {0.5005f, 0.5f}, {0.7f, 0.3f}, {0.7f, 0.7f}};
    for (const auto& u : uv) m.AddUVVertex(u[0], u[1]);
    auto add = [&](std::vector<int> v, std::vector<int> u) {
        return m.AddPolygon(nullptr, v, false, false, 0, nullptr, u);
    };
    const int b = add({1, 4, 5, 2}, {P2, B4, B5, Q});
    const int a = add({0, 1, 2, 3}, {A0, P, Q, A3});
    add({6, 7, 8}, {Q, P, C2});
    add({7, 9, 10}, {P3, D1, D2});
    SelectEverything(m);
    ExpectUndoRoundTrip(m, [&](IHistorySaver& h) { EXPECT_EQ(WeldUVVertices(m, &h, 0.001f), 2); });
    EXPECT_EQ(m.Polygon(b).Corners[3].UVEdge, m.Polygon(a).Corners[1].UVEdge);
    EXPECT_EQ(CountLive(m).UVEdges, 13);
}

TEST(WeldUVVertices, RandomMeshStaysSound) {
    auto m = MakeRandomMesh(11);
    // Give every polygon its own UV points, so every grid point carries a seam.
    for (int p = 0; p < m->Polygons().Count(); ++p) {
        const TPolygon poly = m->Polygon(p);
        if (::IsSkipped(poly.Flags)) continue;
        int uvs[4];
        for (int i = 0; i < poly.CornerCount; ++i) {
            const TVec3 at = m->UVVertex(poly.Corners[i].UV).Position;
            uvs[i] = m->AddUVVertex(at.y, at.z);
        }
        m->SetPolygonUVs(p, std::span<const int>(uvs, poly.CornerCount), nullptr);
    }
    SelectEverything(*m);
    int merged = 0;
    ExpectUndoRoundTrip(*m, [&](IHistorySaver& h) { merged = WeldUVVertices(*m, &h, 1e-4f); });
    EXPECT_GT(merged, 0);
    // Every grid point's corners now share one UV point.
    for (int v = 0; v < m->Vertices().Count(); ++v)
        if (!::IsSkipped(m->Vertices()[v].Flags)) UVAt(*m, v);
}
