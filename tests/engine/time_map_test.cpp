/*
 * Tests the tempo map, the meter map, locked markers and the conversions between ticks,
 * nanoseconds and frames that rest on them. Apart from the tempo limits, each test starts from a
 * fresh song made by SongTest; two fixtures first add tempo or meter changes to it, so that
 * expected positions can be worked out by hand. Checks go mainly through the public eng calls,
 * while a few look up the Song record to read nanoseconds or to plant values that an insert
 * refuses. Inserts, sets and deletes return 1 when done and 0 when refused, and a refusal must
 * leave the map unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/internal.h"
#include "engine/registry.h"
#include "tests/engine/engine_test_support.h"

namespace {

using engine_detail::lookupSong;
using engine_detail::nsToTicks;
using engine_detail::ticksToNs;

// At the default timebase of 120: 120 BPM is 1/240 s a tick, 60 BPM 1/120 s,
// 240 BPM 1/480 s.
class TempoMapTest : public SongTest {
protected:
    // The base SetUp has to run first because the inserts need its song. That song already holds
    // 120 BPM at tick 0, so two inserts give three changes, at indexes 0, 1 and 2.
    void SetUp() override {
        SongTest::SetUp();
        ASSERT_EQ(engInsertTempo(song, 480, 6000), 1);
        ASSERT_EQ(engInsertTempo(song, 960, 24000), 1);
    }
    // Dereferences the lookup unchecked, so call it only while the song handle is live.
    engine_detail::Song& songRecord() { return *lookupSong(song); }
};

// Tempos are counted in hundredths of a BPM: 800 is 8 BPM and 50000 is 500 BPM.
TEST(TempoLimits, AreEightAndFiveHundredBpm) {
    EXPECT_EQ(engGetMinTempo(), 800);
    EXPECT_EQ(engGetMaxTempo(), 50000);
}

TEST_F(SongTest, NewSongHasOneTempoAtTheStart) {
    // Starts at 99 so that reading 0 afterwards proves the call wrote the time.
    uint32_t time = 99;
    EXPECT_EQ(engGetTempoCount(song), 1);
    EXPECT_EQ(engGetTempoByIndex(song, 0, &time), 12000);
    EXPECT_EQ(time, 0u);
}

TEST_F(TempoMapTest, FindsTheChangeInEffect) {
    struct Case { uint32_t time; int index; uint16_t tempo; };
    // Each change holds from its own tick up to the tick before the next one, hence the pairs
    // 479/480 and 959/960. Times beyond kMaxTime are accepted here and find the last change.
    for (Case c : {Case{0, 0, 12000}, Case{479, 0, 12000}, Case{480, 1, 6000}, Case{959, 1, 6000},
                   Case{960, 2, 24000}, Case{kMaxTime, 2, 24000}, Case{0xFFFFFFFF, 2, 24000}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(engFindTempo(song, c.time), c.index);
        EXPECT_EQ(engGetTempoAt(song, c.time), c.tempo);
    }
}

// With three changes the valid indexes are 0 to 2. A tempo of 0 can mark a bad index because no
// stored tempo may be that low, and the output keeps its 77 until an index is valid.
TEST_F(TempoMapTest, ByIndexPastTheEndIsZeroAndLeavesTheTime) {
    uint32_t time = 77;
    EXPECT_EQ(engGetTempoByIndex(song, 3, &time), 0);
    EXPECT_EQ(engGetTempoByIndex(song, -1, &time), 0);
    EXPECT_EQ(time, 77u);
    EXPECT_EQ(engGetTempoByIndex(song, 2, &time), 24000);
    EXPECT_EQ(time, 960u);
}

// The count stays at 3 because two changes may not share a tick. Tick 500 reads the new tempo
// since the change at 480 is still the one in effect there.
TEST_F(TempoMapTest, InsertAtAnExistingTimeReplaces) {
    EXPECT_EQ(engInsertTempo(song, 480, 9000), 1);
    EXPECT_EQ(engGetTempoCount(song), 3);
    EXPECT_EQ(engGetTempoAt(song, 500), 9000);
    EXPECT_EQ(engInsertTempo(song, 0, 10000), 1);   // the first one too
    EXPECT_EQ(engGetTempoCount(song), 3);
    EXPECT_EQ(engGetTempoAt(song, 0), 10000);
}

TEST_F(TempoMapTest, InsertKeepsTimeOrderAndClampsTheTime) {
    EXPECT_EQ(engInsertTempo(song, 700, 15000), 1);
    // 0x01000005 lies above kMaxTime, so the change is stored at kMaxTime instead of being
    // refused.
    EXPECT_EQ(engInsertTempo(song, 0x01000005, 16000), 1);
    std::vector<uint32_t> times;
    uint32_t t = 0;
    // The loop ends on the tempo of 0 returned for the first index past the end, and that call
    // leaves t alone.
    for (int i = 0; engGetTempoByIndex(song, i, &t); ++i) times.push_back(t);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 480, 700, 960, kMaxTime}));
}

// Both limits are inclusive: 800 and 50000 go in, 799 and 50001 do not. A tempo of 0 at tick 480
// is refused as well; it does not delete the change there.
TEST_F(TempoMapTest, TemposOutsideTheRangeAreRefused) {
    EXPECT_EQ(engInsertTempo(song, 100, 799), 0);
    EXPECT_EQ(engInsertTempo(song, 100, 50001), 0);
    EXPECT_EQ(engInsertTempo(song, 480, 0), 0);
    EXPECT_EQ(engSetTempoAt(song, 500, 799), 0);
    EXPECT_EQ(engSetTempoAt(song, 500, 50001), 0);
    EXPECT_EQ(engGetTempoCount(song), 3);
    EXPECT_EQ(engGetTempoAt(song, 500), 6000);
    EXPECT_EQ(engInsertTempo(song, 100, 800), 1);
    EXPECT_EQ(engInsertTempo(song, 200, 50000), 1);
}

TEST_F(TempoMapTest, SetTempoAtChangesTheChangeInEffect) {
    // Tick 959 is still governed by the change at 480, so that entry is rewritten in place. No new
    // change appears at 959, which is why tick 480 reads 3000 as well.
    EXPECT_EQ(engSetTempoAt(song, 959, 3000), 1);
    EXPECT_EQ(engGetTempoCount(song), 3);
    EXPECT_EQ(engGetTempoAt(song, 480), 3000);
    EXPECT_EQ(engGetTempoAt(song, 960), 24000);
}

TEST_F(TempoMapTest, DeleteRemovesTheChangeInEffectButNeverTheFirst) {
    // Deletion takes the change in effect at the tick, not one that must start there. The first
    // change is refused because every tick needs a tempo; once the one at 480 is gone, tick 700
    // falls back to 12000.
    EXPECT_EQ(engDeleteTempo(song, 100), 0);   // in effect: the first
    EXPECT_EQ(engDeleteTempo(song, 700), 1);   // the one at 480
    EXPECT_EQ(engGetTempoCount(song), 2);
    EXPECT_EQ(engGetTempoAt(song, 700), 12000);
    EXPECT_EQ(engGetTempoAt(song, 960), 24000);
}

// The loop terminates only because deleting the first change returns 0. The changes at 960 and 480
// go, and with 120 BPM throughout, tick 480 is at 480 / 240 = 2 s.
TEST_F(TempoMapTest, DeletingAtTheEndUntilRefusedLeavesTheFirst) {
    int deleted = 0;
    while (engDeleteTempo(song, kMaxTime)) ++deleted;
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(engGetTempoCount(song), 1);
    EXPECT_EQ(engGetTempoAt(song, 0), 12000);
    EXPECT_EQ(ticksToNs(songRecord(), 480), 2'000'000'000);
}

TEST_F(TempoMapTest, AFailedAllocationLeavesTheMapAsItWas) {
    // Makes the next allocation fail, once: the first insert is refused with the old tempo still
    // in effect at 700, and the same insert then succeeds.
    engFailNthAllocation(1);
    EXPECT_EQ(engInsertTempo(song, 700, 15000), 0);
    EXPECT_EQ(engGetTempoCount(song), 3);
    EXPECT_EQ(engGetTempoAt(song, 700), 6000);
    EXPECT_EQ(engInsertTempo(song, 700, 15000), 1);
    EXPECT_EQ(engGetTempoCount(song), 4);
}

TEST_F(TempoMapTest, RefusesStaleSongs) {
    EXPECT_EQ(engGetTempoCount(0), 0);
    EXPECT_EQ(engInsertTempo(0, 10, 12000), 0);
    EXPECT_EQ(engSetTempoAt(0, 10, 12000), 0);
    EXPECT_EQ(engDeleteTempo(0, 10), 0);
    EXPECT_EQ(engGetTempoAt(0, 10), 0);
    // Returns nothing to compare, so the check is that the call comes back with no song behind the
    // handle.
    engTempoMapChanged(0);
}

// 2 s of 120 BPM, 4 s of 60 BPM, then 240 BPM.
TEST_F(TempoMapTest, RealTimeFollowsEveryEdit) {
    struct Case { uint32_t time; int64_t ns; };
    // Results are rounded down: tick 1 is at 4,166,666.67 ns and reads 4,166,666. Tick 481 is 2 s
    // plus one tick of 1/120 s, and tick 1200 is 6 s plus 240 ticks at 480 a second, or 6.5 s.
    for (Case c : {Case{0, 0}, Case{1, 4'166'666}, Case{3, 12'500'000}, Case{480, 2'000'000'000},
                   Case{481, 2'008'333'333}, Case{960, 6'000'000'000}, Case{1200, 6'500'000'000}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(ticksToNs(songRecord(), c.time), c.ns);
    }
    // Now 960 ticks run at 120 a second, which is 8 s. Deleting the change at 480 then alters
    // nothing, because both sides of it are already 60 BPM. The reads straight after each edit
    // show that no separate refresh is needed for conversions.
    ASSERT_EQ(engSetTempoAt(song, 0, 6000), 1);   // now 4 s before 480
    EXPECT_EQ(ticksToNs(songRecord(), 960), 8'000'000'000);
    ASSERT_EQ(engDeleteTempo(song, 480), 1);
    EXPECT_EQ(ticksToNs(songRecord(), 960), 8'000'000'000);
    EXPECT_EQ(ticksToNs(songRecord(), 1200), 8'500'000'000);
}

TEST_F(TempoMapTest, NsToTicksGivesTheFirstTickAtOrAfter) {
    struct Case { int64_t ns; uint32_t time; };
    // Rounds up where ticksToNs rounds down, yet a tick converted to ns comes back as itself:
    // 4,166,666 gives tick 1, and one ns more gives tick 2. Negative times give 0 and times past
    // the end give kMaxTime.
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{4'166'666, 1}, Case{4'166'667, 2},
                   Case{2'000'000'000, 480}, Case{2'000'000'001, 481}, Case{6'000'000'000, 960},
                   Case{6'000'000'001, 961}, Case{int64_t(1) << 62, kMaxTime}}) {
        SCOPED_TRACE(c.ns);
        EXPECT_EQ(nsToTicks(songRecord(), c.ns), c.time);
    }
}

// 1000 changes: 480 ticks of 90 BPM (8/3 s), 160 ticks of 120 BPM (2/3 s),
// and again. No segment lasts a whole number of ns, so rounding each one
// would drift by hundreds of ns; every third pair ends on a whole second.
TEST_F(SongTest, RealTimeDoesNotDriftOverAThousandChanges) {
    for (uint32_t pair = 0; pair < 500; ++pair) {
        // For pair 0 this replaces the song's own change at tick 0, so the total is 1000 and not
        // 1001.
        ASSERT_EQ(engInsertTempo(song, pair * 640, 9000), 1);
        ASSERT_EQ(engInsertTempo(song, pair * 640 + 480, 12000), 1);
    }
    ASSERT_EQ(engGetTempoCount(song), 1000);
    engine_detail::Song& record = *lookupSong(song);
    // A pair lasts 8/3 + 2/3 = 10/3 s, so 498 pairs last exactly 1660 s. Six more ticks at 90 BPM,
    // 180 ticks a second, add 1/30 s.
    EXPECT_EQ(ticksToNs(record, 498 * 640), 1'660'000'000'000);
    EXPECT_EQ(ticksToNs(record, 498 * 640 + 6), 1'660'033'333'333);   // + 1/30 s
    EXPECT_EQ(nsToTicks(record, 1'660'000'000'000), 498u * 640);
    EXPECT_EQ(nsToTicks(record, 1'660'000'000'001), 498u * 640 + 1);
    // 1660 s at 30 frames a second is frame 49800. The tick before still belongs to frame 49799,
    // and the next frame starts 180 / 30 = 6 ticks later.
    EXPECT_EQ(engTicksToFrames(song, 498 * 640), 49800);
    EXPECT_EQ(engTicksToFrames(song, 498 * 640 - 1), 49799);
    EXPECT_EQ(engFramesToTicks(song, 49800, 1), 498u * 640);
    EXPECT_EQ(engFramesToTicks(song, 49801, 1), 498u * 640 + 6);
}

// ---- locked markers -------------------------------------------------------------

TEST_F(SongTest, LockedMarkersKeepTheirRealTimeWhenTheTempoChanges) {
    ASSERT_EQ(engSetSmpteOffset(song, 300), 1);   // 10 s at 30 frames
    ASSERT_EQ(engInsertMarker(song, "free", 600, 0), 1);
    ASSERT_EQ(engInsertMarker(song, "locked", 960, kMarkerLocked), 1);   // 4 s in
    // The locked marker's 4 s are now 4 * 120 = 480 ticks, which puts it before the free one at
    // 600. The markers must therefore be sorted again, and the indexes below are the new order.
    ASSERT_EQ(engSetTempoAt(song, 0, 6000), 1);   // 60 BPM: 120 ticks a second
    engTempoMapChanged(song);

    uint32_t time = 0;
    uint16_t flags = 0;
    ASSERT_EQ(engGetMarker(song, 0, &time, &flags), 1);
    EXPECT_EQ(engGetMarkerName(song, 0), "locked");
    EXPECT_EQ(time, 480u);
    ASSERT_EQ(engGetMarker(song, 1, &time, &flags), 1);
    EXPECT_EQ(engGetMarkerName(song, 1), "free");
    EXPECT_EQ(time, 600u);
    // The unlocked marker's real time is refreshed: 5 s after the 10 s offset.
    EXPECT_EQ(lookupSong(song)->markers[1].realNs, 15'000'000'000);
}

TEST_F(SongTest, ALockedMarkerPushedPastTheEndStopsAtTheLastTick) {
    ASSERT_EQ(engInsertMarker(song, "late", 8'000'000, kMarkerLocked), 1);
    // At 480 BPM the marker would need tick 32,000,000, far beyond kMaxTime, so it is held at the
    // last tick.
    ASSERT_EQ(engSetTempoAt(song, 0, 48000), 1);   // four times as many ticks
    engTempoMapChanged(song);
    uint32_t time = 0;
    ASSERT_EQ(engGetMarker(song, 0, &time, nullptr), 1);
    EXPECT_EQ(time, kMaxTime);
}

// ---- meter map -------------------------------------------------------------------

TEST_F(SongTest, NewSongHasFourFourAtMeasureOne) {
    int measure = 0;
    EXPECT_EQ(engGetMeterCount(song), 1);
    // The second argument of makeMeterWord is the power of two of the lower number: 2 stands for
    // 4, so this is 4/4.
    EXPECT_EQ(engGetMeterByIndex(song, 0, &measure), makeMeterWord(4, 2, 0));
    EXPECT_EQ(measure, 1);
}

// 3/4 from measure 1, 7/8 from 3, 4/4 from 5, 5/16 from 7 (timebase 120).
class MeterMapTest : public SongTest {
protected:
    // The insert at measure 1 replaces the song's own 4/4, leaving four changes in all.
    void SetUp() override {
        SongTest::SetUp();
        ASSERT_EQ(engInsertMeter(song, 1, makeMeterWord(3, 2, 0)), 1);
        ASSERT_EQ(engInsertMeter(song, 3, makeMeterWord(7, 3, 2)), 1);
        ASSERT_EQ(engInsertMeter(song, 5, makeMeterWord(4, 2, -3)), 1);
        ASSERT_EQ(engInsertMeter(song, 7, makeMeterWord(5, 4, 0)), 1);
    }
    struct Entry {
        int measure;
        uint32_t word;
        uint32_t time;
        bool operator==(const Entry&) const = default;
    };
    // Collects the whole map through the callback. The lambda captures nothing so that it can
    // serve as a plain function pointer; the vector travels through the user pointer, and
    // returning 1 asks for the next entry.
    std::vector<Entry> entries() {
        std::vector<Entry> out;
        engEnumMeters(song, [](int m, uint32_t w, uint32_t t, void* user) {
            static_cast<std::vector<Entry>*>(user)->push_back({m, w, t});
            return 1;
        }, &out);
        return out;
    }
};

TEST_F(MeterMapTest, EnumeratesEachChangeWithItsFirstTick) {
    // Start ticks add up the measures before them: two of 3/4 are 2 * 360 = 720, two of 7/8 add
    // 840 for 1560, and two of 4/4 add 960 for 2520.
    EXPECT_EQ(entries(), (std::vector<Entry>{{1, makeMeterWord(3, 2, 0), 0},
                                             {3, makeMeterWord(7, 3, 2), 720},
                                             {5, makeMeterWord(4, 2, -3), 1560},
                                             {7, makeMeterWord(5, 4, 0), 2520}}));
}

TEST_F(MeterMapTest, EnumerationStopsWhenTheCallbackSaysSo) {
    int calls = 0;
    // Stopping early still returns 1; only the null callback gives 0.
    EXPECT_EQ(engEnumMeters(song, [](int, uint32_t, uint32_t, void* user) {
        ++*static_cast<int*>(user);
        return 0;
    }, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(engEnumMeters(song, nullptr, nullptr), 0);
}

TEST_F(MeterMapTest, MeterAtATickIsTheChangeInEffect) {
    struct Case { uint32_t time; uint32_t word; };
    for (Case c : {Case{0, makeMeterWord(3, 2, 0)}, Case{719, makeMeterWord(3, 2, 0)},
                   Case{720, makeMeterWord(7, 3, 2)}, Case{1559, makeMeterWord(7, 3, 2)},
                   Case{1560, makeMeterWord(4, 2, -3)}, Case{2520, makeMeterWord(5, 4, 0)},
                   Case{kMaxTime, makeMeterWord(5, 4, 0)}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(engGetMeterAt(song, c.time), c.word);
    }
}

TEST_F(MeterMapTest, ReplacingAMeterMovesTheLaterChanges) {
    // Changes are anchored to measures, so their ticks move: measure 5 now starts at 720 + 2 * 480
    // = 1680. The later 6/8 keeps 360 ticks a measure and shifts nothing.
    ASSERT_EQ(engInsertMeter(song, 3, makeMeterWord(2, 1, 0)), 1);   // 2/2: 480 ticks
    EXPECT_EQ(engGetMeterCount(song), 4);
    EXPECT_EQ(entries()[2], (Entry{5, makeMeterWord(4, 2, -3), 1680}));
    ASSERT_EQ(engInsertMeter(song, 1, makeMeterWord(6, 3, 0)), 1);   // 6/8: 360, unchanged
    EXPECT_EQ(engGetMeterCount(song), 4);
    EXPECT_EQ(entries()[0], (Entry{1, makeMeterWord(6, 3, 0), 0}));
    EXPECT_EQ(entries()[2].time, 1680u);
}

TEST_F(MeterMapTest, InsertRefusesBadMeasuresAndWords) {
    struct Case { int measure; uint32_t word; int result; };
    // Measures count from 1, the upper number must not be 0, the power of two stops at 5, and the
    // third field runs from -7 to 7. The last two cases sit on those limits and bring the count
    // from 4 to 6.
    for (Case c : {Case{0, makeMeterWord(4, 2, 0), 0}, Case{-3, makeMeterWord(4, 2, 0), 0},
                   Case{9, makeMeterWord(0, 2, 0), 0}, Case{9, makeMeterWord(4, 6, 0), 0},
                   Case{9, makeMeterWord(4, 2, 8), 0}, Case{9, makeMeterWord(4, 2, -8), 0},
                   Case{9, makeMeterWord(255, 5, 7), 1}, Case{10, makeMeterWord(1, 0, -7), 1}}) {
        SCOPED_TRACE(c.measure);
        SCOPED_TRACE(c.word);
        EXPECT_EQ(engInsertMeter(song, c.measure, c.word), c.result);
    }
    EXPECT_EQ(engGetMeterCount(song), 6);
}

// Unlike a tempo, a meter is deleted only at the measure where it starts: measure 4 is refused
// though 7/8 is in effect there. With 3/4 running on to measure 5, that change moves to 4 * 360 =
// 1440.
TEST_F(MeterMapTest, DeleteTakesOnlyAnExactLaterChange) {
    EXPECT_EQ(engDeleteMeter(song, 1), 0);
    EXPECT_EQ(engDeleteMeter(song, 4), 0);
    EXPECT_EQ(engDeleteMeter(song, 0), 0);
    EXPECT_EQ(engDeleteMeter(song, 3), 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{1, makeMeterWord(3, 2, 0), 0},
                                             {5, makeMeterWord(4, 2, -3), 1440},
                                             {7, makeMeterWord(5, 4, 0), 2400}}));
}

TEST_F(MeterMapTest, ByIndexPastTheEndIsZeroAndLeavesTheMeasure) {
    int measure = 42;
    EXPECT_EQ(engGetMeterByIndex(song, 4, &measure), 0u);
    EXPECT_EQ(engGetMeterByIndex(song, -1, &measure), 0u);
    EXPECT_EQ(measure, 42);
    EXPECT_EQ(engGetMeterByIndex(song, 3, &measure), makeMeterWord(5, 4, 0));
    EXPECT_EQ(measure, 7);
}

TEST_F(MeterMapTest, AFailedAllocationLeavesTheMapAsItWas) {
    engFailNthAllocation(1);
    EXPECT_EQ(engInsertMeter(song, 9, makeMeterWord(2, 2, 0)), 0);
    EXPECT_EQ(engGetMeterCount(song), 4);
    EXPECT_EQ(engInsertMeter(song, 9, makeMeterWord(2, 2, 0)), 1);
    EXPECT_EQ(engGetMeterCount(song), 5);
}

// A song read from a file could hold words the insert refuses.
TEST_F(SongTest, MeterArithmeticSurvivesImpossibleWords) {
    engine_detail::Song& record = *lookupSong(song);
    // Written straight into the record, with start ticks of 0 that rebuildMeterTicks must fill in.
    record.meters = {{1, makeMeterWord(0, 9, 0), 0}, {3, makeMeterWord(4, 2, 0), 0}};
    engine_detail::rebuildMeterTicks(record);
    EXPECT_EQ(record.meters[1].startTick, 240u);   // taken as 1/4
    int32_t m = 0, b = 0, t = 0;
    // At 1/4 a measure is 120 ticks, so tick 130 is 10 ticks into measure 2.
    engTicksToMbt(song, 130, &m, &b, &t);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(t, 10);
}

}  // namespace
