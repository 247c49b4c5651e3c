#pragma once
// Handle tables. Track handles carry a generation so a freed handle never
// finds the slot's next occupant; song handles are not reused until the
// 16-bit counter wraps.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/internal.h"

namespace engine_detail {

struct TrackSlot {
    uint32_t generation = 1;
    std::unique_ptr<Track> track;
};

struct Registry {
    std::array<std::unique_ptr<Song>, 65536> songs{};
    uint32_t nextSong = 1;
    std::vector<TrackSlot> trackSlots;   // slot 0 is never used
    std::vector<uint32_t> freeTrackSlots;
    SongHandle selectedSong = 0;
    // The track found last: editing loops ask for the same one again and again.
    TrackHandle lastTrackHandle = 0;
    Track* lastTrack = nullptr;
};

// Constant-initialised, so the hot lookups need no guard or call.
extern constinit Registry theRegistry;
inline Registry& registry() { return theRegistry; }

constexpr uint32_t kTrackIndexBits = 20;
constexpr uint32_t kTrackIndexMask = (1u << kTrackIndexBits) - 1;

inline Track* lookupTrack(TrackHandle handle) {
    Registry& r = registry();
    if (handle == r.lastTrackHandle && handle) return r.lastTrack;
    const uint32_t index = handle & kTrackIndexMask;
    if (index == 0 || index >= r.trackSlots.size()) return nullptr;
    TrackSlot& slot = r.trackSlots[index];
    if (slot.generation != (handle >> kTrackIndexBits) || !slot.track) return nullptr;
    r.lastTrackHandle = handle;
    r.lastTrack = slot.track.get();
    return r.lastTrack;
}

inline Song* lookupSong(SongHandle handle) {
    return handle ? registry().songs[handle].get() : nullptr;
}

}  // namespace engine_detail
