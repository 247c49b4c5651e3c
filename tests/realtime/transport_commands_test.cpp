/*
 * Runs the transport commands by number through runTransportCommand and checks what each leaves
 * behind in the song context, the engine, the macro record and the scripted UI host. Dialog
 * answers have to be queued before the command that opens the dialog. Tests that need a running
 * transport start it with 201 or 202, move a manual clock on with runToTick and read the results
 * back after a stop. Clock, Now, macro record and host outlive a single command, so tests that
 * loop over cases put back what the next case depends on.
 */
#include "realtime/transport_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/broadcast.h"
#include "core/song_files.h"
#include "core/song_context.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "mxl/recorder.h"
#include "transport_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// ---- Panic ----------------------------------------------------------------------------

using TransportCommands = TransportTest;

// The sent list is treated as blocks of 256 messages, one block per key and then one per
// controller message. Key 60, for instance, starts at index 60 * 256 = 15360. The first and last
// entry of a block are checked, which pins the outer order but not whether ports or channels run
// faster inside it.
TEST_F(TransportCommands, PanicSendsNoteOffsForEveryKeyThenTheNineMessagesEverywhere) {
    runTransportCommand(209);
    const auto& sent = output().sent();
    constexpr size_t kEverywhere = 16 * 16;
    // Has to be an ASSERT: the checks below index up to (128 + 8) * 256 = 34816, which a shorter
    // list would not hold.
    ASSERT_EQ(sent.size(), (128 + 9) * kEverywhere);
    // Each message goes to every port and channel before the next one.
    for (size_t key = 0; key < 128; ++key) {
        const SentMidiMessage& first = sent[key * kEverywhere];
        EXPECT_EQ(first.port, 0);
        EXPECT_EQ(first.bytes, (std::vector<uint8_t>{0x80, uint8_t(key), 0})) << key;
        const SentMidiMessage& last = sent[key * kEverywhere + kEverywhere - 1];
        EXPECT_EQ(last.port, 15);
        EXPECT_EQ(last.bytes[0], 0x8F);
    }
    // The rows are in sending order and carry channel 0, because each is compared with the first
    // message of its block. Row 0 is looked up at index 128 * 256 = 32768, right after the last
    // note off.
    const std::vector<std::vector<uint8_t>> table = {{0xE0, 0x00, 0x40}, {0xB0, 0x01, 0x00}, {0xB0, 0x07, 0x7F},
                                                     {0xB0, 0x0A, 0x40}, {0xB0, 0x40, 0x00}, {0xB0, 0x42, 0x00},
                                                     {0xB0, 0x43, 0x00}, {0xB0, 0x79, 0x00}, {0xB0, 0x7B, 0x00}};
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(sent[(128 + i) * kEverywhere].bytes, table[i]) << i;

    EXPECT_EQ(host.progressCaption(), "Panic Button");
    EXPECT_FALSE(host.progressOpen());
    ASSERT_FALSE(host.progressDrawn().empty());
    EXPECT_EQ(host.progressDrawn().back(), 100);
    // The closing empty text is part of the contract: the panic messages must not stay on the
    // status line.
    EXPECT_EQ(host.statusTexts(), (Calls{"Panic: Sending Note Off Messages...",
                                         "Panic: Wheels, Pedals, Controllers...", ""}));
}

TEST_F(TransportCommands, PanicCancelledDuringTheNoteOffsSendsNoControllerMessages) {
    // The answer is queued before the command runs, since the panic loop polls for it while it is
    // sending.
    ASSERT_TRUE(host.addAnswers("progress cancel 20\n"));
    runTransportCommand(209);
    const auto& sent = output().sent();
    ASSERT_FALSE(sent.empty());
    // 128 * 256 = 32768 would be the complete set of note offs, so a smaller count shows that the
    // cancel took effect inside that phase.
    EXPECT_LT(sent.size(), 128u * 256u);
    // The mask drops the channel, so 0x80 to 0x8F pass, while a controller message such as 0xB0
    // fails.
    for (const SentMidiMessage& m : sent) ASSERT_EQ(m.bytes[0] & 0xF0, 0x80);
    EXPECT_FALSE(host.progressOpen());
    EXPECT_EQ(host.statusText(), "");
}

// ---- Mark and GoTo ------------------------------------------------------------------------

TEST_F(TransportCommands, FromAndThruEqualNowSnapToMeasuresWhenTheViewSelectsThem) {
    // 4/4 at timebase 120: a measure is 480 ticks.
    struct Case {
        bool measures;
        uint32_t now;
        uint32_t from;
        uint32_t thru;
    };
    // With measures selected, From goes down to the start of the measure holding Now and Thru to
    // its last tick. Now 500 lies in the measure 480 to 959. Now 480 gives the same pair, because
    // a bar line belongs to the measure it begins.
    const Case cases[] = {{false, 500, 500, 500}, {true, 500, 480, 959}, {true, 480, 480, 959},
                          {true, 0, 0, 479}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "measures " << c.measures << " now " << c.now);
        setCurrentViewSelectsMeasuresHook([&] { return c.measures; });
        engSetNow(song(), c.now);
        // 5000 is none of the expected Thru values, so a command 304 that did nothing would be
        // noticed.
        songContext().thruTime = 5000;
        clearRecordedMacro();
        runTransportCommand(303);
        EXPECT_EQ(songContext().fromTime, c.from);
        runTransportCommand(304);
        EXPECT_EQ(songContext().thruTime, c.thru);
        EXPECT_EQ(recordedMacroCalls(), (Calls{"(= From " + std::to_string(c.from) + ")",
                                               "(= Thru " + std::to_string(c.thru) + ")"}));
    }
}

