#pragma once
// Pitch text: a note letter, one accidental character and an octave number
// ("C 5" is key 60 with base octave 0), spelled by key signature.

#include <optional>
#include <string>
#include <string_view>

// Keys 128..139 stand for a pitch class in any octave.
constexpr int kAnyOctave = 0x80;

// Offset of every octave number shown or typed; clamped to -8..89.
void setBaseOctave(int octave);
int baseOctave();
constexpr int kDefaultBaseOctave = 0;

// letter 0..6 for C D E F G A B; accidental -2 (double flat) .. +2 (double sharp).
struct PitchSpelling {
    int letter;
    int accidental;
    friend constexpr bool operator==(const PitchSpelling&, const PitchSpelling&) = default;
};
// pitchClass 0..11; a key signature outside -7..7 spells as key 0.
PitchSpelling spellPitchClass(int pitchClass, int keySignature);

// The signature a track's Key+ of keyPlus semitones moves the spelling to;
// the signature itself when keyPlus is 0.
int transposedKeySignature(int keySignature, int keyPlus);

// "???" outside 0..139; 128..139 with "?" as the octave.
std::string formatPitch(int key, int keySignature = 0);

// A key 0..127, or kAnyOctave + pitch class when anyOctaveAllowed and the
// octave is "?"; nothing when the text is not a pitch.
std::optional<int> parsePitch(std::string_view text, bool anyOctaveAllowed);
