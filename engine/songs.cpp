// Songs: creation, parameters, timebase, Now and the SMPTE settings.

#include <algorithm>

#include "engine/internal.h"
#include "engine/registry.h"
#include "engine/transport_internal.h"

using namespace engine_detail;

namespace {

// Keeps songs in the registry and changes their settings by handle. Each call looks the handle up
// first, and a handle with no song gives 0 or does nothing. Creation publishes a song after its
// tempo and meter maps are built, and freeing releases its tracks and banks before the song
// itself. Changing the timebase is the widest operation: it rescales the stored tick times, then
// rebuilds the maps. The current position is shared with the transport, whose value wins when it
// has one.
constexpr uint16_t kTimebases[] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480};
constexpr int kStopAtTimeParam = 27;
constexpr int kRewindToTimeParam = 26;

// Searches onward from the last handle given, so a freed number is not taken again until the
// counter comes round. The counter goes from 65535 back to 1, which keeps 0 free to mean no song.
// The 65535 tries visit each usable number once; 0 comes back when all are taken.
SongHandle takeSongHandle(Registry& r) {
    for (uint32_t tries = 0; tries < 65535; ++tries) {
        uint32_t h = r.nextSong;
        r.nextSong = h >= 65535 ? 1 : h + 1;
        if (!r.songs[h]) return static_cast<SongHandle>(h);
    }
    return 0;
}

// kMaxTime means "to the end" and stays so.
uint32_t rescaleTime(uint32_t t, uint32_t from, uint32_t to) {
    // Tested before scaling, because going from 480 to 96 would otherwise turn the end marker into
    // an ordinary time a fifth as large.
    if (t >= kMaxTime) return kMaxTime;
    return std::min<uint32_t>(engRescaleTicks(t, from, to), kMaxTime);
}

}  // namespace

SongHandle engNewSong(int) {
    Registry& r = registry();
    SongHandle handle = 0;
    bool ok = tryAllocate([&] {
        handle = takeSongHandle(r);
        // Running out of handles takes the same failure path as running out of memory.
        if (!handle) throw std::bad_alloc();
        auto song = std::make_unique<Song>();
        song->handle = handle;
        song->params[14] = 1;        // metronome while recording
        song->params[15] = 1;        // accent on the first beat
        song->params[18] = 9;        // metronome channel 10
        song->params[19] = 37;       // metronome key
        song->params[20] = 100;      // metronome velocity
        song->params[21] = 2;        // metronome duration
        song->params[28] = 127;      // record filter: every kind
        song->params[32] = 0xFFFF;   // record and echo: every channel
        rebuildTempoTimes(*song);
        rebuildMeterTicks(*song);
        // Stored last, so lookupSong cannot find a song whose maps are not yet built.
        r.songs[handle] = std::move(song);
    });
    // handle may already be set when a later allocation fails, hence the test of ok.
    return ok ? handle : 0;
}

void engFreeSong(SongHandle handle) {
    Registry& r = registry();
    Song* song = lookupSong(handle);
    if (!song) return;
    // Walks a copy, so the loop stays valid if freeing a track changes song->tracks. The song must
    // still be registered here, since freeBankObject looks it up to clear its bank entry.
    for (TrackHandle t : std::vector<TrackHandle>(song->tracks)) freeTrackObject(t);
    for (BankHandle b : song->banks)
        if (b) freeBankObject(b);
    if (r.selectedSong == handle) r.selectedSong = 0;
    r.songs[handle].reset();
}

bool engIsSong(SongHandle song) { return lookupSong(song) != nullptr; }

// Handle 0 clears the selection; an unknown handle leaves the old selection in place.
int engSelectSong(SongHandle song) {
    if (song && !lookupSong(song)) return 0;
    registry().selectedSong = song;
    return 1;
}

SongHandle engGetSelectedSong() {
    SongHandle s = registry().selectedSong;
    return lookupSong(s) ? s : 0;
}

int32_t engGetSongParam(SongHandle handle, int index) {
    Song* song = lookupSong(handle);
    if (!song || index < 0 || index >= kSongParamCount) return 0;
    return song->params[index];
}

int engSetSongParam(SongHandle handle, int index, int32_t value) {
    Song* song = lookupSong(handle);
    if (!song || index < 0 || index >= kSongParamCount) return 0;
    song->params[index] = value;
    return 1;
}

bool engIsValidTimebase(uint32_t ticksPerQuarter) {
    return std::find(std::begin(kTimebases), std::end(kTimebases), ticksPerQuarter) !=
           std::end(kTimebases);
}

