// Hot paths of every editing command on a track of 1,000,000 events.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>

#include "engine/engine.h"

namespace {

// Times the engine calls that editing is made of on large tracks: walking and rewriting, looking
// up a time, sorting, and inserting in the middle. A last benchmark measures heap use in place of
// speed. Each builds its own song through Fixture, which frees it when it goes out of scope. Work
// that only prepares a round, such as building or disturbing the track, is kept out of the timing,
// and the random generators have fixed seeds so that runs can be compared.
constexpr uint32_t kEvents = 1000000;

// Each event is added at the end, at index i, four ticks after the one before. The track is
// therefore in time order from the start, and event i lies at tick 4 * i.
TrackHandle buildTrack(SongHandle song, uint32_t events) {
    TrackHandle t = engNewTrack(song, 0);
    for (uint32_t i = 0; i < events; ++i) {
        EventRecord e = makeEvent(i * 4, 0x90, uint8_t(i & 0x7F), 100, 60);
        engSeek(t, 0, i);
        engInsertEvent(t, &e);
    }
    return t;
}

struct Fixture {
    explicit Fixture(uint32_t events) : song(engNewSong(0)), track(buildTrack(song, events)) {}
    ~Fixture() { engFreeSong(song); }
    // Members are initialised in the order they are declared, so song has to stay above track,
    // which is built from it.
    SongHandle song;
    TrackHandle track;
};

void perEvent(benchmark::State& state, uint32_t events) {
    state.SetItemsProcessed(int64_t(state.iterations()) * events);
    state.counters["time_per_event"] = benchmark::Counter(
        double(events), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Read, change and write back every event: the shape of every editing command.
void BM_WalkAndRewrite(benchmark::State& state) {
    Fixture f(kEvents);
    for (auto _ : state) {
        engSeek(f.track, 0, 0);
        EventRecord e;
        while (engGetEvent(f.track, &e)) {
            // Flipping the lowest bit makes a real change in each pass but never drifts: 100
            // becomes 101, and the next pass turns it back.
            e.data2 ^= 1;
            engPutEvent(f.track, &e);
            engNext(f.track);
        }
    }
    perEvent(state, kEvents);
}
BENCHMARK(BM_WalkAndRewrite)->Unit(benchmark::kMillisecond);

void BM_FindTime(benchmark::State& state) {
    const uint32_t events = uint32_t(state.range(0));
    Fixture f(events);
    std::mt19937 rng(1);
    uint32_t sum = 0;
    // Times are drawn from the whole length of the track, 0 to 3,999,999 for a million events.
    // Summing the results keeps the calls from being optimised away.
    for (auto _ : state) sum += engFindTime(f.track, rng() % (events * 4));
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FindTime)->Arg(1000)->Arg(kEvents);

// 10,000 events get random new times, then the track is sorted.
void BM_SortAfterRandomTimeChanges(benchmark::State& state) {
    Fixture f(kEvents);
    std::mt19937 rng(2);
    for (auto _ : state) {
        state.PauseTiming();
        // The last sort left the track in order, so each round disturbs it again. The events get
        // new times but keep their places, which leaves the sort something to do. A position can
        // be drawn twice, so 10,000 is an upper limit.
        for (int i = 0; i < 10000; ++i) {
            engSeek(f.track, 0, rng() % kEvents);
            EventRecord e;
            engGetEvent(f.track, &e);
            e.setTime(rng() % (kEvents * 4));
            engPutEvent(f.track, &e);
        }
        state.ResumeTiming();
        engSortTrack(f.track);
    }
}
BENCHMARK(BM_SortAfterRandomTimeChanges)->Unit(benchmark::kMillisecond);

// 100,000 single inserts at random positions into the 1,000,000-event track.
void BM_HundredThousandRandomInserts(benchmark::State& state) {
    std::mt19937 rng(3);
    for (auto _ : state) {
        state.PauseTiming();
        // The inserts grow the track to 1,100,000 events, so each round starts from a fresh one.
        // Holding it by pointer lets it be freed while the timing is paused.
        auto f = std::make_unique<Fixture>(kEvents);
        state.ResumeTiming();
        for (int i = 0; i < 100000; ++i) {
            // The added 1 lets p equal the event count, which is an insert at the very end.
            const uint32_t p = rng() % (engGetEventCount(f->track) + 1);
            EventRecord e = makeEvent(p * 4, 0xB0, 7, 64);
            engSeek(f->track, 0, p);
            engInsertEvent(f->track, &e);
        }
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HundredThousandRandomInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Heap bytes per event, after building and after 100,000 random inserts.
void BM_MemoryPerEvent(benchmark::State& state) {
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        Fixture f(kEvents);
        const size_t built = mallinfo2().uordblks;
        std::mt19937 rng(4);
        for (int i = 0; i < 100000; ++i) {
            EventRecord e = makeEvent(0, 0xB0, 7, 64);
            engSeek(f.track, 0, rng() % (engGetEventCount(f.track) + 1));
            engInsertEvent(f.track, &e);
        }
        const size_t edited = mallinfo2().uordblks;
        state.counters["bytes_per_event_built"] = double(built - before) / kEvents;
        // The count is read after the inserts, so this divides by 1,100,000 events while the line
        // above divides by 1,000,000.
        state.counters["bytes_per_event_after_inserts"] = double(edited - before) / engGetEventCount(f.track);
    }
}
BENCHMARK(BM_MemoryPerEvent)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