TEST_F(TransportCommands, MarkCommandsSetTheRegionAndRecordTheirTexts) {
    // The song end is the latest event over all tracks: track 0 reaches 900 and track 4 stops at
    // 100, so Thru End must give 900.
    addTrack(0, {0, 900});
    addTrack(4, {100});
    engSetNow(song(), 300);
    runTransportCommand(306);
    EXPECT_EQ(songContext().thruTime, 900u);
    runTransportCommand(305);
    EXPECT_EQ(songContext().fromTime, 0u);
    // 308 collapses the region onto Now, so both ends become 300. 307 then opens it again to the
    // whole song, 0 to 900.
    runTransportCommand(308);
    EXPECT_EQ(songContext().fromTime, 300u);
    EXPECT_EQ(songContext().thruTime, 300u);
    runTransportCommand(307);
    EXPECT_EQ(songContext().fromTime, 0u);
    EXPECT_EQ(songContext().thruTime, 900u);
    // The end is recorded as the word End and not as 900, so a replayed macro follows the length
    // of the song it runs on. The start and Now are recorded as numbers.
    EXPECT_EQ(recordedMacroCalls(), (Calls{"(= Thru End)", "(= From 0)", "(= From 300)", "(= Thru 300)",
                                           "(= From 0)", "(= Thru End)"}));
}

// 307 selects the slots that hold data and 308 clears them again. Neither may raise changeCount,
// because a selection is not an edit of the song.
TEST_F(TransportCommands, SelectAllPicksTracksWithDataWithoutCountingAChange) {
    addTrack(1, {0});
    addTrack(7, {10});
    SongContext& ctx = songContext();
    runTransportCommand(307);
    EXPECT_EQ(ctx.trackViewSelection.selected[1], 1);
    EXPECT_EQ(ctx.trackViewSelection.selected[7], 1);
    EXPECT_EQ(ctx.trackViewSelection.selected[2], 0);
    EXPECT_EQ(ctx.changeCount, 0);
    runTransportCommand(308);
    EXPECT_EQ(ctx.trackViewSelection.selected[1], 0);
    EXPECT_EQ(ctx.changeCount, 0);

    // Another view's selection is left alone.
    TrackSelection other;
    // Once the active selection belongs to another view, 307 must select tracks in neither place.
    // The track view's entry was already cleared by the 308 above, so a 1 there could come only
    // from this call.
    ctx.selection = &other;
    runTransportCommand(307);
    EXPECT_EQ(ctx.trackViewSelection.selected[1], 0);
    EXPECT_EQ(other.selected[1], 0);
}

