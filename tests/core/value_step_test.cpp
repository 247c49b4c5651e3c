/*
 * Checks how a step key changes a value of a given kind, and which typed characters each kind
 * accepts. Table rows give a key, a kind, two bounds and a start value; the stepped helper passes
 * them to stepValue, requires that the key was consumed and returns the new value for comparison.
 * Time kinds also depend on the song's timebase, meter and frame format, so each test gets a new
 * song. The choice between SMPTE and measure display is not tied to a song and is therefore reset
 * around every test.
 */
#include "core/value_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/binding.h"
#include "core/text_forms.h"
#include "engine/engine.h"

namespace {

// A fresh song: 120 ticks per quarter note, 4/4.
class ValueStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        song = engNewSong(0);
        ASSERT_NE(song, 0);
        // The literal values in the tables rest on this timebase: a beat is 120 ticks and a
        // sixteenth is 30.
        ASSERT_EQ(engGetTimebase(song), 120);
        setTimesAsSmpte(false);
    }
    void TearDown() override {
        setTimesAsSmpte(false);
        engFreeSong(song);
    }

    // The value is a by-value copy that stepValue changes in place, so a row's start value is left
    // alone. A key that is not consumed fails the test but still returns the value.
    int32_t stepped(char key, int kind, int16_t bound1, int16_t bound2, int32_t value) {
        EXPECT_TRUE(stepValue(key, kind, bound1, bound2, &value, song)) << key << " kind " << kind;
        return value;
    }
    uint32_t mbt(int measure, int beat, int tick) const { return engMbtToTicks(song, measure, beat, tick); }

    SongHandle song = 0;
};

struct StepRow {
    char key;
    int kind;
    // The bounds are signed 16-bit words, but some kinds read them as unsigned, so -1 as the high
    // bound stands for 65535.
    int16_t bound1;
    int16_t bound2;
    int32_t value;
    int32_t expected;
};

TEST_F(ValueStepTest, NumbersStepWithinTheirBounds) {
    // Plain numbers move by 1 or 10 and are clamped: "]" takes 3 to 13, but 0 to 5 when 5 is the
    // high bound. Wide numbers use 100 for the brackets. Transposition moves by 12 and only if the
    // whole step fits: 115 goes to 127, while 120 would reach 132 and so stays.
    const std::vector<StepRow> rows = {
        {'+', kFormNumber, -5, 5, 0, 1},          {'-', kFormNumber, -5, 5, 0, -1},
        {']', kFormNumber, -5, 5, 0, 5},          {'[', kFormNumber, -5, 5, 0, -5},
        {']', kFormNumber, -100, 100, 3, 13},     {'+', kFormNumber, -5, 5, 5, 5},
        {'+', kFormNumber, -5, 5, 40, 5},         // outside the bounds: back inside
        {'-', kFormNumber, -32767, 32767, -32767, -32767},
        {'+', kFormUnsigned, 1, 16, 16, 16},      // keypad "+" at the high bound stays
        {']', kFormUnsigned, 0, -1, 65530, 65535},// bounds are unsigned: 0..65535
        {'-', kFormUnsigned, 0, -1, 0, 0},
        {'[', kFormUnsigned, 1, 16, 5, 1},
        {']', kFormTempoRatio, 0, 255, 64, 74},
        {']', kFormWideNumber, 0, 1000, 50, 150}, {'[', kFormWideNumber, 0, 1000, 50, 0},
        {'+', kFormTransposition, -127, 127, 0, 1},
        {']', kFormTransposition, -127, 127, 120, 120},   // no room for a whole octave
        {']', kFormTransposition, -127, 127, 115, 127},
        {'[', kFormTransposition, -127, 127, -115, -127},
        {'[', kFormTransposition, -127, 127, -116, -116},
    };
    for (const StepRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " kind " << r.kind << " at " << r.value);
        EXPECT_EQ(stepped(r.key, r.kind, r.bound1, r.bound2, r.value), r.expected);
    }
}

