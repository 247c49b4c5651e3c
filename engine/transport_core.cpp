// The transport core: what is due when, computed from the tempo map in
// integer arithmetic, each time from the song start so that nothing drifts.

#include "engine/transport_core.h"

#include <algorithm>

#include "engine/midi_out.h"
#include "engine/time_map.h"

namespace engine_detail {

namespace {

// Song parameters the core reads.
enum : int {
    kSearchBack = 1,
    kZeroControllers = 2,
    kSendSongPosition = 4,
    kUseContinue = 5,
    kSendClock = 6,
    kMetroPlayback = 13,
    kMetroRecording = 14,
    kMetroAccent = 15,
    kCountInMeasures = 16,
    kMetroPort = 17,
    kMetroChannel = 18,
    kMetroKey = 19,
    kMetroVelocity = 20,
    kMetroDuration = 21,
    kStopAtOn = 23,
    kRewindToOn = 24,
    kRestartOn = 25,
    kRewindToTime = 26,
    kStopAtTime = 27,
    kRecordFilter = 28,
    kLocateDelay = 29,
    kChannelMask = 32,
};

constexpr int64_t kLocateDelayUnitMicros = 10'000;   // locate delay counts 10 ms steps

uint8_t clamp7(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 127)); }

bool validPort(int64_t port) { return port >= 0 && port < kPortCount; }

// The table is indexed by the numeric value of ItemKind, so the order of that enum and of these
// eight entries must change together. Two kinds share rank 1 and are told apart only by their
// order of insertion.
int rank(uint8_t kind) {
    // At one tick: Stop At first, then note-offs (so a repeated note is not
    // cut), the clock, the events, the metronome, zero-length note-offs last.
    static constexpr int kRanks[] = {0, 1, 1, 2, 3, 4, 5, 6};
    return kRanks[kind];
}

uint32_t clampTick(int64_t t) { return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, kMaxTime)); }

}  // namespace

// A priority queue puts its greatest element on top, so the comparison is reversed: the item with
// the smallest tick, then the lowest rank, then the lowest sequence number comes out first. The
// sequence number makes ties come out in the order they were pushed, which keeps playback
// repeatable.
bool TransportCore::Later::operator()(const Item& a, const Item& b) const {
    if (a.tick != b.tick) return a.tick > b.tick;
    const int ra = rank(static_cast<uint8_t>(a.kind));
    const int rb = rank(static_cast<uint8_t>(b.kind));
    if (ra != rb) return ra > rb;
    return a.seq > b.seq;
}

TransportCore::TransportCore(CoreSetup setup) : setup_(std::move(setup)) {
    heldNotes_.fill(-1);
    // The ratio is a divisor in dueOf and prepareCountIn, so it must never be 0.
    setup_.ratio = std::clamp<int32_t>(setup_.ratio, 1, 255);
    startTick_ = std::min(setup_.startTick, kMaxTime);
    lastTick_ = startTick_;
    stopTick_ = startTick_;
}

// ---- time -------------------------------------------------------------------

int64_t TransportCore::dueOf(uint32_t tick) const {
    // On MIDI sync the master's pulses are the only time base. Nothing is due before the first
    // pulse, and ticks up to the current pulse are due at the pulse itself. Later ticks are
    // interpolated with the last interval, at most one pulse ahead; beyond that the answer is
    // kNever, so playback waits when the master pauses. With timebase 120 a pulse is 5 ticks; at
    // an interval of 20000 microseconds, the tick 2 after the pulse is due 8000 after it.
    if (pulseMode_) {
        if (pulses_ == 0) return kNever;
        if (tick <= pulseTick_) return pulseMicros_;
        const uint32_t step = std::max<uint32_t>(setup_.timing.timebase / 24, 1);
        if (pulseInterval_ <= 0 || tick > pulseTick_ + step) return kNever;
        return pulseMicros_ + int64_t(tick - pulseTick_) * pulseInterval_ / step;
    }
    const int64_t ns = ticksToNs(setup_.timing, tick);
    // Song time since the anchor is scaled by 64/ratio and turned into microseconds. At ratio 128,
    // one second of song (1000000000 ns) takes 500000 microseconds. The 128-bit product keeps long
    // songs from overflowing.
    return anchorMicros_ + int64_t(floorDiv(Int128(ns - anchorNs_) * 64, Int128(setup_.ratio) * 1000));
}

int64_t TransportCore::songNsAt(int64_t micros) const {
    // The inverse of the scaling in dueOf: 500000 microseconds at ratio 128 give 1000000000 ns of
    // song. Both directions round down, so a round trip can be slightly off; tickAt corrects for
    // that by checking its result against dueOf.
    return anchorNs_ + int64_t(floorDiv(Int128(micros - anchorMicros_) * 1000 * setup_.ratio, 64));
}

uint32_t TransportCore::tickAt(int64_t micros) const {
    if (stopped_) return stopTick_;
    if (pulseMode_) {
        // The position holds at the pulse's tick until an interval has been measured, which takes
        // two pulses. After that it moves on by at most one pulse, so a late pulse makes the song
        // wait instead of running ahead.
        if (pulses_ == 0 || micros <= pulseMicros_ || pulseInterval_ <= 0) return pulseTick_;
        const int64_t step = std::max<int64_t>(setup_.timing.timebase / 24, 1);
        return clampTick(pulseTick_ + std::min(step, (micros - pulseMicros_) * step / pulseInterval_));
    }
    // The anchor lies in the future during a count-in or locate delay; until then the song stands
    // at its start tick.
    if (micros < anchorMicros_) return startTick_;
    // The last tick due at or before micros.
    uint32_t t = firstTickAtOrAfter(setup_.timing, songNsAt(micros), 1);
    while (t > 0 && dueOf(t) > micros) --t;
    while (t < kMaxTime && dueOf(t + 1) <= micros) ++t;
    return t;
}

