/*
 * Checks the conversion of field values to text and back, for numeric forms and for stored text.
 * Tables of rows pin single results, and loops then send whole ranges through both directions. The
 * numeric tests share a fixture whose song supplies the timebase and meter behind durations and
 * times. The base octave and the choice of SMPTE times are set by calls that take no song, so the
 * fixture resets them before each test.
 */
#include "core/text_forms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/pitch.h"
#include "engine/engine.h"

namespace {

// Default bounds let the full int32_t range through. Limits that belong to a form, such as 65535
// for unsigned numbers and durations, still apply.
constexpr FieldBounds kAny{};

// A fresh song at 120 ticks per quarter note in 4/4.
class TextFormTest : public ::testing::Test {
protected:
    // The duration and time rows below are worked out for 120 ticks per quarter note, so another
    // default stops the test here instead of failing row by row.
    void SetUp() override {
        song = engNewSong(0);
        ASSERT_NE(song, 0);
        ASSERT_EQ(engGetTimebase(song), 120);
        context.song = song;
        setTimesAsSmpte(false);
        setBaseOctave(kDefaultBaseOctave);
    }
    // Clears the SMPTE choice for tests outside this fixture, which do not pass through SetUp.
    void TearDown() override {
        setTimesAsSmpte(false);
        engFreeSong(song);
    }

    std::string show(int form, int32_t value) const { return formatValue(form, value, context); }
    ParsedValue read(int form, std::string_view text, FieldBounds bounds = kAny) const {
        return parseValue(form, text, context, bounds);
    }

    SongHandle song = 0;
    FormContext context;
};

struct FormatRow {
    int form;
    int32_t value;
    const char* text;
};

// Hex and unsigned forms show the low 16 bits, so -1 gives ffff and 65535. Tempos are hundredths
// with two fixed decimals: 12005 is 120.05. Pitch 128 is 0x80 plus note 0, a C in any octave.
TEST_F(TextFormTest, FormatsNumberForms) {
    // A tempo ratio counts 64ths, rounded to two decimals: 1/64 is 0.0156 and shows as 0.02. A
    // duration is split by the timebase: 130 is 1 * 120 + 10, shown as 1:010. Below one quarter
    // note the ticks stand alone.
    const FormatRow rows[] = {
        {kFormNumber, 0, "0"},
        {kFormNumber, -5, "-5"},
        {kFormNumber, 32767, "32767"},
        {kFormTransposition, -127, "-127"},
        {kFormWideNumber, -8192, "-8192"},
        {kFormHex, 255, "ff"},
        {kFormHex, 0, "0"},
        {kFormHex, 0xABCD, "abcd"},
        {kFormHex, -1, "ffff"},
        {kFormUnsigned, 65535, "65535"},
        {kFormUnsigned, -1, "65535"},
        {kFormUnsigned, 0, "0"},
        {kFormTempo, 12000, "120.00"},
        {kFormTempo, 12050, "120.50"},
        {kFormTempo, 12005, "120.05"},
        {kFormTempo, 5, "0.05"},
        {kFormTempo, -150, "-1.50"},
        {kFormTempoRatio, 96, "1.50"},
        {kFormTempoRatio, 64, "1.00"},
        {kFormTempoRatio, 32, "0.50"},
        {kFormTempoRatio, 0, "0.00"},
        {kFormTempoRatio, 1, "0.02"},
        {kFormTempoRatio, 63, "0.98"},
        {kFormTempoRatio, 255, "3.98"},
        // The integer part is shown modulo 4.
        {kFormTempoRatio, 256, "0.00"},
        {kFormTempoRatio, 320, "1.00"},
        {kFormDuration, 130, "1:010"},
        {kFormDuration, 119, "119"},
        {kFormDuration, 120, "1:000"},
        {kFormDuration, 0, "0"},
        {kFormDuration, 65535, "546:015"},
        {kFormTimeAmount, -10, "-10"},
        {kFormTimeAmount, 0, "0"},
        {kFormTimeAmount, 1, "+1"},
        {kFormTimeAmount, 30, "+30"},
        {kFormTimeAmount, 119, "+119"},
        {kFormPitch, 61, "Db5"},
        {kFormPitch, 128, "C ?"},
        {kFormPitch, 200, "???"},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "form " << row.form << " value " << row.value);
        EXPECT_EQ(show(row.form, row.value), row.text);
    }
}

