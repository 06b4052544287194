#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/meshobj.h"
#include "geometry/meshcheck.h"
#include "platform/messagebox.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"
#include "testsupport/meshcompare.h"
#include "testsupport/swaphistory.h"

namespace {
int Quad(TMeshObj& m, int a, int b, int c, int d, bool refuse = false, bool rejectDup = false,
         IHistorySaver* h = nullptr) {
    const int k[4] = {a, b, c, d};
    return m.AddPolygon(nullptr, k, rejectDup, refuse, 0, h);
}

int Tri(TMeshObj& m, int a, int b, int c, bool refuse = false) {
    const int k[3] = {a, b, c};
    return m.AddPolygon(nullptr, k, false, refuse, 0, nullptr);
}

std::vector<int> Ring(TMeshObj& m, int point, bool uv = false) {
    std::vector<int> r;
    for (int n = m.FirstNeighbour(point, uv); n >= 0; n = m.NextNeighbour()) r.push_back(n);
    return r;
}
} // namespace

TEST(AddVertex, NewPointsStartWithTheirDefaults) {
    TMeshObj m;
    TVertex t;
    t.Position = {1, 2, 3};
    t.Word = 77;
    t.Flags.Set(efSelected);
    t.Partner = 5;
    const int i = m.AddVertex(t, nullptr, 3);
    const TVertex& v = m.Vertex(i);
    EXPECT_EQ(v.Position, (TVec3{1, 2, 3}));
    EXPECT_EQ(v.Word, 77);
    EXPECT_EQ(v.Flags, TElementFlags::Bit(efNew)) << "only the new mark; nothing is taken from the template";
    EXPECT_EQ(v.ElementIndex, 3);
    EXPECT_EQ(v.FirstEdge, -1);
    EXPECT_EQ(v.Partner, -1);
    EXPECT_EQ(m.Vertices().FindWork(i), nullptr) << "no scratch data until a pass asks for it";
    EXPECT_EQ(m.Vertices().Work(i).SaveIndex, -1);
    EXPECT_EQ(v.Unnamed, -1);
    EXPECT_EQ(v.Weight, 1.0f / 3.0f);
    EXPECT_EQ(m.Bounds[0].Max.pos, (TVec3{1, 2, 3}));
    EXPECT_EQ(m.UVVertex(m.AddUVVertex(0.25f, 0.75f)).Position, (TVec3{0, 0.25f, 0.75f}));
}

TEST(AddVertex, MergingAnswersTheLowestLiveExactMatch) {
    TMeshObj m;
    for (int i = 0; i < 10; ++i) m.AddVertex(TVec3{float(i), 0, 0});
    m.AddVertex(TVec3{7, 0, 0}); // a second point at 7, added while merging was off: index 10
    m.SetMergePoints(true);
    EXPECT_EQ(m.AddVertex(TVec3{7, 0, 0}), 7);
    EXPECT_EQ(m.Vertices().Count(), 11);
    EXPECT_EQ(m.AddVertex(TVec3{std::nextafter(7.0f, 8.0f), 0, 0}), 11) << "one bit off is another point";
    EXPECT_EQ(m.AddVertex(TVec3{-0.0f, 0, -0.0f}), 0) << "-0.0 and 0.0 are the same coordinate";
    // A deleted point is never merged into.
    m.Vertices().Delete(7);
    EXPECT_EQ(m.AddVertex(TVec3{7, 0, 0}), 10);
    // Its slot is reused by the next new point, which is then found at its new place.
    EXPECT_EQ(m.AddVertex(TVec3{5, 5, 5}), 7);
    EXPECT_EQ(m.AddVertex(TVec3{5, 5, 5}), 7);
    // The template's word is carried over to the merged point too.
    TVertex t;
    t.Position = {3, 0, 0};
    t.Word = 9;
    EXPECT_EQ(m.AddVertex(t, nullptr, 0), 3);
    EXPECT_EQ(m.Vertex(3).Word, 9);
    m.SetMergePoints(false);
    EXPECT_EQ(m.AddVertex(TVec3{3, 0, 0}), 12);
}

TEST(AddVertex, MergingAfterPointsWereMovedNeedsTheIndexRebuilt) {
    TMeshObj m;
    m.SetMergePoints(true);
    m.AddVertex(TVec3{0, 0, 0});
    m.AddVertex(TVec3{1, 0, 0});
    m.Vertex(1).Position = {2, 0, 0};
    m.InvalidatePointIndex();
    EXPECT_EQ(m.AddVertex(TVec3{2, 0, 0}), 1);
    EXPECT_EQ(m.AddVertex(TVec3{1, 0, 0}), 2);
}

