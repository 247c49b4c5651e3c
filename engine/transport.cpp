// The transport's program-thread side: it copies the selected song into a
// TransportCore at start, runs the scheduler thread (or lets a test drive
// the core with a manual clock), and brings what the core produced (the
// automatic stop, special events due, recorded takes) back to the song on
// the program's thread.

#include "engine/transport.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

#include "engine/engine_lock.h"
#include "engine/midi_out.h"
#include "engine/registry.h"
#include "engine/time_map.h"
#include "engine/transport_core.h"
#include "engine/transport_internal.h"
#include "engine/transport_state.h"

using namespace engine_detail;

namespace engine_detail {

// Runs playback and recording around one shared TransportState, whose core is advanced by the
// scheduler thread or by explicit calls under a manual clock. A start ends the previous run,
// builds a setup from the song, then either starts the core and waits out the count-in or leaves
// the setup for incoming sync. Polling carries parameter edits to the core, collects due specials
// and notices a stop the core made itself. Takes get tracks as they appear and their events once
// handed to the program. One mutex guards the core; thread joins, track creation and program
// callbacks happen with it released.
std::mutex& engineMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace engine_detail

namespace {

// schedulerLoop turns these counts back into steady_clock time points for its sleep, so both have
// to use the same clock and epoch.
class SteadyClock final : public TransportClock {
public:
    int64_t nowMicros() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

constexpr int kPollMillis = 2;   // the wait loops in engStartTransport
// With the real clock playback begins this long after the start call, so
// the scheduler thread is up and asleep before the first event is due.
constexpr int64_t kStartLeadMicros = 2000;

}  // namespace

namespace engine_detail {

TransportState& transportState() {
    static TransportState state;
    return state;
}

// Touching the mutex here constructs it before this object is complete. Function statics are
// destroyed in reverse order, so the mutex still exists when the destructor locks it.
TransportState::TransportState() { (void)engineMutex(); }

TransportState::~TransportState() {
    {
        // Set under the lock so the scheduler cannot miss it between testing quit and going to
        // sleep.
        EngineLock lock(engineMutex());
        quit = true;
    }
    wake.notify_all();
    // Joined with the lock released, since the scheduler needs the mutex to wake and leave its
    // loop. Destroying a joinable std::thread would end the program.
    if (thread.joinable()) thread.join();
}

int64_t TransportState::clockNow() {
    static SteadyClock steady;
    return manualClock ? manualClock->nowMicros() : steady.nowMicros();
}

}  // namespace engine_detail

namespace {

TransportState& state() { return transportState(); }

// Real-time priority when the system grants it (rtprio limits, rtkit
// setups); either way a timer slack of 1 ns, so sleeps end on time.
void becomeRealTime() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = std::min(40, sched_get_priority_max(SCHED_FIFO));
    // The result is not checked: if the priority is refused, playback goes on at the normal one.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// Holds the engine mutex for the whole loop except while it sleeps, so other threads change the
// core only between passes. A wake-up without cause does no harm, because each pass reads the
// clock and the due time anew.
void schedulerLoop() {
    becomeRealTime();
    TransportState& s = state();
    EngineLock lock(engineMutex());
    while (!s.quit && s.core && !s.core->stopped()) {
        // Asked on every pass: JACK's period may change while playing.
        const int64_t lookahead = engMidiLookaheadMicros();
        s.core->advanceTo(s.clockNow(), lookahead);
        // The advance may have reached the end of the run, and then there is nothing left to sleep
        // for.
        if (s.core->stopped()) break;
        // Sleep until the next message is to be handed over; a change of
        // state wakes us.
        const int64_t limit = s.clockNow() + 200'000;
        // With a next message due at 1,050,000 and a lookahead of 5,000, the thread wakes at
        // 1,045,000. With nothing due soon it wakes 200 ms from now, which bounds how long a
        // changed lookahead goes unseen.
        const int64_t next = std::min(s.core->nextDue() - lookahead, limit);
        // Releases the mutex during the sleep and holds it again on return.
        s.wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::microseconds(next)));
    }
}

// The caller holds the engine mutex, so the new thread waits at its first lock until the caller
// has finished setting up. With a manual clock there is no thread and engAdvanceTransport drives
// the core.
void startThread() {
    TransportState& s = state();
    if (s.manualClock) return;
    // joinThread leaves quit set, and a new loop would end at once if it stayed so.
    s.quit = false;
    s.thread = std::thread(schedulerLoop);
}

// Joins the scheduler after it was told to stop or stopped by itself.
void joinThread() {
    // Call this without the engine mutex: it is locked here, and the scheduler needs it to finish.
    // Repeated calls are fine, as a joined thread is no longer joinable.
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        s.quit = true;
    }
    s.wake.notify_all();
    // A thread cannot join itself, so a call from the scheduler only sets quit.
    if (s.thread.joinable() && s.thread.get_id() != std::this_thread::get_id()) s.thread.join();
}

