/*
 * Exercises the global log sink, message box and progress hooks through their scoped guards, with
 * a hand-set clock for the log prefix.
 */
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/messagebox.h"
#include "platform/progress.h"

TEST(LogMessage, PrefixesDateAndTimeInTwoDigitFields) {
    TManualClock clock;
    clock.now = {2026, 3, 7, 9, 5, 2};
    IClock* previousClock = SetClock(&clock);
    TRecordingLog log;
    {
        TScopedLogSink guard(&log);
        LogMessage("HistoryBlock underflow!");
    }
    // The clock is swapped directly, so it must be put back by hand.
    SetClock(previousClock);
    ASSERT_EQ(log.Lines().size(), 1u);
    // 2026 becomes 26, and single digits gain a leading zero.
    EXPECT_EQ(log.Lines()[0], "26/03/07 09:05:02 HistoryBlock underflow!");
    EXPECT_TRUE(log.Contains("HistoryBlock underflow!"));
}

TEST(LogMessage, WithoutSinkDropsLines) {
    TScopedLogSink guard(nullptr);
    LogMessage("nobody listens"); // must not crash
}

TEST(ShowMessageBox, RecordingBoxAnswersQueueThenDefaults) {
    TRecordingMessageBox box;
    TScopedMessageBox guard(&box);
    box.QueueAnswer(mrNo);
    // The queued answer is used once, whatever the buttons.
    EXPECT_EQ(ShowMessageBox("changed?", mtInformation, mbYes | mbNo | mbCancel), mrNo);
    // Default: Cancel when shown (Escape), otherwise the first of Yes, OK, No.
    EXPECT_EQ(ShowMessageBox("again?", mtInformation, mbYes | mbNo | mbCancel), mrCancel);
    EXPECT_EQ(ShowMessageBox("recover?", mtInformation, mbYes | mbNo), mrYes);
    EXPECT_EQ(ShowMessageBox("note", mtWarning, mbOK), mrOK);
    ASSERT_EQ(box.Calls().size(), 4u);
    EXPECT_EQ(box.Calls()[0].text, "changed?");
    EXPECT_EQ(box.Calls()[3].kind, mtWarning);
}

TEST(ShowMessageBox, WithoutBoxLogsTheQuestion) {
    TRecordingLog log;
    TScopedLogSink logGuard(&log);
    TScopedMessageBox guard(nullptr);
    // With no box, the text goes to the log sink, and mbOK alone gives mrOK.
    EXPECT_EQ(ShowMessageBox("Multilevel call Set original!", mtWarning, mbOK), mrOK);
    EXPECT_TRUE(log.Contains("Multilevel call Set original!"));
}

TEST(Progress, RecordsMaximumAndPositions) {
    TRecordingProgress rec;
    {
        TScopedProgress guard(&rec);
        Progress().SetMaximum(3);
        for (int i = 1; i <= 3; ++i) Progress().SetPosition(i);
    }
    Progress().SetPosition(99); // goes to the null sink again
    // Only the positions set while the guard was alive are recorded.
    EXPECT_EQ(rec.maximum, 3);
    EXPECT_EQ(rec.positions, (std::vector<long long>{1, 2, 3}));
}