TEST_F(TransportCommands, GoToCommandsMoveNowAndRecordTheirTexts) {
    addTrack(0, {0, 1500});
    songContext().fromTime = 200;
    songContext().thruTime = 700;
    struct Case {
        int16_t command;
        uint32_t nowBefore;
        uint32_t nowAfter;
        const char* text;   // nullptr: nothing recorded
    };
    // 406 and 407 step by measures of 480 ticks. From 500 the step back reaches the start of the
    // same measure, 480, and from 480 it goes on to 0. Forward, both 500 and 480 lead to 960.
    // These steps leave no macro text, unlike the jumps to From, Thru and End.
    const Case cases[] = {
        {402, 0, 200, "(= Now From)"}, {403, 0, 700, "(= Now Thru)"}, {405, 0, 1500, "(= Now End)"},
        {406, 500, 480, nullptr},      {406, 480, 0, nullptr},
        {407, 500, 960, nullptr},      {407, 480, 960, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        engSetNow(song(), c.nowBefore);
        clearRecordedMacro();
        runTransportCommand(c.command);
        EXPECT_EQ(engGetNow(song()), c.nowAfter);
        EXPECT_EQ(recordedMacroCalls(), c.text ? Calls{c.text} : Calls{});
    }
}

TEST_F(TransportCommands, TimeDialogsSetFromThruAndNow) {
    // Answers are used up in order, one per dialog. Times read measure:beat:tick, with measures
    // and beats counted from 1: 2:3:0 is one measure of 480 plus two beats of 120, which makes
    // 720.
    ASSERT_TRUE(host.addAnswers("dialog ASKVALUE ok c257=2:1:0\n"
                                "dialog ASKVALUE ok c257=3:1:0\n"
                                "dialog ASKVALUE ok c257=2:3:0\n"
                                "dialog ASKVALUE cancel\n"));
    runTransportCommand(301);
    runTransportCommand(302);
    runTransportCommand(401);
    // The cancelled dialog must leave From at 480 and add no fourth macro call, though it still
    // counts among the dialogs shown.
    runTransportCommand(301);
    EXPECT_EQ(songContext().fromTime, 480u);
    EXPECT_EQ(songContext().thruTime, 960u);
    EXPECT_EQ(engGetNow(song()), 720u);
    EXPECT_EQ(recordedMacroCalls(), (Calls{"(= From 480)", "(= Thru 960)", "(= Now 720)"}));
    ASSERT_EQ(host.dialogs().size(), 4u);
    EXPECT_EQ(host.dialogs()[0].values.at("title"), "From");
    EXPECT_EQ(host.dialogs()[0].values.at("c256"), "Time:");
    EXPECT_EQ(host.dialogs()[1].values.at("title"), "Thru");
    EXPECT_EQ(host.dialogs()[2].values.at("title"), "Go To");
}

// ---- Record Mode and Auto Shuttle -------------------------------------------------------------

TEST_F(TransportCommands, RecordModeOpensOnTheModeInUseAndStoresTheChoice) {
    // From and Thru differ from the times typed into the dialog, so the punch range of 480 to 960
    // checked below cannot have come from them.
    songContext().fromTime = 100;
    songContext().thruTime = 200;
    // c900 carries the mode: 0 is sound on sound, 1 overwrite and 2 auto punch. Each dialog opens
    // on what the one before it stored, so the opening values run 0, 2, 1.
    ASSERT_TRUE(host.addAnswers("dialog RECORDMODE ok c900=2 c32533=2:1:0 c32534=3:1:0\n"
                                "dialog RECORDMODE ok c900=1\n"
                                "dialog RECORDMODE ok c900=0\n"));
    runTransportCommand(205);
    const DialogRequest& first = host.dialogs().at(0);
    EXPECT_EQ(first.values.at("title"), "Recording Mode");
    EXPECT_EQ(first.values.at("c900"), "0");   // sound on sound, the default
    EXPECT_EQ(first.values.at("c32533.enabledWhen"), "c902");
    EXPECT_TRUE(recordMode().autoPunch);
    EXPECT_EQ(recordMode().punchIn, 480u);
    EXPECT_EQ(recordMode().punchOut, 960u);

    runTransportCommand(205);
    EXPECT_EQ(host.dialogs().at(1).values.at("c900"), "2");
    EXPECT_FALSE(recordMode().autoPunch);
    EXPECT_TRUE(recordMode().overwrite);
    // The stored setting has the opposite sense of the overwrite flag: 0 while overwriting, 1 for
    // sound on sound.
    EXPECT_EQ(readSetting(setting::kSoundOnSound), 0);

    runTransportCommand(205);
    EXPECT_EQ(host.dialogs().at(2).values.at("c900"), "1");
    EXPECT_FALSE(recordMode().overwrite);
    EXPECT_EQ(readSetting(setting::kSoundOnSound), 1);
}

TEST_F(TransportCommands, AutoShuttleWritesItsFiveSongParametersAsAChange) {
    ASSERT_TRUE(host.addAnswers("dialog SHUTTLE ok c2080=1 c1004=2:1:0 c2081=1 c1005=5:1:0 c2082=1\n"));
    runTransportCommand(207);
    const DialogRequest& request = host.dialogs().at(0);
    EXPECT_EQ(request.values.at("title"), "Auto Shuttle");
    // Each time field depends on its own check box: c1004 on c2080 and c1005 on c2081.
    EXPECT_EQ(request.values.at("c1004.enabledWhen"), "c2080");
    EXPECT_EQ(request.values.at("c1005.enabledWhen"), "c2081");
    EXPECT_EQ(engGetSongParam(song(), 24), 1);
    EXPECT_EQ(engGetSongParam(song(), 26), 480);
    EXPECT_EQ(engGetSongParam(song(), 23), 1);
    // 5:1:0 is four whole measures after the start, 4 * 480 = 1920.
    EXPECT_EQ(engGetSongParam(song(), 27), 1920);
    EXPECT_EQ(engGetSongParam(song(), 25), 1);
    // Five parameters are written, yet the dialog counts as a single change to the song.
    EXPECT_EQ(songContext().changeCount, 1);
}

TEST_F(TransportCommands, ASongLoadTurnsAutoPunchShuttleAndClockBack) {
    // All fields start away from their reset values, so each reset is visible. Overwrite is the
    // exception that must survive a load: it is the user's way of working, while punch times and
    // shuttle points refer to positions in the song before.
    setRecordMode({.overwrite = true, .autoPunch = true, .punchIn = 10, .punchOut = 20});
    for (const int index : {23, 24, 25, 26, 27}) engSetSongParam(song(), index, 5);
    engSetSongParam(song(), 28, 3);
    transportSongLoaded();
    EXPECT_FALSE(recordMode().autoPunch);
    EXPECT_TRUE(recordMode().overwrite);
    EXPECT_EQ(recordMode().punchIn, 0u);
    EXPECT_EQ(recordMode().punchOut, 0u);
    for (const int index : {23, 24, 25, 26, 27}) EXPECT_EQ(engGetSongParam(song(), index), 0) << index;
    EXPECT_EQ(engGetSongParam(song(), 28), 127);
    EXPECT_EQ(engGetClockSource(), 0);
}

TEST_F(TransportCommands, AutoThruTakesTheCurrentTracksSettingsWithoutAChange) {
    const TrackHandle track = addTrack(3, {0});
    engSetTrackParam(track, kTrackPort, 5);
    engSetTrackParam(track, kTrackChannel, 2);
    engSetTrackParam(track, kTrackKeyPlus, 12);
    engSetTrackParam(track, kTrackVelPlus, -5);
    // Parameter 7 chooses how thru behaves. With 1 a track change must leave parameters 8 to 11 as
    // they are, and with 2 they take the new track's port, channel, key offset and velocity
    // offset.
    engSetSongParam(song(), 7, 1);   // manual thru: nothing follows
    currentTrackChanged(0, 3);
    EXPECT_EQ(engGetSongParam(song(), 8), 0);

    engSetSongParam(song(), 7, 2);
    currentTrackChanged(0, 4);   // an empty slot
    EXPECT_EQ(engGetSongParam(song(), 8), 0);
    // The arguments are the slot left and the slot entered. Slot 3 has a track, so its values are
    // copied this time.
    currentTrackChanged(4, 3);
    EXPECT_EQ(engGetSongParam(song(), 8), 5);
    EXPECT_EQ(engGetSongParam(song(), 9), 2);
    EXPECT_EQ(engGetSongParam(song(), 10), 12);
    EXPECT_EQ(engGetSongParam(song(), 11), -5);
    // Following the current track writes song parameters, but unlike the shuttle dialog it must
    // not mark the song as changed.
    EXPECT_EQ(songContext().changeCount, 0);
}

TEST_F(TransportCommands, RejectLoopTakeWithoutATakeBeeps) {
    // No loop recording has been made, so there is nothing to reject: the command answers with a
    // beep and no status text.
    runTransportCommand(206);
    EXPECT_EQ(host.beeps().size(), 1u);
    EXPECT_EQ(host.statusText(), "");
}

// ---- playing -----------------------------------------------------------------------------------

TEST_F(TransportCommands, PlayFromPastTheEndRewindsOnlyWithRewindAtEnd) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 480});
    for (const bool rewindAtEnd : {true, false}) {
        SCOPED_TRACE(rewindAtEnd);
        writeProfile(rewindAtEnd ? "RewindAtEnd=1\n" : "RewindAtEnd=0\n");
        // 600 is past the last event at 480. With the option on, Play goes back to 0 first. With
        // it off, Now has to stay at 600.
        engSetNow(song(), 600);
        runTransportCommand(201);
        EXPECT_EQ(engGetNow(song()), rewindAtEnd ? 0u : 600u);
        // A running transport is demanded just for the rewound case. The other case leaves open
        // whether playback starts so far behind the last event.
        if (rewindAtEnd) {
            EXPECT_TRUE(transportPlaying());
        }
        stopTransport();
        EXPECT_FALSE(transportPlaying());
    }
}

