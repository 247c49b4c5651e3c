/*
 * Gives core tests a clean global state and a way to see what the core code sent out. SetUp opens
 * the engine, resets the shared SongContext, creates a song and installs the fixture's own UI host
 * and window registry. A test then opens fake windows, calls core functions and compares the
 * Received records that the views collected. Context, host and registry are shared by the whole
 * process, so TearDown has to detach them before the fixture's members are destroyed.
 */
#pragma once
// A fresh engine song in the song context, a small window registry and a
// UI host that keeps what it was asked to show.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/broadcast.h"
#include "core/song_context.h"
#include "core/song_lifecycle.h"
#include "core/ui_host.h"
#include "engine/engine.h"

struct Received {
    uint32_t message;
    int32_t code;
    int32_t value;
    friend bool operator==(const Received&, const Received&) = default;
};

inline Received songChanged(int16_t code, int32_t value) { return {WM_SONGCHANGED, code, value}; }

inline std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << "{0x" << std::hex << r.message << std::dec << ", " << r.code << ", " << r.value
               << "}";
}

class FakeView : public MessageTarget {
public:
    std::vector<Received> received;
    // Runs after the message is recorded; may close this view.
    std::function<void(const Received&)> onMessage;

    void handleMessage(uint32_t message, int32_t wParam, int32_t lParam) override {
        const Received r{message, wParam, lParam};
        received.push_back(r);
        if (!onMessage) return;
        auto hook = onMessage;   // the view may be destroyed inside the hook
        hook(r);
    }
};

// Windows in creation order; closing one destroys its view at once.
class FakeViews : public ViewRegistry {
public:
    WindowId addChild(bool owned = false) {
        // Ids start at 1 because 0 stands for "no window" in the registry's answers.
        const WindowId id = nextId_++;
        views_[id] = std::make_unique<FakeView>();
        order_.push_back(id);
        if (owned) owned_.push_back(id);
        return id;
    }
    WindowId addControlBar() {
        // The bar is left out of order_, so a walk over firstChild and nextSibling does not meet
        // it, while target still finds it.
        bar_ = nextId_++;
        views_[bar_] = std::make_unique<FakeView>();
        return bar_;
    }
    void activate(WindowId id) { active_ = id; }
    void close(WindowId id) {
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
        if (active_ == id) active_ = 0;
        views_.erase(id);
    }
    FakeView& view(WindowId id) { return *views_.at(id); }
    bool isOpen(WindowId id) const { return views_.count(id) != 0; }

    WindowId activeView() const override { return active_; }
    WindowId controlBar() const override { return bar_; }
    WindowId firstChild() const override { return order_.empty() ? 0 : order_.front(); }
    // Returns 0 both after the last child and for a child no longer listed. With children 1, 2, 3,
    // the sibling of 2 is 3, but after close(2) it is 0.
    WindowId nextSibling(WindowId child) const override {
        auto it = std::find(order_.begin(), order_.end(), child);
        if (it == order_.end() || ++it == order_.end()) return 0;
        return *it;
    }
    bool hasOwner(WindowId window) const override {
        return std::find(owned_.begin(), owned_.end(), window) != owned_.end();
    }
    MessageTarget* target(WindowId window) const override {
        auto it = views_.find(window);
        return it == views_.end() ? nullptr : it->second.get();
    }

private:
    WindowId nextId_ = 1;
    WindowId active_ = 0;
    WindowId bar_ = 0;
    std::vector<WindowId> order_;
    std::vector<WindowId> owned_;
    std::map<WindowId, std::unique_ptr<FakeView>> views_;
};

class RecordingUiHost : public HeadlessUiHost {
public:
    RecordingUiHost() : HeadlessUiHost(true) {}
    void setTitle(std::string_view title) override {
        HeadlessUiHost::setTitle(title);
        ++titleCount;
    }
    int titleCount = 0;
};

class SongFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engOpen();
        songContext() = SongContext{};
        ctx().song = engNewSong(0);
        ASSERT_NE(ctx().song, 0);
        // The selection pointer aims into the context itself, so it is set after the reset above,
        // which would overwrite it.
        ctx().selection = &ctx().trackViewSelection;
        setUiHost(&ui);
        setViewRegistry(&views);
        setPostRedraws(true);
    }

    void TearDown() override {
        // Both globals point at members of this fixture and must not outlive it.
        setViewRegistry(nullptr);
        setUiHost(nullptr);
        setUnsoloHook(nullptr);
        setPostRedraws(true);
        engFailNthAllocation(0);
        engClose();
        songContext() = SongContext{};
    }

    static SongContext& ctx() { return songContext(); }

    // A real engine track in slot n of the song's table.
    TrackHandle addTrack(int n) {
        const TrackHandle track = engNewTrack(ctx().song, 0);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        EXPECT_NE(track, 0u);
        engSetTrackParam(track, kTrackNumber, n);
        ctx().tracks[n] = track;
        return track;
    }

    RecordingUiHost ui;
    FakeViews views;
};