// ---- the copy of the song that plays ------------------------------------------------

CoreTrack copyTrack(SongHandle songHandle, Track& track) {
    CoreTrack t;
    t.handle = track.handle;
    t.events.reserve(track.events.size());
    track.events.forEach([&](const EventRecord& e) {
        const uint8_t status = e.status();
        if (status < 0x80) return;
        // 0xF0 itself passes; a status above it, such as 0xF8, passes only if it is one of the
        // engine's special kinds.
        if (status > 0xF0 && !engIsSpecialKind(status)) return;
        t.events.push_back(e);
    });
    // A stable sort keeps events on the same tick in track order, so a bank select stored before
    // its program change still goes out first.
    std::stable_sort(t.events.begin(), t.events.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); });
    const auto& p = track.params;
    t.keyPlus = std::clamp<int32_t>(p[kTrackKeyPlus], -127, 127);
    t.velPlus = std::clamp<int32_t>(p[kTrackVelPlus], -127, 127);
    t.timePlus = p[kTrackTimePlus];
    t.port = p[kTrackPort];
    t.channel = p[kTrackChannel];
    t.volume = p[kTrackVolume];
    t.pan = p[kTrackPan];
    t.patch = p[kTrackPatch];
    t.bank = p[kTrackBank];
    t.silent = p[kTrackMuted] || p[kTrackArchived];
    // A loop count of 0 plays once, and 20000 is cut to 9999.
    t.loops = static_cast<uint32_t>(std::clamp<int32_t>(p[kTrackLoop], 1, 9999));
    // The repeat length comes from the measure after the last event, not from that event's own
    // time, so passes line up with measures.
    if (t.loops > 1 && !t.events.empty()) t.loopLength = engNextMeasure(songHandle, t.events.back().time());
    // Looked up with find, because operator[] would add an entry for a track that holds nothing.
    auto held = state().heldControllers.find(track.handle);
    if (held != state().heldControllers.end()) t.heldControllers = held->second;
    return t;
}

// The track tied to the open MIDI input is left out of the playing copy.
bool isTransportTrack(TrackHandle handle) {
    const TransportState& s = state();
    return s.input.open && s.input.track == handle;
}

// Takes values, not references, so the core can run while the program edits the song. The
// recording flag is left to engStartTransport.
CoreSetup buildSetup(Song& song) {
    CoreSetup setup;
    setup.timing.timebase = song.timebase;
    setup.timing.tempos = song.tempos;
    setup.timing.meters = song.meters;
    setup.timing.smpteFormat = song.smpteFormat;
    setup.timing.smpteOffset = song.smpteOffset;
    setup.params = song.params;
    for (TrackHandle h : song.tracks) {
        Track* track = lookupTrack(h);
        if (!track || isTransportTrack(h)) continue;
        setup.tracks.push_back(copyTrack(song.handle, *track));
    }
    for (int n = 0; n < kSysxBankCount; ++n) {
        const SysxBank* bank = findBank(song.banks[size_t(n)]);
        // A missing bank leaves its entry at the defaults, so the other banks keep their numbers.
        if (!bank) continue;
        setup.banks[size_t(n)].bytes = bank->data;
        setup.banks[size_t(n)].port = bank->port;
    }
    TransportState& s = state();
    setup.startTick = std::min(song.now, kMaxTime);
    setup.ratio = s.ratios[size_t(s.preset)];
    setup.clockSource = s.clockSource;
    setup.punch = s.punch;
    setup.punchIn = s.punchIn;
    setup.punchOut = s.punchOut;
    setup.targetPort = s.targetPort;
    setup.targetChannel = s.targetChannel;
    return setup;
}

