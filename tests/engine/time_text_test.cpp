/*
 * Tests the text forms of a song position: measure:beat:tick and SMPTE
 * hours:minutes:seconds:frames, each formatted from a tick and parsed back. Both fixtures wrap
 * their parser in a helper that prefills the outputs with kUntouched, so a refused text can be
 * seen to have written nothing. The MBT cases depend on the meter map, the SMPTE cases on the
 * song's frame format and start offset. Both parsers refuse positions later than kMaxTime.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/engine_test_support.h"

namespace {

// Bundles the three outputs so that one comparison covers them and a failure shows the whole
// position.
struct Mbt {
    int32_t measure, beat, tick;
    bool operator==(const Mbt&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Mbt; without it a failure would print raw bytes.
void PrintTo(const Mbt& p, std::ostream* os) { *os << p.measure << ':' << p.beat << ':' << p.tick; }

// No accepted text can give these values, since measures and beats start at 1 and ticks at 0.
constexpr Mbt kUntouched{-9, -9, -9};

// Timebase 120: 3/4 from measure 1, 7/8 from measure 3 (tick 720).
class MbtTextTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ASSERT_EQ(engInsertMeter(song, 1, makeMeterWord(3, 2, 0)), 1);
        ASSERT_EQ(engInsertMeter(song, 3, makeMeterWord(7, 3, 0)), 1);
    }
    Mbt parsed(std::string_view text, int* result) {
        Mbt p = kUntouched;
        *result = engParseMbt(song, text, &p.measure, &p.beat, &p.tick);
        return p;
    }
};

TEST_F(MbtTextTest, FormatsPlainAndFixedWidth) {
    struct Case { uint32_t time; const char* plain; const char* fixed; };
    // Tick 1139 is 419 into 7/8: six eighths of 60 leave 59, so beat 7, tick 59. The fixed form
    // pads the measure with spaces to four places, and a longer number such as 12003 widens the
    // text and is not cut.
    for (Case c : {Case{0, "1:1:0", "   1:01:000"}, Case{359, "1:3:119", "   1:03:119"},
                   Case{1139, "3:7:59", "   3:07:059"}, Case{720 + 420 * 12000, "12003:1:0", "12003:01:000"}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(engFormatMbt(song, c.time, 1), c.plain);
        EXPECT_EQ(engFormatMbt(song, c.time, 0), c.fixed);
    }
    EXPECT_EQ(engFormatMbt(0, 0, 1), "");
}

TEST_F(MbtTextTest, ParsesWhatItAccepts) {
    struct Case { const char* text; Mbt mbt; };
    // A missing beat becomes 1 and a missing tick 0. Leading zeros are harmless because the limit
    // is on the value, not on the number of digits.
    for (Case c : {Case{"1:1:0", {1, 1, 0}}, Case{"3", {3, 1, 0}}, Case{"3:2", {3, 2, 0}},
                   Case{"3:7:59", {3, 7, 59}}, Case{"3|7|59", {3, 7, 59}}, Case{"3.7.59", {3, 7, 59}},
                   Case{"3 7 59", {3, 7, 59}}, Case{"  3 : 7 :59  ", {3, 7, 59}},
                   Case{"1:3:119", {1, 3, 119}}, Case{"0000000000002:1:0", {2, 1, 0}}}) {
        SCOPED_TRACE(c.text);
        int result = 0;
        EXPECT_EQ(parsed(c.text, &result), c.mbt);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(MbtTextTest, RefusesJunkAndPositionsOutsideTheMeter) {
    for (const char* text : {"", "   ", "abc", "1:1:0x", "1:1:0:0", "1::1", "1:", ":1", "-1:1:0",
                             "+1", "1,2", "9999999999", "1:1:1000000000", "0:1:0", "1:0:0",
                             "1:4:0",      // 3/4 has three beats
                             "1:3:120",    // a quarter is 120 ticks
                             "3:8:0",      // 7/8 has seven
                             "3:7:60",     // an eighth is 60
                             "39948:1:0"}) {   // past the last tick
        SCOPED_TRACE(text);
        // Starts at 1 so that the 0 below must come from the parser.
        int result = 1;
        EXPECT_EQ(parsed(text, &result), kUntouched);
        EXPECT_EQ(result, 0);
    }
}

// 7/8 from tick 720 at measure 3: kMaxTime - 720 = 16776495 ticks are
// 39944 measures of 420 and 15 ticks, so the last position is 39947:1:15.
TEST_F(MbtTextTest, TheLastTickIsTheLastPositionAccepted) {
    int result = 0;
    EXPECT_EQ(parsed("39947:1:15", &result), (Mbt{39947, 1, 15}));
    EXPECT_EQ(result, 1);
    parsed("39947:1:16", &result);
    EXPECT_EQ(result, 0);
    parsed("39947:2:0", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(engMbtToTicks(song, 39947, 1, 15), kMaxTime);
}

TEST_F(MbtTextTest, FormattedTextParsesBackToTheSameTime) {
    // The times sit on both sides of the beat, measure and meter boundaries. Text of either width
    // must parse, including the leading spaces of the fixed form.
    for (uint32_t time : {0u, 1u, 359u, 360u, 719u, 720u, 781u, 1139u, 5000u, kMaxTime}) {
        for (int flag : {0, 1}) {
            SCOPED_TRACE(time);
            Mbt p{};
            ASSERT_EQ(engParseMbt(song, engFormatMbt(song, time, flag), &p.measure, &p.beat, &p.tick), 1);
            EXPECT_EQ(engMbtToTicks(song, p.measure, p.beat, p.tick), time);
        }
    }
}

// ---- SMPTE text ------------------------------------------------------------------------
// Timebase 120, 120 BPM (240 ticks a second), 4/4 (480 ticks a measure).

class SmpteTextTest : public SongTest {
protected:
    Mbt parsed(std::string_view text, int* result) {
        Mbt p = kUntouched;
        *result = engParseSmpteAsMbt(song, text, &p.measure, &p.beat, &p.tick);
        return p;
    }
};

TEST_F(SmpteTextTest, FormatsHoursMinutesSecondsFrames) {
    struct Case { int format; int32_t offset; uint32_t time; const char* text; };
    // Format 29 counts in drop-frame: frame labels 00 and 01 are skipped at each minute except
    // every tenth, so tick 14415 reads 00:01:00:02 while tick 144000 reads 00:10:00:00. The offset
    // is in frames: 108000 at 30 a second is one hour.
    for (Case c : {Case{30, 0, 0, "00:00:00:00"}, Case{30, 0, 240, "00:00:01:00"},
                   Case{30, 0, 239, "00:00:00:29"}, Case{25, 0, 240 * 61 + 48, "00:01:01:05"},
                   Case{24, 0, 10, "00:00:00:01"}, Case{29, 0, 14414, "00:00:59:29"},
                   Case{29, 0, 14415, "00:01:00:02"}, Case{29, 0, 143999, "00:09:59:29"},
                   Case{29, 0, 144000, "00:10:00:00"}, Case{30, 108000, 240, "01:00:01:00"}}) {
        SCOPED_TRACE(c.time);
        // All cases share one song, so format and offset are set again for each.
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        ASSERT_EQ(engSetSmpteOffset(song, c.offset), 1);
        EXPECT_EQ(engFormatSmpte(song, c.time), c.text);
    }
    EXPECT_EQ(engFormatSmpte(0, 0), "");
}

TEST_F(SmpteTextTest, ParsesToTheFirstTickOfTheFrame) {
    struct Case { int format; int32_t offset; const char* text; Mbt mbt; };
    // The tick is rounded up to lie inside the frame: at 25 a second, frame 1 starts at 9.6 ticks
    // and gives 10. In format 29, label 00:01:00:02 is frame 1800, at 14414.4 ticks, so 14415,
    // which is 31:1:15. A time before the offset gives the song start.
    for (Case c : {Case{30, 0, "00:00:01:00", {1, 3, 0}},
                   Case{30, 0, "1:00", {1, 3, 0}},        // fields fill from the right
                   Case{30, 0, "5", {1, 1, 40}},
                   Case{30, 0, "00;00;01;00", {1, 3, 0}},
                   Case{30, 0, " 0 0 1 0 ", {1, 3, 0}},
                   Case{25, 0, "00:00:00:01", {1, 1, 10}},
                   Case{29, 0, "00:01:00:02", {31, 1, 15}},
                   Case{29, 0, "00:01:00:00", {31, 1, 15}},  // dropped: the next real frame
                   Case{30, 108000, "01:00:01:00", {1, 3, 0}},
                   Case{30, 108000, "00:59:00:00", {1, 1, 0}},  // before the song start
                   Case{30, 0, "19:00:00:00", {34201, 1, 0}},
                   Case{30, 0, "19:25:05:01", {34953, 3, 8}}}) {   // the frame of the last tick
        SCOPED_TRACE(c.text);
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        ASSERT_EQ(engSetSmpteOffset(song, c.offset), 1);
        int result = 0;
        EXPECT_EQ(parsed(c.text, &result), c.mbt);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(SmpteTextTest, RefusesJunkImpossibleFieldsAndTimesPastTheEnd) {
    struct Case { int format; const char* text; };
    // The frame field must be below the format's rate. At 30 a second a frame is 8 ticks, so
    // 19:25:05:02 would start at tick 16,777,216, one past kMaxTime, while the frame before it is
    // still accepted.
    for (Case c : {Case{30, ""}, Case{30, "00:00:00:30"}, Case{24, "00:00:00:24"},
                   Case{30, "00:60:00:00"}, Case{30, "00:00:60:00"}, Case{30, "1:2:3:4:5"},
                   Case{30, "00:00:01:"}, Case{30, "00-00-01-00"}, Case{30, "00:00:0a:00"},
                   Case{30, "9999999999:00:00:00"},
                   Case{30, "19:25:05:02"}, Case{30, "20:00:00:00"}}) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(engSetSmpteFormat(song, c.format), 1);
        int result = 1;
        EXPECT_EQ(parsed(c.text, &result), kUntouched);
        EXPECT_EQ(result, 0);
    }
}

}  // namespace
