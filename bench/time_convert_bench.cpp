// Tick conversions on songs with many meter and tempo changes: the cost
// should grow with the logarithm of the number of changes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace {

// A song with `changes` meter changes (every other measure, cycling
// through 3/4, 7/8, 4/4, 5/16) and as many tempo changes spread over the
// same span.
struct MappedSong {
    SongHandle song = 0;
    uint32_t span = 0;   // ticks covered by the changes

    // The order matters: the meter changes decide how many ticks the measures take, so span can be
    // worked out only after they are in, and the tempo changes are then placed by span.
    explicit MappedSong(int changes) {
        song = engNewSong(0);
        const uint32_t meters[] = {makeMeterWord(3, 2, 0), makeMeterWord(7, 3, 1),
                                   makeMeterWord(4, 2, -2), makeMeterWord(5, 4, 0)};
        // With 10 changes these are measures 1, 3, 5 and so on up to 19, and span becomes the tick
        // where measure 21 starts.
        for (int i = 0; i < changes; ++i) engInsertMeter(song, 1 + 2 * i, meters[i % 4]);
        span = engMbtToTicks(song, 1 + 2 * changes, 1, 0);
        // The product is taken in 64 bits because span times i can outgrow 32. The first change
        // falls on tick 0 and the rest stay below span. The tempo values run from 6000 to 23000; i
        // = 5 gives 7594.
        for (int i = 0; i < changes; ++i)
            engInsertTempo(song, uint32_t(uint64_t(span) * i / changes), uint16_t(6000 + (i * 3719) % 17001));
        engSetSmpteFormat(song, 29);
    }
    ~MappedSong() { engFreeSong(song); }
    // The destructor frees the song, so a copy would free the same handle a second time.
    MappedSong(const MappedSong&) = delete;
    MappedSong& operator=(const MappedSong&) = delete;

    // The fixed seed gives each benchmark of one size the same times. There are 4096 of them, a
    // power of two, so callers can wrap their index with & 4095: after 4095 comes 0 again.
    std::vector<uint32_t> randomTimes() const {
        std::mt19937 random(20240611);
        std::uniform_int_distribution<uint32_t> pick(0, span);
        std::vector<uint32_t> times(4096);
        for (uint32_t& t : times) t = pick(random);
        return times;
    }
};

// Built once per size: the runner calls each benchmark several times.
// Freed in main, while the engine still exists.
std::map<int, std::unique_ptr<MappedSong>> songs;

// A new key first gets an empty pointer, which is then filled. The song itself sits on the heap,
// so the returned reference stays good when other sizes are added.
const MappedSong& mappedSong(int changes) {
    auto& s = songs[changes];
    if (!s) s = std::make_unique<MappedSong>(changes);
    return *s;
}

void ticksToMbt(benchmark::State& state) {
    const MappedSong& s = mappedSong(int(state.range(0)));
    const std::vector<uint32_t> times = s.randomTimes();
    size_t i = 0;
    for (auto _ : state) {
        int32_t m, b, t;
        engTicksToMbt(s.song, times[i++ & 4095], &m, &b, &t);
        // Using all three results keeps the compiler from dropping the work behind any of them.
        benchmark::DoNotOptimize(m + b + t);
    }
}
BENCHMARK(ticksToMbt)->Arg(10)->Arg(1000)->Arg(10000);

void mbtToTicks(benchmark::State& state) {
    const MappedSong& s = mappedSong(int(state.range(0)));
    // The positions are worked out before the timed loop, so only the way back to ticks is
    // measured. They lie flat in threes: index 5 reads elements 15, 16 and 17.
    std::vector<int32_t> mbt;
    for (uint32_t time : s.randomTimes()) {
        int32_t m, b, t;
        engTicksToMbt(s.song, time, &m, &b, &t);
        mbt.insert(mbt.end(), {m, b, t});
    }
    size_t i = 0;
    for (auto _ : state) {
        const int32_t* p = &mbt[3 * (i++ & 4095)];
        benchmark::DoNotOptimize(engMbtToTicks(s.song, p[0], p[1], p[2]));
    }
}
BENCHMARK(mbtToTicks)->Arg(10)->Arg(1000)->Arg(10000);

void ticksToFrames(benchmark::State& state) {
    const MappedSong& s = mappedSong(int(state.range(0)));
    const std::vector<uint32_t> times = s.randomTimes();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(engTicksToFrames(s.song, times[i++ & 4095]));
}
BENCHMARK(ticksToFrames)->Arg(10)->Arg(1000)->Arg(10000);

void framesToTicks(benchmark::State& state) {
    const MappedSong& s = mappedSong(int(state.range(0)));
    std::vector<int32_t> frames;
    // Frame numbers made from times inside the song keep the inputs within the range the changes
    // cover.
    for (uint32_t time : s.randomTimes()) frames.push_back(engTicksToFrames(s.song, time));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(engFramesToTicks(s.song, frames[i++ & 4095], 1));
}
BENCHMARK(framesToTicks)->Arg(10)->Arg(1000)->Arg(10000);

void formatSmpte(benchmark::State& state) {
    const MappedSong& s = mappedSong(int(state.range(0)));
    const std::vector<uint32_t> times = s.randomTimes();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(engFormatSmpte(s.song, times[i++ & 4095]));
}
BENCHMARK(formatSmpte)->Arg(10)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Leaves before any benchmark has run, so no song has been built yet and there is nothing to
    // free.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    songs.clear();
    benchmark::Shutdown();
    return 0;
}
