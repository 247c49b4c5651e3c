// Search and Search Next over the tracks in scope: the scan, Now, the
// wrap-round question, and the two commands on their menu and macro paths.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/command_table.h"
#include "core/event.h"
#include "editing/filter.h"
#include "editing/search.h"
#include "mxl/recorder.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// questions() compares box texts with this string, so it must match the shown wording exactly,
// double space included.
constexpr char kWrapQuestion[] =
    "No event found matching your search criteria.  Try from the beginning?";
constexpr char kNothingFound[] = "No event matching your search criteria was found.";

EventRecord noteAt(uint32_t time) { return makeEvent(time, kStatusNote, 60, 64, 10); }

// Gives each test open filters and a last search time of 0. Both live outside the fixture, so
// TearDown resets them again and later tests do not inherit them. Now, the filters and the last
// search time are the state that runSearch works from.
class SearchTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        resetFilter(-1, 1);
        setLastSearchTime(0);
        registerFilterCommands();
        registerSearchCommands();
        // Tracks 0 (current) and 3 are in scope; 5 is not.
        ctx().trackViewSelection.selected[3] = 1;
    }
    void TearDown() override {
        resetFilter(-1, 1);
        setLastSearchTime(0);
        MxlTest::TearDown();
    }

    // Creates track n on first use and adds to it afterwards. Events may be listed in any order
    // because the track is sorted at the end.
    void put(int n, std::initializer_list<EventRecord> events) {
        const TrackHandle track = ctx().tracks[n] ? ctx().tracks[n] : addTrack(n);
        for (const EventRecord& e : events) {
            // Seeking to the event count puts each insertion after the last event, so the list
            // order holds until the sort.
            engSeek(track, 0, engGetEventCount(track));
            engInsertEvent(track, &e);
        }
        engSortTrack(track);
    }
    uint32_t now() const { return engGetNow(ctx().song); }
    void setNow(uint32_t time) { engSetNow(ctx().song, time); }
    // Counts only the wrap-round question, so other message boxes do not disturb the tests that
    // expect it once or not at all.
    int questions() const {
        int n = 0;
        for (const auto& shown : ui.boxes()) n += shown.box.text == kWrapQuestion;
        return n;
    }
    // Calls the built-in's handler directly with no macro arguments, which is the path that opens
    // the filter dialog for Search.
    static MxlValue* menuCommand(int16_t id) {
        return findBuiltinByCommand(id)->handler(1, 0, nullptr, nullptr, nullptr);
    }
};

TEST_F(SearchTest, FindsTheEarliestMatchOnTheTracksInScopeFromNow) {
    put(0, {noteAt(100), noteAt(500)});
    put(3, {noteAt(300)});
    put(5, {noteAt(200)});
    // From 150, the note at 100 is already past, 200 is on a track out of scope, and 300 on track
    // 3 comes before 500 on track 0.
    setNow(150);
    EXPECT_EQ(runSearch(false), 1);
    EXPECT_EQ(now(), 300u);
    EXPECT_EQ(lastSearchTime(), 300u);
    EXPECT_EQ(songChanges(CHG_NOW), (std::vector<Received>{songChanged(CHG_NOW, 300)}));
    EXPECT_EQ(questions(), 0);
}

TEST_F(SearchTest, FindsAnEventAtNowAndNextStartsOneTickLater) {
    put(0, {noteAt(300), noteAt(400)});
    put(3, {noteAt(300)});
    setNow(300);
    EXPECT_EQ(runSearch(false), 1);
    EXPECT_EQ(now(), 300u);
    // The second event at 300 is not visited again.
    EXPECT_EQ(runSearch(true), 1);
    EXPECT_EQ(now(), 400u);
    // With Now moved away from the last find, Next starts at Now itself.
    setNow(300);
    // The last find was 400 but Now is 300, so the two differ and no tick is added. Had they been
    // equal, the scan would have started at 301 and missed these notes.
    EXPECT_EQ(runSearch(true), 1);
    EXPECT_EQ(now(), 300u);
}

TEST_F(SearchTest, OnlyTheSearchFilterDecides) {
    put(0, {noteAt(100), makeEvent(200, kStatusControl, 7, 90), noteAt(300)});
    // Notes are shut out of the search filter only. The limit filter is emptied as well, and the
    // controller at 200 is still found, so that filter has no say here.
    setFilterKind(FILTER_SEARCH, kCodeNote, 0);
    resetFilter(FILTER_LIMIT, 0);
    EXPECT_EQ(runSearch(false), 1);
    EXPECT_EQ(now(), 200u);
    setFilterRange(FILTER_SEARCH, kRangeControlValue, 1, 0, 80);
    ASSERT_TRUE(ui.addAnswers("no\n"));
    // The scan starts at 201, where only the note at 300 is left, and its kind is still shut out.
    // The question comes up and is answered no.
    EXPECT_EQ(runSearch(true), 0);
}

TEST_F(SearchTest, ScanStopsAtItsLimit) {
    put(0, {noteAt(100), noteAt(300)});
    put(3, {noteAt(299)});
    // The start is included and the limit is not: a limit of 299 misses the note at 299, and 300
    // finds it. kMaxTime is the result for no match.
    EXPECT_EQ(scanForSearchMatch(150, 299), kMaxTime);
    EXPECT_EQ(scanForSearchMatch(150, 300), 299u);
    EXPECT_EQ(scanForSearchMatch(0, kMaxTime), 100u);
    EXPECT_EQ(scanForSearchMatch(301, kMaxTime), kMaxTime);
}

