// Tracks: creation, cloning, ownership, names and parameters.

#include <algorithm>

#include "engine/internal.h"
#include "engine/utf8.h"
#include "engine/registry.h"

using namespace engine_detail;

namespace {

// Creates, clones, moves and frees tracks and reads or edits their parameters, all through handles
// that join a slot index to a generation. The registry's slots own the track objects, while a song
// only lists handles. Creation takes a freed slot before it adds a new one, and freeing raises the
// slot's generation so that older handles stop matching. Calls that read or edit a track look its
// handle up first and return 0 or an empty name when nothing is found.
constexpr size_t kMaxTrackName = 255;

// The steps that can throw come before the free list is popped and the song's list is extended, so
// a failed allocation leaves the contents of both unchanged.
TrackHandle newTrackObject(Song& song) {
    Registry& r = registry();
    uint32_t index;
    const bool reuse = !r.freeTrackSlots.empty();
    if (reuse) {
        index = r.freeTrackSlots.back();
    } else {
        // With exactly kTrackIndexMask entries the next index is the mask itself and still fits;
        // one entry more and the index would run into the generation bits.
        if (r.trackSlots.size() > kTrackIndexMask) throw std::bad_alloc();
        if (r.trackSlots.empty()) r.trackSlots.emplace_back();   // slot 0
        r.trackSlots.emplace_back();
        index = static_cast<uint32_t>(r.trackSlots.size() - 1);
    }
    // Reserved here so that the push_back below cannot throw once the slot has left the free list.
    song.tracks.reserve(song.tracks.size() + 1);
    auto track = std::make_unique<Track>();
    TrackSlot& slot = r.trackSlots[index];
    // Generation 3 in slot 5 gives (3 << kTrackIndexBits) | 5.
    track->handle = (slot.generation << kTrackIndexBits) | index;
    track->song = song.handle;
    setDefaultTrackParams(*track);
    if (reuse) r.freeTrackSlots.pop_back();
    song.tracks.push_back(track->handle);
    TrackHandle handle = track->handle;
    slot.track = std::move(track);
    return handle;
}

// Only the song's list changes; track.song keeps its value. If the song is already gone there is
// no list to clean and nothing happens.
void detachFromSong(Track& track) {
    if (Song* song = lookupSong(track.song)) {
        auto& list = song->tracks;
        list.erase(std::remove(list.begin(), list.end(), track.handle), list.end());
    }
}

}  // namespace

namespace engine_detail {

void setDefaultTrackParams(Track& track) {
    track.params.fill(0);
    track.params[kTrackChannel] = -1;
    track.params[kTrackPatch] = -1;
    track.params[kTrackVolume] = -1;
    // One pass: the transport works out a loop length only for counts above 1.
    track.params[kTrackLoop] = 1;
    track.params[kTrackPan] = -1;
    track.params[kTrackBank] = -1;
    track.params[kTrackStaffLayout] = 0x8100;   // no clef chosen yet, one staff
}

// An unknown or already freed handle is ignored. Event data is released while the records still
// exist, and the song's list is cleaned while the track can still name its song.
void freeTrackObject(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    if (!track) return;
    track->events.forEach([](EventRecord& e) { freeEventData(e); });
    detachFromSong(*track);
    Registry& r = registry();
    const uint32_t index = handle & kTrackIndexMask;
    TrackSlot& slot = r.trackSlots[index];
    // The lookup cache holds a raw pointer, so it has to be cleared before the track is destroyed.
    if (r.lastTrackHandle == handle) {
        r.lastTrackHandle = 0;
        r.lastTrack = nullptr;
    }
    slot.track.reset();
    // Generation 0 never occurs, so a handle of 0 can never match.
    slot.generation = (slot.generation + 1) & ((1u << (32 - kTrackIndexBits)) - 1);
    // At the highest generation the increment masks to 0 and is moved on to 1.
    if (slot.generation == 0) slot.generation = 1;
    // newTrackObject takes from the back, so the slot freed last is reused first.
    r.freeTrackSlots.push_back(index);
}

}  // namespace engine_detail

