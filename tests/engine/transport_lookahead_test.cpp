// The scheduler's hand-over with a backend that asks for a lookahead: when
// each message is handed over, with which due time, and what a stop, a
// relocation, a change of pace or a new start does to messages already
// handed over. The router's answer from its backends comes last.

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "engine/midi_backend.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "tests/engine/transport_test_support.h"

namespace {

constexpr int64_t kMs = 1000;
// At 125 BPM a quarter note lasts 480 ms, and 480 ms / 120 ticks is 4 ms.
constexpr int64_t kTick = 4 * kMs;   // 125.00 BPM at 120 ticks per quarter note
constexpr int64_t kStep = 250;       // how finely the tests move the clock

// The virtual backend, also noting the clock time each message was handed over at.
class HandOverRecorder : public VirtualMidiOutput {
public:
    explicit HandOverRecorder(TransportClock& clock) : clock_(clock) {}
    // Both ways of sending note the time before passing the message on, so that entry i of
    // handedAt can be paired with message i of sent().
    void send(int port, const uint8_t* bytes, size_t size) override {
        handedAt.push_back(clock_.nowMicros() - kClockStart);
        VirtualMidiOutput::send(port, bytes, size);
    }
    void sendAt(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) override {
        handedAt.push_back(clock_.nowMicros() - kClockStart);
        VirtualMidiOutput::sendAt(port, bytes, size, dueMicros);
    }
    // Microseconds since kClockStart, the same scale as the due times in sent().
    std::vector<int64_t> handedAt;

private:
    TransportClock& clock_;
};

class Lookahead : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        // The tempo is given in hundredths of a beat per minute, so 12500 is 125.00 BPM, the pace
        // kTick assumes.
        engSetTempoAt(song, 0, 12500);
        auto out = std::make_unique<HandOverRecorder>(clock);
        // The raw pointer is taken before the move, which gives ownership away. It must not be
        // deleted here, and it is good only until another output is set.
        recorder = out.get();
        output = recorder;
        engSetMidiOutput(std::move(out));
    }

    void setLookahead(int64_t micros) { recorder->setLookahead(micros); }

    // Moves the clock in small steps, as a scheduler waking often would.
    void stepTo(int64_t micros) {
        // Times count from kClockStart. The first run is one step past the current time, and a
        // remainder shorter than a step gets a run of its own: from 0 to 600 the clock stops at
        // 250, 500 and 600.
        for (int64_t t = (clock.nowMicros() - kClockStart) + kStep; t <= micros; t += kStep) runTo(t);
        if (clock.nowMicros() - kClockStart < micros) runTo(micros);
    }

    // Every message with its due time no earlier than the one before, and
    // every note-on answered by a note-off due no earlier.
    void expectDueOrderAndNoHangingNotes() const {
        const auto messages = sent();
        // Start times of the notes still sounding, by port, channel and key. Each key holds a
        // list, because the same key may be struck again before its first note ends; a note-off
        // then closes the oldest start.
        std::map<std::tuple<int, int, int>, std::vector<int64_t>> sounding;
        for (size_t i = 0; i < messages.size(); ++i) {
            const Sent& m = messages[i];
            if (i > 0) {
                EXPECT_GE(m.due, messages[i - 1].due) << "message " << i << " out of due order";
            }
            if (m.bytes.size() != 3) continue;
            const auto key = std::make_tuple(m.port, m.bytes[0] & 0x0F, int(m.bytes[1]));
            const uint8_t kind = m.bytes[0] & 0xF0;
            if (kind == 0x90 && m.bytes[2] > 0) {
                // A note-on with velocity 0 does not get here: MIDI treats it as a note-off, so it
                // falls through to the branch below.
                sounding[key].push_back(m.due);
            } else if (kind == 0x80 || kind == 0x90) {
                auto& starts = sounding[key];
                // Besides reporting the fault, the ASSERT leaves the function before front() is
                // called on an empty list.
                ASSERT_FALSE(starts.empty()) << "message " << i << " ends a note that never began";
                EXPECT_GE(m.due, starts.front()) << "message " << i << " ends a note before it begins";
                starts.erase(starts.begin());
            }
        }
        for (const auto& [key, starts] : sounding)
            EXPECT_TRUE(starts.empty()) << "key " << std::get<2>(key) << " left sounding";
    }

    // Keys in the order they were handed over, leaving out note-ons with velocity 0, which end
    // notes.
    std::vector<uint8_t> noteOnKeys() const {
        std::vector<uint8_t> keys;
        for (const Sent& m : sent())
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) keys.push_back(m.bytes[1]);
        return keys;
    }

    HandOverRecorder* recorder = nullptr;
};

