#pragma once
// The Realtime, Mark and GoTo menu commands and the transport service:
// Play, Record, Rewind, Record Mode, Reject Loop Take, Auto Shuttle, Update
// Patch Cache, Panic, the From/Thru marks and the Now moves. The program's
// view of the transport (SongContext::playing and ::recording) is kept here;
// the engine does the timing.

#include <cstdint>
#include <functional>

#include "engine/transport.h"

struct SongFileHooks;

// Overwrite is the inverse of the setting SoundOnSound; auto punch and the
// punch times (ticks) are reset whenever a song is loaded.
struct RecordMode {
    bool overwrite = false;
    bool autoPunch = false;
    uint32_t punchIn = 0;
    uint32_t punchOut = 0;
};
const RecordMode& recordMode();
void setRecordMode(const RecordMode& mode);

// Commands 201..203, 205..209, 301..308 and 401..407 (menu path). Other
// numbers do nothing.
void runTransportCommand(int16_t commandId);

// Starts playback (recordInfo null) or recording; nonzero when the
// transport runs. Nothing happens while it already plays.
int startTransport(RecordInfo* recordInfo);
// Stops playback and recording and collects what was recorded.
void stopTransport();
// The main loop calls this every 5 ms while the transport plays: notices
// the automatic stop (song end, Stop At) and applies auto shuttle.
void serviceTransport();
bool transportPlaying();
// Hands each recorded take to its track (or splits it by the Channel
// Table); final after a failed start.
void collectRecordedTakes(bool final);

// After every song load: auto punch off, punch times 0, auto shuttle off,
// record filter 127, the internal clock, and auto thru for the current track.
void transportSongLoaded();
// Adds the transport's part to the song-file hooks before they are set:
// the reset above and Update Patch Cache after each load, auto thru after
// each install. Hooks already there still run; they need not cache patches.
void addTransportSongFileHooks(SongFileHooks& hooks);
// Update Patch Cache: only with CachePatches on and patches to cache.
void updatePatchCache();
// With song parameter 7 at 2 (auto thru) and a track in the slot: its port,
// channel, Key+ and Vel+ become the thru settings (not counted as a change).
void applyAutoThru(int16_t track);

// The Track/Measure view's current track changed: recording follows it,
// and with auto thru the thru settings take the new track's values.
void currentTrackChanged(int16_t oldTrack, int16_t newTrack);

// Set by the play-and-exit start option; cleared by Stop.
void setExitAfterPlay(bool on);
bool exitAfterPlay();

// What the windows do; each hook may be empty.
void setCloseMainWindowHook(std::function<void()> hook);
void setTransportNotifyHook(std::function<void(bool started)> hook);   // staff views
void setFadersWriteHook(std::function<void()> hook);
void setControlBarRefreshHook(std::function<void()> hook);
// Answers true when the active view selects whole measures.
void setCurrentViewSelectsMeasuresHook(std::function<bool()> hook);
// Answers true while the Shift key is down (Rewind restarts playback).
void setShiftDownHook(std::function<bool()> hook);