uint16_t engGetTimebase(SongHandle handle) {
    Song* song = lookupSong(handle);
    return song ? song->timebase : 0;
}

uint32_t engGetTickUnit(SongHandle handle) { return engGetTimebase(handle); }

int engSetTimebase(SongHandle handle, uint16_t tpq) {
    Song* song = lookupSong(handle);
    if (!song || !engIsValidTimebase(tpq)) return 0;
    const uint32_t from = song->timebase;
    if (from == tpq) return 1;
    for (TrackHandle th : song->tracks) {
        Track* track = lookupTrack(th);
        // Times and note lengths scale together. From 96 to 480, a note at 100 with length 48
        // moves to 500 with length 240, while a length of 20000 would become 100000 and is held at
        // 65535. Going down rounds: from 480 to 96, times 101 and 102 both become 20, and scaling
        // back gives 100.
        track->events.forEach([&](EventRecord& e) {
            e.setTime(rescaleTime(e.time(), from, tpq));
            const uint8_t kind = e.status() & 0xF0;
            if (kind == 0x90 && !engIsSpecialKind(e.status()))
                e.data3 = static_cast<uint16_t>(std::min<uint32_t>(engRescaleTicks(e.data3, from, tpq), 0xFFFF));
        });
        // Rescaling can make neighbours equal, never reorder them.
        for (int index : {kTrackOverwriteStart, kTrackOverwriteEnd}) {
            int32_t& t = track->params[index];
            // The mask turns a stored -1 into kMaxTime, which rescaleTime then leaves alone.
            t = static_cast<int32_t>(rescaleTime(uint32_t(t) & kMaxTime, from, tpq));
        }
        int32_t& timePlus = track->params[kTrackTimePlus];
        // This offset may be negative, so half the divisor is added or subtracted by sign to round
        // halves away from zero. From 480 to 96, -8 gives (-768 - 240) / 480 = -2, as +8 gives 2.
        int64_t scaled = (int64_t(timePlus) * tpq + (timePlus >= 0 ? from / 2 : -int64_t(from / 2))) / from;
        timePlus = static_cast<int32_t>(std::clamp<int64_t>(scaled, -int64_t(kMaxTime), kMaxTime));
    }
    for (auto& tempo : song->tempos) tempo.time = rescaleTime(tempo.time, from, tpq);
    for (auto& marker : song->markers) marker.time = rescaleTime(marker.time, from, tpq);
    for (int index : {kRewindToTimeParam, kStopAtTimeParam})
        song->params[index] = static_cast<int32_t>(rescaleTime(uint32_t(song->params[index]) & kMaxTime, from, tpq));
    song->now = rescaleTime(song->now, from, tpq);
    song->timebase = tpq;
    // Rebuilt after the tempo times and timebase are replaced, so the maps are derived from the
    // new values.
    rebuildTempoTimes(*song);
    rebuildMeterTicks(*song);
    sortMarkers(*song);
    return 1;
}

uint32_t engGetNow(SongHandle handle) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    uint32_t playing = 0;
    return transportNow(handle, &playing) ? playing : song->now;
}

void engSetNow(SongHandle handle, uint32_t time) {
    Song* song = lookupSong(handle);
    if (!song) return;
    // Limited first, so the song and the transport receive the same time.
    song->now = std::min(time, kMaxTime);
    transportSetNow(handle, song->now);
}

uint32_t engGetEndTime(SongHandle handle) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    uint32_t end = 0;
    for (TrackHandle t : song->tracks) end = std::max(end, engGetTrackEndTime(t));
    return end;
}

int engGetSmpteFormat(SongHandle handle) {
    Song* song = lookupSong(handle);
    return song ? song->smpteFormat : 0;
}

// The SMPTE offset is a frame count and is not converted here, so the same number names a
// different time under another format.
int engSetSmpteFormat(SongHandle handle, int format) {
    Song* song = lookupSong(handle);
    if (!song || (format != 24 && format != 25 && format != 29 && format != 30)) return 0;
    song->smpteFormat = format;
    return 1;
}

int32_t engGetSmpteOffset(SongHandle handle) {
    Song* song = lookupSong(handle);
    return song ? song->smpteOffset : 0;
}

int engSetSmpteOffset(SongHandle handle, int32_t frames) {
    Song* song = lookupSong(handle);
    if (!song || frames < 0) return 0;
    song->smpteOffset = frames;
    return 1;
}