// ---- hand-over -------------------------------------------------------------------

class HandOver : public Lookahead, public testing::WithParamInterface<int64_t> {};

TEST_P(HandOver, MessagesGoOutOneLookaheadEarlyWithTheirExactDueTimes) {
    const int64_t lookahead = GetParam();
    setLookahead(lookahead);
    // The last number of a note is its length in ticks. Keys 60 and 64 both end at tick 2, one
    // started at 0 for 2 ticks and the other at 1 for 1. Key 67 has length 0, so its note-off is
    // due together with its note-on and has to follow it.
    trackOf({makeEvent(0, 0x90, 60, 100, 2), makeEvent(1, 0xB0, 7, 90), makeEvent(1, 0x90, 64, 80, 1),
             makeEvent(5, 0x90, 67, 70, 0), makeEvent(40, 0xE0, 0, 64)});
    ASSERT_EQ(start(), 1);
    stepTo(200 * kMs);
    // Whatever the lookahead: the same messages, the same order, the same due times.
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0x90, 60, 100}, 0},
                          {0, {0xB0, 7, 90}, kTick},
                          {0, {0x90, 64, 80}, kTick},
                          {0, {0x80, 60, 0}, 2 * kTick},
                          {0, {0x80, 64, 0}, 2 * kTick},
                          {0, {0x90, 67, 70}, 5 * kTick},
                          {0, {0x80, 67, 0}, 5 * kTick},
                          {0, {0xE0, 0, 64}, 40 * kTick},
                      }));
    // Handed over at the first step of the clock that reaches due - lookahead.
    const auto messages = sent();
    ASSERT_EQ(recorder->handedAt.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        // A message due sooner than one lookahead after the start cannot go out before the start,
        // hence the floor of 0.
        const int64_t earliest = std::max<int64_t>(messages[i].due - lookahead, 0);
        // Rounds up to the next clock step. With a lookahead of 7334, the message due at 8000 may
        // go out from 666 on, and the first step to reach that is 750.
        const int64_t expected = (earliest + kStep - 1) / kStep * kStep;
        EXPECT_EQ(recorder->handedAt[i], expected) << "message " << i;
    }
    EXPECT_EQ(engPollTransport(), 1);
    // Now stays on the last event's tick, though the clock at 200 ms would stand at tick 50.
    EXPECT_EQ(engGetNow(song), 40u);
}

// The lookaheads are none, less than a tick, a tick and a half, one that is no multiple of the
// clock step, and 30 ms. The last reaches past tick 5 at 20 ms, so the first seven messages go out
// at the start.
INSTANTIATE_TEST_SUITE_P(Lookaheads, HandOver, testing::Values(0, 1000, 6000, 7334, 30 * kMs));