TEST(AddEdge, OrdersEndsSharesAndRefuses) {
    TMeshObj m;
    for (int i = 0; i < 10; ++i) m.AddVertex(TVec3{float(i), 0, 0});
    const int e = m.AddEdge(9, 3, false, 0, nullptr, false);
    EXPECT_EQ(m.Edge(e).P1(), 3);
    EXPECT_EQ(m.Edge(e).P2(), 9);
    EXPECT_EQ(m.AddEdge(-1, 3, false, 0, nullptr, false), -1);
    EXPECT_EQ(m.AddEdge(3, 10, false, 0, nullptr, false), -1) << "a point outside the list";
    EXPECT_NE(m.AddEdge(3, 9, false, 0, nullptr, false), e) << "without sharing every call makes an edge";
    m.ShareEdges = true;
    const int first = m.FindEdge(3, 9, false);
    EXPECT_EQ(first, e);
    EXPECT_EQ(m.AddEdge(9, 3, false, 0, nullptr, false), e);
    // With the first edge full, sharing takes the next edge between the points with a free slot
    // (the one made without sharing above); only when all are full is a new one made, or -1.
    m.Edge(e).Polygons[0] = 100;
    m.Edge(e).Polygons[1] = 101;
    const int second = m.AddEdge(3, 9, true, 0, nullptr, false);
    EXPECT_NE(second, e);
    EXPECT_EQ(m.AddEdge(3, 9, false, 0, nullptr, false), second);
    m.Edge(second).Polygons[0] = 102;
    m.Edge(second).Polygons[1] = 103;
    EXPECT_EQ(m.AddEdge(3, 9, true, 0, nullptr, false), -1) << "all full and refusing";
    const int fresh = m.AddEdge(3, 9, false, 0, nullptr, false);
    EXPECT_GT(fresh, second);
    m.Edge(e).Polygons[0] = m.Edge(e).Polygons[1] = -1;
    m.Edge(second).Polygons[0] = m.Edge(second).Polygons[1] = -1;
    EXPECT_MESH_VALID(m);
    // Empty edges beside each other on the same points are leftovers, which the tidiness check names.
    EXPECT_EQ(CheckLeftoverEdges(m).size(), 3u);
}

TEST(AddPolygon, BuildsSidesLinksAndDirections) {
    TMeshObj m;
    for (int i = 0; i < 4; ++i) m.AddVertex(TVec3{float(i & 1), float(i >> 1), 0});
    const int p = Quad(m, 0, 1, 3, 2);
    const TPolygon& pg = m.Polygon(p);
    EXPECT_EQ(pg.CornerCount, 4);
    EXPECT_EQ(pg.Flags, TElementFlags::Bit(efNew));
    EXPECT_EQ(pg.Patch, -1);
    // Sides 0->1, 1->3, 3->2, 2->0: the last two run downwards; first side in bit 3.
    EXPECT_EQ(pg.SideDirections, 0b0011);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(m.Edge(pg.Corners[c].Edge).Polygons[0], p);
        EXPECT_EQ(pg.Corners[c].UV, -1);
        EXPECT_EQ(pg.Corners[c].UVEdge, -1);
    }
    EXPECT_EQ(m.Edges().Count(), 4);
    EXPECT_EQ(Ring(m, 0), (std::vector<int>{1, 2}));
    EXPECT_EQ(m.FindPolygonByCorners(std::vector<int>{3, 2, 0, 1}), p) << "any rotation of the loop";
    EXPECT_EQ(m.FindPolygonByCorners(std::vector<int>{0, 1, 3}), -1);
    EXPECT_MESH_VALID(m);
}

