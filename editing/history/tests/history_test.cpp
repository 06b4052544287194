/*
 * Tests the undo history manager: records are pushed into blocks bounded by BeginBlock and
 * EndBlock, bound to a mesh or to the scene, filled as vertices, edges, polygons, elements and
 * materials are saved, and then walked by Undo and Redo. The fixture holds a scene, a history and
 * a window, and has helpers that add a history-managed cube and push, bind and fill geometry
 * records. The call order matters: a geometry record is bound with SetTarget and has its marks
 * cleared before anything is saved, and element and material records need an owner window before
 * they record. Several tests run tables of cases, and each case builds its own THistoryManager so
 * the cases stay apart.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/history/historymanager.h"
#include "geometry/material.h"
#include "geometry/objectlist.h"
#include "platform/log.h"
#include "testsupport/fixtures.h"
#include "testsupport/invariants.h"
#include "testsupport/meshcompare.h"

namespace {

// A polygon object that counts its own destruction, to see which record frees it.
struct TCountedMesh : TMeshObj {
    // Keeps a pointer to a counter the caller owns; the counter must outlive the mesh, because the
    // destructor writes through it.
    explicit TCountedMesh(int* freed) : freed_(freed) {}
    // Each destruction adds one, so a count of two would show the same mesh freed twice.
    ~TCountedMesh() override { ++*freed_; }
    int* freed_;
};

// Members are destroyed in reverse order, so the history goes before the scene it records, and the
// log sink goes before the log it points to.
class HistoryTest : public ::testing::Test {
protected:
    // A cube in the scene, managed by the history.
    TMeshObj& AddCube(const char* name = "cube") {
        // The mesh is released from its unique_ptr and handed to the scene as a raw pointer, so
        // the returned reference lives as long as the scene.
        TMeshObj* m = MakeCube().release();
        m->Name = name;
        // Element records refuse elements without this flag, as
        // ElementRecordsNeedManagedElementsAndAWindow shows, so every fixture cube sets it.
        m->ManagedByHistory = true;
        scene.AddElement(m);
        return *m;
    }
    // One recording step on a mesh: push a geometry record, bind it and clear the marks.
    THistoryCreatePoly* Record(TMeshObj& m, const char* what = "Move") {
        // Push keeps the record and returns a raw pointer to it, usable while the record stays in
        // the history.
        auto* r = history.Push(std::make_unique<THistoryCreatePoly>(), what);
        r->SetTarget(&m);
        // Clearing the marks after binding lets this record save vertices that an earlier record
        // marked; without it SaveVertexCopy answers -1 for them.
        history.ClearHistoryMarks(m);
        return r;
    }
    static void Move(TMeshObj& m, IHistorySaver& r, int v, float dz) {
        // The vertex is saved before it is changed, so the copy holds the old position that Undo
        // puts back.
        r.SaveVertex(v, false, {});
        m.Vertex(v).Position.z += dz;
    }
    // A block that moves vertex v by dz.
    void MoveBlock(TMeshObj& m, int v, float dz, const char* what = "Move") {
        // One Begin and End pair around one push gives one block holding one record.
        history.BeginBlock();
        Move(m, *Record(m, what), v, dz);
        history.EndBlock();
    }
    THistoryElementModify* ElementRecord(const char* what) {
        auto* r = history.Push(std::make_unique<THistoryElementModify>(scene), what);
        r->SetOwnerWindow(&window);
        return r;
    }
    std::vector<std::string> Descriptions() const {
        std::vector<std::string> d;
        // Indices run from the oldest kept record to the newest, so front() is the oldest
        // description.
        for (int i = 0; i < history.RecordCount(); ++i) d.push_back(history.Record(i)->Description());
        return d;
    }

    TRecordingLog log;
    TScopedLogSink sink{&log};
    TObject3DList scene;
    THistoryManager history;
    IHistoryWindow window;
};

// ---------------------------------------------------------------------------------------------
// Blocks

TEST_F(HistoryTest, BlocksFormFromNestingAndContent) {
    TMeshObj& m = AddCube();
    // depth is how many BeginBlock levels wrap the pushes, and blocks and records are the counts
    // expected after the last EndBlock. In the table, three levels with two saving records give 1
    // and 2; two levels whose records save nothing give 0 and 0; a lone push with no block and
    // nothing saved still gives 1 and 1.
    struct Case {
        const char* name;
        int depth;  // nested BeginBlock levels
        bool saves; // whether the records save anything
        bool insideBlock;
        int blocks, records;
    } cases[] = {
        {"nested pairs form one block", 3, true, true, 1, 2},
        {"an empty block leaves nothing", 2, false, true, 0, 0},
        {"a lone push forms a block even when empty", 0, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryManager h;
        for (int d = 0; d < c.depth; ++d) h.BeginBlock();
        // Inside a block two records are pushed, so nesting can be seen to merge them into one
        // block; outside a block a single push is enough.
        for (int k = 0; k < (c.insideBlock ? 2 : 1); ++k) {
            auto* r = h.Push(std::make_unique<THistoryModifyGeometry>(), "Move");
            r->SetTarget(&m);
            h.ClearHistoryMarks(m);
            // Record k moves vertex k by 0.5, so the two records touch vertices 0 and 1.
            if (c.saves) Move(m, *r, k, 0.5f);
            if (c.insideBlock) {
                // While any nesting level is open no block is counted, even after a record has
                // been pushed.
                EXPECT_EQ(h.BlockCount(), 0) << "no block before the outermost end";
            }
        }
        for (int d = 0; d < c.depth; ++d) h.EndBlock();
        EXPECT_EQ(h.BlockCount(), c.blocks);
        EXPECT_EQ(h.RecordCount(), c.records);
        // CanUndo holds exactly when at least one block was formed.
        EXPECT_EQ(h.CanUndo(), c.blocks > 0);
        EXPECT_FALSE(h.BlockOpen());
        if (c.saves) {
            // One Undo reverts every record of the block, so both moved vertices return and the
            // mesh equals a fresh cube.
            h.Undo();
            EXPECT_MESHES_EQUAL(m, *MakeCube());
        }
    }
}

TEST_F(HistoryTest, BlocksCloseOnEveryExitPath) {
    TMeshObj& m = AddCube();
    try {
        // Each scope ends a block level in its destructor, so unwinding from the throw closes both
        // levels.
        THistoryBlockScope outer(history);
        THistoryBlockScope inner(history);
        Move(m, *Record(m, "Weld"), 0, 1.0f);
        // The throw comes after the vertex moved, and the saved Weld record still forms a block.
        throw EMethodError("failed half-way");
    } catch (const EMethodError&) {
    }
    EXPECT_FALSE(history.BlockOpen());
    EXPECT_EQ(history.BlockCount(), 1);

    // Two levels are opened and deliberately left open around one record.
    history.BeginBlock();
    history.BeginBlock();
    Move(m, *Record(m, "Left open"), 1, 1.0f);
    // The first call closes every open level at once and returns true; the second finds none open
    // and returns false.
    EXPECT_TRUE(history.CloseAbandonedBlock());
    EXPECT_FALSE(history.CloseAbandonedBlock());
    EXPECT_EQ(history.BlockCount(), 2);
    EXPECT_EQ(history.NestingDepth(), 0);
    // The two undos revert "Left open" and then "Weld", leaving the cube as it started.
    history.Undo();
    history.Undo();
    EXPECT_MESHES_EQUAL(m, *MakeCube());
}

TEST_F(HistoryTest, DepthEvictsTheOldestBlockAndMovesThePosition) {
    TMeshObj& m = AddCube();
    // The default depth is ten blocks, which the eleven pushes below exceed by one.
    ASSERT_EQ(history.MaxBlocks(), 10);
    // b % 8 cycles the vertices: steps 0 to 7 move vertices 0 to 7, and steps 8, 9 and 10 move
    // vertices 0, 1 and 2 again.
    for (int b = 0; b < 11; ++b) MoveBlock(m, b % 8, 1.0f, ("step " + std::to_string(b)).c_str());
    EXPECT_EQ(history.BlockCount(), 10);
    EXPECT_EQ(history.RecordCount(), 10);
    EXPECT_EQ(history.CurrentBlock(), 9);
    EXPECT_EQ(history.CurrentRecord(), 9);
    // The eleventh push evicted step 0, so every block shifts down one place and the current block
    // is 9, not 10.
    EXPECT_EQ(Descriptions().front(), "step 1");
    for (int b = 0; b < 10; ++b) history.Undo();
    EXPECT_FALSE(history.CanUndo());
    // Step 0 is kept in the mesh: vertex 0 moved once by it; the others are back.
    auto cube = MakeCube();
    // Vertex 0 was moved by step 0 and by step 8; undoing the ten kept steps reverts only step 8,
    // leaving +1.
    EXPECT_EQ(m.Vertex(0).Position.z, cube->Vertex(0).Position.z + 1.0f);
    // Vertices 1 to 7 were moved only by kept steps, so all of them are back at the cube's
    // positions.
    for (int v = 1; v < 8; ++v) EXPECT_EQ(m.Vertex(v).Position, cube->Vertex(v).Position) << v;
}

TEST_F(HistoryTest, PushAfterUndoFreesTheRedoBranch) {
    TMeshObj& m = AddCube();
    MoveBlock(m, 0, 1.0f, "first");
    history.BeginBlock();
    auto* r = Record(m, "Add point");
    // Passing the record makes the creation undoable; the cube has eight vertices, so the new
    // point lands in slot 8.
    const int added = m.AddVertex(TVec3{5, 5, 5}, r);
    history.EndBlock();
    ASSERT_EQ(added, 8);
    history.Undo();
    // The undone point keeps its slot, so Redo can bring it back at the same index.
    EXPECT_TRUE(m.Vertex(added).Flags.Has(efTransient)) << "an undone point is a transient placeholder";
    EXPECT_TRUE(history.CanRedo());

    // Pushing after an Undo drops the undone "Add point" block from the list.
    MoveBlock(m, 1, 1.0f, "second");
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"first", "second"}));
    // Dropping that record frees its placeholder, which marks slot 8 deleted.
    EXPECT_TRUE(m.Vertex(added).Flags.Has(efDeleted)) << "the dropped record freed what it created";
    // An unrecorded AddVertex takes the first free slot, which is slot 8 again.
    EXPECT_EQ(m.AddVertex(TVec3{7, 7, 7}), added) << "its slot is reused";
    EXPECT_MESH_VALID(m);
}

TEST_F(HistoryTest, UndoTwiceRedoTwiceRestoresEveryRecord) {
    TMeshObj& m = AddCube();
    // The reference takes the same steps with a null saver, so it shows the expected mesh with
    // nothing recorded.
    auto reference = MakeCube();
    // Step one moves two points; step two adds a point and a face over it.
    auto stepOne = [](TMeshObj& t, IHistorySaver* r) {
        for (int v : {0, 3}) {
            // With a null record nothing is saved and only the move is applied.
            if (r) r->SaveVertex(v, false, {});
            t.Vertex(v).Position.x += 0.25f;
        }
    };
    auto stepTwo = [](TMeshObj& t, IHistorySaver* r) {
        // The new point takes slot 8; the triangle's edges come after the cube's twelve edges.
        const int top = t.AddVertex(TVec3{0, 0, 2}, r);
        const int corners[3] = {4, 5, top};
        t.AddPolygon(nullptr, corners, false, false, 0, r);
        return top;
    };
    stepOne(*reference, nullptr);
    stepTwo(*reference, nullptr);

    history.BeginBlock();
    stepOne(m, Record(m, "Move"));
    history.EndBlock();
    history.BeginBlock();
    const int top = stepTwo(m, Record(m, "Make face"));
    history.EndBlock();
    ASSERT_TRUE(MeshesEqual(m, *reference));

    // EXPECT_MESH_VALID is checked after each Undo, so a half-undone state must also be a valid
    // mesh.
    history.Undo();
    EXPECT_MESH_VALID(m);
    history.Undo();
    EXPECT_MESH_VALID(m);
    auto cube = MakeCube();
    // Both undos restore the eight cube points moved or kept by the two steps.
    for (int v = 0; v < 8; ++v) EXPECT_EQ(m.Vertex(v).Position, cube->Vertex(v).Position) << v;
    // The added point and every edge from index 12 up stay as skipped slots rather than being
    // removed, so Redo finds the same indices.
    EXPECT_TRUE(::IsSkipped(m.Vertex(top).Flags));
    for (int e = 12; e < m.Edges().Count(); ++e) EXPECT_TRUE(::IsSkipped(m.Edge(e).Flags)) << e;
    history.Redo();
    history.Redo();
    // Replaying both steps in order must rebuild exactly the mesh the unrecorded steps built.
    EXPECT_MESHES_EQUAL(m, *reference);
    EXPECT_MESH_VALID(m);
    EXPECT_FALSE(history.CanRedo());
}

TEST_F(HistoryTest, SlotsFollowTheDeletedMarkThroughUndoAndRedo) {
    TMeshObj& m = AddCube();
    // The point is added outside any record and lands in slot 8.
    const int extra = m.AddVertex(TVec3{3, 3, 3});
    history.BeginBlock();
    auto* r = Record(m, "Delete point");
    // The point is saved before the delete, so Undo can bring it back with its data.
    r->SaveVertex(extra, false, {});
    m.Vertices().Delete(extra);
    history.EndBlock();

    history.Undo();
    EXPECT_FALSE(m.Vertex(extra).Flags.Has(efDeleted));
    const int whileBack = m.AddVertex(TVec3{4, 4, 4});
    // A slot restored by Undo is live again, so AddVertex must choose another one.
    EXPECT_NE(whileBack, extra) << "a point brought back by undo is not reused";
    EXPECT_EQ(m.Vertex(extra).Position, (TVec3{3, 3, 3}));
    // The probe point is removed again before Redo.
    m.Vertices().Delete(whileBack);

    history.Redo();
    EXPECT_TRUE(m.Vertex(extra).Flags.Has(efDeleted));
    // After Redo marks it deleted once more, slot 8 is free and is the one reused.
    EXPECT_EQ(m.AddVertex(TVec3{5, 5, 5}), extra) << "deleted again by redo: reusable";
}

TEST_F(HistoryTest, SkinEntryTravelsWithTheVertex) {
    TMeshObj& m = AddCube();
    // Skin data is set before recording; vertex 5's rest position stays at the default TVec3{}.
    m.Vertices().Skin(2).RestPosition = TVec3{1, 2, 3};
    m.Vertices().Skin(2).DeformerWeights[0] = 200;
    history.BeginBlock();
    auto* r = Record(m, "Weight");
    // Saving a vertex copies its skin entry as well, so changing the weight afterwards can be
    // undone.
    r->SaveVertex(2, false, {});
    m.Vertices().Skin(2).DeformerWeights[0] = 10;
    r->SaveVertex(5, false, {});
    m.Vertices().Skin(5).RestPosition = TVec3{9, 9, 9};
    history.EndBlock();

    history.Undo();
    EXPECT_EQ(m.Vertices().Skin(2).DeformerWeights[0], 200);
    // Vertex 5 never had a rest position set, so Undo brings back the default.
    EXPECT_EQ(m.Vertices().Skin(5).RestPosition, TVec3{});
    history.Redo();
    EXPECT_EQ(m.Vertices().Skin(2).DeformerWeights[0], 10);
    EXPECT_EQ(m.Vertices().Skin(5).RestPosition, (TVec3{9, 9, 9}));
}

TEST_F(HistoryTest, RevertToSavedRestoresExactFloats) {
    TMeshObj& m = AddCube();
    // The start values include a tiny and a repeating fraction, so any rounding on the way back
    // would show in the bitwise compare below.
    const float start[3] = {0.1f, 1e-7f, -3.3333333f};
    m.Vertex(1).Position = TVec3{start[0], start[1], start[2]};
    m.Vertex(1).Weight = 0.33333334f;
    m.UVVertices().Add(ZeroRecord<TVertex>());
    m.UVVertex(0).Position = TVec3{0, 0.7f, 0.1f};
    history.BeginBlock();
    auto* r = Record(m, "Drag");
    r->SaveVertex(1, false, {});
    // The true argument saves UV vertex 0 rather than vertex 0, as the checks on UVVertex(0) bear
    // out.
    r->SaveVertex(0, true, {});
    for (int move = 1; move <= 3; ++move) {
        // Each pass reverts to the saved copies and then applies a larger change, the way a drag
        // re-applies from its start.
        r->RevertToSaved();
        m.Vertex(1).Position.x += 0.1f * float(move);
        m.Vertex(1).Position.y *= 3.7f;
        m.Vertex(1).Weight = 1.0f;
        m.UVVertex(0).Position.y += 0.013f;
    }
    r->RevertToSaved();
    history.EndBlock();
    // memcmp compares bit patterns, so the restore must give back exactly the same floats, not
    // just close ones.
    EXPECT_EQ(std::memcmp(&m.Vertex(1).Position, start, sizeof start), 0);
    EXPECT_EQ(m.Vertex(1).Weight, 0.33333334f);
    EXPECT_EQ(m.UVVertex(0).Position.y, 0.7f);
    // Reverting restores the values but leaves the vertex marked as saved by this record.
    EXPECT_TRUE(m.Vertex(1).Flags.Has(efHistory));
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(HistoryTest, SaveAnswersTheCopyOrMinusOne) {
    TMeshObj& m = AddCube();
    auto unbound = std::make_unique<THistoryModifyGeometry>();
    // A record with no target saves nothing and answers -1.
    EXPECT_EQ(unbound->SaveVertexCopy(0, false, {}), -1) << "no target";

    auto* r = Record(m);
    // The answer is the index of the new copy in the record's saved list; a second save of the
    // same vertex answers -1.
    EXPECT_EQ(r->SaveVertexCopy(3, false, {}), 0) << "the first copy is at 0";
    EXPECT_EQ(r->SaveVertexCopy(3, false, {}), -1) << "saved once";
    EXPECT_EQ(r->SaveVertexCopy(4, false, {}), 1);
    // Indices below zero or past the cube's eight vertices answer -1.
    EXPECT_EQ(r->SaveVertexCopy(-1, false, {}), -1);
    EXPECT_EQ(r->SaveVertexCopy(99, false, {}), -1);
    // Edges and polygons keep their own copy lists, each starting at 0.
    EXPECT_EQ(r->SaveEdgeCopy(0, {}), 0);
    EXPECT_EQ(r->SaveEdgeCopy(0, {}), -1);
    EXPECT_EQ(r->SavePolygonCopy(5, {}), 0);
    EXPECT_EQ(r->SavePolygonCopy(5, {}), -1);

    // With the inherit mark off, a vertex flagged efInherit is still saved, but its copy drops
    // that flag.
    m.SetInheritMark(false);
    m.Vertex(6).Flags.Set(efInherit);
    // Vertices 3 and 4 took copies 0 and 1, so vertex 6 gets copy 2.
    EXPECT_EQ(r->SaveVertexCopy(6, false, TElementFlags::Bit(efHistorySaved)), 2);
    const TVertex& copy = r->SavedVertices()[2].Record;
    EXPECT_FALSE(copy.Flags.Has(efInherit)) << "bit 2 is cleared in copies";
    EXPECT_TRUE(copy.Flags.Has(efHistorySaved)) << "the caller's extra flags are set";
}

TEST_F(HistoryTest, ClearingMarksTouchesOnlyWhatWasSaved) {
    TMeshObj& m = AddCube();
    // efWork is an unrelated flag, here only to show that clearing leaves it alone.
    m.Vertex(7).Flags.Set(efWork);
    auto* r = Record(m);
    r->SaveVertex(2, false, {});
    r->SaveEdge(4, {});
    r->SavePolygon(1, {});
    ASSERT_TRUE(m.Vertex(2).Flags.Has(efHistory));
    // Only the vertex, edge and polygon this record saved lose their efHistory mark.
    history.ClearHistoryMarks(m);
    EXPECT_FALSE(m.Vertex(2).Flags.Has(efHistory));
    EXPECT_FALSE(m.Edge(4).Flags.Has(efHistory));
    EXPECT_FALSE(m.Polygon(1).Flags.Has(efHistory));
    EXPECT_TRUE(m.Vertex(7).Flags.Has(efWork));
    auto* next = Record(m);
    // With the marks cleared, the next record's first copy is again index 0.
    EXPECT_EQ(next->SaveVertexCopy(2, false, {}), 0) << "a new record saves the vertex again";

    m.Vertex(5).Flags.Set(efHistory); // copied in with a record, not saved by any record
    // The static form walks every vertex, so it also clears vertex 5, which no record saved.
    THistoryManager::ClearAllHistoryMarks(m);
    for (int v = 0; v < 8; ++v) EXPECT_FALSE(m.Vertex(v).Flags.Has(efHistory)) << v;
}

// ---------------------------------------------------------------------------------------------
// Mended faults

TEST_F(HistoryTest, UndoWithNothingToUndoKeepsThePosition) {
    TMeshObj& m = AddCube();
    // Undo on an empty history leaves the position at -1.
    history.Undo();
    EXPECT_EQ(history.CurrentBlock(), -1);
    MoveBlock(m, 0, 1.0f);
    history.Undo();
    // The second Undo finds nothing left, and the position stays -1 rather than going lower, so
    // one Redo re-applies block 0.
    history.Undo();
    EXPECT_EQ(history.CurrentBlock(), -1);
    EXPECT_EQ(history.CurrentRecord(), -1);
    history.Redo();
    EXPECT_EQ(history.CurrentBlock(), 0) << "redo finds the step again";
    EXPECT_EQ(m.Vertex(0).Position.z, MakeCube()->Vertex(0).Position.z + 1.0f);
}

TEST_F(HistoryTest, LoweringTheDepthDropsTheOldestBlocks) {
    TMeshObj& m = AddCube();
    // Five blocks named "0" to "4" each move vertex 0; after the given number of undos the depth
    // is lowered to 2. All applied keeps "3" and "4" with current 1; one undone keeps the same two
    // with current 0, on "3"; all five undone keeps nothing and the current block becomes -1.
    struct Case {
        const char* name;
        int undone; // steps undone before lowering
        std::vector<std::string> kept;
        int currentBlock;
    } cases[] = {
        {"all applied", 0, {"3", "4"}, 1},
        {"one undone", 1, {"3", "4"}, 0},
        {"all undone: the redo branch cannot outlive its base", 5, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryManager h;
        for (int b = 0; b < 5; ++b) {
            h.BeginBlock();
            auto* r = h.Push(std::make_unique<THistoryModifyGeometry>(), std::to_string(b));
            r->SetTarget(&m);
            h.ClearHistoryMarks(m);
            Move(m, *r, 0, 1.0f);
            h.EndBlock();
        }
        for (int u = 0; u < c.undone; ++u) h.Undo();
        // A depth of 0 is ignored, and all five blocks stay.
        h.SetMaxBlocks(0);
        EXPECT_EQ(h.BlockCount(), 5) << "0 changes nothing";
        h.SetMaxBlocks(2);
        EXPECT_EQ(h.MaxBlocks(), 2);
        std::vector<std::string> kept;
        for (int i = 0; i < h.RecordCount(); ++i) kept.push_back(h.Record(i)->Description());
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(h.CurrentBlock(), c.currentBlock);
        while (h.CanRedo()) h.Redo();
        while (h.CanUndo()) h.Undo();
    }
}

TEST_F(HistoryTest, DroppedElementRecordsFreeOnlyWhatTheyOwn) {
    // Step A creates the element, step B (optional) deletes it, then some steps are undone and a
    // new step C is pushed (dropping the undone ones), then the depth is lowered.
    struct Case {
        // The Create step records the new mesh and the optional Delete step removes it; then some
        // steps are undone, a Select step drops the undone ones, and SetMaxBlocks evicts the
        // oldest. freed is checked right after SetMaxBlocks, and inScene only while the mesh still
        // lives.
        const char* name;
        bool deleteStep;
        int undos;
        int maxBlocks;
        int freed; // after the depth change
        bool inScene;
    } cases[] = {
        {"creation dropped applied: the scene keeps it", false, 0, 1, 0, true},
        {"creation dropped undone: freed", false, 1, 10, 1, false},
        {"creation evicted after a later step deleted it: left to that step", true, 0, 2, 0, false},
        {"deletion dropped applied: freed", true, 0, 1, 1, false},
        {"deletion dropped undone: the scene keeps it", true, 1, 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int freed = 0;
        {
            // Each case has its own scene and history, so their destruction at the closing brace
            // is counted too.
            TObject3DList s;
            THistoryManager h;
            // This object exists before any step and is the one the Select step records.
            TMeshObj* before = s.NewObject("before");
            before->ManagedByHistory = true;
            // Each step is one element record in a block of its own.
            auto step = [&](const char* what, TElement* e, int kind) {
                h.BeginBlock();
                auto* r = h.Push(std::make_unique<THistoryElementModify>(s), what);
                r->SetOwnerWindow(&window);
                r->RecordElement(e, kind);
                h.EndBlock();
            };
            // The counted mesh is added to the scene first and then recorded as created.
            auto* mesh = new TCountedMesh(&freed);
            s.AddElement(mesh);
            step("Create", mesh, hrCreated);
            if (c.deleteStep) step("Delete", mesh, hrDeleted);
            for (int u = 0; u < c.undos; ++u) h.Undo();
            // Pushed after the undos, Select drops every undone step.
            step("Select", before, hrStateChange);
            // Depth 1 keeps only Select; depth 2 keeps Delete and Select, evicting Create; depth
            // 10 evicts nothing.
            h.SetMaxBlocks(c.maxBlocks);
            EXPECT_EQ(freed, c.freed);
            if (!freed) {
                EXPECT_EQ(s.IndexOf(mesh) >= 0, c.inScene);
            }
            if (!freed && !c.inScene) {
                // The deleting step still holds it: undoing that step brings it back.
                while (h.CanUndo()) h.Undo();
                // Undoing Select and then Delete brings the mesh back at index 1, right after
                // "before".
                EXPECT_EQ(s.IndexOf(mesh), 1);
                EXPECT_FALSE(mesh->Deleted());
            }
        }
        // Once the scene and history are gone, every case has freed the mesh exactly once.
        EXPECT_EQ(freed, 1) << "freed exactly once in the end";
    }
}

TEST_F(HistoryTest, ModifiedFollowsTheSavedStep) {
    TMeshObj& m = AddCube();
    EXPECT_FALSE(history.Modified());
    MoveBlock(m, 0, 1.0f);
    MoveBlock(m, 1, 1.0f);
    EXPECT_TRUE(history.Modified());
    EXPECT_FALSE(history.Saved());
    // MarkSaved takes the current step as the saved one.
    history.MarkSaved();
    EXPECT_FALSE(history.Modified());
    EXPECT_TRUE(history.Saved());

    // Undo leaves the saved step; the following Redo returns to it.
    history.Undo();
    EXPECT_TRUE(history.Modified()) << "save, then undo: the document differs from the file";
    history.Redo();
    EXPECT_FALSE(history.Modified());

    // A block whose record saved nothing is dropped, so neither the position nor Modified changes.
    history.BeginBlock();
    Record(m, "Nothing");
    history.EndBlock();
    EXPECT_FALSE(history.Modified()) << "a step that changed nothing";

    // With two blocks already there, the next push evicts the first one. The saved step stays on
    // the second move, although its index shifts from 1 to 0.
    history.SetMaxBlocks(2);
    MoveBlock(m, 2, 1.0f); // evicts the oldest block
    EXPECT_TRUE(history.Modified());
    // One Undo returns to the second move, which is the saved step.
    history.Undo();
    EXPECT_FALSE(history.Modified()) << "eviction does not shift the saved step";
    history.Undo();
    EXPECT_TRUE(history.Modified());

    // The timer marks an autosave as due while the document is modified.
    history.AutoSaveTimerFired();
    EXPECT_TRUE(history.AutoSaveDue());
    // SetModified(false) clears the flag without taking the step as saved, so Saved is false
    // later.
    history.SetModified(false);
    EXPECT_FALSE(history.Modified());
    history.AutoSaveTimerFired();
    // The timer fires again, and the push that follows clears the due flag.
    MoveBlock(m, 3, 1.0f);
    EXPECT_FALSE(history.AutoSaveDue()) << "cleared by a push";
    EXPECT_FALSE(history.Saved());
}

TEST_F(HistoryTest, MemoryBudgetDropsTheOldestBlocks) {
    TMeshObj& m = AddCube();
    // The default budget is 512 MiB.
    EXPECT_EQ(history.MemoryBudget(), size_t(512) << 20);
    for (int b = 0; b < 4; ++b) {
        history.BeginBlock();
        auto* r = Record(m, std::to_string(b).c_str());
        // Every block saves all eight vertices, so the blocks are about the same size, and record
        // 3 serves as the size of one block.
        for (int v = 0; v < 8; ++v) Move(m, *r, v, 1.0f);
        history.EndBlock();
    }
    const size_t perBlock = history.Record(3)->MemoryBytes();
    // A budget of two blocks keeps the newest two, "2" and "3".
    history.SetMemoryBudget(perBlock * 2);
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"2", "3"}));
    // A budget of one byte fits no block, yet the newest is kept.
    history.SetMemoryBudget(1);
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"3"})) << "the newest step stays";
    history.Undo();
    // Undoing "3" leaves the three earlier moves of +1, so vertex 0 sits 3 above the cube.
    EXPECT_EQ(m.Vertex(0).Position.z, MakeCube()->Vertex(0).Position.z + 3.0f);
}

// ---------------------------------------------------------------------------------------------
// Elements and materials

TEST_F(HistoryTest, DeletedTopLevelElementReturnsAtItsPosition) {
    TMeshObj& a = AddCube("a");
    TMeshObj& b = AddCube("b");
    TMeshObj& c = AddCube("c");
    // Selection is part of what the delete records, and Undo gives it back.
    b.SetSelected(true);
    history.BeginBlock();
    // Recording hrDeleted performs the delete: b leaves the scene, is marked deleted and is
    // deselected.
    ElementRecord("Delete")->RecordElement(&b, hrDeleted);
    history.EndBlock();
    EXPECT_EQ(scene.ElementCount(), 2);
    EXPECT_TRUE(b.Deleted());
    EXPECT_FALSE(b.Selected());

    // Two rounds check that b keeps index 1 through repeated undo and redo.
    for (int round = 0; round < 2; ++round) {
        history.Undo();
        ASSERT_EQ(scene.ElementCount(), 3);
        EXPECT_EQ(scene.Element(0), &a);
        EXPECT_EQ(scene.Element(1), &b);
        EXPECT_EQ(scene.Element(2), &c);
        EXPECT_FALSE(b.Deleted());
        EXPECT_TRUE(b.Selected());
        EXPECT_TRUE(b.Visible());
        history.Redo();
        EXPECT_EQ(scene.IndexOf(&b), -1);
        EXPECT_TRUE(b.Deleted());
    }
    // The test ends with b back in the scene.
    history.Undo();
}

TEST_F(HistoryTest, ElementRecordsNeedManagedElementsAndAWindow) {
    TMeshObj* loose = scene.NewObject("loose");
    auto* r = history.Push(std::make_unique<THistoryElementModify>(scene), "Hide");
    // loose is not yet managed by the history, so this call only logs.
    r->RecordElement(loose, hrStateChange);
    EXPECT_TRUE(log.Contains("Isn't managed element by HistoryManager."));
    loose->ManagedByHistory = true;
    r->RecordElement(loose, hrStateChange);
    // Without an owner window the call logs again, and the record still holds nothing.
    EXPECT_TRUE(log.Contains("Yet recorded ObjectWindowForm's instance!"));
    EXPECT_FALSE(r->HasContent());
    r->SetOwnerWindow(&window);
    // The third call captures visibility and the name before they change, so Undo and Redo swap
    // both.
    r->RecordElement(loose, hrStateChange);
    loose->SetVisible(false);
    loose->Name = "renamed";
    history.Undo();
    EXPECT_TRUE(loose->Visible());
    EXPECT_EQ(loose->Name, "loose");
    history.Redo();
    EXPECT_FALSE(loose->Visible());
    EXPECT_EQ(loose->Name, "renamed");
}

TEST_F(HistoryTest, SplineSwitchesComingBackRebuildEverySurfaceTheyTurnOn) {
    // The spline command turns two objects back into polygon meshes in one record; Undo turns
    // both on again, and each must get its surface, not only the record's first object.
    struct TRecordingServices : IMeshServices {
        // Records every mesh whose surface is rebuilt, in call order.
        std::vector<TMeshObj*> rebuilt;
        void RebuildPatches(TMeshObj& m) override { rebuilt.push_back(&m); }
    } services;
    // SetMeshServices returns the services it replaces; the guard puts them back when the test
    // leaves its scope.
    struct TGuard {
        IMeshServices* old;
        ~TGuard() { SetMeshServices(old); }
    } guard{SetMeshServices(&services)};
    TMeshObj& a = AddCube("a");
    TMeshObj& b = AddCube("b");
    TMeshObj& c = AddCube("c");
    // a and b have splines on; c keeps its spline on and is switched from type 1 to type 0 below.
    a.HaveSpline = b.HaveSpline = true;
    c.HaveSpline = true, c.SplineType = 1;
    history.BeginBlock();
    auto* r = ElementRecord("Toggle SplineMesh");
    // Each of a and b is recorded before its spline is turned off.
    for (TMeshObj* m : {&a, &b}) {
        r->RecordElement(m, hrStateChange);
        m->HaveSpline = false;
    }
    r->RecordElement(&c, hrStateChange);
    c.SplineType = 0;
    history.EndBlock();

    history.Undo();
    EXPECT_TRUE(a.HaveSpline && b.HaveSpline);
    EXPECT_EQ(c.SplineType, 1);
    // Both lists are sorted so that the compare ignores the order of the rebuilds.
    std::sort(services.rebuilt.begin(), services.rebuilt.end());
    std::vector<TMeshObj*> all{&a, &b, &c};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(services.rebuilt, all);
    services.rebuilt.clear();
    history.Redo();
    // Off again: only the object that changed type has a surface to build.
    EXPECT_EQ(services.rebuilt, (std::vector<TMeshObj*>{&c}));
}

TEST_F(HistoryTest, ReparentedElementMovesBack) {
    TMeshObj& a = AddCube("a");
    TMeshObj& b = AddCube("b");
    history.BeginBlock();
    // The record is taken before the move; b is then taken off the top level, and a.Detach(&b, -1)
    // leaves b as a's child, as the assert shows.
    ElementRecord("Parent")->RecordElement(&b, hrReparent);
    scene.RemoveElement(&b);
    a.Detach(&b, -1);
    history.EndBlock();
    ASSERT_EQ(b.Parent(), &a);
    history.Undo();
    EXPECT_EQ(b.Parent(), nullptr);
    // Undo puts b back at the top level, at its old index 1.
    EXPECT_EQ(scene.IndexOf(&b), 1);
    history.Redo();
    EXPECT_EQ(b.Parent(), &a);
    EXPECT_EQ(scene.IndexOf(&b), -1);
    // The test ends with b back at the top level.
    history.Undo();
}

TEST_F(HistoryTest, MaterialsComeAndGo) {
    TMaterial* red = scene.NewMaterial();
    red->name = "red";
    TMaterial* blue = scene.NewMaterial();
    blue->name = "blue";
    history.BeginBlock();
    auto* r = history.Push(std::make_unique<THistoryModifyMaterial>(scene), "Delete material");
    r->SetOwnerWindow(&window);
    // Recording hrDeleted removes red from the material list.
    r->RecordMaterial(red, hrDeleted);
    history.EndBlock();
    EXPECT_EQ(scene.MaterialCount(), 1);
    history.Undo();
    ASSERT_EQ(scene.MaterialCount(), 2);
    // Undo brings red back at its old position, index 0.
    EXPECT_EQ(scene.Material(0), red);

    history.BeginBlock();
    auto* rename = history.Push(std::make_unique<THistoryModifyMaterial>(scene), "Rename");
    rename->SetOwnerWindow(&window);
    // The name is captured before the rename, so Undo gives back "blue".
    rename->RecordMaterial(blue, hrStateChange);
    blue->name = "cyan";
    history.EndBlock();
    history.Undo();
    EXPECT_EQ(blue->name, "blue");
    history.Redo();
    EXPECT_EQ(blue->name, "cyan");
}

// ---------------------------------------------------------------------------------------------
// Observer, host and listing

TEST_F(HistoryTest, ObserverAndHostAreTold) {
    // Keeps every kind passed to Notify, in order.
    struct TObserver : TToolBase {
        std::vector<int> told;
        void Notify(int kind) override { told.push_back(kind); }
    } observer;
    // Counts each callback; CaptureToolState copies the tool bytes and succeeds, and SwapToolState
    // exchanges them with the saved ones.
    struct THost : IHistoryHost {
        int deformers = 0, objects = 0, restarts = 0, meshes = 0;
        std::vector<uint8_t> tool{1, 2, 3};
        void ReevaluateDeformers() override { ++deformers; }
        void RefreshObjectWindow() override { ++objects; }
        void RestartAutoSaveTimer() override { ++restarts; }
        void MeshChanged(TMeshObj&) override { ++meshes; }
        bool CaptureToolState(std::vector<uint8_t>& s) override { return s = tool, true; }
        void SwapToolState(std::vector<uint8_t>& s) override { s.swap(tool); }
    } host;
    TMeshObj& m = AddCube();
    // This local history shadows the fixture's and is declared after the observer and host, so it
    // is destroyed before them.
    THistoryManager history(&host); // freed before the observer and the host
    history.BeginBlock();
    auto* r = history.Push(std::make_unique<THistoryCreatePoly>(&observer), "Magnet");
    // Pushing a record made with an observer points the observer's Observed at that record.
    EXPECT_EQ(observer.Observed, r);
    r->SetTarget(&m);
    history.ClearHistoryMarks(m);
    // The tool state {1, 2, 3} is captured before the host changes it to {9}.
    r->CaptureToolState();
    host.tool = {9};
    Move(m, *r, 0, 1.0f);
    history.EndBlock();
    // EndBlock tells the observer kind 1 and restarts the autosave timer once.
    EXPECT_EQ(observer.told, (std::vector<int>{1}));
    EXPECT_EQ(host.restarts, 1);
    // Undo tells kind 2, swaps the tool state back, and calls ReevaluateDeformers and MeshChanged
    // once each.
    history.Undo();
    EXPECT_EQ(observer.told, (std::vector<int>{1, 2}));
    EXPECT_EQ(host.tool, (std::vector<uint8_t>{1, 2, 3})) << "undo restores the tool state";
    EXPECT_EQ(host.deformers, 1);
    EXPECT_EQ(host.meshes, 1);
    history.Redo();
    // Redo swaps the tool state again, giving {9}.
    EXPECT_EQ(host.tool, (std::vector<uint8_t>{9}));
    EXPECT_EQ(observer.told, (std::vector<int>{1, 2})) << "redo does not release the observer";

    history.BeginBlock();
    auto* show = history.Push(std::make_unique<THistoryElementModify>(scene), "Show");
    show->SetOwnerWindow(&window);
    show->RecordElement(&m, hrStateChange);
    history.EndBlock();
    // Undoing an element record refreshes the object window once.
    history.Undo();
    EXPECT_EQ(host.objects, 1);
}

TEST_F(HistoryTest, AnObserverGoneFirstIsNotTold) {
    TMeshObj& m = AddCube();
    struct TObserver : TToolBase {
        int* told;
        explicit TObserver(int* t) : told(t) {}
        void Notify(int) override { ++*told; }
    };
    int told = 0;
    auto observer = std::make_unique<TObserver>(&told);
    auto* r = history.Push(std::make_unique<THistoryCreatePoly>(observer.get()), "Magnet");
    r->SetTarget(&m);
    // Destroying the observer clears the record's pointer to it, as Observer() returning nullptr
    // shows.
    observer.reset();
    EXPECT_EQ(r->Observer(), nullptr);
    history.Undo(); // would tell the freed observer
    // After the observer is gone, Undo calls Notify on nothing, and the counter stays 0.
    EXPECT_EQ(told, 0);
}

TEST_F(HistoryTest, ListingMarksBlocksAndTheCurrentRecord) {
    TMeshObj& m = AddCube();
    // Two nested levels hold the Weld record and form one block.
    history.BeginBlock();
    history.BeginBlock();
    Move(m, *Record(m, "Weld"), 0, 1.0f);
    history.EndBlock();
    history.EndBlock();
    MoveBlock(m, 1, 1.0f, "Flip");
    // After this Undo the current record is Weld at index 0.
    history.Undo();
    // Each block starts with a dashed line, and the current record is marked "->" where the others
    // have two spaces.
    EXPECT_EQ(history.Listing(), (std::vector<std::string>{
                                     "-----------------------------", "->0 : THistoryCreatePoly [Weld](2)",
                                     "-----------------------------", "  1 : THistoryCreatePoly [Flip](1)"}));
}

} // namespace
