// The tempo map and the meter/key map: their edits, the real time of each
// tempo change and the first tick of each meter change, and the exact
// conversions between ticks and real time built on them.

#include <algorithm>

#include "engine/registry.h"
#include "engine/time_map.h"

using namespace engine_detail;

namespace {

constexpr int64_t kAttoPerNs = 1'000'000'000;

// Tempos outside the range cannot be inserted, but a song read from a file
// could hold one; the arithmetic never divides by zero.
int64_t tickDivisor(const Song& song, uint16_t tempo) {
    const int64_t bpm = std::clamp<int64_t>(tempo, kMinTempo, kMaxTempo);
    return bpm * std::max<int64_t>(song.timebase, 1);
}

bool tempoInRange(uint16_t tempo) { return tempo >= kMinTempo && tempo <= kMaxTempo; }

size_t tempoIndexAt(const Song& song, uint32_t time) {
    auto it = std::upper_bound(song.tempos.begin(), song.tempos.end(), time,
                               [](uint32_t t, const TempoChange& c) { return t < c.time; });
    return it == song.tempos.begin() ? 0 : size_t(it - song.tempos.begin()) - 1;
}

bool validMeterWord(uint32_t word) {
    const int beats = int(word & 0xFF);
    const int unit = int((word >> 8) & 0xFF);
    const int key = int16_t(word >> 16);
    return beats >= 1 && unit <= 5 && key >= -7 && key <= 7;
}

}  // namespace