// Live parameter edits (mute, port, channel, Key+, Vel+, song parameters)
// reach the playing copy at every poll.
void syncLiveParams() {
    // The caller holds the engine mutex. Events, timePlus, loop count, volume, pan, patch and bank
    // keep the values they had at the start.
    TransportState& s = state();
    Song* song = lookupSong(s.song);
    if (!s.core || !song) return;
    CoreSetup& setup = s.core->setup();
    setup.params = song->params;
    for (CoreTrack& t : setup.tracks) {
        Track* track = lookupTrack(t.handle);
        // A track freed or moved to another song falls silent but stays in the setup; if it
        // returns to this song, the next poll works out its silence again from the parameters.
        if (!track || track->song != s.song) {
            t.silent = true;
            continue;
        }
        const auto& p = track->params;
        t.keyPlus = std::clamp<int32_t>(p[kTrackKeyPlus], -127, 127);
        t.velPlus = std::clamp<int32_t>(p[kTrackVelPlus], -127, 127);
        t.port = p[kTrackPort];
        t.channel = p[kTrackChannel];
        t.silent = p[kTrackMuted] || p[kTrackArchived];
    }
}

// What a run handed over ahead of the clock may still be waiting in a
// backend: the next start begins no earlier, so the output stays in due order.
void rememberHandedAhead() {
    TransportState& s = state();
    // Taking the maximum means a later run that handed over less cannot move the limit back.
    if (s.core) s.handedAheadUntil = std::max(s.handedAheadUntil, s.core->handedAheadUntil());
}

// The caller holds the engine mutex and has a stopped core. The core itself is kept, because its
// takes are still to be collected.
void finishRun() {
    TransportState& s = state();
    rememberHandedAhead();
    // The song's position moves to where the run ended, so the next start continues from there.
    if (Song* song = lookupSong(s.song); song && s.core) song->now = s.core->stopTick();
    s.running = false;
    s.waitingSync = false;
}

// Makes a track for every take that has none yet; a loop take's new pass
// gets the parameters of the take before it.
void materialiseTakes() {
    TransportState& s = state();
    // Each pass handles one take: it is chosen under the lock, its track is made with the lock
    // released, and the lock is taken again to store the handle.
    for (;;) {
        size_t index = 0;
        TrackHandle previous = 0;
        {
            EngineLock lock(engineMutex());
            if (!s.core) return;
            auto& takes = s.core->takes();
            auto it = std::find_if(takes.begin(), takes.end(),
                                   [](const CoreTake& t) { return t.track == 0 && !t.handedOver; });
            if (it == takes.end()) return;
            // An index, not an iterator, is kept: the list may grow and move while the lock is
            // released.
            index = size_t(it - takes.begin());
            // The nearest earlier take still alive (a rejected one is gone).
            for (size_t i = index; i-- > 0;)
                if (engIsTrack(takes[i].track)) {
                    previous = takes[i].track;
                    break;
                }
        }
        TrackHandle track = engNewTrack(s.song, 0);
        if (track && engIsTrack(previous)) {
            engCopyTrackParams(track, previous);
            // engCopyTrackParams preserves the destination's number, so the earlier take's number
            // has to be set separately.
            engSetTrackParam(track, kTrackNumber, engGetTrackParam(previous, kTrackNumber));
        }
        // A chosen target track number wins over the one inherited from the earlier take; -1 means
        // none is chosen.
        if (track && s.targetTrack >= 0) engSetTrackParam(track, kTrackNumber, s.targetTrack);
        EngineLock lock(engineMutex());
        // The core may have been replaced or cleared while unlocked. The new track then has no
        // take and is freed; if no track could be made, the take stays without one and a later
        // call tries again.
        if (!s.core || index >= s.core->takes().size() || !track) {
            lock.unlock();
            if (track) engFreeTrack(track);
            return;
        }
        s.core->takes()[index].track = track;
    }
}

