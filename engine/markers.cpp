// Markers, kept in time order after every insertion and time change.

#include <algorithm>

#include "engine/internal.h"
#include "engine/utf8.h"
#include "engine/registry.h"

using namespace engine_detail;

namespace {

// Looks up and edits the markers of one song, addressed by their position in its vector. A handle
// or index that does not resolve gives 0, an empty name or kNoMarker. Lookup and insertion use
// binary search, so they rely on the time order that sortMarkers and the insertion point keep.
// Inserting, deleting or retiming can shift positions, so an index held from before may then name
// another marker.
constexpr size_t kMaxMarkerName = 255;

// The pointer aims into the vector, so it goes stale once markers are inserted, erased or sorted.
Marker* markerAt(Song* song, int index) {
    if (!song || index < 0 || size_t(index) >= song->markers.size()) return nullptr;
    return &song->markers[size_t(index)];
}

// realNs counts from SMPTE zero: the marker's place in the song plus the song's SMPTE offset.
void rememberRealTime(const Song& song, Marker& marker) {
    marker.realNs = ticksToNs(song, marker.time) + smpteOffsetNs(song.smpteFormat, song.smpteOffset);
}

}  // namespace

namespace engine_detail {

// The stable sort keeps markers with equal times in their existing order.
void sortMarkers(Song& song) {
    std::stable_sort(song.markers.begin(), song.markers.end(),
                     [](const Marker& a, const Marker& b) { return a.time < b.time; });
}

}  // namespace engine_detail

int engGetMarkerCount(SongHandle handle) {
    Song* song = lookupSong(handle);
    return song ? static_cast<int>(song->markers.size()) : 0;
}

// Finds the last marker at or before time. With markers at 0, 480, 480 and 960, time 480 stops the
// search at index 3 and gives 2. A time before the first marker gives kNoMarker.
int engFindMarker(SongHandle handle, uint32_t time) {
    Song* song = lookupSong(handle);
    if (!song) return kNoMarker;
    auto it = std::upper_bound(song->markers.begin(), song->markers.end(), time,
                               [](uint32_t t, const Marker& m) { return t < m.time; });
    if (it == song->markers.begin()) return kNoMarker;
    return static_cast<int>(it - song->markers.begin()) - 1;
}

int engGetMarker(SongHandle handle, int index, uint32_t* time, uint16_t* flags) {
    Marker* m = markerAt(lookupSong(handle), index);
    if (!m) return 0;
    if (time) *time = m->time;
    if (flags) *flags = m->flags;
    return 1;
}

std::string engGetMarkerName(SongHandle handle, int index) {
    Marker* m = markerAt(lookupSong(handle), index);
    return m ? m->name : std::string();
}

int engSetMarkerName(SongHandle handle, int index, std::string_view name) {
    Marker* m = markerAt(lookupSong(handle), index);
    if (!m) return 0;
    m->name.assign(utf8Prefix(name, kMaxMarkerName));
    return 1;
}

int engSetMarkerTime(SongHandle handle, int index, uint32_t time, uint16_t flags) {
    Song* song = lookupSong(handle);
    Marker* m = markerAt(song, index);
    if (!m) return 0;
    m->time = std::min(time, kMaxTime);
    m->flags = flags;
    // Must come before the sort, after which m may point at a different marker.
    rememberRealTime(*song, *m);
    sortMarkers(*song);
    return 1;
}

int engInsertMarker(SongHandle handle, std::string_view name, uint32_t time, uint16_t flags) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    Marker marker;
    marker.time = std::min(time, kMaxTime);
    marker.flags = flags;
    bool ok = tryAllocate([&] {
        marker.name.assign(utf8Prefix(name, kMaxMarkerName));
        rememberRealTime(*song, marker);
        // After the markers already at this time.
        auto at = std::upper_bound(song->markers.begin(), song->markers.end(), marker.time,
                                   [](uint32_t t, const Marker& m) { return t < m.time; });
        song->markers.insert(at, std::move(marker));
    });
    return ok ? 1 : 0;
}

int engDeleteMarker(SongHandle handle, int index) {
    Song* song = lookupSong(handle);
    // A null song gives a null marker too, so this one test covers both handle and index.
    if (!markerAt(song, index)) return 0;
    song->markers.erase(song->markers.begin() + index);
    return 1;
}

int engSortMarkers(SongHandle handle, int, int) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    sortMarkers(*song);
    return 1;
}

namespace {

// Accepts a format code (24, 25, 29, 30) or a rate in hundredths of a frame
// per second (2400, 2500, 2997, 3000).
int formatCode(int format) {
    switch (format) {
        case 2400: return 24;
        case 2500: return 25;
        case 2997: return 29;
        case 3000: return 30;
        default: return format;
    }
}

}  // namespace

// Keeps locked markers at the same absolute time while the SMPTE offset changes. A marker 8 s into
// the song with an old offset of 2 s stands at 10 s; with a new offset of 3 s it goes to 7 s. The
// result counts only markers whose tick changed.
int engMoveLockedMarkers(SongHandle handle, int oldFormat, int32_t oldOffset, int newFormat,
                         int32_t newOffset) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    const int64_t oldNs = smpteOffsetNs(formatCode(oldFormat), oldOffset);
    const int64_t newNs = smpteOffsetNs(formatCode(newFormat), newOffset);
    int moved = 0;
    for (Marker& m : song->markers) {
        if (!(m.flags & kMarkerLocked)) continue;
        const int64_t absolute = ticksToNs(*song, m.time) + oldNs;
        const int64_t fromStart = absolute - newNs;
        const uint32_t time = fromStart <= 0 ? 0 : std::min(nsToTicks(*song, fromStart), kMaxTime);
        // Taken from the final tick, so a marker stopped at 0 gets newNs here, not its former
        // absolute time.
        m.realNs = ticksToNs(*song, time) + newNs;
        if (time != m.time) {
            m.time = time;
            ++moved;
        }
    }
    sortMarkers(*song);
    return moved;
}
