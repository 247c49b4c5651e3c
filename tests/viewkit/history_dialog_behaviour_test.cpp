// The Undo History dialog as its command runs it: Clear asks first and
// reaches the history only when confirmed, a double-clicked row is OK.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <deque>

#include "core/event.h"
#include "editing/history_dialog.h"
#include "editing/undo.h"
#include "tests/viewkit/dialog_harness.h"

namespace {

constexpr int kQuantize = 508;
constexpr int kClearButton = 101;
constexpr char kClearQuestion[] = "Clear the entire Undo History.";

// Answers the boxes in turn; OK once the answers are used up.
class AnsweringHost : public ScriptedHost {
public:
    // The base call is made for its record of the box, which the tests read afterwards from boxes;
    // its own answer is dropped. The next answer is copied before pop_front destroys it.
    int messageBox(const MessageBoxSpec& box) override {
        ScriptedHost::messageBox(box);
        if (answers.empty()) return kAnswerOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
};

class HistoryDialogBehaviour : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Comes after the base SetUp, so that dialogs and boxes go to this host and not to the
        // fixture's own.
        setUiHost(&answering);
        clearHistory();
        songContext().tracks[0] = engNewTrack(song(), 0);
        // One note with key 60 is the whole song. addSteps raises that key by one per step, so the
        // key tells how many steps are in effect: 63 after three, 60 when all are undone.
        const EventRecord note = makeEvent(0, 0x90, 60, 100, 60);
        engInsertEvent(songContext().tracks[0], &note);
    }
    void TearDown() override {
        clearHistory();
        DialogFixture::TearDown();
    }

    // Steps over track 0 that change its first key each time.
    static void addSteps(int count) {
        for (int i = 0; i < count; ++i) {
            // The step is opened before the change so that it can bring back the old key. A failed
            // ASSERT leaves just this helper, not the test that called it.
            ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kQuantize));
            engSeek(songContext().tracks[0], 0, 0);
            EventRecord e;
            engGetEvent(songContext().tracks[0], &e);
            e.data1 = uint8_t(e.data1 + 1);
            // Puts the track back on event 0 after the read, so that the write replaces the event
            // just read.
            engSeek(songContext().tracks[0], 0, 0);
            engPutEvent(songContext().tracks[0], &e);
        }
    }
    // Moves the track's position to the start, so a caller that needs another position must seek
    // again.
    static int firstKey() {
        engSeek(songContext().tracks[0], 0, 0);
        EventRecord e;
        engGetEvent(songContext().tracks[0], &e);
        return e.data1;
    }

    static QListWidget* rows(QDialog* d) { return control<QListWidget>(d, 100); }
    static void clickRow(QDialog* d, int row) {
        QListWidget* list = rows(d);
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    AnsweringHost answering;
};

TEST_F(HistoryDialogBehaviour, ClearAsksAndOnlyAConfirmedClearReachesTheHistory) {
    addSteps(3);
    // One answer per Clear: the first press is turned down, the second confirmed.
    answering.answers = {kAnswerCancel, kAnswerOk};
    answering.actions.push_back([](QDialog* d) {
        // Row 1 is not the row the dialog starts on, so finding it again in the second showing
        // proves that the choice was carried over.
        clickRow(d, 1);
        QTest::mouseClick(control<QPushButton>(d, kClearButton), Qt::LeftButton);
    });
    // Not confirmed: the dialog comes back with the row that was chosen.
    int rowShownAgain = -1;
    // Runs in the second showing. Should that never come, rowShownAgain stays -1 and the check
    // below fails.
    answering.actions.push_back([&](QDialog* d) {
        rowShownAgain = rows(d)->currentRow();
        QTest::mouseClick(control<QPushButton>(d, kClearButton), Qt::LeftButton);
    });
    EXPECT_EQ(runHistoryCommand(), 1);
    EXPECT_EQ(answering.shown, 2);
    EXPECT_EQ(rowShownAgain, 1);
    ASSERT_EQ(answering.boxes.size(), 2u);
    for (const MessageBoxSpec& box : answering.boxes) EXPECT_EQ(box.text, kClearQuestion);
    EXPECT_GE(answering.beeps, 2);
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(canRedo());
    // Three steps took the key from 60 to 63, and it must still be 63 with the history gone.
    EXPECT_EQ(firstKey(), 63);   // clearing undoes nothing
}

TEST_F(HistoryDialogBehaviour, ClearThenCancelLeavesTheHistory) {
    addSteps(2);
    // The turned-down Clear brings the dialog up a second time, and the second action then cancels
    // it. That makes two showings and a command result of 0.
    answering.answers = {kAnswerCancel};
    answering.actions.push_back(
        [](QDialog* d) { QTest::mouseClick(control<QPushButton>(d, kClearButton), Qt::LeftButton); });
    answering.actions.push_back([](QDialog* d) { pressCancel(d); });
    EXPECT_EQ(runHistoryCommand(), 0);
    EXPECT_EQ(answering.shown, 2);
    EXPECT_EQ(undoStepCount(), 2);
    EXPECT_TRUE(canUndo());
}

TEST_F(HistoryDialogBehaviour, DoubleClickedRowIsOk) {
    addSteps(3);
    answering.actions.push_back([](QDialog* d) {
        QListWidget* list = rows(d);
        // Three steps and the start row make four. The newest state is row 0 and current, so the
        // start is row 3.
        ASSERT_EQ(list->count(), 4);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(list->item(3)->text(), "<start>");
        const QPoint start = list->visualItemRect(list->item(3)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, start);
        // The double click ends the dialog by itself; no OK is pressed, and the result is still 1.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, start);
    });
    EXPECT_EQ(runHistoryCommand(), 1);
    EXPECT_EQ(answering.shown, 1);
    EXPECT_TRUE(answering.boxes.empty());
    // Choosing row 3 undoes all three steps, so the key goes from 63 back to 60 and the steps wait
    // to be redone.
    EXPECT_EQ(historyCurrentRow(), 3);
    EXPECT_EQ(firstKey(), 60);
    EXPECT_TRUE(canRedo());
}

}  // namespace
