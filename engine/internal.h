#pragma once
// Engine internals shared by the engine's own files. Not for callers.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/track_store.h"

namespace engine_detail {

struct TempoChange {
    uint32_t time = 0;
    uint16_t tempo = 12000;   // hundredths of a beat per minute
    int64_t startNs = 0;      // real time of `time` from the song start
};

struct MeterChange {
    int32_t measure = 1;      // from 1
    uint32_t word = makeMeterWord(4, 2, 0);
    uint32_t startTick = 0;   // first tick of `measure`
};

struct Marker {
    uint32_t time = 0;
    uint16_t flags = 0;
    std::string name;
    int64_t realNs = 0;       // locked markers: real time from SMPTE 00:00:00:00
};

struct SysxBank {
    BankHandle handle = 0;
    SongHandle song = 0;
    std::vector<uint8_t> data;
    std::string name;
    int32_t autoSend = 0;
    int32_t port = 0;
    int number = 0;
};

struct NamedItem {
    std::string name;
    std::vector<uint8_t> data;
};

struct Song {
    SongHandle handle = 0;
    uint16_t timebase = 120;
    std::array<int32_t, kSongParamCount> params{};
    uint32_t now = 0;
    int smpteFormat = 30;
    int32_t smpteOffset = 0;
    // Both maps always hold their first entry (time 0 / measure 1).
    std::vector<TempoChange> tempos{TempoChange{}};
    std::vector<MeterChange> meters{MeterChange{}};
    std::vector<Marker> markers;
    std::vector<NamedItem> namedItems;
    std::array<BankHandle, kSysxBankCount> banks{};
    std::vector<TrackHandle> tracks;   // creation order
};

struct Track {
    TrackHandle handle = 0;
    SongHandle song = 0;
    std::array<int32_t, kTrackParamCount> params{};
    std::string name;
    EventStore events;
};

Song* findSong(SongHandle handle);
Track* findTrack(TrackHandle handle);
SysxBank* findBank(BankHandle handle);

// Every allocating operation asks first; false means "out of memory"
// (the test hook, or a real allocation failure after the low-memory callback).
bool allocationAllowed();
// Runs fn; on std::bad_alloc asks the low-memory callback and tries once more.
template <typename Fn>
bool tryAllocate(Fn&& fn);

void setDefaultTrackParams(Track& track);
void freeEventData(EventRecord& record);      // through the kind's handler, op 3
bool copyEventData(EventRecord& record);      // through the kind's handler, op 2
void freeTrackObject(TrackHandle handle);     // removes from the registry, frees data
void freeBankObject(BankHandle handle);

// Time map (time_map.cpp): keeps startNs and startTick current.
void rebuildTempoTimes(Song& song);
void rebuildMeterTicks(Song& song);
int64_t ticksToNs(const Song& song, uint32_t time);
uint32_t nsToTicks(const Song& song, int64_t ns);   // first tick at or after ns
int64_t smpteOffsetNs(int format, int32_t offsetFrames);
void retimeLockedMarkers(Song& song);
void sortMarkers(Song& song);

int lowMemory(int flag1, int flag2);

template <typename Fn>
bool tryAllocate(Fn&& fn) {
    if (!allocationAllowed()) return false;
    try {
        fn();
        return true;
    } catch (const std::bad_alloc&) {
        // Flag 1: the program may release its undo history.
        if (!lowMemory(1, 0)) return false;
    }
    try {
        fn();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace engine_detail
