/*
 * Gives a transport test a fresh song, settings folder, clock, MIDI output and host, then puts the
 * process-wide state back. SetUp installs these before the test body, and TearDown takes them away
 * so that nothing is freed while it is still in use. Tests add tracks with notes and step time
 * with runToTick, so playback follows the manual clock instead of real time. The engine and the
 * program are given pointers to fixture members, which must be unset before the fixture dies.
 */
#pragma once
// A song in the context, a headless host, a per-user folder of the test's
// own, the manual transport clock and the virtual MIDI output.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "core/settings.h"
#include "core/song_context.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "engine/midi_out.h"
#include "engine/transport.h"
#include "mxl/recorder.h"
#include "realtime/transport_commands.h"

// At timebase 120 and 120 beats a minute a tick lasts 1/240 s.
inline constexpr int64_t kMicrosPerTick = 1000000 / 240;
// The first microsecond of a tick.
inline int64_t microsAt(uint32_t tick) { return (int64_t(tick) * 1000000 + 239) / 240; }

class TransportTest : public testing::Test {
protected:
    void SetUp() override {
        // An unset variable leaves savedHome_ empty, which tells TearDown to unset it again
        // instead of giving it a value.
        if (const char* home = ::getenv("LUMENO_HOME")) savedHome_ = home;
        std::string pattern = (std::filesystem::temp_directory_path() / "transport_test.XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so home_ can be taken only after this
        // call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("LUMENO_HOME", home_.c_str(), 1);
        writeProfile("");

        engSetTransportClock(&clock);
        engSetMidiOutput(std::make_unique<VirtualMidiOutput>());
        setUiHost(&host);
        SongContext& ctx = songContext();
        ctx = SongContext{};
        ctx.song = engNewSong(0);
        // The selection points into the context itself, so it is set after the assignment that
        // resets the context.
        ctx.selection = &ctx.trackViewSelection;
        engSelectSong(ctx.song);
        transportSongLoaded();
        setMacroRecording(true);
        clearRecordedMacro();
        clearHistory();
        host.clear();
    }

    void TearDown() override {
        // Playback ends first, while its song, clock and output are still in place.
        stopTransport();
        clearHistory();
        for (auto hook : {&setCloseMainWindowHook, &setFadersWriteHook, &setControlBarRefreshHook})
            hook(nullptr);
        setTransportNotifyHook(nullptr);
        setCurrentViewSelectsMeasuresHook(nullptr);
        setShiftDownHook(nullptr);
        setExitAfterPlay(false);
        setRecordMode({});
        engSelectSong(0);
        engFreeSong(songContext().song);
        songContext() = SongContext{};
        engSetTransportClock(nullptr);
        engSetMidiOutput(nullptr);
        setUiHost(nullptr);
        std::error_code error;
        std::filesystem::remove_all(home_, error);
        if (savedHome_)
            ::setenv("LUMENO_HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("LUMENO_HOME");
        loadSettings();
    }

    void writeProfile(const std::string& orvaneKeys) {
        // Replaces the whole file, so keys from an earlier call are gone. The temporary stream
        // closes at the end of this statement, before the settings are loaded.
        std::ofstream(home_ / "VELMIX.INI", std::ios::binary) << "[Orvane]\n" << orvaneKeys;
        loadSettings();
    }

    SongHandle song() const { return songContext().song; }

    // A track in the slot with a note at each time.
    TrackHandle addTrack(int16_t slot, std::initializer_list<uint32_t> noteTimes, int channel = 0) {
        const TrackHandle track = engNewTrack(song(), 0);
        engSetTrackParam(track, kTrackNumber, slot);
        for (const uint32_t time : noteTimes) {
            // The channel counts from 0 and goes into the low four bits of the status: channel 9
            // gives 0x99. Above 15 it would spoil the note-on bits.
            const EventRecord note = makeEvent(time, uint8_t(0x90 | channel), 60, 100, 60);
            engSeek(track, 2, 0);
            engInsertEvent(track, &note);
        }
        songContext().tracks[size_t(slot)] = track;
        return track;
    }

    std::vector<uint32_t> timesOf(TrackHandle track) {
        std::vector<uint32_t> times;
        EventRecord e;
        for (engSeek(track, 0, 0); engGetEvent(track, &e); engNext(track)) times.push_back(e.time());
        return times;
    }

    VirtualMidiOutput& output() { return dynamic_cast<VirtualMidiOutput&>(engMidiOutput()); }

    // Moves the clock on to a tick of the song and lets the program poll.
    void runToTick(uint32_t tick) {
        // Tick 1 starts at microsecond 4167, which is (1000000 + 239) / 240, since 4166 still
        // belongs to tick 0.
        clock.set(microsAt(tick));
        engAdvanceTransport();
        serviceTransport();
    }

    // Whether the engine plays yet: a placeholder transport never starts.
    static bool transportCoreReady() {
        const SongHandle probe = engNewSong(0);
        const SongHandle before = engGetSelectedSong();
        engSelectSong(probe);
        const bool runs = engStartTransport(nullptr, [](int, uint32_t, uint32_t) { return 0; }) != 0;
        if (runs) engStop();
        engSelectSong(before);
        engFreeSong(probe);
        return runs;
    }

    ManualTransportClock clock;
    HeadlessUiHost host{true};

private:
    std::filesystem::path home_;
    std::optional<std::string> savedHome_;
};

// GTEST_SKIP returns from the function it stands in, so this is a macro, to be used in the test
// body itself.
#define REQUIRE_TRANSPORT_CORE()                                                    \
    do {                                                                            \
        if (!transportCoreReady()) GTEST_SKIP() << "the engine's transport does not play yet"; \
    } while (0)