uint32_t TransportCore::countInBeatAt(int64_t micros) const {
    // Answers 0 without a count-in or before it begins. With beats of 500000 microseconds, 1200000
    // after the start is beat 2, counted from 0. The result is not capped at the last beat.
    if (countInBeatMicros_ <= 0 || micros < countInStart_) return 0;
    return static_cast<uint32_t>((micros - countInStart_) / countInBeatMicros_);
}

// ---- starting ------------------------------------------------------------------

void TransportCore::start(int64_t micros) {
    // The anchor pairs a song time with a clock time, and both conversions are measured from it.
    // It is set first because the steps below only push its clock side later.
    anchorNs_ = ticksToNs(setup_.timing, startTick_);
    anchorMicros_ = micros;
    if (setup_.recording) prepareCountIn(micros);
    // The tracks' start settings go out before the search back, so that values found in the events
    // before the start tick override them.
    sendStartState(micros);
    if (setup_.params[kSearchBack] && startTick_ > 0) searchBack(startTick_, micros);
    if (setup_.params[kSendSongPosition] && startTick_ > 0) {
        sendSongPosition(startTick_, micros);
        // The delay is limited to 36 steps, which is 360 ms, and gives receivers time to locate
        // after the song position. It applies only when a position was sent.
        anchorMicros_ += std::clamp<int64_t>(setup_.params[kLocateDelay], 0, 36) * kLocateDelayUnitMicros;
    }
    // The locate delay and the count-in run side by side: the song begins when the longer one
    // ends, not after their sum.
    anchorMicros_ = std::max(anchorMicros_, countInEnd_);
    if (setup_.recording) {
        // Must be set before beginTake, which asks loopRecording whether this is a loop take, and
        // that reads armed_.
        armed_ = true;
        beginTake(startTick_);
    }
    seedFrom(startTick_, micros);
    // Pushed only after seedFrom, because seedFrom empties the queue.
    if (setup_.params[kSendClock]) push(Item{startTick_, ItemKind::ClockStart});
}

// What a start on external sync does once its start tick is known.
void TransportCore::startFollowingSync(int64_t micros) {
    // Both callers must have set startTick_ and their time base by now, since the search back, the
    // take and the queue all begin from that tick.
    sendStartState(micros);
    if (setup_.params[kSearchBack] && startTick_ > 0) searchBack(startTick_, micros);
    if (setup_.recording) {
        armed_ = true;
        beginTake(startTick_);
    }
    seedFrom(startTick_, micros);
}

void TransportCore::startOnPulses(int64_t micros) {
    pulseMode_ = true;
    pulseTick_ = startTick_;
    // With no pulse counted, dueOf answers kNever for every tick, so the seeded queue waits. The
    // first syncPulse then falls on startTick_ itself.
    pulses_ = 0;
    anchorMicros_ = micros;
    startFollowingSync(micros);
}

void TransportCore::startAtSongTime(int64_t songNs, int64_t micros) {
    setup_.ratio = 64;   // the time code sets the pace
    // The anchor keeps the exact time code position while startTick_ is rounded up to a whole
    // tick, so that first tick can fall due slightly after micros.
    anchorNs_ = songNs;
    anchorMicros_ = micros;
    startTick_ = firstTickAtOrAfter(setup_.timing, songNs, 1);
    startFollowingSync(micros);
}

void TransportCore::prepareCountIn(int64_t micros) {
    // Set even when there is no count-in, so that the maximum taken in start leaves the anchor as
    // it is.
    countInEnd_ = micros;
    const int measures = std::clamp<int32_t>(setup_.params[kCountInMeasures], 0, 16);
    // An external clock decides by itself when the song begins, so there is a count-in only on the
    // internal clock.
    if (measures == 0 || setup_.clockSource != 0) return;
    const Song& timing = setup_.timing;
    const MeterChange& meter = timing.meters[meterIndexAtTick(timing, startTick_)];
    const uint32_t beat = beatTicks(timing, meter.word);
    const int beatsPerMeasure = meterBeats(meter.word);
    // Finds the last tempo change at or before the start tick: upper_bound gives the first later
    // one, and the step back by one lands on it. The maximum with 1 picks the first entry when all
    // changes are later. The list must not be empty.
    const uint16_t tempo = timing.tempos[std::max<size_t>(
        std::upper_bound(timing.tempos.begin(), timing.tempos.end(), startTick_,
                         [](uint32_t t, const TempoChange& c) { return t < c.time; }) -
            timing.tempos.begin(), 1) - 1].tempo;
    // The common divisor for turning ticks at this one tempo into microseconds. Each beat is
    // computed from the start of the count-in and not from the beat before, so rounding does not
    // add up.
    const Int128 q = Int128(std::clamp<int64_t>(tempo, kMinTempo, kMaxTempo)) * timing.timebase *
                     setup_.ratio * 1000;
    auto beatsToMicros = [&](int64_t beats) {
        return int64_t(floorDiv(Int128(beats) * beat * kTickNsScale * 64, q));
    };
    const int total = measures * beatsPerMeasure;
    // The click length is given in 24ths of the timebase: 2 at timebase 120 is 10 ticks. It is at
    // least one tick, so that each note-off comes after its note-on.
    const uint32_t durTicks = std::max<uint32_t>(
        uint32_t(std::clamp<int32_t>(setup_.params[kMetroDuration], 1, 24)) * timing.timebase / 24, 1);
    const int64_t durMicros = int64_t(floorDiv(Int128(durTicks) * kTickNsScale * 64, q));
    const uint8_t channel = static_cast<uint8_t>(std::clamp<int32_t>(setup_.params[kMetroChannel], 0, 15));
    const uint8_t key = clamp7(setup_.params[kMetroKey]);
    // A note-on with velocity 0 means note-off in MIDI, so the click never goes below 1.
    const uint8_t velocity = std::max<uint8_t>(clamp7(setup_.params[kMetroVelocity]), 1);
    for (int b = 0; b < total; ++b) {
        const int64_t due = micros + beatsToMicros(b);
        const bool accent = setup_.params[kMetroAccent] && b % beatsPerMeasure == 0;
        // An accent is a quarter louder, up to the MIDI limit: 100 becomes 125, 110 would be 137
        // and becomes 127.
        const uint8_t vel = accent ? clamp7(velocity * 5 / 4) : velocity;
        countIn_.push_back({due, {uint8_t(0x90 | channel), key, vel}});
        countIn_.push_back({due + durMicros, {uint8_t(0x80 | channel), key, 0}});
    }
    // Clicks as long as a beat or longer interleave with later ones. The sort is stable and a
    // click's note-off was added before the following note-ons, so at equal times the key is
    // released before it is struck again.
    std::stable_sort(countIn_.begin(), countIn_.end(),
                     [](const CountInMessage& a, const CountInMessage& b) { return a.due < b.due; });
    countInBeatMicros_ = beatsToMicros(1);
    countInStart_ = micros;
    countInEnd_ = micros + beatsToMicros(total);
}