TEST_F(TextFormTest, FormsWithoutNumberTextFormatNothing) {
    for (int form : {0, 14, 15, 16, 17, 18, -1})
        EXPECT_EQ(show(form, 5), "") << form;
}

// Pitch 61 is Db5 under the fixture's default signature but C#5 under 1. The change to context
// ends with the test, since each test gets its own fixture object.
TEST_F(TextFormTest, PitchIsSpelledInTheFieldsSignature) {
    context.keySignature = 1;
    EXPECT_EQ(show(kFormPitch, 61), "C#5");
    context.keySignature = -1;
    EXPECT_EQ(show(kFormPitch, 66), "Gb5");
}

struct ParseRow {
    int form;
    const char* text;
    FieldBounds bounds;
    std::optional<int32_t> value;   // empty: refused
    // Text to put in the field after a refusal. Rows that leave it out expect none, which also
    // checks that an accepted value brings no replacement.
    const char* replacement = "";
};

void checkRows(const ParseRow* begin, const ParseRow* end, const FormContext& context) {
    for (const ParseRow* row = begin; row != end; ++row) {
        SCOPED_TRACE(testing::Message() << "form " << row->form << " text \"" << row->text
                                        << "\" bounds " << row->bounds.low << ".."
                                        << row->bounds.high);
        ParsedValue parsed = parseValue(row->form, row->text, context, row->bounds);
        // Comparing whole optionals keeps a refusal apart from a value of 0.
        EXPECT_EQ(parsed.value, row->value);
        EXPECT_EQ(parsed.replacementText, row->replacement);
    }
}

// Both bounds are inclusive. The range check must precede any narrowing: 65537 would become 1 in
// 16 bits and slip into 0..100.
TEST_F(TextFormTest, ParsesSignedNumbersWithinBounds) {
    const ParseRow rows[] = {
        {kFormNumber, "42", kAny, 42},
        {kFormNumber, "-5", kAny, -5},
        {kFormNumber, "+5", kAny, 5},
        {kFormNumber, " 7 ", kAny, 7},
        {kFormNumber, "007", kAny, 7},
        {kFormNumber, "", kAny, std::nullopt},
        {kFormNumber, "-", kAny, std::nullopt},
        {kFormNumber, "12a", kAny, std::nullopt},
        {kFormNumber, "1 2", kAny, std::nullopt},
        {kFormNumber, "1.5", kAny, std::nullopt},
        {kFormNumber, "16", {1, 16}, 16},
        {kFormNumber, "1", {1, 16}, 1},
        {kFormNumber, "17", {1, 16}, std::nullopt},
        {kFormNumber, "0", {1, 16}, std::nullopt},
        {kFormNumber, "-1", {-1, 127}, -1},
        {kFormNumber, "-2", {-1, 127}, std::nullopt},
        // Wide parsing: a number is never taken modulo 2^16 or 2^32.
        {kFormNumber, "65537", {0, 100}, std::nullopt},
        {kFormNumber, "2147483647", kAny, 2147483647},
        {kFormNumber, "-2147483648", kAny, INT32_MIN},
        {kFormNumber, "2147483648", kAny, std::nullopt},
        {kFormNumber, "4294967297", kAny, std::nullopt},
        {kFormNumber, "99999999999999999999999", kAny, std::nullopt},
        {kFormTransposition, "127", {-127, 127}, 127},
        {kFormTransposition, "-128", {-127, 127}, std::nullopt},
        {kFormWideNumber, "-8192", {-8192, 8191}, -8192},
        {kFormWideNumber, "8192", {-8192, 8191}, std::nullopt},
    };
    checkRows(std::begin(rows), std::end(rows), context);
}

