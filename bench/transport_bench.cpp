// The transport against the real monotonic clock: how late each message
// leaves the scheduler compared with its exact time from the tempo map,
// on an idle machine and with every core busy, the drift between the
// first and the last event, and the scheduler thread's CPU time on a
// dense song.
//
// By default each run plays a 20 s excerpt (Stop At); LUMENO_BENCH_FULL=1
// plays the whole 10-minute song.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/midi_out.h"
#include "engine/transport.h"

namespace {

__extension__ using Int128 = __int128;

int64_t steadyMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

bool fullLength() {
    const char* full = std::getenv("LUMENO_BENCH_FULL");
    return full && *full == '1';
}

// Records the clock at every send, from the scheduler thread.
class TimingBackend final : public MidiOutputBackend {
public:
    struct Record {
        int64_t sentMicros;
        int64_t dueMicros;
        uint8_t status;
    };
    explicit TimingBackend(size_t expected) { records.reserve(expected); }
    void send(int, const uint8_t* bytes, size_t) override { note(bytes[0], -1); }
    void sendAt(int, const uint8_t* bytes, size_t, int64_t due) override { note(bytes[0], due); }
    std::string portName(int) const override { return "timing"; }

    std::vector<Record> records;
    bool realTimePriority = false;   // whether the scheduler got SCHED_FIFO
    int64_t firstCpu = -1;
    int64_t lastCpu = 0;

private:
    void note(uint8_t status, int64_t due) {
        const int64_t now = steadyMicros();
        if (records.size() < records.capacity()) records.push_back({now, due, status});
        const int64_t cpu = threadCpuMicros();
        if (firstCpu < 0) {
            firstCpu = cpu;
            int policy = 0;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            realTimePriority = policy == SCHED_FIFO;
        }
        lastCpu = cpu;
    }
};

struct TempoSegment {
    uint32_t time;
    uint16_t tempo;
};

// A song of `seconds` with `tempoChanges` changes spread over it and a note
// every `step` ticks; the exact time of every tick is computed here on its
// own, from the same tempo map.
struct TimedSong {
    SongHandle song = 0;
    std::vector<TempoSegment> tempos;
    std::vector<uint32_t> noteTimes;

    TimedSong(int seconds, int tempoChanges, uint32_t step, uint16_t timebase) {
        song = engNewSong(0);
        engSetTimebase(song, timebase);
        // Tempos between 80 and 160 BPM: about 2 beats a second on average.
        const uint32_t span = uint32_t(uint64_t(seconds) * 2 * timebase);
        for (int i = 0; i <= tempoChanges; ++i) {
            const uint32_t at = uint32_t(uint64_t(span) * i / (tempoChanges + 1));
            const uint16_t tempo = uint16_t(8000 + (i * 3719) % 8001);
            engInsertTempo(song, at, tempo);
            tempos.push_back({at, tempo});
        }
        TrackHandle track = engNewTrack(song, 0);
        for (uint32_t t = 0; step && t < span; t += step) {
            EventRecord e = makeEvent(t, 0x90, uint8_t(36 + t / step % 48), 100, uint16_t(step / 2));
            engSeek(track, 0, engGetEventCount(track));
            engInsertEvent(track, &e);
            noteTimes.push_back(t);
        }
    }
    ~TimedSong() { engFreeSong(song); }