void TransportCore::sendDueCountIn(int64_t micros) {
    const int port = setup_.params[kMetroPort];
    // The cursor moves on even when the metronome port is invalid. The count-in then passes
    // silently but takes the same time, and nextDue does not stick at an unsent message.
    while (countInSent_ < countIn_.size() && countIn_[countInSent_].due <= micros) {
        const CountInMessage& m = countIn_[countInSent_++];
        if (validPort(port)) send(port, m.bytes, 3, m.due);
    }
}

void TransportCore::sendStartState(int64_t micros) {
    for (const CoreTrack& t : setup_.tracks) {
        if (t.silent || !validPort(t.port)) continue;
        int channel = t.channel;
        if (channel < 0 || channel > 15) {
            auto first = std::find_if(t.events.begin(), t.events.end(), [](const EventRecord& e) {
                return e.status() >= 0x80 && e.status() < 0xF0;
            });
            // A track without a channel of its own takes the one of its first channel message. If
            // it has none, there is no channel to send the settings on.
            if (first == t.events.end()) continue;
            channel = first->status() & 0x0F;
        }
        const uint8_t ctrl = static_cast<uint8_t>(0xB0 | channel);
        if (t.volume >= 0 && t.volume <= 127) {
            const uint8_t m[3] = {ctrl, 7, uint8_t(t.volume)};
            send(t.port, m, 3, micros);
        }
        if (t.pan >= 0 && t.pan <= 127) {
            const uint8_t m[3] = {ctrl, 10, uint8_t(t.pan)};
            send(t.port, m, 3, micros);
        }
        if (t.patch >= 0 && t.patch <= 127) {
            // Bank select only takes effect with the next program change, so it goes out just
            // before the patch. The 14-bit number is split in two halves of 7 bits: bank 300 is
            // sent as 2 and 44.
            if (t.bank >= 0 && t.bank <= 16383) {
                const uint8_t msb[3] = {ctrl, 0, uint8_t(t.bank >> 7)};
                const uint8_t lsb[3] = {ctrl, 32, uint8_t(t.bank & 0x7F)};
                send(t.port, msb, 3, micros);
                send(t.port, lsb, 3, micros);
            }
            const uint8_t m[2] = {uint8_t(0xC0 | channel), uint8_t(t.patch)};
            send(t.port, m, 2, micros);
        }
        // Marks the channel as used, so finishAt resets it even if no event of the track gets
        // played.
        noteSent(t.port, channel);
    }
}

// The last patch, controller values, wheel and channel aftertouch before
// `tick` on each track, so playback from the middle sounds as from the start.
void TransportCore::searchBack(uint32_t tick, int64_t micros) {
    for (CoreTrack& t : setup_.tracks) {
        if (t.silent || !validPort(t.port) || t.events.empty()) continue;
        std::array<const EventRecord*, 16> patch{};
        std::array<const EventRecord*, 16> wheel{};
        std::array<const EventRecord*, 16> chanAft{};
        // One slot per channel and controller, -1 where no value was found, since 0 is a real
        // controller value.
        std::vector<int16_t> controls(16 * 128, -1);
        const uint32_t loops = t.loopLength ? t.loops : 1;
        for (uint32_t pass = 0; pass < loops; ++pass) {
            // Events are in time order and passes follow one another, so once a pass begins at or
            // after the tick, no later pass can matter.
            if (eventTick(t, t.events.front(), pass) >= tick) break;
            for (const EventRecord& e : t.events) {
                if (eventTick(t, e, pass) >= tick) break;
                const uint8_t s = e.status();
                if (s < 0x80 || s >= 0xF0) continue;
                const int ch = (t.channel >= 0 && t.channel <= 15) ? t.channel : (s & 0x0F);
                switch (s & 0xF0) {
                    case 0xC0: patch[ch] = &e; break;
                    case 0xE0: wheel[ch] = &e; break;
                    case 0xD0: chanAft[ch] = &e; break;
                    case 0xB0: controls[ch * 128 + (e.data1 & 0x7F)] = e.data2 & 0x7F; break;
                    default: break;
                }
            }
        }
        for (int ch = 0; ch < 16; ++ch) {
            // playEvent applies the track's channel and sends the bank stored with the patch. The
            // tick passed along matters only for note-offs, which these event kinds do not create.
            if (patch[ch]) playEvent(t, *patch[ch], tick, micros);
            for (int c = 0; c < 128; ++c) {
                const int16_t v = controls[ch * 128 + c];
                if (v < 0 || t.heldControllers[c]) continue;
                const uint8_t m[3] = {uint8_t(0xB0 | ch), uint8_t(c), uint8_t(v)};
                send(t.port, m, 3, micros);
            }
            if (wheel[ch]) playEvent(t, *wheel[ch], tick, micros);
            if (chanAft[ch]) playEvent(t, *chanAft[ch], tick, micros);
        }
    }
}

void TransportCore::sendToAllPorts(uint8_t byte, int64_t due) {
    for (int port = 0; port < kPortCount; ++port) send(port, &byte, 1, due);
}