TEST_F(TransportCommands, PlayTwiceStopsAndTellsTheViews) {
    REQUIRE_TRANSPORT_CORE();
    // The late event at 4800 keeps the song from ending by itself, so the stop seen below is due
    // to the second 201.
    addTrack(0, {0, 4800});
    std::vector<bool> told;
    int refreshes = 0;
    setTransportNotifyHook([&](bool started) { told.push_back(started); });
    setControlBarRefreshHook([&] { ++refreshes; });
    runTransportCommand(201);
    EXPECT_TRUE(songContext().playing);
    runToTick(240);
    EXPECT_TRUE(songContext().playing);
    runTransportCommand(201);
    EXPECT_FALSE(songContext().playing);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // A lower bound, one refresh for the start and one for the stop, because further repaints in
    // between do no harm.
    EXPECT_GE(refreshes, 2);
}

TEST_F(TransportCommands, RewindAndGoToBeginningStopAndRewindAndShiftRestarts) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 4800});
    bool shift = false;
    // The hook reads the local flag by reference, so changing shift in the loop below takes effect
    // without setting the hook again.
    setShiftDownHook([&] { return shift; });
    engSetNow(song(), 900);
    runTransportCommand(404);
    EXPECT_EQ(engGetNow(song()), 0u);
    EXPECT_EQ(recordedMacroCalls(), Calls{"(= Now 0)"});

    // Restart alone is not enough: 203 on a running song stops it without Shift and starts it
    // again with Shift held.
    engSetSongParam(song(), 25, 1);   // Restart
    for (const bool down : {false, true}) {
        SCOPED_TRACE(down);
        shift = down;
        runTransportCommand(201);
        runToTick(240);
        runTransportCommand(203);
        EXPECT_EQ(transportPlaying(), down);
        stopTransport();
    }
}

TEST_F(TransportCommands, TheSongEndStopsAndExitAfterPlayClosesTheWindow) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 240});
    int closed = 0;
    setCloseMainWindowHook([&] { ++closed; });
    setExitAfterPlay(true);
    runTransportCommand(201);
    // The tick limit of 2400, ten times the last event, ends the loop even if the song end is not
    // recognised, so a failure shows up as an expectation and not as a hang.
    for (uint32_t tick = 0; tick <= 2400 && transportPlaying(); tick += 24) runToTick(tick);
    EXPECT_FALSE(transportPlaying());
    EXPECT_EQ(closed, 1);
    // The request is used up by the one close, so a later song end does not close the window
    // again.
    EXPECT_FALSE(exitAfterPlay());
}

TEST_F(TransportCommands, AStopAtLoopRestartsUnlessRewindToEqualsStopAt) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 4800});
    struct Case {
        uint32_t rewindTo;
        uint32_t stopAt;
        bool restarts;
    };
    // Both cases stop at 480. Rewinding to 0 leaves a loop to play, but 480 to 480 is an empty
    // loop that would stop and restart without end, so there the transport stays stopped with Now
    // at 480.
    for (const Case c : {Case{0, 480, true}, Case{480, 480, false}}) {
        SCOPED_TRACE(c.rewindTo);
        // The restarting case leaves the transport running, so it is stopped before Now, the loop
        // points and the clock are set for the next case.
        stopTransport();
        engSetNow(song(), 0);
        for (const int index : {23, 24, 25}) engSetSongParam(song(), index, 1);
        engSetSongParam(song(), 26, int32_t(c.rewindTo));
        engSetSongParam(song(), 27, int32_t(c.stopAt));
        clock.set(0);
        runTransportCommand(201);
        ASSERT_TRUE(transportPlaying());
        uint32_t tick = 0;
        // Until the first stop at 480 has been serviced.
        while (tick < 720) runToTick(tick += 12);
        EXPECT_EQ(transportPlaying(), c.restarts);
        if (!c.restarts) {
            EXPECT_EQ(engGetNow(song()), c.rewindTo);
        }
    }
}

// ---- waiting before the start ----------------------------------------------------------------

