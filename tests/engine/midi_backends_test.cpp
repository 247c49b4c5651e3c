// The router and its port map with backends of the test's own making, the
// virtual loopback, and the ALSA sequencer where there is one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/byte_ring.h"
#include "engine/engine.h"
#include "engine/midi_backend.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "engine/midi_out.h"
#include "engine/transport.h"

#if LUMENO_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

// What a fake backend was asked.
struct FakeLog {
    // Starts, stops and input choices in the order they came; messages are kept apart in sent.
    std::vector<std::string> calls;
    std::vector<SentMidiMessage> sent;
    // Number of sends now inside the backend. It is atomic because the test must survive the very
    // overlap it looks for.
    std::atomic<int> sending{0};
    std::atomic<bool> overlapped{false};
    // One entry for each synth the factory makes, so its size also counts restarts.
    std::vector<SynthOptions> synthOptions;
};

// Offers fixed lists and writes what it is asked into a log it does not own. The log belongs to
// the fixture, so it can still be read after the router has dropped the backend, and must outlive
// it.
class FakeBackend : public MidiDeviceBackend {
public:
    FakeBackend(std::string kind, FakeLog& log, std::string problem, std::vector<MidiDestination> offered,
                std::vector<MidiDestination> sources = {})
        : kind_(std::move(kind)), log_(log), problem_(std::move(problem)), offered_(std::move(offered)),
          sources_(std::move(sources)) {}

    std::string_view kind() const override { return kind_; }
    // An empty problem text means success. The call is logged either way, so failed attempts can
    // be counted.
    bool start(std::string& problem) override {
        log_.calls.push_back(kind_ + " start");
        problem = problem_;
        return problem_.empty();
    }
    void stop() override { log_.calls.push_back(kind_ + " stop"); }
    std::vector<MidiDestination> destinations() override { return offered_; }
    std::vector<MidiDestination> sources() override { return sources_; }
    // Accepts only an id it offers. The port number is added to the description, counted from 1,
    // so that a name such as "JACK out #2" proves which port was opened.
    bool openDestination(int port, std::string_view id, std::string& description) override {
        for (const MidiDestination& d : offered_)
            if (d.id == id) {
                description = d.description + " #" + std::to_string(port + 1);
                return true;
            }
        return false;
    }
    void send(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) override {
        // fetch_add returns the count before this call, so anything but 0 means another thread is
        // still in here. The vector below has no lock and depends on the router sending one
        // message at a time.
        if (log_.sending.fetch_add(1) != 0) log_.overlapped = true;
        log_.sent.push_back({port, std::vector<uint8_t>(bytes, bytes + size), dueMicros});
        log_.sending.fetch_sub(1);
    }
    // Takes any id, even one not in sources(), so the input test can choose a device the fake
    // never lists.
    bool openSource(int inputPort, std::string_view id) override {
        log_.calls.push_back(kind_ + " input " + std::to_string(inputPort) + " " + std::string(id));
        return true;
    }

private:
    std::string kind_;
    FakeLog& log_;
    std::string problem_;
    std::vector<MidiDestination> offered_;
    std::vector<MidiDestination> sources_;
};

class RouterTest : public testing::Test {
protected:
    // The router's state is shared by the whole process, so each test clears it before putting in
    // its own factories.
    void SetUp() override {
        resetMidiRouter();
        install();
    }
    void TearDown() override {
        // Comes before the logs are destroyed with the fixture, since the backends hold references
        // to them.
        resetMidiRouter();
        engSetMidiOutput(nullptr);
    }

    // ALSA cannot start unless alsaProblem is empty.
    void install(std::string alsaProblem = "no sequencer here") {
        // May be called again within a test, before the devices are started, to let ALSA start.
        BackendFactories f;
        // The text is captured by value because the factory runs after install has returned.
        f.alsa = [this, alsaProblem] {
            return std::make_unique<FakeBackend>("alsa", alsa, alsaProblem,
                                                 std::vector<MidiDestination>{{"alsa:Synth:0", "Synth port"}});
        };
        f.jack = [this] {
            return std::make_unique<FakeBackend>("jack", jack, "",
                                                 std::vector<MidiDestination>{{"jack", "JACK out"}},
                                                 std::vector<MidiDestination>{{"jack", "JACK in"}});
        };
        f.synth = [this](const SynthOptions& options) {
            synth.synthOptions.push_back(options);
            return std::make_unique<FakeBackend>("synth", synth, "",
                                                 std::vector<MidiDestination>{{"synth", "Fake synth"}});
        };
        setMidiBackendFactories(f);
        engSetSynthSoundFont(LUMENO_TEST_DATA "/batch/demo.wrk");   // any file will do for a fake
    }