TrackHandle engNewTrack(SongHandle songHandle, int) {
    Song* song = lookupSong(songHandle);
    if (!song) return 0;
    TrackHandle handle = 0;
    return tryAllocate([&] { handle = newTrackObject(*song); }) ? handle : 0;
}

void engFreeTrack(TrackHandle track) { freeTrackObject(track); }

bool engIsTrack(TrackHandle track) { return lookupTrack(track) != nullptr; }

SongHandle engGetTrackSong(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    return track ? track->song : 0;
}

// Without withParams the copy keeps default parameters and an empty name. With it, kTrackNumber is
// copied too, unlike in engCopyTrackParams.
TrackHandle engCloneTrack(SongHandle dstSong, TrackHandle sourceHandle, int withParams) {
    Song* song = lookupSong(dstSong);
    Track* source = lookupTrack(sourceHandle);
    if (!song || !source) return 0;
    TrackHandle copy = engNewTrack(dstSong, 0);
    if (!copy) return 0;
    Track* target = lookupTrack(copy);
    source = lookupTrack(sourceHandle);
    if (withParams) {
        target->params = source->params;
        target->name = source->name;
    }
    bool ok = true;
    source->events.forEach([&](const EventRecord& e) {
        // forEach cannot be stopped early, so after a failure the remaining events are skipped
        // here.
        if (!ok) return;
        EventRecord record = e;
        if (!copyEventData(record) || !tryAllocate([&] { target->events.append(record); })) {
            // The record never reached the target, so its own copy of the data is freed here; if
            // it still shares the source's data, that must stay.
            if (record.attached() != e.attached()) freeEventData(record);
            ok = false;
        }
    });
    if (!ok) {
        // Also frees the data of the events copied so far.
        freeTrackObject(copy);
        return 0;
    }
    return copy;
}

int engCopyTrackParams(TrackHandle dstHandle, TrackHandle srcHandle) {
    Track* dst = lookupTrack(dstHandle);
    Track* src = lookupTrack(srcHandle);
    if (!dst || !src) return 0;
    // The destination keeps its own track number; everything else in params is overwritten.
    const int32_t number = dst->params[kTrackNumber];
    dst->params = src->params;
    dst->params[kTrackNumber] = number;
    return 1;
}

int engMoveTrack(SongHandle dstSong, TrackHandle handle) {
    Song* song = lookupSong(dstSong);
    Track* track = lookupTrack(handle);
    if (!song || !track) return 0;
    if (track->song == dstSong) return 1;
    // Reserving first means the push_back below cannot throw after the track has left its old
    // song, which would leave it in no list at all.
    if (!tryAllocate([&] { song->tracks.reserve(song->tracks.size() + 1); })) return 0;
    // Must come before track->song changes, because the old song is found through it.
    detachFromSong(*track);
    track->song = dstSong;
    song->tracks.push_back(handle);
    return 1;
}

int engEnumTracks(SongHandle songHandle, TrackEnumCallback callback, void* user) {
    Song* song = lookupSong(songHandle);
    if (!song || !callback) return 0;
    // A copy, so the callback may free or move the track it is given.
    const std::vector<TrackHandle> tracks = song->tracks;
    // Each handle is checked again because an earlier callback may have freed that track. A
    // callback returning zero ends the walk, and the result is still 1.
    for (TrackHandle t : tracks)
        if (lookupTrack(t) && !callback(t, user)) break;
    return 1;
}

std::string engGetTrackName(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    return track ? track->name : std::string();
}

int engSetTrackName(TrackHandle handle, std::string_view name) {
    Track* track = lookupTrack(handle);
    if (!track) return 0;
    track->name.assign(utf8Prefix(name, kMaxTrackName));
    return 1;
}

int32_t engGetTrackParam(TrackHandle handle, int index) {
    Track* track = lookupTrack(handle);
    if (!track || index < 0 || index >= kTrackParamCount) return 0;
    return track->params[index];
}

