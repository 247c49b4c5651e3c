#pragma once
// The one program-wide record of the open song: handles into the engine
// and the program's own bookkeeping (selection, From/Thru, changes, file).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/texts.h"
#include "engine/engine.h"

constexpr int kTrackCount = 256;
constexpr int kChannelCount = 16;
constexpr int16_t kMaxChangeCount = 32767;

// Fixed layout: macro built-ins and views address the words directly.
struct TrackSelection {
    std::array<int16_t, kTrackCount> selected{};   // non-zero = selected
    int16_t currentTrack = 0;                      // 0..255
};
static_assert(sizeof(TrackSelection) == 514);
static_assert(offsetof(TrackSelection, selected) == 0);
static_assert(offsetof(TrackSelection, currentTrack) == 512);

struct SongContext {
    SongHandle song = 0;
    std::array<TrackHandle, kTrackCount> tracks{};          // 0 = no track there
    std::array<BankHandle, kSysxBankCount> sysxBanks{};     // 0 = empty bank
    uint32_t fromTime = 0;                                  // ticks
    uint32_t thruTime = 0;                                  // ticks, inclusive
    TrackSelection* selection = nullptr;                    // the one commands use
    TrackSelection trackViewSelection;                      // the Track/Measure view's own
    std::array<int16_t, kChannelCount> channelTable{};      // track per MIDI channel
    bool channelTableEnabled = false;
    bool playing = false;                                   // playback or recording
    bool recording = false;
    SongHandle clipboardSong = 0;
    std::array<TrackHandle, kTrackCount> clipboardTracks{};
    int16_t changeCount = 0;                                // 0 = not modified
    std::string filePath;                                   // empty for a new song
    std::string fileTitle;                                  // file name part of filePath
    std::string untitledText = kTextUntitled;
    uint32_t lastNow = kMaxTime;                            // Now last sent as CHG_NOW
};

SongContext& songContext();

// Tracks in scope of a track command, ascending: the current track and
// every selected one. Without a selection the current track is 0.
std::vector<int16_t> effectiveTracks(const TrackSelection* selection);
std::vector<int16_t> effectiveTracks();   // over songContext().selection
bool scopeHasTrack();                      // some track in scope has a handle

// Set From or Thru, drag the other along so From <= Thru, broadcast CHG_FROM_THRU.
void setFrom(uint32_t time);
void setThru(uint32_t time);

// changeCount: counts up to kMaxChangeCount; the title shows '*' while non-zero.
void markSongChanged();
void clearSongChanged();
void refreshTitle();