void TransportCore::sendSongPosition(uint32_t tick, int64_t micros) {
    // Song Position Pointer: sixteenth notes from the start, 14 bits.
    const uint32_t sixteenth = std::max<uint32_t>(setup_.timing.timebase / 4, 1);
    // Rounds down to the sixteenth before the tick and holds at the largest 14-bit value. With
    // timebase 120 a sixteenth is 30 ticks, so tick 6000 is position 200, sent low half first as
    // 72 and 1.
    const uint32_t position = std::min<uint32_t>(tick / sixteenth, 0x3FFF);
    const uint8_t m[3] = {0xF2, uint8_t(position & 0x7F), uint8_t(position >> 7)};
    for (int port = 0; port < kPortCount; ++port) send(port, m, 3, micros);
}

// ---- the queue -----------------------------------------------------------------

void TransportCore::push(Item item) {
    item.seq = seq_++;
    // Only track events and their note-offs keep a song alive. The clock and the metronome renew
    // themselves and would otherwise keep it from ever ending. Each kind counted here must be
    // counted down again in process.
    if (item.kind == ItemKind::TrackEvent || item.kind == ItemKind::NoteOff || item.kind == ItemKind::LateOff)
        ++liveItems_;
    queue_.push(item);
}

uint32_t TransportCore::eventTick(const CoreTrack& t, const EventRecord& e, uint32_t pass) const {
    // Pass 2 of a loop of 480 ticks puts an event at time 10 on tick 970. An event shifted to
    // before the song start lands on tick 0. The clamp keeps events in order, which the binary
    // search in seedTrack relies on.
    return clampTick(int64_t(e.time()) + t.timePlus + int64_t(pass) * t.loopLength);
}

void TransportCore::seedTrack(uint16_t index, uint32_t fromTick) {
    CoreTrack& t = setup_.tracks[index];
    const uint32_t loops = t.loopLength ? std::max<uint32_t>(t.loops, 1) : 1;
    uint32_t pass = 0;
    if (loops > 1) {
        // Jumps close to the right pass instead of trying all of them, beginning one early to be
        // on the safe side. From tick 1000 with a loop of 480 the search starts at pass 1 and
        // moves on to pass 2 if pass 1 has nothing left.
        const int64_t guess = (int64_t(fromTick) - t.timePlus) / int64_t(t.loopLength) - 1;
        pass = static_cast<uint32_t>(std::clamp<int64_t>(guess, 0, loops - 1));
    }
    for (; pass < loops; ++pass) {
        auto it = std::partition_point(t.events.begin(), t.events.end(), [&](const EventRecord& e) {
            return eventTick(t, e, pass) < fromTick;
        });
        if (it != t.events.end()) {
            t.pass = pass;
            t.next = size_t(it - t.events.begin());
            pushTrack(index);
            return;
        }
    }
    // Nothing left to play: this state makes pushTrack push nothing.
    t.pass = loops;
    t.next = t.events.size();
}

void TransportCore::pushTrack(uint16_t index) {
    // A track has at most one event in the queue, and t.next and t.pass always point at it.
    // process relies on this when it looks up the event to play; it moves the cursor and calls
    // this again for the next one.
    const CoreTrack& t = setup_.tracks[index];
    const uint32_t loops = t.loopLength ? std::max<uint32_t>(t.loops, 1) : 1;
    if (t.next >= t.events.size() || t.pass >= loops) return;
    Item item{eventTick(t, t.events[t.next], t.pass), ItemKind::TrackEvent};
    item.track = index;
    push(item);
}

void TransportCore::seedFrom(uint32_t tick, int64_t) {
    // Drops pending note-offs without sending them, so a caller that moves a running transport
    // must call flushNoteOffs first.
    queue_ = {};
    liveItems_ = 0;
    for (size_t i = 0; i < setup_.tracks.size(); ++i) seedTrack(static_cast<uint16_t>(i), tick);
    if (setup_.params[kSendClock]) {
        const uint32_t step = std::max<uint32_t>(setup_.timing.timebase / 24, 1);
        // Clocks stay on a grid counted from the song start: with a step of 5 ticks, a start at
        // tick 12 has its first clock at 15.
        const uint64_t first = (uint64_t(tick) + step - 1) / step * step;
        if (first <= kMaxTime) push(Item{uint32_t(first), ItemKind::Clock});
    }
    pushClick(tick);
    const uint32_t stopAt = clampTick(setup_.params[kStopAtTime]);
    // A start at or after the Stop At time ignores it and plays on.
    if (setup_.params[kStopAtOn] && stopAt > tick) push(Item{stopAt, ItemKind::StopAt});
    lastTick_ = tick;
}

int64_t TransportCore::nextDue() const {
    if (stopped_) return kNever;
    int64_t next = kNever;
    // The count-in and the queue are separate lists, so the earlier of the two decides. When
    // nothing is queued, live or armed, the end of the song itself is what is due, at the anchor.
    if (countInSent_ < countIn_.size()) next = countIn_[countInSent_].due;
    if (!queue_.empty()) next = std::min(next, dueOf(queue_.top().tick));
    else if (liveItems_ == 0 && !armed_ && !pulseMode_) next = std::min(next, anchorMicros_);
    return next;
}

void TransportCore::advanceTo(int64_t micros, int64_t lookahead) {
    if (stopped_) return;
    // Messages may be handed over ahead of the clock by the lookahead. They carry their own due
    // time, so the timing does not depend on how often this is called.
    const int64_t horizon = micros + std::max<int64_t>(lookahead, 0);
    sendDueCountIn(horizon);
    if (countInSent_ > 0) markHandedOver(countIn_[countInSent_ - 1].due, micros);
    while (!stopped_ && !queue_.empty()) {
        // Taken as a copy, because the item is popped and process can push new items or rebuild
        // the queue.
        const Item item = queue_.top();
        // Worked out afresh for each item, since a loop back moves the anchor in the middle of
        // this run. A kNever from pulse mode ends the run here.
        const int64_t due = dueOf(item.tick);
        if (due > horizon) break;
        queue_.pop();
        markHandedOver(due, micros);
        process(item, due);
        // The song ends with its last event or note-off, whichever is later. While recording is
        // armed it runs on past that point.
        if (!stopped_ && liveItems_ == 0 && !armed_) finishAt(item.tick, due, true);
    }
    // Catches a start with nothing at all in the queue, where the loop above never gets to finish
    // the song.
    if (!stopped_ && queue_.empty() && liveItems_ == 0 && !armed_ && !pulseMode_ && horizon >= anchorMicros_) {
        markHandedOver(anchorMicros_, micros);
        finishAt(lastTick_, anchorMicros_, true);
    }
}