TEST_F(ValueStepTest, TempoStepsByWholeTensAndHundredths) {
    // The four key pairs move the value by 100, 1000, 10 and 1, in the order listed. Steps past a
    // bound are clamped: 24500 + 1000 gives 25000, and 1000 - 1000 gives 800.
    const std::vector<StepRow> rows = {
        {'+', kFormTempo, 800, 25000, 12000, 12100}, {'-', kFormTempo, 800, 25000, 12000, 11900},
        {']', kFormTempo, 800, 25000, 12000, 13000}, {'[', kFormTempo, 800, 25000, 12000, 11000},
        {')', kFormTempo, 800, 25000, 12000, 12010}, {'(', kFormTempo, 800, 25000, 12000, 11990},
        {'}', kFormTempo, 800, 25000, 12000, 12001}, {'{', kFormTempo, 800, 25000, 12000, 11999},
        {']', kFormTempo, 800, 25000, 24500, 25000}, {'[', kFormTempo, 800, 25000, 1000, 800},
    };
    for (const StepRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " at " << r.value);
        EXPECT_EQ(stepped(r.key, r.kind, r.bound1, r.bound2, r.value), r.expected);
    }
    // The tempo keys are consumed by every other value kind, without a change.
    int32_t value = 7;
    EXPECT_TRUE(stepValue(')', kFormNumber, 0, 100, &value, song));
    EXPECT_EQ(value, 7);
}

TEST_F(ValueStepTest, PitchStepsBySemitonesAndOctaves) {
    const int32_t eAnyOctave = 128 + 4;
    // An octave step that would leave 0..127 is dropped, not clamped: 116 + 12 is 128, so 116
    // stays. From a pitch class, "[" stops at the converted key, so E, 132, gives 124 and not 112.
    // "+" and "-" step on from it: 128 + 11 converts to 119, and "-" gives 118.
    const std::vector<StepRow> rows = {
        {'+', kFormPitch, 0, 0, 60, 61},   {'-', kFormPitch, 0, 0, 60, 59},
        {']', kFormPitch, 0, 0, 60, 72},   {'[', kFormPitch, 0, 0, 60, 48},
        {'+', kFormPitch, 0, 0, 127, 127}, {'-', kFormPitch, 0, 0, 0, 0},
        {']', kFormPitch, 0, 0, 116, 116}, {']', kFormPitch, 0, 0, 115, 127},
        {'[', kFormPitch, 0, 0, 11, 11},   {'[', kFormPitch, 0, 0, 12, 0},
        // A pitch class in any octave becomes its key among 116..127.
        {'[', kFormPitch, 0, 0, eAnyOctave, 124},
        {'[', kFormPitch, 0, 0, 128 + 8, 116},
        {'-', kFormPitch, 0, 0, 128 + 11, 118},
        {'+', kFormPitch, 0, 0, 128 + 7, 127},
    };
    for (const StepRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " at " << r.value);
        EXPECT_EQ(stepped(r.key, r.kind, r.bound1, r.bound2, r.value), r.expected);
    }
}

TEST_F(ValueStepTest, MeasureBeatTickStepsByTicksOrBeats) {
    const int32_t at = int32_t(mbt(3, 2, 100));
    struct Row {
        char key;
        int16_t small;
        int16_t large;
        int32_t value;
        uint32_t expected;
    };
    // A small step of 0 means one tick, and a large step of 0 means the next beat line: from
    // 3:2:100, "]" goes to 3:3:0 and "[" to 3:2:0. The two ends differ: a step that would pass
    // kMaxTime is cut to it, while one that would go below zero is not taken, so 20 - 30 stays 20.
    const std::vector<Row> rows = {
        {'+', 0, 0, at, uint32_t(at) + 1},           {'+', 30, 0, at, uint32_t(at) + 30},
        {'-', 0, 0, at, uint32_t(at) - 1},           {'-', 30, 0, 20, 20},   // less than a step: stays
        {']', 0, 0, at, mbt(3, 3, 0)},               {']', 0, 480, at, uint32_t(at) + 480},
        {'[', 0, 0, at, mbt(3, 2, 0)},               {'[', 0, 480, 100, 100},
        {'[', 0, 480, at, uint32_t(at) - 480},
        {'+', 0, 0, int32_t(kMaxTime), kMaxTime},    {']', 0, 480, int32_t(kMaxTime) - 10, kMaxTime},
        {'+', -1, 0, 0, 65535},                      // steps are unsigned tick counts
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " " << r.small << "/" << r.large << " at " << r.value);
        EXPECT_EQ(uint32_t(stepped(r.key, kFormMbt, r.small, r.large, r.value)), r.expected);
        // The same results hold for kFormTime because SetUp turned the SMPTE display off.
        EXPECT_EQ(uint32_t(stepped(r.key, kFormTime, r.small, r.large, r.value)), r.expected);
    }
}

