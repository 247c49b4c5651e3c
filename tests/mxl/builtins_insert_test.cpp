// insert: events by kind into the current track, into the track a
// per-event pass visits, and what it refuses.

#include <gtest/gtest.h>

#include "core/event.h"
#include "tests/mxl/mxl_fixture.h"

// Only the status is in hex, and the stream goes back to decimal for the data: a note at 100 on
// channel 3 prints as {100 93 64 90 240}. The int casts make the bytes print as numbers, not as
// characters.
inline std::ostream& operator<<(std::ostream& out, const EventRecord& e) {
    return out << "{" << e.time() << " " << std::hex << int(e.status()) << std::dec << " "
               << int(e.data1) << " " << int(e.data2) << " " << e.data3 << "}";
}

namespace {

// Reads the track from its first event until engGetEvent returns 0, so an empty track gives an
// empty vector. The track's own position is moved on the way, so a test must seek again before it
// inserts by hand.
std::vector<EventRecord> eventsOf(TrackHandle track) {
    std::vector<EventRecord> events;
    engSeek(track, 0, 0);
    EventRecord e;
    while (engGetEvent(track, &e)) {
        events.push_back(e);
        engNext(track);
    }
    return events;
}

// Inserts behind the last event, so callers have to append in time order. ASSERT_NE in a helper
// leaves only the helper: the test is marked as failed but runs on.
void append(TrackHandle track, const EventRecord& e) {
    engSeek(track, 0, engGetEventCount(track));
    ASSERT_NE(engInsertEvent(track, &e), 0);
}

struct KindCase {
    const char* name;
    const char* text;
    EventRecord event;
};
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.text; }

class InsertKind : public MxlTest, public ::testing::WithParamInterface<KindCase> {};

// NIL alone would not show what was stored, so the track is read back and must hold exactly the
// one expected event.
TEST_P(InsertKind, MakesTheRecord) {
    const TrackHandle track = addTrack(0);
    EXPECT_EQ(run(GetParam().text), "NIL");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(eventsOf(track), std::vector<EventRecord>{GetParam().event});
}

