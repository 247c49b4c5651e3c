/*
 * Steps a field's value in answer to one key and tells which characters a field may take, both by
 * the field's kind. Kinds with fixed amounts share boundedStep; the musical kinds have their own
 * step functions, some of which ask the engine where beats and frames lie in the song. Both entry
 * points first resolve kFormTime through effectiveKind, so the code after that sees only MBT or
 * SMPTE. The new value is written back in place, and nothing is kept between calls.
 */
#include "core/value_step.h"

#include <algorithm>
#include <string_view>

#include "core/binding.h"
#include "core/text_forms.h"
#include "engine/engine.h"

namespace {

constexpr int64_t kLargestAmount = kMaxTime;   // time amounts: -0x00FFFFFF..0x00FFFFFF
constexpr int64_t kSmallestAmount = -int64_t(kMaxTime);
constexpr int kPitchClassFirst = 128;
constexpr int kPitchClassLast = 139;

bool isStepKey(char key) { return key == '+' || key == '-' || key == '[' || key == ']'; }
bool isTempoKey(char key) { return key == ')' || key == '(' || key == '}' || key == '{'; }

// A bounded step: up to high or down to low, never past them; a value
// outside the bounds comes back inside.
int64_t boundedStep(int64_t value, int64_t delta, int64_t low, int64_t high) {
    int64_t stepped = value + delta;
    if (delta > 0 && high - value < delta) stepped = high;
    if (delta < 0 && value - low < -delta) stepped = low;
    // std::clamp needs low <= high, so reversed bounds skip it and only the limit in the direction
    // of the step applies. Otherwise it also pulls in a value from outside: with 0..127, 200
    // stepped down by 1 gives 199, then 127.
    return low <= high ? std::clamp(stepped, low, high) : stepped;
}

struct NumberSteps {
    int small;
    int large;
};

// Kinds stepped by fixed amounts within their bounds.
bool numberSteps(int kind, NumberSteps* steps) {
    switch (kind) {
    case kFormNumber:
    case kFormUnsigned:
    case kFormTempoRatio: *steps = {1, 10}; return true;
    case kFormWideNumber: *steps = {1, 100}; return true;
    case kFormHex: *steps = {1, 16}; return true;
    case kFormTempo: *steps = {100, 1000}; return true;
    default: return false;
    }
}

struct Range {
    int64_t low;
    int64_t high;
};

// For unsigned and hex kinds the bits of a bound are read as unsigned, so -1 means 65535. numberOf
// must read the value the same way, or the two could not be compared.
Range boundsOf(int kind, int16_t bound1, int16_t bound2) {
    if (kind == kFormUnsigned || kind == kFormHex) return {uint16_t(bound1), uint16_t(bound2)};
    return {bound1, bound2};
}

int64_t numberOf(int kind, int32_t value) {
    if (kind == kFormUnsigned || kind == kFormHex) return uint16_t(value);
    return int16_t(value);
}

int64_t stepDelta(char key, NumberSteps steps) {
    switch (key) {
    case '+': return steps.small;
    case '-': return -steps.small;
    case ']': return steps.large;
    default: return -steps.large;
    }
}

// Finer than stepDelta: with both key sets a tempo moves by 1, 10, 100 or 1000. Any other key
// would act as '{', so isTempoKey has to be tested first.
int32_t tempoKeyDelta(char key) {
    switch (key) {
    case ')': return 10;
    case '(': return -10;
    case '}': return 1;
    default: return -1;
    }
}

uint32_t clampTime(int64_t time) { return uint32_t(std::clamp<int64_t>(time, 0, kMaxTime)); }

// The bounds are not limits here but the small and large step; 0 means one tick and one beat.
// Steps down by an amount are all or nothing: with a small step of 10, time 7 stays 7, while steps
// up stop at kMaxTime.
int32_t stepMbt(char key, int16_t bound1, int16_t bound2, uint32_t time, SongHandle song) {
    const uint32_t small = bound1 == 0 ? 1u : uint16_t(bound1);
    const uint32_t large = uint16_t(bound2);
    switch (key) {
    case '+': return int32_t(clampTime(int64_t(time) + small));
    case '-': return int32_t(time >= small ? time - small : time);
    case ']': return int32_t(large ? clampTime(int64_t(time) + large) : clampTime(engNextBeat(song, time)));
    default:
        if (large) return int32_t(time >= large ? time - large : time);
        return int32_t(clampTime(engPrevBeat(song, time)));
    }
}

int32_t stepSmpte(char key, uint32_t time, SongHandle song) {
    const int32_t frames = engTicksToFrames(song, time);
    switch (key) {
    case '+': return int32_t(clampTime(engFramesToTicks(song, frames + 1, 1)));
    case '-':
        if (frames <= engGetSmpteOffset(song)) return int32_t(time);
        return int32_t(clampTime(engFramesToTicks(song, frames - 1, 1)));
    default: {
        int32_t h = 0, m = 0, s = 0, f = 0;
        engFramesToHmsf(song, frames, &h, &m, &s, &f);
        if (key == '[') {
            // Nothing is borrowed from the minute at second 0.
            if (s == 0) return int32_t(time);
            --s;
        } else {
            ++s;
        }
        // Frames are dropped, so large steps land on whole seconds: from second 5, frame 12, ']'
        // asks for second 6, frame 0. From second 59 it passes 60 and leaves the carry to the
        // conversion.
        const int32_t moved = engHmsfToFrames(song, h, m, s, 0, 1);
        return int32_t(clampTime(engFramesToTicks(song, moved, 1)));
    }
    }
}

int32_t stepPitch(char key, int32_t value) {
    const bool pitchClass = value >= kPitchClassFirst && value <= kPitchClassLast;
    if (pitchClass && key == '[') return topKeyOfPitchClass(value);
    // Any other step on a pitch class starts from its key among the top ones.
    const int64_t key0 = pitchClass ? topKeyOfPitchClass(value) : std::clamp<int32_t>(value, 0, 127);
    switch (key) {
    case '+': return int32_t(boundedStep(key0, 1, 0, 127));
    case '-': return int32_t(boundedStep(key0, -1, 0, 127));
    // An octave is taken whole or not at all: 115 goes to 127, 116 stays. Top keys lie in
    // 116..127, so ']' turns a pitch class into just its top key.
    case ']': return int32_t(127 - key0 > 11 ? key0 + 12 : key0);
    default: return int32_t(key0 > 11 ? key0 - 12 : key0);
    }
}

int32_t stepTransposition(char key, int16_t bound1, int16_t bound2, int32_t value) {
    const int64_t v = int16_t(value);
    switch (key) {
    case '+': return int32_t(boundedStep(v, 1, bound1, bound2));
    case '-': return int32_t(boundedStep(v, -1, bound1, bound2));
    case ']': return int32_t(bound2 - v > 11 ? v + 12 : v);
    default: return int32_t(v - bound1 > 11 ? v - 12 : v);
    }
}

int32_t stepDuration(char key, int16_t bound1, int16_t bound2, int32_t value, SongHandle song) {
    constexpr int64_t kLongest = 65535;
    // A duration field without bounds spans every duration.
    Range range{uint16_t(bound1), uint16_t(bound2)};
    // Left at 0..0, the range would clamp every small step to 0.
    if (range.low == 0 && range.high == 0) range.high = kLongest;
    const int64_t v = uint16_t(value);
    // The large step follows the song's resolution: a timebase of 480 gives 120.
    const int64_t quarterQuarter = engGetTimebase(song) / 4;
    switch (key) {
    case '+': return int32_t(boundedStep(v, 1, range.low, range.high));
    case '-': return int32_t(boundedStep(v, -1, range.low, range.high));
    case ']': return int32_t(v < kLongest - quarterQuarter ? v + quarterQuarter : kLongest);
    default: return int32_t(v > quarterQuarter ? v - quarterQuarter : 0);
    }
}

int32_t stepTimeAmount(char key, int32_t value, SongHandle song) {
    const int64_t v = value;
    switch (key) {
    case '+': return int32_t(v < kLargestAmount ? v + 1 : v);
    case '-': return int32_t(v > kSmallestAmount ? v - 1 : v);
    case ']': {
        const int64_t secondBeat = engMbtToTicks(song, 1, 2, 0);
        // The step is 10 until that would reach the second beat of the song, then it goes to the
        // next beat. With that beat at 480, 469 gives 479, but 470 asks engNextBeat.
        if (v + 10 >= secondBeat) return int32_t(std::min<int64_t>(engNextBeat(song, clampTime(v)), kLargestAmount));
        return int32_t(std::min(v + 10, kLargestAmount));
    }
    default: {
        const int64_t thirdBeat = engMbtToTicks(song, 1, 3, 0);
        if (v >= thirdBeat) return int32_t(engPrevBeat(song, clampTime(v)));
        return int32_t(std::max(v - 10, kSmallestAmount));
    }
    }
}

int effectiveKind(int kind) {
    // Read on each call, so a changed time display counts from the next key.
    if (kind == kFormTime) return timesAsSmpte() ? kFormSmpte : kFormMbt;
    return kind;
}

}  // namespace

