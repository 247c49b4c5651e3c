// Quantize: the grid arithmetic, the work over notes and filtered events,
// its undo step, and the command on its menu and macro paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/event.h"
#include "core/string_table.h"
#include "editing/filter.h"
#include "editing/quantize.h"
#include "editing/undo.h"
#include "mxl/recorder.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// The song's 120 ticks a quarter, 4/4 unless a test says otherwise.
EventRecord note(uint32_t time, uint16_t duration, int key = 60, int velocity = 100) {
    // The duration comes second, before the key, and the event is on the first channel.
    return makeEvent(time, kStatusNote, uint8_t(key), uint8_t(velocity), duration);
}

using SongEvents = std::array<std::vector<EventRecord>, 256>;

class QuantizeTest : public MxlTest {
protected:
    // The undo history, the filters and the Quantize table live outside the fixture, so they are
    // reset before and after each test; otherwise one test's filter or stored resolution would
    // reach the next. The commands must be registered before menuCommand or a macro call can find
    // them.
    void SetUp() override {
        MxlTest::SetUp();
        clearHistory();
        resetFilter(-1, 1);
        resetQuantizeBindings();
        registerFilterCommands();
        registerQuantizeCommands();
    }
    void TearDown() override {
        clearHistory();
        resetFilter(-1, 1);
        resetQuantizeBindings();
        MxlTest::TearDown();
    }

    // Adds the track if the slot is empty, appends behind the events already there, then sorts by
    // time. An empty list therefore just makes sure that the track exists.
    void put(int n, std::initializer_list<EventRecord> events) {
        const TrackHandle track = ctx().tracks[n] ? ctx().tracks[n] : addTrack(n);
        for (const EventRecord& e : events) {
            engSeek(track, 0, engGetEventCount(track));
            engInsertEvent(track, &e);
        }
        engSortTrack(track);
    }
    // Moves the track's read position from the first event until none is left. A missing track
    // gives an empty list, the same as a track without events.
    std::vector<EventRecord> eventsOf(int n) const {
        std::vector<EventRecord> events;
        const TrackHandle track = ctx().tracks[n];
        if (!track) return events;
        engSeek(track, 0, 0);
        EventRecord e;
        while (engGetEvent(track, &e)) {
            events.push_back(e);
            engNext(track);
        }
        return events;
    }
    SongEvents songEvents() const {
        SongEvents all;
        // Taking every slot, not just those a test filled, also reveals a change on a track that
        // should have been left alone.
        for (int n = 0; n < 256; ++n) all[n] = eventsOf(n);
        return all;
    }
    // One note on track 0, quantized over the whole song; the note after it.
    EventRecord quantizedNote(EventRecord e, QuantizeArgs args) {
        if (ctx().tracks[0]) engFreeTrack(ctx().tracks[0]);
        // The handle is dead once the track is freed; clearing the slot makes put add a new track
        // instead of using it.
        ctx().tracks[0] = 0;
        put(0, {e});
        args.from = 0;
        args.thru = kMaxTime;
        // The result is ignored on purpose: false just means that the note was already in place,
        // which is a valid outcome for the callers.
        quantizeEvents(args);
        return eventsOf(0).at(0);
    }
    static QuantizeArgs grid(uint32_t resolution, int32_t strength, bool starts, bool durations) {
        // The third value is the filter switch, off here; tests that need the filter set useFilter
        // on the result.
        return {0, kMaxTime, false, resolution, strength, starts, durations};
    }
    static MxlValue* menuCommand() {
        // No arguments are passed, which is what selects the dialog path. The lookup result is
        // used unchecked, so the command has to be registered by then.
        return findBuiltinByCommand(508)->handler(1, 0, nullptr, nullptr, nullptr);
    }
};

std::vector<uint32_t> timesOf(const std::vector<EventRecord>& events) {
    std::vector<uint32_t> times;
    for (const EventRecord& e : events) times.push_back(e.time());
    return times;
}

// ---- the grid -------------------------------------------------------------------