void TransportCore::markHandedOver(int64_t due, int64_t clock) {
    if (due > clock) handedAhead_ = std::max(handedAhead_, due);
}

void TransportCore::process(const Item& item, int64_t due) {
    lastTick_ = std::max(lastTick_, item.tick);
    switch (item.kind) {
        case ItemKind::StopAt:
            // While loop recording, the Stop At time is the end of the loop and not of playback.
            if (loopRecording()) loopBack(due);
            else finishAt(item.tick, due, true);
            return;
        case ItemKind::NoteOff:
        case ItemKind::LateOff:
            --liveItems_;
            send(item.port, item.bytes, 3, due);
            return;
        case ItemKind::ClickOff:
            send(item.port, item.bytes, 3, due);
            return;
        case ItemKind::ClockStart: {
            // Start (FA) tells receivers to play from the beginning, Continue (FB) from where they
            // stand. Continue is used only for a start past tick 0 with the parameter on.
            const bool fromStart = startTick_ == 0 || setup_.params[kUseContinue] == 0;
            sendToAllPorts(fromStart ? 0xFA : 0xFB, due);
            return;
        }
        case ItemKind::Clock: {
            sendToAllPorts(0xF8, due);
            const uint32_t step = std::max<uint32_t>(setup_.timing.timebase / 24, 1);
            // Each clock queues its successor, so the queue holds only one at a time.
            if (uint64_t(item.tick) + step <= kMaxTime) push(Item{item.tick + step, ItemKind::Clock});
            return;
        }
        case ItemKind::TrackEvent: {
            --liveItems_;
            CoreTrack& t = setup_.tracks[item.track];
            playEvent(t, t.events[t.next], item.tick, due);
            // With 3 events and 2 loops, t.next reaches 3, t.pass becomes 1 and t.next returns to
            // 0. The next time t.pass becomes 2, t.next stays at 3 and pushTrack finds nothing
            // more. Without a loop length the pass is left alone.
            if (++t.next == t.events.size() && t.loopLength && ++t.pass < t.loops) t.next = 0;
            pushTrack(item.track);
            return;
        }
        case ItemKind::Click: {
            // Beats are queued even while the metronome is off, and the setting is read only when
            // one falls due. Arming during playback therefore switches to the recording setting
            // from the next beat.
            if (metronomeOn()) sendClick(item.bytes[0] != 0, due);
            if (metronomeOn()) {
                const int32_t d = std::clamp<int32_t>(setup_.params[kMetroDuration], 1, 24);
                Item off{clampTick(int64_t(item.tick) +
                                   std::max<int64_t>(int64_t(d) * setup_.timing.timebase / 24, 1)),
                         ItemKind::ClickOff};
                const int ch = std::clamp<int32_t>(setup_.params[kMetroChannel], 0, 15);
                off.port = static_cast<uint8_t>(std::clamp<int32_t>(setup_.params[kMetroPort], 0, 15));
                off.bytes[0] = uint8_t(0x80 | ch);
                off.bytes[1] = clamp7(setup_.params[kMetroKey]);
                if (validPort(setup_.params[kMetroPort])) push(off);
            }
            // Searching from one tick later finds the following beat; from the same tick it would
            // find this one again without end.
            if (item.tick < kMaxTime) pushClick(item.tick + 1);
            return;
        }
    }
}

void TransportCore::playEvent(CoreTrack& t, const EventRecord& e, uint32_t tick, int64_t due) {
    // A silent track sends nothing, but its events still pass through the queue and count towards
    // the length of the song.
    if (t.silent) return;
    const uint8_t status = e.status();
    // Special events are not MIDI for a port. They are collected here until takeDueSpecials
    // fetches them.
    if (status > 0xF0) {
        dueSpecials_.push_back(DueSpecial{e});
        return;
    }
    if (status == 0xF0) {
        const CoreBank& bank = setup_.banks[e.data1];
        if (!validPort(bank.port)) return;
        // One message at a time: from F0 up to and including the next F7.
        size_t begin = 0;
        // A bank holding F0 01 F7 F0 02 F7 goes out as two messages of 3 bytes. Bytes after the
        // last F7 are sent as one final piece.
        for (size_t i = 0; i < bank.bytes.size(); ++i) {
            if (bank.bytes[i] != 0xF7 && i + 1 != bank.bytes.size()) continue;
            send(bank.port, bank.bytes.data() + begin, i + 1 - begin, due);
            begin = i + 1;
        }
        return;
    }
    if (status < 0x80 || !validPort(t.port)) return;
    const uint8_t kind = status & 0xF0;
    const int ch = (t.channel >= 0 && t.channel <= 15) ? t.channel : (status & 0x0F);
    const uint8_t s = static_cast<uint8_t>(kind | ch);
    switch (kind) {
        case 0x90: {
            // A note holds its length in data3 and gets its note-off from the queue, so a note-on
            // with velocity 0 has nothing to do here.
            if ((e.data2 & 0x7F) == 0) return;
            const uint8_t key = clamp7(int64_t(e.data1 & 0x7F) + t.keyPlus);
            // The lower limit is 1, because a velocity shifted down to 0 would turn the note into
            // a note-off.
            const uint8_t vel = static_cast<uint8_t>(std::clamp<int64_t>(int64_t(e.data2 & 0x7F) + t.velPlus, 1, 127));
            const uint8_t on[3] = {s, key, vel};
            send(t.port, on, 3, due);
            // The note-off keeps the port, channel and shifted key that were actually sent, so it
            // matches its note-on whatever happens to the track settings. A length of 0 uses
            // LateOff, which sorts after the other items of that tick, so the note is not released
            // before it starts.
            Item off{clampTick(int64_t(tick) + e.data3), e.data3 ? ItemKind::NoteOff : ItemKind::LateOff};
            off.port = static_cast<uint8_t>(t.port);
            off.bytes[0] = uint8_t(0x80 | ch);
            off.bytes[1] = key;
            push(off);
            break;
        }
        case 0xA0: {
            const uint8_t m[3] = {s, clamp7(int64_t(e.data1 & 0x7F) + t.keyPlus), uint8_t(e.data2 & 0x7F)};
            send(t.port, m, 3, due);
            break;
        }
        case 0xB0: {
            if (t.heldControllers[e.data1 & 0x7F]) return;
            const uint8_t m[3] = {s, uint8_t(e.data1 & 0x7F), uint8_t(e.data2 & 0x7F)};
            send(t.port, m, 3, due);
            break;
        }
        case 0xC0: {
            // Read as signed, so 0xFFFF becomes -1 and means no bank. recordEvent stores that
            // value with recorded patches.
            const int16_t bank = static_cast<int16_t>(e.data3);
            if (bank >= 0 && bank <= 16383) {
                const uint8_t msb[3] = {uint8_t(0xB0 | ch), 0, uint8_t(bank >> 7)};
                const uint8_t lsb[3] = {uint8_t(0xB0 | ch), 32, uint8_t(bank & 0x7F)};
                send(t.port, msb, 3, due);
                send(t.port, lsb, 3, due);
            }
            const uint8_t m[2] = {s, uint8_t(e.data1 & 0x7F)};
            send(t.port, m, 2, due);
            break;
        }
        case 0xD0: {
            const uint8_t m[2] = {s, uint8_t(e.data1 & 0x7F)};
            send(t.port, m, 2, due);
            break;
        }
        default: {   // 0xE0 wheel, and 0x80 should a track hold one
            const uint8_t m[3] = {s, uint8_t(e.data1 & 0x7F), uint8_t(e.data2 & 0x7F)};
            send(t.port, m, 3, due);
            break;
        }
    }
    noteSent(t.port, ch);
}

