#pragma once
// A song with tracks of events in the song context, the transform commands
// registered, fresh filters, parameter tables and undo history, and a
// picture of the whole song to compare before and after.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "core/event.h"
#include "editing/filter.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "mxl/recorder.h"
#include "mxl/run.h"
#include "tests/core/song_fixture.h"

// Everything a command could change: every slot's track (name, parameters,
// events), the maps, markers, the song parameters, From, Thru and Now.
struct SongPicture {
    struct Track {
        bool present = false;
        std::string name;
        std::vector<int32_t> params;
        std::vector<EventRecord> events;
        friend bool operator==(const Track&, const Track&) = default;
    };
    std::vector<Track> tracks;
    std::vector<std::pair<uint32_t, uint16_t>> tempos;
    std::vector<std::pair<int, uint32_t>> meters;
    std::vector<std::pair<uint32_t, std::string>> markers;
    std::vector<int32_t> songParams;
    uint32_t from = 0, thru = 0, now = 0;
    friend bool operator==(const SongPicture&, const SongPicture&) = default;
};

inline std::vector<EventRecord> trackEvents(TrackHandle track) {
    std::vector<EventRecord> events;
    engSeek(track, 0, 0);
    EventRecord e;
    while (engGetEvent(track, &e)) {
        events.push_back(e);
        engNext(track);
    }
    return events;
}

inline SongPicture pictureOfSong() {
    const SongContext& ctx = songContext();
    SongPicture p;
    for (TrackHandle handle : ctx.tracks) {
        SongPicture::Track t;
        if (handle != 0) {
            t.present = true;
            t.name = engGetTrackName(handle);
            for (int i = 0; i < kTrackParamCount; ++i) t.params.push_back(engGetTrackParam(handle, i));
            t.events = trackEvents(handle);
        }
        p.tracks.push_back(std::move(t));
    }
    for (int i = 0; i < engGetTempoCount(ctx.song); ++i) {
        uint32_t time = 0;
        const uint16_t tempo = engGetTempoByIndex(ctx.song, i, &time);
        p.tempos.emplace_back(time, tempo);
    }
    for (int i = 0; i < engGetMeterCount(ctx.song); ++i) {
        int measure = 0;
        const uint32_t meter = engGetMeterByIndex(ctx.song, i, &measure);
        p.meters.emplace_back(measure, meter);
    }
    for (int i = 0; i < engGetMarkerCount(ctx.song); ++i) {
        uint32_t time = 0;
        uint16_t flags = 0;
        engGetMarker(ctx.song, i, &time, &flags);
        p.markers.emplace_back(time, engGetMarkerName(ctx.song, i));
    }
    // Parameter 3 is the engine's modified flag: it follows broadcasts, not contents.
    for (int i = 0; i < kSongParamCount; ++i)
        p.songParams.push_back(i == 3 ? 0 : engGetSongParam(ctx.song, i));
    p.from = ctx.fromTime;
    p.thru = ctx.thruTime;
    p.now = engGetNow(ctx.song);
    return p;
}

constexpr EventRecord note(uint32_t time, int key, int velocity = 64, int duration = 100,
                           int channel = 0) {
    return makeEvent(time, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
                     static_cast<uint8_t>(velocity), static_cast<uint16_t>(duration));
}
constexpr EventRecord controller(uint32_t time, int number, int value, int channel = 0) {
    return makeEvent(time, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number),
                     static_cast<uint8_t>(value));
}

inline std::vector<uint32_t> timesOf(const std::vector<EventRecord>& events) {
    std::vector<uint32_t> times;
    for (const EventRecord& e : events) times.push_back(e.time());
    return times;
}
inline std::vector<int> keysOf(const std::vector<EventRecord>& events) {
    std::vector<int> keys;
    for (const EventRecord& e : events) keys.push_back(e.data1);
    return keys;
}

class TransformTest : public SongFixture {
protected:
    void SetUp() override {
        SongFixture::SetUp();
        views.activate(views.addChild());
        clearHistory();
        resetFilter(-1, 1);
        resetTransformBindings();
        clearRecordedMacro();
        registerTransformCommands();
        registerFilterCommands();
    }
    void TearDown() override {
        clearHistory();
        resetFilter(-1, 1);
        clearCommandHandlers();
        clearRecordedMacro();
        SongFixture::TearDown();
    }

    // A track in slot n holding the events, sorted.
    TrackHandle trackWith(int n, const std::vector<EventRecord>& events) {
        const TrackHandle track = addTrack(n);
        for (const EventRecord& e : events) {
            engSeek(track, 2, 0);   // at the end: equal times keep the order given
            engInsertEvent(track, &e);
        }
        engSortTrack(track);
        return track;
    }
    std::vector<EventRecord> eventsOf(int n) { return trackEvents(ctx().tracks[n]); }

    void setRange(uint32_t from, uint32_t thru) {
        ctx().fromTime = from;
        ctx().thruTime = thru;
    }
    // The tracks in scope: the current one and the selected ones.
    void selectTracks(int current, std::initializer_list<int> selected) {
        ctx().selection->currentTrack = static_cast<int16_t>(current);
        for (int n : selected) ctx().selection->selected[n] = 1;
    }

    std::vector<Received> songChanges(int16_t code) {
        std::vector<Received> found;
        deliverAllPending();
        for (const Received& r : views.view(views.activeView()).received)
            if (r.code == code) found.push_back(r);
        return found;
    }
    void forgetSongChanges() {
        deliverAllPending();
        views.view(views.activeView()).received.clear();
    }

    // The run's error boxes, joined by "|".
    std::string errorBoxes() const {
        std::string all;
        for (const std::string& e : ui.errors()) all += (all.empty() ? "" : "|") + e;
        return all;
    }
    void script(std::string_view answers) { ASSERT_TRUE(ui.addAnswers(answers)); }

    // The command chosen from its menu: its handler on the interactive path.
    void menuCommand(std::string_view name) {
        const BuiltinEntry* entry = findBuiltinByName(name);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->handler, nullptr);
        runBuiltin(*entry, 1, nullptr, nullptr, nullptr);
    }
    // The MXL errors a run reported, as their numbers.
    std::string mxlError(std::string_view text) {
        ui.clear();
        runMxlText(text);
        for (const std::string& e : ui.errors())
            if (e.rfind("MXL Error ", 0) == 0) return e.substr(10, 3);
        return "none";
    }
};