TEST_F(QuantizeTest, QuantizeTimeSnapsTowardTheNearerGridPointByStrength) {
    // The field next is the grid point one step after the snapped one, whatever the strength: 44
    // at half strength moves to 37, yet next is 60, not 67. It is 64 bits wide and not clamped, so
    // it may lie past the last tick, as 16777920 does.
    struct Case {
        uint32_t time, resolution;
        int32_t strength;
        uint32_t expected;
        int64_t next;
    };
    const Case cases[] = {
        {44, 30, 100, 30, 60},    // down to 30
        {44, 30, 50, 37, 60},     // half way: 44 - 7
        {43, 30, 50, 37, 60},     // -13 × 50 / 100 is -6, truncated toward zero
        {45, 30, 100, 60, 90},    // a tie goes up
        {50, 30, 50, 55, 90},
        {30, 30, 100, 30, 60},    // on a point: stays, the next is one step on
        {0, 30, 100, 0, 30},
        {44, 0, 100, 44, 45},     // resolution 0 counts as 1
        {10, 30, 300, 0, 30},     // overshoot below 0 is clamped
        {16777200, 480, 100, kMaxTime, 16777920},   // beyond the last tick is clamped
        {1000, 7, 100, 1002, 1009},                 // the grid starts at the measure (960)
    };
    for (const Case& c : cases) {
        // Traced for 1000 on 7: the measure starts at 960, the offset 40 is nearest to 6 × 7 = 42,
        // so the time is 1002 and next is 1009.
        const QuantizedTime q = quantizeTime(ctx().song, c.time, c.resolution, c.strength);
        EXPECT_EQ(q.time, c.expected) << c.time << " on " << c.resolution << " at " << c.strength;
        EXPECT_EQ(q.next, c.next) << c.time << " on " << c.resolution << " at " << c.strength;
    }
}

TEST_F(QuantizeTest, GridRestartsAtEveryMeasure) {
    // The second argument of the meter word is the power of two of the lower number: 2 for
    // quarters, 3 for eighths, 4 for sixteenths.
    ASSERT_TRUE(engInsertMeter(ctx().song, 1, makeMeterWord(3, 2, 0)));   // 3/4: 360 ticks
    // Grid points are counted from the measure's start: 0 and 240, then 360 and 600, then 720.
    // Time 359 goes back to 240 although the bar line is one tick away, because within its measure
    // the next point would be 480.
    const std::pair<uint32_t, uint32_t> cases[] = {{359, 240}, {361, 360}, {719, 600}, {721, 720}};
    for (const auto& [time, expected] : cases)
        EXPECT_EQ(quantizeTime(ctx().song, time, 240, 100).time, expected) << time;
}

TEST_F(QuantizeTest, WorkFindsEachEventsMeasureAcrossMeterChanges) {
    // Measures count from 1, and the start times follow from the lengths: 480 ticks for the first,
    // twice 360 up to 1200, then 300 up to 1500, and 210 each from there.
    ASSERT_TRUE(engInsertMeter(ctx().song, 2, makeMeterWord(3, 2, 0)));   // 3/4 at 480
    ASSERT_TRUE(engInsertMeter(ctx().song, 4, makeMeterWord(5, 3, 0)));   // 5/8 at 1200
    ASSERT_TRUE(engInsertMeter(ctx().song, 5, makeMeterWord(7, 4, 0)));   // 7/16 at 1500
    std::vector<uint32_t> expected;
    const TrackHandle track = addTrack(0);
    for (uint32_t i = 0; i < 120; ++i) {
        // Notes whose ends reach over one or two measures.
        const EventRecord e = note(i * 23, uint16_t(i * 13 % 700));
        engSeek(track, 0, i);
        engInsertEvent(track, &e);
        // quantizeTime, asked for one time on its own, serves as the reference for the pass over
        // the whole track.
        expected.push_back(quantizeTime(ctx().song, e.time(), 70, 100).time);
    }
    const std::vector<EventRecord> before = eventsOf(0);
    EXPECT_TRUE(quantizeEvents(grid(70, 100, true, false)));
    // Snapping can swap neighbours at a bar line: 460 goes to 490, past the measure's end, while
    // 483 goes to 480. The track is sorted again after the work, so the expected times must be
    // too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(timesOf(eventsOf(0)), expected);

    // Ends: all notes together end where each would end quantized alone.
    std::vector<EventRecord> alone;
    // Each call frees track 0 and builds it anew, so the full set of notes has to be put back from
    // the copy before the joint run.
    for (const EventRecord& e : before) alone.push_back(quantizedNote(e, grid(70, 100, false, true)));
    engFreeTrack(ctx().tracks[0]);
    ctx().tracks[0] = 0;
    put(0, {});
    for (size_t i = 0; i < before.size(); ++i) {
        engSeek(ctx().tracks[0], 0, uint32_t(i));
        engInsertEvent(ctx().tracks[0], &before[i]);
    }
    EXPECT_TRUE(quantizeEvents(grid(70, 100, false, true)));
    // With durations alone no start moves, so the order holds and the two lists can be compared
    // entry by entry.
    EXPECT_EQ(eventsOf(0), alone);
}

