// The history as a whole: the limit, the redo tail, running out of memory,
// the low-memory release, clearing, the History dialog and the MXL run.

#include "editing/undo.h"

#include <gtest/gtest.h>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "editing/history_dialog.h"
#include "mxl/run.h"
#include "mxl/value.h"
#include "tests/editing/undo_test_support.h"

namespace {

using namespace undo_test;

// These ids choose the name a step shows in the history rows: Quantize, Slide and Transpose. Some
// tests also pass them to CurrentCommandScope as the running command.
constexpr int kQuantize = 508;
constexpr int kSlide = 511;
constexpr int kTranspose = 513;

// Track 0 starts with key 60 as its first note, and each command raises the notes by its amount,
// so the first key tells which commands are in effect.
class HistoryTest : public UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        track = makeFilledTrack(0, "Piano");
    }

    // A command over track 0: its step, then its change.
    void command(int nameId, int amount = 1) {
        // The step has to come first because it copies the track as it is before the change. The
        // id just labels the step; the edit is a transposition whatever the name says.
        ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, nameId));
        transposeTrack(ctx().tracks[0], amount);
    }

    static int firstKey() {
        // Looks the track up through its slot, so the result stays right if an Undo puts another
        // handle there.
        engSeek(songContext().tracks[0], 0, 0);
        EventRecord e;
        engGetEvent(songContext().tracks[0], &e);
        return e.data1;
    }

    // The names of the rows, newest first, without number and time.
    static std::vector<std::string> rowNames() {
        std::vector<std::string> names;
        for (const std::string& row : historyRows()) {
            // The last dash is the one before the name: "3 - 10:05:07 AM - Transpose" gives
            // "Transpose". The "<start>" row has no dash and is kept whole.
            const size_t dash = row.rfind(" - ");
            names.push_back(dash == std::string::npos ? row : row.substr(dash + 3));
        }
        return names;
    }

    TrackHandle track = 0;
};

// ---- limit and redo tail ---------------------------------------------------------

TEST_F(HistoryTest, WithTwoStepsThreeCommandsLeaveTheLastTwo) {
    // The first key goes 61, 62, 63, and the third command pushes out the Quantize step. Two Undos
    // therefore end at 61, not 60. The new command raises it to 71 and discards both redoable
    // steps, leaving one step whose Undo gives 61 again.
    setMaxUndoSteps(2);
    command(kQuantize);
    command(kSlide);
    command(kTranspose);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Transpose", "Slide", "<start>"}));
    ASSERT_TRUE(undoLast());
    ASSERT_TRUE(undoLast());
    EXPECT_FALSE(undoLast());
    EXPECT_EQ(firstKey(), 61);   // the state after the first command
    command(kQuantize, 10);
    EXPECT_EQ(undoStepCount(), 1);
    EXPECT_TRUE(canUndo());
    EXPECT_FALSE(canRedo());
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(firstKey(), 61);
}

// Lowering the limit does not remove steps already there. The next command still cuts the redo
// tail, here Slide, but adds nothing, so the undoable Quantize step remains and the count stays 1.
TEST_F(HistoryTest, ALimitOfZeroRecordsNothingButStillEndsRedo) {
    command(kQuantize);
    command(kSlide);
    ASSERT_TRUE(undoLast());
    ASSERT_TRUE(canRedo());
    setMaxUndoSteps(0);
    // A command step keeps its copy in a song of its own, so the number of live songs shows
    // whether the step was really freed.
    const size_t songsBefore = size_t(liveSongCount());
    EXPECT_TRUE(beginUndoStep(kUndoAllTracks, 0, 0, kMaxTime, kTranspose));
    EXPECT_EQ(size_t(liveSongCount()), songsBefore - 1);   // the redo step went
    EXPECT_FALSE(canRedo());
    EXPECT_EQ(undoStepCount(), 1);
    EXPECT_TRUE(recordInsertEvent(0, 0));
    EXPECT_EQ(undoStepCount(), 1);
}

