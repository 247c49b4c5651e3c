// The six commands as the menu and MXL reach them: parameter tables,
// dialogs, the filter dialog, the recorder, argument counts, progress and
// the refusal during playback.

#include "tests/editing/transforms_fixture.h"

namespace {

class TransformCommandTest : public TransformTest {};

TEST_F(TransformCommandTest, TheBatchExampleTransposesEveryNoteByTwo) {
    trackWith(0, {note(0, 60), note(480, 64), controller(500, 60, 1), note(9000, 127)});
    setRange(100, 200);
    EXPECT_EQ(mxlError("(EditTranspose 0 End FALSE 2 FALSE)"), "none");
    // Key 127 would become 129, above the top key, and is brought down an octave to 117. The
    // controller's 60 is a controller number, not a key, so it stays.
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{62, 66, 60, 117}));
    // The macro brings its own times, 0 to End, and neither uses the song's From and Thru nor
    // changes them.
    EXPECT_EQ(ctx().fromTime, 100u);
    EXPECT_EQ(ctx().thruTime, 200u);
}

// error is what mxlError gives back: "none" for a call that ran, otherwise the three digits of the
// MXL error. Here 003 marks a wrong argument count and 014 a value its control cannot take.
struct CountCase {
    const char* text;
    const char* error;
};

TEST_F(TransformCommandTest, MacroCallsTakeExactlyTheTablesArguments) {
    trackWith(0, {note(0, 60)});
    const CountCase cases[] = {
        {"(EditSlide 0 End FALSE 1 1)", "none"},
        {"(EditSlide 0 End FALSE 1)", "003"},
        {"(EditSlide 0 End FALSE 1 1 1)", "003"},
        {"(EditSlide 0 End FALSE 1 2)", "014"},   // the unit has two buttons
        {"(EditTranspose 0 End FALSE 2 FALSE)", "none"},
        {"(EditTranspose 0 End FALSE 2)", "003"},
        {"(EditTranspose 0 End 2 2 FALSE)", "014"},   // a check box is 0 or 1
        {"(EditLength 0 End FALSE 50 TRUE FALSE)", "none"},
        {"(EditLength 0 End FALSE 50 TRUE)", "003"},
        {"(EditRetrograde 0 End FALSE)", "none"},
        {"(EditRetrograde 0 End)", "003"},
        {"(EditRetrograde 0 End FALSE 1)", "003"},
        {"(EditVelocityScale 0 End FALSE 40 80 FALSE)", "none"},
        {"(EditVelocityScale 0 End FALSE 40 80 FALSE 1)", "003"},
        {"(EditInterpolate 1)", "none"},
        {"(EditInterpolate 1 2)", "003"},
    };
    for (const CountCase& c : cases) EXPECT_EQ(mxlError(c.text), c.error) << c.text;
    // A call with too few arguments is an error and does not fall back to asking for the rest in a
    // dialog.
    EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(TransformCommandTest, MacroArgumentsGoInTableOrder) {
    // Each call below works on the result of the one before, so the steps cannot be reordered
    // without new numbers.
    trackWith(0, {note(1000, 60, 100, 40), note(2000, 62, 100, 40)});
    EXPECT_EQ(mxlError("(EditSlide 1000 1500 FALSE -30 1)"), "none");   // ticks
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{970, 2000}));
    // From and Thru are both 970, which picks just the first note. The last two flags are start
    // times off and durations on, so 50 percent turns 40 into 20 and leaves the start alone.
    EXPECT_EQ(mxlError("(EditLength 970 970 FALSE 50 FALSE TRUE)"), "none");
    EXPECT_EQ(durationOf(eventsOf(0)[0]), 20);
    EXPECT_EQ(mxlError("(EditVelocityScale 0 End FALSE 50 50 TRUE)"), "none");
    EXPECT_EQ(velocityOf(eventsOf(0)[1]), 50);
    // One diatonic step takes 60 to 62 and 62 to 64. A chromatic step would have given 61 and 63.
    EXPECT_EQ(mxlError("(EditTranspose 0 End FALSE 1 TRUE)"), "none");   // diatonic
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{62, 64}));
    // The notes sit exactly on From and Thru, so they trade places: the times read the same and
    // only the keys show the swap.
    EXPECT_EQ(mxlError("(EditRetrograde 970 2000 FALSE)"), "none");
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{970, 2000}));
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{64, 62}));
}

