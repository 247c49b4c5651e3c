// The lookahead our JACK backend asks for, and songs played through the
// transport to a real JACK server with the dummy driver: placed on their
// frames, and a stop that leaves nothing sounding at the receiver.

#include <gtest/gtest.h>

#if LUMENO_HAVE_JACK

#include <unistd.h>

#include <algorithm>
#include <map>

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

class JackLookaheadTest : public testing::Test {
protected:
    void SetUp() override {
        resetMidiRouter();
        jackClientName() = "Lumeno-" + std::to_string(getpid());
        server_ = std::make_unique<JackTestServer>(kRate, kPeriod);
        if (!server_->running()) GTEST_SKIP() << "no JACK server for the test: " << server_->problem();
        for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
        // Port 1 plays the same track to the virtual loopback, which keeps the due times.
        ASSERT_EQ(engSetPortDestination(0, "jack"), 1);
        ASSERT_EQ(engSetPortDestination(1, "virtual"), 1);
        engStartMidiDevices();
        receiver_ = std::make_unique<JackReceiver>(*server_);
        ASSERT_TRUE(receiver_->ready());
        song_ = engNewSong(0);
        ASSERT_NE(song_, 0);
        engSetTempoAt(song_, 0, 12500);   // 4 ms a tick
    }

    void TearDown() override {
        engStop();
        engSelectSong(0);
        if (song_) engFreeSong(song_);
        receiver_.reset();
        resetMidiRouter();
        engSetMidiOutput(nullptr);
        server_.reset();
        jackClientName() = "Lumeno";
    }

    bool connect() {
        const std::string in = std::string(jack_get_client_name(receiver_->client())) + ":in";
        if (!engConnectJackOutput(0, in)) return false;
        // A new connection carries data from the cycle after the graph changed.
        std::this_thread::sleep_for(std::chrono::microseconds(4 * kPeriodMicros));
        return true;
    }

    // The same notes on port 0 and port 1: one every `every` ticks, `length` ticks long.
    void addNotes(int count, uint32_t every, uint16_t length) {
        for (int port : {0, 1}) {
            const TrackHandle track = engNewTrack(song_, 0);
            ASSERT_NE(track, 0u);
            engSetTrackParam(track, kTrackPort, port);
            for (int i = 0; i < count; ++i) {
                const EventRecord note = makeEvent(uint32_t(i) * every, 0x90, uint8_t(40 + i % 48), 100, length);
                engSeek(track, 0, engGetEventCount(track));
                ASSERT_EQ(engInsertEvent(track, &note), 1);
            }
        }
        engSelectSong(song_);
    }

    static bool waitForTheEnd(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (engPollTransport() == 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static int64_t lookahead() { return engMidiLookaheadMicros(); }

    std::unique_ptr<JackTestServer> server_;
    std::unique_ptr<JackReceiver> receiver_;
    SongHandle song_ = 0;
};

TEST_F(JackLookaheadTest, IsOnePeriodAndAMarginAndFollowsTheBufferSize) {
    const int64_t first = lookahead();
    EXPECT_GT(first, kPeriodMicros);
    EXPECT_LT(first, 2 * kPeriodMicros);
    if (jack_set_buffer_size(receiver_->client(), 2 * kPeriod) != 0)
        GTEST_SKIP() << "this server does not change its buffer size";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lookahead() == first && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NEAR(lookahead() - first, kPeriodMicros, 1) << "one more period of 256 frames";
    ASSERT_EQ(engSetPortDestination(0, "virtual"), 1);
    EXPECT_EQ(lookahead(), 0) << "no port uses JACK";
}

TEST_F(JackLookaheadTest, ASongThroughTheTransportLandsOnItsFrames) {
    ASSERT_TRUE(connect());
    addNotes(100, 2, 1);   // a message every 4 ms
    ASSERT_EQ(engStartTransport(nullptr, {}), 1);
    ASSERT_TRUE(waitForTheEnd(std::chrono::seconds(10)));
    const std::vector<SentMidiMessage> due = routerVirtualSent();
    ASSERT_EQ(due.size(), 200u);
    ASSERT_TRUE(receiver_->waitFor(due.size(), std::chrono::seconds(5)))
        << receiver_->count() << " of " << due.size() << " arrived";
    std::vector<int64_t> lateness;
    for (size_t i = 0; i < due.size(); ++i) {
        const JackReceiver::Received& got = receiver_->at(i);
        ASSERT_EQ(std::vector<uint8_t>(got.bytes.begin(), got.bytes.begin() + got.size), due[i].bytes)
            << "message " << i << " out of order or changed";
        lateness.push_back(got.micros - due[i].dueMicros);
        EXPECT_GE(lateness.back(), -kMarginMicros) << "message " << i << " early";
    }
    // Handed over at their due times, half of them would be half a period late
    // or more; a scheduler thread that wakes late delays only a few.
    std::nth_element(lateness.begin(), lateness.begin() + lateness.size() / 2, lateness.end());
    EXPECT_LT(lateness[lateness.size() / 2], kPeriodMicros / 4);
}

TEST_F(JackLookaheadTest, StoppingAndClosingTheDevicesLeavesNoNoteSounding) {
    ASSERT_TRUE(connect());
    addNotes(400, 1, 40);   // a new note every 4 ms, each sounding 160 ms
    ASSERT_EQ(engStartTransport(nullptr, {}), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(engStop(), 1);
    // The stop's note-offs may still wait in our queue for their frame.
    engStopMidiDevices();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t count = receiver_->count();
    ASSERT_GT(count, 40u);
    std::map<int, int> sounding;
    for (size_t i = 0; i < count; ++i) {
        const JackReceiver::Received& got = receiver_->at(i);
        const int key = got.bytes[1];
        if ((got.bytes[0] & 0xF0) == 0x90) ++sounding[key];
        if ((got.bytes[0] & 0xF0) == 0x80) {
            EXPECT_GT(sounding[key], 0) << "message " << i << " ends a note that never began";
            --sounding[key];
        }
    }
    for (const auto& [key, notes] : sounding) EXPECT_EQ(notes, 0) << "key " << key << " left sounding";
}

}  // namespace

#else

TEST(JackLookaheadTest, LeftOutOfThisBuild) { GTEST_SKIP() << "built without JACK"; }

#endif
