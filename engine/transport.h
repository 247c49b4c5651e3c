#pragma once
// The transport: playback, recording, live MIDI input, the metronome and
// MIDI clock of the selected song. docs/engine.md section 19 is the
// reference for each operation.
//
// Every operation here is called on the program's thread. The transport
// core is deterministic: it advances to a clock time and delivers what is
// due by then. In production a real-time thread of the engine drives it
// from the monotonic clock; a test installs a manual clock and drives it
// with engAdvanceTransport. Special events due, the automatic stop and MIDI
// input reach the program only through engPollTransport and the input
// receiver, never from the engine's threads.

#include <cstdint>
#include <functional>

#include "engine/types.h"

// ---- clock ----------------------------------------------------------------------

// Microseconds on a monotonic clock.
class TransportClock {
public:
    virtual ~TransportClock() = default;
    virtual int64_t nowMicros() = 0;
};

// A clock that moves only when told; with it installed no real-time thread
// runs and the test calls engAdvanceTransport.
class ManualTransportClock : public TransportClock {
public:
    int64_t nowMicros() override { return now_; }
    void set(int64_t micros) { now_ = micros; }
private:
    int64_t now_ = 0;
};

// nullptr: back to the monotonic clock and the real-time thread. Only while
// the transport is stopped.
void engSetTransportClock(TransportClock* clock);
// Delivers everything due up to the clock's present time (manual clock).
void engAdvanceTransport();

// ---- playback and recording ------------------------------------------------------

// Filled by engStartTransport when recording: the tick time the recording
// starts at (the overwrite start time).
struct RecordInfo {
    uint32_t startTime = 0;
};

// Called while the start waits before playback really begins: kind 1 count-in
// beat b (from 0), 2 waiting for MIDI sync, 3 waiting for SMPTE/MTC, 4 chasing
// (hours:minutes in the high and low byte of b, seconds:frames in those of a),
// 5 only asking. Answers 1 to cancel the start, 0 to wait on.
using TransportWaitCallback = std::function<int(int kind, uint32_t a, uint32_t b)>;

int engTransportReset(int flags);
// Playback (recordInfo null) or recording from Now on the selected song.
// Nonzero when the transport runs.
int engStartTransport(RecordInfo* recordInfo, const TransportWaitCallback& wait);
// 1 stopped (also when it was not running), 0 the engine would not stop
// (the transport is stopped anyway).
int engStop();
// On every pass of the program's poll: performs the special events that
// came due, then answers 1 once when the transport stopped by itself (song
// end or Stop At), 0 while it runs or is idle.
int engPollTransport();
bool engTransportRunning();
// Now of the selected song moves with playback: engGetNow reads it.
// Rewinds to the Rewind To time (song parameter 26) while parameter 24 is
// on, else to 0. 1 done.
int engRewindTransport();

int engSetRecordArmed(int armed);
int engSetPunch(int on, uint32_t punchIn, uint32_t punchOut);
// The take receiving the recording in progress; 0 when none.
TrackHandle engGetRecordTake();
// Port and channel 0..15 the recording is stamped for (those of the target
// track, parameters 3 and 4); channel -1 keeps the played channels. Thru
// echoes by song parameters 7..11, not by the target.
int engSetRecordTarget(int port, int channel);
// The track number (0..255, -1 none) that recorded takes name in their
// parameter 11; the program may also set 11 on the take itself.
int engSetRecordTargetTrack(int track);
// Hands over each recorded take (a track of the selected song that is not
// in its track table) after a stop or a failed start; the callback owns the
// take from then on. The number of takes handed over.
using RecordedTakeCallback = std::function<void(TrackHandle take)>;
int engEnumRecordedTakes(const RecordedTakeCallback& callback);
// Discards the last finished loop take; nonzero when there was one.
int engRejectLoopTake();

// 0 internal clock, 1 MIDI sync, 3 SMPTE/MTC.
int engGetClockSource();
int engSetClockSource(int source);

// Engine-wide parameters 12 (local-on port, -1 none) and 22 (metronome on
// the PC speaker); other indexes fail.
int32_t engGetGlobalParam(int index);
int engSetGlobalParam(int index, int32_t value);

// The three tempo-ratio presets (64 = 1.00) and the one in use.
int32_t engGetTempoRatio(int preset);
int engSetTempoRatio(int preset, int32_t ratio);
int engSelectTempoRatio(int preset);
int engGetTempoRatioPreset();

// Patch caching: the built-in outputs need none, so both answer 0/1 honestly.
int engPatchesNeedCaching(SongHandle song);
int engCachePatches(SongHandle song);

// While flag is 1 the transport leaves that controller of the track alone.
int engHoldController(TrackHandle track, uint8_t status, uint8_t controller, int flag);

// ---- live MIDI input (pitch fields, step record) ---------------------------------------

inline constexpr uint32_t WM_MIDIINPUT = 0x8064;

// Told on the program's thread, from engPollTransport or engDeliverMidiInput,
// whenever newly played input was stored.
class MidiInputReceiver {
public:
    virtual ~MidiInputReceiver() = default;
    virtual void midiInput(uint32_t eventCount, TrackHandle inputTrack) = 0;
};

TrackHandle engOpenMidiInput(SongHandle song, MidiInputReceiver* receiver);
int engSetStepRecord(uint32_t time, uint32_t duration, int flags);
uint32_t engMidiInputAck(uint32_t count);
uint32_t engCloseMidiInput();
// Drains the input queue on the program's thread while the transport is
// idle (the program's idle poll calls it); 1 when something was delivered.
int engDeliverMidiInput();

// Where backends hand played bytes (any thread): one complete message, the
// input port it came from and its monotonic time.
void engReceiveMidi(int inputPort, const uint8_t* bytes, uint32_t size, int64_t micros);

// ---- devices ------------------------------------------------------------------

// 0 released. Reacquire: 0 or 2 devices back, 1 cannot resume.
int engReleaseDevices();
int engReacquireDevices();