// Moves a finished take's events into its track.
void fillTake(const CoreTake& take) {
    // The take passed in is a private copy, so the core's lock is not needed. If its track has
    // been freed meanwhile, the events are dropped.
    Track* track = lookupTrack(take.track);
    if (!track) return;
    std::vector<EventRecord> events = take.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const EventRecord& a, const EventRecord& b) { return a.time() < b.time(); });
    tryAllocate([&] {
        track->events.clear();
        for (const EventRecord& e : events) track->events.append(e);
    });
    // Leaves the cursor on the first event, wherever it stood before.
    track->events.seek(0);
    // A loop take overwrites exactly its loop. For other takes the stored end is masked with
    // kMaxTime before comparing, so -1 counts as the latest time; an end of 4000 with a recording
    // that stopped at 3000 becomes 3000.
    int32_t& overwriteEnd = track->params[kTrackOverwriteEnd];
    if (take.loopTake) {
        track->params[kTrackOverwriteStart] = int32_t(take.loopStart);
        overwriteEnd = int32_t(take.loopEnd);
    } else if (track->params[kTrackOverwrite] && (uint32_t(overwriteEnd) & kMaxTime) > take.endTick) {
        // An overwrite never reaches past where the recording ended.
        overwriteEnd = int32_t(take.endTick);
    }
    // Negative targets leave the track's own port and channel alone.
    if (state().targetPort >= 0) track->params[kTrackPort] = state().targetPort;
    if (state().targetChannel >= 0) track->params[kTrackChannel] = state().targetChannel;
}

void discardTakes() {
    TransportState& s = state();
    std::vector<TrackHandle> tracks;
    {
        EngineLock lock(engineMutex());
        if (!s.core) return;
        for (CoreTake& take : s.core->takes()) {
            // Tested before the flag is set: tracks already handed over belong to the program and
            // must not be freed here.
            if (!take.handedOver && take.track) tracks.push_back(take.track);
            take.handedOver = true;
        }
    }
    // Freed after the lock is released, from the list gathered above.
    for (TrackHandle t : tracks) engFreeTrack(t);
}

}  // namespace

// ---- clock ------------------------------------------------------------------------

void engSetTransportClock(TransportClock* clock) {
    TransportState& s = state();
    EngineLock lock(engineMutex());
    // Changing clocks during a run would mix times from two different origins, so the call is
    // ignored.
    if (s.running) return;
    s.manualClock = clock;
    s.handedAheadUntil = INT64_MIN;   // a time of the other clock
}

void engAdvanceTransport() {
    TransportState& s = state();
    EngineLock lock(engineMutex());
    if (s.core && s.running) s.core->advanceTo(s.clockNow(), engMidiLookaheadMicros());
}

// ---- playback -------------------------------------------------------------------------

int engTransportReset(int) {
    TransportState& s = state();
    if (engTransportRunning()) engStop();
    // Comes before the core is reset, because the takes and their track handles live in it.
    discardTakes();
    EngineLock lock(engineMutex());
    s.core.reset();
    s.reportedStop = false;
    s.sync = SyncState{};
    refreshThru();
    return 1;
}

namespace {

// Waits for the count-in to pass; false when the callback cancelled.
bool countIn(const TransportWaitCallback& wait) {
    // With a manual clock no thread runs, so the core is advanced here and the loop does not
    // sleep; time then passes only if the callback or another thread moves the clock.
    TransportState& s = state();
    for (;;) {
        uint32_t beat = 0;
        {
            EngineLock lock(engineMutex());
            const int64_t now = s.clockNow();
            if (s.manualClock) s.core->advanceTo(now, engMidiLookaheadMicros());
            // Tested before the callback is asked, so once the count-in is over the start cannot
            // be cancelled here.
            if (now >= s.core->countInEnd()) return true;
            beat = s.core->countInBeatAt(now);
        }
        // Called with the lock released, so the callback may use the transport; a nonzero result
        // cancels.
        if (wait && wait(1, 0, beat)) return false;
        if (!s.manualClock) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMillis));
    }
}

// Waits until the input path has started the core from MIDI sync or MTC;
// false when the callback cancelled.
bool waitForSync(const TransportWaitCallback& wait) {
    TransportState& s = state();
    // Clock source 1 is reported to the callback as 2, and source 3 as 3.
    const int kind = s.clockSource == 1 ? 2 : 3;
    for (;;) {
        bool started = false;
        bool chase = false;
        uint32_t a = 0;
        uint32_t b = 0;
        {
            EngineLock lock(engineMutex());
            started = s.running;
            chase = s.sync.chasePending;
            a = s.sync.chaseSeconds;
            b = s.sync.chaseHours;
            // Taken and cleared under one lock, so a chase request is reported once.
            s.sync.chasePending = false;
        }
        // Even after sync has started the run, the callback can still cancel when a chase is
        // pending; code 4 passes the seconds and hours.
        if (started) return !(chase && wait && wait(4, a, b));
        if (wait && wait(kind, 0, 0)) return false;
        if (!s.manualClock) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMillis));
    }
}