namespace engine_detail {

// ---- real time -------------------------------------------------------------

void rebuildTempoTimes(Song& song) {
    auto& tempos = song.tempos;
    if (tempos.empty()) return;
    auto byTime = [](const TempoChange& a, const TempoChange& b) { return a.time < b.time; };
    if (!std::is_sorted(tempos.begin(), tempos.end(), byTime))
        std::stable_sort(tempos.begin(), tempos.end(), byTime);
    tempos[0].time = 0;   // the first tempo is in effect from the start
    tempos[0].startNs = 0;
    // A running sum in attoseconds, each segment rounded up: after i segments
    // it lies less than i as above the exact time. Taking those off before
    // rounding up to whole ns gives the exact time rounded up, for the 1st
    // change as for the 1000th (unless it lies less than i as above a whole ns).
    Int128 startAtto = 0;
    for (size_t i = 1; i < tempos.size(); ++i) {
        const TempoChange& prev = tempos[i - 1];
        const Int128 ticks = tempos[i].time - prev.time;
        startAtto += ceilDiv(ticks * kTickNsScale * kAttoPerNs, tickDivisor(song, prev.tempo));
        // Two changes at one time (a timebase change can merge them) never step back.
        tempos[i].startNs = std::max(prev.startNs, int64_t(ceilDiv(startAtto - Int128(i), kAttoPerNs)));
    }
}

ExactNs exactTickTime(const Song& song, uint32_t time) {
    if (song.tempos.empty()) return {};
    const TempoChange& c = song.tempos[tempoIndexAt(song, time)];
    const int64_t q = tickDivisor(song, c.tempo);
    return {Int128(c.startNs) * q + Int128(time - c.time) * kTickNsScale, q};
}

uint32_t firstTickAtOrAfter(const Song& song, Int128 num, Int128 den) {
    const auto& tempos = song.tempos;
    if (num <= 0 || tempos.empty()) return 0;
    // The last change that starts before the target; the first one starts at 0.
    auto after = std::partition_point(tempos.begin(), tempos.end(), [&](const TempoChange& c) {
        return Int128(c.startNs) * den < num;
    });
    const TempoChange& c = *(after - 1);
    const Int128 q = tickDivisor(song, c.tempo);
    Int128 tick = c.time + ceilDiv((num - Int128(c.startNs) * den) * q, Int128(kTickNsScale) * den);
    // The next change starts at or after the target, so its time is an answer.
    if (after != tempos.end()) tick = std::min<Int128>(tick, after->time);
    return uint32_t(std::min<Int128>(tick, kMaxTime));
}

int64_t ticksToNs(const Song& song, uint32_t time) {
    const ExactNs t = exactTickTime(song, std::min(time, kMaxTime));
    return int64_t(floorDiv(t.num, t.den));
}

uint32_t nsToTicks(const Song& song, int64_t ns) { return firstTickAtOrAfter(song, ns, 1); }

FrameRate frameRate(int format) {
    switch (format) {
        case 24: return {24, 1, 24, false};
        case 25: return {25, 1, 25, false};
        case 29: return {30000, 1001, 30, true};
        default: return {30, 1, 30, false};
    }
}

// The first whole ns inside the frame, counted from 00:00:00:00.
int64_t smpteOffsetNs(int format, int32_t offsetFrames) {
    const FrameRate rate = frameRate(format);
    return int64_t(ceilDiv(Int128(offsetFrames) * kNsPerSecond * rate.den, rate.num));
}

void retimeLockedMarkers(Song& song) {
    const int64_t offsetNs = smpteOffsetNs(song.smpteFormat, song.smpteOffset);
    for (Marker& m : song.markers) {
        if (m.flags & kMarkerLocked)
            m.time = nsToTicks(song, m.realNs - offsetNs);   // clamped to 0..kMaxTime
        else
            m.realNs = ticksToNs(song, m.time) + offsetNs;
    }
    sortMarkers(song);
}

// ---- meters ------------------------------------------------------------------

int meterBeats(uint32_t word) { return std::max(int(word & 0xFF), 1); }

int meterUnitCode(uint32_t word) {
    const int code = int((word >> 8) & 0xFF);
    return code <= 5 ? code : 2;
}

uint32_t beatTicks(const Song& song, uint32_t word) {
    // Every timebase is a multiple of 8, so even a 32nd is a whole tick count.
    return std::max<uint32_t>((4u * song.timebase) >> meterUnitCode(word), 1);
}

uint32_t measureTicks(const Song& song, uint32_t word) {
    return uint32_t(meterBeats(word)) * beatTicks(song, word);
}

void rebuildMeterTicks(Song& song) {
    auto& meters = song.meters;
    if (meters.empty()) return;
    auto byMeasure = [](const MeterChange& a, const MeterChange& b) { return a.measure < b.measure; };
    if (!std::is_sorted(meters.begin(), meters.end(), byMeasure))
        std::stable_sort(meters.begin(), meters.end(), byMeasure);
    meters[0].measure = 1;   // the first meter is in effect from the start
    meters[0].startTick = 0;
    // A change whose measure lies beyond 32 bits of ticks saturates; it lies
    // past kMaxTime either way and never applies to a tick time.
    for (size_t i = 1; i < meters.size(); ++i) {
        const MeterChange& prev = meters[i - 1];
        const int64_t start = int64_t(prev.startTick) +
                              int64_t(meters[i].measure - prev.measure) * measureTicks(song, prev.word);
        meters[i].startTick = uint32_t(std::min<int64_t>(start, UINT32_MAX));
    }
}

size_t meterIndexAtTick(const Song& song, uint32_t time) {
    auto it = std::upper_bound(song.meters.begin(), song.meters.end(), time,
                               [](uint32_t t, const MeterChange& c) { return t < c.startTick; });
    return it == song.meters.begin() ? 0 : size_t(it - song.meters.begin()) - 1;
}

size_t meterIndexAtMeasure(const Song& song, int64_t measure) {
    auto it = std::upper_bound(song.meters.begin(), song.meters.end(), measure,
                               [](int64_t m, const MeterChange& c) { return m < c.measure; });
    return it == song.meters.begin() ? 0 : size_t(it - song.meters.begin()) - 1;
}

}  // namespace engine_detail

// ---- tempo map -------------------------------------------------------------------

uint16_t engGetMinTempo() { return kMinTempo; }
uint16_t engGetMaxTempo() { return kMaxTempo; }

int engGetTempoCount(SongHandle handle) {
    Song* song = lookupSong(handle);
    return song ? int(song->tempos.size()) : 0;
}

int engFindTempo(SongHandle handle, uint32_t time) {
    Song* song = lookupSong(handle);
    return song ? int(tempoIndexAt(*song, time)) : 0;
}

uint16_t engGetTempoByIndex(SongHandle handle, int index, uint32_t* time) {
    Song* song = lookupSong(handle);
    if (!song || index < 0 || size_t(index) >= song->tempos.size()) return 0;
    const TempoChange& c = song->tempos[size_t(index)];
    if (time) *time = c.time;
    return c.tempo;
}

