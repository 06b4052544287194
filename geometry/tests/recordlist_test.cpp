/*
 * Checks the record lists and the free-slot set through what they return: which slot Add picks
 * after Delete, how RecordReplaced keeps the free-slot bookkeeping in step with records written
 * directly by index, that record addresses survive growth and Clear, and that per-record side
 * tables cost no memory until touched and are reset on reuse. The last test drives TFreeSlotSet
 * and a std::set with the same seeded random sequence and compares every answer.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "geometry/recordlist.h"

namespace {
// Only the first point index is set, which tags the edge so a test can tell which Add filled a
// slot.
TEdge EdgeWith(int p1) {
    TEdge e;
    e.Points[0] = p1;
    return e;
}
} // namespace

// Freeing 5 and then 2 and adding twice gives 2 and then 5, so the lowest freed slot goes first;
// with none left Add appends at Count(). Indices past either end throw EMethodError.
TEST(RecordList, DeletedSlotsAreReusedLowestFirst) {
    TDynamicEdge list;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Add(EdgeWith(i)), i);
    list.Delete(5);
    EXPECT_TRUE(list[5].Flags.Has(efDeleted));
    EXPECT_EQ(list.Add(EdgeWith(50)), 5);
    EXPECT_EQ(list[5].Points[0], 50);
    EXPECT_FALSE(list[5].Flags.Has(efDeleted)) << "the template replaces the whole record";

    list.Delete(5);
    list.Delete(2);
    EXPECT_EQ(list.Add(EdgeWith(20)), 2);
    EXPECT_EQ(list.Add(EdgeWith(50)), 5);
    EXPECT_EQ(list.Add(EdgeWith(10)), 10) << "no free slot left: append";
    EXPECT_EQ(list.Count(), 11);
    EXPECT_THROW(list.Delete(11), EMethodError);
    EXPECT_THROW(list.Items(-1), EMethodError);
}

// Assigning through operator[] bypasses the list, so RecordReplaced must follow. A live record
// arriving in a freed slot must stop counting as free. A deleted one becomes reusable without
// pulling the next search below the lowest slot freed through Delete.
TEST(RecordList, RecordsRevivedByAnExchangeAreNotReused) {
    TDynamicEdge list;
    for (int i = 0; i < 4; ++i) list.Add(EdgeWith(i));
    list.Delete(1);
    // An undo exchange puts a live record back into slot 1 without going through the list.
    list[1] = EdgeWith(7);
    // Without this call slot 1 would still be listed as free, and the next Add would return 1 and
    // overwrite the revived record; with it the Add appends at 4.
    list.RecordReplaced(1);
    EXPECT_EQ(list.Add(EdgeWith(9)), 4);
    // And a deleted record arriving by exchange becomes reusable.
    list.Delete(3);
    EXPECT_EQ(list.Add(EdgeWith(3)), 3);
    TEdge dead = EdgeWith(0);
    dead.Flags.Set(efDeleted);
    list[0] = dead;
    list.RecordReplaced(0);
    list.Delete(2);
    EXPECT_EQ(list.Add(EdgeWith(2)), 2) << "the search starts at the lowest slot freed through Delete";
}

// The two list kinds differ only in where the free-slot search begins. After slot 0 turns deleted
// again by exchange and slot 4 is freed, the edge list returns 4 and the patch list returns 0.
TEST(RecordList, PatchListSearchesFromTheStart) {
    TBezPatchList patches;
    TDynamicEdge edges;
    for (int i = 0; i < 6; ++i) {
        patches.Add(TBezPatch{});
        edges.Add(TEdge{});
    }
    patches.Delete(0);
    edges.Delete(0);
    EXPECT_EQ(patches.Add(TBezPatch{}), 0);
    EXPECT_EQ(edges.Add(TEdge{}), 0);
    // Slot 0 gets a deleted record back by exchange, below the plain list's search start.
    TBezPatch deadPatch;
    deadPatch.Flags.Set(efDeleted);
    patches[0] = deadPatch;
    patches.RecordReplaced(0);
    TEdge deadEdge;
    deadEdge.Flags.Set(efDeleted);
    edges[0] = deadEdge;
    edges.RecordReplaced(0);
    patches.Delete(4);
    edges.Delete(4);
    EXPECT_EQ(edges.Add(TEdge{}), 4) << "a plain list searches on from where it last stopped";
    EXPECT_EQ(patches.Add(TBezPatch{}), 0) << "the patch list searches from the first record";
}

// The indices probed are written through operator[] and read back through Items. After Clear,
// refilling to the same count must need no more memory and must put record 0 at its old address.
TEST(RecordList, AddressesStayStableAndClearKeepsTheMemory) {
    TDynamicVecPoint list;
    list.Add(TVertex{});
    TVertex* first = &list[0];
    for (int i = 1; i < 100000; ++i) list.Add(TVertex{});
    EXPECT_EQ(first, &list[0]) << "growing must not move records";
    for (int i : {63, 64, 191, 192, 32703, 32704, 99999}) {
        list[i].Partner = i;
        EXPECT_EQ(list.Items(i).Partner, i);
    }
    const size_t bytes = list.MemoryBytes();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    for (int i = 0; i < 100000; ++i) list.Add(TVertex{});
    EXPECT_EQ(list.MemoryBytes(), bytes);
    EXPECT_EQ(first, &list[0]);
}

// FindSkin and FindWork stay null until Skin or Work is first called for a slot, and that call
// raises MemoryBytes. After Delete and reuse, slot 500 must show zeroed weights and an
// ExportScratch of -1.
TEST(RecordList, SideTablesCostNothingUntilUsedAndResetOnReuse) {
    TDynamicVecPoint list;
    for (int i = 0; i < 1000; ++i) list.Add(TVertex{});
    EXPECT_EQ(list.FindSkin(500), nullptr);
    EXPECT_EQ(list.FindWork(500), nullptr);
    const size_t before = list.MemoryBytes();
    list.Skin(500).DeformerWeights[0] = 255;
    list.Work(500).ExportScratch = 3;
    EXPECT_GT(list.MemoryBytes(), before);
    list.Delete(500);
    EXPECT_EQ(list.Add(TVertex{}), 500);
    EXPECT_EQ(list.Skin(500).DeformerWeights[0], 0) << "a reused slot starts with fresh side data";
    EXPECT_EQ(list.Work(500).ExportScratch, -1);
}

// Every third step erases a random slot and the others insert one. FindFrom(start) must then match
// the model's lower_bound, or -1 when no member lies at or after start. The fixed seed makes any
// failure repeatable.
TEST(FreeSlotSet, FindsTheLowestMemberAtOrAfterAStart) {
    TFreeSlotSet set;
    std::set<int> model;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> slot(0, 300000);
    for (int step = 0; step < 20000; ++step) {
        const int i = slot(rng);
        if (step % 3 == 0) {
            set.Erase(i);
            model.erase(i);
        } else {
            set.Insert(i);
            model.insert(i);
        }
        const int start = slot(rng);
        auto it = model.lower_bound(start);
        ASSERT_EQ(set.FindFrom(start), it == model.end() ? -1 : *it) << "start " << start;
    }
    EXPECT_EQ(set.FindFrom(0), model.empty() ? -1 : *model.begin());
}