// An ongoing-process box that lets the manual clock run on while it is up,
// and presses Cancel once it has shown a given line.
class WaitingHost : public HeadlessUiHost {
public:
    // The clock is kept by reference and must outlive this host. cancelAt is compared with the
    // whole text of the latest line.
    WaitingHost(ManualTransportClock& clock, std::string cancelAt)
        : HeadlessUiHost(true), clock_(clock), cancelAt_(std::move(cancelAt)) {}
    // Both overrides note the text and then pass it on to the base class, which keeps
    // ongoingOpen() truthful for the tests.
    bool openOngoing(std::string_view title, bool withDone) override {
        titles.emplace_back(title);
        return HeadlessUiHost::openOngoing(title, withDone);
    }
    void setOngoingText(std::string_view text) override {
        lines.emplace_back(text);
        HeadlessUiHost::setOngoingText(text);
    }
    int pollOngoing() override {
        // The wait happens inside runTransportCommand, so the test cannot move the clock
        // meanwhile. Each poll adds 50 ticks, which makes the wait progress while the box is up.
        clock_.set(clock_.nowMicros() + 50 * kMicrosPerTick);
        // Turns a wait that would not end into a cancel at poll 1001, about 50000 ticks in.
        if (++polls > 1000) return kAnswerCancel;   // a start that never comes
        return !lines.empty() && lines.back() == cancelAt_ ? kAnswerCancel : kAnswerNone;
    }
    Calls titles;
    Calls lines;
    int polls = 0;

private:
    ManualTransportClock& clock_;
    std::string cancelAt_;
};

TEST_F(TransportCommands, TheCountInShowsEachBeatOnceAndCancelStopsTheStart) {
    REQUIRE_TRANSPORT_CORE();
    engSetSongParam(song(), 16, 1);   // one measure of count-in
    {
        WaitingHost waiting(clock, "");
        setUiHost(&waiting);
        runTransportCommand(202);
        // The regular host goes back before the local one is destroyed at the end of the block, as
        // the UI host is set by address.
        setUiHost(&host);
        EXPECT_TRUE(songContext().recording);
        ASSERT_FALSE(waiting.titles.empty());
        EXPECT_EQ(waiting.titles[0], "Count-in");
        // A beat is 120 ticks and a poll moves 50, so each beat is polled two or three times. The
        // list proves that a line is written when the beat changes and not on every poll.
        EXPECT_EQ(waiting.lines, (Calls{"1", "2", "3", "4"}));
        EXPECT_FALSE(waiting.ongoingOpen());
        stopTransport();
    }
    // The first start moved the clock and Now, so both return to 0 for the second count-in.
    clock.set(0);
    engSetNow(song(), 0);
    // Cancels as soon as beat 2 is shown. The start must then be abandoned altogether, with
    // neither recording nor playback left running and the box closed.
    WaitingHost cancelling(clock, "2");
    setUiHost(&cancelling);
    runTransportCommand(202);
    setUiHost(&host);
    EXPECT_FALSE(songContext().recording);
    EXPECT_FALSE(transportPlaying());
    EXPECT_FALSE(cancelling.ongoingOpen());
}

TEST_F(TransportCommands, WaitingForSyncNamesTheClockAndTheSmpteFormat) {
    REQUIRE_TRANSPORT_CORE();
    struct Case {
        int source;
        int format;
        const char* title;
        const char* line;
    };
    // Source 1 waits for MIDI clock and source 3 for SMPTE, where the frame format becomes part of
    // the line. Format 29 stands for 30 drop-frame, which is why its text says 30.
    const Case cases[] = {
        {1, 30, "MIDI Sync", "Waiting for MIDI Sync"},
        {3, 24, "SMPTE/MTC Sync", "Waiting for 24 Frame SMPTE/MTC"},
        {3, 25, "SMPTE/MTC Sync", "Waiting for 25 Frame SMPTE/MTC"},
        {3, 29, "SMPTE/MTC Sync", "Waiting for 30 Drop-frame SMPTE/MTC"},
        {3, 30, "SMPTE/MTC Sync", "Waiting for 30 Frame (Nondrop) SMPTE/MTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(engSetClockSource(c.source));
        ASSERT_TRUE(engSetSmpteFormat(song(), c.format));
        // The expected line is also the cancel trigger. If another text appears, the poll limit
        // ends the wait and the check on the last line fails.
        WaitingHost waiting(clock, c.line);
        setUiHost(&waiting);
        runTransportCommand(201);
        setUiHost(&host);
        EXPECT_FALSE(transportPlaying());
        EXPECT_EQ(waiting.titles, Calls{c.title});
        ASSERT_FALSE(waiting.lines.empty());
        EXPECT_EQ(waiting.lines.back(), c.line);
    }
    engSetClockSource(0);
}

// ---- recording -----------------------------------------------------------------------------

// A note played on the input port at a tick of the running song.
void play(uint32_t tick, int channel, uint8_t key) {
    // The channel is zero-based and is merged into the low half of the status byte: channel 9
    // gives 0x99 for the note on and 0x89 for the note off 30 ticks later.
    const uint8_t on[3] = {uint8_t(0x90 | channel), key, 100};
    const uint8_t off[3] = {uint8_t(0x80 | channel), key, 0};
    // The time stamp decides where a note lands, not the moment of the call. Tests can therefore
    // play a note ahead of the clock, such as one at 300 while the clock stands at 200.
    engReceiveMidi(0, on, 3, microsAt(tick));
    engReceiveMidi(0, off, 3, microsAt(tick + 30));
}

TEST_F(TransportCommands, RecordDuringPlaybackPunchesInAtNowAndAgainPunchesOut) {
    REQUIRE_TRANSPORT_CORE();
    setRecordMode({.overwrite = true});
    addTrack(0, {0, 4800});
    runTransportCommand(201);
    runToTick(240);
    const uint32_t now = engGetNow(song());
    runTransportCommand(202);
    ASSERT_TRUE(songContext().recording);
    const TrackHandle take = engGetRecordTake();
    ASSERT_NE(take, 0u);
    EXPECT_EQ(uint32_t(engGetTrackParam(take, kTrackOverwriteStart)), now);
    EXPECT_EQ(engGetTrackParam(take, kTrackOverwrite), 1);
    // The old track is silenced while its material is being replaced. The flag is temporary and
    // must be gone after the punch out.
    EXPECT_EQ(engGetTrackParam(songContext().tracks[0], kTrackMuted), 1);

    runTransportCommand(202);
    EXPECT_FALSE(songContext().recording);
    // A second Record ends the take but not the playback, so the song goes on from where it is.
    EXPECT_TRUE(songContext().playing);
    EXPECT_EQ(engGetTrackParam(songContext().tracks[0], kTrackMuted), 0);
}

TEST_F(TransportCommands, AutoPunchReplacesOnlyThePunchRangeAsOneUndoStep) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 240, 480, 720});
    setRecordMode({.autoPunch = true, .punchIn = 200, .punchOut = 500});
    runTransportCommand(202);
    ASSERT_TRUE(songContext().recording);
    // The punch range is emptied when recording starts, not when it ends: 240 and 480 lie between
    // 200 and 500 and are gone before a note has been played.
    EXPECT_EQ(timesOf(songContext().tracks[0]), (std::vector<uint32_t>{0, 720}));
    play(300, 0, 64);
    for (uint32_t tick = 0; tick <= 960; tick += 24) runToTick(tick);
    runTransportCommand(202);   // stops
    EXPECT_FALSE(transportPlaying());
    // Deleting the range and merging the take share one step, so a single undo brings back 240 and
    // 480 and removes the new note.
    EXPECT_EQ(undoStepCount(), 1);
    EXPECT_EQ(undoStepName(202), "Record");
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(timesOf(songContext().tracks[0]), (std::vector<uint32_t>{0, 240, 480, 720}));
}