TEST(AddPolygon, BadInputGivesPlaceholdersOrMinusOne) {
    TMeshObj m;
    for (int i = 0; i < 6; ++i) m.AddVertex(TVec3{float(i), float(i * i), 0});
    struct Case {
        std::vector<int> corners;
        bool placeholder; // otherwise -1
    } cases[] = {
        {{0, 1, 6}, true},           // index equal to the vertex count
        {{0, -2, 1}, true},          // negative index
        {{0, 1, 1}, true},           // repeated corner
        {{0, 1, 2, 3, 4}, false},    // five corners
        {{0, 1}, false},             // two corners
    };
    for (const auto& c : cases) {
        const int before = m.Polygons().Count();
        const int p = m.AddPolygon(nullptr, c.corners, false, false, 0, nullptr);
        if (c.placeholder) {
            ASSERT_GE(p, 0);
            EXPECT_EQ(m.Polygon(p).Flags, TElementFlags::Bit(efTransient)) << "a placeholder carries only this";
            EXPECT_EQ(m.Polygon(p).CornerCount, 0);
        } else {
            EXPECT_EQ(p, -1);
            EXPECT_EQ(m.Polygons().Count(), before);
        }
    }
    EXPECT_EQ(m.Edges().Count(), 0);
    // Duplicates: the existing polygon, or a placeholder when rejecting.
    const int t = Tri(m, 0, 1, 2);
    EXPECT_EQ(Tri(m, 1, 2, 0), t);
    const int k[3] = {2, 0, 1};
    const int dup = m.AddPolygon(nullptr, k, true, false, 0, nullptr);
    EXPECT_NE(dup, t);
    EXPECT_TRUE(::IsSkipped(m.Polygon(dup).Flags));
    EXPECT_MESH_VALID(m);
}

TEST(AddPolygon, AThirdPolygonOnAnEdgeGetsADuplicateEdge) {
    TMeshObj m;
    for (int i = 0; i < 5; ++i) m.AddVertex(TVec3{float(i), float(i % 2), float(i / 3)});
    Tri(m, 0, 1, 2);
    Tri(m, 1, 0, 3);
    const int shared = m.FindEdge(0, 1, false);
    const TEdge before = m.Edge(shared);
    const int third = Tri(m, 0, 1, 4);
    ASSERT_GE(third, 0);
    const int side = m.Polygon(third).Corners[0].Edge;
    EXPECT_NE(side, shared);
    EXPECT_EQ(m.Edge(side).P1(), 0);
    EXPECT_EQ(m.Edge(side).P2(), 1);
    EXPECT_EQ(m.Edge(side).Polygons[0], third);
    EXPECT_EQ(m.Edge(shared).Polygons[0], before.Polygons[0]);
    EXPECT_EQ(m.Edge(shared).Polygons[1], before.Polygons[1]);
    EXPECT_MESH_VALID(m);
}

TEST(AddPolygon, APolygonOnADuplicateEdgeIsFoundAgain) {
    // Three triangles on edge 0-1: the third sits on the duplicate edge. Adding it again answers
    // it (or a placeholder when duplicates are rejected) instead of making a second one.
    TMeshObj m;
    for (int i = 0; i < 5; ++i) m.AddVertex(TVec3{float(i), float(i % 2), float(i / 3)});
    Tri(m, 0, 1, 2);
    Tri(m, 1, 0, 3);
    const int third = Tri(m, 0, 1, 4);
    const int polygons = m.Polygons().Count(), edges = m.Edges().Count();
    EXPECT_EQ(Tri(m, 4, 1, 0), third);
    EXPECT_EQ(m.FindPolygonByCorners(std::vector<int>{1, 4, 0}), third);
    const int k[3] = {0, 1, 4};
    const int placeholder = m.AddPolygon(nullptr, k, true, false, 0, nullptr);
    EXPECT_TRUE(m.Polygon(placeholder).Flags.Has(efTransient));
    EXPECT_EQ(m.Polygons().Count(), polygons + 1);
    EXPECT_EQ(m.Edges().Count(), edges);
    EXPECT_MESH_VALID(m);
}

// A polygon whose side lies beside others on a full edge sits on a second edge between the same
// points; looking it up by its corners (in any rotation or direction) still finds it, so that it
// is not added twice.
TEST(AddPolygon, APolygonOnASecondEdgeIsFoundByItsCorners) {
    const std::vector<std::vector<int>> lookups = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    for (const std::vector<int>& corners : lookups) {
        SCOPED_TRACE(::testing::PrintToString(corners));
        TMeshObj m;
        for (int i = 0; i < 6; ++i) m.AddVertex(TVec3{float(i % 3), float(i / 3), float(i * i)});
        Tri(m, 1, 2, 4);
        Tri(m, 2, 1, 5); // side 1-2 is full now
        const int quad = Quad(m, 0, 1, 2, 3);
        ASSERT_NE(m.Polygon(quad).Corners[1].Edge, m.FindEdge(1, 2, false)) << "the quad is on a second edge";
        EXPECT_EQ(m.FindPolygonByCorners(corners), quad);
        const int polygons = m.Polygons().Count(), edges = m.Edges().Count();
        EXPECT_EQ(m.AddPolygon(nullptr, corners, false, false, 0, nullptr), quad);
        const int rejected = m.AddPolygon(nullptr, corners, true, false, 0, nullptr);
        EXPECT_TRUE(::IsSkipped(m.Polygon(rejected).Flags));
        EXPECT_EQ(m.Polygons().Count(), polygons + 1) << "only the placeholder";
        EXPECT_EQ(m.Edges().Count(), edges);
        EXPECT_MESH_VALID(m);
    }
}