// ---- the work ---------------------------------------------------------------------

TEST_F(QuantizeTest, StartsAndDurationsFollowTheAlgorithm) {
    struct Case {
        const char* what;
        EventRecord before;
        QuantizeArgs args;
        uint32_t time;
        uint16_t duration;
    };
    // At full strength the end is snapped and the new start taken off: 44 + 50 = 94 goes to 90,
    // and 90 - 30 is 60. A result of exactly one step loses a tick, 30 to 29. An end that snaps to
    // or before the start's point is raised to the next: 43 would go to 30, so it becomes 60, and
    // 60 - 40 is 20.
    const Case cases[] = {
        {"both", note(44, 50), grid(30, 100, true, true), 30, 60},
        {"durations only", note(100, 95), grid(30, 100, false, true), 100, 110},
        {"starts only", note(44, 50), grid(30, 100, true, false), 30, 50},
        {"one grid step long less one", note(32, 27), grid(30, 100, true, true), 30, 29},
        {"end raised to the point after the start", note(40, 3), grid(30, 100, false, true), 40, 20},
        {"half strength", note(44, 50), grid(30, 50, true, true), 37, 52},
        {"half strength, shorter, truncated toward zero", note(50, 40), grid(30, 50, true, true),
         55, 38},
        {"zero duration stays", note(44, 0), grid(30, 100, true, true), 30, 0},
        {"duration at most 65535", note(0, 65535), grid(30, 100, true, true), 0, 65535},
        {"duration at least 0", note(10, 91), grid(30, 300, false, true), 10, 0},
        {"time at most the last tick", note(16777200, 10), grid(480, 100, true, false), kMaxTime, 10},
    };
    // Strength acts on the end and again on the change in duration. For the first half strength
    // case 94 goes to 92, 92 - 37 is 55, and half of the 5 gained, truncated, is 2, so 52. At 300
    // percent 101 goes to 68, the change is 58 - 91 = -33, and three times that takes 91 below 0.
    for (const Case& c : cases) {
        const EventRecord after = quantizedNote(c.before, c.args);
        EXPECT_EQ(after.time(), c.time) << c.what;
        EXPECT_EQ(durationOf(after), c.duration) << c.what;
        EXPECT_EQ(after.status(), c.before.status()) << c.what;
        EXPECT_EQ(keyOf(after), keyOf(c.before)) << c.what;
    }
}

TEST_F(QuantizeTest, WithoutTheFilterOnlyNotesChange) {
    put(0, {note(44, 10), makeEvent(44, kStatusControl, 7, 90), makeEvent(44, 0xF0, 1)});
    EXPECT_TRUE(quantizeEvents(grid(30, 100, true, true)));
    const std::vector<EventRecord> events = eventsOf(0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], note(30, 29));   // ends at 59: not one whole step
    EXPECT_EQ(timesOf({events[1], events[2]}), (std::vector<uint32_t>{44, 44}));
}

TEST_F(QuantizeTest, WithTheFilterEveryPassingEventMoves) {
    put(0, {note(44, 10, 60, 20), note(44, 10, 62, 110), makeEvent(44, kStatusControl, 7, 90),
            makeEvent(44, 0xF0, 1)});
    // The velocity range rejects the note with velocity 20 but does not hold back the controller,
    // which has no velocity. The 0xF0 event is kept out by its kind.
    setFilterRange(FILTER_LIMIT, kRangeNoteVelocity, 1, 100, 127);
    setFilterKind(FILTER_LIMIT, kCodeSysx, 0);
    QuantizeArgs args = grid(30, 100, true, true);
    args.useFilter = true;
    EXPECT_TRUE(quantizeEvents(args));
    // The two that moved come first now; the sort keeps the order of equals.
    const std::vector<EventRecord> events = eventsOf(0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], note(30, 29, 62, 110));
    EXPECT_EQ(events[1], makeEvent(30, kStatusControl, 7, 90));
    EXPECT_EQ(events[2], note(44, 10, 60, 20));
    EXPECT_EQ(events[3], makeEvent(44, 0xF0, 1));
}

