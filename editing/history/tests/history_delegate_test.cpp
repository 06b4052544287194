// Undo of part and bone placements.

#include <gtest/gtest.h>

#include <cstring>

#include "editing/history/historymanager.h"
#include "editing/history/historyrecords.h"
#include "geometry/objectlist.h"
#include "platform/log.h"

namespace {
// Counts the host's deformer re-evaluations so the test can check that Undo asks for them.
struct THost : IHistoryHost {
    int reevaluated = 0;
    void ReevaluateDeformers() override { ++reevaluated; }
};
} // namespace

TEST(DelegateHistory, UndoAndRedoExchangePlacementPoseAndDrivenObjects) {
    TObject3DList scene;
    auto* bone = new TDeformElement();
    bone->ManagedByHistory = true;
    scene.AddElement(bone);
    TMeshObj* body = scene.NewObject("body");
    bone->Current.Pos = {1, 2, 3};
    bone->DrivenObjects = {body};
    THost host;
    THistoryManager history(&host);
    // The default Begin/EndUpdate do nothing, which is enough for a record that needs an owner
    // window.
    IHistoryWindow window;
    {
        // The block closes when this scope ends, so the Undo below takes back the whole move as
        // one step.
        THistoryBlockScope block(history);
        auto* record = history.Push(std::make_unique<THistoryDelegateElementModify>(scene), "Move bone");
        record->SetOwnerWindow(&window);
        // The placement, pose switch and driven objects are captured here, before the changes
        // below; Undo exchanges them back, e.g. Rot returns to its default {0, 0, 0}.
        record->RecordElement(bone, hrStateChange);
        bone->Current.Pos = {4, 5, 6};
        bone->Current.Rot = {0, 0, 90};
        bone->Deforming = true;
        bone->DrivenObjects.clear();
    }
    history.Undo();
    EXPECT_EQ(bone->Current.Pos, (TVec3{1, 2, 3}));
    EXPECT_EQ(bone->Current.Rot, (TVec3{0, 0, 0}));
    EXPECT_FALSE(bone->Deforming);
    EXPECT_EQ(bone->DrivenObjects, (std::vector<TMeshObj*>{body}));
    EXPECT_GE(host.reevaluated, 1) << "the deformers are recomputed from the exchanged placement";
    history.Redo();
    EXPECT_EQ(bone->Current.Pos, (TVec3{4, 5, 6}));
    EXPECT_TRUE(bone->Deforming);
    EXPECT_TRUE(bone->DrivenObjects.empty());
}

TEST(DelegateHistory, RevertToSavedRestoresExactFloatsAndOnlyDelegatesAreTaken) {
    TObject3DList scene;
    auto* part = new TDelegateElement();
    part->ManagedByHistory = true;
    scene.AddElement(part);
    // memcmp compares bits, so the restore must copy the stored floats rather than recompute them.
    const TVec3 exact{0.1f, 1e-7f, -3.333333f};
    part->Current.Scale = exact;
    THistoryManager history;
    IHistoryWindow window;
    TRecordingLog log;
    TScopedLogSink guard(&log);
    THistoryBlockScope block(history);
    auto* record = history.Push(std::make_unique<THistoryDelegateElementModify>(scene), "Scale part");
    record->SetOwnerWindow(&window);
    record->RecordElement(part, hrStateChange);
    // Each drag starts from the restored value, so x becomes 0.1 × 1.1 = 0.11 every time, not
    // 0.1331 after three drags.
    for (int drag = 0; drag < 3; ++drag) {
        record->RevertToSaved();
        part->Current.Scale = {part->Current.Scale.x * 1.1f, 2, 2};
    }
    record->RevertToSaved();
    EXPECT_EQ(std::memcmp(&part->Current.Scale, &exact, sizeof exact), 0);

    TMeshObj* mesh = scene.NewObject("not a part");
    mesh->ManagedByHistory = true;
    // A mesh isn't a delegate element, so the record logs the message and keeps just the part's
    // item.
    record->RecordElement(mesh, hrStateChange);
    EXPECT_TRUE(log.Contains("Isn't delegate element."));
    EXPECT_EQ(record->DelegateItems().size(), 1u);
}