void abortStart() {
    // Unlike finishRun this leaves the song's position alone, so a cancelled start does not move
    // it. Clearing pendingSetup keeps late sync from starting the abandoned run.
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        if (s.core) s.core->stop(s.clockNow());
        rememberHandedAhead();
        s.running = false;
        s.waitingSync = false;
        s.pendingSetup.reset();
    }
    joinThread();
    discardTakes();
}

}  // namespace

int engStartTransport(RecordInfo* recordInfo, const TransportWaitCallback& wait) {
    TransportState& s = state();
    // A running transport counts as success, and recordInfo is left untouched.
    if (engTransportRunning()) return 1;
    Song* song = lookupSong(engGetSelectedSong());
    if (!song) return 0;
    // A run that stopped by itself may have left its thread unjoined, and assigning a new
    // std::thread over a joinable one would end the program.
    joinThread();
    discardTakes();   // takes of an earlier run nobody collected
    {
        EngineLock lock(engineMutex());
        s.core.reset();
    }
    CoreSetup setup = buildSetup(*song);
    // A start without a record info plays, whatever an earlier recording left armed.
    setup.recording = recordInfo != nullptr;
    s.armed = setup.recording;
    // Read before setup is moved away below.
    if (recordInfo) recordInfo->startTime = setup.startTick;
    {
        EngineLock lock(engineMutex());
        s.song = song->handle;
        s.reportedStop = false;
        refreshThru();
        if (s.clockSource != 0) {
            // The input path starts the core when sync arrives.
            s.pendingSetup = std::make_unique<CoreSetup>(std::move(setup));
            s.waitingSync = true;
            s.sync = SyncState{};
        } else {
            s.core = std::make_unique<TransportCore>(std::move(setup));
            // At 1,000,000 on the real clock playback would begin at 1,002,000, but if output was
            // already handed over up to 1,005,000, it begins there.
            s.core->start(std::max(s.clockNow() + (s.manualClock ? 0 : kStartLeadMicros), s.handedAheadUntil));
            s.running = true;
            startThread();
        }
    }
    if (s.clockSource != 0) {
        if (!waitForSync(wait)) {
            abortStart();
            return 0;
        }
        EngineLock lock(engineMutex());
        // Sync may start elsewhere than Now (MIDI Start from 0, MTC at its code).
        if (recordInfo && s.core) recordInfo->startTime = s.core->startTick();
        // Skipped when a scheduler thread is already attached.
        if (!s.thread.joinable()) startThread();
    } else if (!countIn(wait)) {
        abortStart();
        return 0;
    }
    // Gives a take that has already begun its track before the caller gets control back.
    materialiseTakes();
    return 1;
}

int engStop() {
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        // Cleared even when nothing is running, so this also withdraws a start that is still
        // waiting for sync.
        s.waitingSync = false;
        s.pendingSetup.reset();
        if (!s.running) return 1;
        s.core->stop(s.clockNow());
        finishRun();
        s.reportedStop = true;   // a stop asked for is not reported by the poll
    }
    // Outside the lock, which the scheduler needs to see that it should end.
    joinThread();
    return 1;
}

int engPollTransport() {
    TransportState& s = state();
    std::vector<DueSpecial> specials;
    bool stoppedByItself = false;
    {
        EngineLock lock(engineMutex());
        if (s.core) {
            // A song freed while playing ends its playback.
            if (s.running && !lookupSong(s.song)) s.core->stop(s.clockNow(), true);
            syncLiveParams();
            // Gathered under the lock but performed after it is released, because the handlers may
            // call back into the transport, whose mutex is not recursive.
            specials = s.core->takeDueSpecials();
            refreshThru();
            if (s.running && s.core->stopped()) {
                finishRun();
                // reportedStop makes a stop the core made itself show up in one poll only, and a
                // stop through engStop in none.
                stoppedByItself = !s.reportedStop;
                s.reportedStop = true;
            }
        }
    }
    if (stoppedByItself) joinThread();
    materialiseTakes();
    for (DueSpecial& special : specials) engCallKind(kKindPerform, &special.record, 0);
    deliverMidiInput();
    return stoppedByItself ? 1 : 0;
}

