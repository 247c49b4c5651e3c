/*
 * Checks who receives a song change, when, and what is recorded about it. The active view and the
 * control bar are served at once, while other child views get a posted message that waits until
 * the test delivers it, unless posting is off or the code is always sent directly. Identical
 * waiting changes are merged. The fixture supplies recording windows and a song context whose
 * change count, last reported position and title show the book-keeping.
 */
#include "core/broadcast.h"

#include "song_fixture.h"

namespace {

// Differs from the song-change message, so the tests can put a foreign entry into a queue.
constexpr uint32_t kOtherMessage = 0x8002;

// An active view, a control bar, two more views and an icon title, in
// window order: active, other1, icon, other2.
class BroadcastTest : public SongFixture {
protected:
    // The base setup must come first, because it prepares the windows used here. The order of the
    // addChild calls fixes the window order that the walk follows.
    void SetUp() override {
        SongFixture::SetUp();
        active = views.addChild();
        other1 = views.addChild();
        icon = views.addChild(/*owned=*/true);
        other2 = views.addChild();
        bar = views.addControlBar();
        views.activate(active);
    }

    std::vector<Received>& got(WindowId id) { return views.view(id).received; }
    size_t pending(WindowId id) { return views.view(id).pendingCount(); }

    WindowId active = 0, other1 = 0, icon = 0, other2 = 0, bar = 0;
};

TEST_F(BroadcastTest, ActiveViewAndControlBarAreSentOthersPosted) {
    // A first argument of 0 excludes no window.
    broadcastSongChange(0, CHG_EVENTS, 3);

    const std::vector<Received> once{songChanged(CHG_EVENTS, 3)};
    EXPECT_EQ(got(active), once);
    EXPECT_EQ(got(bar), once);
    EXPECT_EQ(pending(active), 0u);
    for (WindowId id : {other1, other2}) {
        EXPECT_TRUE(got(id).empty());
        EXPECT_EQ(pending(id), 1u);
    }
    // The owned child, an icon title, is neither sent nor posted anything.
    EXPECT_TRUE(got(icon).empty());
    EXPECT_EQ(pending(icon), 0u);

    deliverAllPending();
    EXPECT_EQ(got(other1), once);
    EXPECT_EQ(got(other2), once);
    EXPECT_EQ(got(active), once);   // served once, not again as a child
}

struct ExceptCase {
    const char* name;
    int16_t code;   // a posted and an always-sent code
};

class ExceptWindow : public BroadcastTest, public ::testing::WithParamInterface<ExceptCase> {};

TEST_P(ExceptWindow, GetsNothingWhetherActiveChildOrBar) {
    const int16_t code = GetParam().code;
    for (WindowId except : {active, other1, bar}) {
        SCOPED_TRACE(except);
        // Clears the records of the previous round so that the counts below belong to one
        // broadcast.
        for (WindowId id : {active, other1, other2, bar}) got(id).clear();

        broadcastSongChange(except, code, 7);
        // Delivering what was posted lets one expectation cover both codes: the excluded window
        // has nothing and each other window has exactly one message.
        deliverAllPending();

        for (WindowId id : {active, other1, other2, bar}) {
            const size_t expected = id == except ? 0 : 1;
            EXPECT_EQ(got(id).size(), expected) << "window " << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, ExceptWindow,
                         ::testing::Values(ExceptCase{"Posted", CHG_TRACK_NAME},
                                           ExceptCase{"Sent", CHG_TRACK_REMOVED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BroadcastTest, NoActiveViewOrControlBarStillServesChildren) {
    // With 0 no view is active, so the formerly active window is served as an ordinary child,
    // once.
    views.activate(0);
    views.close(bar);
    setPostRedraws(false);
    broadcastSongChange(0, CHG_TEMPO, -1);
    for (WindowId id : {active, other1, other2})
        EXPECT_EQ(got(id), std::vector<Received>{songChanged(CHG_TEMPO, -1)});
}

TEST_F(BroadcastTest, IdenticalPostsCoalesceIntoOnePending) {
    for (int i = 0; i < 10; ++i) broadcastSongChange(0, CHG_EVENTS, 3);
    EXPECT_EQ(pending(other1), 1u);
    EXPECT_EQ(pending(other2), 1u);
    EXPECT_EQ(got(active).size(), 10u);   // the active view is always sent to
}

// Value 3 is queued, 4 differs and joins it, and the later 3s equal the first waiting change and
// are dropped, which leaves 3, 4. A comparison with the newest entry would have left three.
TEST_F(BroadcastTest, CoalescingComparesWithFirstPendingOnly) {
    for (int i = 0; i < 5; ++i) broadcastSongChange(0, CHG_EVENTS, 3);
    broadcastSongChange(0, CHG_EVENTS, 4);
    for (int i = 0; i < 5; ++i) broadcastSongChange(0, CHG_EVENTS, 3);
    EXPECT_EQ(pending(other1), 2u);

    deliverPending(other1);
    EXPECT_EQ(got(other1), (std::vector<Received>{songChanged(CHG_EVENTS, 3),
                                                  songChanged(CHG_EVENTS, 4)}));
    EXPECT_EQ(pending(other1), 0u);
}

TEST_F(BroadcastTest, CoalescingNeedsSameCodeAndValue) {
    broadcastSongChange(0, CHG_EVENTS, 3);
    broadcastSongChange(0, CHG_TRACK_NAME, 3);
    broadcastSongChange(0, CHG_EVENTS, -1);
    EXPECT_EQ(pending(other1), 3u);
}

TEST_F(BroadcastTest, CoalescingLooksPastOtherQueuedMessages) {
    // The foreign entry has the same code and value but another message number. The merge must
    // skip it and find the first song change behind it, leaving two entries in all.
    views.view(other1).post(kOtherMessage, CHG_EVENTS, 3);
    broadcastSongChange(0, CHG_EVENTS, 3);
    broadcastSongChange(0, CHG_EVENTS, 3);
    EXPECT_EQ(pending(other1), 2u);

    deliverPending(other1);
    EXPECT_EQ(got(other1),
              (std::vector<Received>{{kOtherMessage, CHG_EVENTS, 3}, songChanged(CHG_EVENTS, 3)}));
}

TEST_F(BroadcastTest, PostRedrawsOffSendsAtOnce) {
    // With posting off nothing waits, so nothing can merge and both identical changes arrive.
    setPostRedraws(false);
    broadcastSongChange(0, CHG_EVENTS, 3);
    broadcastSongChange(0, CHG_EVENTS, 3);
    for (WindowId id : {other1, other2}) {
        EXPECT_EQ(got(id).size(), 2u);
        EXPECT_EQ(pending(id), 0u);
    }
}

class AlwaysSent : public BroadcastTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(AlwaysSent, EvenWithPostRedrawsOn) {
    const int16_t code = GetParam();
    // The value packs two 16-bit words, 5 low and 1 high. Sending it twice shows that always-sent
    // codes are never merged.
    broadcastSongChange(0, code, 5 | (1 << 16));
    broadcastSongChange(0, code, 5 | (1 << 16));
    for (WindowId id : {other1, other2}) {
        EXPECT_EQ(pending(id), 0u);
        EXPECT_EQ(got(id), std::vector<Received>(2, songChanged(code, 5 | (1 << 16))));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, AlwaysSent,
                         ::testing::Values(CHG_TIMEBASE, CHG_TRACK_REMOVED, CHG_TRACKS_SHIFTED,
                                           CHG_TRACKS_REORDERED, CHG_SONG_CLOSING,
                                           CHG_SONG_LOADED));

TEST_F(BroadcastTest, DirectNowIsIgnored) {
    // Callers cannot announce a position directly: the message is dropped, and lastNow keeps
    // kMaxTime, its value before the first report.
    broadcastSongChange(0, CHG_NOW, 480);
    deliverAllPending();
    for (WindowId id : {active, other1, other2, bar}) EXPECT_TRUE(got(id).empty());
    EXPECT_EQ(ctx().lastNow, kMaxTime);
}

TEST_F(BroadcastTest, PollDeliversNowOncePerChange) {
    // The first poll finds 480 where lastNow is kMaxTime and reports it. The second finds no
    // difference and stays silent, and the third reports 960. Moving the position does not count
    // as a change to the song.
    engSetNow(ctx().song, 480);
    ASSERT_EQ(engGetNow(ctx().song), 480u);
    broadcastSongChange(0, CHG_POLL_NOW, 0);
    broadcastSongChange(0, CHG_POLL_NOW, 0);
    engSetNow(ctx().song, 960);
    broadcastSongChange(0, CHG_POLL_NOW, 0);
    deliverAllPending();

    const std::vector<Received> expected{songChanged(CHG_NOW, 480), songChanged(CHG_NOW, 960)};
    for (WindowId id : {active, other1, other2, bar}) EXPECT_EQ(got(id), expected);
    EXPECT_EQ(ctx().lastNow, 960u);
    EXPECT_EQ(ctx().changeCount, 0);
}

TEST_F(BroadcastTest, FirstPollReportsNowZero) {
    // Position 0 is still news on the first poll, because lastNow starts at kMaxTime and not at 0.
    broadcastSongChange(0, CHG_POLL_NOW, 0);
    EXPECT_EQ(got(active), std::vector<Received>{songChanged(CHG_NOW, 0)});
}

TEST_F(BroadcastTest, TimebaseZeroCarriesCurrentTimebaseTwice) {
    // A value of 0 is replaced by the current timebase in both words: 480 + 480 * 65536 =
    // 31457760.
    ASSERT_NE(engSetTimebase(ctx().song, 480), 0);
    broadcastSongChange(0, CHG_TIMEBASE, 0);
    EXPECT_EQ(got(active), std::vector<Received>{songChanged(CHG_TIMEBASE, 480 | (480 << 16))});
}

TEST_F(BroadcastTest, TimebaseWithOldWordPassesUnchanged) {
    const int32_t value = 120 | (480 << 16);
    broadcastSongChange(0, CHG_TIMEBASE, value);
    EXPECT_EQ(got(other1), std::vector<Received>{songChanged(CHG_TIMEBASE, value)});
}

TEST_F(BroadcastTest, ChildClosingItselfDuringSendDoesNotBreakTheWalk) {
    // This code is sent directly, so the window closes in the middle of the walk. The walk must
    // not need the closed window to find the next one.
    views.view(other1).onMessage = [this](const Received&) { views.close(other1); };
    broadcastSongChange(0, CHG_SONG_CLOSING, 0);
    EXPECT_FALSE(views.isOpen(other1));
    EXPECT_EQ(got(other2), std::vector<Received>{songChanged(CHG_SONG_CLOSING, 0)});
}

TEST_F(BroadcastTest, ActiveViewClosingItselfIsNotServedAgain) {
    WindowId next = other1;
    // The handler closes the active view and makes other1 active before the children are walked.
    // Skipping whichever view is active now would miss other1, so the walk has to go by the view
    // that was active at the start.
    views.view(active).onMessage = [&](const Received&) {
        views.close(active);
        views.activate(next);   // the next child becomes active
    };
    broadcastSongChange(0, CHG_SONG_CLOSING, 0);
    EXPECT_EQ(got(other1), std::vector<Received>{songChanged(CHG_SONG_CLOSING, 0)});
    EXPECT_EQ(got(other2), std::vector<Received>{songChanged(CHG_SONG_CLOSING, 0)});
}

TEST_F(BroadcastTest, ViewClosingWhileDrainingKeepsTheRestSafe) {
    broadcastSongChange(0, CHG_EVENTS, 1);
    broadcastSongChange(0, CHG_EVENTS, 2);
    // Each view has two changes waiting. Here other1 closes on its first, and delivery must go on
    // and still hand both to other2.
    views.view(other1).onMessage = [this](const Received&) { views.close(other1); };
    deliverAllPending();
    EXPECT_FALSE(views.isOpen(other1));
    EXPECT_EQ(got(other2), (std::vector<Received>{songChanged(CHG_EVENTS, 1),
                                                  songChanged(CHG_EVENTS, 2)}));
}

TEST_F(BroadcastTest, ReorderTableIsReadableOnlyDuringTheBroadcast) {
    std::array<int16_t, 256> table{};
    // Entry n holds 255 - n, so entry 3 is 252. The start value -1 is not in the table and would
    // reveal that the callback never read it.
    for (int n = 0; n < 256; ++n) table[n] = static_cast<int16_t>(255 - n);
    int16_t seen = -1;
    views.view(other1).onMessage = [&](const Received& r) {
        if (r.code == CHG_TRACKS_REORDERED && tracksReorderTable())
            seen = (*tracksReorderTable())[3];
    };
    broadcastTracksReordered(0, table);
    EXPECT_EQ(seen, 252);
    EXPECT_EQ(tracksReorderTable(), nullptr);
    EXPECT_EQ(ctx().changeCount, 1);
}

// ---- book-keeping -----------------------------------------------------------------

struct BookCase {
    int16_t code;
    bool marksChanged;
};

class BookKeeping : public SongFixture, public ::testing::WithParamInterface<BookCase> {};

TEST_P(BookKeeping, CountsOnlySongChanges) {
    const BookCase& c = GetParam();
    broadcastSongChange(0, c.code, -1);
    EXPECT_EQ(ctx().changeCount, c.marksChanged ? 1 : 0);
    // A counted change puts the starred title in place; otherwise the title stays empty, as
    // nothing has set it. Song parameter 3 becomes 1 for CHG_EVENTS alone.
    EXPECT_EQ(ui.title(), c.marksChanged ? "Lumeno - (Untitled)*" : "");
    EXPECT_EQ(engGetSongParam(ctx().song, 3), c.code == CHG_EVENTS ? 1 : 0);
}

// The last row passes a bare number and shows that 23 counts as a change like most named codes.
INSTANTIATE_TEST_SUITE_P(
    Codes, BookKeeping,
    ::testing::Values(BookCase{CHG_POLL_NOW, false}, BookCase{CHG_MARKERS, true}, BookCase{CHG_TEMPO, true},
                      BookCase{CHG_METER, true}, BookCase{CHG_KEY, true},
                      BookCase{CHG_INSTRUMENTS, false}, BookCase{CHG_TRACK_NAME, true},
                      BookCase{CHG_TRACK_PARAMS, true}, BookCase{CHG_TRACK_PORT_CHANNEL, true},
                      BookCase{CHG_TRACK_BANK, true}, BookCase{CHG_TRACK_PATCH, true},
                      BookCase{CHG_TRACK_VOLUME_PAN, true}, BookCase{CHG_TRACK_KEY, true},
                      BookCase{CHG_FROM_THRU, false}, BookCase{CHG_NOW, false},
                      BookCase{CHG_EVENTS, true}, BookCase{CHG_TIMEBASE, true},
                      BookCase{CHG_TRACK_REMOVED, true}, BookCase{CHG_TRACKS_SHIFTED, true},
                      BookCase{CHG_TRACKS_REORDERED, true}, BookCase{CHG_SELECTION, true},
                      BookCase{CHG_COLORS, false}, BookCase{CHG_SONG_CLOSING, true},
                      BookCase{CHG_SONG_LOADED, false}, BookCase{23, true}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so a negative
        // code is spelled out: -1 would give CodeMinus1.
        const int code = info.param.code;
        return (code < 0 ? "CodeMinus" + std::to_string(-code) : "Code" + std::to_string(code)) +
               (info.param.marksChanged ? "Counts" : "Not");
    });

using BroadcastWithoutWindows = SongFixture;

TEST_F(BroadcastWithoutWindows, StillKeepsTheBooks) {
    // With no registry there is no window to serve, but the counting must not depend on that.
    setViewRegistry(nullptr);
    broadcastSongChange(0, CHG_EVENTS, 2);
    EXPECT_EQ(ctx().changeCount, 1);
    EXPECT_EQ(engGetSongParam(ctx().song, 3), 1);
}

}  // namespace