void TransportCore::send(int port, const uint8_t* bytes, size_t size, int64_t due) {
    engSendMidi(port, bytes, size, due);
}

// One bit per port and channel: port 2, channel 5 is bit 37. Both must be in range; finishAt reads
// the bits with the same formula.
void TransportCore::noteSent(int port, int channel) { usedChannels_.set(size_t(port) * 16 + size_t(channel)); }

// ---- the metronome ---------------------------------------------------------------

bool TransportCore::metronomeOn() const {
    return setup_.params[armed_ ? kMetroRecording : kMetroPlayback] != 0;
}

uint32_t TransportCore::nextBeatAtOrAfter(uint32_t tick, bool* first) const {
    const Song& timing = setup_.timing;
    const size_t index = meterIndexAtTick(timing, tick);
    const MeterChange& m = timing.meters[index];
    const uint64_t beat = beatTicks(timing, m.word);
    // Rounds up to a whole number of beats since the meter change. With beats of 120 ticks from
    // tick 0, tick 250 gives k = 3 and tick 360, which in a meter of 4 beats is not a first beat.
    const uint64_t k = (uint64_t(tick - m.startTick) + beat - 1) / beat;
    uint64_t at = m.startTick + k * beat;
    *first = k % uint64_t(meterBeats(m.word)) == 0;
    // A meter change on or before the beat found cuts the measure short: its own start is the next
    // beat and begins a new measure.
    if (index + 1 < timing.meters.size() && timing.meters[index + 1].startTick <= at) {
        at = timing.meters[index + 1].startTick;
        *first = true;
    }
    // One past the last valid tick means there is no further beat; pushClick then queues nothing.
    return at > kMaxTime ? kMaxTime + 1u : uint32_t(at);
}

void TransportCore::pushClick(uint32_t fromTick) {
    bool first = false;
    const uint32_t at = nextBeatAtOrAfter(fromTick, &first);
    if (at > kMaxTime) return;
    Item click{at, ItemKind::Click};
    // In a Click item the first byte is a flag for the first beat of a measure, not MIDI; process
    // passes it to sendClick.
    click.bytes[0] = first ? 1 : 0;
    push(click);
}

void TransportCore::sendClick(bool firstBeat, int64_t due) {
    const int port = setup_.params[kMetroPort];
    if (!validPort(port)) return;
    const int ch = std::clamp<int32_t>(setup_.params[kMetroChannel], 0, 15);
    const uint8_t velocity = std::max<uint8_t>(clamp7(setup_.params[kMetroVelocity]), 1);
    const bool accent = firstBeat && setup_.params[kMetroAccent];
    const uint8_t m[3] = {uint8_t(0x90 | ch), clamp7(setup_.params[kMetroKey]),
                          accent ? clamp7(velocity * 5 / 4) : velocity};
    send(port, m, 3, due);
}

// ---- stopping, relocating, looping ----------------------------------------------------

void TransportCore::flushNoteOffs(int64_t micros) {
    // Empties the whole queue, sending the waiting note-offs at once and dropping the rest. The
    // caller must then finish or seed the queue again.
    while (!queue_.empty()) {
        const Item item = queue_.top();
        queue_.pop();
        if (item.kind == ItemKind::NoteOff || item.kind == ItemKind::LateOff || item.kind == ItemKind::ClickOff)
            send(item.port, item.bytes, 3, micros);
    }
    liveItems_ = 0;
    // Count-in clicks still sounding get their note-off; the rest never start.
    int sounding = 0;
    // Each note-on sent counts up and each note-off counts down, which leaves the number of clicks
    // still sounding.
    for (size_t i = 0; i < countInSent_; ++i) sounding += (countIn_[i].bytes[0] & 0xF0) == 0x90 ? 1 : -1;
    const int port = setup_.params[kMetroPort];
    for (; countInSent_ < countIn_.size(); ++countInSent_) {
        const CountInMessage& m = countIn_[countInSent_];
        // Passes over the clicks that have not begun and sends only as many note-offs as there are
        // clicks sounding. The cursor ends up past the list, so nextDue no longer waits for the
        // count-in.
        if ((m.bytes[0] & 0xF0) != 0x80 || sounding <= 0) continue;
        --sounding;
        if (validPort(port)) send(port, m.bytes, 3, micros);
    }
}

