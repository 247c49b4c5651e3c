// The window program's start, offscreen: from nothing to the first painted
// main window, with an empty settings folder and with 20 remembered views
// (goal: under 300 ms); and opening a song of 1,000,000 events with the main
// window repainted after it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include "core/song_context.h"
#include "core/song_files.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "shell/frame_window.h"
#include "shell/startup.h"

namespace fs = std::filesystem;

namespace {

// Runs the real start-up and shutdown code against a throwaway settings folder and times it until
// the main window gets a paint event, then does the same for opening a large song. The start
// benchmarks share startToFirstPaint, which differs only in whether a settings file is written
// first. A headless UI host is installed before the program starts and taken out after it has shut
// down. One QApplication, made in main, serves all the benchmarks, so only the first start pays
// for what Qt sets up once per process.
constexpr int kTracks = 16;
constexpr uint32_t kNotesPerTrack = 62'500;
constexpr int kRememberedViews = 20;

// Deletes whatever an earlier run left under this name, so a second call with the same name also
// loses the files of the first.
fs::path benchFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / "lumeno_startup_bench" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Notes when the window it watches has painted.
class PaintWatcher : public QObject {
public:
    bool painted = false;

protected:
    // Sets the flag as the paint event arrives and passes the event on, so the window still paints
    // itself. The filter sees the events of the watched object, not those of its child widgets.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// The filter goes in before update() asks for a paint, so that paint cannot be missed. The loop
// ends after 1000 rounds at the latest, and processEvents returns early when nothing is pending,
// so this limits rounds rather than waiting a set time. The watcher lives on the stack and is
// taken off before it goes.
void waitForPaint(QWidget& window) {
    PaintWatcher watcher;
    window.installEventFilter(&watcher);
    window.update();
    for (int round = 0; !watcher.painted && round < 1000; ++round)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    window.removeEventFilter(&watcher);
}

// View 3, for example, becomes "EV.3=8 30 30 400 300". The stream is closed on return, so the file
// is complete before start-up reads it.
void writeRememberedViews(const fs::path& home) {
    std::ofstream ini(home / "VELMIX.INI");
    ini << "[Window Placements]\nMain Window=1 0 0 1024 768\n";
    for (int view = 1; view <= kRememberedViews; ++view)
        ini << "EV." << view << "=8 " << view * 10 << ' ' << view * 10 << " 400 300\n";
    ini << "[Open Views]\nTempo=1\nMeter=1\nMarker=1\nFaders=1\nSysx=1\n";
}

void startToFirstPaint(benchmark::State& state, bool rememberedViews) {
    HeadlessUiHost host(true);
    setUiHost(&host);
    const fs::path home = benchFolder(rememberedViews ? "views" : "empty");
    setenv("LUMENO_HOME", home.c_str(), 1);
    StartupOptions options;
    options.splashMs = 0;
    options.midiDevices = false;
    for (auto _ : state) {
        state.PauseTiming();
        // The settings file is removed and rewritten for each round, so what the last run left in
        // it cannot change the next start.
        fs::remove(home / "VELMIX.INI");
        if (rememberedViews) writeRememberedViews(home);
        state.ResumeTiming();
        if (!startProgram(options)) {
            state.SkipWithError("start-up failed");
            break;
        }
        waitForPaint(*mainFrame());
        state.PauseTiming();
        shutdownProgram();
        // Handles events still queued from the shutdown here, outside the timing, so they do not
        // count towards the next start.
        QApplication::processEvents();
        state.ResumeTiming();
    }
    setUiHost(nullptr);
}

// The process's first start also builds Qt's font database and loads the notation font.
void BM_FirstStartOfTheProcess(benchmark::State& state) { startToFirstPaint(state, false); }
// Benchmarks run in the order they are registered, so this one has to stay first, and a second
// iteration would no longer be a first start.
BENCHMARK(BM_FirstStartOfTheProcess)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StartToFirstPaintEmptySettings(benchmark::State& state) { startToFirstPaint(state, false); }
BENCHMARK(BM_StartToFirstPaintEmptySettings)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartToFirstPaintTwentyRememberedViews(benchmark::State& state) { startToFirstPaint(state, true); }
BENCHMARK(BM_StartToFirstPaintTwentyRememberedViews)->Unit(benchmark::kMillisecond)->Iterations(20);

// A native song of 1,000,000 notes on 16 tracks, written once.
fs::path bigSong() {
    const fs::path path = benchFolder("song") / "million.wrk";
    const SongHandle song = engNewSong(0);
    engSetTimebase(song, 480);
    for (int n = 0; n < kTracks; ++n) {
        const TrackHandle track = engNewTrack(song, 0);
        engSetTrackParam(track, kTrackNumber, n);
        for (uint32_t i = 0; i < kNotesPerTrack; ++i) {
            EventRecord note = makeEvent(i * 30, uint8_t(0x90 | n), uint8_t(36 + i % 60), 100, 25);
            // i equals the number of events already in the track, so each note goes in at the end.
            // Notes are 30 ticks apart and 25 long, so none overlap.
            engSeek(track, 0, i);
            engInsertEvent(track, &note);
        }
    }
    const bool saved = engSaveSong(song, path.string(), kSongFileNative) != 0;
    engFreeSong(song);
    // An empty path tells the caller that the save failed.
    return saved ? path : fs::path();
}

void BM_OpenMillionEventSongAndRepaint(benchmark::State& state) {
    HeadlessUiHost host(true);
    setUiHost(&host);
    setenv("LUMENO_HOME", benchFolder("open").c_str(), 1);
    StartupOptions options;
    options.splashMs = 0;
    options.midiDevices = false;
    if (!startProgram(options)) {
        state.SkipWithError("start-up failed");
        setUiHost(nullptr);
        return;
    }
    const fs::path path = bigSong();
    if (path.empty()) state.SkipWithError("the song could not be written");
    for (auto _ : state) {
        if (path.empty()) break;
        if (!openSong(path.string())) {
            state.SkipWithError("open failed");
            break;
        }
        // repaint() paints before it returns, while update() would only queue the work and leave
        // it outside the measured time.
        mainFrame()->repaint();
    }
    state.counters["events"] = double(kTracks) * kNotesPerTrack;
    shutdownProgram();
    setUiHost(nullptr);
}
BENCHMARK(BM_OpenMillionEventSongAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform already set in the environment. This has to come before the
    // QApplication, which picks its platform plugin when it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
