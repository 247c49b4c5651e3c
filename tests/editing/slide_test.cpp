/*
 * Checks the slide edit, which works out one distance from where From lands and adds it to the
 * events in range. The amount is in ticks or in measures, and measures follow the song's meter
 * map. Most tests fill tracks, call slideEvents with From, Thru, a use-filter flag, the amount and
 * its unit, and then read back the events, the song's From and Thru, and the change messages. The
 * rest cover undo, calls with nothing to move and the refusal during playback.
 */
#include "tests/editing/transforms_fixture.h"

namespace {

// 120 ticks a quarter, 4/4: a measure is 480 ticks.
constexpr uint32_t mbt(int measure, int beat, int tick) {
    return uint32_t((measure - 1) * 480 + (beat - 1) * 120 + tick);
}

class SlideTest : public TransformTest {};

struct MeasureCase {
    int amount;
    uint32_t expected;
};

TEST_F(SlideTest, SlideByMeasuresKeepsBeatAndTick) {
    const MeasureCase cases[] = {
        {-10, mbt(1, 2, 10)},   // further back than measure 1 stops there
        {-5, mbt(1, 2, 10)},
        {-4, mbt(1, 2, 10)},
        {-3, mbt(2, 2, 10)},
        {2, mbt(7, 2, 10)},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.amount);
        // Each case needs the notes back at their first times, since the slide before it moved
        // them.
        engFreeTrack(ctx().tracks[0]);
        trackWith(0, {note(mbt(5, 2, 10), 60), note(mbt(5, 3, 0), 62)});
        const uint32_t from = mbt(5, 2, 10);
        EXPECT_TRUE(slideEvents({from, kMaxTime, false, c.amount, SlideUnit::measures}));
        // Signed, because the distance can be negative. For -4 measures, From goes from 2050 to
        // 130, so d is -1920 and the second note goes from 2160 to 240, still 110 ticks behind the
        // first.
        const int64_t d = int64_t(c.expected) - from;
        EXPECT_EQ(timesOf(eventsOf(0)),
                  (std::vector<uint32_t>{c.expected, uint32_t(mbt(5, 3, 0) + d)}));
    }
}

TEST_F(SlideTest, SlideByMeasuresFollowsTheMeterMap) {
    // 3/4 from measure 3: measure 4 starts at 960 + 360.
    ASSERT_TRUE(engInsertMeter(ctx().song, 3, makeMeterWord(3, 2, 0)));
    trackWith(0, {note(480, 60), note(500, 62)});
    // From 480 is the start of measure 2, and two measures on is measure 4 at 1320. The distance
    // is 840, so 500 becomes 1340; two measures of 4/4 would have given 1440.
    EXPECT_TRUE(slideEvents({480, 600, false, 2, SlideUnit::measures}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{1320, 1340}));
}

TEST_F(SlideTest, SlideInTicksStopsFromAtZero) {
    trackWith(0, {note(50, 1), note(100, 2), note(150, 3), note(2000, 4)});
    // The limit comes from From, not from the earliest event on the track. The notes at 50 and
    // 2000 are out of range and stay, while 150 lands on 50 behind the note already there.
    EXPECT_TRUE(slideEvents({100, 1000, false, -500, SlideUnit::ticks}));
    // From moves by exactly -100; the track is sorted again, stably.
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(timesOf(events), (std::vector<uint32_t>{0, 50, 50, 2000}));
    EXPECT_EQ(keysOf(events), (std::vector<int>{2, 1, 3, 4}));
}

TEST_F(SlideTest, NewTimesStayWithinTwentyFourBits) {
    trackWith(0, {note(kMaxTime - 10, 60), note(kMaxTime - 5, 61)});
    setRange(kMaxTime - 10, kMaxTime);
    // Each time stops at kMaxTime on its own, so the two notes lose their gap of 5 ticks. They
    // keep their order, and From and Thru stop at the same limit.
    EXPECT_TRUE(slideEvents({kMaxTime - 10, kMaxTime, false, 100, SlideUnit::ticks}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{kMaxTime, kMaxTime}));
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{60, 61}));
    EXPECT_EQ(ctx().fromTime, kMaxTime);
    EXPECT_EQ(ctx().thruTime, kMaxTime);
}

