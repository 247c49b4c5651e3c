// Copying a range of the tempo map, the meter/key map or the markers into
// another song (the clipboard, an undo step), optionally cutting it out of
// the source, and exchanging whole maps between two songs.
//
// A copy replaces the target's map. Each new map is built completely
// before anything is changed, so running out of memory changes nothing.

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/registry.h"
#include "engine/time_map.h"

using namespace engine_detail;

namespace {

void setChanged(int* changed, bool value) {
    if (changed) *changed = value ? 1 : 0;
}

// Both pointers are set even when the answer is false, and either may then be null. The same song
// twice is refused, since a copy would overwrite its own source.
bool twoSongs(SongHandle a, SongHandle b, Song** first, Song** second) {
    *first = lookupSong(a);
    *second = lookupSong(b);
    return *first && *second && a != b;
}

// Needed after each change of a tempo map. Entries made in this file carry startNs 0 until
// rebuildTempoTimes fills it in, and locked markers can be retimed only once those start times are
// right.
void finishTempoEdit(Song& song) {
    rebuildTempoTimes(song);
    retimeLockedMarkers(song);   // locked markers keep their real time
}

// Of neighbours with equal keys the last one stays.
template <typename T, typename Key>
void keepLastOfEqual(std::vector<T>& items, Key key) {
    // Only the item kept last is compared with the next one, so equal keys must already be
    // adjacent, as they are in time or measure order.
    std::vector<T> out;
    out.reserve(items.size());
    for (T& item : items) {
        if (!out.empty() && key(out.back()) == key(item))
            out.back() = std::move(item);
        else
            out.push_back(std::move(item));
    }
    items = std::move(out);
}

// ---- tempos ----------------------------------------------------------------

uint16_t tempoAt(const std::vector<TempoChange>& tempos, uint32_t time) {
    // The last change at or before time wins, which needs a non-empty map in time order. With
    // 12000 at 0 and 9000 at 960, time 959 gives 12000 and time 960 gives 9000.
    uint16_t tempo = tempos.front().tempo;
    for (const TempoChange& c : tempos) {
        if (c.time > time) break;
        tempo = c.tempo;
    }
    return tempo;
}

// The first entry carries the tempo in effect at from, so a change exactly at from is left out of
// the loop. For the range 960 to 1920, a change at 1440 lands at 480. Both ends belong to the
// range.
std::vector<TempoChange> tempoRange(const Song& src, uint32_t from, uint32_t thru) {
    std::vector<TempoChange> out{TempoChange{0, tempoAt(src.tempos, from), 0}};
    for (const TempoChange& c : src.tempos)
        if (c.time > from && c.time <= thru) out.push_back(TempoChange{c.time - from, c.tempo, 0});
    return out;
}

// The source without the range: the first change stays, and the tempo in
// effect after the range is kept there.
std::vector<TempoChange> tempoCut(const Song& src, uint32_t from, uint32_t thru, bool deleteHole) {
    // Example: 12000 at 0, 9000 at 960 and 6000 at 1920, cut from 480 thru 1439. The change at 960
    // goes, and 9000 is put in at 1440 because it was in effect there. With deleteHole the last
    // two then move back by 960, to 480 and 960.
    std::vector<TempoChange> out;
    for (size_t i = 0; i < src.tempos.size(); ++i) {
        const TempoChange& c = src.tempos[i];
        if (i == 0 || c.time < from || c.time > thru) out.push_back(c);
    }
    // A range that reaches kMaxTime has no later time whose tempo would need keeping.
    if (thru < kMaxTime) {
        const uint32_t after = thru + 1;
        const uint16_t tempo = tempoAt(src.tempos, after);
        const bool hasChange = std::any_of(out.begin(), out.end(),
                                           [&](const TempoChange& c) { return c.time == after; });
        // An entry is added only if the shortened map would give another tempo at this point, so
        // the cut leaves no redundant change.
        if (!hasChange && tempoAt(out, after) != tempo) {
            auto at = std::find_if(out.begin(), out.end(),
                                   [&](const TempoChange& c) { return c.time > after; });
            // Goes in front of the first later change, or at the end if there is none, which keeps
            // the time order that tempoAt relies on.
            out.insert(at, TempoChange{after, tempo, 0});
        }
    }
    if (deleteHole) {
        // Both ends are part of the range, hence the 1: 480 thru 1439 is 960 ticks long.
        const uint32_t length = thru - from + 1;
        for (TempoChange& c : out)
            if (c.time > thru) c.time -= length;
        // A cut from 0 thru 959 moves a change at 960 onto time 0, where the first change still
        // stands. The moved one comes later in the list and must win.
        keepLastOfEqual(out, [](const TempoChange& c) { return c.time; });
    }
    return out;
}

// ---- meters ------------------------------------------------------------------

constexpr int kMeterMapEnd = 0xFFFF;   // toMeasure at or above it: to the end of the map

// Same rule as tempoAt, by measure: the last change at or before it counts, and the map must be
// non-empty and in order.
uint32_t meterAt(const std::vector<MeterChange>& meters, int64_t measure) {
    uint32_t word = meters.front().word;
    for (const MeterChange& c : meters) {
        if (c.measure > measure) break;
        word = c.word;
    }
    return word;
}

// The end is exclusive here, and the result counts from measure 1: copying from measure 3, a
// change at measure 5 becomes measure 3.
std::vector<MeterChange> meterRange(const Song& src, int fromMeasure, int64_t toMeasure) {
    std::vector<MeterChange> out{MeterChange{1, meterAt(src.meters, fromMeasure), 0}};
    for (const MeterChange& c : src.meters)
        if (c.measure > fromMeasure && c.measure < toMeasure)
            out.push_back(MeterChange{c.measure - fromMeasure + 1, c.word, 0});
    return out;
}

std::vector<MeterChange> meterCut(const Song& src, int fromMeasure, int64_t toMeasure,
                                  bool deleteHole) {
    // Example: 4/4 at measure 1, 3/4 at 5 and 2/4 at 9, cut from 3 up to 7. The change at 5 goes
    // and 3/4 is put in at 7; with deleteHole the later two move back by 4, to measures 3 and 5.
    std::vector<MeterChange> out;
    for (size_t i = 0; i < src.meters.size(); ++i) {
        const MeterChange& c = src.meters[i];
        if (i == 0 || c.measure < fromMeasure || c.measure >= toMeasure) out.push_back(c);
    }
    // The cut runs to the end of the map, so there is no meter to keep after it and nothing to
    // move back.
    if (toMeasure >= INT_MAX) return out;
    const int after = int(toMeasure);
    const uint32_t word = meterAt(src.meters, after);
    const bool hasChange = std::any_of(out.begin(), out.end(),
                                       [&](const MeterChange& c) { return c.measure == after; });
    if (!hasChange && meterAt(out, after) != word) {
        auto at = std::find_if(out.begin(), out.end(),
                               [&](const MeterChange& c) { return c.measure > after; });
        out.insert(at, MeterChange{after, word, 0});
    }
    if (deleteHole) {
        // No 1 is added as for tempos, because toMeasure is already the first measure after the
        // range.
        const int length = after - fromMeasure;
        for (MeterChange& c : out)
            if (c.measure >= after) c.measure -= length;
        keepLastOfEqual(out, [](const MeterChange& c) { return c.measure; });
    }
    return out;
}

// ---- markers -------------------------------------------------------------------

bool inRange(const Marker& m, uint32_t from, uint32_t thru) { return m.time >= from && m.time <= thru; }

}  // namespace