void TransportCore::finishAt(uint32_t tick, int64_t micros, bool byItself) {
    // Notes are released before the controllers are reset and before the Stop message, so nothing
    // is left sounding on a receiver.
    flushNoteOffs(micros);
    if (setup_.params[kZeroControllers]) {
        for (int port = 0; port < kPortCount; ++port)
            for (int ch = 0; ch < 16; ++ch) {
                if (!usedChannels_[size_t(port) * 16 + size_t(ch)]) continue;
                // Wheel bytes 00 40 are the centre, 8192. Only channels that were used get the
                // three messages.
                const uint8_t wheel[3] = {uint8_t(0xE0 | ch), 0x00, 0x40};
                const uint8_t sustain[3] = {uint8_t(0xB0 | ch), 64, 0};
                const uint8_t reset[3] = {uint8_t(0xB0 | ch), 121, 0};
                send(port, wheel, 3, micros);
                send(port, sustain, 3, micros);
                send(port, reset, 3, micros);
            }
    }
    if (setup_.params[kSendClock]) sendToAllPorts(0xFC, micros);
    finishTake(tick);
    stopped_ = true;
    stoppedByItself_ = byItself;
    stopTick_ = tick;
}

void TransportCore::stop(int64_t micros, bool byItself) {
    if (stopped_) return;
    const int64_t at = appliedAt(micros);
    // The tick must be read while the transport still runs: once stopped_ is set, tickAt answers
    // with stopTick_.
    finishAt(tickAt(at), at, byItself);
}

void TransportCore::relocate(uint32_t tick, int64_t micros) {
    if (stopped_) return;
    micros = appliedAt(micros);
    tick = std::min(tick, kMaxTime);
    flushNoteOffs(micros);
    // Held notes end at the old position, so this must come before the anchor or pulse tick moves.
    // The take itself stays open and goes on at the new position.
    closeHeldNotes(tickAt(micros));
    startTick_ = tick;
    if (pulseMode_) {
        pulseTick_ = tick;
    } else {
        anchorNs_ = ticksToNs(setup_.timing, tick);
        // A move during the count-in does not start the song early.
        anchorMicros_ = std::max(micros, countInEnd_);
    }
    if (setup_.params[kSendClock]) {
        // Receivers take a song position only while stopped, so the order is Stop, position, and
        // then the start message queued after seedFrom.
        sendToAllPorts(0xFC, micros);
        if (setup_.params[kSendSongPosition]) sendSongPosition(tick, micros);
    }
    if (setup_.params[kSearchBack] && tick > 0) searchBack(tick, micros);
    seedFrom(tick, micros);
    if (setup_.params[kSendClock]) push(Item{tick, ItemKind::ClockStart});
}

void TransportCore::setRatio(int32_t ratio, int64_t micros) {
    ratio = std::clamp<int32_t>(ratio, 1, 255);
    micros = appliedAt(micros);
    // Fixes the present position as the new anchor while the old ratio still applies; otherwise
    // the new ratio would also stretch the time already played and the song would jump. Before the
    // anchor nothing has been played, so it stays.
    if (!stopped_ && !pulseMode_ && micros > anchorMicros_) {
        anchorNs_ = songNsAt(micros);
        anchorMicros_ = micros;
    }
    setup_.ratio = ratio;
}

bool TransportCore::loopRecording() const {
    const auto& p = setup_.params;
    // The loop needs a rewind time before the stop time. With equal times it would jump back
    // without ever moving on.
    return armed_ && setup_.clockSource == 0 && p[kStopAtOn] && p[kRewindToOn] && p[kRestartOn] &&
           clampTick(p[kRewindToTime]) < clampTick(p[kStopAtTime]);
}

void TransportCore::loopBack(int64_t due) {
    const uint32_t rewindTo = clampTick(setup_.params[kRewindToTime]);
    const uint32_t stopAt = clampTick(setup_.params[kStopAtTime]);
    flushNoteOffs(due);
    // Every pass of the loop is a take of its own: this one ends at the stop time and beginTake
    // opens the next at the rewind time.
    finishTake(stopAt);
    anchorNs_ = ticksToNs(setup_.timing, rewindTo);
    // Anchored to the time the loop end was due and not to the time it was handled, so passes join
    // without a gap and do not drift.
    anchorMicros_ = due;
    startTick_ = rewindTo;
    beginTake(rewindTo);
    if (setup_.params[kSendClock] && setup_.params[kSendSongPosition]) sendSongPosition(rewindTo, due);
    seedFrom(rewindTo, due);
}

// ---- MIDI sync ---------------------------------------------------------------------

void TransportCore::syncPulse(int64_t micros) {
    if (!pulseMode_ || stopped_) return;
    // The first pulse marks the start tick. Each later one moves on by a 24th of the timebase and
    // measures the interval that dueOf and tickAt interpolate with.
    if (pulses_ > 0) {
        pulseTick_ = clampTick(int64_t(pulseTick_) + std::max<uint32_t>(setup_.timing.timebase / 24, 1));
        pulseInterval_ = micros - pulseMicros_;
    }
    pulseMicros_ = micros;
    ++pulses_;
}

void TransportCore::syncTimeCode(int64_t songNs, int64_t micros) {
    if (pulseMode_ || stopped_) return;
    constexpr int64_t kJumpNs = 100'000'000;   // a jump of more than 0.1 s relocates
    const int64_t drift = songNs - songNsAt(micros);
    if (drift > kJumpNs || drift < -kJumpNs) {
        // A large jump silences notes and seeds the queue anew. A smaller drift is absorbed by the
        // new anchor below, without interrupting playback.
        relocate(firstTickAtOrAfter(setup_.timing, songNs, 1), micros);
    }
    anchorNs_ = songNs;
    anchorMicros_ = micros;
}

// ---- recording ---------------------------------------------------------------------------

