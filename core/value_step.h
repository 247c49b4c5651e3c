#pragma once
// Keyboard stepping of a field's value by its binding kind, and the
// characters each kind accepts.

#include <cstdint>

#include "engine/types.h"

// The stepping keys: "+" and "-" the small step, "]" and "[" the large one;
// a tempo also steps by 0.10 with ")" "(" and by 0.01 with "}" "{".
// True when the key is a stepping key for the kind (the value may stay as
// it was); false when the field should treat the key as typing. Kind 13 is
// form 2 or 3 by timesAsSmpte(). The song gives the beats, frames and
// timebase of the time kinds.
bool stepValue(char key, int kind, int16_t bound1, int16_t bound2, int32_t* value, SongHandle song);

// Whether a character may be typed into a field of that kind.
bool keyAllowed(char32_t character, int kind);

// The key of a pitch class (128..139) among keys 116..127.
int topKeyOfPitchClass(int pitchClassValue);