TEST_F(TransformCommandTest, MacroValuesAreRememberedAndTheDialogOpensWithThem) {
    setRange(0, 0);
    EXPECT_EQ(mxlError("(EditTranspose 10 20 TRUE -5 TRUE)"), "none");
    std::vector<int32_t> values;
    // The table order is From, Thru, use filter, amount, diatonic, the same as the order of the
    // macro arguments.
    for (const BindingEntry& e : transposeBindings()) values.push_back(e.value);
    EXPECT_EQ(values, (std::vector<int32_t>{10, 20, 1, -5, 1}));

    // The song's range now differs from the 10 and 20 left by the macro, which shows where the
    // dialog takes its times from.
    setRange(480, 960);
    script("dialog TRANSPOSE cancel\n");
    menuCommand("EditTranspose");
    ASSERT_EQ(ui.dialogs().size(), 1u);
    const auto& shown = ui.dialogs()[0].values;
    EXPECT_EQ(shown.at("c111"), "-5");
    EXPECT_EQ(shown.at("c32533"), "2:1:0");   // From and Thru come from the song
    EXPECT_EQ(shown.at("c32534"), "3:1:0");
    EXPECT_EQ(shown.at("title"), "Transpose");
    // Cancel keeps the remembered values; the times are the song's now.
    EXPECT_EQ(transposeBindings()[0].value, 480);
    EXPECT_EQ(transposeBindings()[2].value, 1);
    EXPECT_EQ(transposeBindings()[3].value, -5);
    EXPECT_EQ(transposeBindings()[4].value, 1);
}

TEST_F(TransformCommandTest, MenuPathRunsTheDialogRecordsTheCallAndWorks) {
    trackWith(0, {note(0, 60), note(500, 62)});
    setRange(0, 479);
    // Only the amount is answered, so From and Thru stay at the song's 0 and 479. The note at 500
    // is out of range and keeps key 62.
    script("dialog TRANSPOSE ok c111=3\n");
    menuCommand("EditTranspose");
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{63, 62}));
    ASSERT_EQ(recordedMacroCalls().size(), 1u);
    // The recorded text is built from the bindings, so it carries the values as the dialog left
    // them, the 3 included.
    EXPECT_EQ(recordedMacroCalls()[0], commandBlockCall("EditTranspose", transposeBindings()));
    EXPECT_EQ(transposeBindings()[1].value, 479);
    EXPECT_EQ(transposeBindings()[3].value, 3);

    // The recorded call repeats the command.
    ASSERT_EQ(mxlError(recordedMacroCalls()[0]), "none");
    // 63 plus 3 again is 66. The recorded range still ends at 479, so the second note stays put.
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{66, 62}));
}

TEST_F(TransformCommandTest, EachCommandShowsItsOwnDialog) {
    const std::pair<const char*, const char*> commands[] = {
        {"EditSlide", "SLIDE"},           {"EditTranspose", "TRANSPOSE"},
        {"EditLength", "LENGTH"},         {"EditRetrograde", "RETROGRADE"},
        {"EditVelocityScale", "VELOCITYSCALE"},
    };
    trackWith(0, {note(0, 60)});
    const SongPicture before = pictureOfSong();
    for (const auto& [command, dialog] : commands) {
        // Clears the dialogs of the previous command, so that the count of 1 and index 0 refer to
        // this one.
        ui.clear();
        menuCommand(command);   // unscripted: cancelled
        ASSERT_EQ(ui.dialogs().size(), 1u) << command;
        EXPECT_EQ(ui.dialogs()[0].name, dialog);
    }
    EXPECT_EQ(pictureOfSong(), before);
    EXPECT_TRUE(recordedMacroCalls().empty());
    EXPECT_EQ(undoStepCount(), 0);
}

TEST_F(TransformCommandTest, UseFilterAsksForTheLimitFilterAfterOk) {
    trackWith(0, {note(0, 60), controller(0, 7, 1)});
    setRange(0, kMaxTime);
    // c110 turns on the use of the filter, c111 is the amount and c112=1 picks ticks. With c110
    // on, OK leads to a second dialog, which needs its own scripted answer.
    script("dialog SLIDE ok c110=1 c111=10 c112=1\n"
           "dialog EVTFILT cancel\n");
    menuCommand("EditSlide");
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{0, 0}));
    // Cancelling the filter dialog cancels the whole command: nothing moves and nothing is
    // recorded, although the first dialog was accepted.
    EXPECT_TRUE(recordedMacroCalls().empty());

    script("dialog SLIDE ok c110=1 c111=10 c112=1\n"
           "dialog EVTFILT ok c1100=0\n");   // notes left out
    menuCommand("EditSlide");
    // Two runs with two dialogs each, so index 3 is the filter dialog of the second run.
    ASSERT_EQ(ui.dialogs().size(), 4u);
    EXPECT_EQ(ui.dialogs()[3].name, "EVTFILT");
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(events[0], note(0, 60));
    EXPECT_EQ(events[1], controller(10, 7, 1));
    EXPECT_EQ(recordedMacroCalls().back(), commandBlockCall("EditSlide", slideBindings()));
}

