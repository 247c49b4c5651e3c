#pragma once
// The transport's state shared by its files (transport.cpp, the input
// path in transport_input.cpp). Guarded by the engine lock.

#include <array>
#include <bitset>
#include <condition_variable>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/transport.h"
#include "engine/transport_core.h"

namespace engine_detail {

// MIDI thru as the song's parameters 7..11 and 32 and the local-on port
// set it, copied on the program's thread for the input path.
struct ThruConfig {
    int mode = 0;          // 0 none, 1 manual, 2 auto
    int port = 0;
    int channel = -1;      // -1: the played channel
    int keyOffset = 0;
    int velocityOffset = 0;
    uint32_t channelMask = 0xFFFF;
    int localOnPort = -1;
};

// Live input for pitch fields and step record.
struct LiveInput {
    bool open = false;
    SongHandle song = 0;
    TrackHandle track = 0;
    MidiInputReceiver* receiver = nullptr;
    std::vector<EventRecord> pending;   // played, not yet in the track
    std::bitset<16 * 128> held;
    int heldCount = 0;
    bool chordDone = false;             // every key of the last chord released
    uint32_t stepTime = 0;
    uint32_t stepDuration = 0;
};

struct SyncState {
    bool sppValid = false;
    uint32_t sppSixteenths = 0;
    std::array<uint8_t, 8> pieces{};   // MTC quarter-frame nibbles
    uint8_t havePieces = 0;
    bool chasePending = false;         // the time code the start locked to
    uint32_t chaseSeconds = 0;         // seconds << 8 | frames
    uint32_t chaseHours = 0;           // hours << 8 | minutes
};

struct TransportState {
    TransportState();
    ~TransportState();
    int64_t clockNow();

    std::condition_variable wake;
    std::thread thread;
    bool quit = false;
    TransportClock* manualClock = nullptr;
    std::unique_ptr<TransportCore> core;
    std::unique_ptr<CoreSetup> pendingSetup;   // waiting for external sync
    SongHandle song = 0;
    bool running = false;
    bool reportedStop = false;
    bool waitingSync = false;
    // The latest due time an earlier run handed over ahead of the clock.
    int64_t handedAheadUntil = INT64_MIN;

    int clockSource = 0;
    std::array<int32_t, 3> ratios{64, 32, 128};
    int preset = 0;
    int32_t localOnPort = -1;
    int32_t pcSpeaker = 0;

    bool armed = false;
    bool punch = false;
    uint32_t punchIn = 0;
    uint32_t punchOut = kMaxTime;
    int targetPort = -1;
    int targetChannel = -1;
    int targetTrack = -1;
    std::map<TrackHandle, std::bitset<128>> heldControllers;

    ThruConfig thru;
    LiveInput input;
    SyncState sync;
};

TransportState& transportState();
// Program thread, engine lock held: copies the thru settings of the song.
void refreshThru();
// Program thread, lock not held: hands a finished chord to the receiver.
int deliverMidiInput();

}  // namespace engine_detail