TEST_F(Lookahead, ALookaheadThatChangesWhilePlayingIsTakenAtTheNextHandOver) {
    trackOf({makeEvent(10, 0x90, 60, 100, 1), makeEvent(20, 0x90, 62, 100, 1)});
    ASSERT_EQ(start(), 1);
    stepTo(30 * kMs);
    EXPECT_TRUE(sent().empty());
    setLookahead(12 * kMs);
    // A single step is enough: 30.25 + 12 = 42.25 ms, which covers the note-on at 40 ms but not
    // its note-off at 44 ms.
    runTo(30 * kMs + kStep);
    ASSERT_EQ(sent().size(), 1u) << "the note due at 40 ms, handed over 12 ms ahead";
    EXPECT_EQ(sent()[0].due, 40 * kMs);
    setLookahead(0);
    stepTo(79 * kMs);
    EXPECT_EQ(sent().size(), 2u) << "the note-off at 44 ms; the note at 80 ms not yet";
    runTo(80 * kMs);
    EXPECT_EQ(sent().size(), 3u);
}

TEST_F(Lookahead, ACountInIsHandedOverEarlyAndACancelledOneLeavesNoClickSounding) {
    setLookahead(6 * kMs);
    engSetSongParam(song, 16, 1);   // one measure of count-in
    engSetSongParam(song, 17, 0);
    engSetSongParam(song, 21, 24);  // clicks a quarter note long: each sounds into the next
    trackOf({makeEvent(0, 0x90, 60, 100, 10)});
    RecordInfo info;
    // The second click is due at 480 ms; the start is cancelled at 476 ms.
    auto wait = [&](int kind, uint32_t, uint32_t) {
        // The wait callback drives the clock during the count-in. It moves on by 2 ms a call,
        // capped at 476 ms so that it cannot overshoot the moment to cancel, and its answer of 1
        // cancels the start.
        EXPECT_EQ(kind, 1);
        if (clock.nowMicros() - kClockStart >= 476 * kMs) return 1;
        stepTo(std::min<int64_t>(clock.nowMicros() - kClockStart + 2 * kMs, 476 * kMs));
        return 0;
    };
    EXPECT_EQ(start(&info, wait), 0);
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2].bytes[0] & 0xF0, 0x90);
    // Handed over from 474 ms on, so it is already out of reach at 476 ms. Its note-off therefore
    // has to be due at 480 ms; at 476 ms it would come before the note it ends.
    EXPECT_EQ(messages[2].due, 480 * kMs) << "the second click, handed over ahead";
    EXPECT_EQ(messages[3].bytes[0] & 0xF0, 0x80);
    EXPECT_EQ(messages[3].due, 480 * kMs) << "its note-off where the cancelled start took effect";
    expectDueOrderAndNoHangingNotes();
}

// ---- stopping ----------------------------------------------------------------------

struct StopCase {
    const char* name;
    // Found by GoogleTest when it prints a parameter, so a failing case shows its name instead of
    // its raw bytes.
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
    int64_t lookahead;
    int64_t stopClock;
    // Keys whose note-on was handed over before the stop, in order.
    std::vector<uint8_t> notesPlayed;
    int64_t stopDue;    // when the stop took effect
    // The tick at stopDue, rounded down: 38 ms / 4 ms gives 9.
    uint32_t nowTick;
};

class StopAfterHandOver : public Lookahead, public testing::WithParamInterface<StopCase> {};

// Notes at 40 ms (key 60) and 44 ms (key 62), each 200 ms long, and at 120 ms (key 64).
TEST_P(StopAfterHandOver, EndsOnTheLastMessageHandedOverWithEveryNoteEnded) {
    const StopCase& c = GetParam();
    setLookahead(c.lookahead);
    trackOf({makeEvent(10, 0x90, 60, 100, 50), makeEvent(11, 0x90, 62, 100, 50), makeEvent(30, 0x90, 64, 100, 5)});
    ASSERT_EQ(start(), 1);
    stepTo(c.stopClock);
    // Messages from this index on come from the stop itself.
    const size_t before = sent().size();
    ASSERT_EQ(engStop(), 1);
    EXPECT_EQ(noteOnKeys(), c.notesPlayed);
    const auto messages = sent();
    for (size_t i = before; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].due, c.stopDue) << "message " << i << " of the stop";
    // The first two notes last 200 ms, so each one started is still sounding at the latest stop,
    // at 90 ms.
    EXPECT_EQ(messages.size() - before, c.notesPlayed.size()) << "a note-off for each note sounding";
    EXPECT_EQ(engGetNow(song), c.nowTick);
    expectDueOrderAndNoHangingNotes();
    // Goes past 120 ms, where key 64 would have been heard had the run gone on.
    stepTo(200 * kMs);
    EXPECT_EQ(sent().size(), messages.size()) << "nothing after the stop";
}