int engSetTrackParam(TrackHandle handle, int index, int32_t value) {
    Track* track = lookupTrack(handle);
    if (!track || index < 0 || index >= kTrackParamCount) return 0;
    track->params[index] = value;
    return 1;
}

int engGetTrackStats(TrackHandle handle, TrackStats* stats) {
    Track* track = lookupTrack(handle);
    if (!track || !stats) return 0;
    const auto& p = track->params;
    TrackStats s;
    s.keyPlus = static_cast<int8_t>(p[kTrackKeyPlus]);
    s.velPlus = static_cast<int8_t>(p[kTrackVelPlus]);
    s.timePlus = p[kTrackTimePlus];
    s.port = static_cast<uint8_t>(p[kTrackPort]);
    s.channel = static_cast<int8_t>(p[kTrackChannel]);
    // Narrowing changes how an unset value looks: a patch of -1 reads as 255 here, while the
    // signed channel, volume, pan and bank stay -1.
    s.patch = static_cast<uint8_t>(p[kTrackPatch]);
    s.volume = static_cast<int8_t>(p[kTrackVolume]);
    s.pan = static_cast<int8_t>(p[kTrackPan]);
    s.muted = static_cast<uint16_t>(p[kTrackMuted]);
    s.archived = static_cast<uint16_t>(p[kTrackArchived]);
    s.loopCount = static_cast<uint16_t>(p[kTrackLoop]);
    s.bank = static_cast<int16_t>(p[kTrackBank]);
    *stats = s;
    return 1;
}

uint32_t engGetEventCount(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    return track ? track->events.size() : 0;
}

uint32_t engGetTrackEndTime(TrackHandle handle) {
    Track* track = lookupTrack(handle);
    if (!track || track->events.empty()) return 0;
    // The last stored event is the latest one only while the track is sorted by time.
    return track->events.at(track->events.size() - 1).time();
}

int engMeasureHasEvents(TrackHandle handle, int measure) {
    Track* track = lookupTrack(handle);
    if (!track || measure < 1) return 0;
    const SongHandle song = track->song;
    const uint32_t start = engMbtToTicks(song, measure, 1, 0);
    const uint32_t next = engMbtToTicks(song, measure + 1, 1, 0);
    // If the conversion does not advance for the following measure, there is no range to search.
    if (next <= start) return 0;
    // The range is half open: for a measure from tick 1920 to 3840, an event at 1920 counts and
    // one at 3840 belongs to the next measure.
    const uint32_t first = track->events.lowerBound(start);
    return first < track->events.size() && track->events.at(first).time() < next ? 1 : 0;
}

int engGetProgramAt(TrackHandle handle, ProgramRecord* program, uint32_t time) {
    Track* track = lookupTrack(handle);
    if (!track || !program) return 0;
    ProgramRecord result;
    result.stale = 0;
    result.time = time;
    // upperBound puts events at exactly this time before end, so a program change on the tick
    // itself counts.
    const uint32_t end = track->events.upperBound(time);
    // The track's own bank and patch apply when no program change is found; -1 becomes 0xFFFF in
    // either.
    uint32_t bank = static_cast<uint16_t>(track->params[kTrackBank]);
    uint32_t patch = static_cast<uint16_t>(track->params[kTrackPatch]);
    // The test runs before the decrement, so the unsigned position goes from end-1 down to 0 and
    // an empty range is never entered.
    for (uint32_t pos = end; pos-- > 0;) {
        const EventRecord& e = track->events.at(pos);
        if ((e.status() & 0xF0) == 0xC0 && !engIsSpecialKind(e.status())) {
            bank = e.data3;
            patch = e.data1;
            result.found = 1;
            result.position = pos;
            break;
        }
    }
    // Bank 2 with patch 5 gives 0x00050002.
    result.bankPatch = (bank & 0xFFFF) | (patch << 16);
    *program = result;
    return 1;
}
