#pragma once
// The numbered text forms in which values are shown and typed.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/types.h"

enum TextForm : int {
    kFormText = 0,
    kFormNumber = 1,         // signed 16-bit decimal
    kFormMbt = 2,            // tick time as measure:beat:tick
    kFormSmpte = 3,          // tick time as SMPTE
    kFormPitch = 4,
    kFormTransposition = 5,  // signed decimal, steps by octaves
    kFormWideNumber = 6,     // signed decimal, steps by hundreds
    kFormHex = 7,            // display only
    kFormUnsigned = 8,       // unsigned 16-bit decimal
    kFormTempo = 9,          // hundredths of a beat per minute
    kFormTempoRatio = 10,    // 1/64 units
    kFormDuration = 11,      // ticks, or quarter notes and ticks
    kFormTimeAmount = 12,    // signed ticks
    kFormTime = 13,          // 2 or 3 by timesAsSmpte()
    kFormMultiLine = 17,     // text with line breaks shown as "¶"
};

// What some forms need besides the value.
struct FormContext {
    SongHandle song = 0;    // forms 2, 3, 11, 12, 13
    int mbtFlag = 1;        // last argument of engFormatMbt: 1 dialogs and lists, 0 control bar
    int keySignature = 0;   // form 4: the signature that spells the pitch
    bool anyOctave = true;  // form 4: "?" as the octave is accepted
};

// Bounds of a range-checked field (forms 1, 5, 6, 8, 9, 10); others ignore
// them. Form 8 takes both bounds as unsigned 16-bit numbers.
struct FieldBounds {
    int32_t low = std::numeric_limits<int32_t>::min();
    int32_t high = std::numeric_limits<int32_t>::max();
};

struct ParsedValue {
    std::optional<int32_t> value;   // empty: the entry is refused
    std::string replacementText;    // when not empty, the field is to show this text
};

// Form 13 shows SMPTE when set. The setter returns the previous setting.
bool timesAsSmpte();
bool setTimesAsSmpte(bool flag);

// The text of a value in forms 1..13; empty when the form has no number
// text or the engine cannot make one.
std::string formatValue(int form, int32_t value, const FormContext& context = {});

// Reads a value typed in forms 1..6 and 8..13; form 7 and the text forms
// refuse every entry.
ParsedValue parseValue(int form, std::string_view text, const FormContext& context = {},
                       FieldBounds bounds = {});

// Forms 0 and 17. Parsing cuts the text to maxChars characters without
// splitting a UTF-8 sequence.
std::string formatText(int form, std::string_view text);
std::string parseText(int form, std::string_view text,
                      size_t maxChars = std::numeric_limits<size_t>::max());

constexpr std::string_view kLineBreakMark = "\xC2\xB6";   // "¶"