TEST_F(ValueStepTest, SmpteStepsByFramesAndSeconds) {
    ASSERT_EQ(engSetSmpteFormat(song, 30), 1);
    const uint32_t start = engFramesToTicks(song, engHmsfToFrames(song, 0, 0, 2, 10, 1), 1);
    const int32_t frames = engTicksToFrames(song, start);

    const uint32_t later = uint32_t(stepped('+', kFormSmpte, 0, 0, int32_t(start)));
    EXPECT_EQ(engTicksToFrames(song, later), frames + 1);
    const uint32_t earlier = uint32_t(stepped('-', kFormSmpte, 0, 0, int32_t(start)));
    EXPECT_EQ(engTicksToFrames(song, earlier), frames - 1);

    int32_t h, m, s, f;
    engFramesToHmsf(song, engTicksToFrames(song, uint32_t(stepped(']', kFormSmpte, 0, 0, int32_t(start)))), &h,
                    &m, &s, &f);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(f, 0);
    // From 2 seconds 10 frames, "[" goes to the start of second 1, not of second 2. This differs
    // from the measure form, where "[" first returns to the start of the current beat.
    engFramesToHmsf(song, engTicksToFrames(song, uint32_t(stepped('[', kFormSmpte, 0, 0, int32_t(start)))), &h,
                    &m, &s, &f);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(f, 0);

    // Not before the song's start, and not to a second before the first.
    EXPECT_EQ(stepped('-', kFormSmpte, 0, 0, 0), 0);
    EXPECT_EQ(stepped('[', kFormSmpte, 0, 0, 0), 0);

    // Form 13 follows the time display mode.
    setTimesAsSmpte(true);
    EXPECT_EQ(engTicksToFrames(song, uint32_t(stepped('+', kFormTime, 0, 0, int32_t(start)))), frames + 1);
}

TEST_F(ValueStepTest, DurationStepsByTicksAndSixteenths) {
    // The brackets move by a sixteenth, 30 ticks, and results stay within 0..65535. The last two
    // rows pass 0 for both bounds, and "+" still takes 100 to 101, so a pair of zeros does not pin
    // the value to 0.
    const std::vector<StepRow> rows = {
        {'+', kFormDuration, 0, -1, 10, 11},         {'-', kFormDuration, 0, -1, 0, 0},
        {']', kFormDuration, 0, -1, 10, 40},         {'[', kFormDuration, 0, -1, 40, 10},
        {'[', kFormDuration, 0, -1, 30, 0},          {'[', kFormDuration, 0, -1, 31, 1},
        {']', kFormDuration, 0, -1, 65505, 65535},   {']', kFormDuration, 0, -1, 65504, 65534},
        {'+', kFormDuration, 0, 0, 65535, 65535},    {'+', kFormDuration, 0, 0, 100, 101},
    };
    for (const StepRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " at " << r.value);
        EXPECT_EQ(stepped(r.key, r.kind, r.bound1, r.bound2, r.value), r.expected);
    }
}

