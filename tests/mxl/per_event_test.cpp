// The per-event pass: event fields in and out, index and delete, and what
// a body may not do.

#include <gtest/gtest.h>

#include "core/event.h"
#include "mxl/value.h"
#include "tests/mxl/mxl_fixture.h"

// Found by the test printer next to the record type.
inline std::ostream& operator<<(std::ostream& out, const EventRecord& e) {
    // The casts print the byte-sized fields as numbers instead of characters. `std::hex` stays in
    // force on a stream until it is reset, so `std::dec` has to come before the data fields.
    return out << "{" << e.time() << " " << std::hex << int(e.status()) << std::dec << " "
               << int(e.data1) << " " << int(e.data2) << " " << e.data3 << "}";
}

namespace {

// Reads the track from its first event by moving the track's own position, which is left behind
// the last event. Code that needs a certain position must seek again after calling this.
std::vector<EventRecord> eventsOf(TrackHandle track) {
    std::vector<EventRecord> events;
    engSeek(track, 0, 0);
    EventRecord e;
    while (engGetEvent(track, &e)) {
        events.push_back(e);
        // Reading does not advance the position, so without this step the loop would return the
        // same event again and again.
        engNext(track);
    }
    return events;
}

// Inserts at the position equal to the event count, behind the last event, whatever its time.
// Callers therefore append in rising time order. A failed ASSERT leaves only this helper, not the
// test that called it.
void append(TrackHandle track, const EventRecord& e) {
    engSeek(track, 0, engGetEventCount(track));
    ASSERT_NE(engInsertEvent(track, &e), 0);
}

// Notes at 0, 100, 200, 300 with keys 60..63; From 100, Thru 200.
class PerEventTest : public MxlTest {
protected:
    // Both ends of the range count, so a pass visits keys 61 and 62, while 60 and 63 lie just
    // outside and show whether a pass goes too far.
    void SetUp() override {
        MxlTest::SetUp();
        track = addTrack(0);
        for (int i = 0; i < 4; ++i) append(track, note(100u * uint32_t(i), uint8_t(60 + i)));
        ctx().fromTime = 100;
        ctx().thruTime = 200;
    }
    // Status 0x90 is a note on channel 0.
    static EventRecord note(uint32_t time, uint8_t key, uint8_t vel = 100, uint16_t dur = 10) {
        return makeEvent(time, 0x90, key, vel, dur);
    }
    std::vector<int> keys() {
        std::vector<int> k;
        for (const EventRecord& e : eventsOf(track)) k.push_back(e.data1);
        return k;
    }
    TrackHandle track = 0;
};

TEST_F(PerEventTest, BodyRunsForEachEventOfTheRange) {
    // The program's first line runs once, and its value gives the "0 ". The second is the body,
    // run once per event, and its values add nothing to the return text.
    EXPECT_EQ(run("0\n(+= Note.Vel 1)"), "0 ");
    const auto events = eventsOf(track);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], note(0, 60));
    EXPECT_EQ(events[1], note(100, 61, 101));
    EXPECT_EQ(events[2], note(200, 62, 101));
    EXPECT_EQ(events[3], note(300, 63));
    // Two events change, yet a single message is expected for the whole pass.
    EXPECT_EQ(songChanges(CHG_EVENTS), std::vector<Received>{songChanged(CHG_EVENTS, -1)});
}

TEST_F(PerEventTest, FieldsAreReadFromTheEvent) {
    // Position 1 is the note at 100. The put replaces it there, so the two visited notes have
    // different velocities and durations.
    engSeek(track, 0, 1);
    const EventRecord changed = note(100, 61, 90, 480);
    engPutEvent(track, &changed);
    // `sum` is set in the first part, grows in the body and is read in the third. Key 61 adds 6100
    // + 90 + 480 = 6670 and key 62 adds 6200 + 100 + 10 = 6310, giving 12980.
    EXPECT_EQ(run("(long sum 0)\n(+= sum (+ (* Note.Key 100) (+ Note.Vel Note.Dur)))\nsum"),
              "0 " + std::to_string(61 * 100 + 90 + 480 + 62 * 100 + 100 + 10) + " ");
}

TEST_F(PerEventTest, MovedEventsAreSortedAfterTheTrack) {
    ctx().fromTime = 0;
    // Key 60 moves from 0 to 250, which puts it between the notes at 200 and 300. Its new place in
    // the track shows that the order was restored.
    EXPECT_EQ(run("0\n(if (== Note.Key 60) (+= Event.Time 250))"), "0 ");
    const auto events = eventsOf(track);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(keys(), (std::vector<int>{61, 62, 60, 63}));
    EXPECT_EQ(events[2].time(), 250u);
}

