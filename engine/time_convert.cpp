// Conversions between tick times and measure:beat:tick, musical
// boundaries, timebases and SMPTE frames. Every lookup is a binary search
// over the meter or tempo map; all arithmetic is integer.

#include <algorithm>
#include <limits>

#include "engine/registry.h"
#include "engine/time_map.h"

using namespace engine_detail;

namespace {

uint32_t clampTime(int64_t t) { return uint32_t(std::clamp<int64_t>(t, 0, kMaxTime)); }

struct MeterPosition {
    const MeterChange* change;
    uint32_t beatLength;
    uint32_t measureLength;
    uint32_t sinceChange;   // ticks from the change's first tick
};

MeterPosition meterPosition(const Song& song, uint32_t time) {
    const MeterChange& c = song.meters[meterIndexAtTick(song, time)];
    return {&c, beatTicks(song, c.word), measureTicks(song, c.word), time - c.startTick};
}

// Meter changes fall on measure starts, so every measure and beat boundary
// is a whole number of lengths from the change in effect.
uint32_t measureStart(const Song& song, uint32_t time) {
    const MeterPosition p = meterPosition(song, time);
    return time - p.sinceChange % p.measureLength;
}

uint32_t beatStart(const Song& song, uint32_t time) {
    const MeterPosition p = meterPosition(song, time);
    return time - p.sinceChange % p.beatLength;
}

uint32_t nextMeasure(const Song& song, uint32_t time) {
    const MeterPosition p = meterPosition(song, time);
    return clampTime(int64_t(time) - p.sinceChange % p.measureLength + p.measureLength);
}

uint32_t nextBeat(const Song& song, uint32_t time) {
    const MeterPosition p = meterPosition(song, time);
    return clampTime(int64_t(time) - p.sinceChange % p.beatLength + p.beatLength);
}

const Song* songWithMaps(SongHandle handle) {
    const Song* song = lookupSong(handle);
    return song && !song->meters.empty() && !song->tempos.empty() ? song : nullptr;
}

// Frame counts from labels and back. A drop-frame label index counts 30
// labels a second; labels 00 and 01 of every minute not divisible by 10
// name no frame.
constexpr int64_t kDropLabelsPerMinute = 1800;
constexpr int64_t kDropFramesPer10Minutes = 17982;
constexpr int64_t kDropFramesPerMinute = 1798;

int64_t dropFrameFromLabel(int64_t label) {
    const int64_t minutes = label / kDropLabelsPerMinute;
    int64_t inMinute = label % kDropLabelsPerMinute;
    if (minutes % 10 != 0 && inMinute < 2) inMinute = 2;   // the next real frame
    return minutes * kDropLabelsPerMinute + inMinute - 2 * (minutes - minutes / 10);
}

int64_t dropLabelFromFrame(int64_t frame) {
    const int64_t tens = frame / kDropFramesPer10Minutes;
    const int64_t inTens = frame % kDropFramesPer10Minutes;
    int64_t label = frame + 18 * tens;
    if (inTens >= 2) label += 2 * ((inTens - 2) / kDropFramesPerMinute);
    return label;
}

bool isDroppedLabel(int64_t m, int64_t s, int64_t f) { return m % 10 != 0 && s == 0 && f < 2; }

}  // namespace

// ---- measure:beat:tick ---------------------------------------------------------

// Beats and ticks beyond their measure or beat carry over with the lengths
// of the meter in effect at the measure given.
uint32_t engMbtToTicks(SongHandle handle, int32_t measure, int32_t beat, int32_t tick) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    const MeterChange& c = song->meters[meterIndexAtMeasure(*song, measure)];
    const int64_t t = int64_t(c.startTick) +
                      (int64_t(measure) - c.measure) * measureTicks(*song, c.word) +
                      (int64_t(beat) - 1) * beatTicks(*song, c.word) + tick;
    return clampTime(t);
}

void engTicksToMbt(SongHandle handle, uint32_t time, int32_t* measure, int32_t* beat,
                   int32_t* tick) {
    int32_t m = 0, b = 0, t = 0;   // 0:0:0 tells a bad handle
    if (const Song* song = songWithMaps(handle)) {
        const MeterPosition p = meterPosition(*song, std::min(time, kMaxTime));
        const uint32_t inMeasure = p.sinceChange % p.measureLength;
        m = p.change->measure + int32_t(p.sinceChange / p.measureLength);
        b = int32_t(inMeasure / p.beatLength) + 1;
        t = int32_t(inMeasure % p.beatLength);
    }
    if (measure) *measure = m;
    if (beat) *beat = b;
    if (tick) *tick = t;
}

