#pragma once
// A real engine song in the song context, a kind with attached data, a
// picture of the whole song to compare, one view that keeps what it was
// sent, and MaxUndoSteps written to a private VELMIX.INI.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/broadcast.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"

namespace undo_test {

// ---- a kind whose events own a memory block -------------------------------------

// Runs inside the kind's copy operation, as an engine allocation would.
inline std::function<void()>& duringBlobCopy() {
    // One hook shared by all callers. It is empty unless a test assigns it, and TearDown empties
    // it again so that it cannot run in a later test.
    static std::function<void()> hook;
    return hook;
}

inline int blobHandler(int operation, EventRecord* record, StreamHandle) {
    if (operation == kKindCopy) {
        if (duringBlobCopy()) duringBlobCopy()();
        // On entry the record is a plain copy that still names the original's block. It must leave
        // with a block of its own, or freeing one event would take the data away from the other.
        const MemHandle source = record->attached();
        const MemHandle copy = engMemAlloc(0x42, engMemSize(source));
        // Reports failure before touching the record, which still names the block of the original
        // event.
        if (!copy) return 0;
        std::memcpy(engMemLock(copy), engMemLock(source), engMemSize(source));
        record->setAttached(copy);
        return 1;
    }
    if (operation == kKindFree) engMemFree(record->attached());
    return 1;
}

inline uint8_t blobKind() {
    // The static registers the kind on the first call and returns the same number afterwards. The
    // engine has to be open by then, which is why SetUp calls this right after engOpen.
    static const uint8_t kind = engRegisterSpecialKind("UndoTestBlob", blobHandler, 0);
    return kind;
}

inline EventRecord blobEvent(uint32_t time, const std::string& text) {
    // The block holds exactly the bytes of the text, without a terminating zero. The event owns
    // it, so it has to be inserted in a track or freed, or the block count in TearDown will not
    // match.
    const MemHandle block = engMemAlloc(0x42, uint32_t(text.size()));
    std::memcpy(engMemLock(block), text.data(), text.size());
    EventRecord e = makeEvent(time, blobKind());
    e.setAttached(block);
    return e;
}

// ---- the whole song as values ---------------------------------------------------

struct EventImage {
    // Two events with equal data have different blocks, so comparing the ids would report a
    // difference where there is none. The bytes in data are compared instead.
    EventRecord record;          // attached id cleared for special kinds
    std::vector<uint8_t> data;   // the attached block's bytes
    friend bool operator==(const EventImage&, const EventImage&) = default;
};

struct TrackImage {
    std::string name;
    std::array<int32_t, kTrackParamCount> params{};
    std::vector<EventImage> events;
    friend bool operator==(const TrackImage&, const TrackImage&) = default;
};

struct SongImage {
    // An empty optional is a slot without a track, which differs from a track without events.
    // Handles are left out because undo puts a different handle in the slot for the same music.
    std::array<std::optional<TrackImage>, kTrackCount> tracks;
    std::vector<std::pair<uint32_t, uint16_t>> tempos;
    std::vector<std::pair<int, uint32_t>> meters;
    std::vector<std::tuple<uint32_t, uint16_t, std::string>> markers;
    uint32_t fromTime = 0;
    uint32_t thruTime = 0;
    uint32_t now = 0;
    std::array<int16_t, kTrackCount> selected{};
    int16_t currentTrack = 0;
    friend bool operator==(const SongImage&, const SongImage&) = default;
};

inline TrackImage trackImage(TrackHandle track) {
    TrackImage image;
    image.name = engGetTrackName(track);
    for (int i = 0; i < kTrackParamCount; ++i) image.params[size_t(i)] = engGetTrackParam(track, i);
    for (uint32_t p = 0; p < engGetEventCount(track); ++p) {
        // Reading goes through the track's own position, so taking a picture moves it. Callers
        // that depend on the position must seek again afterwards.
        engSeek(track, 0, p);
        EventImage e;
        engGetEvent(track, &e.record);
        if (engIsSpecialKind(e.record.status())) {
            const MemHandle block = e.record.attached();
            const uint8_t* bytes = engMemLock(block);
            if (bytes) e.data.assign(bytes, bytes + engMemSize(block));
            e.record.setAttached(0);
        }
        image.events.push_back(e);
    }
    return image;
}

inline SongImage songImage() {
    const SongContext& ctx = songContext();
    SongImage image;
    for (int n = 0; n < kTrackCount; ++n)
        if (ctx.tracks[size_t(n)]) image.tracks[size_t(n)] = trackImage(ctx.tracks[size_t(n)]);
    for (int i = 0; i < engGetTempoCount(ctx.song); ++i) {
        uint32_t time = 0;
        const uint16_t tempo = engGetTempoByIndex(ctx.song, i, &time);
        image.tempos.emplace_back(time, tempo);
    }
    for (int i = 0; i < engGetMeterCount(ctx.song); ++i) {
        int measure = 0;
        const uint32_t word = engGetMeterByIndex(ctx.song, i, &measure);
        image.meters.emplace_back(measure, word);
    }
    for (int i = 0; i < engGetMarkerCount(ctx.song); ++i) {
        uint32_t time = 0;
        uint16_t flags = 0;
        engGetMarker(ctx.song, i, &time, &flags);
        image.markers.emplace_back(time, flags, engGetMarkerName(ctx.song, i));
    }
    image.fromTime = ctx.fromTime;
    image.thruTime = ctx.thruTime;
    image.now = engGetNow(ctx.song);
    // Read from the view's own selection and not through the selection pointer, which a test may
    // aim at another object.
    image.selected = ctx.trackViewSelection.selected;
    image.currentTrack = ctx.trackViewSelection.currentTrack;
    return image;
}

// Part by part, so a failure says what differs.
inline void expectSameSong(const SongImage& actual, const SongImage& expected) {
    for (int n = 0; n < kTrackCount; ++n) {
        const auto& a = actual.tracks[size_t(n)];
        const auto& e = expected.tracks[size_t(n)];
        EXPECT_EQ(a.has_value(), e.has_value()) << "track slot " << n;
        // If just one side has a track, the check above has already failed, and reading the
        // missing one would be undefined.
        if (!a || !e) continue;
        EXPECT_EQ(a->name, e->name) << "track slot " << n;
        EXPECT_EQ(a->params, e->params) << "track slot " << n;
        // Compared as a single truth value, so a failure names the slot instead of printing every
        // event.
        EXPECT_TRUE(a->events == e->events) << "events of track slot " << n;
    }
    EXPECT_EQ(actual.tempos, expected.tempos);
    EXPECT_EQ(actual.meters, expected.meters);
    EXPECT_EQ(actual.markers, expected.markers);
    EXPECT_EQ(actual.fromTime, expected.fromTime);
    EXPECT_EQ(actual.thruTime, expected.thruTime);
    EXPECT_EQ(actual.now, expected.now);
    EXPECT_EQ(actual.selected, expected.selected);
    EXPECT_EQ(actual.currentTrack, expected.currentTrack);
}

// ---- windows ---------------------------------------------------------------------

struct Sent {
    int32_t code;
    int32_t value;
    friend bool operator==(const Sent&, const Sent&) = default;
};

// Lets the test library print the messages readably when a list does not match.
inline std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{" << s.code << ", " << s.value << "}";
}