// Locks the engine mutex, so it must not be called by code already holding it. A start still
// waiting for sync counts as not running.
bool engTransportRunning() {
    EngineLock lock(engineMutex());
    return state().running;
}

int engRewindTransport() {
    const SongHandle song = engGetSelectedSong();
    if (!song) return 0;
    const bool toRewindTime = engGetSongParam(song, 24) != 0;
    // A stored -1 becomes 4294967295 as unsigned and is then cut to kMaxTime.
    const uint32_t time = toRewindTime ? std::min<uint32_t>(uint32_t(engGetSongParam(song, 26)), kMaxTime) : 0;
    engSetNow(song, time);
    return 1;
}

// ---- recording ----------------------------------------------------------------------

int engSetRecordArmed(int armed) {
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        s.armed = armed != 0;
        // Only a running core is told; the next start sets the armed state from its own
        // recordInfo.
        if (s.core && s.running) s.core->setArmed(s.armed, s.clockNow());
    }
    s.wake.notify_all();
    // Arming can begin a new take, which needs a track at once.
    materialiseTakes();
    return 1;
}

int engSetPunch(int on, uint32_t punchIn, uint32_t punchOut) {
    TransportState& s = state();
    EngineLock lock(engineMutex());
    s.punch = on != 0;
    s.punchIn = std::min(punchIn, kMaxTime);
    s.punchOut = std::min(punchOut, kMaxTime);
    // Kept in the state for the next start and passed to an existing core, so the range can change
    // during playback.
    if (s.core) s.core->setPunch(s.punch, s.punchIn, s.punchOut);
    return 1;
}

TrackHandle engGetRecordTake() {
    TransportState& s = state();
    materialiseTakes();
    EngineLock lock(engineMutex());
    if (!s.core) return 0;
    // A negative index means no take is in progress.
    if (s.core->currentTake() >= 0) return s.core->takes()[size_t(s.core->currentTake())].track;
    // Right after an automatic stop the program still ends the recording on
    // the take that was in progress.
    if (!s.running && !s.core->takes().empty() && !s.core->takes().back().handedOver)
        return s.core->takes().back().track;
    return 0;
}

int engSetRecordTarget(int port, int channel) {
    if (port < -1 || port >= kPortCount || channel < -1 || channel > 15) return 0;
    TransportState& s = state();
    EngineLock lock(engineMutex());
    s.targetPort = port;
    s.targetChannel = channel;
    if (s.core) s.core->setTarget(port, channel);
    return 1;
}

int engSetRecordTargetTrack(int track) {
    if (track < -1 || track > 255) return 0;
    EngineLock lock(engineMutex());
    // Read when a take's track is made, so tracks that already exist keep their number.
    state().targetTrack = track;
    return 1;
}

int engEnumRecordedTakes(const RecordedTakeCallback& callback) {
    TransportState& s = state();
    materialiseTakes();
    std::vector<CoreTake> handed;
    {
        EngineLock lock(engineMutex());
        if (!s.core) return 0;
        for (CoreTake& take : s.core->takes()) {
            if (take.handedOver || !take.finished || !take.track) continue;
            // Copied before the core's events are cleared. From here on the program owns the track
            // and discardTakes leaves it alone.
            handed.push_back(take);
            take.handedOver = true;
            take.events.clear();
        }
    }
    for (const CoreTake& take : handed) {
        // The track is filled before the callback sees it. Without a callback the takes are still
        // handed over and counted.
        fillTake(take);
        if (callback) callback(take.track);
    }
    return int(handed.size());
}

int engRejectLoopTake() {
    TransportState& s = state();
    TrackHandle track = 0;
    {
        EngineLock lock(engineMutex());
        if (!s.core) return 0;
        auto& takes = s.core->takes();
        // Searches from the back for the newest finished pass; the one still being recorded is
        // skipped.
        auto it = std::find_if(takes.rbegin(), takes.rend(), [](const CoreTake& t) {
            return t.loopTake && t.finished && !t.handedOver;
        });
        if (it == takes.rend()) return 0;
        // The entry is marked, not erased, so the indices of the other takes stay valid.
        it->handedOver = true;
        it->events.clear();
        track = it->track;
    }
    if (track) engFreeTrack(track);
    return 1;
}