int topKeyOfPitchClass(int pitchClassValue) {
    const int pitchClass = (pitchClassValue - kPitchClassFirst) % 12;
    // The highest key is 127 = 120 + 7, so classes 8 to 11 have their top key an octave lower: 135
    // gives 127, 136 gives 116.
    return pitchClass >= 8 ? 108 + pitchClass : 120 + pitchClass;
}

// False means that the key or the kind is not one for stepping. True does not promise a change: a
// tempo key on another kind, or a value already at its limit, also gives true.
bool stepValue(char key, int kind, int16_t bound1, int16_t bound2, int32_t* value, SongHandle song) {
    kind = effectiveKind(kind);
    if (kind == kFormText || kind == kFormMultiLine || kind < 0 || kind > kBindOwnControl18) return false;
    if (!isStepKey(key) && !isTempoKey(key)) return false;
    if (isTempoKey(key)) {
        if (kind != kFormTempo) return true;
        const Range range = boundsOf(kind, bound1, bound2);
        *value = int32_t(boundedStep(numberOf(kind, *value), tempoKeyDelta(key), range.low, range.high));
        return true;
    }
    if (kind >= kBindTrackList) return true;

    NumberSteps steps{};
    if (numberSteps(kind, &steps)) {
        const Range range = boundsOf(kind, bound1, bound2);
        *value = int32_t(boundedStep(numberOf(kind, *value), stepDelta(key, steps), range.low, range.high));
        return true;
    }
    switch (kind) {
    // The value is read as unsigned before the clamp, so a negative one becomes kMaxTime, not 0.
    case kFormMbt: *value = stepMbt(key, bound1, bound2, clampTime(uint32_t(*value)), song); break;
    case kFormSmpte: *value = stepSmpte(key, clampTime(uint32_t(*value)), song); break;
    case kFormPitch: *value = stepPitch(key, *value); break;
    case kFormTransposition: *value = stepTransposition(key, bound1, bound2, *value); break;
    case kFormDuration: *value = stepDuration(key, bound1, bound2, *value, song); break;
    case kFormTimeAmount: *value = stepTimeAmount(key, *value, song); break;
    default: break;
    }
    return true;
}

bool keyAllowed(char32_t character, int kind) {
    kind = effectiveKind(kind);
    switch (kind) {
    case kFormText:
    case kFormMultiLine:
    case kFormWideNumber:
    case kFormUnsigned:
    case kFormTempoRatio:
    case kFormDuration: return true;
    default: break;
    }
    if (kind >= kBindTrackList) return true;
    // Digits pass before the kind is looked up, so a kind without a case below takes digits alone.
    if (character >= '0' && character <= '9') return true;
    // Has to precede the cast to char, which could cut a wide character down to a listed one:
    // U+0161 would become 'a'.
    if (character > 0x7F) return false;
    char c = char(character);
    if (kind == kFormPitch && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::string_view extra;
    switch (kind) {
    case kFormNumber:
    case kFormTransposition: extra = "-+"; break;
    case kFormMbt:
    case kFormSmpte: extra = ": |."; break;
    case kFormTimeAmount: extra = ": |.-+"; break;
    case kFormHex: extra = "abcdef"; break;
    case kFormTempo: extra = "-+."; break;
    case kFormPitch: extra = "\"b #xabcdefg ?"; break;
    default: return false;
    }
    return extra.find(c) != std::string_view::npos;
}