class RecordingView : public MessageTarget {
public:
    std::vector<Sent> sent;
    void handleMessage(uint32_t message, int32_t wParam, int32_t lParam) override {
        // Other messages are dropped, so tests can compare the complete list of song changes, each
        // with its code and value.
        if (message == WM_SONGCHANGED) sent.push_back({wParam, lParam});
    }
};

// A registry with a single window, number 1, which is both the active view and the first child.
// Zero stands for no window, so a walk over the children ends after one step.
class OneView : public ViewRegistry {
public:
    RecordingView view;
    WindowId activeView() const override { return 1; }
    WindowId controlBar() const override { return 0; }
    WindowId firstChild() const override { return 1; }
    WindowId nextSibling(WindowId) const override { return 0; }
    bool hasOwner(WindowId) const override { return false; }
    MessageTarget* target(WindowId window) const override {
        // The lookup is const but has to hand out a target that can record, hence the cast. The
        // view itself is not a const object, so writing to it is allowed.
        return window == 1 ? const_cast<RecordingView*>(&view) : nullptr;
    }
};

// ---- the fixture ------------------------------------------------------------------

inline int liveSongCount() {
    int count = 0;
    // Tries each nonzero 16-bit handle. The counter is wider than that because a 16-bit one would
    // wrap from 0xFFFF to 0 and the loop would not end.
    for (uint32_t h = 1; h <= 0xFFFF; ++h) count += engIsSong(SongHandle(h)) ? 1 : 0;
    return count;
}