TEST_F(PerEventTest, IndexGivesThePositionOfTheVisitedEvent) {
    // The visited notes are at positions 1 and 2 of the track, so the sum is 1 + 4 = 5. Counting
    // from the start of the range would give 0 + 1 = 1.
    EXPECT_EQ(run("(long s 0)\n(+= s (* (index) (index)))\ns"), "0 5 ");
}

TEST_F(PerEventTest, EmptyRangeEvaluatesNothingAndStillBroadcasts) {
    // No note lies at time 50, so the unknown function in the body is never called and no box
    // appears, while the third part still returns 7.
    ctx().fromTime = ctx().thruTime = 50;
    EXPECT_EQ(run("0\n(nosuch)\n7"), "0 7 ");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(songChanges(CHG_EVENTS).size(), 1u);
}

TEST_F(PerEventTest, OnlyTheEffectiveTracksAreVisited) {
    const TrackHandle one = addTrack(1);
    const TrackHandle two = addTrack(2);
    append(one, note(150, 70));
    append(two, note(150, 80));
    // All three tracks have an event inside the range, so only the selection can keep track `one`
    // unchanged. The fixture's own track is visited too: its keys 61 and 62 become 62 and 63.
    ctx().trackViewSelection.selected[2] = 1;
    run("0\n(++ Note.Key)");
    EXPECT_EQ(keys(), (std::vector<int>{60, 62, 63, 63}));
    EXPECT_EQ(eventsOf(one)[0].data1, 70);
    EXPECT_EQ(eventsOf(two)[0].data1, 81);
}

TEST_F(PerEventTest, ForEachEventInTheFirstPart) {
    // Here the pass is started by a call inside the first part, and the program has no body line.
    // The "1 " is the last value of the `do`.
    EXPECT_EQ(run("(do (forEachEvent (= Note.Vel 5)) 1)"), "1 ");
    EXPECT_EQ(eventsOf(track)[1].data2, 5);
    EXPECT_EQ(eventsOf(track)[3].data2, 100);
    EXPECT_EQ(songChanges(CHG_EVENTS).size(), 1u);
}

// ---- delete -------------------------------------------------------------------------------

TEST_F(PerEventTest, DeletingEveryEventEmptiesTheRange) {
    // A count of 2 shows that removing the current event does not make the pass skip the one that
    // follows.
    EXPECT_EQ(run("(long n 0)\n(do (++ n) (delete))\nn"), "0 2 ");
    EXPECT_EQ(keys(), (std::vector<int>{60, 63}));
}

TEST_F(PerEventTest, SecondDeleteTakesTheNextEventOfTheRangeOnly) {
    // The first delete takes key 61 and the second takes key 62, which is then not visited itself,
    // so the body runs once.
    EXPECT_EQ(run("(long n 0)\n(do (++ n) (delete) (delete))\nn"), "0 1 ");
    EXPECT_EQ(keys(), (std::vector<int>{60, 63}));
    ctx().thruTime = 100;
    ASSERT_EQ(keys(), (std::vector<int>{60, 63}));
    append(track, note(400, 64));
    ctx().fromTime = 0;
    ctx().thruTime = 0;
    // One event in range: the second delete must not reach the one at 300.
    run("0\n(do (delete) (delete))");
    EXPECT_EQ(keys(), (std::vector<int>{63, 64}));
}

TEST_F(PerEventTest, DeletedEventIsNotWrittenBack) {
    // For key 61 the velocity is set after the delete. Had that record still been stored, it could
    // have overwritten key 62, so the whole record of key 62 is compared.
    run("0\n(if (== Note.Key 61) (do (delete) (= Note.Vel 1)) (= Note.Vel 2))");
    const auto events = eventsOf(track);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], note(200, 62, 2));
}

// ---- write-back by kind -------------------------------------------------------------------

struct WriteBackCase {
    // Becomes part of the test's name, so it must be unique in the list and contain only letters,
    // digits and underscores.
    const char* name;
    EventRecord event;
    std::string body;
    EventRecord expected;
};

// Built on the plain fixture, so the four notes are absent and the track holds only the event of
// the case.
class WriteBack : public MxlTest, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(WriteBack, StoresTheFieldsOfTheKind) {
    const WriteBackCase& c = GetParam();
    const TrackHandle t = addTrack(0);
    append(t, c.event);
    ctx().thruTime = kMaxTime;
    EXPECT_EQ(run("0\n" + c.body), "0 ");
    // Values that are cut or limited on storing are not errors, so no box may appear.
    EXPECT_EQ(boxes(), "");
    ASSERT_EQ(eventsOf(t).size(), 1u);
    EXPECT_EQ(eventsOf(t)[0], c.expected);
}