TEST_F(SearchTest, NothingAfterNowAsksAndNoLeavesNowAlone) {
    put(0, {noteAt(100)});
    setNow(200);
    ASSERT_TRUE(ui.addAnswers("no\n"));
    EXPECT_EQ(runSearch(false), 0);
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(now(), 200u);
    // SetUp left 0 here, so the failed search itself writes kMaxTime. The next Search Next then
    // starts at Now without skipping a tick.
    EXPECT_EQ(lastSearchTime(), kMaxTime);
    EXPECT_TRUE(songChanges(CHG_NOW).empty());
}

TEST_F(SearchTest, YesSearchesFromTheBeginningUpToWhereTheFirstScanStarted) {
    put(0, {noteAt(200)});
    setNow(200);
    EXPECT_EQ(runSearch(false), 1);
    // Next starts at 201: nothing later, and the wrapped scan ends before 201.
    ASSERT_TRUE(ui.addAnswers("yes\n"));
    EXPECT_EQ(runSearch(true), 1);
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(now(), 200u);
    EXPECT_EQ(lastSearchTime(), 200u);
}

TEST_F(SearchTest, YesWithNothingAnywhereSaysSoAndForgetsTheLastFind) {
    put(0, {makeEvent(100, kStatusControl, 7, 90)});
    setFilterKind(FILTER_SEARCH, kCodeControl, 0);
    // The only event is a controller, and controllers are shut out, so both the scan from 50 and
    // the wrapped one come up empty.
    setNow(50);
    ASSERT_TRUE(ui.addAnswers("yes\n"));
    EXPECT_EQ(runSearch(false), 0);
    EXPECT_EQ(boxes(), kNothingFound);
    EXPECT_EQ(now(), 50u);
    EXPECT_EQ(lastSearchTime(), kMaxTime);
}

TEST_F(SearchTest, NoTrackInScopeFindsNothingAndAsks) {
    put(5, {noteAt(100)});
    ASSERT_TRUE(ui.addAnswers("no\n"));
    EXPECT_EQ(runSearch(false), 0);
    EXPECT_EQ(questions(), 1);
}

// ---- the commands ----------------------------------------------------------------

TEST_F(SearchTest, MacroCallsSearchWithoutDialog) {
    put(0, {noteAt(100), noteAt(200)});
    EXPECT_EQ(run("(GotoSearch 1)"), "1 ");
    EXPECT_EQ(now(), 100u);
    EXPECT_EQ(run("(GotoSearchNext)"), "1 ");
    EXPECT_EQ(now(), 200u);
    EXPECT_TRUE(ui.dialogs().empty());
    // The third search starts at 201 and would ask about wrapping, so the answer has to be queued
    // before the call.
    ASSERT_TRUE(ui.addAnswers("no\n"));
    EXPECT_EQ(run("(GotoSearchNext)"), "0 ");
}

TEST_F(SearchTest, MacroCallsWithOtherArgumentCountsAreError3) {
    put(0, {noteAt(100)});
    for (const char* text : {"(GotoSearch 1 2)", "(GotoSearchNext 1)"}) {
        ui.clear();
        EXPECT_EQ(run(text), "#ERROR#");
        EXPECT_EQ(boxes().rfind("MXL Error 003", 0), 0u) << text << ": " << boxes();
    }
    // Now is still 0 although a note waits at 100, so a call with a wrong argument count never
    // gets as far as searching.
    EXPECT_EQ(now(), 0u);
}

TEST_F(SearchTest, SearchWithoutArgumentsShowsTheFilterDialogFirst) {
    put(0, {noteAt(100)});
    EXPECT_EQ(run("(GotoSearch)"), "0 ");   // the dialog is cancelled
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].values.at("title"), "Event Filter - Search");
    EXPECT_EQ(now(), 0u);

    ASSERT_TRUE(ui.addAnswers("dialog EVTFILT ok c1300=\"C#5\"\n"));
    ASSERT_TRUE(ui.addAnswers("no\n"));
    // This 0 comes from the search, not from a cancelled dialog: the filter was accepted, nothing
    // passed it, and the question was asked once.
    EXPECT_EQ(run("(GotoSearch)"), "0 ");   // key 60 no longer passes
    EXPECT_EQ(questions(), 1);
}

TEST_F(SearchTest, MenuPathRecordsTheSearchAfterTheFilter) {
    put(0, {noteAt(100), noteAt(200)});
    clearRecordedMacro();
    ASSERT_TRUE(ui.addAnswers("dialog EVTFILT ok\n"));
    menuCommand(408);
    EXPECT_EQ(now(), 100u);
    menuCommand(409);
    EXPECT_EQ(now(), 200u);
    // The filter call comes first so that a replay searches with the same filter. GotoSearch is
    // recorded with its argument, which keeps the dialog from opening during the replay.
    EXPECT_EQ(recordedMacroCalls(),
              (std::vector<std::string>{"(ResetFilter 1 1)", "(GotoSearch 1)", "(GotoSearchNext)"}));
}

}  // namespace