    // The default of -1 is also what a message gets when engSendMidi is called without a due time.
    static void send(int port, std::initializer_list<uint8_t> bytes, int64_t due = -1) {
        std::vector<uint8_t> b(bytes);
        engSendMidi(port, b.data(), b.size(), due);
    }

    // Compares the whole text, so "jack input 0 " with an empty id and "jack input 0 jack" are
    // counted apart.
    static size_t countOf(const std::vector<std::string>& calls, const std::string& call) {
        return size_t(std::count(calls.begin(), calls.end(), call));
    }

    FakeLog alsa;
    FakeLog jack;
    FakeLog synth;
};

// Ports are numbered from 0 in calls and from 1 in names: port one is index 0 here and "#1" in its
// name.
TEST_F(RouterTest, PortOneGoesToTheSynthWhenNothingElseIsChosen) {
    EXPECT_EQ(engGetPortDestination(0), "synth");
    for (int port = 1; port < kPortCount; ++port) EXPECT_EQ(engGetPortDestination(port), "") << port;
    EXPECT_EQ(engStartMidiDevices(), 1);
    send(0, {0x90, 60, 100});
    send(1, {0x90, 61, 100});   // no destination: dropped
    ASSERT_EQ(synth.sent.size(), 1u);
    EXPECT_EQ(synth.sent[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_TRUE(jack.sent.empty());
    EXPECT_EQ(engGetPortName(0), "Fake synth #1");
    EXPECT_EQ(engGetPortName(1), "None");
    engStopMidiDevices();
    EXPECT_EQ(engGetPortName(0), "Built-in synth (off)");
}

TEST_F(RouterTest, DestinationIdsAreCheckedBeforeTheyAreKept) {
    struct Case {
        int port;
        const char* id;
        int result;
    };
    // Nothing is running, so an ALSA address is checked for its form and not looked up. A bare
    // "alsa" is accepted but "alsa:" with nothing after it is not, and case matters. Ports run
    // from 0 to 15.
    const Case cases[] = {
        {0, "synth", 1},      {15, "jack", 1},    {3, "virtual", 1}, {4, "alsa:20:0", 1},
        {4, "alsa:Midi Through:Midi Through Port-0", 1},           {5, "", 1},
        {-1, "synth", 0},     {16, "synth", 0},   {6, "alsa:", 0},   {6, "alsa", 1},
        {6, "Synth", 0},      {6, "fluid", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + c.id);
        // A refusal must leave the earlier choice: port 6 still has "alsa" after "Synth" and
        // "fluid" are turned down.
        const std::string before = engGetPortDestination(c.port);
        EXPECT_EQ(engSetPortDestination(c.port, c.id), c.result);
        EXPECT_EQ(engGetPortDestination(c.port), c.result ? std::string(c.id) : before);
    }
}

TEST_F(RouterTest, EachPortReachesItsOwnBackend) {
    ASSERT_EQ(engSetPortDestination(1, "jack"), 1);
    ASSERT_EQ(engSetPortDestination(2, "virtual"), 1);
    // Replaces the factories after two ports were chosen; the choices stay and are opened by the
    // start below.
    install("");
    EXPECT_EQ(engStartMidiDevices(), 1);
    // Chosen while the devices run, so this goes through openDestination at once, unlike the two
    // choices made above.
    ASSERT_EQ(engSetPortDestination(3, "alsa:Synth:0"), 1);
    send(0, {0xC0, 5});
    send(1, {0x90, 40, 1}, 1234);
    send(2, {0x90, 41, 2}, 5678);
    send(3, {0xF0, 0x7E, 0xF7});
    ASSERT_EQ(synth.sent.size(), 1u);
    ASSERT_EQ(jack.sent.size(), 1u);
    ASSERT_EQ(alsa.sent.size(), 1u);
    // Port, bytes and due time arrive unchanged; the channel in the status byte is not rewritten
    // to match the port.
    EXPECT_EQ(jack.sent[0], (SentMidiMessage{1, {0x90, 40, 1}, 1234}));
    EXPECT_EQ(alsa.sent[0], (SentMidiMessage{3, {0xF0, 0x7E, 0xF7}, -1}));
    // No fake stands behind "virtual"; the router records those messages itself.
    EXPECT_EQ(routerVirtualSent(), (std::vector<SentMidiMessage>{{2, {0x90, 41, 2}, 5678}}));
    EXPECT_EQ(engGetPortName(1), "JACK out #2");
    EXPECT_EQ(engGetPortName(2), "Virtual Out 3");
    EXPECT_EQ(engGetPortName(3), "Synth port #4");
}

TEST_F(RouterTest, UnknownDestinationWhileRunningKeepsTheOldOne) {
    install("");
    engStartMidiDevices();
    ASSERT_EQ(engSetPortDestination(2, "alsa:Synth:0"), 1);
    // ALSA is running and does not offer this id, so the choice is refused and port 2 stays
    // connected as before.
    EXPECT_EQ(engSetPortDestination(2, "alsa:Gone:0"), 0);
    EXPECT_EQ(engGetPortDestination(2), "alsa:Synth:0");
    send(2, {0x90, 1, 1});
    EXPECT_EQ(alsa.sent.size(), 1u);
    // Stopped, a choice is kept for when its device comes back.
    engStopMidiDevices();
    EXPECT_EQ(engSetPortDestination(2, "alsa:Gone:0"), 1);
    EXPECT_EQ(engGetPortName(2), "alsa:Gone:0 (off)");
}

TEST_F(RouterTest, ABackendThatCannotStartIsReportedOnceAndTheOthersGoOn) {
    // One failed backend does not make the start fail, as JACK and the synth are still there.
    EXPECT_EQ(engStartMidiDevices(), 1);
    auto problems = engMidiBackendProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "The ALSA sequencer is off: no sequencer here");
    // Reading the problems empties the list.
    EXPECT_TRUE(engMidiBackendProblems().empty());
    engStopMidiDevices();
    // ALSA is tried and fails again with the same text, which is not reported a second time.
    engStartMidiDevices();
    EXPECT_TRUE(engMidiBackendProblems().empty());
    EXPECT_EQ(countOf(alsa.calls, "alsa start"), 2u);
    EXPECT_EQ(countOf(alsa.calls, "alsa stop"), 0u) << "a backend that did not start is not stopped";
    EXPECT_EQ(countOf(jack.calls, "jack stop"), 1u);
    // Ports of the backend that is off are silent.
    ASSERT_EQ(engSetPortDestination(5, "alsa:Synth:0"), 1);
    send(5, {0x90, 1, 1});
    EXPECT_TRUE(alsa.sent.empty());
}

TEST_F(RouterTest, NoBackendAtAllAnswersZero) {
    BackendFactories none;
    // A factory may return null, which stands for a backend that does not exist here.
    none.alsa = [] { return nullptr; };
    none.jack = [] { return nullptr; };
    none.synth = [](const SynthOptions&) { return nullptr; };
    setMidiBackendFactories(none);
    EXPECT_EQ(engStartMidiDevices(), 0);
    // The answer 0 tells that no backend started, yet the devices count as running until they are
    // stopped.
    EXPECT_TRUE(engMidiDevicesRunning());
    EXPECT_EQ(engStartMidiDevices(), 0) << "a second start changes nothing";
}

TEST_F(RouterTest, TheSynthStartsOnlyWhenAPortUsesIt) {
    // Port 0 uses the synth by default, so it has to be moved away before the start.
    ASSERT_EQ(engSetPortDestination(0, "jack"), 1);
    engStartMidiDevices();
    EXPECT_TRUE(synth.calls.empty());
    ASSERT_EQ(engSetPortDestination(7, "synth"), 1);
    EXPECT_EQ(countOf(synth.calls, "synth start"), 1u);
    ASSERT_EQ(engSetPortDestination(8, "synth"), 1);
    // The second port shares the synth already running.
    EXPECT_EQ(countOf(synth.calls, "synth start"), 1u);
    ASSERT_EQ(synth.synthOptions.size(), 1u);
    EXPECT_EQ(synth.synthOptions[0].soundFont, LUMENO_TEST_DATA "/batch/demo.wrk");
    EXPECT_EQ(synth.synthOptions[0].renderFile, "");
}

TEST_F(RouterTest, ANewRenderFileRestartsTheRunningSynth) {
    engStartMidiDevices();
    ASSERT_EQ(engSetSynthRenderFile("/tmp/out.wav"), 1);
    // The options are passed only when a synth is made, so a new render file means stopping the
    // old one and making another.
    EXPECT_EQ(countOf(synth.calls, "synth stop"), 1u);
    ASSERT_EQ(synth.synthOptions.size(), 2u);
    EXPECT_EQ(synth.synthOptions[1].renderFile, "/tmp/out.wav");
    send(0, {0x90, 2, 2});
    // Both synths write to the same log; the single message shows that port 0 was opened again on
    // the new one.
    EXPECT_EQ(synth.sent.size(), 1u) << "port 1 follows the new synth";
    EXPECT_EQ(engSetSynthRenderFile("/tmp/out.wav"), 1);
    EXPECT_EQ(synth.synthOptions.size(), 2u) << "the same file restarts nothing";
}

TEST_F(RouterTest, SoundFontMustExist) {
    EXPECT_EQ(engSetSynthSoundFont("/nowhere/none.sf2"), 0);
    EXPECT_EQ(engSynthSoundFont(), LUMENO_TEST_DATA "/batch/demo.wrk");
}

TEST_F(RouterTest, DestinationsListWhatEachBackendOffers) {
    install("");
    auto ids = [] {
        std::vector<std::string> out;
        for (const MidiDestination& d : engListMidiDestinations()) out.push_back(d.id);
        return out;
    };
    // Before the start, only the two destinations that need no device of the system are listed.
    EXPECT_EQ(ids(), (std::vector<std::string>{"synth", "virtual"}));
    engStartMidiDevices();
    EXPECT_EQ(ids(), (std::vector<std::string>{"alsa:Synth:0", "jack", "synth", "virtual"}));
    std::vector<std::string> sources;
    for (const MidiDestination& d : engListMidiSources()) sources.push_back(d.id);
    // The router adds "all" and "virtual" to what the backends offer; the ALSA and synth fakes
    // have no sources.
    EXPECT_EQ(sources, (std::vector<std::string>{"all", "jack", "virtual"}));
}

// Starts with all inputs open, then narrows the choice to one. An empty id passed to openSource is
// how a backend learns that its input is no longer wanted.
TEST_F(RouterTest, InputChoiceOpensOnlyTheChosenSource) {
    install("");
    engStartMidiDevices();
    EXPECT_EQ(countOf(jack.calls, "jack input 0 jack"), 1u) << "every input is wanted at first";
    EXPECT_EQ(countOf(alsa.calls, "alsa input 0 alsa"), 0u) << "a backend without inputs is left alone";
    ASSERT_EQ(engSetInputSource(0, "alsa:Keys:0"), 1);
    EXPECT_EQ(countOf(alsa.calls, "alsa input 0 alsa:Keys:0"), 1u);
    // The trailing space with nothing after it is the empty id that closes the JACK input.
    EXPECT_EQ(countOf(jack.calls, "jack input 0 "), 1u);
    EXPECT_EQ(engGetInputSource(0), "alsa:Keys:0");
    ASSERT_EQ(engSetInputSource(0, "alsa"), 1);
    EXPECT_EQ(countOf(alsa.calls, "alsa input 0 alsa"), 1u) << "our own ALSA input port";
    ASSERT_EQ(engSetInputSource(0, "alsa:Keys:0"), 1);
    // Only input port 0 exists, and an unknown kind is refused as well; both leave the last valid
    // choice in place.
    EXPECT_EQ(engSetInputSource(1, "jack"), 0);
    EXPECT_EQ(engSetInputSource(0, "keyboard"), 0);
    EXPECT_EQ(engGetInputSource(0), "alsa:Keys:0");
}

class CountingReceiver : public MidiInputReceiver {
public:
    // Adds up the events reported and not the calls, since one call may announce several.
    void midiInput(uint32_t eventCount, TrackHandle) override { events += eventCount; }
    uint32_t events = 0;
};

TEST_F(RouterTest, ScriptedVirtualInputReachesTheEngineWhenChosen) {
    const SongHandle song = engNewSong(0);
    ASSERT_NE(song, 0);
    CountingReceiver counting;
    ASSERT_NE(engOpenMidiInput(song, &counting), 0u);
    const uint8_t on[] = {0x90, 64, 90};
    const uint8_t off[] = {0x80, 64, 0};
    // With another source chosen, the injected notes are dropped and not kept for later: the count
    // at the end is 1, not 2.
    ASSERT_EQ(engSetInputSource(0, "jack"), 1);
    injectVirtualMidiInput(on, 3, 10);
    injectVirtualMidiInput(off, 3, 20);
    engDeliverMidiInput();
    EXPECT_EQ(counting.events, 0u) << "the virtual loopback is not the chosen input";
    ASSERT_EQ(engSetInputSource(0, "virtual"), 1);
    injectVirtualMidiInput(on, 3, 30);
    injectVirtualMidiInput(off, 3, 40);
    engDeliverMidiInput();
    // The note on and its note off make one event.
    EXPECT_EQ(counting.events, 1u);
    // The receiver lives on the stack, so the input must be closed before the function returns.
    engCloseMidiInput();
    engFreeSong(song);
}

// Four threads send 2000 messages each. The remainder t % 2 puts two of them on port 0 and two on
// port 1, so each backend has two senders competing for it.
TEST_F(RouterTest, SendsFromManyThreadsNeverOverlapInABackend) {
    ASSERT_EQ(engSetPortDestination(1, "jack"), 1);
    engStartMidiDevices();
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([t] {
            // The mask keeps the note number within the 7 bits of a MIDI data byte.
            for (int i = 0; i < 2000; ++i) send(t % 2, {0x90, uint8_t(i & 0x7F), 1}, i);
        });
    // The map may change while the sends go on.
    for (int i = 0; i < 200; ++i) engSetPortDestination(2, i % 2 ? "jack" : "virtual");
    // The logs have no lock of their own, so they are read only after all senders are done.
    for (auto& s : senders) s.join();
    EXPECT_FALSE(jack.overlapped);
    EXPECT_FALSE(synth.overlapped);
    EXPECT_EQ(jack.sent.size() + synth.sent.size(), 8000u);
}

TEST_F(RouterTest, StoppedDevicesDropSendsAndNameThePortsOff) {
    ASSERT_EQ(engSetPortDestination(1, "jack"), 1);
    engStartMidiDevices();
    engStopMidiDevices();
    EXPECT_FALSE(engMidiDevicesRunning());
    send(1, {0x90, 1, 1});
    EXPECT_TRUE(jack.sent.empty());
    EXPECT_EQ(engGetPortName(1), "JACK MIDI (off)");
    // Connecting a JACK port needs running devices, even though port 1 is set to JACK.
    EXPECT_EQ(engConnectJackOutput(1, "x:y"), 0);
}

TEST(VirtualMidiOutput, RecordsEveryMessageWithItsDueTime) {
    engSetMidiOutput(std::make_unique<VirtualMidiOutput>());
    // The cast is valid only because the line above installed an output of exactly this type.
    auto& out = static_cast<VirtualMidiOutput&>(engMidiOutput());
    const uint8_t a[] = {0x90, 1, 2};
    engSendMidi(4, a, 3);
    // Sends two of the three bytes: the size given decides, not the length the status byte would
    // call for.
    engSendMidi(5, a, 2, 99);
    EXPECT_EQ(out.sent(), (std::vector<SentMidiMessage>{{4, {0x90, 1, 2}, -1}, {5, {0x90, 1}, 99}}));
    EXPECT_EQ(engGetPortName(4), "Virtual Out 5");
    engSetMidiOutput(nullptr);
}

TEST(ByteRing, MessagesKeepTheirBytesAcrossTheWrap) {
    ByteRing ring(16);
    const uint8_t head[] = {1, 2, 3, 4, 5};
    const uint8_t body[] = {6, 7, 8, 9, 10, 11, 12};
    for (int round = 0; round < 5; ++round) {   // 12 bytes a round in 16 wraps every time
        // Both pieces go in as one message of 12 bytes. That leaves 4 free, so the 5 bytes tried
        // next are refused as a whole.
        ASSERT_TRUE(ring.write({{head, sizeof head}, {body, sizeof body}}));
        EXPECT_EQ(ring.readSpace(), 12u);
        EXPECT_FALSE(ring.write({{head, sizeof head}})) << "no room for a second message";
        uint8_t peeked[5];
        // Peeking removes nothing, which is why the read below has to skip these 5 bytes.
        ring.peek(peeked, 5);
        EXPECT_TRUE(std::equal(peeked, peeked + 5, head));
        uint8_t got[7];
        // Skips the 5 bytes already peeked and takes the next 7, so all 12 are used up and the
        // ring is empty for the next round.
        ring.read(5, got, 7);
        EXPECT_TRUE(std::equal(got, got + 7, body)) << "round " << round;
        EXPECT_EQ(ring.readSpace(), 0u);
        EXPECT_EQ(ring.writeSpace(), 16u);
    }
}

// One writer and one reader share a ring that holds 32 messages of 8 bytes, so it fills and
// empties many times over 200000 messages.
TEST(ByteRing, AReaderThreadSeesEveryMessageWholeAndInOrder) {
    ByteRing ring(256);
    constexpr uint32_t kCount = 200000;
    std::thread writer([&ring] {
        for (uint32_t i = 0; i < kCount;) {
            // The number and its complement: a message torn between two writes no longer matches
            // itself, and a lost or repeated one breaks the count.
            const uint32_t twice[2] = {i, ~i};
            // Moves on only after a successful write, so a full ring means trying the same number
            // again.
            if (ring.write({{reinterpret_cast<const uint8_t*>(twice), sizeof twice}})) ++i;
        }
    });
    uint32_t expected = 0;
    bool whole = true;
    while (expected < kCount) {
        if (ring.readSpace() < 8) continue;
        uint32_t twice[2];
        ring.read(0, twice, sizeof twice);
        // The result is collected and not asserted here. Leaving the loop early would destroy a
        // thread that is still joinable, which ends the program.
        whole = whole && twice[0] == expected && twice[1] == ~expected;
        ++expected;
    }
    writer.join();
    EXPECT_TRUE(whole);
}

#if LUMENO_HAVE_ALSA

// A second sequencer client with one port that receives and sends.
class AlsaPeer {
public:
    AlsaPeer() {
        // Opened without blocking so that nextNote can poll and keep to its time limit.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, "lumeno-peer");
        // The write flags let others send to this port and the read flags let others receive from
        // it, including by subscription. A negative result makes ready() false.
        port_ = snd_seq_create_simple_port(seq_, "peer",
                                           SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE |
                                               SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    ~AlsaPeer() {
        if (seq_) snd_seq_close(seq_);
    }
    bool ready() const { return seq_ && port_ >= 0; }
    snd_seq_t* seq() const { return seq_; }
    int client() const { return snd_seq_client_id(seq_); }
    int port() const { return port_; }

    // The next note event, waiting at most the limit.
    std::optional<snd_seq_event_t> nextNote(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            snd_seq_event_t* event = nullptr;
            // The call returns a negative value when nothing is waiting. Other events, such as
            // notices of a new connection, are skipped. The event belongs to the sequencer's
            // buffer, so the caller gets a copy.
            if (snd_seq_event_input(seq_, &event) >= 0 && event &&
                (event->type == SND_SEQ_EVENT_NOTEON || event->type == SND_SEQ_EVENT_NOTEOFF))
                return *event;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

private:
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
};

class AlsaTest : public testing::Test {
protected:
    void SetUp() override {
        resetMidiRouter();
        peer_ = std::make_unique<AlsaPeer>();
        // Skipping leaves SetUp at once and the test body does not run, but TearDown still does.
        if (!peer_->ready()) GTEST_SKIP() << "the ALSA sequencer cannot be opened here (no /dev/snd/seq)";
        // Clears all ports, including port 0, so that the built-in synth is not started for these
        // tests.
        for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
        engStartMidiDevices();
        // Only ALSA problems count; a machine without JACK can still run these tests.
        for (const std::string& problem : engMidiBackendProblems())
            ASSERT_EQ(problem.find("ALSA"), std::string::npos) << problem;
    }
    void TearDown() override {
        resetMidiRouter();
        engSetMidiOutput(nullptr);
        peer_.reset();
    }
    // The address by numbers, which the system gives out anew for each client; one test also uses
    // the address by name.
    std::string peerId() const {
        return "alsa:" + std::to_string(peer_->client()) + ":" + std::to_string(peer_->port());
    }
    std::unique_ptr<AlsaPeer> peer_;
};

TEST_F(AlsaTest, OurClientHasAnOutputAndAnInputPort) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    std::vector<std::string> ports;
    // Starting from -1 makes the query return the first client; the port search below begins the
    // same way.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(peer_->seq(), client) >= 0) {
        if (std::string(snd_seq_client_info_get_name(client)) != "Lumeno") continue;
        snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(peer_->seq(), port) >= 0) ports.emplace_back(snd_seq_port_info_get_name(port));
    }
    EXPECT_EQ(ports, (std::vector<std::string>{"out", "in"}));
}

TEST_F(AlsaTest, NotesReachTheChosenPortByNumberAndByName) {
    for (const std::string& id : {peerId(), std::string("alsa:lumeno-peer:peer")}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(engSetPortDestination(2, id), 1);
        // The low half of the status byte is the channel, so 0x92 must arrive as channel 2.
        const uint8_t note[] = {0x92, 64, 77};
        engSendMidi(2, note, 3);
        const auto got = peer_->nextNote(std::chrono::seconds(2));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, SND_SEQ_EVENT_NOTEON);
        EXPECT_EQ(got->data.note.channel, 2);
        EXPECT_EQ(got->data.note.note, 64);
        EXPECT_EQ(got->data.note.velocity, 77);
    }
    // The devices are running, so a client that cannot be found is refused.
    EXPECT_EQ(engSetPortDestination(2, "alsa:no-such-client:0"), 0);
}

