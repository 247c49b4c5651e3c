#pragma once
// Handle tables. Track handles carry a generation so a freed handle never
// finds the slot's next occupant; song handles are not reused until the
// 16-bit counter wraps.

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
    std::vector<std::unique_ptr<Song>> songs = std::vector<std::unique_ptr<Song>>(65536);
    uint32_t nextSong = 1;
    std::vector<TrackSlot> trackSlots = std::vector<TrackSlot>(1);   // slot 0 unused
    std::vector<uint32_t> freeTrackSlots;
    SongHandle selectedSong = 0;
};

Registry& registry();

constexpr uint32_t kTrackIndexBits = 20;
constexpr uint32_t kTrackIndexMask = (1u << kTrackIndexBits) - 1;

inline Track* lookupTrack(TrackHandle handle) {
    auto& slots = registry().trackSlots;
    uint32_t index = handle & kTrackIndexMask;
    if (index == 0 || index >= slots.size()) return nullptr;
    TrackSlot& slot = slots[index];
    if (slot.generation != (handle >> kTrackIndexBits)) return nullptr;
    return slot.track.get();
}

inline Song* lookupSong(SongHandle handle) {
    return handle ? registry().songs[handle].get() : nullptr;
}

}  // namespace engine_detail