TEST(AddPolygon, RefusedSideLeavesNothingBehind) {
    TMeshObj m;
    for (int i = 0; i < 6; ++i) m.AddVertex(TVec3{float(i), float(i % 3), float(i / 2)});
    Tri(m, 0, 1, 2);
    Tri(m, 1, 0, 3);
    const int polys = m.Polygons().Count(), edges = m.Edges().Count();
    // Sides 4-5 and 5-0 would be new edges; 0-1 is full and refused.
    EXPECT_EQ(Quad(m, 4, 5, 0, 1, true), -1);
    EXPECT_EQ(m.Polygons().Count(), polys);
    EXPECT_EQ(m.Edges().Count(), edges) << "no stray edges";
    EXPECT_EQ(m.FindEdge(4, 5, false), -1);
    EXPECT_MESH_VALID(m);
}

TEST(AddPolygon, UVCornersMakeUVEdgesInTheUVRings) {
    auto m = MakePlaneGrid(2, 1, 1.0f, true);
    const TPolygon& p = m->Polygon(0);
    ASSERT_GE(p.Corners[0].UVEdge, 0);
    const TEdge& ue = m->Edge(p.Corners[0].UVEdge);
    EXPECT_EQ(ue.UVEdge, 1);
    EXPECT_EQ(Ring(*m, 1, true), (std::vector<int>{0, 4, 2})) << "in the order the UV edges were made";
    EXPECT_EQ(p.UVSideDirections, p.SideDirections) << "UV points are numbered like the vertices here";
    EXPECT_MESH_VALID(*m);

    // A UV point that is a mirror image passes its mark to the UV edges it makes.
    TMeshObj n;
    for (int i = 0; i < 3; ++i) n.AddVertex(TVec3{float(i), float(i * i), 0});
    for (int i = 0; i < 3; ++i) n.AddUVVertex(float(i), 0);
    n.UVVertex(2).Flags.Set(efMirrorImage);
    const int k[3] = {0, 1, 2};
    const int pi = n.AddPolygon(nullptr, k, false, false, 0, nullptr, k);
    EXPECT_FALSE(n.Edge(n.Polygon(pi).Corners[0].UVEdge).Flags.Has(efMirrorImage));
    EXPECT_TRUE(n.Edge(n.Polygon(pi).Corners[1].UVEdge).Flags.Has(efMirrorImage));
}

TEST(SetPolygonUVs, ReplacesUVCornersAndDropsUnusedUVEdges) {
    auto m = MakePlaneGrid(1, 1, 1.0f, true);
    const int extra = m->AddUVVertex(5, 5);
    const int oldEdge = m->Polygon(0).Corners[1].UVEdge;
    m->SetPolygonUVs(0, std::vector<int>{0, 1, extra, 2}, nullptr);
    const TPolygon& p = m->Polygon(0);
    EXPECT_EQ(p.Corners[2].UV, extra);
    EXPECT_TRUE(m->Edge(oldEdge).Flags.Has(efDeleted) || m->Edge(oldEdge).Points[1] == extra)
        << "the unused UV edge 1-3 goes (its slot may carry a new edge already)";
    EXPECT_EQ(m->FindEdge(1, 3, true), -1);
    EXPECT_GE(m->FindEdge(1, extra, true), 0);
    EXPECT_EQ(Ring(*m, 3, true), (std::vector<int>{}));
    m->SetPolygonUVs(0, std::vector<int>{0, 1, 2}, nullptr); // wrong count: nothing
    EXPECT_EQ(m->Polygon(0).Corners[2].UV, extra);
    EXPECT_MESH_VALID(*m);
}