TEST_F(ValueStepTest, TimeAmountStepsByTensThenBeats) {
    const int32_t beat2 = int32_t(mbt(1, 2, 0));   // 120
    const int32_t beat3 = int32_t(mbt(1, 3, 0));   // 240
    const int32_t most = int32_t(kMaxTime);
    // Brackets move by ten but treat a beat line specially. "]" takes 109 to 119, yet from 120,
    // exactly on beat 2, it jumps to 240. "[" takes 245 to 240 instead of 235, while 239 simply
    // loses ten. Amounts are signed and clamped to plus or minus kMaxTime.
    const std::vector<StepRow> rows = {
        {'+', kFormTimeAmount, 0, 0, -5, -4},          {'-', kFormTimeAmount, 0, 0, 0, -1},
        {'+', kFormTimeAmount, 0, 0, most, most},      {'-', kFormTimeAmount, 0, 0, -most, -most},
        {'-', kFormTimeAmount, 0, 0, -most + 1, -most},
        {']', kFormTimeAmount, 0, 0, 50, 60},          {']', kFormTimeAmount, 0, 0, beat2 - 10, beat2},
        {']', kFormTimeAmount, 0, 0, beat2, beat3},
        {']', kFormTimeAmount, 0, 0, beat2 - 11, beat2 - 1},
        {'[', kFormTimeAmount, 0, 0, 50, 40},          {'[', kFormTimeAmount, 0, 0, beat3 + 5, beat3},
        {'[', kFormTimeAmount, 0, 0, beat3 - 1, beat3 - 11},
        {'[', kFormTimeAmount, 0, 0, -most + 3, -most},
    };
    for (const StepRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << " at " << r.value);
        EXPECT_EQ(stepped(r.key, r.kind, r.bound1, r.bound2, r.value), r.expected);
    }
}

TEST_F(ValueStepTest, OnlyValueKindsTakeStepKeys) {
    // False means the key was not consumed, which fits keyAllowed: in a text field "+" is an
    // ordinary character.
    for (int kind : {int(kFormText), int(kFormMultiLine)}) {
        int32_t value = 3;
        EXPECT_FALSE(stepValue('+', kind, 0, 10, &value, song)) << kind;
        EXPECT_FALSE(stepValue(')', kind, 0, 10, &value, song)) << kind;
    }
    // These kinds consume the step keys, returning true, but leave the value as it was.
    for (int kind : {int(kBindTrackList), int(kBindCheckBox), int(kBindRadioGroup), int(kBindOwnControl18)}) {
        for (char key : {'+', '-', '[', ']', '{'}) {
            int32_t value = 3;
            EXPECT_TRUE(stepValue(key, kind, 0, 10, &value, song)) << kind << key;
            EXPECT_EQ(value, 3);
        }
    }
    int32_t value = 3;
    EXPECT_FALSE(stepValue('x', kFormNumber, 0, 10, &value, song));
    EXPECT_FALSE(stepValue('+', 19, 0, 10, &value, song));
    EXPECT_FALSE(stepValue('+', -1, 0, 10, &value, song));
    EXPECT_EQ(value, 3);
}

TEST(KeyAllowed, EachKindTakesItsCharacters) {
    struct Row {
        int kind;
        const char* allowed;
        const char* refused;
    };
    // A row with an empty refused string checks only acceptance. Signs are refused where a value
    // cannot be negative, as in a measure or SMPTE time, but allowed in a time amount. Hex takes
    // lower-case letters only, so "A" is refused, while pitch takes both cases of the note letters
    // but not "h".
    const std::vector<Row> rows = {
        {kFormText, "a-+[ ?", ""},          {kFormMultiLine, "a-", ""},
        {kFormNumber, "09-+", "a: ."},      {kFormTransposition, "1-+", "x"},
        {kFormMbt, "1: |.", "-+a"},         {kFormSmpte, "1: |.", "-"},
        {kFormTime, "1:", "-"},             {kFormTimeAmount, "1: |.-+", "a"},
        {kFormHex, "09abcdef", "gA-"},      {kFormTempo, "1-+.", ":a"},
        {kFormPitch, "\"b #xABCDEFG?abcdefg5", "h-:"},
        {kFormUnsigned, "a-:", ""},         {kFormDuration, "a:", ""},
        {kBindTrackList, "a", ""},
    };
    for (const Row& r : rows) {
        for (const char* c = r.allowed; *c; ++c) EXPECT_TRUE(keyAllowed(char32_t(*c), r.kind)) << r.kind << *c;
        for (const char* c = r.refused; *c; ++c) EXPECT_FALSE(keyAllowed(char32_t(*c), r.kind)) << r.kind << *c;
    }
    EXPECT_FALSE(keyAllowed(U'\u00e9', kFormNumber));
}

}  // namespace