// Reading is stricter than showing: -1 is shown as 65535, but a typed -1 is refused, not wrapped.
// Compared as signed numbers, the bounds {0, -1} would admit nothing.
TEST_F(TextFormTest, ParsesUnsignedNumbersAgainstUnsignedBounds) {
    const ParseRow rows[] = {
        {kFormUnsigned, "1", {1, 16}, 1},
        {kFormUnsigned, "17", {1, 16}, std::nullopt},
        {kFormUnsigned, "+3", {1, 16}, 3},
        {kFormUnsigned, "-1", kAny, std::nullopt},
        {kFormUnsigned, "65535", kAny, 65535},
        {kFormUnsigned, "65536", kAny, std::nullopt},
        {kFormUnsigned, "16384", {0, 16384}, 16384},
        // A high bound of 0xFFFF held as a signed 16-bit -1 still means 65535.
        {kFormUnsigned, "40000", {0, -1}, 40000},
        {kFormUnsigned, "x", kAny, std::nullopt},
    };
    checkRows(std::begin(rows), std::end(rows), context);
}

// 10 is a valid decimal number too, so its refusal shows that the form does not fall back to
// decimal reading.
TEST_F(TextFormTest, HexIsDisplayOnly) {
    EXPECT_FALSE(read(kFormHex, "ff").value);
    EXPECT_FALSE(read(kFormHex, "10").value);
}

// Decimals past the second are dropped, not rounded: 120.129 gives 12012. A well-formed number
// that is out of range asks for the replacement 100.00, while text that is no number brings none.
// Held in 16 bits, 70000 would wrap to 70000 - 65536 = 4464, the 44.64 named below.
TEST_F(TextFormTest, ParsesTempoInHundredths) {
    const FieldBounds tempoRange{100, 25000};
    const ParseRow rows[] = {
        {kFormTempo, "120.5", kAny, 12050},
        {kFormTempo, "120.123", kAny, 12012},
        {kFormTempo, "120.129", kAny, 12012},
        {kFormTempo, "120.05", kAny, 12005},
        {kFormTempo, "120", kAny, 12000},
        {kFormTempo, "120.", kAny, 12000},
        {kFormTempo, ".5", kAny, 50},
        {kFormTempo, " 60.25 ", kAny, 6025},
        {kFormTempo, "-1.50", kAny, -150},
        {kFormTempo, "250.00", tempoRange, 25000},
        {kFormTempo, "1.00", tempoRange, 100},
        // Out of range: refused, and the field is to show 100.00.
        {kFormTempo, "0.99", tempoRange, std::nullopt, "100.00"},
        {kFormTempo, "250.01", tempoRange, std::nullopt, "100.00"},
        {kFormTempo, "700.00", tempoRange, std::nullopt, "100.00"},
        {kFormTempo, "99999999999.00", kAny, std::nullopt, "100.00"},
        // Wide: 700.00 is 70000 hundredths, never 44.64.
        {kFormTempo, "700.00", kAny, 70000},
        // Not a tempo at all: refused with the text left alone.
        {kFormTempo, "", kAny, std::nullopt},
        {kFormTempo, ".", kAny, std::nullopt},
        {kFormTempo, "abc", kAny, std::nullopt},
        {kFormTempo, "12.3.4", kAny, std::nullopt},
        {kFormTempo, "120.5x", kAny, std::nullopt},
    };
    checkRows(std::begin(rows), std::end(rows), context);
}

