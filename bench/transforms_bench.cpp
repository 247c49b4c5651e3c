// The transforms over 1,000,000 notes on 16 tracks, each run with its undo
// step: time per event of the whole command.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/song_context.h"
#include "editing/filter.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "engine/engine.h"

namespace {

// The song and the per-event figures both derive from these constants: 16 tracks of 62,500 notes
// give the 1,000,000 events that perEvent divides by.
constexpr int kTracks = 16;
constexpr uint32_t kNotesPerTrack = 62500;
constexpr uint32_t kEvents = kTracks * kNotesPerTrack;

// The song context holds 16 tracks of notes, all in scope.
class Song {
public:
    Song() {
        engOpen();
        // The context is shared by every run, so it is reset first. The selection pointer set
        // below aims into the context itself and has to come after this assignment, which would
        // otherwise overwrite it.
        songContext() = SongContext{};
        SongContext& ctx = songContext();
        ctx.song = engNewSong(0);
        ctx.selection = &ctx.trackViewSelection;
        for (int n = 0; n < kTracks; ++n) {
            const TrackHandle track = engNewTrack(ctx.song, 0);
            engSetTrackParam(track, kTrackNumber, n);
            for (uint32_t i = 0; i < kNotesPerTrack; ++i) {
                // Starts are 4 ticks apart, from 0 to 249,996, and pitches run from 10 to 109,
                // which leaves room within the MIDI range 0 to 127 for the chromatic
                // transpositions by 3.
                const EventRecord e = makeEvent(i * 4, 0x90, uint8_t(i % 100 + 10), 100, 60);
                engSeek(track, 2, 0);
                engInsertEvent(track, &e);
            }
            ctx.tracks[n] = track;
            ctx.selection->selected[n] = 1;
        }
        // Not the commands' times, so a slide never moves them.
        ctx.fromTime = 1;
        ctx.thruTime = kMaxTime;
        resetFilter(-1, 1);
        clearHistory();
    }
    ~Song() {
        // The history goes while the engine is still open, because snapshot steps hold songs of
        // their own.
        clearHistory();
        engClose();
        songContext() = SongContext{};
    }
};

// The invariant rate multiplies kEvents by the iterations and divides by the measured time;
// kInvert turns that into seconds per event. An iteration of 50 ms gives 50 ms / 1,000,000 = 50
// ns.
void perEvent(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    state.counters["time_per_event"] = benchmark::Counter(
        double(kEvents), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs the command once per iteration; the history it grows is cleared
// outside the timing.
template <class Command>
void runTransform(benchmark::State& state, Command&& command) {
    // Built once, outside the timed loop, so each iteration edits the song as the previous one
    // left it.
    Song song;
    bool odd = false;
    for (auto _ : state) {
        command(odd);
        odd = !odd;
        state.PauseTiming();
        clearHistory();
        state.ResumeTiming();
    }
    perEvent(state);
}

// Forward every time: a slide back from time 0 would do nothing.
void BM_SlideTicks(benchmark::State& state) {
    runTransform(state, [](bool) { slideEvents({0, kMaxTime, false, 7, SlideUnit::ticks}); });
}
BENCHMARK(BM_SlideTicks)->Unit(benchmark::kMillisecond);

void BM_SlideMeasures(benchmark::State& state) {
    runTransform(state, [](bool) { slideEvents({0, kMaxTime, false, 1, SlideUnit::measures}); });
}
BENCHMARK(BM_SlideMeasures)->Unit(benchmark::kMillisecond);

void BM_TransposeChromatic(benchmark::State& state) {
    // Up 3 and down 3 by turns: pitch 109 goes to 112 and back, so a long run does not pile notes
    // up at the end of the pitch range.
    runTransform(state, [](bool odd) { transposeEvents({0, kMaxTime, false, odd ? -3 : 3, false}); });
}
BENCHMARK(BM_TransposeChromatic)->Unit(benchmark::kMillisecond);

void BM_TransposeDiatonic(benchmark::State& state) {
    runTransform(state, [](bool odd) { transposeEvents({0, kMaxTime, false, odd ? -2 : 2, true}); });
}
BENCHMARK(BM_TransposeDiatonic)->Unit(benchmark::kMillisecond);

void BM_TransposeWithFilter(benchmark::State& state) {
    runTransform(state, [](bool odd) { transposeEvents({0, kMaxTime, true, odd ? -3 : 3, false}); });
}
BENCHMARK(BM_TransposeWithFilter)->Unit(benchmark::kMillisecond);

void BM_LengthStartTimesAndDurations(benchmark::State& state) {
    runTransform(state, [](bool odd) {
        // Doubling and halving by turns: a start at tick 4 goes to 8 and back to 4, so times do
        // not grow from run to run.
        lengthenEvents({0, kMaxTime, false, odd ? 50 : 200, true, true});
    });
}
BENCHMARK(BM_LengthStartTimesAndDurations)->Unit(benchmark::kMillisecond);

void BM_Retrograde(benchmark::State& state) {
    // The range ends at 62,500 * 4 = 250,000, one note spacing past the last start at 249,996, and
    // not at kMaxTime.
    runTransform(state, [](bool) { retrogradeEvents({0, kNotesPerTrack * 4, false}); });
}
BENCHMARK(BM_Retrograde)->Unit(benchmark::kMillisecond);

void BM_VelocityScale(benchmark::State& state) {
    runTransform(state, [](bool odd) {
        scaleVelocities({0, kNotesPerTrack * 4, false, odd ? 90 : 110, 100, true});
    });
}
BENCHMARK(BM_VelocityScale)->Unit(benchmark::kMillisecond);

void BM_Interpolate(benchmark::State& state) {
    runTransform(state, [](bool) { interpolateEvents(0, kMaxTime); });
}
BENCHMARK(BM_Interpolate)->Unit(benchmark::kMillisecond);

// What the undo step alone costs of the commands above.
void BM_UndoStepAlone(benchmark::State& state) {
    // No edit follows the step, so only its recording is timed; runTransform clears it while the
    // clock is paused.
    runTransform(state, [](bool) { beginUndoStep(kUndoScopeTracks, -1, 0, kMaxTime, 513); });
}
BENCHMARK(BM_UndoStepAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
