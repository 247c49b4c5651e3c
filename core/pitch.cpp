/*
 * Converts key numbers to pitch text and back. Formatting looks up letter and accidental in a
 * table by key signature and then works out the octave the letter belongs to; parsing adds letter,
 * accidental and octave up again. The text of a key 0..127 therefore reads back as the same key
 * under any signature, provided the base octave, which both directions share, has not changed in
 * between.
 */
#include "core/pitch.h"

#include <algorithm>
#include <cstdint>

namespace {

// Added by formatPitch and taken off by parsePitch: key 60 is "C 5" with base 0 and "C 4" with
// base -1.
int gBaseOctave = kDefaultBaseOctave;

constexpr int kMinBaseOctave = -8;
constexpr int kMaxBaseOctave = 89;
constexpr int kMinKeySignature = -7;
constexpr int kMaxKeySignature = 7;

constexpr char kLetters[] = "CDEFGAB";
constexpr int kLetterPitchClass[] = {0, 2, 4, 5, 7, 9, 11};
// Index by accidental + 2.
constexpr char kAccidentalChars[] = {'"', 'b', ' ', '#', 'x'};

// Each cell is the pitch text without its octave, as typed.
constexpr const char* kSpellings[15][12] = {
    {"D\"", "Db", "E\"", "Eb", "Fb", "F ", "Gb", "G ", "Ab", "B\"", "Bb", "Cb"},   // -7
    {"C ", "Db", "D ", "Eb", "Fb", "F ", "Gb", "A\"", "Ab", "B\"", "Bb", "Cb"},    // -6
    {"C ", "Db", "E\"", "Eb", "Fb", "F ", "Gb", "G ", "Ab", "A ", "Bb", "Cb"},     // -5
    {"C ", "Db", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "B\"", "Bb", "Cb"},     // -4
    {"C ", "Db", "D ", "Eb", "Fb", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B "},      // -3
    {"C ", "Db", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "Cb"},      // -2
    {"C ", "C#", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B "},      // -1
    {"C ", "Db", "D ", "Eb", "E ", "F ", "F#", "G ", "G#", "A ", "Bb", "B "},      // 0
    {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B "},      // 1
    {"C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "},      // 2
    {"C ", "C#", "D ", "D#", "E ", "E#", "F#", "G ", "G#", "A ", "Bb", "B "},      // 3
    {"B#", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "},      // 4
    {"C ", "C#", "D ", "D#", "E ", "E#", "F#", "Fx", "G#", "A ", "A#", "B "},      // 5
    {"B#", "C#", "Cx", "D#", "E ", "E#", "F#", "G ", "G#", "A ", "A#", "B "},      // 6
    {"B#", "C#", "D ", "D#", "E ", "E#", "F#", "Fx", "G#", "Gx", "A#", "B "},      // 7
};

// Searching 7 characters leaves out the closing null, so the '\0' that at() in parsePitch returns
// past the end is not taken for a letter.
int letterIndex(char letter) {
    const char* p = std::find(kLetters, kLetters + 7, letter);
    return p == kLetters + 7 ? -1 : int(p - kLetters);
}

// Only for characters in the table; another one would give 3, outside -2..2.
int accidentalOf(char c) {
    const char* p = std::find(kAccidentalChars, kAccidentalChars + 5, c);
    return int(p - kAccidentalChars) - 2;
}

// Rounds down below zero as well, where "/" rounds toward zero: -1 gives -(12 / 12) = -1 and -13
// gives -(24 / 12) = -2.
int floorDiv12(int n) { return n >= 0 ? n / 12 : -((11 - n) / 12); }

char lowerCased(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upperCased(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void setBaseOctave(int octave) { gBaseOctave = std::clamp(octave, kMinBaseOctave, kMaxBaseOctave); }

int baseOctave() { return gBaseOctave; }

PitchSpelling spellPitchClass(int pitchClass, int keySignature) {
    if (keySignature < kMinKeySignature || keySignature > kMaxKeySignature) keySignature = 0;
    const char* cell = kSpellings[keySignature - kMinKeySignature][((pitchClass % 12) + 12) % 12];
    return {letterIndex(cell[0]), accidentalOf(cell[1])};
}

int transposedKeySignature(int keySignature, int keyPlus) {
    if (keyPlus == 0) return keySignature;
    // 1206 is 100 × 12 + 6; the 6 is taken off again at the end, so results lie in -6..5.
    // Signature 7 with keyPlus 12 gives 1273 % 12 = 1, hence -5.
    int n = (keySignature + 5 * keyPlus + 1206) % 12;
    if (n < 0) n += 12;
    return n - 6;
}

std::string formatPitch(int key, int keySignature) {
    if (key < 0 || key > kAnyOctave + 11) return "???";
    bool anyOctave = key >= kAnyOctave;
    // 128 % 12 is 8, so the any-octave offset has to be subtracted instead.
    PitchSpelling s = spellPitchClass(anyOctave ? key - kAnyOctave : key % 12, keySignature);
    std::string text{kLetters[s.letter], kAccidentalChars[s.accidental + 2]};
    if (anyOctave) return text + '?';
    // The octave number belongs to the letter, so the accidental comes off first. With base 0, key
    // 60 as B# counts from 59 and gives 4, and key 59 as Cb counts from 60 and gives 5.
    return text + std::to_string(floorDiv12(key - s.accidental) + gBaseOctave);
}

std::optional<int> parsePitch(std::string_view text, bool anyOctaveAllowed) {
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    auto at = [&](size_t n) { return n < text.size() ? text[n] : '\0'; };

    skipBlanks();
    int letter = letterIndex(upperCased(at(i)));
    if (letter < 0) return std::nullopt;
    int pitchClass = kLetterPitchClass[letter];
    ++i;

    char c = lowerCased(at(i));
    // The accidental may be left out: in "C5" the digit stays for the octave.
    if (c == 'x' || c == '"' || c == 'b' || c == '#' || c == ' ') {
        pitchClass += accidentalOf(c);
        ++i;
    }

    skipBlanks();
    // Cb stands at -1 and B# at 12 here; they wrap to 11 and 0.
    if (anyOctaveAllowed && at(i) == '?') return kAnyOctave + (pitchClass + 12) % 12;

    bool negative = at(i) == '-';
    if (negative) ++i;
    if (!isDigit(at(i))) return std::nullopt;
    int64_t octave = 0;
    for (; isDigit(at(i)); ++i) {
        octave = octave * 10 + (at(i) - '0');
        if (octave > 1000) return std::nullopt;   // no key lies that far out
    }
    skipBlanks();
    if (i != text.size()) return std::nullopt;

    if (negative) octave = -octave;
    // pitchClass is not wrapped here, which matches formatPitch: with base 0, "B#4" is 12 + 48 =
    // 60 and "Cb5" is -1 + 60 = 59.
    int64_t key = pitchClass + (octave - gBaseOctave) * 12;
    if (key < 0 || key > 127) return std::nullopt;
    return static_cast<int>(key);
}