TEST_F(QuantizeTest, OnlyTracksInScopeAndEventsFromFromThruThru) {
    // Track 3 is in scope through its selection mark. Track 0 is in scope without one, and track 5
    // is not.
    ctx().trackViewSelection.selected[3] = 1;
    put(0, {note(44, 10), note(1004, 10)});
    put(3, {note(44, 10)});
    put(5, {note(44, 10)});
    QuantizeArgs args = grid(30, 100, true, false);
    // The range tests the time an event has before the move: 44 lies inside and may end up at 30,
    // ahead of From.
    args.from = 40;
    args.thru = 1000;
    EXPECT_TRUE(quantizeEvents(args));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{30, 1004}));
    EXPECT_EQ(timesOf(eventsOf(3)), (std::vector<uint32_t>{30}));
    EXPECT_EQ(timesOf(eventsOf(5)), (std::vector<uint32_t>{44}));
}

TEST_F(QuantizeTest, ChangedTracksAreSortedAgain) {
    put(0, {note(35, 10, 1), note(40, 10, 2)});
    EXPECT_TRUE(quantizeEvents(grid(30, 200, true, false)));   // overshoots: 25 and 20
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(timesOf(events), (std::vector<uint32_t>{20, 25}));
    // The later note overshoots further and overtakes the first, so without a new sort the track
    // would run 25, 20.
    EXPECT_EQ(keyOf(events[0]), 2);
}

TEST_F(QuantizeTest, BroadcastsOnceWhenSomethingChangedAndNeverOtherwise) {
    put(0, {note(30, 29), note(44, 10), note(45, 10)});
    // The note at 30 with 29 ticks is already a finished result: its end, 59, snaps to 60, and 30
    // less one is 29 again. The other two become 29 ticks long at 30 and 60, which is why a second
    // run finds nothing to change.
    EXPECT_TRUE(quantizeEvents(grid(30, 100, true, true)));
    EXPECT_EQ(songChanges(CHG_EVENTS), (std::vector<Received>{songChanged(CHG_EVENTS, -1)}));
    // The first run's message must be gone before the second run, or the empty check below would
    // see it.
    views.view(views.activeView()).received.clear();
    EXPECT_FALSE(quantizeEvents(grid(30, 100, true, true)));   // all on the grid now
    EXPECT_TRUE(songChanges(CHG_EVENTS).empty());
}

TEST_F(QuantizeTest, NeitherStartsNorDurationsDoesNothingAtAll) {
    put(0, {note(44, 10)});
    const int steps = undoStepCount();
    EXPECT_FALSE(quantizeEvents(grid(30, 100, false, false)));
    EXPECT_EQ(undoStepCount(), steps);
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{44}));
}

TEST_F(QuantizeTest, RefusedWhilePlaying) {
    put(0, {note(44, 10)});
    ctx().playing = true;
    EXPECT_FALSE(quantizeEvents(grid(30, 100, true, true)));
    // Playing is switched off before the checks, so the flag does not outlast the refused call.
    ctx().playing = false;
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{44}));
    EXPECT_EQ(ui.errors().size(), 1u);
}

TEST_F(QuantizeTest, ProgressIsShownTitledQuantize) {
    const TrackHandle track = addTrack(0);
    for (uint32_t i = 0; i < 2000; ++i) {
        const EventRecord e = note(i * 7, 5);
        // Times rise with the index, so inserting at position i keeps the track in order without a
        // sort.
        engSeek(track, 0, i);
        engInsertEvent(track, &e);
    }
    EXPECT_TRUE(quantizeEvents(grid(30, 100, true, true)));
    EXPECT_EQ(ui.progressOpenings(), 1);
    EXPECT_EQ(ui.progressCaption(), "Quantize");
    EXPECT_FALSE(ui.progressOpen());
}

// ---- undo -------------------------------------------------------------------------------