int engCopyTempos(SongHandle srcHandle, SongHandle dstHandle, uint32_t from, uint32_t thru, int cut,
                  int deleteHole, int* changed) {
    // Set before the first early return, so a failed call reports 0 here as well.
    setChanged(changed, false);
    Song* src = nullptr;
    Song* dst = nullptr;
    if (!twoSongs(srcHandle, dstHandle, &src, &dst) || src->tempos.empty()) return 0;
    from = std::min(from, kMaxTime);
    thru = std::min(thru, kMaxTime);
    // Taken from the source before the cut changes it. A change exactly at from counts, so a range
    // starting at 0 reports the map's first entry too.
    const bool any = from <= thru && std::any_of(src->tempos.begin(), src->tempos.end(),
                                                 [&](const TempoChange& c) {
                                                     return c.time >= from && c.time <= thru;
                                                 });
    std::vector<TempoChange> copied;
    std::vector<TempoChange> remaining;
    const bool cutting = cut && from <= thru;
    const bool ok = tryAllocate([&] {
        // A range with from after thru is not a failure: the target gets a single entry with the
        // tempo in effect at from, and the source is left alone even if cut is set.
        copied = from <= thru ? tempoRange(*src, from, thru)
                              : std::vector<TempoChange>{TempoChange{0, tempoAt(src->tempos, from), 0}};
        if (cutting) remaining = tempoCut(*src, from, thru, deleteHole != 0);
    });
    if (!ok) return 0;
    dst->tempos = std::move(copied);
    finishTempoEdit(*dst);
    if (cutting) {
        src->tempos = std::move(remaining);
        finishTempoEdit(*src);
    }
    setChanged(changed, any);
    return 1;
}