// ---- settings -----------------------------------------------------------------------

int engGetClockSource() {
    EngineLock lock(engineMutex());
    return state().clockSource;
}

int engSetClockSource(int source) {
    if (source != 0 && source != 1 && source != 3) return 0;
    EngineLock lock(engineMutex());
    // Takes effect at the next start, which picks between the internal clock and waiting for sync.
    state().clockSource = source;
    return 1;
}

int32_t engGetGlobalParam(int index) {
    EngineLock lock(engineMutex());
    if (index == 12) return state().localOnPort;
    if (index == 22) return state().pcSpeaker;
    // An unknown index also reads as 0, the same as a stored 0.
    return 0;
}

int engSetGlobalParam(int index, int32_t value) {
    EngineLock lock(engineMutex());
    if (index == 12 && value >= -1 && value < kPortCount) {
        state().localOnPort = value;
        refreshThru();
        return 1;
    }
    if (index == 22 && (value == 0 || value == 1)) {
        state().pcSpeaker = value;
        return 1;
    }
    return 0;
}

int32_t engGetTempoRatio(int preset) {
    if (preset < 0 || preset > 2) return 0;
    EngineLock lock(engineMutex());
    return state().ratios[size_t(preset)];
}

int engSetTempoRatio(int preset, int32_t ratio) {
    if (preset < 0 || preset > 2 || ratio < 1 || ratio > 255) return 0;
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        s.ratios[size_t(preset)] = ratio;
        // Only the selected preset affects the current run; the others are just stored.
        if (preset == s.preset && s.core && s.running) s.core->setRatio(ratio, s.clockNow());
    }
    // The new ratio moves the next due time, so the sleeping scheduler has to work it out again.
    s.wake.notify_all();
    return 1;
}

int engSelectTempoRatio(int preset) {
    if (preset < 0 || preset > 2) return 0;
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        s.preset = preset;
        // Selecting a preset applies its stored ratio to the run at once.
        if (s.core && s.running) s.core->setRatio(s.ratios[size_t(preset)], s.clockNow());
    }
    s.wake.notify_all();
    return 1;
}

int engGetTempoRatioPreset() {
    EngineLock lock(engineMutex());
    return state().preset;
}

int engPatchesNeedCaching(SongHandle) { return 0; }
int engCachePatches(SongHandle song) { return engIsSong(song) ? 1 : 0; }

int engHoldController(TrackHandle track, uint8_t status, uint8_t controller, int flag) {
    // Only the upper half of the status is tested, so the channel in it plays no part. The limit
    // of 127 keeps the index within the MIDI controller range.
    if (!engIsTrack(track) || (status & 0xF0) != 0xB0 || controller > 127) return 0;
    TransportState& s = state();
    EngineLock lock(engineMutex());
    // Kept by track for later starts, where copyTrack reads it; the playing copy is updated
    // separately below.
    s.heldControllers[track].set(controller, flag != 0);
    if (s.core)
        for (CoreTrack& t : s.core->setup().tracks)
            if (t.handle == track) t.heldControllers.set(controller, flag != 0);
    return 1;
}

int engReleaseDevices() { return 0; }
int engReacquireDevices() { return 0; }

// ---- hooks for the engine's other files ----------------------------------------------------

namespace engine_detail {

bool transportNow(SongHandle song, uint32_t* now) {
    TransportState& s = state();
    EngineLock lock(engineMutex());
    // On false, *now is not written, so the caller has to use its own position.
    if (!s.running || !s.core || s.song != song) return false;
    *now = s.core->tickAt(s.clockNow());
    return true;
}

void transportSetNow(SongHandle song, uint32_t now) {
    TransportState& s = state();
    {
        EngineLock lock(engineMutex());
        if (!s.running || !s.core || s.song != song) return;
        s.core->relocate(now, s.clockNow());
    }
    // After a jump the scheduler may be sleeping towards a time that no longer applies.
    s.wake.notify_all();
}

void transportShutdown() {
    // Stops and joins the scheduler first, then closes the input, and frees the uncollected takes
    // while the core that lists them still exists.
    engStop();
    engCloseMidiInput();
    discardTakes();
    EngineLock lock(engineMutex());
    state().core.reset();
}

}  // namespace engine_detail