TEST_F(TransportCommands, ARefusedAutoPunchStepDeletesNothing) {
    writeProfile("MaxUndoSteps=1\n");
    addTrack(0, {0, 240, 480});
    setRecordMode({.autoPunch = true, .punchIn = 200, .punchOut = 500});
    // The undo step has to exist before the punch range is deleted. With its allocation failing
    // and the user declining to go on, the command must give up while 240 and 480 are still in the
    // track.
    engFailNthAllocation(1);              // the step's song cannot be made
    ASSERT_TRUE(host.addAnswers("cancel\n"));   // and no going on without undo
    runTransportCommand(202);
    // Zero switches the forced failure off again, so that the checks below run with normal
    // allocation.
    engFailNthAllocation(0);
    EXPECT_FALSE(songContext().recording);
    EXPECT_FALSE(transportPlaying());
    EXPECT_EQ(timesOf(songContext().tracks[0]), (std::vector<uint32_t>{0, 240, 480}));
}

TEST_F(TransportCommands, TheChannelTableSplitsATakeIntoTheTracksOfChannelsOneAndTen) {
    REQUIRE_TRANSPORT_CORE();
    SongContext& ctx = songContext();
    ctx.channelTableEnabled = true;
    // The table is indexed by zero-based channel and holds the target slot: channel index 0 goes
    // to slot 2 and index 9 to slot 5, both empty beforehand.
    ctx.channelTable[0] = 2;
    ctx.channelTable[9] = 5;
    runTransportCommand(202);
    ASSERT_TRUE(ctx.recording);
    play(120, 0, 60);
    play(240, 9, 36);
    play(360, 0, 62);
    for (uint32_t tick = 0; tick <= 600; tick += 24) runToTick(tick);
    stopTransport();
    ASSERT_NE(ctx.tracks[2], 0u);
    ASSERT_NE(ctx.tracks[5], 0u);
    // The notes at 120 and 360 came in on channel index 0 and the one at 240 on index 9. A note on
    // with its note off counts as one event.
    EXPECT_EQ(engGetEventCount(ctx.tracks[2]), 2u);
    EXPECT_EQ(engGetEventCount(ctx.tracks[5]), 1u);
    EXPECT_EQ(engGetTrackParam(ctx.tracks[5], kTrackChannel), 9);
    EXPECT_EQ(engGetTrackParam(ctx.tracks[5], kTrackNumber), 5);
    const auto& texts = host.statusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Channel Table enabled: Splitting to tracks..."), texts.end());
    EXPECT_EQ(host.statusText(), "");
}

TEST_F(TransportCommands, OverwriteReplacesWhatWasPlayedOverInOneRecordStep) {
    REQUIRE_TRANSPORT_CORE();
    setRecordMode({.overwrite = true});
    addTrack(0, {0, 240, 480, 960});
    runTransportCommand(201);
    runToTick(200);
    runTransportCommand(202);   // punch in at Now
    play(300, 0, 70);
    runToTick(360);
    runToTick(600);
    runTransportCommand(202);   // punch out at Now
    EXPECT_TRUE(transportPlaying());
    runToTick(700);
    stopTransport();
    const TrackHandle track = songContext().tracks[0];
    // The overwritten stretch runs from the punch in at 200 to the punch out at 600. It takes 240
    // and 480 with it, the note at 300 comes in, and 0 and 960 lie outside.
    EXPECT_EQ(timesOf(track), (std::vector<uint32_t>{0, 300, 960}));
    EXPECT_EQ(engGetTrackParam(track, kTrackMuted), 0);
    EXPECT_EQ(engGetTrackParam(track, kTrackNumber), 0);
    EXPECT_EQ(undoStepCount(), 1);
    ASSERT_TRUE(undoLast());
    // The slot is read again after the undo and the handle taken above is not reused, since an
    // undo may put another track there.
    EXPECT_EQ(timesOf(songContext().tracks[0]), (std::vector<uint32_t>{0, 240, 480, 960}));
}

