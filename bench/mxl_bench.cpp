// MXL speed: a counting loop of a million iterations beside the same loop
// in TinyScheme (run as a program, its start-up subtracted), and a
// per-event pass over a million notes.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/song_context.h"
#include "engine/engine.h"
#include "mxl/run.h"

// Times MXL programs run inside this process and a Scheme loop run as a child process. The MXL
// benchmarks share one engine and song context, which setUpSong prepares once; the Scheme
// benchmark writes its programs to temporary files and measures from spawn to exit. Each divides
// its time by a known number of steps, so loops of different lengths can be compared. environ is
// declared here because posix_spawnp is given it, so the child inherits this process's
// environment.
extern char** environ;

namespace {

constexpr int kLoopCount = 1000000;
// An int is 16-bit: (< i 1000000) widens it to a dword, so the int loop
// stops when i wraps at 32768, after 32,768 iterations. The long loop runs
// the full million.
constexpr char kMxlIntLoop[] = "(do (int i 0) (while (< i 1000000) (++ i)))";
constexpr int kIntLoopCount = 32768;
constexpr char kMxlLongLoop[] = "(do (long i 0) (while (< i 1000000) (++ i)))";
constexpr char kSchemeLoop[] =
    "(define (loop i) (if (< i 1000000) (loop (+ i 1)) i))\n(loop 0)\n(quit)\n";
// Starts the same interpreter and quits at once, so its time is the start-up cost to take off the
// loop's run.
constexpr char kSchemeEmpty[] = "(quit)\n";

// The library may call a benchmark function several times and two benchmarks come through here, so
// the flag keeps the engine from being opened again and the shared song from being replaced.
void setUpSong() {
    static bool done = false;
    if (done) return;
    done = true;
    engOpen();
    SongContext& ctx = songContext();
    ctx.song = engNewSong(0);
    ctx.selection = &ctx.trackViewSelection;
}

// iterations must be the number of rounds the program really makes; nothing checks it, and a wrong
// number skews per_iteration.
void BM_MxlCountingLoop(benchmark::State& state, const char* program, int iterations) {
    setUpSong();
    for (auto _ : state) {
        std::string result;
        runMxlText(program, &result);
        benchmark::DoNotOptimize(result);
    }
    // The two flags together give elapsed time divided by runs times iterations: one run of 50 ms
    // over 1,000,000 rounds shows as 50 ns.
    state.counters["per_iteration"] = benchmark::Counter(
        iterations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_MxlCountingLoop, long_million, kMxlLongLoop, kLoopCount)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MxlCountingLoop, int_wraps, kMxlIntLoop, kIntLoopCount)
    ->Unit(benchmark::kMillisecond);

std::string writeTemp(const char* text) {
    char path[] = "/tmp/mxl_bench_XXXXXX.scm";
    // The 4 is the length of ".scm", which mkstemps leaves in place while it replaces the six X's
    // in the array. The caller owns the file and has to remove it.
    const int fd = mkstemps(path, 4);
    if (fd < 0) return {};
    const ssize_t size = static_cast<ssize_t>(std::char_traits<char>::length(text));
    const bool ok = write(fd, text, static_cast<size_t>(size)) == size;
    close(fd);
    return ok ? path : std::string();
}

// Seconds the program takes on the file; negative when it cannot be run.
double timeScheme(const std::string& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input the interpreter reads end of file rather than waiting at a prompt,
    // and with it as output no time goes into a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    std::string program = "tinyscheme";
    char* argv[] = {program.data(), const_cast<char*>(file.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "tinyscheme", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto stop = std::chrono::steady_clock::now();
    // A child that was killed by a signal or left with an error code did not do the full work, so
    // its time is not used.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(stop - start).count();
}

// Manual time: the loop's run less an empty program's run.
void BM_TinySchemeCountingLoop(benchmark::State& state) {
    const std::string loop = writeTemp(kSchemeLoop);
    const std::string empty = writeTemp(kSchemeEmpty);
    for (auto _ : state) {
        const double full = timeScheme(loop);
        const double startUp = timeScheme(empty);
        if (full < 0 || startUp < 0) {
            state.SkipWithError("tinyscheme could not be run");
            break;
        }
        // Two separate runs vary, so the empty one can come out slower; the result then stops at
        // zero. With 0.130 s and 0.010 s the loop is charged 0.120 s.
        state.SetIterationTime(full > startUp ? full - startUp : 0);
    }
    std::remove(loop.c_str());
    std::remove(empty.c_str());
    state.counters["per_iteration"] = benchmark::Counter(
        kLoopCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TinySchemeCountingLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kNoteCount = 1000000;

void BM_MxlPerEventPass(benchmark::State& state) {
    setUpSong();
    SongContext& ctx = songContext();
    TrackHandle track = engNewTrack(ctx.song, 0);
    engSetTrackParam(track, kTrackNumber, 0);
    ctx.tracks[0] = track;
    for (int i = 0; i < kNoteCount; ++i) {
        engSeek(track, 0, engGetEventCount(track));
        const EventRecord note = makeEvent(uint32_t(i), 0x90, 60, 0, 10);
        engInsertEvent(track, &note);
    }
    // The pass covers the song context's time range, so it is opened wide enough for the notes at
    // ticks 0 to 999,999.
    ctx.fromTime = 0;
    ctx.thruTime = kMaxTime;
    for (auto _ : state) runMxlText("0\n(+= Note.Vel 1)\n");
    state.counters["per_event"] = benchmark::Counter(
        kNoteCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The context outlives this function, so its slot is cleared before the track is freed and no
    // dead handle stays behind.
    ctx.tracks[0] = 0;
    engFreeTrack(track);
}
BENCHMARK(BM_MxlPerEventPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