TEST(EdgeRing, LinkingAnEdgeTwiceIsReported) {
    TRecordingMessageBox box;
    TScopedMessageBox guard(&box);
    TMeshObj m;
    for (int i = 0; i < 4; ++i) m.AddVertex(TVec3{float(i), 0, 0});
    const int e0 = m.AddEdge(0, 1, false, 0, nullptr, false);
    const int e1 = m.AddEdge(0, 2, false, 0, nullptr, false);
    m.AddEdge(0, 3, false, 0, nullptr, false);
    for (int e : {e0, e1}) {
        try {
            m.LinkEdgeToVertex(0, e, nullptr, false);
            FAIL() << "edge " << e << " linked twice";
        } catch (const EMethodError& err) {
            EXPECT_EQ(std::string(err.what()), "already link!  i :" + std::to_string(e) + " p1: 0 ed: " + std::to_string(e));
        }
    }
    EXPECT_EQ(box.Calls().size(), 2u);
    EXPECT_THROW(m.LinkEdgeToVertex(3, e0, nullptr, false), EMethodError) << "the edge does not end there";
    EXPECT_MESH_VALID(m);
}

TEST(EdgeRing, HighValenceRingsAreFineAndALoopIsAnError) {
    // A fan whose centre has more edges than any fixed step limit would allow.
    TMeshObj m;
    const int n = 70000;
    m.AddVertex(TVec3{0, 0, 0});
    for (int i = 1; i <= n; ++i) {
        m.AddVertex(TVec3{float(i), 1, 0});
        m.AddEdge(0, i, false, 0, nullptr, false);
    }
    EXPECT_EQ(m.FindEdge(0, n, false), n - 1);
    m.Vertex(0).RingTail = -1; // forget the hint: linking must walk all 70000 edges
    m.AddVertex(TVec3{-1, 0, 0});
    EXPECT_NO_THROW(m.AddEdge(0, n + 1, false, 0, nullptr, false));
    // Now close the ring on itself: walks must stop with the loop message.
    m.Edge(n).NextAround[0] = 5;
    m.Vertex(0).RingTail = -1;
    m.AddVertex(TVec3{-2, 0, 0});
    try {
        m.AddEdge(0, n + 2, false, 0, nullptr, false);
        FAIL() << "looping ring not detected";
    } catch (const EMethodError& e) {
        EXPECT_STREQ(e.what(), "頂点リンクが無限ループになっています!");
    }
    EXPECT_EQ(m.FindEdge(0, -5, false), -1);
    EXPECT_EQ(m.FindEdge(0, n + 3, false), -1) << "finding ends quietly on a looping ring";
}

