/*
 * Checks how scaleVelocities sets note velocities along a straight line between two times, either
 * as values or as percentages of the old ones. Each test fills tracks through the fixture, runs
 * the command and reads the events back; the last one compares pictures of the whole song around
 * undo and redo.
 */
#include "tests/editing/transforms_fixture.h"

namespace {

class VelocityScaleTest : public TransformTest {};

struct VelocityCase {
    uint32_t from, thru, time;
    int32_t begin, end;
    bool percentages;
    int velocity;
    int expected;
};

TEST_F(VelocityScaleTest, VelocitiesFollowTheLineFromBeginToEnd) {
    // Without percentages the line gives the new velocity: from 100 to 0, at 333 of 1000, it is
    // 100 - 33 = 67. With percentages it gives a factor for the old one: 200 % of 100 is 200, held
    // at 127.
    const VelocityCase cases[] = {
        {100, 100, 100, 40, 80, false, 10, 60},       // From = Thru: half way
        {0, 1000, 0, 40, 80, false, 10, 40},
        {0, 1000, 1000, 40, 80, false, 10, 80},
        {0, 1000, 333, 0, 100, false, 10, 33},        // 33.3 truncated
        {0, 1000, 333, 100, 0, false, 10, 67},        // -33.3 truncated toward zero
        {0, 1000, 500, 200, 200, true, 100, 127},     // above 127
        {0, 1000, 500, 50, 50, true, 99, 49},         // 49.5 truncated
        {0, 1000, 500, 50, 150, true, 99, 99},
        {0, 1000, 500, -50, -50, false, 99, 0},       // below 0 (only from macros)
        {0, 1000, 0, -100, 100, true, 99, 0},
        {0, 1000, 999, 0, 32767, false, 10, 127},
    };
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " at " << c.time);
        engFreeTrack(ctx().tracks[0]);
        trackWith(0, {note(c.time, 60, c.velocity)});
        EXPECT_TRUE(scaleVelocities({c.from, c.thru, false, c.begin, c.end, c.percentages}));
        EXPECT_EQ(velocityOf(eventsOf(0)[0]), c.expected);
    }
}

TEST_F(VelocityScaleTest, OnlyNotesChange) {
    const EventRecord keyAft = makeEvent(0, 0xA0, 60, 30);
    trackWith(0, {note(0, 60, 10), keyAft, controller(0, 7, 10)});
    // The three events sit at time 0, inside the range, so the last two are spared for their kind
    // and not their time.
    EXPECT_TRUE(scaleVelocities({0, 0, false, 90, 90, false}));
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(velocityOf(events[0]), 90);
    EXPECT_EQ(events[1], keyAft);
    EXPECT_EQ(events[2], controller(0, 7, 10));
}

TEST_F(VelocityScaleTest, TheFilterLimitsTheNotes) {
    trackWith(0, {note(0, 60, 10), note(0, 72, 10)});
    // Key 60 lies outside 70 to 80 and key 72 inside; the true passed to scaleVelocities brings
    // the filter in.
    setFilterRange(FILTER_LIMIT, kRangeNoteKey, 1, 70, 80);
    EXPECT_TRUE(scaleVelocities({0, 0, true, 90, 90, false}));
    EXPECT_EQ(velocityOf(eventsOf(0)[0]), 10);
    EXPECT_EQ(velocityOf(eventsOf(0)[1]), 90);
}

TEST_F(VelocityScaleTest, UndoAndRedoRestoreTheSongExactly) {
    trackWith(0, {note(0, 60, 10), note(100, 60, 20)});
    trackWith(1, {note(50, 60, 30)});
    selectTracks(1, {0});
    const SongPicture before = pictureOfSong();
    EXPECT_TRUE(scaleVelocities({0, 100, false, 1, 127, false}));
    const SongPicture after = pictureOfSong();
    // A command that changed nothing would pass the comparisons below without testing undo or
    // redo.
    ASSERT_NE(before, after);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(pictureOfSong(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(pictureOfSong(), after);
}

}  // namespace
