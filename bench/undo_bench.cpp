// Undo of a snapshot step over 1,000,000 notes on 16 tracks (goal: under
// 50 ms), and what recording such a step costs.

#include <benchmark/benchmark.h>

#include "core/song_context.h"
#include "editing/undo.h"
#include "engine/engine.h"

namespace {

constexpr int kTracks = 16;
constexpr uint32_t kNotesPerTrack = 62'500;
constexpr uint32_t kFlags = kUndoAllTracks | kUndoMeters | kUndoTempos | kUndoMarkers | kUndoFromThru |
                            kUndoSelection | kUndoNow;

// The song context holds a fresh song of 1,000,000 notes.
void makeSong() {
    // Old steps go before the song they were recorded from, and both before the context is
    // overwritten, since the context holds the only handle used to free that song.
    clearHistory();
    SongContext& ctx = songContext();
    if (ctx.song) engFreeSong(ctx.song);
    ctx = SongContext{};
    ctx.song = engNewSong(0);
    engSetTimebase(ctx.song, 480);
    ctx.selection = &ctx.trackViewSelection;
    for (int n = 0; n < kTracks; ++n) {
        const TrackHandle track = engNewTrack(ctx.song, 0);
        ctx.tracks[size_t(n)] = track;
        // Seeking to i, the number of notes so far, appends each note in time order. The track
        // number fills the low four bits of the status byte, so 16 tracks is the most this
        // encoding can take.
        for (uint32_t i = 0; i < kNotesPerTrack; ++i) {
            EventRecord note = makeEvent(i * 30, uint8_t(0x90 | n), uint8_t(36 + i % 60), 100, 25);
            engSeek(track, 0, i);
            engInsertEvent(track, &note);
        }
    }
    // Tempos are in hundredths of a BPM, 90.00 to 99.90, one every 19,200 ticks. The last falls at
    // 1,900,800, just past the last note at 1,874,970.
    for (uint32_t t = 0; t < 100; ++t) engInsertTempo(ctx.song, t * 19'200, uint16_t(9000 + t * 10));
    for (int m = 1; m < 50; ++m) engInsertMarker(ctx.song, "mark", uint32_t(m) * 38'400, 0);
}

void freeSong() {
    clearHistory();
    SongContext& ctx = songContext();
    engFreeSong(ctx.song);
    // Leaves no freed handle behind, as makeSong frees whatever song the context still holds.
    ctx = SongContext{};
}

void BM_UndoSnapshotStep(benchmark::State& state) {
    makeSong();
    beginUndoStep(kFlags, 0, 0, kMaxTime, 513);
    for (auto _ : state) {
        if (!undoLast()) state.SkipWithError("undo refused");
        state.PauseTiming();
        // Redo puts the step back for the next undo, so one recorded step serves every iteration.
        redoNext();
        state.ResumeTiming();
    }
    state.counters["events"] = double(kTracks) * kNotesPerTrack;
    freeSong();
}
BENCHMARK(BM_UndoSnapshotStep)->Unit(benchmark::kMillisecond);

void BM_UndoAndRedoSnapshotStep(benchmark::State& state) {
    makeSong();
    beginUndoStep(kFlags, 0, 0, kMaxTime, 513);
    for (auto _ : state) {
        // Both directions are timed here, so the figure is for the pair.
        undoLast();
        redoNext();
    }
    freeSong();
}
BENCHMARK(BM_UndoAndRedoSnapshotStep)->Unit(benchmark::kMillisecond);

// Copying 1,000,000 notes into the step's song; the step is dropped untimed.
void BM_RecordSnapshotStep(benchmark::State& state) {
    makeSong();
    for (auto _ : state) {
        if (!beginUndoStep(kFlags, 0, 0, kMaxTime, 513)) state.SkipWithError("step refused");
        state.PauseTiming();
        // Without this each iteration would leave another copy of the song in the history.
        dropNewestStep();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kNotesPerTrack);
    freeSong();
}
BENCHMARK(BM_RecordSnapshotStep)->Unit(benchmark::kMillisecond);

void BM_UndoInsertEventStep(benchmark::State& state) {
    makeSong();
    const TrackHandle track = songContext().tracks[0];
    const uint32_t position = kNotesPerTrack / 2;
    // Recorded before the insert, with the index the note is about to take: 62,500 / 2 = 31,250.
    // Its time, 31,250 * 30 = 937,500, equals that of the note already there, so the track stays
    // in time order.
    recordInsertEvent(0, position);
    EventRecord note = makeEvent(position * 30, 0x90, 60, 100, 25);
    engSeek(track, 0, position);
    engInsertEvent(track, &note);
    for (auto _ : state) {
        undoLast();
        redoNext();
    }
    freeSong();
}
BENCHMARK(BM_UndoInsertEventStep);

}  // namespace

BENCHMARK_MAIN();
