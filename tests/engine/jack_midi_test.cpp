// Our JACK backend against a real JACK server with the dummy driver.

#include <gtest/gtest.h>

#if LUMENO_HAVE_JACK

#include <unistd.h>

#include <algorithm>

#include "engine/engine.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "engine/midi_out.h"
#include "engine/transport.h"
#include "tests/engine/jack_test_server.h"

namespace {

constexpr int kRate = kJackTestRate;
constexpr int kPeriod = kJackTestPeriod;
constexpr int64_t kPeriodMicros = kJackTestPeriodMicros;
constexpr int64_t kMarginMicros = kJackTestMarginMicros;

// Runs the engine's JACK client and a second client, the receiver, on a private server. The server
// has to answer before engStartMidiDevices opens our client on it, and a test is skipped if it
// does not.
class JackMidiTest : public testing::Test {
protected:
    void SetUp() override {
        resetMidiRouter();
        jackClientName() = "Lumeno-" + std::to_string(getpid());
        server_ = std::make_unique<JackTestServer>(kRate, kPeriod);
        if (!server_->running()) GTEST_SKIP() << "no JACK server for the test: " << server_->problem();
        // ALSA may or may not be there; the synth is not wanted.
        for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
        ASSERT_EQ(engSetPortDestination(0, "jack"), 1);
        ASSERT_EQ(engSetPortDestination(3, "jack"), 1);
        engStartMidiDevices();
        receiver_ = std::make_unique<JackReceiver>(*server_);
        ASSERT_TRUE(receiver_->ready());
    }

    // Both clients go before the server they are connected to. This also runs after a skipped
    // SetUp, when receiver_ is still null.
    void TearDown() override {
        receiver_.reset();
        resetMidiRouter();
        engSetMidiOutput(nullptr);
        server_.reset();
        jackClientName() = "Lumeno";
    }

    static std::string ours(const std::string& port) { return jackClientName() + ":" + port; }

    // A new connection carries data from the cycle after the graph changed.
    static void letTheGraphChange() {
        // Four periods of 5333 microseconds, about 21 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(4 * kPeriodMicros));
    }

    // Asks JACK for the client's name, because a server may give a client another name than the
    // one it asked for.
    std::string receiverPort(const char* port) const {
        return std::string(jack_get_client_name(receiver_->client())) + ":" + port;
    }