int32_t engTicksToMeasure(SongHandle handle, uint32_t time) {
    int32_t measure = 0;
    engTicksToMbt(handle, time, &measure, nullptr, nullptr);
    return measure;
}

uint32_t engNextMeasure(SongHandle handle, uint32_t time) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    return time >= kMaxTime ? kMaxTime : nextMeasure(*song, time);
}

uint32_t engPrevMeasure(SongHandle handle, uint32_t time) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    time = std::min(time, kMaxTime);
    return time == 0 ? 0 : measureStart(*song, time - 1);
}

uint32_t engNextBeat(SongHandle handle, uint32_t time) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    return time >= kMaxTime ? kMaxTime : nextBeat(*song, time);
}

uint32_t engPrevBeat(SongHandle handle, uint32_t time) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    time = std::min(time, kMaxTime);
    return time == 0 ? 0 : beatStart(*song, time - 1);
}

// Rounded to the nearest tick, halves up.
uint32_t engRescaleTicks(uint32_t ticks, uint32_t from, uint32_t to) {
    if (from == 0) return ticks;
    const uint64_t scaled = (uint64_t(ticks) * to + from / 2) / from;
    return uint32_t(std::min<uint64_t>(scaled, UINT32_MAX));
}

// ---- SMPTE frames ------------------------------------------------------------------
// Frames count from 00:00:00:00; the song starts at frame smpteOffset.

int32_t engTicksToFrames(SongHandle handle, uint32_t time) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    const FrameRate rate = frameRate(song->smpteFormat);
    const ExactNs t = exactTickTime(*song, std::min(time, kMaxTime));
    const Int128 frames = floorDiv(t.num * rate.num, t.den * kNsPerSecond * rate.den) + song->smpteOffset;
    return int32_t(std::min<Int128>(frames, std::numeric_limits<int32_t>::max()));
}

// flag: every caller passes 1; any value gives the first tick at or after
// the frame's start.
uint32_t engFramesToTicks(SongHandle handle, int32_t frames, int) {
    const Song* song = songWithMaps(handle);
    if (!song) return 0;
    const FrameRate rate = frameRate(song->smpteFormat);
    const int64_t fromStart = int64_t(frames) - song->smpteOffset;
    if (fromStart <= 0) return 0;
    return firstTickAtOrAfter(*song, Int128(fromStart) * kNsPerSecond * rate.den, rate.num);
}

// Negative frame counts show as 00:00:00:00; hours do not wrap at 24.
void engFramesToHmsf(SongHandle handle, int32_t frames, int32_t* h, int32_t* m, int32_t* s,
                     int32_t* f) {
    const Song* song = lookupSong(handle);
    int64_t label = 0;
    int fps = 30;
    if (song && frames > 0) {
        const FrameRate rate = frameRate(song->smpteFormat);
        fps = rate.labelFps;
        label = rate.dropFrame ? dropLabelFromFrame(frames) : frames;
    }
    const int64_t seconds = label / fps;
    if (h) *h = int32_t(seconds / 3600);
    if (m) *m = int32_t(seconds / 60 % 60);
    if (s) *s = int32_t(seconds % 60);
    if (f) *f = int32_t(label % fps);
}

// flag 1 (time fields): fields beyond their range carry over, a total below
// zero gives frame 0, and a drop-frame label that names no frame (mm:00:00
// or mm:00:01 outside every tenth minute) moves to the next real frame.
// flag 0 (the SMPTE offset): the label must name a frame exactly, with
// 0 <= m, s < 60 and 0 <= f < the label rate, else the answer is -1.
// A frame count beyond 32 bits is clamped (flag 1) or refused (flag 0).
int32_t engHmsfToFrames(SongHandle handle, int32_t h, int32_t m, int32_t s, int32_t f, int flag) {
    const bool strict = flag == 0;
    const Song* song = lookupSong(handle);
    if (!song) return strict ? -1 : 0;
    const FrameRate rate = frameRate(song->smpteFormat);
    if (strict && (h < 0 || m < 0 || m >= 60 || s < 0 || s >= 60 || f < 0 || f >= rate.labelFps ||
                   (rate.dropFrame && isDroppedLabel(m, s, f))))
        return -1;
    // At most 2^31 × 108,000 in magnitude: no overflow in 64 bits.
    const int64_t label = ((int64_t(h) * 60 + m) * 60 + s) * rate.labelFps + f;
    if (label <= 0) return 0;
    const int64_t frames = rate.dropFrame ? dropFrameFromLabel(label) : label;
    if (frames > std::numeric_limits<int32_t>::max()) return strict ? -1 : std::numeric_limits<int32_t>::max();
    return int32_t(frames);
}