TEST_F(TransformCommandTest, RefusedDuringPlaybackExceptTranspose) {
    trackWith(0, {note(0, 60)});
    ctx().playing = true;
    const SongPicture before = pictureOfSong();
    const char* refused[] = {
        "(EditSlide 0 End FALSE 1 1)",        "(EditLength 0 End FALSE 50 TRUE FALSE)",
        "(EditRetrograde 0 End FALSE)",       "(EditVelocityScale 0 End FALSE 40 80 FALSE)",
        "(EditInterpolate 1)",
    };
    for (const char* text : refused) EXPECT_EQ(mxlError(text), "024") << text;
    // Drops the boxes left by the macro calls, because errorBoxes() joins all that are there with
    // a bar and the text below must hold only the two from the menu.
    ui.clear();
    menuCommand("EditSlide");
    menuCommand("EditInterpolate");
    // The menu path refuses before it opens a dialog, so the user does not fill one in for
    // nothing.
    EXPECT_TRUE(ui.dialogs().empty());
    EXPECT_EQ(errorBoxes(), "You cannot do that during playback or recording.|"
                            "You cannot do that during playback or recording.");
    // A direct call is refused too, so the check does not depend on the command layer.
    EXPECT_FALSE(retrogradeEvents({0, kMaxTime, false}));
    EXPECT_EQ(pictureOfSong(), before);

    // Keys change while the transport runs; times do not.
    EXPECT_EQ(mxlError("(EditTranspose 0 End FALSE 2 FALSE)"), "none");
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{62}));
}

TEST_F(TransformCommandTest, ProgressIsTitledWithTheCommandAndHasNoCancel) {
    std::vector<EventRecord> notes;
    for (uint32_t i = 0; i < 3000; ++i) notes.push_back(note(i, 60));
    trackWith(0, notes);
    script("progress cancel 0\n");   // a box without Cancel leaves it unused
    EXPECT_TRUE(transposeEvents({0, kMaxTime, false, 1, false}));
    // The scripted cancel is still waiting, which shows that the box never asked for it.
    EXPECT_EQ(ui.pendingAnswers(), 1u);
    EXPECT_EQ(keysOf(eventsOf(0)), std::vector<int>(3000, 61));
    EXPECT_EQ(ui.progressOpenings(), 1);
    EXPECT_EQ(ui.progressCaption(), "Transpose");
    EXPECT_FALSE(ui.progressOpen());
    EXPECT_EQ(ui.waitDepth(), 0);   // the wait cursor came and went
    // Drawn at 256, 1024, 1280, 2048 and 2304 of 3000 events.
    EXPECT_EQ(ui.progressDrawn(), (std::vector<int>{8, 34, 42, 68, 76}));

    // Removes the unused cancel answer and the percentages drawn so far before the second command
    // runs.
    ui.clear();
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    EXPECT_EQ(ui.progressCaption(), "Interpolate");
    // Interpolate draws at every 256th event.
    EXPECT_EQ(ui.progressDrawn(), (std::vector<int>{8, 17, 25, 34, 42, 51, 59, 68, 76, 85, 93}));
}

}  // namespace

namespace {

TEST_F(TransformCommandTest, TheUndoStepIsNamedAfterTheCommand) {
    trackWith(0, {note(0, 60, 64, 10), note(100, 62, 64, 10)});
    // The calls run one after another on the same two notes, and each must really change
    // something, or there would be no new step to name.
    const std::pair<const char*, const char*> runs[] = {
        {"(EditSlide 0 End FALSE 10 1)", "Undo Slide\tCtrl+Z"},
        {"(EditTranspose 0 End FALSE 1 FALSE)", "Undo Transpose\tCtrl+Z"},
        {"(EditLength 0 End FALSE 50 TRUE TRUE)", "Undo Length\tCtrl+Z"},
        {"(EditRetrograde 0 End FALSE)", "Undo Retrograde\tCtrl+Z"},
        {"(EditVelocityScale 0 End FALSE 40 80 FALSE)", "Undo Velocity Scale\tCtrl+Z"},
        {"(EditInterpolate 1)", "Undo Interpolate\tCtrl+Z"},
    };
    for (const auto& [text, menuText] : runs) {
        const int steps = undoStepCount();
        EXPECT_EQ(mxlError(text), "none");
        EXPECT_EQ(undoStepCount(), steps + 1) << text;
        EXPECT_EQ(undoMenuText(), menuText);
    }
    // Run as part of another command, the step carries that command's name.
    {
        // The scope has to be open while the edit takes its step. It closes before the menu text
        // is read, so the name must have been kept with the step and is not looked up afterwards.
        const CurrentCommandScope fitToTime(514);
        EXPECT_TRUE(lengthenEvents({0, kMaxTime, false, 200, true, false}));
    }
    EXPECT_EQ(undoMenuText(), "Undo To Time\tCtrl+Z");
}

}  // namespace