    // The exact real time of a tick, in whole microseconds rounded down:
    // each tempo segment summed in attoseconds, rounded down (an error
    // below 1 as a segment).
    int64_t exactMicros(uint32_t tick) const {
        const Int128 timebase = engGetTimebase(song);
        Int128 atto = 0;
        for (size_t i = 0; i < tempos.size() && tempos[i].time < tick; ++i) {
            const uint32_t end = i + 1 < tempos.size() ? std::min(tempos[i + 1].time, tick) : tick;
            const Int128 q = Int128(tempos[i].tempo) * timebase;
            atto += Int128(end - tempos[i].time) * 6'000'000'000'000LL * 1'000'000'000LL / q;
        }
        return int64_t(atto / 1'000'000'000'000LL);
    }
};

std::vector<std::thread> busyThreads(std::atomic<bool>& stop) {
    std::vector<std::thread> threads;
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
        threads.emplace_back([&stop] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    return threads;
}

// Plays the song from 0 until it stops by itself (Stop At after `seconds`).
TimingBackend* play(const TimedSong& s, int seconds, size_t expected) {
    auto backend = std::make_unique<TimingBackend>(expected);
    TimingBackend* timing = backend.get();
    engSetMidiOutput(std::move(backend));
    engSetSongParam(s.song, 23, 1);
    engSetSongParam(s.song, 27, int32_t(engFramesToTicks(s.song, seconds * 30, 1)));
    engSetNow(s.song, 0);
    engSelectSong(s.song);
    engTransportReset(0);
    engStartTransport(nullptr, {});
    while (engPollTransport() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return timing;
}

int64_t percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void lateness(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    const int seconds = fullLength() ? 600 : 20;
    TimedSong s(600, 100, 10, 120);
    std::vector<int64_t> late;
    int64_t drift = 0;
    int64_t tenthsDrift = 0;
    int64_t wrongDue = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> load;
        if (busy) load = busyThreads(stop);
        TimingBackend* timing = play(s, seconds, s.noteTimes.size() * 2 + 64);
        stop = true;
        for (auto& t : load) t.join();

        // Note-ons in order are the song's notes in order.
        std::vector<TimingBackend::Record> ons;
        for (const auto& r : timing->records)
            if ((r.status & 0xF0) == 0x90) ons.push_back(r);
        if (ons.empty()) continue;
        const int64_t start = ons[0].dueMicros;
        for (size_t i = 0; i < ons.size(); ++i) {
            const int64_t exact = start + s.exactMicros(s.noteTimes[i]);
            late.push_back(ons[i].sentMicros - exact);
            wrongDue = std::max(wrongDue, std::abs(ons[i].dueMicros - exact));
        }
        const auto& first = ons.front();
        const auto& last = ons.back();
        drift = (last.sentMicros - first.sentMicros) - (s.exactMicros(s.noteTimes[ons.size() - 1]) -
                                                        s.exactMicros(s.noteTimes[0]));
        // The same, robust to one event's wake-up: the median lateness of
        // the last tenth of the events against that of the first tenth.
        const size_t tenth = std::max<size_t>(1, ons.size() / 10);
        std::vector<int64_t> head(late.end() - ons.size(), late.end() - ons.size() + tenth);
        std::vector<int64_t> tail(late.end() - tenth, late.end());
        tenthsDrift = percentile(tail, 0.5) - percentile(head, 0.5);
        state.counters["events"] = double(ons.size());
        state.counters["sched_fifo"] = timing->realTimePriority ? 1 : 0;
    }
    state.counters["late_median_us"] = double(percentile(late, 0.5));
    state.counters["late_p99_us"] = double(percentile(late, 0.99));
    state.counters["late_max_us"] = double(percentile(late, 1.0));
    state.counters["drift_us"] = double(drift);
    state.counters["drift_tenths_us"] = double(tenthsDrift);
    state.counters["due_error_us"] = double(wrongDue);
    engSelectSong(0);
    engSetMidiOutput(nullptr);
}
BENCHMARK(lateness)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// About 1,000 messages a second: a note every 2 ms with its note-off.
void schedulerCpu(benchmark::State& state) {
    const int seconds = fullLength() ? 600 : 20;
    TimedSong s(seconds + 1, 0, 0, 480);
    engSetTempoAt(s.song, 0, 12000);
    // At 480 ticks a quarter note and 120 BPM a tick is 1.04 ms: a note every two ticks.
    TrackHandle track = engNewTrack(s.song, 0);
    for (uint32_t t = 0; t < uint32_t(seconds + 1) * 960; t += 2) {
        EventRecord e = makeEvent(t, 0x90, uint8_t(40 + t % 40), 90, 1);
        engSeek(track, 0, engGetEventCount(track));
        engInsertEvent(track, &e);
    }
    double percent = 0;
    double rate = 0;
    for (auto _ : state) {
        TimingBackend* timing = play(s, seconds, size_t(seconds + 2) * 1100);
        const auto& r = timing->records;
        if (r.size() < 2) continue;
        const double wall = double(r.back().sentMicros - r.front().sentMicros);
        percent = 100.0 * double(timing->lastCpu - timing->firstCpu) / wall;
        rate = double(r.size()) * 1e6 / wall;
    }
    state.counters["cpu_percent_of_core"] = percent;
    state.counters["messages_per_s"] = rate;
    engSelectSong(0);
    engSetMidiOutput(nullptr);
}
BENCHMARK(schedulerCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