TEST_F(QuantizeTest, UndoRestoresTheSongExactlyAndRedoGivesTheQuantizedOne) {
    ctx().trackViewSelection.selected[7] = 1;
    put(0, {note(44, 50, 60), note(45, 7, 61), makeEvent(46, kStatusControl, 7, 90), note(1000, 333)});
    put(7, {note(13, 1, 40), note(29, 65000, 41), makeEvent(400, kStatusWheel, 0, 64)});
    put(9, {note(44, 50)});   // not in scope
    const SongEvents before = songEvents();
    QuantizeArgs args = grid(60, 70, true, true);
    // The filter is at its reset state and passes the controller and the wheel event too, so undo
    // has to restore more than notes: at 70 percent the controller goes from 46 to 55.
    args.useFilter = true;
    EXPECT_TRUE(quantizeEvents(args));
    const SongEvents after = songEvents();
    ASSERT_NE(after, before);

    ASSERT_TRUE(undoLast());
    EXPECT_EQ(songEvents(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(songEvents(), after);
    // Undoing once more after the redo shows that redo leaves a step that can be taken back again.
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(songEvents(), before);
}

// ---- the command -----------------------------------------------------------------------

TEST_F(QuantizeTest, MacroCallFillsTheTableAndRuns) {
    put(0, {note(44, 50), makeEvent(44, kStatusControl, 7, 90)});
    // The arguments come in the order of QuantizeArgs. The filter is off, so the controller stays
    // at 44 while the note moves half of the 14 ticks to 30.
    run("(EditQuantize 0 10000 FALSE 30 50 TRUE FALSE)");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{37, 44}));
    const QuantizeArgs stored = quantizeArgsOf(quantizeBindings());
    EXPECT_EQ(stored.thru, 10000u);
    EXPECT_EQ(stored.resolution, 30u);
    EXPECT_EQ(stored.strength, 50);
    EXPECT_FALSE(stored.durations);
    EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(QuantizeTest, MacroCallWithAnyOtherArgumentCountIsError3) {
    put(0, {note(44, 50)});
    // A valid call first gives the table values of its own, 45 among them, so that a failed call
    // writing to it would show.
    run("(EditQuantize 0 10000 FALSE 45 50 TRUE FALSE)");
    const SongEvents before = songEvents();
    const std::vector<BindingEntry> table(quantizeBindings().begin(), quantizeBindings().end());
    // The counts tried are 1, 6, 8 and 10. Seven arguments run the command, and none at all opens
    // the dialog.
    for (const char* text : {"(EditQuantize 0)", "(EditQuantize 0 100 FALSE 30 100 TRUE)",
                             "(EditQuantize 0 100 FALSE 30 100 TRUE TRUE 1)",
                             "(EditQuantize 0 100 FALSE 30 100 TRUE TRUE 1 2 3)"}) {
        ui.clear();
        EXPECT_EQ(run(text), "#ERROR#");
        // A result of 0 from rfind at position 0 means that the text begins with the prefix; the
        // rest of the message is left open.
        EXPECT_EQ(boxes().rfind("MXL Error 003", 0), 0u) << text << ": " << boxes();
    }
    EXPECT_EQ(songEvents(), before);
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(quantizeBindings()[i].value, table[i].value);
}

TEST_F(QuantizeTest, MacroArgumentOutOfItsKindLeavesTableAndSongAlone) {
    put(0, {note(44, 50)});
    run("(EditQuantize 0 100 2 30 100 TRUE TRUE)");   // a check box takes 0 or 1
    EXPECT_EQ(boxes().rfind("MXL Error 014", 0), 0u) << boxes();
    // The resolution still reads 0, its value after the reset, so the valid 30 in the same call
    // was not stored either.
    EXPECT_EQ(quantizeArgsOf(quantizeBindings()).resolution, 0u);
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{44}));
}

TEST_F(QuantizeTest, MenuPathOffersASixteenthAndRecordsTheTable) {
    put(0, {note(44, 50)});
    ctx().thruTime = 10000;
    // Control c111 holds the resolution, c112 the strength, c113 the starts and c114 the
    // durations. The resolution's name is accepted in lower case.
    ASSERT_TRUE(ui.addAnswers("dialog QUANTIZELITE ok c111=eighth c113=1 c114=0\n"));
    clearRecordedMacro();
    menuCommand();
    ASSERT_EQ(ui.dialogs().size(), 1u);
    const auto& shown = ui.dialogs()[0].values;
    EXPECT_EQ(shown.at("title"), "Quantize");
    // The table holds resolution 0 after the reset, and the dialog offers a sixteenth in its
    // place.
    EXPECT_EQ(shown.at("c111"), "Sixteenth");
    EXPECT_EQ(shown.at("c111.items"), "Whole\nHalf\nQuarter\nEighth\nEighth Triplet\nSixteenth\n"
                                      "Sixteenth Triplet\n32nd\n32nd Triplet");
    EXPECT_EQ(shown.at("c112"), "100");
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{60}));   // an Eighth grid: 60
    EXPECT_EQ(quantizeArgsOf(quantizeBindings()).resolution, 60u);
    // From and Thru are the song's own, and the check boxes are recorded as 0 and 1, which the
    // macro call takes as well as FALSE and TRUE.
    EXPECT_EQ(recordedMacroCalls(),
              (std::vector<std::string>{"(EditQuantize 0 10000 0 60 100 1 0)"}));
}