// The whole part counts 64 each and the decimals are rounded to the nearest 64th: 3.98 is 192 plus
// 0.98 * 64 = 62.72, rounded to 63, giving 255. Dropping the remainder would give 254. An
// out-of-range ratio, unlike a tempo, brings no replacement text.
TEST_F(TextFormTest, ParsesTempoRatioInSixtyFourths) {
    const ParseRow rows[] = {
        {kFormTempoRatio, "0.5", kAny, 32},
        {kFormTempoRatio, ".5", kAny, 32},
        {kFormTempoRatio, "1.50", kAny, 96},
        {kFormTempoRatio, "1", kAny, 64},
        {kFormTempoRatio, "3.98", kAny, 255},
        {kFormTempoRatio, "0.99", kAny, 63},
        {kFormTempoRatio, "1.5 ", kAny, 96},
        // The integer part reads every digit, then the range decides.
        {kFormTempoRatio, "4.00", kAny, 256},
        {kFormTempoRatio, "10.00", kAny, 640},
        {kFormTempoRatio, "4.00", {0, 255}, std::nullopt},
        {kFormTempoRatio, "2.00", {16, 255}, 128},
        {kFormTempoRatio, "0.10", {16, 255}, std::nullopt},
        {kFormTempoRatio, "99999999999", kAny, std::nullopt},
        // The first character must be a digit or '.'.
        {kFormTempoRatio, " 1.5", kAny, std::nullopt},
        {kFormTempoRatio, "-1", kAny, std::nullopt},
        {kFormTempoRatio, "x", kAny, std::nullopt},
        {kFormTempoRatio, "", kAny, std::nullopt},
        {kFormTempoRatio, "1.5.0", kAny, std::nullopt},
    };
    checkRows(std::begin(rows), std::end(rows), context);
}

// The part after the separator is a count of ticks, not a decimal fraction: 1.10 is 120 + 10 =
// 130. It may exceed a quarter note, so 1:200 is 320. The limit applies to the sum: 546 * 120 + 16
// = 65536 is refused.
TEST_F(TextFormTest, ParsesDurationAsQuartersAndTicks) {
    const ParseRow rows[] = {
        {kFormDuration, "1.10", kAny, 130},
        {kFormDuration, "1:010", kAny, 130},
        {kFormDuration, "1 10", kAny, 130},
        {kFormDuration, "1|10", kAny, 130},
        {kFormDuration, "1 : 10", kAny, 130},
        {kFormDuration, "130", kAny, 130},
        {kFormDuration, "1:200", kAny, 320},
        {kFormDuration, "0", kAny, 0},
        {kFormDuration, "546:015", kAny, 65535},
        {kFormDuration, "65535", kAny, 65535},
        // Above 65535 ticks: refused.
        {kFormDuration, "546:016", kAny, std::nullopt},
        {kFormDuration, "65536", kAny, std::nullopt},
        {kFormDuration, "99999999999:0", kAny, std::nullopt},
        // The field's bounds do not apply.
        {kFormDuration, "200", {0, 100}, 200},
        {kFormDuration, "a", kAny, std::nullopt},
        {kFormDuration, "", kAny, std::nullopt},
        {kFormDuration, "1:", kAny, std::nullopt},
        {kFormDuration, ":5", kAny, std::nullopt},
        {kFormDuration, "-5", kAny, std::nullopt},
        // ':' is looked for first, so "1.2" is the quarter-note part here.
        {kFormDuration, "1.2:3", kAny, std::nullopt},
    };
    checkRows(std::begin(rows), std::end(rows), context);
}

TEST_F(TextFormTest, DurationFollowsTheSongsTimebase) {
    ASSERT_EQ(engSetTimebase(song, 480), 1);
    EXPECT_EQ(show(kFormDuration, 130), "130");
    EXPECT_EQ(show(kFormDuration, 490), "1:010");
    EXPECT_EQ(read(kFormDuration, "1.10").value, 490);
}

TEST_F(TextFormTest, TimeAmountTakesSignedTicks) {
    const ParseRow rows[] = {
        {kFormTimeAmount, "+30", kAny, 30},
        {kFormTimeAmount, "-10", kAny, -10},
        {kFormTimeAmount, " -10 ", kAny, -10},
        {kFormTimeAmount, "+0", kAny, 0},
        {kFormTimeAmount, "0", kAny, 0},
        {kFormTimeAmount, "+1000000", kAny, 1000000},
        {kFormTimeAmount, "+-3", kAny, std::nullopt},
        {kFormTimeAmount, "3-", kAny, std::nullopt},
        {kFormTimeAmount, "+99999999999", kAny, std::nullopt},
    };
    checkRows(std::begin(rows), std::end(rows), context);
}