// The stop takes effect at the clock time or at the due time of the last message handed over,
// whichever is later. With 6 ms of lookahead, a stop at 36 ms has reached 42 ms: the note at 40 ms
// is out, the one at 44 ms is not, and the stop counts from 40 ms. At 38 ms the reach is exactly
// 44 ms, so both are out. At 90 ms the clock is later than both.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopAfterHandOver,
    testing::Values(StopCase{"NoLookaheadBeforeTheFirstNote", 0, 38 * kMs, {}, 38 * kMs, 9},
                    StopCase{"NoLookaheadWhileANoteSounds", 0, 41 * kMs, {60}, 41 * kMs, 10},
                    StopCase{"NothingHandedOverYetStopsAtOnce", 6 * kMs, 33 * kMs, {}, 33 * kMs, 8},
                    StopCase{"OneNoteHandedOver", 6 * kMs, 36 * kMs, {60}, 40 * kMs, 10},
                    StopCase{"TwoNotesHandedOver", 6 * kMs, 38 * kMs, {60, 62}, 44 * kMs, 11},
                    StopCase{"OneSoundingOneHandedOver", 6 * kMs, 41 * kMs, {60, 62}, 44 * kMs, 11},
                    StopCase{"LongAfterTheLastHandOver", 6 * kMs, 90 * kMs, {60, 62}, 90 * kMs, 22}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(Lookahead, AStopGivesControllersAndMidiStopTheTimeItTookEffect) {
    setLookahead(6 * kMs);
    engSetSongParam(song, 2, 1);   // zero controllers
    engSetSongParam(song, 6, 1);   // MIDI clock
    trackOf({makeEvent(10, 0x90, 60, 100, 50)});
    ASSERT_EQ(start(), 1);
    // The reach is 42 ms, so the note at 40 ms is out and the stop takes effect at 40 ms rather
    // than 36.
    stepTo(36 * kMs);
    ASSERT_EQ(engStop(), 1);
    const auto messages = sent(true);
    // 0xFC is the MIDI Stop message.
    auto stopAt = std::find_if(messages.begin(), messages.end(), [](const Sent& m) { return m.bytes[0] == 0xFC; });
    ASSERT_NE(stopAt, messages.end());
    EXPECT_EQ(stopAt->due, 40 * kMs);
    for (const Sent& m : messages) {
        if (m.bytes[0] == 0xE0 || m.bytes[0] == 0xB0) {
            EXPECT_EQ(m.due, 40 * kMs);
        }
    }
    for (size_t i = 1; i < messages.size(); ++i) EXPECT_GE(messages[i].due, messages[i - 1].due);
}

// ---- relocating, the pace, starting again ----------------------------------------------

struct RelocateCase {
    const char* name;
    friend void PrintTo(const RelocateCase& c, std::ostream* os) { *os << c.name; }
    int64_t lookahead;
    std::vector<Sent> expected;
};

class RelocateAfterHandOver : public Lookahead, public testing::WithParamInterface<RelocateCase> {};

// A note at 40 ms (key 60); the clock at 36 ms moves Now to tick 100 (key 72).
TEST_P(RelocateAfterHandOver, TheNewPlaceBeginsAfterWhatWasHandedOver) {
    const RelocateCase& c = GetParam();
    setLookahead(c.lookahead);
    trackOf({makeEvent(10, 0x90, 60, 100, 50), makeEvent(100, 0x90, 72, 100, 5)});
    ASSERT_EQ(start(), 1);
    stepTo(36 * kMs);
    engSetNow(song, 100);
    stepTo(200 * kMs);
    EXPECT_EQ(sent(), c.expected);
    expectDueOrderAndNoHangingNotes();
}

// Without a lookahead nothing has been sent by 36 ms, so key 72 starts right there. With 6 ms, key
// 60 is already out for 40 ms: it is ended at that same time instead of at 240 ms, and the new
// place starts at 40 ms too. The note-off goes before the new note-on, and key 72 ends 5 ticks
// later, at 60 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelocateAfterHandOver,
    testing::Values(RelocateCase{"NoLookahead",
                                 0,
                                 {{0, {0x90, 72, 100}, 36 * kMs}, {0, {0x80, 72, 0}, 36 * kMs + 5 * kTick}}},
                    RelocateCase{"NoteHandedOver",
                                 6 * kMs,
                                 {{0, {0x90, 60, 100}, 40 * kMs},
                                  {0, {0x80, 60, 0}, 40 * kMs},
                                  {0, {0x90, 72, 100}, 40 * kMs},
                                  {0, {0x80, 72, 0}, 40 * kMs + 5 * kTick}}}),
    [](const testing::TestParamInfo<RelocateCase>& info) { return std::string(info.param.name); });

