/*
 * Runs the transport on a clock that moves only when a test sets it and on an output that records
 * what it is sent, so timing checks need no real waiting. A test builds tracks with trackOf,
 * begins with start, steps time with runTo and reads the messages through sent. Times in runTo,
 * send and sent count in microseconds from kClockStart. The engine's settings outlive a test, so
 * TearDown puts them back before the base fixture closes.
 */
#pragma once
// A song on the transport with a manual clock and the virtual backend.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/midi_out.h"
#include "engine/transport.h"
#include "tests/engine/engine_test_support.h"

// The clock starts at 1 s so that times before the start are still positive.
inline constexpr int64_t kClockStart = 1'000'000;

// A message sent, with its due time relative to the clock start (-1: at once).
struct Sent {
    int port;
    std::vector<uint8_t> bytes;
    int64_t due;
    friend bool operator==(const Sent&, const Sent&) = default;
    friend void PrintTo(const Sent& m, std::ostream* os) {
        *os << "{port " << m.port << ",";
        for (uint8_t b : m.bytes) *os << ' ' << std::hex << int(b) << std::dec;
        *os << " @" << m.due << "}";
    }
};

class TransportTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        auto out = std::make_unique<VirtualMidiOutput>();
        // The raw pointer has to be taken before the move, which leaves out empty; from then on
        // the engine owns the backend.
        output = out.get();
        engSetMidiOutput(std::move(out));
        clock.set(kClockStart);
        engSetTransportClock(&clock);
        engSelectSong(song);
        engTransportReset(0);
    }
    void TearDown() override {
        engStop();
        engSetRecordArmed(0);
        engSetPunch(0, 0, 0);
        engSetRecordTarget(-1, -1);
        engSetRecordTargetTrack(-1);
        engEnumRecordedTakes([](TrackHandle t) { engFreeTrack(t); });
        engTransportReset(0);
        engCloseMidiInput();
        engSetClockSource(0);
        engSelectTempoRatio(0);
        engSetTempoRatio(0, 64);
        engSetGlobalParam(12, -1);
        // The clock is a member of this fixture, so the engine must drop its address before the
        // fixture is destroyed.
        engSetTransportClock(nullptr);
        engSelectSong(0);
        engSetMidiOutput(nullptr);
        SongTest::TearDown();
    }

    TrackHandle trackOf(std::initializer_list<EventRecord> events) {
        TrackHandle t = engNewTrack(song, 0);
        EXPECT_NE(t, 0u);
        for (EventRecord e : events) {
            // Seeking to the event count puts each event after the last, so the track keeps the
            // order of the list.
            engSeek(t, 0, engGetEventCount(t));
            EXPECT_EQ(engInsertEvent(t, &e), 1);
        }
        return t;
    }

    // Moves the clock to `micros` after the start and delivers.
    void runTo(int64_t micros) {
        // The time is absolute, not a step: runTo(500) and then runTo(700) leave the clock at
        // 1,000,700.
        clock.set(kClockStart + micros);
        engAdvanceTransport();
    }

    int start(RecordInfo* info = nullptr, const TransportWaitCallback& wait = {}) {
        return engStartTransport(info, wait);
    }

    std::vector<Sent> sent(bool withRealtime = false) const {
        std::vector<Sent> out;
        for (const SentMidiMessage& m : output->sent()) {
            // Status bytes from 0xF8 up are MIDI realtime messages, such as clock ticks; they are
            // dropped unless asked for.
            if (!withRealtime && !m.bytes.empty() && m.bytes[0] >= 0xF8) continue;
            // A negative due time stays -1 instead of being shifted; 1,000,500 becomes 500.
            out.push_back({m.port, m.bytes, m.dueMicros < 0 ? -1 : m.dueMicros - kClockStart});
        }
        return out;
    }
    void send(std::initializer_list<uint8_t> bytes, int64_t micros) {
        std::vector<uint8_t> b(bytes);
        engReceiveMidi(0, b.data(), uint32_t(b.size()), kClockStart + micros);
    }

    ManualTransportClock clock;
    VirtualMidiOutput* output = nullptr;
};
