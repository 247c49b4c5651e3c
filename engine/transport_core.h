#pragma once
// The deterministic transport core. It holds its own copy of what plays
// (the tempo and meter maps, the tracks' events and parameters, the sysx
// banks), so it never touches the engine's song tables: the scheduler
// thread can run it while the program edits. advanceTo(clock, lookahead)
// sends every message due by clock + lookahead, each with its exact due
// time, and nextDue() says when the next one falls. The caller holds the
// engine lock.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <queue>
#include <vector>

#include "engine/internal.h"

namespace engine_detail {

inline constexpr int64_t kNever = INT64_MAX;

struct CoreTrack {
    TrackHandle handle = 0;
    std::vector<EventRecord> events;   // time order; special kinds already checked
    int32_t keyPlus = 0;
    int32_t velPlus = 0;
    int32_t timePlus = 0;
    int32_t port = 0;
    int32_t channel = -1;     // forced channel, -1 none
    int32_t volume = -1;      // sent at start when 0..127
    int32_t pan = -1;
    int32_t patch = -1;
    int32_t bank = -1;
    bool silent = false;      // muted, archived or gone
    uint32_t loops = 1;
    uint32_t loopLength = 0;  // ticks of one pass (whole measures)
    std::bitset<128> heldControllers;
    // Cursor: the next event to play.
    size_t next = 0;
    uint32_t pass = 0;
};

struct CoreBank {
    std::vector<uint8_t> bytes;
    int port = 0;
};

// A recording in progress or finished, kept here until the program's thread
// moves it into a track of the song.
struct CoreTake {
    std::vector<EventRecord> events;   // in the order played (note-ons at their start)
    TrackHandle track = 0;             // made on the program's thread
    bool finished = false;
    bool handedOver = false;   // given to the program or discarded
    bool loopTake = false;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t endTick = kMaxTime;   // where recording into it ended
};

// A special event whose time has come; the program's thread performs it.
struct DueSpecial {
    EventRecord record;
};

struct CoreSetup {
    Song timing;   // timebase, maps and SMPTE settings of the song
    std::array<int32_t, kSongParamCount> params{};
    std::vector<CoreTrack> tracks;
    std::array<CoreBank, kSysxBankCount> banks;
    uint32_t startTick = 0;
    int32_t ratio = 64;
    int clockSource = 0;
    bool recording = false;
    bool punch = false;
    uint32_t punchIn = 0;
    uint32_t punchOut = kMaxTime;
    int targetPort = -1;
    int targetChannel = -1;
};

class TransportCore {
public:
    explicit TransportCore(CoreSetup setup);

    // Starts at clock time `micros`: the start messages go out at once and
    // the first tick plays at micros plus the count-in (internal clock).
    void start(int64_t micros);
    // MIDI sync: started, the ticks wait for clock pulses.
    void startOnPulses(int64_t micros);
    // MTC: started with song time songNs at clock time micros.
    void startAtSongTime(int64_t songNs, int64_t micros);
    // Hands over what is due by micros + lookahead (microseconds ahead of
    // the clock time micros).
    void advanceTo(int64_t micros, int64_t lookahead = 0);
    int64_t nextDue() const;
    // A stop, relocation or change of pace asked for at clock time micros
    // takes effect then, or at the last due time already handed over ahead
    // of the clock when that is later: the output stays in due order, and
    // every note handed over gets its note-off.
    // Stop: sounding notes off, controllers zeroed when asked, MIDI Stop.
    void stop(int64_t micros, bool byItself = false);
    void relocate(uint32_t tick, int64_t micros);
    void setRatio(int32_t ratio, int64_t micros);
    // The latest due time handed over before the clock reached it;
    // INT64_MIN when nothing was.
    int64_t handedAheadUntil() const { return handedAhead_; }

    // MIDI sync: a clock pulse (0xF8) at micros advances by a 24th of a
    // quarter note. MTC: a whole time code in ns of song time at micros.
    void syncPulse(int64_t micros);
    void syncTimeCode(int64_t songNs, int64_t micros);

    bool stopped() const { return stopped_; }
    bool stoppedByItself() const { return stoppedByItself_; }
    uint32_t stopTick() const { return stopTick_; }
    uint32_t startTick() const { return startTick_; }
    uint32_t tickAt(int64_t micros) const;
    int64_t dueOf(uint32_t tick) const;
    int64_t playStartMicros() const { return anchorMicros_; }
    uint32_t countInBeatAt(int64_t micros) const;
    int64_t countInEnd() const { return countInEnd_; }

