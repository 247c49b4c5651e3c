/*
 * Pins down how the engine's track cursor behaves when events are found, read, inserted, deleted,
 * moved and sorted. Tests build a track from a list of times, put the cursor on a position with
 * engSeek, make one or more edits, and compare the return value, the cursor and the remaining
 * times. Positions count from 0, and the position equal to the event count is a valid place for
 * the cursor, with nothing to read there. The last tests cover the event's time field and handles
 * that name no track.
 */
#include <gtest/gtest.h>

#include "tests/engine/engine_test_support.h"

using Cursor = SongTest;

TEST_F(Cursor, FindTimeGivesFirstPositionAtOrAfterAndAfter) {
    TrackHandle t = trackWithTimes({0, 10, 10, 20, 40});
    struct Row {
        uint32_t time, at, after;
    };
    // At time 10 the first event at or after is position 1, and the first one later than both tens
    // is position 3. Past the last event both searches give 5, the event count.
    for (Row r : {Row{0, 0, 1}, Row{1, 1, 1}, Row{10, 1, 3}, Row{11, 3, 3}, Row{20, 3, 4}, Row{40, 4, 5},
                  Row{41, 5, 5}, Row{kMaxTime, 5, 5}}) {
        EXPECT_EQ(engFindTime(t, r.time), r.at) << r.time;
        EXPECT_EQ(engFindTimeAfter(t, r.time), r.after) << r.time;
    }
}

TEST_F(Cursor, GetEventPastTheEndFailsAndTheCursorStays) {
    TrackHandle t = trackWithTimes({5, 6});
    EventRecord e;
    engSeek(t, 0, 1);
    ASSERT_EQ(engGetEvent(t, &e), 1);
    EXPECT_EQ(e.time(), 6u);
    // The step off the last event returns 0 but still moves the cursor, to end position 2; a
    // further step leaves it there.
    EXPECT_EQ(engNext(t), 0) << "no event after the last";
    EXPECT_EQ(engGetEvent(t, &e), 0);
    EXPECT_EQ(engTell(t), 2u);
    EXPECT_EQ(engNext(t), 0);
    EXPECT_EQ(engTell(t), 2u);
    engSeek(t, 0, 99);
    EXPECT_EQ(engTell(t), 2u) << "seeking past the end stops at the end";
}

TEST_F(Cursor, InsertLeavesTheCursorOnTheNewEvent) {
    TrackHandle t = trackWithTimes({0, 20});
    EventRecord mid = makeEvent(10, 0xB0, 7, 100);
    // The search gives position 1, the event at 20, and the insert goes in front of the event
    // under the cursor.
    engSeek(t, 0, engFindTime(t, 10));
    ASSERT_EQ(engInsertEvent(t, &mid), 1);
    EventRecord e;
    ASSERT_EQ(engGetEvent(t, &e), 1);
    EXPECT_EQ(e, mid);
    engNext(t);
    engGetEvent(t, &e);
    EXPECT_EQ(e.time(), 20u);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{0, 10, 20}));
}

TEST_F(Cursor, DeleteMovesOntoTheNextEvent) {
    TrackHandle t = trackWithTimes({0, 10, 20});
    engSeek(t, 0, 1);
    ASSERT_EQ(engDeleteEvent(t), 1);
    EventRecord e;
    ASSERT_EQ(engGetEvent(t, &e), 1);
    EXPECT_EQ(e.time(), 20u);
    // Two events are left after the deletion, so position 2 is now the end.
    engSeek(t, 0, 2);
    EXPECT_EQ(engDeleteEvent(t), 0) << "nothing under the cursor at the end";
    EXPECT_EQ(engGetEventCount(t), 2u);
}

TEST_F(Cursor, DeleteRangeRemovesFromUpToButNotIncludingTo) {
    struct Row {
        uint32_t from, to;
        std::vector<uint32_t> left;
    };
    // Row 1..3 removes positions 1 and 2, the times 10 and 20. An empty range (2..2) or a reversed
    // one (4..1) removes nothing, and an end of 99 stops at the last event.
    for (const Row& r : {Row{1, 3, {0, 30, 40}}, Row{0, 5, {}}, Row{2, 2, {0, 10, 20, 30, 40}},
                         Row{3, 99, {0, 10, 20}}, Row{4, 1, {0, 10, 20, 30, 40}}}) {
        TrackHandle t = trackWithTimes({0, 10, 20, 30, 40});
        engDeleteRange(t, r.from, r.to);
        EXPECT_EQ(timesOf(t), r.left) << r.from << ".." << r.to;
        engFreeTrack(t);
    }
}

