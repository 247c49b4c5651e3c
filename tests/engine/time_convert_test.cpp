/*
 * Checks the conversions between ticks and the two ways a position is shown: measure, beat and
 * tick, which follow the meter changes, and SMPTE frames, which follow tempo, frame rate and
 * offset. The tables of positions and frame labels are run in both directions. Ticks to frames
 * rounds down and frames to ticks rounds up, so the first tick of a frame comes back unchanged.
 * Input out of range is clamped, carried over or refused, depending on the call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "tests/engine/engine_test_support.h"

namespace {

// Timebase 120. 3/4 from measure 1 (beat 120, measure 360), 7/8 from 3
// (60, 420) at tick 720, 4/4 from 5 (120, 480) at 1560, 5/16 from 7
// (30, 150) at 2520.
class MixedMeterTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // The second argument is a power of two: 2 for quarters, 3 for eighths, 4 for sixteenths.
        // A beat lasts 480 ticks divided by 4, 8 or 16.
        ASSERT_EQ(engInsertMeter(song, 1, makeMeterWord(3, 2, 0)), 1);
        ASSERT_EQ(engInsertMeter(song, 3, makeMeterWord(7, 3, 0)), 1);
        ASSERT_EQ(engInsertMeter(song, 5, makeMeterWord(4, 2, 0)), 1);
        ASSERT_EQ(engInsertMeter(song, 7, makeMeterWord(5, 4, 0)), 1);
    }
};

// Measure and beat count from 1, tick from 0, so the song starts at 1:1:0.
struct Mbt {
    int32_t measure, beat, tick;
    bool operator==(const Mbt&) const = default;
};
// GoogleTest finds this through the namespace of Mbt, so the two must stay together.
void PrintTo(const Mbt& p, std::ostream* os) { *os << p.measure << ':' << p.beat << ':' << p.tick; }

struct TickMbt {
    uint32_t time;
    Mbt mbt;
};
// Tick 1139 is 419 past the meter change at 720: six beats of 60 and 59 ticks, hence 3:7:59.
// Entries must be in normal form, because the table is also read backwards.
const TickMbt kMixedMeterPositions[] = {
    {0, {1, 1, 0}},     {359, {1, 3, 119}},  {360, {2, 1, 0}},    {719, {2, 3, 119}},
    {720, {3, 1, 0}},   {780, {3, 2, 0}},    {1139, {3, 7, 59}},  {1140, {4, 1, 0}},
    {1559, {4, 7, 59}}, {1560, {5, 1, 0}},   {2519, {6, 4, 119}}, {2520, {7, 1, 0}},
    {2549, {7, 1, 29}}, {2550, {7, 2, 0}},   {2670, {8, 1, 0}},   {4170, {18, 1, 0}},
};

TEST_F(MixedMeterTest, TicksToMbtAcrossMeterChanges) {
    for (const TickMbt& c : kMixedMeterPositions) {
        SCOPED_TRACE(c.time);
        Mbt got{};
        engTicksToMbt(song, c.time, &got.measure, &got.beat, &got.tick);
        EXPECT_EQ(got, c.mbt);
        EXPECT_EQ(engTicksToMeasure(song, c.time), c.mbt.measure);
    }
}

TEST_F(MixedMeterTest, MbtToTicksAcrossMeterChanges) {
    for (const TickMbt& c : kMixedMeterPositions) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(engMbtToTicks(song, c.mbt.measure, c.mbt.beat, c.mbt.tick), c.time);
    }
}

TEST_F(MixedMeterTest, MbtBeyondItsMeasureCarriesOverAndClamps) {
    struct Case { Mbt mbt; uint32_t time; };
    // Surplus beats count in the beat length of the named measure: 3:8:0 is 720 + 7 * 60 = 1140.
    // The result is held between 0 and kMaxTime, and the INT32 rows catch sums that wrap around.
    for (Case c : {Case{{2, 4, 0}, 720},     // a fourth beat of 3/4
                   Case{{1, 1, 360}, 360},   // a measure's worth of ticks
                   Case{{3, 1, -1}, 719},    // back into measure 2
                   Case{{3, 8, 0}, 1140},
                   Case{{0, 1, 0}, 0},       // before the start
                   Case{{1, 1, -5}, 0},
                   Case{{200000, 1, 0}, kMaxTime},
                   Case{{INT32_MAX, INT32_MAX, INT32_MAX}, kMaxTime},
                   Case{{INT32_MIN, INT32_MIN, INT32_MIN}, 0}}) {
        SCOPED_TRACE(testing::PrintToString(c.mbt));
        EXPECT_EQ(engMbtToTicks(song, c.mbt.measure, c.mbt.beat, c.mbt.tick), c.time);
    }
}

TEST_F(MixedMeterTest, TimesPastTheLastTickCountAsTheLastTick) {
    // The 45 ticks left over are one beat of 30 and 15 more, hence beat 2, tick 15.
    Mbt last{}, beyond{};
    engTicksToMbt(song, kMaxTime, &last.measure, &last.beat, &last.tick);
    engTicksToMbt(song, 0xFFFFFFFF, &beyond.measure, &beyond.beat, &beyond.tick);
    // 5/16 from tick 2520 at measure 7: 16774695 ticks are 111831 measures and 45.
    EXPECT_EQ(last, (Mbt{111838, 2, 15}));
    EXPECT_EQ(beyond, last);
}

TEST_F(MixedMeterTest, NextAndPreviousBoundaries) {
    struct Case { uint32_t time, nextMeasure, prevMeasure, nextBeat, prevBeat; };
    // Both directions skip the time itself: from the boundary 360 the neighbours are 0 and 720. At
    // a meter change each side uses its own beat, so from 720 the next beat is 60 away and the
    // previous one 120. At the ends the results stop at 0 and kMaxTime.
    for (Case c : {Case{0, 360, 0, 120, 0},          Case{1, 360, 0, 120, 0},
                   Case{359, 360, 0, 360, 240},      Case{360, 720, 0, 480, 240},
                   Case{361, 720, 360, 480, 360},    Case{719, 720, 360, 720, 600},
                   Case{720, 1140, 360, 780, 600},   Case{721, 1140, 720, 780, 720},
                   Case{1139, 1140, 720, 1140, 1080}, Case{1560, 2040, 1140, 1680, 1500},
                   Case{2520, 2670, 2040, 2550, 2400}, Case{2550, 2670, 2520, 2580, 2520},
                   Case{kMaxTime - 1, kMaxTime, 16777170, kMaxTime, 16777200},
                   Case{kMaxTime, kMaxTime, 16777170, kMaxTime, 16777200}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(engNextMeasure(song, c.time), c.nextMeasure);
        EXPECT_EQ(engPrevMeasure(song, c.time), c.prevMeasure);
        EXPECT_EQ(engNextBeat(song, c.time), c.nextBeat);
        EXPECT_EQ(engPrevBeat(song, c.time), c.prevBeat);
    }
}

TEST_F(SongTest, ConversionsOfAStaleSongGiveZero) {
    // Starting from 5 shows that the outputs are set to 0 and not just left alone.
    int32_t m = 5, b = 5, t = 5;
    engTicksToMbt(0, 100, &m, &b, &t);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(engMbtToTicks(0, 2, 1, 0), 0u);
    EXPECT_EQ(engNextMeasure(0, 100), 0u);
    EXPECT_EQ(engTicksToFrames(0, 100), 0);
    EXPECT_EQ(engFramesToTicks(0, 100, 1), 0u);
}

TEST(RescaleTicks, RoundsToTheNearestTick) {
    struct Case { uint32_t ticks, from, to, result; };
    // Halves round up: 2 * 120 / 480 is 0.5 and gives 1, while 5 gives 1.25 and so 1. A source
    // timebase of 0 leaves the ticks unchanged. The ceiling is 32 bits, not kMaxTime.
    for (Case c : {Case{120, 120, 480, 480}, Case{1, 480, 120, 0}, Case{2, 480, 120, 1},
                   Case{5, 480, 120, 1}, Case{6, 480, 120, 2}, Case{7, 96, 120, 9},
                   Case{100, 0, 480, 100}, Case{kMaxTime, 48, 480, 167772150},
                   Case{0xFFFFFFFF, 1, 2, 0xFFFFFFFF}, Case{0xFFFFFFFF, 480, 480, 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(engRescaleTicks(c.ticks, c.from, c.to), c.result);
    }
}

// ---- SMPTE ---------------------------------------------------------------------------
// Timebase 120 at 120 BPM: 240 ticks a second.

TEST_F(SongTest, TicksToFramesForEachRate) {
    struct Case { int format; uint32_t time; int32_t frames; };
    // At 25 a frame lasts 9.6 ticks, so tick 9 is still in frame 0. Format 29 runs at 30000/1001
    // frames a second: frame 1800 starts at 14414.4, which leaves tick 14414 in frame 1799.
    for (Case c : {Case{30, 7, 0}, Case{30, 8, 1}, Case{30, 240, 30}, Case{24, 9, 0},
                   Case{24, 10, 1}, Case{24, 240, 24}, Case{25, 9, 0}, Case{25, 10, 1},
                   Case{25, 48, 5}, Case{29, 8, 0},   // a drop frame lasts 8.008 ticks
                   Case{29, 9, 1}, Case{29, 14414, 1799}, Case{29, 14415, 1800},
                   Case{29, 143999, 17981}, Case{29, 144000, 17982}}) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.time);
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        EXPECT_EQ(engTicksToFrames(song, c.time), c.frames);
    }
}

TEST_F(SongTest, FramesToTicksGivesTheFirstTickOfTheFrame) {
    struct Case { int format; int32_t frames; uint32_t time; };
    // A start between two ticks rounds up, since the tick below belongs to the frame before: 8.008
    // gives 9 and 9.6 gives 10.
    for (Case c : {Case{30, 0, 0}, Case{30, 1, 8}, Case{30, 30, 240}, Case{24, 1, 10},
                   Case{25, 1, 10}, Case{25, 5, 48}, Case{29, 1, 9}, Case{29, 1800, 14415},
                   Case{29, 17982, 144000}, Case{30, -7, 0}, Case{30, INT32_MAX, kMaxTime}}) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.frames);
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        EXPECT_EQ(engFramesToTicks(song, c.frames, 1), c.time);
    }
}

TEST_F(SongTest, TheOffsetIsTheFrameOfTheSongStart) {
    ASSERT_EQ(engSetSmpteOffset(song, 108000), 1);   // 01:00:00:00 at 30
    EXPECT_EQ(engTicksToFrames(song, 0), 108000);
    EXPECT_EQ(engTicksToFrames(song, 8), 108001);
    // A frame before the offset lies before the song and gives tick 0.
    EXPECT_EQ(engFramesToTicks(song, 107999, 1), 0u);
    EXPECT_EQ(engFramesToTicks(song, 108000, 1), 0u);
    EXPECT_EQ(engFramesToTicks(song, 108001, 1), 8u);
}

struct Hmsf {
    int32_t h, m, s, f;
    bool operator==(const Hmsf&) const = default;
};
void PrintTo(const Hmsf& t, std::ostream* os) {
    *os << t.h << ':' << t.m << ':' << t.s << ':' << t.f;
}

struct FrameLabel {
    int format;
    int32_t frames;
    Hmsf label;
};
// At format 29 the labels 00 and 01 are skipped at the start of a minute unless it divides by ten;
// no frame is lost. Minute 0 has 1800 frames and the next nine have 1798, so 0:10:0:0 is frame
// 17982, and six such blocks make an hour of 107892.
const FrameLabel kFrameLabels[] = {
    {29, 0, {0, 0, 0, 0}},         {29, 29, {0, 0, 0, 29}},      {29, 30, {0, 0, 1, 0}},
    {29, 1799, {0, 0, 59, 29}},    {29, 1800, {0, 1, 0, 2}},     {29, 1801, {0, 1, 0, 3}},
    {29, 3597, {0, 1, 59, 29}},    {29, 3598, {0, 2, 0, 2}},     {29, 17981, {0, 9, 59, 29}},
    {29, 17982, {0, 10, 0, 0}},    {29, 17983, {0, 10, 0, 1}},   {29, 19781, {0, 10, 59, 29}},
    {29, 19782, {0, 11, 0, 2}},    {29, 107892, {1, 0, 0, 0}},   {30, 1800, {0, 1, 0, 0}},
    {30, 108000, {1, 0, 0, 0}},    {25, 90000, {1, 0, 0, 0}},    {24, 86399, {0, 59, 59, 23}},
    {30, 2700000, {25, 0, 0, 0}},  // hours do not wrap
};

TEST_F(SongTest, FramesToHmsfLabelsEachRate) {
    for (const FrameLabel& c : kFrameLabels) {
        SCOPED_TRACE(c.frames);
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        Hmsf got{};
        engFramesToHmsf(song, c.frames, &got.h, &got.m, &got.s, &got.f);
        EXPECT_EQ(got, c.label);
    }
}

TEST_F(SongTest, HmsfToFramesInvertsTheLabels) {
    for (const FrameLabel& c : kFrameLabels) {
        SCOPED_TRACE(c.frames);
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        // These labels are exact, so the strict and the lenient reading must agree.
        for (int flag : {0, 1})
            EXPECT_EQ(engHmsfToFrames(song, c.label.h, c.label.m, c.label.s, c.label.f, flag), c.frames);
    }
}

TEST_F(SongTest, NegativeFramesShowAsTheZeroLabel) {
    Hmsf got{9, 9, 9, 9};
    engFramesToHmsf(song, -40, &got.h, &got.m, &got.s, &got.f);
    EXPECT_EQ(got, (Hmsf{0, 0, 0, 0}));
}

// flag 1: a time field, lenient; flag 0: the SMPTE offset, exact labels only.
TEST_F(SongTest, HmsfToFramesFlagDecidesOnLabelsThatNameNoFrame) {
    struct Case { int format; Hmsf label; int32_t timeField, offset; };
    // As a time field, 1:-1:0:0 is 59 minutes, or 59 * 1800 = 106200 frames, and results are held
    // between 0 and INT32_MAX. As an offset, a part out of range gives -1 even where the total
    // would be valid.
    for (Case c : {Case{29, {0, 1, 0, 0}, 1800, -1},   // dropped: the next real frame
                   Case{29, {0, 1, 0, 1}, 1800, -1},
                   Case{29, {0, 10, 0, 0}, 17982, 17982},
                   Case{29, {0, 10, 0, 1}, 17983, 17983},
                   Case{30, {0, 0, 0, 45}, 45, -1},      // carries over
                   Case{30, {0, 0, 61, 0}, 1830, -1},
                   Case{30, {0, 60, 0, 0}, 108000, -1},
                   Case{30, {1, -1, 0, 0}, 106200, -1},
                   Case{30, {0, -1, 0, 0}, 0, -1},      // before 00:00:00:00
                   Case{30, {-1, 0, 0, 0}, 0, -1},
                   Case{24, {0, 0, 0, 24}, 24, -1},
                   Case{24, {0, 0, 0, 23}, 23, 23},
                   Case{30, {INT32_MAX, 59, 59, 29}, INT32_MAX, -1},
                   Case{30, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, 0, -1}}) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(testing::PrintToString(c.label));
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        const Hmsf& l = c.label;
        EXPECT_EQ(engHmsfToFrames(song, l.h, l.m, l.s, l.f, 1), c.timeField);
        EXPECT_EQ(engHmsfToFrames(song, l.h, l.m, l.s, l.f, 0), c.offset);
    }
}

// Tick -> frames -> tick is the identity for the first tick of every frame,
// and lands at or before any other tick, across a thousand tempo changes.
class ManyTempoChangesTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // Uneven tempos and lengths so the frame grid never lines up for long.
        uint32_t time = 0;
        // Tempos stay between 60.00 and 230.00, which fits the 16-bit argument, and the gaps
        // between 97 and 485 ticks.
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(engInsertTempo(song, time, uint16_t(6000 + (i * 3719) % 17001)), 1);
            time += 97 + uint32_t(i * 61) % 389;
        }
        // Leaves a stretch at the last tempo, so times past the final change are covered too.
        endTime = time + 1000;
    }
    uint32_t endTime = 0;
};

TEST_F(ManyTempoChangesTest, FirstTicksOfFramesSurviveTheRoundTrip) {
    for (int format : {24, 25, 29, 30}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(engSetSmpteFormat(song, format), 1);
        ASSERT_EQ(engSetSmpteOffset(song, 1234), 1);
        // One less than the first frame, so that tick 0 counts as the start of a frame.
        int32_t previous = engTicksToFrames(song, 0) - 1;
        int firstTicks = 0;
        for (uint32_t t = 0; t < endTime; ++t) {
            const int32_t frames = engTicksToFrames(song, t);
            ASSERT_GE(frames, previous);
            const uint32_t back = engFramesToTicks(song, frames, 1);
            // A new number means that t is the frame's first tick. This needs frames of at least
            // one tick: the tightest case, 60.00 at 30 frames a second, still has 4.
            if (frames != previous) {
                ASSERT_EQ(back, t) << "frame " << frames;
                ++firstTicks;
            } else {
                // A later tick must go back to an earlier one that has the same frame number.
                ASSERT_LT(back, t);
                ASSERT_EQ(engTicksToFrames(song, back), frames);
            }
            previous = frames;
        }
        // A conversion stuck on one frame could pass the checks in the loop; this count rules that
        // out.
        EXPECT_GT(firstTicks, 1000);
    }
}

}  // namespace