TEST_F(Lookahead, AChangeOfPaceKeepsWhatWasHandedOverAndTimesTheRestFromThere) {
    setLookahead(6 * kMs);
    trackOf({makeEvent(10, 0x90, 60, 100, 1), makeEvent(11, 0x90, 61, 100, 1), makeEvent(20, 0x90, 62, 100, 1)});
    ASSERT_EQ(start(), 1);
    stepTo(36 * kMs);
    // Only the note-on at tick 10, due at 40 ms, is out by now, so the new pace counts from there
    // at 2 ms a tick: tick 11 falls at 42 ms, tick 12 at 44 ms and tick 20 at 60 ms.
    ASSERT_EQ(engSelectTempoRatio(2), 1);   // 128: twice as fast, 2 ms a tick
    stepTo(200 * kMs);
    EXPECT_EQ(sent(), (std::vector<Sent>{
                          {0, {0x90, 60, 100}, 40 * kMs},
                          {0, {0x80, 60, 0}, 42 * kMs},
                          {0, {0x90, 61, 100}, 42 * kMs},
                          {0, {0x80, 61, 0}, 44 * kMs},
                          {0, {0x90, 62, 100}, 60 * kMs},
                          {0, {0x80, 62, 0}, 62 * kMs},
                      }));
}

TEST_F(Lookahead, AStartRightAfterTheEndBeginsWhereTheEndWasHandedOver) {
    setLookahead(6 * kMs);
    trackOf({makeEvent(0, 0x90, 60, 100, 5)});
    ASSERT_EQ(start(), 1);
    stepTo(14 * kMs);
    EXPECT_EQ(engPollTransport(), 1) << "the last note-off, due at 20 ms, is handed over";
    EXPECT_EQ(engGetNow(song), 5u);
    // The end left Now at tick 5, after the only note, so it is put back for the second run.
    engSetNow(song, 0);
    ASSERT_EQ(start(), 1);
    stepTo(100 * kMs);
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2], (Sent{0, {0x90, 60, 100}, 20 * kMs})) << "not at 14 ms, before the first run ended";
    // 20 ms for the new start plus 5 ticks of 4 ms.
    EXPECT_EQ(messages[3].due, 40 * kMs);
    expectDueOrderAndNoHangingNotes();
}

// Negative values count as 0, and values above kMaxMidiLookaheadMicros are cut to it.
TEST_F(Lookahead, TheClampedLookaheadOfTheBackendInUse) {
    for (auto [asked, used] : {std::pair<int64_t, int64_t>{0, 0}, {-5, 0}, {7334, 7334},
                               {kMaxMidiLookaheadMicros + 1, kMaxMidiLookaheadMicros}}) {
        setLookahead(asked);
        EXPECT_EQ(engMidiLookaheadMicros(), used) << asked;
    }
}