TEST_F(TransportCommands, RecordingFollowsTheCurrentTrackAndMovesTheSilence) {
    REQUIRE_TRANSPORT_CORE();
    setRecordMode({.overwrite = true});
    const TrackHandle first = addTrack(0, {0});
    const TrackHandle second = addTrack(1, {0});
    engSetTrackParam(second, kTrackChannel, 3);
    runTransportCommand(202);
    ASSERT_TRUE(songContext().recording);
    EXPECT_EQ(engGetTrackParam(first, kTrackMuted), 1);
    // The selection is changed first and then announced with the slot left and the slot entered.
    // The silence has to move along, or the first track would stay muted although nothing is
    // replacing it.
    songContext().trackViewSelection.currentTrack = 1;
    currentTrackChanged(0, 1);
    EXPECT_EQ(engGetTrackParam(first, kTrackMuted), 0);
    EXPECT_EQ(engGetTrackParam(second, kTrackMuted), 1);
    play(120, 0, 72);
    runToTick(240);
    stopTransport();
    EXPECT_EQ(engGetTrackParam(songContext().tracks[1], kTrackMuted), 0);
    // The take went to the second track and replaced what it played over there.
    EXPECT_EQ(timesOf(songContext().tracks[0]), std::vector<uint32_t>{0});
    // The second track's event at 0 was played over and is replaced by the note at 120, while the
    // first track keeps its own event.
    ASSERT_EQ(timesOf(songContext().tracks[1]), std::vector<uint32_t>{120});
    EventRecord recorded;
    engSeek(songContext().tracks[1], 0, 0);
    ASSERT_TRUE(engGetEvent(songContext().tracks[1], &recorded));
    // The note came in on channel index 0 and leaves as 0x90 | 3, the channel of the track that
    // received it.
    EXPECT_EQ(recorded.status(), 0x93);   // stamped with the track's channel
}

// Whichever allocation fails while the take is handed over, the track is
// never left half merged: it holds the take, or is as it was.
TEST_F(TransportCommands, ATakeThatCannotBeMergedLeavesTheTargetAlone) {
    REQUIRE_TRANSPORT_CORE();
    writeProfile("MaxUndoSteps=0\n");
    bool failedOnce = false;
    // Each round fails a different allocation, counted from the stop, so the handover is
    // interrupted at successive points.
    for (int nth = 1; nth <= 8; ++nth) {
        SCOPED_TRACE(nth);
        if (songContext().tracks[0]) engFreeTrack(songContext().tracks[0]);
        addTrack(0, {0, 480});
        // Errors of earlier rounds are dropped here, because the branch below is chosen by whether
        // this round reported one.
        host.clear();
        clock.set(0);
        engSetNow(song(), 0);
        runTransportCommand(202);
        ASSERT_TRUE(songContext().recording);
        play(120, 0, 72);
        runToTick(240);
        // Armed after the recording has run and right before the stop, so that the count covers
        // the handover and not the start of the take.
        engFailNthAllocation(nth);
        stopTransport();
        engFailNthAllocation(0);
        const std::vector<uint32_t> times = timesOf(songContext().tracks[0]);
        if (host.errors().empty()) {
            // Merged, or (the engine's own allocation) never handed over.
            const bool merged = times == std::vector<uint32_t>{0, 120, 480};
            EXPECT_TRUE(merged || times == (std::vector<uint32_t>{0, 480}));
        } else {
            failedOnce = true;
            EXPECT_EQ(host.errors(), Calls{"Out of memory."});
            EXPECT_EQ(times, (std::vector<uint32_t>{0, 480}));
        }
    }
    // Without one round that hit the merge, the error branch above would have been skipped and the
    // test would prove nothing.
    EXPECT_TRUE(failedOnce);
}

TEST_F(TransportCommands, LoopRecordingMarksEachTakeWithTheLoopAndRejectsTheLastPass) {
    REQUIRE_TRANSPORT_CORE();
    for (const int index : {23, 24, 25}) engSetSongParam(song(), index, 1);
    engSetSongParam(song(), 26, 0);
    engSetSongParam(song(), 27, 480);
    setRecordMode({.overwrite = true});
    runTransportCommand(202);
    ASSERT_TRUE(songContext().recording);
    const TrackHandle take = engGetRecordTake();
    // With a loop set, the take replaces the whole loop from 0 to 480, wherever in it the notes
    // fall.
    EXPECT_EQ(engGetTrackParam(take, kTrackOverwriteStart), 0);
    EXPECT_EQ(engGetTrackParam(take, kTrackOverwriteEnd), 480);

    // Played as the clock gets there: a note in the first pass, one in the second.
    for (uint32_t tick = 0; tick <= 700; tick += 20) {
        runToTick(tick);
        if (tick == 100 || tick == 580) play(tick, 0, tick == 100 ? 60 : 62);
    }
    EXPECT_TRUE(transportPlaying());
    // The loop's 480 ticks are taken off after the first pass: clock tick 700 is song tick 220. In
    // the same way the note at 580 falls on 100 of the second pass.
    EXPECT_EQ(engGetNow(song()), 220u);
    // The third pass begins at clock tick 960, so at 1000 two passes are complete and can be
    // rejected. The third 206 then finds none and beeps.
    runToTick(1000);   // into the third pass
    // Two passes are over: each can be zapped once, then there is none left.
    for (int i = 0; i < 3; ++i) runTransportCommand(206);
    EXPECT_EQ(std::count(host.statusTexts().begin(), host.statusTexts().end(), "Zapped last Loop Record take."), 2);
    EXPECT_EQ(host.beeps().size(), 1u);
    stopTransport();
    const TrackHandle track = songContext().tracks[0];
    // Either outcome is accepted: a slot left empty or a track without events.
    EXPECT_TRUE(track == 0 || engGetEventCount(track) == 0);
}

