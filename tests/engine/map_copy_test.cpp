/*
 * Checks copying, cutting and swapping of a song's tempo, meter and marker maps through the
 * engine's C-style calls. The fixture fills one song with four entries of each map and leaves a
 * second nearly empty; the tests copy or swap between them and compare whole maps, read back as
 * plain lists. The two copy tables build a new source song for each row, because a cut alters its
 * source, while the target is reused and so relies on a copy replacing what was there. The last
 * test drives the refused calls and the failed allocations, where both songs must stay as they
 * were.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace {

using TempoList = std::vector<std::pair<uint32_t, uint16_t>>;   // time, tempo
using MeterList = std::vector<std::pair<int, uint32_t>>;        // measure, word

// The defaulted comparison covers all three members, so a copy that loses a flag or a name fails
// just like one with a wrong time.
struct MarkerEntry {
    uint32_t time;
    uint16_t flags;
    std::string name;
    friend bool operator==(const MarkerEntry&, const MarkerEntry&) = default;
};

// gtest finds this operator when a comparison fails and prints the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const MarkerEntry& m) {
    return out << "{" << m.time << ", " << m.flags << ", " << m.name << "}";
}

TempoList temposOf(SongHandle song) {
    TempoList out;
    for (int i = 0; i < engGetTempoCount(song); ++i) {
        uint32_t time = 0;
        const uint16_t tempo = engGetTempoByIndex(song, i, &time);
        out.emplace_back(time, tempo);
    }
    return out;
}

// The word is the return value and the measure comes back through the pointer, so the pair is
// built only after the call.
MeterList metersOf(SongHandle song) {
    MeterList out;
    for (int i = 0; i < engGetMeterCount(song); ++i) {
        int measure = 0;
        const uint32_t word = engGetMeterByIndex(song, i, &measure);
        out.emplace_back(measure, word);
    }
    return out;
}

std::vector<MarkerEntry> markersOf(SongHandle song) {
    std::vector<MarkerEntry> out;
    for (int i = 0; i < engGetMarkerCount(song); ++i) {
        uint32_t time = 0;
        uint16_t flags = 0;
        engGetMarker(song, i, &time, &flags);
        out.push_back({time, flags, engGetMarkerName(song, i)});
    }
    return out;
}

const uint32_t k44 = makeMeterWord(4, 2, 0);
const uint32_t k34 = makeMeterWord(3, 2, 1);
const uint32_t k68 = makeMeterWord(6, 3, -2);
const uint32_t k24 = makeMeterWord(2, 2, 0);

class MapCopyTest : public testing::Test {
protected:
    // The entries at time 0 and measure 1 take the place of those a new song already has, which is
    // why the tests expect four of each and not five.
    void SetUp() override {
        src = engNewSong(0);
        dst = engNewSong(0);
        ASSERT_NE(src, 0);
        ASSERT_NE(dst, 0);
        engSetTimebase(src, 480);
        engSetTimebase(dst, 480);
        for (auto [time, tempo] : TempoList{{0, 12000}, {480, 10000}, {960, 9000}, {1440, 8000}})
            ASSERT_EQ(engInsertTempo(src, time, tempo), 1);
        for (auto [measure, word] : MeterList{{1, k44}, {2, k34}, {3, k68}, {5, k24}})
            ASSERT_EQ(engInsertMeter(src, measure, word), 1);
        ASSERT_EQ(engInsertMarker(src, "Intro", 0, 0), 1);
        ASSERT_EQ(engInsertMarker(src, "Verse", 480, 0), 1);
        // The one locked marker: a tempo edit before it moves its tick, which the undo test
        // depends on.
        ASSERT_EQ(engInsertMarker(src, "Hit", 960, kMarkerLocked), 1);
        ASSERT_EQ(engInsertMarker(src, "Coda", 2000, 0), 1);
    }
    void TearDown() override {
        // Goes first so that a failure armed by a test does not stay set for the clean-up or the
        // next test.
        engFailNthAllocation(0);
        engFreeSong(src);
        engFreeSong(dst);
    }

    // gtest calls TearDown even after a fatal failure in SetUp, so both handles need a defined
    // value from the start.
    SongHandle src = 0;
    SongHandle dst = 0;
};

// The range includes thru. The list copied is what the target must hold afterwards, remaining what
// the source must hold. The flag changed tells whether a tempo entry lies inside the range, not
// whether the source was altered: copying the whole map without a cut gives 1.
struct TempoCase {
    const char* what;
    uint32_t from, thru;
    int cut, deleteHole;
    TempoList copied;
    TempoList remaining;
    int changed;
};

// Copied times are counted from the start of the range: for 600 to 1500 the tempo in effect,
// 10000, lands at 0 and the change at 960 at 360. Cutting 480 to 960 removes two entries and
// writes 9000 at 961, so that later music keeps its tempo. Closing that hole of 481 ticks moves
// 961 to 480 and 1440 to 959.
TEST_F(MapCopyTest, TemposCopyTheRangeRelativeToItsStartAndCutLeavesTheRestInTime) {
    const TempoList all{{0, 12000}, {480, 10000}, {960, 9000}, {1440, 8000}};
    const TempoCase cases[] = {
        {"whole map", 0, kMaxTime, 0, 0, all, all, 1},
        {"tempo in effect becomes the first", 600, 1500, 0, 0, {{0, 10000}, {360, 9000}, {840, 8000}}, all, 1},
        {"range without a change", 600, 700, 0, 0, {{0, 10000}}, all, 0},
        {"a change at from counts", 480, 500, 0, 0, {{0, 10000}}, all, 1},
        {"from after thru takes nothing", 1000, 900, 1, 1, {{0, 9000}}, all, 0},
        {"cut keeps the tempo after the range", 480, 960, 1, 0, {{0, 10000}, {480, 9000}},
         {{0, 12000}, {961, 9000}, {1440, 8000}}, 1},
        {"cut with the hole closed", 480, 960, 1, 1, {{0, 10000}, {480, 9000}},
         {{0, 12000}, {480, 9000}, {959, 8000}}, 1},
        {"cut from the start keeps the first change", 0, 479, 1, 0, {{0, 12000}}, all, 1},
        {"closed hole at the start replaces the first", 0, 479, 1, 1, {{0, 12000}},
         {{0, 10000}, {480, 9000}, {960, 8000}}, 1},
        {"cut to the end", 900, kMaxTime, 1, 1, {{0, 10000}, {60, 9000}, {540, 8000}},
         {{0, 12000}, {480, 10000}}, 1},
    };
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(c.what);
        SongHandle source = engNewSong(0);
        engSetTimebase(source, 480);
        ASSERT_EQ(engCopyTempos(src, source, 0, kMaxTime, 0, 0, nullptr), 1);
        // Neither 0 nor 1, so a call that leaves the flag unwritten fails the comparison.
        int changed = -1;
        ASSERT_EQ(engCopyTempos(source, dst, c.from, c.thru, c.cut, c.deleteHole, &changed), 1);
        EXPECT_EQ(temposOf(dst), c.copied);
        EXPECT_EQ(temposOf(source), c.remaining);
        EXPECT_EQ(changed, c.changed);
        engFreeSong(source);
    }
}

// The target's own entries sit at places the source does not use, so a copy that merged the maps
// would leave them visible.
TEST_F(MapCopyTest, CopyReplacesTheTargetsMap) {
    ASSERT_EQ(engInsertTempo(dst, 100, 5000), 1);
    ASSERT_EQ(engInsertMeter(dst, 7, k24), 1);
    ASSERT_EQ(engInsertMarker(dst, "Old", 5, 0), 1);
    ASSERT_EQ(engCopyTempos(src, dst, 0, kMaxTime, 0, 0, nullptr), 1);
    ASSERT_EQ(engCopyMeters(src, dst, 1, 0xFFFF, 0, 0, nullptr), 1);
    ASSERT_EQ(engCopyMarkers(src, dst, 0, kMaxTime, 0, 0, nullptr), 1);
    EXPECT_EQ(temposOf(dst), temposOf(src));
    EXPECT_EQ(metersOf(dst), metersOf(src));
    EXPECT_EQ(markersOf(dst), markersOf(src));
}

// Unlike thru for tempos, toMeasure is the first measure outside the range.
struct MeterCase {
    const char* what;
    int fromMeasure, toMeasure;
    int cut, deleteHole;
    MeterList copied;
    MeterList remaining;
    int changed;
};

// Measure m is copied to m - from + 1: for 2 to 5 the meter of measure 3 goes to 2 and the one at
// 5 stays out. Cutting 2 to 4 writes k68 at measure 4, where it was in effect; closing the hole of
// two measures then moves 4 to 2 and 5 to 3.
TEST_F(MapCopyTest, MetersCopyMeasuresUpToTheEndMeasureAndCutKeepsTheMeterAfterIt) {
    const MeterList all{{1, k44}, {2, k34}, {3, k68}, {5, k24}};
    const MeterCase cases[] = {
        {"whole map", 1, 0xFFFF, 0, 0, all, all, 1},
        {"end measure not included", 2, 5, 0, 0, {{1, k34}, {2, k68}}, all, 1},
        {"meter in effect becomes the first", 4, 6, 0, 0, {{1, k68}, {2, k24}}, all, 1},
        {"range without a change", 4, 5, 0, 0, {{1, k68}}, all, 0},
        {"empty range", 3, 3, 1, 1, {{1, k68}}, all, 0},
        {"cut keeps the meter at the end measure", 2, 4, 1, 0, {{1, k34}, {2, k68}},
         {{1, k44}, {4, k68}, {5, k24}}, 1},
        {"cut with the hole closed", 2, 4, 1, 1, {{1, k34}, {2, k68}},
         {{1, k44}, {2, k68}, {3, k24}}, 1},
        {"closed hole at measure 1 replaces the first", 1, 3, 1, 1, {{1, k44}, {2, k34}},
         {{1, k68}, {3, k24}}, 1},
        {"measure below 1 counts as 1", -4, 2, 0, 0, {{1, k44}}, all, 1},
    };
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(c.what);
        SongHandle source = engNewSong(0);
        ASSERT_EQ(engCopyMeters(src, source, 1, 0xFFFF, 0, 0, nullptr), 1);
        int changed = -1;
        ASSERT_EQ(engCopyMeters(source, dst, c.fromMeasure, c.toMeasure, c.cut, c.deleteHole, &changed), 1);
        EXPECT_EQ(metersOf(dst), c.copied);
        EXPECT_EQ(metersOf(source), c.remaining);
        EXPECT_EQ(changed, c.changed);
        engFreeSong(source);
    }
}

// Markers have no value in effect, so nothing is made up at 0: from 400, the marker at 480 arrives
// at 80 and the one at 960 at 560.
TEST_F(MapCopyTest, MarkersCopyWithNamesAndFlagsAndCutClosesTheHole) {
    int changed = -1;
    ASSERT_EQ(engCopyMarkers(src, dst, 400, 1000, 0, 0, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(markersOf(dst), (std::vector<MarkerEntry>{{80, 0, "Verse"}, {560, kMarkerLocked, "Hit"}}));
    EXPECT_EQ(markersOf(src).size(), 4u);

    // The last marker, at 2000, is one tick before this range. The target still holds two markers
    // from the copy above and must lose them although nothing is copied.
    ASSERT_EQ(engCopyMarkers(src, dst, 2001, 3000, 1, 1, &changed), 1);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(markersOf(dst).empty());

    // The range 400 to 1000 is 601 ticks long, so 2000 becomes 1399.
    ASSERT_EQ(engCopyMarkers(src, dst, 400, 1000, 1, 1, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(markersOf(src), (std::vector<MarkerEntry>{{0, 0, "Intro"}, {1399, 0, "Coda"}}));
}

TEST_F(MapCopyTest, SwapsExchangeWholeMaps) {
    const TempoList tempos = temposOf(src);
    const MeterList meters = metersOf(src);
    const std::vector<MarkerEntry> markers = markersOf(src);
    // Read from the song because the tempo a new song starts with is not spelled out here.
    const TempoList otherTempos = temposOf(dst);
    ASSERT_EQ(engSwapTempos(src, dst), 1);
    ASSERT_EQ(engSwapMeters(src, dst), 1);
    ASSERT_EQ(engSwapMarkers(src, dst), 1);
    EXPECT_EQ(temposOf(dst), tempos);
    EXPECT_EQ(metersOf(dst), meters);
    EXPECT_EQ(markersOf(dst), markers);
    EXPECT_EQ(temposOf(src), otherTempos);
    EXPECT_EQ(metersOf(src), (MeterList{{1, k44}}));
    EXPECT_TRUE(markersOf(src).empty());
    // The meter ticks follow the map: measure 3 of the swapped-in map starts after 4/4 and 3/4.
    EXPECT_EQ(engMbtToTicks(dst, 3, 1, 0), 4u * 480 + 3u * 480);
}

// What the undo history relies on: a copy from 0 and a swap back after a
// tempo edit puts a locked marker back at its tick.
TEST_F(MapCopyTest, SwappingTheTempoMapBackReturnsLockedMarkers) {
    const std::vector<MarkerEntry> before = markersOf(src);
    ASSERT_EQ(engCopyTempos(src, dst, 0, kMaxTime, 0, 0, nullptr), 1);
    ASSERT_EQ(engCopyMarkers(src, dst, 0, kMaxTime, 0, 0, nullptr), 1);
    ASSERT_EQ(engInsertTempo(src, 0, 24000), 1);
    ASSERT_NE(markersOf(src), before);   // the locked marker moved with the real time

    // A second copy of the saved tempos, so that this swap leaves dst intact for the swap of both
    // maps below.
    SongHandle tempoOnly = engNewSong(0);
    engSetTimebase(tempoOnly, 480);
    ASSERT_EQ(engCopyTempos(dst, tempoOnly, 0, kMaxTime, 0, 0, nullptr), 1);
    ASSERT_EQ(engSwapTempos(src, tempoOnly), 1);
    EXPECT_EQ(markersOf(src), before);
    engFreeSong(tempoOnly);

    ASSERT_EQ(engInsertTempo(src, 0, 24000), 1);
    ASSERT_EQ(engSwapTempos(src, dst), 1);
    ASSERT_EQ(engSwapMarkers(src, dst), 1);
    EXPECT_EQ(markersOf(src), before);
}

TEST_F(MapCopyTest, RefusalsChangeNothing) {
    const TempoList tempos = temposOf(src);
    const TempoList dstTempos = temposOf(dst);
    // Freed at once to get a handle that was valid and no longer is.
    SongHandle stale = engNewSong(0);
    engFreeSong(stale);
    EXPECT_EQ(engCopyTempos(src, src, 0, kMaxTime, 1, 1, nullptr), 0);
    EXPECT_EQ(engCopyTempos(stale, dst, 0, kMaxTime, 0, 0, nullptr), 0);
    EXPECT_EQ(engCopyMeters(src, stale, 1, 0xFFFF, 0, 0, nullptr), 0);
    EXPECT_EQ(engCopyMarkers(src, 0, 0, kMaxTime, 0, 0, nullptr), 0);
    EXPECT_EQ(engSwapTempos(src, src), 0);
    EXPECT_EQ(engSwapMeters(src, stale), 0);
    EXPECT_EQ(engSwapMarkers(0, dst), 0);

    int changed = -1;
    // Armed again before each copy so that each meets its own failure. Each asks for a cut with
    // the hole closed, so work done before the failure would show up in the source.
    engFailNthAllocation(1);
    EXPECT_EQ(engCopyTempos(src, dst, 0, 960, 1, 1, &changed), 0);
    // The failed call still writes the flag, as 0, though the range holds tempo changes.
    EXPECT_EQ(changed, 0);
    engFailNthAllocation(1);
    EXPECT_EQ(engCopyMeters(src, dst, 1, 4, 1, 1, nullptr), 0);
    engFailNthAllocation(1);
    EXPECT_EQ(engCopyMarkers(src, dst, 0, 960, 1, 1, nullptr), 0);
    EXPECT_EQ(temposOf(src), tempos);
    EXPECT_EQ(temposOf(dst), dstTempos);
    EXPECT_EQ(metersOf(src).size(), 4u);
    EXPECT_EQ(metersOf(dst).size(), 1u);
    EXPECT_EQ(markersOf(src).size(), 4u);
    EXPECT_TRUE(markersOf(dst).empty());
}

}  // namespace