TEST_F(HistoryTest, NegativeLimitCountsAsZero) {
    setMaxUndoSteps(-5);
    EXPECT_TRUE(beginUndoStep(kUndoAllTracks, 0, 0, kMaxTime, kTranspose));
    EXPECT_EQ(undoStepCount(), 0);
}

// Event steps are recorded by another function than command steps, and it too must cut the redo
// tail.
TEST_F(HistoryTest, AnEventStepAlsoEndsRedo) {
    command(kQuantize);
    ASSERT_TRUE(undoLast());
    ASSERT_TRUE(recordInsertEvent(0, 0));
    EXPECT_FALSE(canRedo());
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Insert Event", "<start>"}));
}

// ---- memory ------------------------------------------------------------------------

TEST_F(HistoryTest, ASnapshotWithoutMemoryCostsTheOldestStepsFirst) {
    // The failed allocation costs the Quantize step, after which the retry succeeds. The user is
    // not asked as long as releasing a step helps.
    command(kQuantize);
    command(kSlide);
    engFailNthAllocation(1);   // the step's own song
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Transpose", "Slide", "<start>"}));
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(HistoryTest, ASnapshotWithoutAnyMemoryAsksAndCancelStopsTheCommand) {
    ui.addAnswers("cancel\n");
    // The step's song is the first allocation and succeeds; the track copy is the second and
    // fails. With no older step to release, the user is asked.
    engFailNthAllocation(2);   // the copy of track 0
    EXPECT_FALSE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].box.caption, "Lumeno");
    EXPECT_EQ(ui.boxes()[0].box.text, "Cannot 'Undo' this command later.  Proceed anyway?");
    EXPECT_EQ(undoStepCount(), 0);
    // OK goes on without a step.
    engFailNthAllocation(2);
    // No answer is scripted for this second box, and it counts as OK.
    EXPECT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    EXPECT_EQ(undoStepCount(), 0);
}

// One call releases at most one step and returns 1 if it did, so a caller can try again for more.
TEST_F(HistoryTest, LowMemoryReleaseDropsTheOldestStep) {
    command(kQuantize);
    command(kSlide);
    command(kTranspose);
    EXPECT_EQ(undoLowMemoryCallback(0, 0), 0);   // flag 1 not set
    EXPECT_EQ(undoLowMemoryCallback(1, 0), 1);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Transpose", "Slide", "<start>"}));
}

// The newest step may be the one the running command depends on, so it is kept while a
// CurrentCommandScope exists, even before that command has recorded its own. After Transpose is
// recorded, Quantize is no longer the newest and may go; once the scope ends, the last step may go
// too.
TEST_F(HistoryTest, LowMemoryReleaseKeepsTheNewestStepWhileACommandRuns) {
    command(kQuantize);
    {
        CurrentCommandScope running(kTranspose);
        EXPECT_EQ(undoLowMemoryCallback(1, 0), 0);
        command(kTranspose);
        EXPECT_EQ(undoLowMemoryCallback(1, 0), 1);
        EXPECT_EQ(undoLowMemoryCallback(1, 0), 0);
        EXPECT_EQ(rowNames(), (std::vector<std::string>{"Transpose", "<start>"}));
    }
    EXPECT_EQ(undoLowMemoryCallback(1, 0), 1);
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_EQ(undoLowMemoryCallback(1, 0), 0);
}