TEST_F(QuantizeTest, MenuPathRefusesABadResolutionAndKeepsTheDialog) {
    put(0, {note(44, 50)});
    ctx().thruTime = 10000;
    // "Eighth note" is neither a listed name nor a number, so it is refused with the range
    // message. The dialog is then answered a second time, which counts as another entry in
    // dialogs.
    ASSERT_TRUE(ui.addAnswers("dialog QUANTIZELITE ok c111=\"Eighth note\"\n"
                              "dialog QUANTIZELITE ok c111=45\n"));
    menuCommand();
    EXPECT_EQ(ui.dialogs().size(), 2u);
    EXPECT_EQ(boxes(), "Number must be 1..32767.\nPlease try again.");
    EXPECT_EQ(quantizeArgsOf(quantizeBindings()).resolution, 45u);
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{45}));
}

TEST_F(QuantizeTest, MenuPathCancelledAnywhereChangesNothing) {
    put(0, {note(44, 50)});
    const SongEvents before = songEvents();
    menuCommand();   // the dialog is cancelled
    // OK cannot be pressed with both boxes off; the dialog stays and is cancelled.
    ASSERT_TRUE(ui.addAnswers("dialog QUANTIZELITE ok c113=0 c114=0\n"));
    menuCommand();
    // The filter dialog is cancelled.
    ASSERT_TRUE(ui.addAnswers("dialog QUANTIZELITE ok c110=1\n"));
    menuCommand();
    // One from the first call, two from the second because the refused OK brings the dialog up
    // again, and two from the third, the last being the filter dialog at index 4.
    EXPECT_EQ(ui.dialogs().size(), 5u);
    EXPECT_EQ(ui.dialogs()[4].name, "EVTFILT");
    EXPECT_EQ(songEvents(), before);
    EXPECT_EQ(undoStepCount(), 0);
    // The dialog's choices stay for next time; the resolution it proposed does too.
    EXPECT_TRUE(quantizeArgsOf(quantizeBindings()).useFilter);
}

TEST_F(QuantizeTest, MacroCallWithoutArgumentsTakesTheMenuPath) {
    put(0, {note(44, 50)});
    run("(EditQuantize)");
    // No answer was scripted, so the dialog counts as cancelled and the note stays at 44.
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].name, "QUANTIZELITE");
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{44}));
}

TEST_F(QuantizeTest, ResolutionNamesAndNumbers) {
    // The ticks are for 120 a quarter, and a triplet is two thirds of its plain value: an eighth
    // is 60, its triplet 40.
    const uint32_t expected[kStandardDurationCount] = {480, 240, 120, 60, 40, 30, 20, 15, 10};
    for (int i = 0; i < kStandardDurationCount; ++i) {
        const StandardDuration d = standardDuration(i, 120);
        EXPECT_EQ(d.ticks, expected[i]) << i;
        EXPECT_EQ(resolutionText(d.ticks, 120), loadText(d.textNumber));
        EXPECT_EQ(parseResolutionText(loadText(d.textNumber), 120), d.ticks);
    }
    // Names are matched without regard to case and scale with the ticks a quarter: 10 at 120
    // becomes 40 at 480.
    EXPECT_EQ(parseResolutionText("32ND TRIPLET", 480), 40u);
    EXPECT_EQ(parseResolutionText("7", 120), 7u);
    EXPECT_EQ(resolutionText(7, 120), "7");
    // 0 means that the text was refused. It cannot be mistaken for a resolution, since valid ones
    // run from 1 to 32767.
    for (const char* bad : {"0", "32768", "-3", "Quarter note", ""})
        EXPECT_EQ(parseResolutionText(bad, 120), 0u) << bad;
}

}  // namespace