void TransportCore::setArmed(bool armed, int64_t micros) {
    if (armed == armed_) return;
    if (!armed) {
        // The take is closed at the present tick, while playback itself goes on.
        finishTake(tickAt(micros));
        armed_ = false;
        return;
    }
    // Set before beginTake for the same reason as in start. While stopped no take is opened.
    armed_ = true;
    if (!stopped_) beginTake(tickAt(micros));
}

void TransportCore::setPunch(bool on, uint32_t in, uint32_t out) {
    setup_.punch = on;
    setup_.punchIn = std::min(in, kMaxTime);
    setup_.punchOut = std::min(out, kMaxTime);
}

void TransportCore::setTarget(int port, int channel) {
    setup_.targetPort = port;
    setup_.targetChannel = channel;
}

void TransportCore::beginTake(uint32_t) {
    // The slots are indexes into the events of the current take; left over from an earlier take,
    // they would point at the wrong notes.
    heldNotes_.fill(-1);
    CoreTake take;
    if (loopRecording()) {
        take.loopTake = true;
        take.loopStart = clampTick(setup_.params[kRewindToTime]);
        take.loopEnd = clampTick(setup_.params[kStopAtTime]);
    }
    takes_.push_back(std::move(take));
    // Kept as an index, which stays valid when takes_ grows and moves its elements.
    currentTake_ = int(takes_.size()) - 1;
}

void TransportCore::closeHeldNotes(uint32_t tick) {
    if (currentTake_ < 0) return;
    CoreTake& take = takes_[size_t(currentTake_)];
    for (int32_t& index : heldNotes_) {
        if (index < 0) continue;
        EventRecord& e = take.events[size_t(index)];
        // A key still down gets its length up to this tick: a note from tick 100 closed at 340 is
        // 240 long. The length is held within 16 bits.
        e.data3 = static_cast<uint16_t>(std::clamp<int64_t>(int64_t(tick) - e.time(), 0, 0xFFFF));
        index = -1;
    }
}

void TransportCore::finishTake(uint32_t tick) {
    // Without an open take this does nothing, so stopping during plain playback can call it too.
    if (currentTake_ < 0) return;
    closeHeldNotes(tick);
    takes_[size_t(currentTake_)].finished = true;
    takes_[size_t(currentTake_)].endTick = tick;
    currentTake_ = -1;
}

bool TransportCore::recordingAt(uint32_t tick) const {
    if (currentTake_ < 0) return false;
    // Both ends of the punch range are included. Without punch the whole take records.
    return !setup_.punch || (tick >= setup_.punchIn && tick <= setup_.punchOut);
}

void TransportCore::input(const uint8_t* bytes, uint32_t size, int64_t micros) {
    if (stopped_ || currentTake_ < 0 || size == 0) return;
    if (!countIn_.empty() && micros < countInEnd_) return;   // played during the count-in
    const uint8_t status = bytes[0];
    if (status < 0x80 || status >= 0xF0) return;
    // One bit for each channel as played, before any change to the target channel: a mask of 5
    // lets channels 0 and 2 through.
    if (!((uint32_t(setup_.params[kChannelMask]) >> (status & 0x0F)) & 1)) return;
    recordEvent(bytes, size, tickAt(micros));
}

void TransportCore::recordEvent(const uint8_t* bytes, uint32_t size, uint32_t tick) {
    const uint8_t kind = bytes[0] & 0xF0;
    const uint32_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size < needed) return;
    const int ch = (setup_.targetChannel >= 0 && setup_.targetChannel <= 15) ? setup_.targetChannel
                                                                              : (bytes[0] & 0x0F);
    const uint8_t d1 = bytes[1] & 0x7F;
    const uint8_t d2 = needed == 3 ? (bytes[2] & 0x7F) : 0;
    const uint32_t filter = uint32_t(setup_.params[kRecordFilter]);
    CoreTake& take = takes_[size_t(currentTake_)];
    // Many keyboards send a release as a note-on with velocity 0, so both forms count as note-off.
    const bool noteOff = kind == 0x80 || (kind == 0x90 && d2 == 0);
    int32_t& held = heldNotes_[size_t(ch) * 128 + d1];
    // Releases are handled before the punch range and the filter are checked, so a note begun
    // inside the range gets its true length even when the key is let go after it. A release with
    // no recorded note is dropped.
    if (noteOff) {
        if (held < 0) return;
        EventRecord& e = take.events[size_t(held)];
        e.data3 = static_cast<uint16_t>(std::clamp<int64_t>(int64_t(tick) - e.time(), 0, 0xFFFF));
        held = -1;
        return;
    }
    if (!recordingAt(tick)) return;
    uint32_t bit = 0;
    switch (kind) {
        case 0x90: bit = 3; break;
        case 0xA0: bit = 4; break;
        case 0xB0: bit = 8; break;
        case 0xC0: bit = 16; break;
        case 0xD0: bit = 32; break;
        default: bit = 64; break;
    }
    if (!(filter & bit)) return;
    const uint8_t status = static_cast<uint8_t>(kind | ch);
    if (kind == 0x90) {
        // The same key struck again without a release ends the earlier note here, since each key
        // has only one slot.
        if (held >= 0) {
            EventRecord& e = take.events[size_t(held)];
            e.data3 = static_cast<uint16_t>(std::clamp<int64_t>(int64_t(tick) - e.time(), 0, 0xFFFF));
        }
        take.events.push_back(makeEvent(tick, status, d1, d2, 0));
        // The note is stored with length 0; its release, closeHeldNotes or a repeated strike finds
        // it through this index and fills in the length.
        held = int32_t(take.events.size()) - 1;
        return;
    }
    take.events.push_back(makeEvent(tick, status, d1, d2, kind == 0xC0 ? 0xFFFF : 0));
}

std::vector<DueSpecial> TransportCore::takeDueSpecials() {
    std::vector<DueSpecial> out;
    // The swap empties the member as it hands the list over, so each special event is given out
    // once.
    out.swap(dueSpecials_);
    return out;
}

}  // namespace engine_detail
