#pragma once
// What the transport commands share among their files: the record mode,
// the hooks the windows set, and small helpers over the song context.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/types.h"
#include "realtime/transport_commands.h"

namespace transport_detail {

struct TransportHooks {
    std::function<void()> closeMainWindow;
    std::function<void(bool started)> notify;
    std::function<void()> fadersWrite;
    std::function<void()> controlBarRefresh;
    std::function<bool()> viewSelectsMeasures;
    std::function<bool()> shiftDown;
};

struct TransportState {
    RecordMode mode;
    bool modeLoaded = false;          // overwrite read from SoundOnSound
    bool exitAfterPlay = false;
    bool recordStepMade = false;      // this stop's takes already have their undo step
    int16_t recordTrack = 0;          // the track the recording goes to
    int32_t muteBefore = 0;           // the target's mute before overwrite silenced it
    int lastCountInBeat = -1;
    std::string waitTitle;            // of the ongoing-process box while the start waits
    SongHandle song = 0;              // the song the record mode was reset for
    TransportHooks hooks;
};

TransportState& state();

// Song and track parameters by number.
inline constexpr int kSongThruMode = 7;
inline constexpr int kSongThruPort = 8;
inline constexpr int kSongThruChannel = 9;
inline constexpr int kSongThruKey = 10;
inline constexpr int kSongThruVelocity = 11;
inline constexpr int kSongStopAtOn = 23;
inline constexpr int kSongRewindToOn = 24;
inline constexpr int kSongRestartOn = 25;
inline constexpr int kSongRewindToTime = 26;
inline constexpr int kSongStopAtTime = 27;
inline constexpr int kSongRecordFilter = 28;

inline constexpr int16_t kCommandPlay = 201;
inline constexpr int16_t kCommandRecord = 202;

int32_t songParam(int index);
bool clockInternal();
// Restart, Rewind To and Stop At all on with the internal clock.
bool loopRecording();
// The track in a slot; 0 for an empty slot or a number outside 0..255.
TrackHandle trackAt(int32_t track);
// A time from a parameter or a field, clamped to 0..kMaxTime.
uint32_t timeParam(int64_t value);

void refreshControlBar();
void notifyViews(bool started);
void pollNow();
void stopWaveSound();

// Auto punch off and the punch times 0.
void resetPunch();
// The punch reset when the context holds a song it was not done for.
void followSong();

// Ends the recording in progress: the overwrite ends at Now; with disarm the
// engine is disarmed too and recording is off.
void endRecording(bool disarm);
// Starts recording on a track: during playback it punches in.
void startRecording(int16_t track);
// The recording's port and channel: those of the track (0, and no forced
// channel, for an empty slot).
void routeRecording(int16_t track);

// The undo step "Record" of one stop, made once; false when refused.
bool recordStep();

void playCommand();
void recordCommand();
void rewindCommand();

}  // namespace transport_detail