// An undoable step can go alone, because the later ones start from the state after it. A step
// waiting for Redo cannot: the newer ones build on its result, so they go with it.
TEST_F(HistoryTest, DroppingAStepThatCanBeRedoneDropsTheNewerOnes) {
    command(kQuantize);
    command(kSlide);
    ASSERT_TRUE(undoLast());
    EXPECT_TRUE(dropOldestStep());   // undoable: goes alone
    EXPECT_EQ(undoStepCount(), 1);
    EXPECT_TRUE(canRedo());
    ASSERT_TRUE(redoNext());
    command(kTranspose);
    ASSERT_TRUE(undoLast());
    ASSERT_TRUE(undoLast());   // both can be redone now
    {
        CurrentCommandScope running(kQuantize);
        // Slide is now the oldest and can be redone, so dropping it would take Transpose along,
        // the newest step that a running command protects.
        EXPECT_EQ(undoLowMemoryCallback(1, 0), 0);   // the newest would go with it
    }
    EXPECT_EQ(undoLowMemoryCallback(1, 0), 1);
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_FALSE(canRedo());
}

TEST_F(HistoryTest, LowMemoryReleaseNeverDropsTheStepBeingExchanged) {
    // Undo of an inserted event copies its data, and the copy asks for memory.
    std::vector<int> answers;
    // Asks for a release in the middle of each data copy, which is when real memory pressure would
    // arrive during an exchange.
    duringBlobCopy() = [&] { answers.push_back(undoLowMemoryCallback(1, 0)); };
    auto insertWithData = [&] {
        // The position equals the event count, so the event is appended; as elsewhere, the step is
        // recorded before the insertion.
        ASSERT_TRUE(recordInsertEvent(0, engGetEventCount(track)));
        append(track, blobEvent(5000, "late"));
    };
    insertWithData();
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(answers, (std::vector<int>{0}));   // the oldest is the one being exchanged
    EXPECT_EQ(undoStepCount(), 1);

    clearHistory();
    command(kQuantize);
    insertWithData();
    // Answers given while the steps were being set up do not matter; what counts is what the
    // Undo's own copy is told.
    answers.clear();
    ASSERT_TRUE(undoLast());
    // The older step disappears while the newer one is being exchanged, so the history has to keep
    // track of the right step although its index shifts.
    EXPECT_EQ(answers, (std::vector<int>{1}));   // the older step may go
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Insert Event", "<start>"}));
    EXPECT_TRUE(canRedo());
}

// No keeps the history and returns false; Yes clears it and returns true. Both questions beep.
TEST_F(HistoryTest, TheReleaseQuestionClearsTheHistoryOnYes) {
    EXPECT_FALSE(offerUndoMemoryRelease());   // nothing to release: no question
    EXPECT_TRUE(ui.boxes().empty());
    command(kQuantize);
    ui.addAnswers("no\nyes\n");
    EXPECT_FALSE(offerUndoMemoryRelease());
    EXPECT_EQ(undoStepCount(), 1);
    EXPECT_TRUE(offerUndoMemoryRelease());
    EXPECT_EQ(undoStepCount(), 0);
    ASSERT_EQ(ui.boxes().size(), 2u);
    EXPECT_EQ(ui.boxes()[0].box.text.substr(0, 31), "Windows has very little memory.");
    EXPECT_EQ(ui.beeps().size(), 2u);
}

TEST_F(HistoryTest, ClearingShowsItsTextAndLeavesNothingToUndoOrRedo) {
    command(kQuantize);
    command(kSlide);
    ASSERT_TRUE(undoLast());
    clearHistory();
    // The first text comes from the Undo above. Clearing shows its own message and then empties
    // the status line.
    EXPECT_EQ(ui.statusTexts(), (std::vector<std::string>{"Undo Slide", "Clearing Undo History.  Please wait...", ""}));
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(canRedo());
    EXPECT_EQ(historyRows(), (std::vector<std::string>{"<start>"}));
}

// ---- the History dialog --------------------------------------------------------------

int64_t tenPastTen() { return 10 * 3600 + 5 * 60 + 7; }