TEST_F(AlsaTest, WhatIsConnectedToOurOutputHearsPortsSentThere) {
    snd_seq_addr_t ours{};
    // Port 0 of our client is its output; the peer subscribes to it instead of being named as the
    // destination.
    ASSERT_GE(snd_seq_parse_address(peer_->seq(), &ours, "Lumeno:0"), 0);
    ASSERT_GE(snd_seq_connect_from(peer_->seq(), peer_->port(), ours.client, ours.port), 0);
    ASSERT_EQ(engSetPortDestination(9, "alsa"), 1);
    // The channel, 5, differs from the port, 9, which shows that the channel comes from the
    // message.
    const uint8_t note[] = {0x95, 70, 33};
    engSendMidi(9, note, 3);
    const auto got = peer_->nextNote(std::chrono::seconds(2));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data.note.channel, 5);
    EXPECT_EQ(got->data.note.note, 70);
}

TEST_F(AlsaTest, PlayedNotesFromTheChosenSourceReachTheEngine) {
    const SongHandle song = engNewSong(0);
    ASSERT_NE(song, 0);
    CountingReceiver counting;
    ASSERT_NE(engOpenMidiInput(song, &counting), 0u);
    ASSERT_EQ(engSetInputSource(0, peerId()), 1);
    for (auto [type, velocity] : {std::pair{SND_SEQ_EVENT_NOTEON, 90}, {SND_SEQ_EVENT_NOTEOFF, 0}}) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, peer_->port());
        // Addressed to subscribers and not to a port, so the notes arrive only if choosing the
        // source made the engine subscribe to the peer.
        snd_seq_ev_set_subs(&event);
        // Bypasses the sequencer's queues, so the event is delivered at once.
        snd_seq_ev_set_direct(&event);
        event.type = snd_seq_event_type_t(type);
        event.data.note = {0, 60, uint8_t(velocity), 0, 0};
        ASSERT_GE(snd_seq_event_output_direct(peer_->seq(), &event), 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The notes arrive at some later moment, so delivery is repeated until an event shows up or
    // three seconds have passed.
    while (counting.events == 0 && std::chrono::steady_clock::now() < deadline) {
        engDeliverMidiInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engCloseMidiInput();
    engFreeSong(song);
    EXPECT_EQ(counting.events, 1u);
}

#endif

}  // namespace
