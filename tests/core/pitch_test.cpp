/*
 * Checks the conversion between key numbers and pitch text in both directions, and the change of
 * key signature under transposition. Formatting picks letter and accidental from the key signature
 * and adds the octave; parsing turns the text back into a key, or into nothing when the text is no
 * valid pitch. Both directions use the same global base octave, so a text reads back correctly
 * only under the base it was written with. A round trip over keys, signatures and several bases
 * ties the two together.
 */
#include "core/pitch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PitchTest : public ::testing::Test {
protected:
    // The base octave is global and several tests change it. Resetting it on both sides keeps a
    // test from depending on the one that ran before.
    void SetUp() override { setBaseOctave(kDefaultBaseOctave); }
    void TearDown() override { setBaseOctave(kDefaultBaseOctave); }
};

// Spellings of pitch classes 0..11 for key signatures -7..7, written as a
// musician writes them: "bb" double flat, "b" flat, "#" sharp, "x" double
// sharp, a bare letter natural.
const char* const kSpellingTable[15][12] = {
    {"Dbb", "Db", "Ebb", "Eb", "Fb", "F", "Gb", "G", "Ab", "Bbb", "Bb", "Cb"},
    {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "Abb", "Ab", "Bbb", "Bb", "Cb"},
    {"C", "Db", "Ebb", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb"},
    {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "Bbb", "Bb", "Cb"},
    {"C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "B"},
    {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "Cb"},
    {"C", "C#", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"},
    {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"},
    {"C", "C#", "D", "D#", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"},
    {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
    {"C", "C#", "D", "D#", "E", "E#", "F#", "G", "G#", "A", "Bb", "B"},
    {"B#", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
    {"C", "C#", "D", "D#", "E", "E#", "F#", "Fx", "G#", "A", "A#", "B"},
    {"B#", "C#", "Cx", "D#", "E", "E#", "F#", "G", "G#", "A", "A#", "B"},
    {"B#", "C#", "D", "D#", "E", "E#", "F#", "Fx", "G#", "Gx", "A#", "B"},
};

// The written spelling as pitch text without octave: the double flat is the
// double-quote mark, a natural is a blank.
std::string asPitchText(const std::string& written) {
    // For a bare letter substr(1) gives an empty string, which marks the natural; an empty
    // spelling would throw. "Ebb" becomes E with a double quote, "C" becomes "C" and a blank, "F#"
    // stays as it is.
    std::string accidental = written.substr(1);
    if (accidental == "bb") return written.substr(0, 1) + "\"";
    if (accidental.empty()) return written.substr(0, 1) + " ";
    return written;
}

// Gives the shift in semitones against the bare letter.
int writtenAccidental(const std::string& written) {
    std::string a = written.substr(1);
    if (a == "bb") return -2;
    if (a == "b") return -1;
    if (a == "#") return 1;
    if (a == "x") return 2;
    return 0;
}

TEST_F(PitchTest, SpellingTableByKeySignature) {
    const std::string letters = "CDEFGAB";
    const int letterPitch[] = {0, 2, 4, 5, 7, 9, 11};
    // The table row is key + 7, so -7 reads row 0. In the sounding check, B# in key 7 gives 11 + 1
    // + 12 = 24, class 0. Adding 12 keeps Cb from going negative: 0 - 1 + 12 = 11.
    for (int key = -7; key <= 7; ++key) {
        for (int pc = 0; pc < 12; ++pc) {
            const std::string written = kSpellingTable[key + 7][pc];
            SCOPED_TRACE(testing::Message() << "key " << key << " class " << pc << " " << written);
            EXPECT_EQ(formatPitch(kAnyOctave + pc, key), asPitchText(written) + "?");
            PitchSpelling s = spellPitchClass(pc, key);
            EXPECT_EQ(s.letter, int(letters.find(written[0])));
            EXPECT_EQ(s.accidental, writtenAccidental(written));
            // Every spelling sounds its pitch class.
            EXPECT_EQ((letterPitch[s.letter] + s.accidental + 12) % 12, pc);
        }
    }
}

struct FormatRow {
    int key;
    int signature;
    const char* text;
};

TEST_F(PitchTest, KeysShowLetterAccidentalAndOctave) {
    // The plain octave of a key is key / 12 plus the base octave. Key 60 is in octave 5, but as B#
    // it belongs to the B below and shows 4; key 71 as Cb belongs to the C above and shows 6.
    const FormatRow rows[] = {
        {61, 0, "Db5"},   {61, 1, "C#5"},     {0, 0, "C 0"},    {60, 0, "C 5"},
        {127, 0, "G 10"}, {59, 0, "B 4"},     {70, 0, "Bb5"},
        // The octave follows the written letter, not the sounding key.
        {60, 4, "B#4"},   {71, -7, "Cb6"},    {0, 4, "B#-1"},   {0, -7, "D\"0"},
        {67, 5, "Fx5"},   {62, 6, "Cx5"},     {11, -7, "Cb1"},
        // Pitch classes in any octave.
        {128, 0, "C ?"},  {139, 0, "B ?"},    {129, 1, "C#?"},
        // Outside every range.
        {-1, 0, "???"},   {140, 0, "???"},    {1000, 0, "???"},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(formatPitch(row.key, row.signature), row.text);
    }
}

// The signature is not clamped to the nearest end: 7 sharps would spell key 61 as C#, and 7 flats
// would spell key 66 as Gb.
TEST_F(PitchTest, SignatureOutsideRangeSpellsAsKeyZero) {
    EXPECT_EQ(formatPitch(61, 8), "Db5");
    EXPECT_EQ(formatPitch(66, -8), "F#5");
}

TEST_F(PitchTest, BaseOctaveShiftsShownOctave) {
    setBaseOctave(-1);
    EXPECT_EQ(formatPitch(60, 0), "C 4");
    EXPECT_EQ(formatPitch(0, 0), "C -1");
    setBaseOctave(2);
    EXPECT_EQ(formatPitch(60, 0), "C 7");
    // A pitch class has no octave, so the base leaves its "?" alone.
    EXPECT_EQ(formatPitch(130, 0), "D ?");
}

// The limits -8 and 89 keep the octave to two characters: key 127 lies in octave 10, and 10 + 89 =
// 99.
TEST_F(PitchTest, BaseOctaveIsClamped) {
    setBaseOctave(100);
    EXPECT_EQ(baseOctave(), 89);
    setBaseOctave(-20);
    EXPECT_EQ(baseOctave(), -8);
    setBaseOctave(89);
    EXPECT_EQ(baseOctave(), 89);
    EXPECT_EQ(formatPitch(127, 0), "G 99");
}

struct ParseRow {
    const char* text;
    bool anyOctave;
    int key;   // -1: invalid
};

TEST_F(PitchTest, ParsesPitchText) {
    // A key is octave * 12 plus letter plus accidental, and the range check applies to the sum:
    // B#4 is 48 + 11 + 1 = 60, G#10 is 128 and fails, Cb0 is -1 and fails. With "?" the sum wraps
    // instead, so Cb gives class 11, 0x8B. The long run of digits must be refused, not overflow.
    const ParseRow rows[] = {
        {"c5", false, 60},     {"C5", false, 60},     {"C 5", false, 60},
        {"  C 5  ", false, 60}, {"C   5", false, 60},  {"C#5", false, 61},
        {"Db5", false, 61},    {"DB5", false, 61},    {"Bb4", false, 58},
        {"B#4", false, 60},    {"Cb5", false, 59},    {"D\"5", false, 60},
        {"Cx5", false, 62},    {"CX5", false, 62},    {"G10", false, 127},
        {"C0", false, 0},      {"C 0", true, 0},
        // Pitch classes: "?" only where the field allows it; wrapped into 0..11.
        {"C?", true, 0x80},    {"c ?", true, 0x80},   {"B#?", true, 0x80},
        {"Cb?", true, 0x8B},   {"C\"?", true, 0x8A},  {"Bx?", true, 0x81},
        {"G#?", true, 0x88},   {"C?", false, -1},
        // Not pitches.
        {"H5", false, -1},     {"C", false, -1},      {"", false, -1},
        {"5", false, -1},      {"C#", true, -1},      {"Cy5", false, -1},
        {"C5x", false, -1},    {"C 5 6", false, -1},  {"C--1", false, -1},
        // Keys outside 0..127.
        {"G#10", false, -1},   {"C11", false, -1},    {"C-1", false, -1},
        {"C\"0", false, -1},   {"Cb0", false, -1},    {"C99999999999", false, -1},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.text);
        std::optional<int> key = parsePitch(row.text, row.anyOctave);
        if (row.key < 0) {
            EXPECT_FALSE(key.has_value());
        } else {
            // Ends the test on an empty result, which must not be dereferenced below.
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(*key, row.key);
        }
    }
}

TEST_F(PitchTest, BaseOctaveShiftsParsedOctave) {
    // The base is taken off before the range check: C4 is (4 + 1) * 12 = 60, while C 10 becomes
    // 132 and fails. With base 2, C1 becomes -12.
    setBaseOctave(-1);
    EXPECT_EQ(parsePitch("C4", false), 60);
    EXPECT_EQ(parsePitch("C-1", false), 0);
    EXPECT_EQ(parsePitch("C 10", false), std::nullopt);
    setBaseOctave(2);
    EXPECT_EQ(parsePitch("C7", false), 60);
    EXPECT_EQ(parsePitch("C1", false), std::nullopt);
}

TEST_F(PitchTest, EveryKeyReadsBackInEverySignature) {
    for (int base : {-8, 0, 3}) {
        setBaseOctave(base);
        for (int signature = -7; signature <= 7; ++signature) {
            // Keys 128 to 139 are the pitch classes written with "?", which is why the parser is
            // told to accept them.
            for (int key = 0; key < 140; ++key) {
                std::string text = formatPitch(key, signature);
                ASSERT_EQ(parsePitch(text, true), key) << text << " in " << signature;
            }
        }
    }
}

struct KeyPlusRow {
    int signature;
    int keyPlus;
    int result;
};

TEST_F(PitchTest, KeyPlusMovesTheSignature) {
    // Each semitone of Key+ takes 7 off the signature, and steps of 12 bring it back into range: 0
    // with Key+ 1 gives -7, then 5. Key+ 0 leaves even 7 untouched, whereas 12 semitones turn 7
    // into -5.
    const KeyPlusRow rows[] = {
        {0, 0, 0},  {7, 0, 7},    {-7, 0, -7},  {-5, 1, 0},   {0, 1, 5},
        {0, -1, -5}, {0, 12, 0},  {7, 12, -5},  {3, -127, 4}, {-7, 127, 4},
        {2, 2, 0},  {1, 6, -5},
    };
    for (const KeyPlusRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.signature << " Key+ " << row.keyPlus);
        EXPECT_EQ(transposedKeySignature(row.signature, row.keyPlus), row.result);
    }
}

}  // namespace