int engCopyMeters(SongHandle srcHandle, SongHandle dstHandle, int fromMeasure, int toMeasure, int cut,
                  int deleteHole, int* changed) {
    setChanged(changed, false);
    Song* src = nullptr;
    Song* dst = nullptr;
    if (!twoSongs(srcHandle, dstHandle, &src, &dst) || src->meters.empty()) return 0;
    fromMeasure = std::max(fromMeasure, 1);
    // The open end becomes INT_MAX, the value meterCut tests for; 64 bits let the comparisons with
    // measures go without overflow.
    const int64_t to = toMeasure >= kMeterMapEnd ? int64_t(INT_MAX) : int64_t(toMeasure);
    const bool nonEmpty = to > fromMeasure;
    const bool any = nonEmpty && std::any_of(src->meters.begin(), src->meters.end(),
                                             [&](const MeterChange& c) {
                                                 return c.measure >= fromMeasure && c.measure < to;
                                             });
    std::vector<MeterChange> copied;
    std::vector<MeterChange> remaining;
    const bool cutting = cut && nonEmpty;
    const bool ok = tryAllocate([&] {
        // For an empty range the end equals the start, so no change passes the filter and only the
        // meter in effect at fromMeasure is copied.
        copied = meterRange(*src, fromMeasure, nonEmpty ? to : fromMeasure);
        if (cutting) remaining = meterCut(*src, fromMeasure, to, deleteHole != 0);
    });
    if (!ok) return 0;
    dst->meters = std::move(copied);
    rebuildMeterTicks(*dst);
    if (cutting) {
        src->meters = std::move(remaining);
        rebuildMeterTicks(*src);
    }
    setChanged(changed, any);
    return 1;
}

int engCopyMarkers(SongHandle srcHandle, SongHandle dstHandle, uint32_t from, uint32_t thru, int cut,
                   int deleteHole, int* changed) {
    setChanged(changed, false);
    Song* src = nullptr;
    Song* dst = nullptr;
    if (!twoSongs(srcHandle, dstHandle, &src, &dst)) return 0;
    from = std::min(from, kMaxTime);
    thru = std::min(thru, kMaxTime);
    // Real times are kept relative to the range's start, so a copy from 0
    // keeps them as they are.
    const int64_t fromNs = ticksToNs(*src, from);
    // A marker's real time counts from SMPTE zero, not from the song's start, so this offset is
    // added whenever it is worked out from a tick.
    const int64_t offsetNs = smpteOffsetNs(src->smpteFormat, src->smpteOffset);
    bool any = false;
    std::vector<Marker> copied;
    std::vector<Marker> remaining;
    const bool ok = tryAllocate([&] {
        for (const Marker& m : src->markers) {
            if (!inRange(m, from, thru)) {
                if (cut) remaining.push_back(m);
                continue;
            }
            any = true;
            Marker copy = m;
            // With from at 960, a marker at 1200 lands at 240. The same amount comes off each
            // copied time, so the source's order is kept.
            copy.time = m.time - from;
            copy.realNs = m.realNs - fromNs;
            copied.push_back(std::move(copy));
        }
    });
    if (!ok) return 0;
    dst->markers = std::move(copied);
    if (cut) {
        // With from after thru the unsigned length would wrap around, so nothing is moved.
        if (deleteHole && from <= thru) {
            const uint32_t length = thru - from + 1;
            for (Marker& m : remaining) {
                if (m.time <= thru) continue;
                m.time -= length;
                // The real time must follow the marker to its new tick; with the old value, the
                // next retiming would send a locked marker back to where it was.
                m.realNs = ticksToNs(*src, m.time) + offsetNs;
            }
        }
        src->markers = std::move(remaining);
        sortMarkers(*src);
    }
    setChanged(changed, any);
    return 1;
}

int engSwapTempos(SongHandle a, SongHandle b) {
    Song* first = nullptr;
    Song* second = nullptr;
    if (!twoSongs(a, b, &first, &second)) return 0;
    // Swapping vectors allocates nothing, so no tryAllocate is needed. The start times still have
    // to be rebuilt on both sides, because they depend on each song's own timebase.
    first->tempos.swap(second->tempos);
    finishTempoEdit(*first);
    finishTempoEdit(*second);
    return 1;
}

int engSwapMeters(SongHandle a, SongHandle b) {
    Song* first = nullptr;
    Song* second = nullptr;
    if (!twoSongs(a, b, &first, &second)) return 0;
    first->meters.swap(second->meters);
    // The first ticks of the measures were worked out for the other song, whose quarter note may
    // have a different number of ticks.
    rebuildMeterTicks(*first);
    rebuildMeterTicks(*second);
    return 1;
}

int engSwapMarkers(SongHandle a, SongHandle b) {
    Song* first = nullptr;
    Song* second = nullptr;
    if (!twoSongs(a, b, &first, &second)) return 0;
    first->markers.swap(second->markers);
    // Locked markers follow their real time under their new song's map.
    retimeLockedMarkers(*first);
    retimeLockedMarkers(*second);
    return 1;
}