TEST_F(Cursor, PutEventRewritesInPlaceAndSortRestoresOrderStably) {
    TrackHandle t = trackWithTimes({0, 10, 20, 30});
    // Move the first two events to time 25, keeping their relative order.
    for (uint32_t p = 0; p < 2; ++p) {
        engSeek(t, 0, p);
        EventRecord e;
        engGetEvent(t, &e);
        e.setTime(25);
        engPutEvent(t, &e);
    }
    // engPutEvent does not reorder, so the track stays out of time order until engSortTrack runs.
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{25, 25, 20, 30}));
    ASSERT_EQ(engSortTrack(t), 1);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{20, 25, 25, 30}));
    // Position 1 holds the first of the two events at 25. trackWithTimes numbers keys upwards from
    // 60, which tells them apart.
    engSeek(t, 0, 1);
    EventRecord e;
    engGetEvent(t, &e);
    EXPECT_EQ(e.data1, 60) << "the event that was first stays first among equal times";
}

TEST_F(Cursor, SetEventTimeMovesTheEventAfterEqualTimes) {
    struct Row {
        uint32_t position, newTime, expectPosition;
        std::vector<uint32_t> times;
    };
    // The expected position counts the track after the move: taking 0 to 20 gives 10, 20, 20, 30
    // with the moved event at 2, behind the one already there. A move to its own time leaves the
    // event in place.
    for (const Row& r : {Row{0, 20, 2, {10, 20, 20, 30}}, Row{3, 10, 2, {0, 10, 10, 20}},
                         Row{1, 10, 1, {0, 10, 20, 30}}, Row{2, 0, 1, {0, 0, 10, 30}},
                         Row{0, 99, 3, {10, 20, 30, 99}}}) {
        TrackHandle t = trackWithTimes({0, 10, 20, 30});
        engSeek(t, 0, r.position);
        EXPECT_EQ(engSetEventTime(t, r.newTime), r.expectPosition);
        EXPECT_EQ(engTell(t), r.expectPosition);
        EXPECT_EQ(timesOf(t), r.times);
        engFreeTrack(t);
    }
}

TEST_F(Cursor, SetEventTimeReportsFailure) {
    TrackHandle t = trackWithTimes({0, 10});
    engSeek(t, 0, 2);
    EXPECT_EQ(engSetEventTime(t, 5), kNoPosition) << "no event under the cursor";
    EXPECT_EQ(engSetEventTime(0, 5), kNoPosition);
    engSeek(t, 0, 0);
    // Makes the move run out of memory; TearDown switches the forced failure off again.
    engFailNthAllocation(1);
    EXPECT_EQ(engSetEventTime(t, 20), kNoPosition);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{0, 10})) << "the event stays where it was";
}

TEST_F(Cursor, InsertAndDeleteTimeShiftLaterEvents) {
    TrackHandle t = trackWithTimes({0, 10, 20, 30});
    // An event exactly at the insertion point moves too: 10 becomes 15.
    engInsertTime(t, 10, 5);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{0, 15, 25, 35}));
    // The hole runs from 10 to 20, so 15 falls to 10, while 25 and 35 move down by the full 10.
    engDeleteTime(t, 10, 10);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{0, 10, 15, 25})) << "an event inside the hole goes to its start";
    // Shifted times stop at kMaxTime instead of wrapping round to small values.
    engInsertTime(t, 0, kMaxTime);
    EXPECT_EQ(timesOf(t), (std::vector<uint32_t>{kMaxTime, kMaxTime, kMaxTime, kMaxTime}));
}

TEST_F(Cursor, TimesAreMaskedToTwentyFourBits) {
    // Bit 24 is set here and must be dropped without showing up in the status byte.
    EventRecord e = makeEvent(0x01FFFFFF, 0x90, 60, 100, 5);
    EXPECT_EQ(e.time(), 0x00FFFFFFu);
    EXPECT_EQ(e.status(), 0x90);
    e.setTime(0x01000005);
    EXPECT_EQ(e.time(), 5u);
    EXPECT_EQ(e.status(), 0x90) << "changing the time keeps the status byte";
}

TEST_F(Cursor, StaleAndZeroHandlesAreRefused) {
    TrackHandle t = trackWithTimes({1});
    engFreeTrack(t);
    // The new track is made right after the free, when its slot can be taken again, so the old
    // handle is put to the test.
    TrackHandle reused = engNewTrack(song, 0);
    ASSERT_NE(reused, t) << "a freed handle never names the next track in its slot";
    EventRecord e = makeEvent(0, 0x90);
    for (TrackHandle bad : {t, TrackHandle(0), TrackHandle(0xFFFFFFFF)}) {
        EXPECT_EQ(engInsertEvent(bad, &e), 0);
        EXPECT_EQ(engGetEvent(bad, &e), 0);
        EXPECT_EQ(engGetEventCount(bad), 0u);
        EXPECT_EQ(engSeek(bad, 0, 0), 0);
        EXPECT_FALSE(engIsTrack(bad));
    }
}
