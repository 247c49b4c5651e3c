// Lateness of timed messages through our JACK backend: a private JACK
// server with the dummy driver (48 kHz, 256 frames), received by a second
// client. Lateness is the arrival frame's time minus the due time, as
// median and 99th percentile in microseconds and in periods.
//
// BM_JackTimedLateness sends messages at a steady rate with a fixed lead
// before their due time; BM_JackTransportLateness plays a song through the
// transport (real clock, scheduler thread), so the lead is whatever the
// transport gives.

#include <benchmark/benchmark.h>

#if LUMENO_HAVE_JACK

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/midi_backend.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "engine/midi_out.h"
#include "engine/transport.h"
#include "tests/engine/jack_test_server.h"

namespace {

constexpr int kRate = kJackTestRate;
constexpr int kPeriod = kJackTestPeriod;
constexpr double kPeriodMicros = double(kPeriod) * 1e6 / kRate;
constexpr int kMessages = 1000;
constexpr int64_t kIntervalMicros = 2000;

void sleepUntil(int64_t micros) {
    const int64_t wait = micros - JackReceiver::monotonicNow();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

double percentile(std::vector<int64_t> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return double(values[at]);
}

void report(benchmark::State& state, const std::vector<int64_t>& lateness) {
    const double median = percentile(lateness, 0.5);
    const double p99 = percentile(lateness, 0.99);
    state.counters["late_median_us"] = median;
    state.counters["late_p99_us"] = p99;
    state.counters["late_median_periods"] = median / kPeriodMicros;
    state.counters["late_p99_periods"] = p99 / kPeriodMicros;
    state.counters["late_max_us"] = lateness.empty() ? 0 : double(*std::max_element(lateness.begin(), lateness.end()));
}

// range(0): how long before its due time each message is handed over, in µs.
void BM_JackTimedLateness(benchmark::State& state) {
    jackClientName() = "Lumeno-" + std::to_string(getpid());
    JackTestServer server(kRate, kPeriod);
    if (!server.running()) {
        state.SkipWithError(("no JACK server: " + server.problem()).c_str());
        return;
    }
    resetMidiRouter();
    for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
    engSetPortDestination(0, "jack");
    engStartMidiDevices();
    JackReceiver receiver(server);
    if (!receiver.ready() ||
        !engConnectJackOutput(0, std::string(jack_get_client_name(receiver.client())) + ":in")) {
        state.SkipWithError("the receiving client could not be connected");
        return;
    }
    const int64_t lead = state.range(0);
    std::vector<int64_t> lateness;
    for (auto _ : state) {
        const size_t first = receiver.count();
        const int64_t origin = JackReceiver::monotonicNow() + 20000;
        std::vector<int64_t> due(kMessages);
        for (int i = 0; i < kMessages; ++i) {
            due[size_t(i)] = origin + i * kIntervalMicros;
            sleepUntil(due[size_t(i)] - lead);
            const uint8_t note[] = {uint8_t(i % 2 ? 0x80 : 0x90), uint8_t(60 + i % 12), 100};
            engSendMidi(0, note, 3, due[size_t(i)]);
        }
        if (!receiver.waitFor(first + kMessages, std::chrono::seconds(5))) {
            state.SkipWithError("messages were lost");
            break;
        }
        for (int i = 0; i < kMessages; ++i)
            lateness.push_back(receiver.at(first + size_t(i)).micros - due[size_t(i)]);
    }
    engStopMidiDevices();
    resetMidiRouter();
    engSetMidiOutput(nullptr);
    report(state, lateness);
}

BENCHMARK(BM_JackTimedLateness)->Arg(0)->Arg(1000)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

// 250 BPM at 120 ticks per quarter note: 2 ms a tick. A note on every other
// tick, one tick long, gives a message every 2 ms.
constexpr uint16_t kSongTempo = 25000;

SongHandle songOfNotes(int notes) {
    const SongHandle song = engNewSong(0);
    engSetTempoAt(song, 0, kSongTempo);
    for (int port : {0, 1}) {
        const TrackHandle track = engNewTrack(song, 0);
        engSetTrackParam(track, kTrackPort, port);
        for (int i = 0; i < notes; ++i) {
            const EventRecord note = makeEvent(uint32_t(2 * i), 0x90, uint8_t(60 + i % 12), 100, 1);
            engSeek(track, 0, engGetEventCount(track));
            engInsertEvent(track, &note);
        }
    }
    return song;
}

// Port 0 plays to the receiving client; port 1 plays the same track to the
// virtual loopback, which records each message's exact due time.
void BM_JackTransportLateness(benchmark::State& state) {
    jackClientName() = "Lumeno-" + std::to_string(getpid());
    JackTestServer server(kRate, kPeriod);
    if (!server.running()) {
        state.SkipWithError(("no JACK server: " + server.problem()).c_str());
        return;
    }
    resetMidiRouter();
    for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
    engSetPortDestination(0, "jack");
    engSetPortDestination(1, "virtual");
    engStartMidiDevices();
    JackReceiver receiver(server);
    if (!receiver.ready() ||
        !engConnectJackOutput(0, std::string(jack_get_client_name(receiver.client())) + ":in")) {
        state.SkipWithError("the receiving client could not be connected");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the new connection carries data
    const SongHandle song = songOfNotes(kMessages / 2);
    engSelectSong(song);
    std::vector<int64_t> lateness;
    for (auto _ : state) {
        const size_t first = receiver.count();
        const size_t firstDue = routerVirtualSent().size();
        engSetNow(song, 0);
        engStartTransport(nullptr, {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (engPollTransport() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engStop();
        const std::vector<SentMidiMessage> due = routerVirtualSent();
        const size_t count = due.size() - firstDue;
        if (!receiver.waitFor(first + count, std::chrono::seconds(5))) {
            state.SkipWithError("messages were lost");
            break;
        }
        for (size_t i = 0; i < count; ++i) {
            const SentMidiMessage& sent = due[firstDue + i];
            if (sent.dueMicros < 0 || receiver.at(first + i).bytes[0] != sent.bytes[0]) {
                state.SkipWithError("the messages at the receiver differ from the song's");
                break;
            }
            lateness.push_back(receiver.at(first + i).micros - sent.dueMicros);
        }
    }
    state.counters["lookahead_us"] = double(engMidiLookaheadMicros());
    engSelectSong(0);
    engFreeSong(song);
    engStopMidiDevices();
    resetMidiRouter();
    engSetMidiOutput(nullptr);
    report(state, lateness);
}

BENCHMARK(BM_JackTransportLateness)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

#else

static void BM_JackTimedLateness(benchmark::State& state) { state.SkipWithError("built without JACK"); }
BENCHMARK(BM_JackTimedLateness);

#endif

BENCHMARK_MAIN();
