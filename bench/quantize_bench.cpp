// Quantize over 1,000,000 notes on 16 tracks, each run with its undo step:
// time per event of the whole command.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "core/song_context.h"
#include "editing/filter.h"
#include "editing/quantize.h"
#include "editing/undo.h"
#include "engine/engine.h"

namespace {

constexpr int kTracks = 16;
constexpr uint32_t kNotesPerTrack = 62500;
constexpr uint32_t kEvents = kTracks * kNotesPerTrack;
constexpr uint16_t kTimebase = 480;

// 16 tracks of played notes, off the grid, all in scope.
class Song {
public:
    Song() {
        engOpen();
        songContext() = SongContext{};
        SongContext& ctx = songContext();
        ctx.song = engNewSong(0);
        engSetTimebase(ctx.song, kTimebase);
        ctx.selection = &ctx.trackViewSelection;
        std::mt19937 random(7);
        std::uniform_int_distribution<uint32_t> gap(20, 220);
        std::uniform_int_distribution<uint32_t> length(1, 900);
        for (int n = 0; n < kTracks; ++n) {
            const TrackHandle track = engNewTrack(ctx.song, 0);
            engSetTrackParam(track, kTrackNumber, n);
            uint32_t time = 0;
            for (uint32_t i = 0; i < kNotesPerTrack; ++i) {
                time += gap(random);
                const EventRecord e = makeEvent(time, 0x90, uint8_t(i % 100 + 10), 100,
                                                uint16_t(length(random)));
                engSeek(track, 2, 0);
                engInsertEvent(track, &e);
            }
            ctx.tracks[n] = track;
            ctx.selection->selected[n] = 1;
        }
        ctx.fromTime = 0;
        ctx.thruTime = kMaxTime;
        resetFilter(-1, 1);
        clearHistory();
    }
    ~Song() {
        clearHistory();
        engClose();
        songContext() = SongContext{};
    }
};

// Each iteration quantizes the song as played: the step of the run before
// is undone and dropped outside the timing.
void runQuantize(benchmark::State& state, const QuantizeArgs& args) {
    Song song;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quantizeEvents(args));
        state.PauseTiming();
        undoLast();
        clearHistory();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    state.counters["ns_per_event"] = benchmark::Counter(
        double(kEvents) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A sixteenth grid, full strength, starts and ends.
void BM_Quantize(benchmark::State& state) {
    runQuantize(state, {0, kMaxTime, false, kTimebase / 4, 100, true, true});
}

// Half strength: every event moves, none lands on the grid.
void BM_QuantizeHalfStrength(benchmark::State& state) {
    runQuantize(state, {0, kMaxTime, false, kTimebase / 4, 50, true, true});
}

// Through the limit filter, which converts every time to measure:beat:tick.
void BM_QuantizeThroughFilter(benchmark::State& state) {
    runQuantize(state, {0, kMaxTime, true, kTimebase / 4, 100, true, true});
}

BENCHMARK(BM_Quantize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeHalfStrength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeThroughFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