// The status is the kind plus the channel, so NOTE on channel 3 is stored as 0x93. A wheel value
// is shifted by 8192 and split into two 7-bit halves, low half first: -1 becomes 8191, which is 63
// * 128 + 127 and so 127, 63, while 0 becomes 8192 and so 0, 64. A patch without a bank stores
// 0xFFFF in data3. NOTE + 256 is still a note, because only the low byte of the kind counts.
// 16777215 is 0xFFFFFF, the last time accepted.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InsertKind,
    ::testing::Values(
        KindCase{"Note", "(insert 100 3 NOTE 64 90 240)", makeEvent(100, 0x93, 64, 90, 240)},
        KindCase{"KeyAft", "(insert 5 0 KEYAFT 60 33)", makeEvent(5, 0xA0, 60, 33)},
        KindCase{"Control", "(insert 5 15 CONTROL 7 127)", makeEvent(5, 0xBF, 7, 127)},
        KindCase{"PatchWithoutBank", "(insert 0 1 PATCH 5)", makeEvent(0, 0xC1, 5, 0, 0xFFFF)},
        KindCase{"PatchWithBank", "(insert 0 1 PATCH 5 16383)", makeEvent(0, 0xC1, 5, 0, 16383)},
        KindCase{"ChanAft", "(insert 0 2 CHANAFT 99)", makeEvent(0, 0xD2, 99)},
        KindCase{"WheelLowest", "(insert 0 0 WHEEL -8192)", makeEvent(0, 0xE0, 0, 0)},
        KindCase{"WheelCentre", "(insert 0 0 WHEEL 0)", makeEvent(0, 0xE0, 0, 64)},
        KindCase{"WheelHighest", "(insert 0 0 WHEEL 8191)", makeEvent(0, 0xE0, 127, 127)},
        KindCase{"WheelNegative", "(insert 0 0 WHEEL -1)", makeEvent(0, 0xE0, 127, 63)},
        KindCase{"KindByItsLowByte", "(insert 0 0 (+ NOTE 256) 60 1 2)", makeEvent(0, 0x90, 60, 1, 2)},
        KindCase{"LastTime", "(insert 16777215 0 CHANAFT 1)", makeEvent(0xFFFFFF, 0xD0, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* text;
    std::string box;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.text; }

class InsertRefusal : public MxlTest, public ::testing::WithParamInterface<RefusalCase> {};

// The track exists before the run, so a count of 0 shows that the arguments were refused before
// anything was written to it.
TEST_P(InsertRefusal, StopsTheRunAndInsertsNothing) {
    const TrackHandle track = addTrack(0);
    EXPECT_EQ(run(GetParam().text), "#ERROR#");
    EXPECT_EQ(boxes(), GetParam().box);
    EXPECT_EQ(engGetEventCount(track), 0u);
}

// Unlike the range reports below, this one has no third part naming an expression.
const std::string kWrongCount = report(3, "Wrong number of arguments");

// The limits are tested one step outside: time 16777216 is 0xFFFFFF + 1, channels end at 15, data
// bytes at 127, banks at 16383 and the wheel at -8192 and 8191. A bad number is reported by its
// own text, a bad kind as Event.Kind. 145 is 0x91, a note status with channel 1 already in it, and
// is refused because the channel has its own argument.
INSTANTIATE_TEST_SUITE_P(
    Refusals, InsertRefusal,
    ::testing::Values(
        RefusalCase{"NoteWithoutDuration", "(insert 0 0 NOTE 60 100)", kWrongCount},
        RefusalCase{"PatchWithThreeValues", "(insert 0 0 PATCH 1 2 3)", kWrongCount},
        RefusalCase{"ControlWithOneValue", "(insert 0 0 CONTROL 7)", kWrongCount},
        RefusalCase{"WheelWithTwoValues", "(insert 0 0 WHEEL 1 2)", kWrongCount},
        RefusalCase{"NoKind", "(insert 0 0)", kWrongCount},
        RefusalCase{"SysxKind", "(insert 0 0 SYSX 1)", report(14, "Value out of range", "Event.Kind")},
        RefusalCase{"TextKind", "(insert 0 0 TEXT 1)", report(14, "Value out of range", "Event.Kind")},
        RefusalCase{"ChannelStatusAsKind", "(insert 0 0 145 60 1 2)",
                    report(14, "Value out of range", "Event.Kind")},
        RefusalCase{"TimePastTheEnd", "(insert 16777216 0 CHANAFT 1)",
                    report(14, "Value out of range", "16777216")},
        RefusalCase{"Channel16", "(insert 0 16 CHANAFT 1)", report(14, "Value out of range", "16")},
        RefusalCase{"NegativeChannel", "(insert 0 -1 CHANAFT 1)", report(14, "Value out of range", "-1")},
        RefusalCase{"Key128", "(insert 0 0 NOTE 128 1 1)", report(14, "Value out of range", "128")},
        RefusalCase{"Velocity128", "(insert 0 0 NOTE 1 128 1)", report(14, "Value out of range", "128")},
        RefusalCase{"ControlValue128", "(insert 0 0 CONTROL 7 128)", report(14, "Value out of range", "128")},
        RefusalCase{"Bank16384", "(insert 0 0 PATCH 1 16384)", report(14, "Value out of range", "16384")},
        RefusalCase{"BankBelowNone", "(insert 0 0 PATCH 1 -2)", report(14, "Value out of range", "-2")},
        RefusalCase{"WheelTooHigh", "(insert 0 0 WHEEL 8192)", report(14, "Value out of range", "8192")},
        RefusalCase{"WheelTooLow", "(insert 0 0 WHEEL -8193)", report(14, "Value out of range", "-8193")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MxlTest, InsertGoesIntoTheCurrentTrackInTimeOrder) {
    addTrack(0);
    const TrackHandle track = addTrack(4);
    append(track, makeEvent(0, 0x90, 60, 1, 1));
    append(track, makeEvent(200, 0x90, 62, 1, 1));
    ctx().selection->currentTrack = 4;
    EXPECT_EQ(run("(do (insert 100 0 NOTE 61 1 1) (insert 200 0 NOTE 63 1 1))"), "NIL");
    // Key 63 is inserted at 200, where key 62 already stands, and comes out in front of it: a new
    // event goes before those of equal time.
    EXPECT_EQ(eventsOf(track), (std::vector<EventRecord>{makeEvent(0, 0x90, 60, 1, 1), makeEvent(100, 0x90, 61, 1, 1),
                                                         makeEvent(200, 0x90, 63, 1, 1),
                                                         makeEvent(200, 0x90, 62, 1, 1)}));
    EXPECT_EQ(engGetEventCount(ctx().tracks[0]), 0u);
    // Each insert announces its own change, so two inserts in one run give two notices for track
    // 4.
    EXPECT_EQ(songChanges(CHG_EVENTS), (std::vector<Received>{songChanged(CHG_EVENTS, 4), songChanged(CHG_EVENTS, 4)}));
}

// Slot 7 holds no track at first. The insert creates one there, unmuted and numbered after its
// slot, and announces the new track's parameters once.
TEST_F(MxlTest, InsertMakesATrackInAnEmptyCurrentSlot) {
    ctx().selection->currentTrack = 7;
    EXPECT_EQ(run("(insert 10 0 CHANAFT 1)"), "NIL");
    const TrackHandle track = ctx().tracks[7];
    ASSERT_NE(track, 0u);
    EXPECT_EQ(eventsOf(track), std::vector<EventRecord>{makeEvent(10, 0xD0, 1)});
    EXPECT_EQ(engGetTrackParam(track, kTrackMuted), 0);
    EXPECT_EQ(engGetTrackParam(track, kTrackChannel), 0);
    EXPECT_EQ(engGetTrackParam(track, kTrackNumber), 7);
    EXPECT_EQ(songChanges(CHG_TRACK_PARAMS), std::vector<Received>{songChanged(CHG_TRACK_PARAMS, 7)});
}

// Covers the two places where memory can run out. With slot 1 empty the track itself cannot be
// made, and the slot must stay 0; with a track in place the event cannot be stored, and the track
// must stay empty. The reports differ in their last part, "Creating stream" against "insert".
TEST_F(MxlTest, InsertReportsWhatTheEngineCouldNotMake) {
    ctx().selection->currentTrack = 1;
    engFailNthAllocation(1);
    EXPECT_EQ(run("(insert 10 0 CHANAFT 1)"), "#ERROR#");
    EXPECT_EQ(ctx().tracks[1], 0u);
    addTrack(1);
    // Armed again only after addTrack, so that the allocation that fails belongs to the insert and
    // not to the setup.
    engFailNthAllocation(1);
    EXPECT_EQ(run("(insert 10 0 CHANAFT 1)"), "#ERROR#");
    EXPECT_EQ(engGetEventCount(ctx().tracks[1]), 0u);
    EXPECT_EQ(boxes(), report(7, "Out of memory", "Creating stream") + "|" + report(7, "Out of memory", "insert"));
}

// Notes at 0, 100, 200, 300 with keys 60..63; the pass runs over 100..200.
class InsertInPass : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        track = addTrack(0);
        other = addTrack(1);
        for (int i = 0; i < 4; ++i) append(track, makeEvent(100u * uint32_t(i), 0x90, uint8_t(60 + i), 100, 10));
        // Both ends belong to the range: the note at 200 is visited, the one at 300 is not.
        ctx().fromTime = 100;
        ctx().thruTime = 200;
    }
    TrackHandle track = 0;
    TrackHandle other = 0;
};

// Track 1 is current but track 0 is being visited, and the new note must land in track 0. It goes
// in at 150, between the visited notes at 100 and 200, so a pass that picked up its own insertions
// would meet key 70 and exit. The velocity is set after the insert and still changes key 61, so
// the insert leaves the visited event as the current one.
TEST_F(InsertInPass, NewEventsGoToTheVisitedTrackAndAreNotVisited) {
    ctx().selection->currentTrack = 1;
    ctx().selection->selected[0] = 1;
    const std::string body =
        "(do (++ visits) (if (== Note.Key 61) (insert 150 0 NOTE 70 50 5)) (if (== Note.Key 70) (exit)) "
        "(= Note.Vel 1))";
    // The text is a three-part program: a first expression, a body run once per event, and a last
    // expression. The declaration gives 0, and visits gives 2 for keys 61 and 62.
    EXPECT_EQ(run("(int visits 0)\n" + body + "\nvisits"), "0 2 ");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(eventsOf(track),
              (std::vector<EventRecord>{makeEvent(0, 0x90, 60, 100, 10), makeEvent(100, 0x90, 61, 1, 10),
                                        makeEvent(150, 0x90, 70, 50, 5), makeEvent(200, 0x90, 62, 1, 10),
                                        makeEvent(300, 0x90, 63, 100, 10)}));
    EXPECT_EQ(engGetEventCount(other), 0u);
}

// Event.Time and Note.Key can still be read after the delete: the note at 100 with key 61 turns
// into channel aftertouch 61 at 101. That event lies inside the range but is not visited, or it
// would be deleted in turn and moved on. The note at 200 is not skipped either and becomes the
// event at 201.
TEST_F(InsertInPass, InsertAfterDeleteKeepsThePassInStep) {
    EXPECT_EQ(run("0\n(do (delete) (insert (+ Event.Time 1) 0 CHANAFT Note.Key))"), "0 ");
    EXPECT_EQ(eventsOf(track),
              (std::vector<EventRecord>{makeEvent(0, 0x90, 60, 100, 10), makeEvent(101, 0xD0, 61),
                                        makeEvent(201, 0xD0, 62), makeEvent(300, 0x90, 63, 100, 10)}));
}

}  // namespace