// C? gives 0x80, the any-octave flag with note 0 for C. C5 being 60 depends on the base octave set
// in SetUp.
TEST_F(TextFormTest, PitchFormTakesAnyOctaveOnlyWhereAllowed) {
    EXPECT_EQ(read(kFormPitch, "C5").value, 60);
    EXPECT_EQ(read(kFormPitch, "C?").value, 0x80);
    context.anyOctave = false;
    EXPECT_FALSE(read(kFormPitch, "C?").value);
    EXPECT_FALSE(read(kFormPitch, "H5").value);
}

TEST_F(TextFormTest, TextFormsRefuseNumberParsing) {
    // The text 1 is valid for the number forms, so the refusal comes from the form itself.
    for (int form : {0, 7, 14, 15, 16, 17, 18}) EXPECT_FALSE(read(form, "1").value) << form;
}

TEST_F(TextFormTest, EveryTempoReadsBack) {
    for (int32_t v = 0; v <= 32767; ++v)
        ASSERT_EQ(read(kFormTempo, show(kFormTempo, v)).value, v) << v;
}

// Two decimals tell neighbours apart because one 64th, 0.0156, is larger than 0.01. The range ends
// at 255, since 256 is shown as 0.00 and would read back as 0.
TEST_F(TextFormTest, EveryTempoRatioReadsBack) {
    for (int32_t v = 0; v <= 255; ++v)
        ASSERT_EQ(read(kFormTempoRatio, show(kFormTempoRatio, v)).value, v) << v;
}

TEST_F(TextFormTest, EveryDurationReadsBack) {
    for (int32_t v = 0; v <= 65535; ++v)
        ASSERT_EQ(read(kFormDuration, show(kFormDuration, v)).value, v) << v;
}

// ---- forms that go through the engine's measure:beat:tick and SMPTE text ----

TEST_F(TextFormTest, MeasureBeatTickTextReadsThroughTheEngine) {
    // Measures and beats count from 1, ticks from 0. In 4/4 a measure is 4 * 120 = 480 ticks, so
    // 2:1:0 is 480 and 1:2:10 is 120 + 10 = 130.
    EXPECT_EQ(read(kFormMbt, "1:1:0").value, 0);
    EXPECT_EQ(read(kFormMbt, "2:1:0").value, 480);
    EXPECT_EQ(read(kFormMbt, "1:2:10").value, 130);
    EXPECT_FALSE(read(kFormMbt, "abc").value);
    for (int32_t t : {0, 1, 119, 120, 479, 480, 12345, 0x00FFFFFF})
        EXPECT_EQ(read(kFormMbt, show(kFormMbt, t)).value, t) << show(kFormMbt, t);
}

// The times are whole seconds: 240 is one, 2400 ten and 864000 an hour. Ticks between two frames
// are not covered.
TEST_F(TextFormTest, SmpteTextReadsThroughTheEngine) {
    // At 120 beats per minute and 120 ticks per quarter note a second is 240 ticks.
    for (int32_t t : {0, 240, 2400, 864000}) {
        std::string text = show(kFormSmpte, t);
        EXPECT_FALSE(text.empty()) << t;
        EXPECT_EQ(read(kFormSmpte, text).value, t) << text;
    }
    EXPECT_FALSE(read(kFormSmpte, "abc").value);
}