TEST_F(SlideTest, FromAndThruMoveOnlyWhenTheyAreTheCommandsTimes) {
    trackWith(0, {note(480, 60)});
    setRange(480, 959);
    EXPECT_TRUE(slideEvents({480, 959, false, 1, SlideUnit::measures}));
    EXPECT_EQ(ctx().fromTime, 960u);
    EXPECT_EQ(ctx().thruTime, 1439u);
    EXPECT_EQ(songChanges(CHG_FROM_THRU), (std::vector<Received>{songChanged(CHG_FROM_THRU, 0)}));

    // Drops the message from the first slide, so the check below sees only what the second one
    // sends.
    forgetSongChanges();
    // These times differ from the song's 960 and 1439, so the note moves on to 1440 and the song's
    // range stays where it is.
    EXPECT_TRUE(slideEvents({0, kMaxTime, false, 1, SlideUnit::measures}));
    EXPECT_EQ(ctx().fromTime, 960u);
    EXPECT_EQ(ctx().thruTime, 1439u);
    EXPECT_TRUE(songChanges(CHG_FROM_THRU).empty());
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{1440}));
}

TEST_F(SlideTest, OnlyTracksInScopeAndEventsInRangeMove) {
    trackWith(0, {note(0, 1), note(100, 2), note(201, 3)});
    trackWith(1, {note(100, 4)});
    trackWith(2, {note(100, 5)});
    selectTracks(0, {2});
    // Track 0 is current and track 2 selected, so track 1 is left alone. The note at 201 is one
    // tick past Thru.
    EXPECT_TRUE(slideEvents({100, 200, false, 10, SlideUnit::ticks}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{0, 110, 201}));
    EXPECT_EQ(timesOf(eventsOf(1)), (std::vector<uint32_t>{100}));
    EXPECT_EQ(timesOf(eventsOf(2)), (std::vector<uint32_t>{110}));
    // One message with -1 covers both changed tracks, rather than one message for each.
    EXPECT_EQ(songChanges(CHG_EVENTS), (std::vector<Received>{songChanged(CHG_EVENTS, -1)}));
}

TEST_F(SlideTest, TheLimitFilterChoosesTheEventsThatMove) {
    trackWith(0, {note(100, 60), controller(100, 7, 100), note(120, 62)});
    // Emptying the filter first and then letting controllers in leaves controllers as the only
    // kind that passes.
    resetFilter(FILTER_LIMIT, 0);
    setFilterKind(FILTER_LIMIT, kCodeControl, 1);
    EXPECT_TRUE(slideEvents({0, kMaxTime, true, 50, SlideUnit::ticks}));
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(timesOf(events), (std::vector<uint32_t>{100, 120, 150}));
    EXPECT_EQ(events[2].status(), 0xB0);
    // The same filter is ignored when the command does not use it.
    EXPECT_TRUE(slideEvents({0, kMaxTime, false, 50, SlideUnit::ticks}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{150, 170, 200}));
}

TEST_F(SlideTest, NothingToMoveRecordsNoStepAndSendsNothing) {
    trackWith(0, {note(0, 60)});
    EXPECT_FALSE(slideEvents({0, kMaxTime, false, 0, SlideUnit::ticks}));
    // A distance cut down to 0 counts as nothing to move, just like an amount of 0, so the call
    // returns false and leaves no undo step.
    EXPECT_FALSE(slideEvents({0, kMaxTime, false, -10, SlideUnit::ticks}));   // From is 0 already
    EXPECT_FALSE(slideEvents({0, kMaxTime, false, -3, SlideUnit::measures}));
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_TRUE(songChanges(CHG_EVENTS).empty());
    EXPECT_TRUE(songChanges(CHG_FROM_THRU).empty());
}

TEST_F(SlideTest, UndoPutsBackEventsFromAndThruAndRedoSlidesAgain) {
    trackWith(0, {note(0, 60), note(480, 62), controller(500, 7, 1)});
    trackWith(3, {note(600, 64)});
    selectTracks(0, {3});
    setRange(480, 959);
    const SongPicture before = pictureOfSong();
    // Two measures are 960 ticks: 480 and 500 become 1440 and 1460 on track 0, and 600 becomes
    // 1560 on track 3. The note at 0 is out of range, so undo has to restore two tracks as well as
    // From and Thru.
    EXPECT_TRUE(slideEvents({480, 959, false, 2, SlideUnit::measures}));
    const SongPicture after = pictureOfSong();
    ASSERT_NE(before, after);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(pictureOfSong(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(pictureOfSong(), after);
}

TEST_F(SlideTest, RefusedWhilePlaying) {
    trackWith(0, {note(0, 60)});
    ctx().playing = true;
    const SongPicture before = pictureOfSong();
    EXPECT_FALSE(slideEvents({0, kMaxTime, false, 10, SlideUnit::ticks}));
    EXPECT_EQ(pictureOfSong(), before);
    EXPECT_EQ(errorBoxes(), "You cannot do that during playback or recording.");
    EXPECT_EQ(undoStepCount(), 0);
}

}  // namespace