    std::unique_ptr<JackTestServer> server_;
    std::unique_ptr<JackReceiver> receiver_;
};

struct TimedNote {
    int64_t offsetMicros;
    std::array<uint8_t, 3> bytes;
};

TEST_F(JackMidiTest, PortsAreVisibleAndNamedAfterTheClient) {
    // Other backends may have problems of their own on this machine, so only texts that mention
    // JACK count.
    const auto problems = engMidiBackendProblems();
    EXPECT_TRUE(std::none_of(problems.begin(), problems.end(),
                             [](const std::string& p) { return p.find("JACK") != std::string::npos; }));
    // The name is a regular expression, anchored to our client's prefix. The result is null when
    // nothing matches, otherwise a null-terminated array that the caller releases with jack_free.
    const char** ports = jack_get_ports(receiver_->client(), ("^" + ours("")).c_str(), JACK_DEFAULT_MIDI_TYPE, 0);
    ASSERT_NE(ports, nullptr);
    std::vector<std::string> names;
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
    std::sort(names.begin(), names.end());
    // Engine ports count from 0 and JACK names from 1, so ports 0 and 3 appear as midi_out_1 and
    // midi_out_4.
    EXPECT_EQ(names, (std::vector<std::string>{ours("midi_in"), ours("midi_out_1"), ours("midi_out_4")}));
    EXPECT_EQ(engGetPortName(0), "JACK MIDI (" + ours("midi_out_1") + ")");
    const auto destinations = engListMidiDestinations();
    EXPECT_TRUE(std::any_of(destinations.begin(), destinations.end(),
                            [](const MidiDestination& d) { return d.id == "jack"; }));
}

TEST_F(JackMidiTest, TimedNotesArriveInOrderCompleteAndOnTime) {
    // There is no wait for the graph here: the first note is due 150 ms after the origin, which
    // leaves the connection time to take effect.
    ASSERT_EQ(engConnectJackOutput(0, receiverPort("in")), 1);
    // Two chords and a run, some messages sharing a due time.
    std::vector<TimedNote> song;
    // Gives 54 messages: 24 note-ons, a note-off 15 ms after each, and 6 extra note-ons, one at
    // every fourth step.
    for (int i = 0; i < 24; ++i) {
        const auto key = uint8_t(60 + i % 12);
        const int64_t at = 150000 + int64_t(i) * 20833;   // sixteenths at 180 bpm
        song.push_back({at, {0x90, key, 100}});
        if (i % 4 == 0) song.push_back({at, {0x90, uint8_t(key + 4), 90}});
        song.push_back({at + 15000, {0x80, key, 0}});
    }
    // Stable, so messages with the same due time keep the order they were added in, which is also
    // the order they must arrive in.
    std::stable_sort(song.begin(), song.end(),
                     [](const TimedNote& a, const TimedNote& b) { return a.offsetMicros < b.offsetMicros; });

    // Read once, so that due times and measured arrivals refer to the same point on the monotonic
    // clock.
    const int64_t origin = JackReceiver::monotonicNow();
    for (const TimedNote& note : song) engSendMidi(0, note.bytes.data(), 3, origin + note.offsetMicros);

    ASSERT_TRUE(receiver_->waitFor(song.size(), std::chrono::seconds(5)))
        << receiver_->count() << " of " << song.size() << " arrived";
    // waitFor returns as soon as the expected number is there; this pause gives a duplicate time
    // to show up before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(receiver_->count(), song.size()) << "nothing extra may arrive";

    for (size_t i = 0; i < song.size(); ++i) {
        const JackReceiver::Received& got = receiver_->at(i);
        ASSERT_EQ(got.size, 3u) << "message " << i;
        EXPECT_EQ(std::vector<uint8_t>(got.bytes.begin(), got.bytes.begin() + 3),
                  std::vector<uint8_t>(song[i].bytes.begin(), song[i].bytes.end()))
            << "message " << i << " out of order or changed";
        // Positive means late. The limits allow 1500 microseconds early and 5333 + 1500 = 6833
        // late, as a message may slip by up to a period besides the clock margin.
        const int64_t lateness = got.micros - (origin + song[i].offsetMicros);
        EXPECT_GE(lateness, -kMarginMicros) << "message " << i << " early";
        EXPECT_LE(lateness, kPeriodMicros + kMarginMicros) << "message " << i << " late";
        if (i > 0) {
            EXPECT_GE(got.frame, receiver_->at(i - 1).frame);
        }
    }
}

TEST_F(JackMidiTest, ImmediateMessagesGoOutInTheNextCycle) {
    ASSERT_EQ(engConnectJackOutput(3, receiverPort("in")), 1);
    letTheGraphChange();
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const int64_t sentAt = JackReceiver::monotonicNow();
    // Sent without a due time, unlike the notes of the timed test.
    engSendMidi(3, sysex, sizeof sysex);
    const uint8_t allOff[] = {0xB0, 123, 0};
    engSendMidi(3, allOff, sizeof allOff);
    ASSERT_TRUE(receiver_->waitFor(2, std::chrono::seconds(2)));
    // The receiver keeps at most four bytes of a message but records its full size, so the size is
    // what shows that all six bytes came through.
    EXPECT_EQ(receiver_->at(0).size, sizeof sysex);
    EXPECT_EQ(receiver_->at(1).bytes[0], 0xB0);
    // Measured from before the first send to the arrival of the second message; the limit is 3 *
    // 5333 = 15999 microseconds.
    EXPECT_LE(receiver_->at(1).micros - sentAt, 3 * kPeriodMicros);
}

TEST_F(JackMidiTest, UnknownJackPortIsNotConnected) {
    EXPECT_EQ(engConnectJackOutput(0, "nobody:here"), 0);
    // The JACK port exists this time, so the refusal comes from engine port 16.
    EXPECT_EQ(engConnectJackOutput(16, receiverPort("in")), 0);
}

class CountingReceiver : public MidiInputReceiver {
public:
    void midiInput(uint32_t eventCount, TrackHandle) override { events += eventCount; }
    uint32_t events = 0;
};

TEST_F(JackMidiTest, PlayedNotesReachTheEngineInput) {
    ASSERT_EQ(jack_connect(receiver_->client(), receiverPort("out").c_str(), ours("midi_in").c_str()), 0);
    letTheGraphChange();
    const SongHandle song = engNewSong(0);
    ASSERT_NE(song, 0);
    CountingReceiver counting;
    ASSERT_NE(engOpenMidiInput(song, &counting), 0u);
    receiver_->play({0x90, 64, 100});
    receiver_->play({0x80, 64, 0});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Input is handed over by calling engDeliverMidiInput, so the test has to keep calling it. The
    // deadline turns lost input into a failed check instead of a hang.
    while (counting.events == 0 && std::chrono::steady_clock::now() < deadline) {
        engDeliverMidiInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must come before the song is freed and before counting goes out of scope, since the engine
    // was given a pointer to it.
    engCloseMidiInput();
    engFreeSong(song);
    // The note-on and its note-off reach the receiver as a single event, so two messages count as
    // 1.
    EXPECT_EQ(counting.events, 1u);
}

TEST_F(JackMidiTest, StoppingReleasesTheClientAndStartingMakesItAgain) {
    engStopMidiDevices();
    const char** gone = jack_get_ports(receiver_->client(), ("^" + ours("")).c_str(), nullptr, 0);
    EXPECT_EQ(gone, nullptr);
    if (gone) jack_free(gone);
    const uint8_t note[] = {0x90, 60, 1};
    engSendMidi(0, note, 3);   // dropped, not a crash
    engStartMidiDevices();
    // The closing $ keeps a name such as midi_out_10 from matching.
    const char** back = jack_get_ports(receiver_->client(), ("^" + ours("midi_out_1") + "$").c_str(), nullptr, 0);
    ASSERT_NE(back, nullptr);
    jack_free(back);
}

TEST_F(JackMidiTest, AServerThatGoesAwayIsReportedOnceAndSendsAreDropped) {
    // Reading the problems also clears them, so this empties the list of anything reported
    // earlier.
    engMidiBackendProblems();
    // The receiver closes its client while the server still runs; our own client is left to notice
    // the loss.
    receiver_.reset();
    server_.reset();
    std::vector<std::string> problems;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (problems.empty() && std::chrono::steady_clock::now() < deadline) {
        problems = engMidiBackendProblems();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(problems, (std::vector<std::string>{"JACK MIDI stopped: the JACK server went away"}));
    const uint8_t note[] = {0x90, 60, 1};
    // Tries both forms, with a due time of 0 and with none; neither may bring up the problem a
    // second time.
    engSendMidi(0, note, 3, 0);
    engSendMidi(0, note, 3);
    EXPECT_TRUE(engMidiBackendProblems().empty());
}

}  // namespace

#else

// Keeps the suite visible as skipped where JACK is not built in.
TEST(JackMidiTest, LeftOutOfThisBuild) { GTEST_SKIP() << "built without JACK"; }

#endif