// Hours 0 and 12 both show as 12, and single-digit hours are padded with a space, so the texts
// have equal width and line up in the list.
TEST(HistoryTimeTextTest, TwelveHourClock) {
    const std::pair<std::tuple<int, int, int>, std::string> cases[] = {
        {{0, 0, 0}, "12:00:00 AM"}, {{9, 5, 7}, " 9:05:07 AM"}, {{11, 59, 59}, "11:59:59 AM"},
        {{12, 0, 1}, "12:00:01 PM"}, {{13, 30, 0}, " 1:30:00 PM"}, {{23, 1, 2}, "11:01:02 PM"},
    };
    for (const auto& [time, text] : cases) {
        const auto [hour, minute, second] = time;
        EXPECT_EQ(historyTimeText(hour, minute, second), text);
    }
}

TEST_F(HistoryTest, RowsAreNewestFirstWithNumberTimeAndName) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The clock returns 36307 seconds, which is 10:05:07 in UTC; the time zone is set above so
    // that local time agrees.
    setUndoClock(tenPastTen);
    command(kQuantize);
    command(kSlide);
    command(kTranspose);
    // Numbers count from the oldest step, 1, so the highest stands at the top.
    EXPECT_EQ(historyRows(), (std::vector<std::string>{"3 - 10:05:07 AM - Transpose", "2 - 10:05:07 AM - Slide",
                                                       "1 - 10:05:07 AM - Quantize", "<start>"}));
    EXPECT_EQ(historyCurrentRow(), 0);
    ::unsetenv("TZ");
    ::tzset();
}

// With three steps, rows 0 to 2 are Transpose, Slide and Quantize and row 3 is the start. Going to
// row 3 takes three Undos, and going from there to row 1 takes two Redos, which leaves Transpose
// undone. Rows outside the list are refused and the position stays.
TEST_F(HistoryTest, ChoosingARowUndoesOrRedoesUpToIt) {
    const SongImage start = songImage();
    command(kQuantize);
    command(kSlide);
    const SongImage afterTwo = songImage();
    command(kTranspose);
    ASSERT_TRUE(goToHistoryRow(3));   // "<start>"
    expectSameSong(songImage(), start);
    EXPECT_EQ(historyCurrentRow(), 3);
    EXPECT_FALSE(canUndo());
    ASSERT_TRUE(goToHistoryRow(1));
    expectSameSong(songImage(), afterTwo);
    EXPECT_EQ(ui.statusText(), "");
    EXPECT_FALSE(goToHistoryRow(4));
    EXPECT_FALSE(goToHistoryRow(-1));
    EXPECT_EQ(historyCurrentRow(), 1);
}

// Command steps refuse during playback, so the first Undo on the way to row 2 already fails and
// the current row remains 0.
TEST_F(HistoryTest, ChoosingARowStopsWhereAStepRefuses) {
    command(kQuantize);
    command(kSlide);
    ctx().playing = true;
    EXPECT_FALSE(goToHistoryRow(2));
    EXPECT_EQ(historyCurrentRow(), 0);
    ctx().playing = false;
}

TEST_F(HistoryTest, TheDialogGoesToTheChosenRow) {
    const SongImage start = songImage();
    command(kQuantize);
    command(kSlide);
    ui.addAnswers("dialog UNDO ok c100=2\n");
    EXPECT_EQ(runHistoryCommand(), 1);
    expectSameSong(songImage(), start);
    ASSERT_EQ(ui.dialogs().size(), 1u);
    // These are the values the dialog opened with, not the choice made: the current row was 0, the
    // newest of two steps. Row 2, chosen by the answer, is the start.
    EXPECT_EQ(ui.dialogs()[0].values.at("c100"), "0");
    EXPECT_EQ(ui.dialogs()[0].values.at("c100.items").substr(0, 4), "2 - ");
    EXPECT_EQ(historyCurrentRow(), 2);
    // Cancel (unscripted) changes nothing.
    EXPECT_EQ(runHistoryDialog(), 0);
    EXPECT_EQ(historyCurrentRow(), 2);
}