// ---- the router ----------------------------------------------------------------------

class TimedBackend : public MidiDeviceBackend {
public:
    TimedBackend(std::string kind, int64_t lookahead) : kind_(std::move(kind)), lookahead_(lookahead) {}
    std::string_view kind() const override { return kind_; }
    bool start(std::string&) override { return true; }
    void stop() override {}
    std::vector<MidiDestination> destinations() override { return {{id(), kind_}}; }
    std::vector<MidiDestination> sources() override { return {}; }
    // Accepts only its own id. The parameter hides the method of the same name, hence this->id().
    bool openDestination(int, std::string_view id, std::string& description) override {
        description = kind_;
        return id == this->id();
    }
    void send(int, const uint8_t*, size_t, int64_t) override {}
    bool openSource(int, std::string_view) override { return true; }
    int64_t lookaheadMicros() const override { return lookahead_; }

private:
    // Has to match the names the route cases assign to ports; for the other kinds the kind itself
    // is the id.
    std::string id() const { return kind_ == "alsa" ? "alsa:Synth:0" : kind_; }
    std::string kind_;
    int64_t lookahead_;
};

struct RouteCase {
    const char* name;
    friend void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> destinations;   // ports 0, 1, ...
    bool devicesRunning;
    int64_t expected;
};

class RouterLookaheadTest : public testing::Test {
protected:
    void SetUp() override {
        // The router's state outlives a test, so it is reset both before and after each one.
        resetMidiRouter();
        BackendFactories f;
        f.alsa = [] { return std::make_unique<TimedBackend>("alsa", 0); };
        // Only this backend reports a lookahead, so 7000 in a result means that jack was counted.
        f.jack = [] { return std::make_unique<TimedBackend>("jack", 7000); };
        f.synth = [](const SynthOptions&) { return std::make_unique<TimedBackend>("synth", 0); };
        setMidiBackendFactories(f);
        engSetSynthSoundFont(LUMENO_TEST_DATA "/batch/demo.wrk");   // any file will do for a fake
    }
    void TearDown() override {
        resetMidiRouter();
        engSetMidiOutput(nullptr);
    }
};

class RouterLookahead : public RouterLookaheadTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouterLookahead, IsTheLongestOfTheBackendsThePortsUse) {
    const RouteCase& c = GetParam();
    // Clears the ports first, so that only those named by the case can contribute.
    for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
    for (size_t port = 0; port < c.destinations.size(); ++port)
        ASSERT_EQ(engSetPortDestination(int(port), c.destinations[port]), 1) << c.destinations[port];
    engStartMidiDevices();
    // The devices are started in every case, so the stopped case checks that the lookahead falls
    // back to 0 while the port is still assigned to jack.
    if (!c.devicesRunning) engStopMidiDevices();
    EXPECT_EQ(engMidiLookaheadMicros(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterLookahead,
    testing::Values(RouteCase{"NoPortUsed", {}, true, 0},
                    RouteCase{"AlsaSynthAndVirtual", {"alsa:Synth:0", "synth", "virtual"}, true, 0},
                    RouteCase{"JackOnOnePort", {"synth", "", "jack"}, true, 7000},
                    RouteCase{"JackAmongOthers", {"alsa:Synth:0", "jack", "virtual", "jack"}, true, 7000},
                    RouteCase{"DevicesStopped", {"jack"}, false, 0}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// The port is moved while the devices are running, and the lookahead must drop without a restart.
TEST_F(RouterLookaheadTest, FollowsAPortMovedOffJack) {
    for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
    ASSERT_EQ(engSetPortDestination(2, "jack"), 1);
    engStartMidiDevices();
    EXPECT_EQ(engMidiLookaheadMicros(), 7000);
    ASSERT_EQ(engSetPortDestination(2, "virtual"), 1);
    EXPECT_EQ(engMidiLookaheadMicros(), 0);
}

}  // namespace