// Keys keep their low 8 bits, then stop at 127: 300 is 0x12C, which leaves 0x2C = 44, while -1
// leaves 255 and ends as 127. Time 0x1000010 keeps 24 bits, which is 16. The wheel is data2 * 128
// + data1 - 8192, so 0 less 1 is 8191 = 63 * 128 + 127. A bank above 16383 is limited to it, and a
// negative one is stored as 0xFFFF, meaning none. The kind held after the body decides which
// fields are stored.
INSTANTIATE_TEST_SUITE_P(
    PerEvent, WriteBack,
    ::testing::Values(
        WriteBackCase{"Unchanged", makeEvent(5, 0x93, 60, 100, 7), "0", makeEvent(5, 0x93, 60, 100, 7)},
        WriteBackCase{"KeyAbove127Is127", makeEvent(5, 0x90, 60, 100, 7), "(= Note.Key 200)",
                      makeEvent(5, 0x90, 127, 100, 7)},
        WriteBackCase{"KeyTakesLow8Bits", makeEvent(5, 0x90, 60, 100, 7), "(= Note.Key 300)",
                      makeEvent(5, 0x90, 44, 100, 7)},
        WriteBackCase{"NegativeKeyIs127", makeEvent(5, 0x90, 60, 100, 7), "(= Note.Key -1)",
                      makeEvent(5, 0x90, 127, 100, 7)},
        WriteBackCase{"DurationAndChannel", makeEvent(5, 0x90, 60, 100, 7),
                      "(do (= Note.Dur 65535) (= Event.Chan 15))", makeEvent(5, 0x9F, 60, 100, 65535)},
        WriteBackCase{"TimeKeepsLow24Bits", makeEvent(5, 0x90, 60, 100, 7), "(= Event.Time 0x1000010)",
                      makeEvent(16, 0x90, 60, 100, 7)},
        WriteBackCase{"NoteBecomesController", makeEvent(5, 0x92, 60, 100, 7),
                      "(do (= Event.Kind CONTROL) (= Control.Num 7) (= Control.Val 99))",
                      makeEvent(5, 0xB2, 7, 99, 0)},
        WriteBackCase{"KeyAftertouch", makeEvent(5, 0xA1, 60, 10, 0), "(+= KeyAft.Val KeyAft.Key)",
                      makeEvent(5, 0xA1, 60, 70, 0)},
        WriteBackCase{"ChannelAftertouch", makeEvent(5, 0xD0, 30, 0, 0), "(*= ChanAft.Val 2)",
                      makeEvent(5, 0xD0, 60, 0, 0)},
        WriteBackCase{"PatchBankKeptWhenNone", makeEvent(5, 0xC0, 3, 0, 0xFFFF), "(++ Patch.Num)",
                      makeEvent(5, 0xC0, 4, 0, 0xFFFF)},
        WriteBackCase{"PatchBankLimited", makeEvent(5, 0xC0, 3, 0, 0xFFFF), "(= Patch.Bank 20000)",
                      makeEvent(5, 0xC0, 3, 0, 16383)},
        WriteBackCase{"PatchBankBelowNone", makeEvent(5, 0xC0, 3, 0, 5), "(= Patch.Bank -9)",
                      makeEvent(5, 0xC0, 3, 0, 0xFFFF)},
        WriteBackCase{"WheelReadAsSigned", makeEvent(5, 0xE0, 0, 64, 0), "(= Wheel.Val (- Wheel.Val 1))",
                      makeEvent(5, 0xE0, 127, 63, 0)},
        WriteBackCase{"WheelLimitedAbove", makeEvent(5, 0xE0, 0, 64, 0), "(= Wheel.Val 9000)",
                      makeEvent(5, 0xE0, 127, 127, 0)},
        WriteBackCase{"WheelLimitedBelow", makeEvent(5, 0xE0, 0, 64, 0), "(= Wheel.Val -9000)",
                      makeEvent(5, 0xE0, 0, 0, 0)},
        WriteBackCase{"SysxKeepsAllButTime", makeEvent(5, 0xF0, 3, 0, 0),
                      "(do (= Event.Kind NOTE) (= Event.Chan 99) (+= Event.Time 5))",
                      makeEvent(10, 0xF0, 3, 0, 0)},
        WriteBackCase{"OtherKindsFieldsUntouched", makeEvent(5, 0x90, 60, 100, 7),
                      "(do (= Control.Val 1) (= Wheel.Val 5) (= Patch.Bank 3))",
                      makeEvent(5, 0x90, 60, 100, 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MxlTest, SysxEventSetsOnlyTimeAndKind) {
    const TrackHandle t = addTrack(0);
    append(t, makeEvent(9, 0xF0, 3, 0, 0));
    ctx().thruTime = kMaxTime;
    // Setting the channel to 77 in the first part raises no error, since no event is being stored
    // there. After the pass `Event.Time` still holds the 9 of the visited event.
    EXPECT_EQ(run("(= Event.Chan 77)\n(long k (+ (* Event.Kind 1000) Event.Chan))\n(+ Event.Time 0)"),
              "77 9 ");
}

// ---- errors inside a pass ------------------------------------------------------------------

struct PassErrorCase {
    const char* name;
    std::string program;
    // The complete text of the one box expected, built with `report`.
    std::string box;
};

class PassErrors : public PerEventTest, public ::testing::WithParamInterface<PassErrorCase> {};

TEST_P(PassErrors, StopTheRunSortTheTrackAndBroadcast) {
    // The first event visited moves past the others before the error.
    EXPECT_EQ(run(GetParam().program), "#ERROR#");
    EXPECT_EQ(boxes(), GetParam().box);
    const auto events = eventsOf(track);
    // Key 61 is visited first and goes to 1000. Left in its old place it would stand before the
    // note at 300, so this check holds only if the track is sorted even when the run stops early.
    for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].time(), events[i].time());
    EXPECT_EQ(songChanges(CHG_EVENTS), std::vector<Received>{songChanged(CHG_EVENTS, -1)});
}

// Each program changes the first visited event and fails at the second, key 62. Channel 16 is one
// above the highest valid value. The last case starts its pass with `forEachEvent` in the first
// part, so both ways into a pass must clean up alike.
INSTANTIATE_TEST_SUITE_P(
    PerEvent, PassErrors,
    ::testing::Values(
        PassErrorCase{"ChannelAbove15", "0\n(do (= Event.Time 1000) (if (== Note.Key 62) (= Event.Chan 16)))",
                      report(14, "Value out of range", "Event.Chan")},
        PassErrorCase{"KindNotAChannelKind", "0\n(do (= Event.Time 1000) (if (== Note.Key 62) (= Event.Kind 5)))",
                      report(14, "Value out of range", "Event.Kind")},
        PassErrorCase{"FieldRemoved", "0\n(do (= Event.Time 1000) (if (== Note.Key 62) (undef Note.Vel)))",
                      report(5, "Unknown variable", "Note.Vel")},
        PassErrorCase{"MenuCommand", "0\n(do (= Event.Time 1000) (if (== Note.Key 62) (Play)))",
                      report(16, "Not valid in (forEachEvent), or, body expression", "Play")},
        PassErrorCase{"NestedPass", "0\n(do (= Event.Time 1000) (if (== Note.Key 62) (forEachEvent 0)))",
                      report(16, "Not valid in (forEachEvent), or, body expression", "forEachEvent")},
        PassErrorCase{"ForEachEventBody", "(forEachEvent (do (= Event.Time 1000) (if (== Note.Key 62) (exit))))",
                      report(21, "Program called (exit)")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PerEventTest, TrackTableChangesAreRefusedInsideAPass) {
    // Stub handlers make both commands callable. The first part of the next program calls them
    // outside a pass without a box, so the later refusals come from the pass and not from missing
    // commands.
    for (const char* name : {"TrackInsert", "TrackDelete"})
        ASSERT_TRUE(setCommandHandler(name, [](int, uint16_t, MxlValue* r, MxlContext*, MxlList*) {
            *r = MxlValue::ofInt(1);
            return r;
        }));
    EXPECT_EQ(run("(+ (TrackInsert) (TrackDelete 0))\n(TrackInsert)"), "#ERROR#");
    EXPECT_EQ(run("0\n(TrackDelete 0)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(16, "Not valid in (forEachEvent), or, body expression", "TrackInsert") + "|" +
                           report(16, "Not valid in (forEachEvent), or, body expression", "TrackDelete"));
}

TEST_F(PerEventTest, EventFieldsArePredefinedVariables) {
    // The second line asks for a pass over a range that holds events, and the run must end with an
    // error naming the field.
    EXPECT_EQ(run("(undef Event.Time)\n0"), "#ERROR#");
    EXPECT_EQ(boxes(), report(5, "Unknown variable", "Event.Time"));
}

class OutsidePass : public MxlTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is both the program and the expected detail line, so a new value must be a call
// that the box repeats exactly, parentheses included.
TEST_P(OutsidePass, IndexAndDeleteNeedAPass) {
    EXPECT_EQ(run(GetParam()), "#ERROR#");
    EXPECT_EQ(boxes(), report(15, "Valid only in (forEachEvent), or, body expression", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(PerEvent, OutsidePass, ::testing::Values("(index)", "(delete)"));

TEST_F(PerEventTest, ThirdPartRunsOutsideThePass) {
    // A pass over two events has just ended when the third part starts, so this shows that `index`
    // stops being valid with the pass.
    EXPECT_EQ(run("0\n0\n(index)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(15, "Valid only in (forEachEvent), or, body expression", "(index)"));
}

}  // namespace
