// Loading and saving a Standard MIDI File of 1,000,000 notes on 16 tracks,
// beside libsmf doing the same with the same bytes, and beside a pass that
// only reads the file's bytes, the yardstick for both directions.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/engine.h"

#ifdef LUMENO_HAVE_LIBSMF
#include <glib.h>
#include <smf.h>
#endif

namespace {

// Builds one Standard MIDI File in memory and times work on it: a plain pass over its bytes, a
// load and a save through the engine and, when libsmf is built in, a load and a save through that
// library. theFile makes the bytes on first use and hands the same vector to each benchmark, so
// the figures can be compared. Each benchmark fetches it before its timed loop, which keeps the
// building out of the result. The reported byte rate is based on the size of this input file, for
// saves too.
constexpr int kTracks = 16;
// Divided by kTracks this gives 62,500 notes a track. The quotient has to be whole and even,
// because makeFile writes notes in pairs; otherwise the file would not hold the number given in
// the "notes" counter.
constexpr int kNotes = 1'000'000;

// Writes seven bits a byte, highest group first, with the top bit set on all but the last: 199
// becomes 0x81 0x47. A value that passes one test passes the later ones too, so zero groups in the
// middle are kept: 16384 becomes 0x81 0x80 0x00. The first group is not masked, so v must be below
// 2^28.
void putVarLen(std::vector<uint8_t>& out, uint32_t v) {
    if (v >= 1u << 21) out.push_back(uint8_t(0x80 | (v >> 21)));
    if (v >= 1u << 14) out.push_back(uint8_t(0x80 | ((v >> 14) & 0x7F)));
    if (v >= 1u << 7) out.push_back(uint8_t(0x80 | ((v >> 7) & 0x7F)));
    out.push_back(uint8_t(v & 0x7F));
}

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Format 1 at 480 ticks per quarter: a tempo in the first track, then on each
// track two voices of overlapping eighth-ish notes written the way most
// programs write them (running status, note-ons of velocity 0 as offs).
std::vector<uint8_t> makeFile() {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0x01, 0xE0};
    uint32_t seed = 12345;
    // The seed is fixed and unsigned arithmetic wraps, so each run of the program gets the same
    // file. The sequence carries on from track to track, which gives the tracks different notes.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int t = 0; t < kTracks; ++t) {
        std::vector<uint8_t> body;
        if (t == 0) body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
        const uint8_t status = uint8_t(0x90 | (t % 16));
        body.insert(body.end(), {0x00, 0xFF, 0x03, 0x05, 'T', 'r', 'a', 'c', 'k'});
        // Zero is no status byte, so the first note of each track writes its status in full.
        // Running status must not carry over from the previous track or past the name event above.
        uint8_t last = 0;
        auto event = [&](uint32_t delta, uint8_t key, uint8_t velocity) {
            putVarLen(body, delta);
            if (last != status) body.push_back(status);
            last = status;
            body.push_back(key);
            body.push_back(velocity);
        };
        // Each pass writes two notes and closes both before the next pass. The low note lasts 220
        // to 259 ticks; the high one starts 120 ticks in and lasts 100 to 338. Their key ranges,
        // 36 to 59 and 60 to 83, do not meet, so a note-off cannot end the wrong voice. Velocities
        // start at 1 because 0 would be a note-off.
        for (int n = 0; n < kNotes / kTracks; n += 2) {
            const uint8_t low = uint8_t(36 + next() % 24);
            const uint8_t high = uint8_t(60 + next() % 24);
            event(0, low, uint8_t(1 + next() % 127));
            event(120, high, uint8_t(1 + next() % 127));
            event(100 + next() % 40, low, 0);
            event(next() % 200, high, 0);
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        // The length is taken once the end-of-track event is in the body, and leaves out the eight
        // bytes of the chunk's own header.
        putBe32(file, uint32_t(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

const std::vector<uint8_t>& theFile() {
    static const std::vector<uint8_t> file = makeFile();
    return file;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(theFile().size()));
    state.counters["notes"] = kNotes;
}

// The least a reader does: look at every byte once, in order.
void ReadBytesBaseline(benchmark::State& state) {
    const std::vector<uint8_t>& file = theFile();
    for (auto _ : state) {
        uint32_t sum = 0;
        // The rotation makes each step depend on the one before and on the order of the bytes, so
        // the loop cannot be reduced to a plain sum.
        for (uint8_t b : file) sum = (sum << 1 | sum >> 31) ^ b;
        benchmark::DoNotOptimize(sum);
    }
    setBytes(state);
}
BENCHMARK(ReadBytesBaseline)->Unit(benchmark::kMillisecond);

void LumenoLoad(benchmark::State& state) {
    const std::vector<uint8_t>& file = theFile();
    for (auto _ : state) {
        const SongHandle song = engLoadMidiFromMemory(file.data(), uint32_t(file.size()));
        if (!song) {
            state.SkipWithError("the file did not load");
            break;
        }
        // Freeing stays outside the timing, and doing it in each round keeps just one loaded song
        // in memory.
        state.PauseTiming();
        engFreeSong(song);
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(LumenoLoad)->Unit(benchmark::kMillisecond);

void LumenoSave(benchmark::State& state) {
    const std::vector<uint8_t>& file = theFile();
    const SongHandle song = engLoadMidiFromMemory(file.data(), uint32_t(file.size()));
    if (!song) {
        state.SkipWithError("the file did not load");
        return;
    }
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = engSaveSongToMemory(song, kSongFileMidi);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    engFreeSong(song);
    // The byte rate counts input bytes, so the size actually written is shown separately; the two
    // can differ when the song is encoded in another way.
    state.counters["saved_bytes"] = double(size);
    setBytes(state);
}
BENCHMARK(LumenoSave)->Unit(benchmark::kMillisecond);

#ifdef LUMENO_HAVE_LIBSMF

// Installed as GLib's default log handler for the whole process, so that messages logged during a
// load or save are not printed inside the timed loop.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void LibsmfLoad(benchmark::State& state) {
    g_log_set_default_handler(quiet, nullptr);
    const std::vector<uint8_t>& file = theFile();
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        if (!smf) {
            state.SkipWithError("libsmf did not load the file");
            break;
        }
        state.PauseTiming();
        smf_delete(smf);
        state.ResumeTiming();
    }
    setBytes(state);
}
BENCHMARK(LibsmfLoad)->Unit(benchmark::kMillisecond);

// libsmf saves only to a file; it goes to memory-backed /dev/shm when there is one.
void LibsmfSave(benchmark::State& state) {
    g_log_set_default_handler(quiet, nullptr);
    const std::vector<uint8_t>& file = theFile();
    smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
    if (!smf) {
        state.SkipWithError("libsmf did not load the file");
        return;
    }
    // The process id in the name keeps two runs at the same time from writing to one file. Each
    // iteration saves to the same path, and the file is removed after the loop even when a save
    // failed.
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = dir + "/lumeno-bench-" + std::to_string(getpid()) + ".mid";
    for (auto _ : state) {
        if (smf_save(smf, path.c_str()) != 0) {
            state.SkipWithError("libsmf did not save the file");
            break;
        }
    }
    std::remove(path.c_str());
    smf_delete(smf);
    setBytes(state);
}
BENCHMARK(LibsmfSave)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