// With nothing to undo or redo, the state filled from the history must disable the three commands
// checked at the end.
TEST_F(HistoryTest, ClearThroughTheDialogLeavesUndoAndRedoDisabled) {
    command(kQuantize);
    ui.addAnswers("cancel\nok\n");
    EXPECT_FALSE(confirmHistoryClear());
    EXPECT_TRUE(confirmHistoryClear());
    EXPECT_EQ(ui.boxes()[0].box.text, "Clear the entire Undo History.");
    ui.addAnswers("dialog UNDO 2\n");
    EXPECT_EQ(runHistoryDialog(), 1);
    EnablingState state;
    fillUndoEnablingState(state);
    EXPECT_FALSE(commandEnabled(501, state));
    EXPECT_FALSE(commandEnabled(502, state));
    EXPECT_FALSE(commandEnabled(503, state));
}

// ---- the MXL run's one step ------------------------------------------------------------

// EditFitToTime stands for any command: it records its own step and transposes.
MxlValue* transposingCommand(int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
    // Marks the command as running for the length of the call, as the low-memory release expects.
    CurrentCommandScope running(514);
    // A false result means the user chose not to go on, so the track must stay as it is.
    if (beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, 514)) {
        for (uint32_t p = 0; p < engGetEventCount(songContext().tracks[0]); ++p) {
            TrackHandle t = songContext().tracks[0];
            engSeek(t, 0, p);
            EventRecord e;
            engGetEvent(t, &e);
            // The mask ignores the channel, so notes on any channel are raised and other events
            // are written back unchanged.
            if ((e.status() & 0xF0) == 0x90) ++e.data1;
            engPutEvent(t, &e);
        }
    }
    // The caller may pass no place for the result.
    if (result) *result = MxlValue::ofInt(1);
    return result;
}

class MxlRunUndoTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        previous_ = findBuiltinByName("EditFitToTime")->handler;
        ASSERT_TRUE(setCommandHandler("EditFitToTime", transposingCommand));
        registerUndoCommands();
    }
    void TearDown() override {
        setCommandHandler("EditFitToTime", previous_);
        setMxlUndoHook(nullptr);
        setMxlClearUndoHook(nullptr);
        engSetLowMemoryCallback(nullptr);
        HistoryTest::TearDown();
    }

private:
    // The handler the table held before, possibly null.
    CommandHandler previous_ = nullptr;
};

// The run records one step before its commands start, and the steps they ask for are not added.
// One Undo must therefore take back both transpositions and the new Thru together.
TEST_F(MxlRunUndoTest, ARunIsOneStepWhateverItsCommandsRecord) {
    const SongImage before = songImage();
    ASSERT_EQ(runMxlText("(do (EditFitToTime) (EditFitToTime) (= Thru 1000))"), 1);
    const SongImage after = songImage();
    ASSERT_NE(after, before);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Run MXL Program", "<start>"}));
    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    ASSERT_TRUE(redoNext());
    expectSameSong(songImage(), after);
}

// Steps name tracks by slot, and inserting a track shifts the slots, so older steps would point at
// the wrong tracks. Both the Quantize step and the run's own one go, without a question.
TEST_F(MxlRunUndoTest, TrackInsertionInsideARunClearsTheHistory) {
    command(kQuantize);
    ASSERT_EQ(runMxlText("(do (EditFitToTime) (TrackInsert))"), 1);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(historyRows(), (std::vector<std::string>{"<start>"}));
    EXPECT_NE(ctx().tracks[1], 0u);   // the piano moved up a slot
}

// The failed allocation hits the run's own step while the history is empty, so the user is asked.
// Cancel ends the run before its first command, and the key is still 60.
TEST_F(MxlRunUndoTest, ARunWhoseStepIsRefusedDoesNotTakePlace) {
    ui.addAnswers("cancel\n");
    engFailNthAllocation(1);
    EXPECT_EQ(runMxlText("(EditFitToTime)"), 0);
    EXPECT_EQ(firstKey(), 60);
    EXPECT_EQ(undoStepCount(), 0);
}

}  // namespace
