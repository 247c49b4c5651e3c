#pragma once
// Exact real-time and meter arithmetic shared by the time map, the
// conversions and the time texts. Not for callers outside the engine.
//
// Real time is kept exact within a tempo segment: the time of a tick is
// the rational (startNs × q + ticks × kTickNsScale) / q nanoseconds, with
// q = tempo × timebase. Only the start of each segment is rounded (up, to
// the next whole ns), and that rounding is computed from an exact running
// sum, so it stays below 1 ns however many changes come before.

#include <cstddef>
#include <cstdint>

#include "engine/internal.h"

namespace engine_detail {

__extension__ using Int128 = __int128;

// One tick lasts kTickNsScale / (tempo × timebase) ns: 60 s in ns times
// 100, since tempos are in hundredths of a beat per minute.
constexpr int64_t kTickNsScale = 6'000'000'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr uint16_t kMinTempo = 800;     // 8.00 BPM
constexpr uint16_t kMaxTempo = 50000;   // 500.00 BPM

inline Int128 floorDiv(Int128 a, Int128 b) {   // b > 0
    Int128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline Int128 ceilDiv(Int128 a, Int128 b) {    // b > 0
    Int128 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// A real time of num / den ns from the song start (den > 0).
struct ExactNs {
    Int128 num = 0;
    Int128 den = 1;
};
ExactNs exactTickTime(const Song& song, uint32_t time);
// The first tick whose real time is at or after num / den ns, clamped to kMaxTime.
uint32_t firstTickAtOrAfter(const Song& song, Int128 num, Int128 den);

// Frames per second as num / den; labelFps is the frame count of a labelled
// second (30 for drop frame, whose real rate is 30000/1001).
struct FrameRate {
    int64_t num = 30;
    int64_t den = 1;
    int labelFps = 30;
    bool dropFrame = false;
};
// 24, 25, 29 (30 drop-frame), 30 (30 non-drop); any other code counts as 30.
FrameRate frameRate(int format);

// Meter words read defensively: 0 beats count as 1, unit codes above 5
// (beyond a 32nd) as a quarter note.
int meterBeats(uint32_t word);
int meterUnitCode(uint32_t word);
uint32_t beatTicks(const Song& song, uint32_t word);
uint32_t measureTicks(const Song& song, uint32_t word);
size_t meterIndexAtTick(const Song& song, uint32_t time);
size_t meterIndexAtMeasure(const Song& song, int64_t measure);

}  // namespace engine_detail