    // Recording.
    void setArmed(bool armed, int64_t micros);
    bool armed() const { return armed_; }
    void setPunch(bool on, uint32_t in, uint32_t out);
    void setTarget(int port, int channel);
    // A played channel message (bytes checked by the caller) at clock micros.
    void input(const uint8_t* bytes, uint32_t size, int64_t micros);
    std::vector<CoreTake>& takes() { return takes_; }
    int currentTake() const { return currentTake_; }

    std::vector<DueSpecial> takeDueSpecials();
    CoreSetup& setup() { return setup_; }
    bool loopRecording() const;

private:
    enum class ItemKind : uint8_t { StopAt, NoteOff, ClickOff, ClockStart, Clock, TrackEvent, Click, LateOff };
    struct Item {
        uint32_t tick = 0;
        ItemKind kind = ItemKind::TrackEvent;
        uint32_t seq = 0;
        uint16_t track = 0;
        uint8_t port = 0;
        uint8_t bytes[3] = {};
    };
    struct Later {
        bool operator()(const Item& a, const Item& b) const;
    };

    void seedFrom(uint32_t tick, int64_t micros);
    void seedTrack(uint16_t index, uint32_t fromTick);
    void pushTrack(uint16_t index);
    uint32_t eventTick(const CoreTrack& t, const EventRecord& e, uint32_t pass) const;
    void push(Item item);
    void process(const Item& item, int64_t due);
    void playEvent(CoreTrack& t, const EventRecord& e, uint32_t tick, int64_t due);
    void sendStartState(int64_t micros);
    void startFollowingSync(int64_t micros);
    void searchBack(uint32_t tick, int64_t micros);
    void sendSongPosition(uint32_t tick, int64_t micros);
    void sendToAllPorts(uint8_t byte, int64_t due);
    void prepareCountIn(int64_t micros);
    void sendDueCountIn(int64_t micros);
    void flushNoteOffs(int64_t micros);
    void finishAt(uint32_t tick, int64_t micros, bool byItself);
    void loopBack(int64_t micros);
    bool metronomeOn() const;
    uint32_t nextBeatAtOrAfter(uint32_t tick, bool* first) const;
    void pushClick(uint32_t fromTick);
    void sendClick(bool accent, int64_t due);
    void send(int port, const uint8_t* bytes, size_t size, int64_t due);
    void markHandedOver(int64_t due, int64_t clock);
    int64_t appliedAt(int64_t micros) const { return std::max(micros, handedAhead_); }
    void noteSent(int port, int channel);
    bool recordingAt(uint32_t tick) const;
    void beginTake(uint32_t tick);
    void finishTake(uint32_t tick);
    void closeHeldNotes(uint32_t tick);
    void recordEvent(const uint8_t* bytes, uint32_t size, uint32_t tick);
    int64_t songNsAt(int64_t micros) const;

    CoreSetup setup_;
    std::priority_queue<Item, std::vector<Item>, Later> queue_;
    uint32_t seq_ = 0;
    uint32_t liveItems_ = 0;   // track events and note-offs still queued
    // Song time anchorNs_ (ns from the song start) is at clock anchorMicros_.
    int64_t anchorNs_ = 0;
    int64_t anchorMicros_ = 0;
    uint32_t startTick_ = 0;
    // MIDI sync: ticks advance by pulses; events up to the next pulse are
    // placed between pulses by the last pulse interval.
    bool pulseMode_ = false;
    uint32_t pulseTick_ = 0;
    int64_t pulseMicros_ = 0;
    int64_t pulseInterval_ = 0;
    uint32_t pulses_ = 0;
    int64_t countInStart_ = 0;
    int64_t countInEnd_ = 0;
    struct CountInMessage {
        int64_t due = 0;
        uint8_t bytes[3] = {};
    };
    std::vector<CountInMessage> countIn_;   // by due time
    size_t countInSent_ = 0;
    int64_t countInBeatMicros_ = 0;
    bool stopped_ = false;
    bool stoppedByItself_ = false;
    uint32_t stopTick_ = 0;
    uint32_t lastTick_ = 0;
    int64_t handedAhead_ = INT64_MIN;
    std::vector<DueSpecial> dueSpecials_;
    std::bitset<kPortCount * 16> usedChannels_;
    bool armed_ = false;
    std::vector<CoreTake> takes_;
    int currentTake_ = -1;
    // Recorded notes still held: index into the current take, -1 none.
    std::array<int32_t, 16 * 128> heldNotes_{};
};

}  // namespace engine_detail