TEST_F(TransportCommands, AutoPunchRecordDuringPlaybackOnlyBeeps) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 4800});
    setRecordMode({.autoPunch = true, .punchIn = 480, .punchOut = 960});
    runTransportCommand(201);
    runToTick(120);
    runTransportCommand(202);
    EXPECT_FALSE(songContext().recording);
    EXPECT_TRUE(transportPlaying());
    EXPECT_EQ(host.beeps().size(), 1u);
    // Auto punch empties its range at the start of a recording, so a refusal during playback has
    // to come before that step and leave the track as it was.
    EXPECT_EQ(timesOf(songContext().tracks[0]), (std::vector<uint32_t>{0, 4800}));
}

// Loading a file through the song-file hooks puts the transport's side back.
TEST_F(TransportCommands, TheSongFileHooksResetTheTransportOnEveryLoad) {
    const std::string path = (std::filesystem::temp_directory_path() / "transport_hooks_test.wrk").string();
    addTrack(0, {0});
    ASSERT_TRUE(saveSongAs(path, false));
    SongFileHooks hooks;
    int patchCacheCalls = 0;
    // Set before the transport adds its own hooks, which must extend this one and not replace it.
    // The count of 1 after the load shows that it still runs.
    hooks.updatePatchCache = [&] { ++patchCacheCalls; };
    addTransportSongFileHooks(hooks);
    setSongFileHooks(hooks);

    setRecordMode({.overwrite = true, .autoPunch = true, .punchIn = 5, .punchOut = 9});
    engSetClockSource(3);
    EXPECT_TRUE(openSong(path));
    // The installed hook refers to the local counter, so it is removed before the test returns.
    setSongFileHooks({});
    std::filesystem::remove(path);

    EXPECT_EQ(patchCacheCalls, 1);
    EXPECT_FALSE(recordMode().autoPunch);
    EXPECT_EQ(recordMode().punchIn, 0u);
    EXPECT_EQ(recordMode().punchOut, 0u);
    EXPECT_TRUE(recordMode().overwrite);
    EXPECT_EQ(engGetClockSource(), 0);
}

TEST_F(TransportCommands, RecordingOnAnEmptySlotMakesTheTrackThere) {
    REQUIRE_TRANSPORT_CORE();
    setRecordMode({.overwrite = true});
    songContext().trackViewSelection.currentTrack = 3;
    runTransportCommand(202);
    ASSERT_TRUE(songContext().recording);
    play(60, 0, 64);
    runToTick(200);
    stopTransport();
    const TrackHandle made = songContext().tracks[3];
    ASSERT_NE(made, 0u);
    EXPECT_EQ(timesOf(made), std::vector<uint32_t>{60});
    EXPECT_EQ(engGetTrackParam(made, kTrackNumber), 3);
    EXPECT_EQ(engGetTrackParam(made, kTrackMuted), 0);
    const auto& tracks = songContext().tracks;
    // Exactly one slot is filled, so the new track went to the current slot 3 and nowhere else.
    EXPECT_EQ(std::count(tracks.begin(), tracks.end(), 0u), kTrackCount - 1);
}

TEST_F(TransportCommands, RecordModeIsRefusedWhileTheTransportRuns) {
    REQUIRE_TRANSPORT_CORE();
    addTrack(0, {0, 4800});
    runTransportCommand(201);
    runTransportCommand(205);
    EXPECT_TRUE(host.dialogs().empty());
    EXPECT_EQ(host.beeps().size(), 1u);
}

TEST_F(TransportCommands, PlayAfterARecordingDoesNotRecordAgain) {
    REQUIRE_TRANSPORT_CORE();
    // Record comes first, then plain Play over the same stretch with a different key played in.
    // One event and one undo step at the end show that the second pass was not recorded.
    for (const int16_t command : {int16_t(202), int16_t(201)}) {
        SCOPED_TRACE(command);
        clock.set(0);
        engSetNow(song(), 0);
        runTransportCommand(command);
        ASSERT_TRUE(transportPlaying());
        play(60, 0, command == 202 ? 60 : 61);
        runToTick(200);
        stopTransport();
    }
    ASSERT_NE(songContext().tracks[0], 0u);
    EXPECT_EQ(engGetEventCount(songContext().tracks[0]), 1u);
    EXPECT_EQ(undoStepCount(), 1);
}

TEST_F(TransportCommands, AutoShuttleWithAnExternalClockOffersOnlyRestart) {
    ASSERT_TRUE(engSetClockSource(1));
    if (engGetClockSource() != 1) GTEST_SKIP() << "the engine keeps no clock source yet";
    runTransportCommand(207);
    // The clock source is put back before the checks, so a failure further down cannot leave the
    // engine on an external clock.
    engSetClockSource(0);
    const DialogRequest& request = host.dialogs().at(0);
    for (const char* control : {"c2080", "c1004", "c2081", "c1005"})
        EXPECT_EQ(request.values.at(std::string(control) + ".enabled"), "0") << control;
    // No entry at all means the control keeps its default state, so Restart stays usable and also
    // receives the focus.
    EXPECT_EQ(request.values.count("c2082.enabled"), 0u);
    EXPECT_EQ(request.values.at("focus"), "c2082");
    EXPECT_EQ(songContext().changeCount, 0);   // cancelled
}

}  // namespace