TEST(EdgeRing, UnlinkLinkFirstAndClean) {
    TMeshObj m;
    for (int i = 0; i < 5; ++i) m.AddVertex(TVec3{float(i), 0, 0});
    int e[4];
    for (int i = 0; i < 4; ++i) e[i] = m.AddEdge(0, i + 1, false, 0, nullptr, false);
    EXPECT_EQ(Ring(m, 0), (std::vector<int>{1, 2, 3, 4}));
    m.UnlinkEdgeFromVertex(0, e[3], nullptr); // the tail
    m.UnlinkEdgeFromVertex(0, e[0], nullptr); // the head
    EXPECT_EQ(Ring(m, 0), (std::vector<int>{2, 3}));
    m.LinkEdgeFirst(0, e[0], nullptr);
    EXPECT_EQ(Ring(m, 0), (std::vector<int>{1, 2, 3}));
    m.LinkEdgeToVertex(0, e[3], nullptr, false); // appends after the unlink moved the tail
    EXPECT_EQ(Ring(m, 0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_MESH_VALID(m);

    m.Edges().Delete(e[0]);
    m.Edges().Delete(e[2]);
    m.CleanEdgeRing(0, false, nullptr);
    EXPECT_EQ(Ring(m, 0), (std::vector<int>{2, 4}));
    // Deleted edges stay in the other ends' rings until those are cleaned too; then their slots
    // can take new edges.
    m.CleanEdgeRing(1, false, nullptr);
    m.CleanEdgeRing(3, false, nullptr);
    EXPECT_EQ(m.AddEdge(1, 2, false, 0, nullptr, false), e[0]);
    EXPECT_EQ(Ring(m, 2), (std::vector<int>{0, 1}));
    EXPECT_MESH_VALID(m);
    // A ring that reaches an edge not ending at the point is reported.
    m.Vertex(3).FirstEdge = e[3];
    EXPECT_THROW(m.CleanEdgeRing(3, false, nullptr), EMethodError);
}

TEST(History, CreatedRecordsAreSavedAsTransientAndUndoRestoresTheMesh) {
    auto m = MakeCube();
    auto reference = MakeCube();
    // An isolated point gets its first edge inside an undoable step.
    const int lone = m->AddVertex(TVec3{5, 5, 5});
    reference->AddVertex(TVec3{5, 5, 5});
    TSwapHistory h(*m);
    const int v = m->AddVertex(TVec3{2, 2, 2}, &h, 0);
    const int k[3] = {lone, v, 0};
    ASSERT_GE(m->AddPolygon(nullptr, k, false, false, 0, &h), 0);
    ASSERT_GT(h.Saved(), 0u);
    EXPECT_MESH_VALID(*m);
    h.Exchange(); // undo
    // The created records came back as transient placeholders of their slots.
    EXPECT_TRUE(::IsSkipped(m->Vertex(v).Flags));
    EXPECT_EQ(m->Vertex(lone).FirstEdge, -1) << "the point's empty ring must come back too";
    EXPECT_MESH_VALID(*m);
    h.Exchange(); // redo
    EXPECT_MESH_VALID(*m);
    EXPECT_EQ(m->Polygons().Count(), 7);
    h.Exchange(); // undo again; the lone point can take a new edge without a broken ring
    const int other = m->AddVertex(TVec3{6, 6, 6});
    EXPECT_NO_THROW(m->AddEdge(lone, other, false, 0, nullptr, false));
    EXPECT_MESH_VALID(*m);
}

TEST(History, UndoOfAnAddedPolygonGivesBackIdenticalRecords) {
    auto m = MakeCube();
    auto reference = MakeCube();
    for (auto* mesh : {m.get(), reference.get()})
        for (int i = 0; i < mesh->Vertices().Count(); ++i) mesh->Vertex(i).Flags.Clear(efHistory);
    TSwapHistory h(*m);
    const int a = m->AddVertex(TVec3{0, 0, 3}, &h, 0);
    const int k[3] = {4, 5, a};
    ASSERT_GE(m->AddPolygon(nullptr, k, false, false, 0, &h), 0);
    h.Exchange();
    // Same records, apart from the transient leftovers at the end of the lists.
    for (int i = 0; i < reference->Vertices().Count(); ++i)
        EXPECT_EQ(m->Vertex(i).Position, reference->Vertex(i).Position);
    for (int i = 0; i < reference->Edges().Count(); ++i) {
        EXPECT_EQ(m->Edge(i).NextAround[0], reference->Edge(i).NextAround[0]) << "edge " << i;
        EXPECT_EQ(m->Edge(i).NextAround[1], reference->Edge(i).NextAround[1]) << "edge " << i;
        EXPECT_EQ(m->Edge(i).Polygons[1], reference->Edge(i).Polygons[1]) << "edge " << i;
    }
    for (int i = reference->Edges().Count(); i < m->Edges().Count(); ++i)
        EXPECT_TRUE(m->Edge(i).Flags.Has(efTransient));
}

TEST(SubMeshes, ShareTheRootsListsAndNameRecordsByTablePosition) {
    TMeshObj root;
    TMeshObj* part = root.AddSubMesh("part");
    EXPECT_TRUE(part->IsSubMesh());
    EXPECT_EQ(&part->Vertices(), &root.Vertices());
    const int v = part->AddVertex(TVec3{1, 1, 1}, nullptr, part->TablePosition());
    EXPECT_EQ(root.Vertex(v).ElementIndex, 1);
    EXPECT_EQ(root.TableEntry(root.Vertex(v).ElementIndex), part);
    EXPECT_EQ(part->ListOwner(), &root);
}

TEST(Fixtures, AreValidClosedMeshes) {
    auto cube = MakeCube();
    auto tet = MakeTetrahedron();
    auto grid = MakePlaneGrid(4, 3, 0.5f, true);
    EXPECT_MESH_VALID(*cube);
    EXPECT_MESH_VALID(*tet);
    EXPECT_MESH_VALID(*grid);
    EXPECT_EQ(cube->Edges().Count(), 12);
    EXPECT_EQ(tet->Edges().Count(), 6);
    for (auto* m : {cube.get(), tet.get()})
        for (int e = 0; e < m->Edges().Count(); ++e)
            EXPECT_FALSE(m->Edge(e).HasFreeSlot()) << "closed: every edge carries two polygons";
    EXPECT_EQ(grid->Polygons().Count(), 12);
    EXPECT_EQ(grid->Edges().Count(), 31 * 2) << "cage edges and UV edges";
}
