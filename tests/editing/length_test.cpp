/*
 * Checks lengthenEvents, which scales start times, note durations or both by a percentage. Starts
 * are scaled by their distance from From and truncated, while durations are rounded to the nearest
 * tick; both are limited to the width of their fields. When starts are scaled over exactly the
 * song's own From and Thru, Thru moves along with them. The arguments run from, thru, use filter,
 * percent, starts, durations.
 */
#include "tests/editing/transforms_fixture.h"

namespace {

class LengthTest : public TransformTest {};

TEST_F(LengthTest, HalvingStartTimesTruncatesTowardFromAndMovesThru) {
    trackWith(0, {note(0, 60), note(999, 61), note(1001, 62)});
    setRange(0, 999);
    EXPECT_TRUE(lengthenEvents({0, 999, false, 50, true, false}));
    // 999 × 50 / 100 is 499.5 and gives 499, for the note and for Thru alike; 1001 lies past Thru
    // and stays.
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{0, 499, 1001}));
    EXPECT_EQ(ctx().fromTime, 0u);
    EXPECT_EQ(ctx().thruTime, 499u);
    EXPECT_EQ(songChanges(CHG_FROM_THRU), (std::vector<Received>{songChanged(CHG_FROM_THRU, 0)}));

    engFreeTrack(ctx().tracks[0]);
    trackWith(0, {note(1001, 62), note(1013, 63)});
    EXPECT_TRUE(lengthenEvents({0, kMaxTime, false, 50, true, false}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{500, 506}));
    EXPECT_EQ(ctx().thruTime, 499u);   // other times than the song's: Thru stays
}

struct ScaleCase {
    uint32_t from;
    uint32_t time;
    int32_t percent;
    uint32_t expected;
};

TEST_F(LengthTest, StartTimesScaleFromFromWithinTwentyFourBits) {
    // The expected time is from + (time - from) × percent / 100: for 13 from 10 at 150 percent
    // that is 10 + 4 = 14. At -300 percent, 1000 - 1500 falls below 0 and is limited. The product
    // 0x00F00000 × 200 is already too large for a signed 32-bit integer.
    const ScaleCase cases[] = {
        {10, 13, 50, 11},                  // 1.5 ticks truncated
        {10, 13, 150, 14},                 // 4.5 truncated
        {0, 0x00F00000, 200, kMaxTime},    // past the last tick
        {1000, 1500, -100, 500},           // a negative percent (only from macros)
        {1000, 1500, -300, 0},             // never before 0
        {1000, 1500, 0, 1000},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " at " << c.percent << "%");
        engFreeTrack(ctx().tracks[0]);
        trackWith(0, {note(c.time, 60)});
        EXPECT_TRUE(lengthenEvents({c.from, kMaxTime, false, c.percent, true, false}));
        EXPECT_EQ(eventsOf(0)[0].time(), c.expected);
    }
}

struct DurationCase {
    int duration;
    int32_t percent;
    int expected;
};

TEST_F(LengthTest, DurationsRoundToTheNearestTickWithinSixteenBits) {
    // Adding 50 before dividing by 100 gives these results: 3 × 50 + 50 is 200, so 2, while 1 × 49
    // + 50 is 99, so 0.
    const DurationCase cases[] = {
        {3, 50, 2},           // 1.5 rounds up
        {1, 50, 1},           // 0.5 rounds up
        {1, 49, 0},
        {100, 33, 33},
        {40000, 200, 65535},  // limited
        {65535, 32767, 65535},
        {100, 0, 0},
        {100, -50, 0},        // never below 0
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " at " << c.percent << "%");
        engFreeTrack(ctx().tracks[0]);
        trackWith(0, {note(100, 60, 64, c.duration)});
        EXPECT_TRUE(lengthenEvents({0, kMaxTime, false, c.percent, false, true}));
        EXPECT_EQ(durationOf(eventsOf(0)[0]), c.expected);
        EXPECT_EQ(eventsOf(0)[0].time(), 100u);
    }
}

TEST_F(LengthTest, DurationsAloneTouchOnlyNotesAndLeaveFromAndThru) {
    // A patch keeps its bank in the field where a note keeps its duration, so scaling without a
    // look at the kind would turn bank 200 into 300.
    const EventRecord patch = makeEvent(0, 0xC0, 5, 0, 200);   // a bank of 200 in data 3
    trackWith(0, {patch, note(0, 60, 64, 200), note(300, 62, 64, 10)});
    setRange(0, kMaxTime);
    EXPECT_TRUE(lengthenEvents({0, kMaxTime, false, 150, false, true}));
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(events[0], patch);
    EXPECT_EQ(durationOf(events[1]), 300);
    EXPECT_EQ(durationOf(events[2]), 15);
    EXPECT_EQ(timesOf(events), (std::vector<uint32_t>{0, 0, 300}));
    EXPECT_EQ(ctx().thruTime, kMaxTime);
    EXPECT_TRUE(songChanges(CHG_FROM_THRU).empty());
}

TEST_F(LengthTest, AMovedThruStaysWithinTwentyFourBits) {
    trackWith(0, {note(0x00A00000, 60)});
    setRange(0, 0x00A00000);
    // Doubling 0x00A00000 gives 0x01400000, which needs 25 bits, so the note and Thru both stop at
    // the last tick.
    EXPECT_TRUE(lengthenEvents({0, 0x00A00000, false, 200, true, false}));
    EXPECT_EQ(ctx().thruTime, kMaxTime);
    EXPECT_EQ(eventsOf(0)[0].time(), kMaxTime);
}

TEST_F(LengthTest, StretchedEventsAreSortedAmongTheOthers) {
    trackWith(0, {note(100, 1), note(200, 2), note(250, 3), note(300, 4)});
    EXPECT_TRUE(lengthenEvents({100, 200, false, 200, true, false}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{100, 250, 300, 300}));
    // Note 2 moves from 200 to 300, past note 3 at 250. It stays ahead of note 4, also at 300,
    // because it came first before the sort.
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{1, 3, 2, 4}));
}

TEST_F(LengthTest, AHundredPercentOrNothingChosenDoesNothing) {
    trackWith(0, {note(100, 60)});
    // Returning false goes with leaving no undo step and sending no change.
    EXPECT_FALSE(lengthenEvents({0, kMaxTime, false, 100, true, true}));
    EXPECT_FALSE(lengthenEvents({0, kMaxTime, false, 50, false, false}));
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_TRUE(songChanges(CHG_EVENTS).empty());
}

TEST_F(LengthTest, UndoAndRedoRestoreTheSongExactly) {
    trackWith(0, {note(10, 60, 64, 7), note(50, 61, 64, 9), controller(70, 1, 2)});
    trackWith(2, {note(30, 60, 64, 3)});
    selectTracks(2, {0});
    setRange(10, 60);
    const SongPicture before = pictureOfSong();
    EXPECT_TRUE(lengthenEvents({10, 60, false, 300, true, true}));
    const SongPicture after = pictureOfSong();
    ASSERT_NE(before, after);
    // Thru goes to 10 + 50 × 3 = 160. It is part of the picture, so undo and redo must bring it
    // back along with the events.
    EXPECT_EQ(after.thru, 160u);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(pictureOfSong(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(pictureOfSong(), after);
}

}  // namespace
