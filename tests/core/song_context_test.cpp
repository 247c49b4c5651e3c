/*
 * Checks the rules the song context keeps: which tracks a command applies to, how From and Thru
 * stay in order, and how the change count drives the star in the title. Tests put values straight
 * into the context, call one function, and look at the context, at the messages a view received
 * and at how often the title was set. Plain tests use the song fixture, while the scope and
 * From/Thru rules run from tables of named cases.
 */
#include "core/song_context.h"

#include "song_fixture.h"

namespace {

class SongContextTest : public SongFixture {};

// ---- effective scope ----------------------------------------------------------

struct ScopeCase {
    const char* name;
    bool hasSelection;
    int16_t current;
    std::vector<int16_t> selected;
    std::vector<int16_t> expected;
};

class EffectiveTracks : public ::testing::TestWithParam<ScopeCase> {};

// The result holds each track once in ascending order, and the current track belongs to it whether
// selected or not. Without a selection the result is track 0.
TEST_P(EffectiveTracks, AreCurrentAndSelectedAscending) {
    const ScopeCase& c = GetParam();
    TrackSelection selection;
    selection.currentTrack = c.current;
    for (int16_t n : c.selected) selection.selected[n] = 1;
    // The selection is filled in either way. In the first row it holds 9 and 4 but a null pointer
    // is passed, and the answer is {0}.
    EXPECT_EQ(effectiveTracks(c.hasSelection ? &selection : nullptr), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, EffectiveTracks,
    ::testing::Values(
        ScopeCase{"NoSelectionMeansTrackZero", false, 9, {4}, {0}},
        ScopeCase{"CurrentOnly", true, 5, {}, {5}},
        ScopeCase{"CurrentCountsUnselected", true, 5, {7, 2}, {2, 5, 7}},
        ScopeCase{"CurrentAlsoSelectedOnce", true, 3, {3, 200}, {3, 200}},
        ScopeCase{"BothEnds", true, 255, {0}, {0, 255}},
        ScopeCase{"AnyNonZeroWordSelects", true, 0, {1, 128, 254}, {0, 1, 128, 254}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SongContextTest, NegativeSelectionWordCountsAsSelected) {
    // A test for greater than zero would miss -1; any non-zero word has to count. Track 0 is in
    // the result as the current track.
    ctx().trackViewSelection.selected[12] = -1;
    EXPECT_EQ(effectiveTracks(), (std::vector<int16_t>{0, 12}));
}

TEST_F(SongContextTest, ScopeHasTrackLooksOnlyAtTracksInScope) {
    // Track 8 exists, but the scope is just the current track 2 until 8 is selected as well.
    addTrack(8);
    ctx().trackViewSelection.currentTrack = 2;
    EXPECT_FALSE(scopeHasTrack());
    ctx().trackViewSelection.selected[8] = 1;
    EXPECT_TRUE(scopeHasTrack());
}

// ---- From/Thru ------------------------------------------------------------------

struct FromThruCase {
    const char* name;
    uint32_t from, thru;
    bool setsFrom;
    uint32_t time;
    uint32_t expectedFrom, expectedThru;
};

// Takes the parameter interface alone, since TestWithParam would bring in a second ::testing::Test
// base beside the fixture's.
class FromThru : public SongFixture, public ::testing::WithParamInterface<FromThruCase> {};

// Moving one end past the other drags the other along: with 100 to 500, From 900 gives 900 to 900.
TEST_P(FromThru, KeepsFromNotAfterThruAndBroadcasts) {
    const FromThruCase& c = GetParam();
    // Set directly, so that the only broadcast is the one from the call under test.
    ctx().fromTime = c.from;
    ctx().thruTime = c.thru;
    const WindowId view = views.addChild();
    views.activate(view);

    if (c.setsFrom)
        setFrom(c.time);
    else
        setThru(c.time);

    EXPECT_EQ(ctx().fromTime, c.expectedFrom);
    EXPECT_EQ(ctx().thruTime, c.expectedThru);
    // Exactly one message arrives, even when both ends moved.
    EXPECT_EQ(views.view(view).received, std::vector<Received>{songChanged(CHG_FROM_THRU, 0)});
    // Moving the region is no change to the song.
    EXPECT_EQ(ctx().changeCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FromThru,
    ::testing::Values(
        FromThruCase{"FromInsideKeepsThru", 100, 500, true, 300, 300, 500},
        FromThruCase{"FromAboveThruDragsThru", 100, 500, true, 900, 900, 900},
        FromThruCase{"FromEqualThru", 100, 500, true, 500, 500, 500},
        FromThruCase{"ThruInsideKeepsFrom", 100, 500, false, 200, 100, 200},
        FromThruCase{"ThruBelowFromDragsFrom", 100, 500, false, 40, 40, 40},
        // An unsigned compare: a signed one would take 0x80000000 as below.
        FromThruCase{"FromUnsignedHigh", 0, 10, true, 0x80000000u, 0x80000000u, 0x80000000u},
        FromThruCase{"ThruUnsignedHigh", 10, 20, false, 0xFFFFFFFFu, 10, 0xFFFFFFFFu}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- changes and the title ----------------------------------------------------------

TEST_F(SongContextTest, FirstChangeMarksTitleLaterOnesLeaveIt) {
    markSongChanged();
    EXPECT_EQ(ctx().changeCount, 1);
    EXPECT_EQ(ui.title(), "Lumeno - (Untitled)*");
    EXPECT_EQ(ui.titleCount, 1);

    markSongChanged();
    markSongChanged();
    EXPECT_EQ(ctx().changeCount, 3);
    // Three changes, but the title was set once: the star is there from the first.
    EXPECT_EQ(ui.titleCount, 1);
}

TEST_F(SongContextTest, ClearingRefreshesTitleOnlyWhenChanged) {
    clearSongChanged();
    EXPECT_EQ(ui.titleCount, 0);

    ctx().fileTitle = "Song.wrk";
    markSongChanged();
    clearSongChanged();
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(ui.title(), "Lumeno - Song.wrk ");
    // One refresh came from marking and one from clearing; the clear on an unchanged song added
    // none.
    EXPECT_EQ(ui.titleCount, 2);
}

TEST_F(SongContextTest, ChangeCountSaturatesInsteadOfWrapping) {
    // Starts one below the limit, so the first call reaches it and the next two must hold.
    // Wrapping to zero would make a changed song look saved.
    ctx().changeCount = kMaxChangeCount - 1;
    markSongChanged();
    markSongChanged();
    markSongChanged();
    EXPECT_EQ(ctx().changeCount, kMaxChangeCount);
}

TEST_F(SongContextTest, TitleShowsFileTitleOrUntitledText) {
    refreshTitle();
    EXPECT_EQ(ui.title(), "Lumeno - (Untitled) ");
    ctx().fileTitle = "Demo.mid";
    // Writing the count directly does not touch the title, so refreshTitle is needed to show the
    // star.
    ctx().changeCount = 4;
    refreshTitle();
    EXPECT_EQ(ui.title(), "Lumeno - Demo.mid*");
}

}  // namespace