uint16_t engGetTempoAt(SongHandle handle, uint32_t time) {
    Song* song = lookupSong(handle);
    if (!song || song->tempos.empty()) return 0;
    return song->tempos[tempoIndexAt(*song, time)].tempo;
}

int engSetTempoAt(SongHandle handle, uint32_t time, uint16_t tempo) {
    Song* song = lookupSong(handle);
    if (!song || song->tempos.empty() || !tempoInRange(tempo)) return 0;
    song->tempos[tempoIndexAt(*song, time)].tempo = tempo;
    rebuildTempoTimes(*song);
    retimeLockedMarkers(*song);   // locked markers keep their real time
    return 1;
}

int engInsertTempo(SongHandle handle, uint32_t time, uint16_t tempo) {
    Song* song = lookupSong(handle);
    if (!song || !tempoInRange(tempo)) return 0;
    time = std::min(time, kMaxTime);
    auto& tempos = song->tempos;
    auto at = std::lower_bound(tempos.begin(), tempos.end(), time,
                               [](const TempoChange& c, uint32_t t) { return c.time < t; });
    if (at != tempos.end() && at->time == time) {
        at->tempo = tempo;
    } else if (!tryAllocate([&] { tempos.insert(at, TempoChange{time, tempo, 0}); })) {
        return 0;
    }
    rebuildTempoTimes(*song);
    retimeLockedMarkers(*song);   // locked markers keep their real time
    return 1;
}

int engDeleteTempo(SongHandle handle, uint32_t time) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    const size_t index = tempoIndexAt(*song, time);
    if (index == 0) return 0;   // the first tempo stays
    song->tempos.erase(song->tempos.begin() + ptrdiff_t(index));
    rebuildTempoTimes(*song);
    retimeLockedMarkers(*song);   // locked markers keep their real time
    return 1;
}

void engTempoMapChanged(SongHandle handle) {
    Song* song = lookupSong(handle);
    if (!song) return;
    rebuildTempoTimes(*song);
    retimeLockedMarkers(*song);
}

// ---- meter/key map -----------------------------------------------------------------

int engGetMeterCount(SongHandle handle) {
    Song* song = lookupSong(handle);
    return song ? int(song->meters.size()) : 0;
}

uint32_t engGetMeterByIndex(SongHandle handle, int index, int* measure) {
    Song* song = lookupSong(handle);
    if (!song || index < 0 || size_t(index) >= song->meters.size()) return 0;
    const MeterChange& c = song->meters[size_t(index)];
    if (measure) *measure = c.measure;
    return c.word;
}

uint32_t engGetMeterAt(SongHandle handle, uint32_t time) {
    Song* song = lookupSong(handle);
    if (!song || song->meters.empty()) return 0;
    return song->meters[meterIndexAtTick(*song, time)].word;
}

int engInsertMeter(SongHandle handle, int measure, uint32_t meter) {
    Song* song = lookupSong(handle);
    if (!song || measure < 1 || !validMeterWord(meter)) return 0;
    auto& meters = song->meters;
    auto at = std::lower_bound(meters.begin(), meters.end(), measure,
                               [](const MeterChange& c, int m) { return c.measure < m; });
    if (at != meters.end() && at->measure == measure) {
        at->word = meter;
    } else if (!tryAllocate([&] { meters.insert(at, MeterChange{measure, meter, 0}); })) {
        return 0;
    }
    rebuildMeterTicks(*song);
    return 1;
}

int engDeleteMeter(SongHandle handle, int measure) {
    Song* song = lookupSong(handle);
    if (!song || measure <= 1) return 0;   // the first meter stays
    auto& meters = song->meters;
    auto at = std::lower_bound(meters.begin(), meters.end(), measure,
                               [](const MeterChange& c, int m) { return c.measure < m; });
    if (at == meters.end() || at->measure != measure) return 0;
    meters.erase(at);
    rebuildMeterTicks(*song);
    return 1;
}

int engEnumMeters(SongHandle handle, MeterEnumCallback callback, void* user) {
    if (!lookupSong(handle) || !callback) return 0;
    // Looked up afresh on every step: the callback may edit the map or free the song.
    for (size_t i = 0;; ++i) {
        Song* song = lookupSong(handle);
        if (!song || i >= song->meters.size()) break;
        const MeterChange c = song->meters[i];
        if (!callback(c.measure, c.word, c.startTick, user)) break;
    }
    return 1;
}