TEST_F(TextFormTest, TimeFormFollowsTheSmpteSetting) {
    // The setter returns the previous choice, hence false here after SetUp and true on the later
    // call.
    EXPECT_FALSE(setTimesAsSmpte(true));
    EXPECT_TRUE(timesAsSmpte());
    EXPECT_EQ(show(kFormTime, 2400), show(kFormSmpte, 2400));
    EXPECT_EQ(read(kFormTime, show(kFormSmpte, 2400)).value, 2400);
    EXPECT_TRUE(setTimesAsSmpte(false));
    EXPECT_EQ(show(kFormTime, 2400), show(kFormMbt, 2400));
    EXPECT_EQ(read(kFormTime, "2:1:0").value, 480);
}

// The text changes form at 120: 119 is shown as +119, but 120 as measure:beat:tick, which the
// reader must also take. The loop has values on both sides of that switch.
TEST_F(TextFormTest, LongTimeAmountsShowAsMeasureBeatTick) {
    EXPECT_EQ(show(kFormTimeAmount, 120), show(kFormMbt, 120));
    EXPECT_EQ(read(kFormTimeAmount, "1:2:0").value, 120);
    for (int32_t v : {-100000, -1, 0, 1, 30, 119, 120, 121, 480, 100000})
        EXPECT_EQ(read(kFormTimeAmount, show(kFormTimeAmount, v)).value, v)
            << show(kFormTimeAmount, v);
}

// ---- text forms ------------------------------------------------------------

struct TextRow {
    const char* stored;
    const char* shown;
};

// A pilcrow is the two bytes C2 B6 in UTF-8. Each row runs both ways, so parsing must turn it back
// into a line break and leave other characters, such as the é, alone.
TEST(MultiLineText, LineBreaksShowAsPilcrow) {
    const TextRow rows[] = {
        {"la\nla", "la\xC2\xB6la"},
        {"\n\n", "\xC2\xB6\xC2\xB6"},
        {"", ""},
        {"no break", "no break"},
        {"caf\xC3\xA9\nx", "caf\xC3\xA9\xC2\xB6x"},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(formatText(kFormMultiLine, row.stored), row.shown);
        EXPECT_EQ(parseText(kFormMultiLine, row.shown), row.stored);
    }
}

TEST(MultiLineText, CarriageReturnsCountAsOneBreak) {
    // The literal is split because b is a hex digit: written in one piece, the escape for B6 would
    // run on into it.
    EXPECT_EQ(formatText(kFormMultiLine, "a\r\nb"), "a\xC2\xB6" "b");
    EXPECT_EQ(formatText(kFormMultiLine, "a\rb"), "a\xC2\xB6" "b");
    EXPECT_EQ(formatText(kFormMultiLine, "a\n\r\nb"), "a\xC2\xB6\xC2\xB6" "b");
}

// The two-byte pilcrow uses up one character of the limit: 2 keeps the a and the break, 3 adds the
// b.
TEST(MultiLineText, CutCountsTheBreakAsOneCharacter) {
    EXPECT_EQ(parseText(kFormMultiLine, "a\xC2\xB6" "bc", 2), "a\n");
    EXPECT_EQ(parseText(kFormMultiLine, "a\xC2\xB6" "bc", 3), "a\nb");
}

// Nothing is converted in this form: a pilcrow stays a pilcrow. The limit counts characters,
// unlike the byte limit of cutUtf8Text, so a limit of 1 still lets the three-byte € through.
TEST(PlainText, ShownAsIsAndCutToCharacters) {
    EXPECT_EQ(formatText(kFormText, "a\nb"), "a\nb");
    EXPECT_EQ(parseText(kFormText, "a\xC2\xB6" "b"), "a\xC2\xB6" "b");
    EXPECT_EQ(parseText(kFormText, "abcdef", 3), "abc");
    EXPECT_EQ(parseText(kFormText, "abc", 3), "abc");
    // Zero means no characters, not no limit.
    EXPECT_EQ(parseText(kFormText, "abc", 0), "");
    // Never half a character: "dé" is three bytes.
    EXPECT_EQ(parseText(kFormText, "d\xC3\xA9j\xC3\xA0", 2), "d\xC3\xA9");
    EXPECT_EQ(parseText(kFormText, "\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
}

}  // namespace
