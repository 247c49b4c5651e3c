// Played MIDI input, from the backends' threads: sync (MIDI clock, Start,
// Continue, Stop, Song Position Pointer, MTC quarter frames), recording,
// MIDI thru and live input for pitch fields and step record.

#include <algorithm>

#include "engine/engine_lock.h"
#include "engine/midi_out.h"
#include "engine/registry.h"
#include "engine/time_map.h"
#include "engine/transport_state.h"

using namespace engine_detail;

namespace {

TransportState& state() { return transportState(); }

// Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
// messages two. It expects a channel status, so engReceiveMidi turns system bytes away before
// asking.
size_t channelMessageSize(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
}

// The echo of one played channel message, or size 0 for none.
struct Echo {
    int port = 0;
    uint8_t bytes[3] = {};
    size_t size = 0;
};

// Works only on its arguments and sends nothing, so engReceiveMidi can call it under the lock and
// send the result after unlocking. A size still at 0 means no echo.
Echo thruEcho(const ThruConfig& thru, const uint8_t* bytes) {
    Echo echo;
    const uint8_t status = bytes[0];
    // The mask has one bit per channel: status 0x93 tests bit 3.
    if (thru.mode == 0 || !((thru.channelMask >> (status & 0x0F)) & 1)) return echo;
    if (thru.port < 0 || thru.port >= kPortCount) return echo;
    // Auto thru does not echo to the instrument that sounds by itself.
    if (thru.mode == 2 && thru.port == thru.localOnPort) return echo;
    const uint8_t kind = status & 0xF0;
    // A thru channel outside 0..15 keeps the channel the message was played on.
    const int channel = (thru.channel >= 0 && thru.channel <= 15) ? thru.channel : (status & 0x0F);
    echo.port = thru.port;
    echo.size = channelMessageSize(status);
    echo.bytes[0] = static_cast<uint8_t>(kind | channel);
    echo.bytes[1] = bytes[1] & 0x7F;
    if (echo.size == 3) echo.bytes[2] = bytes[2] & 0x7F;
    // Note-off, note-on and key pressure shift by the same offset, so a release still finds its
    // note. Key 120 with offset 12 stops at 127.
    if (kind == 0x80 || kind == 0x90 || kind == 0xA0)
        echo.bytes[1] = static_cast<uint8_t>(std::clamp(int(echo.bytes[1]) + thru.keyOffset, 0, 127));
    // Velocity 0 on a note-on means note-off and stays 0. The lower limit of 1 keeps a real note
    // from turning into one: velocity 10 with offset -20 gives 1.
    if (kind == 0x90 && echo.bytes[2] > 0)
        echo.bytes[2] = static_cast<uint8_t>(std::clamp(int(echo.bytes[2]) + thru.velocityOffset, 1, 127));
    return echo;
}

void collectLiveInput(LiveInput& input, const uint8_t* bytes) {
    if (!input.open) return;
    const uint8_t kind = bytes[0] & 0xF0;
    if (kind != 0x80 && kind != 0x90) return;
    // One slot per channel and key: status 0x91 with key 60 gives 128 + 60 = 188.
    const size_t key = size_t(bytes[0] & 0x0F) * 128 + (bytes[1] & 0x7F);
    const bool on = kind == 0x90 && (bytes[2] & 0x7F) != 0;
    if (on) {
        // A repeated note-on for a held key is counted once, as one release will clear it, but it
        // still adds an event below.
        if (!input.held[key]) {
            input.held.set(key);
            ++input.heldCount;
        }
        // The notes of a chord get the step time and duration current at their note-on, not the
        // moment they were played.
        input.pending.push_back(makeEvent(input.stepTime, static_cast<uint8_t>(0x90 | (bytes[0] & 0x0F)),
                                          bytes[1] & 0x7F, bytes[2] & 0x7F,
                                          static_cast<uint16_t>(input.stepDuration)));
        return;
    }
    // A release without a counted press, such as a key held since before the input opened, must
    // not bring heldCount below zero.
    if (!input.held[key]) return;
    input.held.reset(key);
    // The chord is complete when its last key comes up; deliverMidiInput waits for this flag.
    if (--input.heldCount == 0) input.chordDone = true;
}

// ---- sync -------------------------------------------------------------------

void startFromPending(TransportState& s, int64_t micros, uint32_t startTick) {
    // The start tick must go in before the setup is moved into the core. Callers check that
    // pendingSetup exists, and start the new core themselves right afterwards.
    s.pendingSetup->startTick = std::min(startTick, kMaxTime);
    s.core = std::make_unique<TransportCore>(std::move(*s.pendingSetup));
    s.pendingSetup.reset();
    s.running = true;
    s.waitingSync = false;
    (void)micros;
}

uint32_t sppTick(const TransportState& s, const CoreSetup& setup) {
    // The pointer counts sixteenths, four to a quarter note: with a timebase of 480, position 16
    // is 16 * 120 = tick 1920.
    return s.sync.sppSixteenths * (setup.timing.timebase / 4u);
}

// Frames counted from 00:00:00:00 and the real frame rate (num/den fps).
int64_t timeCodeNs(const std::array<uint8_t, 8>& p, uint32_t* secondsWord, uint32_t* hoursWord) {
    // Each value arrives as a low nibble and then its high bits: seconds pieces 5 and 2 give 5 +
    // 32 = 37.
    const int frames = p[0] | (p[1] & 1) << 4;
    const int seconds = p[2] | (p[3] & 3) << 4;
    const int minutes = p[4] | (p[5] & 3) << 4;
    const int hours = p[6] | (p[7] & 1) << 4;
    const int rate = (p[7] >> 1) & 3;   // 0: 24, 1: 25, 2: 30 drop-frame, 3: 30
    *secondsWord = uint32_t(seconds) << 8 | uint32_t(frames);
    *hoursWord = uint32_t(hours) << 8 | uint32_t(minutes);
    static constexpr int kFps[] = {24, 25, 30, 30};
    const int64_t totalMinutes = int64_t(hours) * 60 + minutes;
    int64_t count = (totalMinutes * 60 + seconds) * kFps[rate] + frames;
    // Drop-frame skips two frame numbers each minute except every tenth. At 10 minutes that is 2 *
    // (10 - 1) = 18, leaving 17982 frames counted.
    if (rate == 2) count -= 2 * (totalMinutes - totalMinutes / 10);
    // Piece 7 arrives seven quarter frames after the frame it names began.
    const Int128 quarters = Int128(count) * 4 + 7;
    // Drop-frame runs at 30000/1001 fps. Late in the day the product with nanoseconds passes the
    // 64-bit range, hence Int128.
    const Int128 num = rate == 2 ? Int128(1001) * kNsPerSecond : Int128(kNsPerSecond);
    const Int128 den = rate == 2 ? Int128(30000) * 4 : Int128(kFps[rate]) * 4;
    return int64_t(quarters * num / den);
}

void quarterFrame(TransportState& s, uint8_t data, int64_t micros) {
    const int piece = (data >> 4) & 7;
    // Piece 0 opens a new code. If a piece is lost, or they come in descending order, the mask is
    // not full at piece 7 and no time is taken.
    if (piece == 0) s.sync.havePieces = 0;
    s.sync.pieces[size_t(piece)] = data & 0x0F;
    s.sync.havePieces |= uint8_t(1u << piece);
    if (piece != 7 || s.sync.havePieces != 0xFF) return;
    uint32_t secondsWord = 0;
    uint32_t hoursWord = 0;
    const int64_t codeNs = timeCodeNs(s.sync.pieces, &secondsWord, &hoursWord);
    if (s.waitingSync && s.pendingSetup && s.clockSource == 3) {
        const Song& timing = s.pendingSetup->timing;
        // Worked out before startFromPending, which resets pendingSetup and would leave timing
        // dangling. A code earlier than the song's SMPTE offset counts as song time 0.
        const int64_t songNs = std::max<int64_t>(codeNs - smpteOffsetNs(timing.smpteFormat, timing.smpteOffset), 0);
        // Tick 0 is only a placeholder here; startAtSongTime receives the actual position.
        startFromPending(s, micros, 0);
        s.core->startAtSongTime(songNs, micros);
        s.sync.chasePending = true;
        s.sync.chaseSeconds = secondsWord;
        s.sync.chaseHours = hoursWord;
    } else if (s.running && s.core && s.clockSource == 3) {
        const Song& timing = s.core->setup().timing;
        const int64_t songNs = std::max<int64_t>(codeNs - smpteOffsetNs(timing.smpteFormat, timing.smpteOffset), 0);
        s.core->syncTimeCode(songNs, micros);
    }
}

// System messages; true when the scheduler should look again.
bool systemMessage(TransportState& s, const uint8_t* bytes, uint32_t size, int64_t micros) {
    switch (bytes[0]) {
        case 0xF8:
            if (!s.running || !s.core || s.clockSource != 1) return false;
            s.core->syncPulse(micros);
            // What the pulse made due is handed over here, under the same lock, without waiting
            // for the scheduler thread.
            s.core->advanceTo(micros, engMidiLookaheadMicros());
            return true;
        case 0xFA:
        case 0xFB:
            if (!s.waitingSync || !s.pendingSetup || s.clockSource != 1) return false;
            {
                uint32_t tick = 0;
                // Start (0xFA) plays from tick 0. Continue (0xFB) uses the last song position
                // received, or the prepared start tick if there was none.
                if (bytes[0] == 0xFB)
                    tick = s.sync.sppValid ? sppTick(s, *s.pendingSetup) : s.pendingSetup->startTick;
                startFromPending(s, micros, tick);
                s.core->startOnPulses(micros);
            }
            return true;
        case 0xFC:
            if (!s.running || !s.core || s.clockSource != 1) return false;
            s.core->stop(micros, true);
            return true;
        case 0xF2:
            if (size < 3) return false;
            // Fourteen bits, low seven first: bytes 0x10 and 0x01 give 16 + 128 = 144 sixteenths.
            s.sync.sppSixteenths = uint32_t(bytes[1] & 0x7F) | uint32_t(bytes[2] & 0x7F) << 7;
            // Kept even when nothing plays, so that a later Continue can start from it.
            s.sync.sppValid = true;
            if (s.running && s.core && s.clockSource == 1) {
                s.core->relocate(sppTick(s, s.core->setup()), micros);
                return true;
            }
            return false;
        case 0xF1:
            if (size < 2 || s.clockSource != 3) return false;
            quarterFrame(s, bytes[1], micros);
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace engine_detail {

// Rebuilds the thru settings from the selected song's parameters; without a selected song the
// defaults stay. It writes state that engReceiveMidi reads, so the caller holds the engine lock.
void refreshThru() {
    TransportState& s = transportState();
    ThruConfig thru;
    thru.localOnPort = s.localOnPort;
    if (const Song* song = lookupSong(registry().selectedSong)) {
        const auto& p = song->params;
        thru.mode = (p[7] == 1 || p[7] == 2) ? p[7] : 0;
        thru.port = p[8];
        thru.channel = p[9];
        thru.keyOffset = std::clamp<int32_t>(p[10], -127, 127);
        thru.velocityOffset = std::clamp<int32_t>(p[11], -127, 127);
        thru.channelMask = uint32_t(p[32]);
    }
    s.thru = thru;
}

// Takes a finished chord out under the lock, then fills the track and calls the receiver after
// releasing it. Returns 1 when a chord was delivered, else 0.
int deliverMidiInput() {
    TransportState& s = transportState();
    std::vector<EventRecord> events;
    TrackHandle track = 0;
    MidiInputReceiver* receiver = nullptr;
    {
        EngineLock lock(engineMutex());
        // Done before the early return, so thru settings follow the song even when no chord is
        // ready.
        refreshThru();
        if (!s.input.open || !s.input.chordDone) return 0;
        s.input.chordDone = false;
        events.swap(s.input.pending);
        track = s.input.track;
        receiver = s.input.receiver;
    }
    // The lock was released, so the track may have been deleted meanwhile; its notes are then
    // dropped.
    if (!engIsTrack(track)) return 0;
    for (EventRecord& e : events) {
        // The event count grows with each insert, so the end is looked up again for every event.
        engSeek(track, 0, engGetEventCount(track));
        if (!engInsertEvent(track, &e)) break;
    }
    if (receiver) receiver->midiInput(engGetEventCount(track), track);
    return 1;
}

}  // namespace engine_detail

void engReceiveMidi(int, const uint8_t* bytes, uint32_t size, int64_t micros) {
    if (!bytes || size == 0) return;
    TransportState& s = state();
    Echo echo;
    {
        EngineLock lock(engineMutex());
        const uint8_t status = bytes[0];
        if (status >= 0xF0) {
            const bool wake = systemMessage(s, bytes, size, micros);
            // Unlocking first lets the woken thread take the mutex without blocking on this one.
            lock.unlock();
            if (wake) s.wake.notify_all();
            return;
        }
        // Data bytes without a status and messages cut short are dropped, so the code below can
        // read all the bytes its status calls for.
        if (status < 0x80 || size < channelMessageSize(status)) return;
        echo = thruEcho(s.thru, bytes);
        if (s.running && s.core) s.core->input(bytes, size, micros);
        collectLiveInput(s.input, bytes);
    }
    // Sent from the local copy, outside the lock.
    if (echo.size) engSendMidi(echo.port, echo.bytes, echo.size);
}

// ---- live input -------------------------------------------------------------------

TrackHandle engOpenMidiInput(SongHandle song, MidiInputReceiver* receiver) {
    if (!engIsSong(song)) return 0;
    engCloseMidiInput();
    const TrackHandle track = engNewTrack(song, 0);
    if (!track) return 0;
    TransportState& s = state();
    EngineLock lock(engineMutex());
    // Clears held keys, pending notes and the step settings too, so engSetStepRecord has to be
    // called after opening.
    s.input = LiveInput{};
    s.input.open = true;
    s.input.song = song;
    s.input.track = track;
    s.input.receiver = receiver;
    return track;
}

int engSetStepRecord(uint32_t time, uint32_t duration, int) {
    TransportState& s = state();
    EngineLock lock(engineMutex());
    s.input.stepTime = std::min(time, kMaxTime);
    // Events store the duration in 16 bits: 70000 becomes 65535 instead of wrapping to 4464.
    s.input.stepDuration = std::min<uint32_t>(duration, 0xFFFF);
    return 1;
}

uint32_t engMidiInputAck(uint32_t count) {
    TrackHandle track = 0;
    {
        EngineLock lock(engineMutex());
        if (!state().input.open) return 0;
        track = state().input.track;
    }
    const uint32_t have = engGetEventCount(track);
    // Keeps the first count events and deletes the rest: acknowledging 3 of 5 removes the range 3
    // to 5. A larger count changes nothing.
    if (count < have) engDeleteRange(track, count, have);
    return engGetEventCount(track);
}

uint32_t engCloseMidiInput() {
    TrackHandle track = 0;
    {
        EngineLock lock(engineMutex());
        LiveInput& input = state().input;
        if (!input.open) return 0;
        track = input.track;
        // Notes not yet delivered are discarded, but the track itself remains and its event count
        // is returned.
        input = LiveInput{};
    }
    return engGetEventCount(track);
}

int engDeliverMidiInput() { return deliverMidiInput(); }