// Each test gets its own settings folder, an empty history and a new song. TearDown undoes this
// and compares the counts of memory blocks and songs with those from before, so each test also
// checks that steps free what they own. Derived fixtures must call SetUp here before they use the
// song.
class UndoFixture : public testing::Test {
protected:
    void SetUp() override {
        const char* home = ::getenv("LUMENO_HOME");
        // Copied at once, because setenv below may invalidate the pointer. The optional stays
        // empty if the variable was not set, so TearDown knows to remove it rather than set it to
        // an empty text.
        if (home) savedHome_ = home;
        std::string pattern = (std::filesystem::temp_directory_path() / "undo_test.XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("LUMENO_HOME", home_.c_str(), 1);
        loadSettings();
        setPostRedraws(false);

        engOpen();
        blobKind();
        clearHistory();
        // Counted after the history is cleared and before the song is made. Steps left from
        // earlier do not count, and the test's own song has to be gone again when TearDown
        // compares.
        blocksBefore_ = engMemBlockCount();
        songsBefore_ = liveSongCount();
        songContext() = SongContext{};
        ctx().song = engNewSong(0);
        ASSERT_NE(ctx().song, 0);
        engSetTimebase(ctx().song, 480);
        // Points into the context itself, so it must be set after the context is reset, which
        // overwrites it.
        ctx().selection = &ctx().trackViewSelection;
        setUiHost(&ui);
        setViewRegistry(&views);
    }

    void TearDown() override {
        // The forced failure and the copy hook are switched off first, so that neither can disturb
        // the cleanup that follows.
        engFailNthAllocation(0);
        duringBlobCopy() = nullptr;
        setUndoClock(nullptr);
        clearHistory();
        engFreeSong(ctx().song);
        engFreeSong(ctx().clipboardSong);
        songContext() = SongContext{};
        // The history and both songs have to be freed before this, since steps and tracks own
        // blocks and steps may hold songs of their own.
        EXPECT_EQ(engMemBlockCount(), blocksBefore_) << "attached data leaked";
        EXPECT_EQ(liveSongCount(), songsBefore_) << "a song leaked";
        // The view registry and the UI host are members of this fixture, so the global pointers
        // must be cleared before it is destroyed.
        setViewRegistry(nullptr);
        setUiHost(nullptr);
        std::error_code error;
        std::filesystem::remove_all(home_, error);
        if (savedHome_) ::setenv("LUMENO_HOME", savedHome_->c_str(), 1);
        else ::unsetenv("LUMENO_HOME");
        // Loaded after the variable is restored, so the values from the private folder do not
        // carry over.
        loadSettings();
    }

    static SongContext& ctx() { return songContext(); }

    void setMaxUndoSteps(int steps) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before loadSettings reads it.
        std::ofstream(std::filesystem::path(home_) / "VELMIX.INI")
            << "[Orvane]\nMaxUndoSteps=" << steps << "\n";
        loadSettings();
        setPostRedraws(false);
        // A negative setting counts as zero: 3 gives a limit of 3, and -1 gives 0.
        ASSERT_EQ(undoLimit(), std::max(steps, 0));
    }

    // The slot should be empty, as a handle already in it is overwritten and not freed. The track
    // number parameter is set to match the slot.
    TrackHandle makeTrack(int16_t slot, const std::string& name) {
        TrackHandle track = engNewTrack(ctx().song, 0);
        EXPECT_NE(track, 0u);
        engSetTrackName(track, name);
        engSetTrackParam(track, kTrackNumber, slot);
        ctx().tracks[size_t(slot)] = track;
        return track;
    }

    static void append(TrackHandle track, const EventRecord& e) {
        engSeek(track, 0, engGetEventCount(track));
        // The engine takes a pointer it may write through, so it gets a copy of the caller's
        // record. An attached block is not duplicated and goes with the inserted event.
        EventRecord copy = e;
        ASSERT_EQ(engInsertEvent(track, &copy), 1);
    }

    // Notes, a controller and an event with data on each track.
    TrackHandle makeFilledTrack(int16_t slot, const std::string& name) {
        TrackHandle track = makeTrack(slot, name);
        engSetTrackParam(track, kTrackChannel, slot % 16);
        for (uint32_t i = 0; i < 6; ++i)
            append(track, makeEvent(i * 240, uint8_t(0x90 | (slot % 16)), uint8_t(60 + i), 90, 120));
        append(track, makeEvent(300, 0xB0, 7, 100));
        append(track, blobEvent(700, name + " lyric"));
        // The notes lie at 0, 240 and so on to 1200, but the events at 300 and 700 were appended
        // after them. Sorting puts 300 between 240 and 480, and 700 between 480 and 720.
        engSortTrack(track);
        return track;
    }

    // A command that transposes one step: the step is "the command" the
    // test records before calling it.
    static void transposeTrack(TrackHandle track, int amount) {
        for (uint32_t p = 0; p < engGetEventCount(track); ++p) {
            engSeek(track, 0, p);
            EventRecord e;
            engGetEvent(track, &e);
            // The low four bits hold the channel, so 0x95 in slot 5 passes as a note while the
            // controller 0xB0 is skipped. For a note, data1 is the pitch, so adding 2 turns 60
            // into 62.
            if ((e.status() & 0xF0) != 0x90) continue;
            e.data1 = uint8_t(e.data1 + amount);
            engPutEvent(track, &e);
        }
    }

    HeadlessUiHost ui{true};
    OneView views;

private:
    std::string home_;
    std::optional<std::string> savedHome_;
    uint32_t blocksBefore_ = 0;
    int songsBefore_ = 0;
};

}  // namespace undo_test
