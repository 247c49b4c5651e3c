/*
 * Checks the retrograde edit, which mirrors start times between From and Thru, so a start t
 * becomes From + Thru - t. Most tests fill track 0, call retrogradeEvents with From, Thru and a
 * use-filter flag, and read the track back in time order. The last two compare pictures of the
 * whole song, one across undo and redo, the other with a different allocation failing on each
 * pass.
 */
#include "tests/editing/transforms_fixture.h"

namespace {

class RetrogradeTest : public TransformTest {};

TEST_F(RetrogradeTest, StartTimesMirrorInsideFromAndThruAndDurationsStay) {
    // With From 0 and Thru 100 the starts 5, 10, 60 and 100 become 95, 90, 40 and 0. The note at
    // 101 lies past Thru and stays.
    trackWith(0, {note(5, 1), note(10, 2, 64, 30), note(60, 3, 64, 5), note(100, 4), note(101, 5)});
    EXPECT_TRUE(retrogradeEvents({0, 100, false}));
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(timesOf(events), (std::vector<uint32_t>{0, 40, 90, 95, 101}));
    EXPECT_EQ(keysOf(events), (std::vector<int>{4, 3, 2, 1, 5}));
    EXPECT_EQ(durationOf(events[2]), 30);
    EXPECT_EQ(durationOf(events[1]), 5);
}

TEST_F(RetrogradeTest, EqualTimesKeepTheirOrderAfterTheMirror) {
    trackWith(0, {note(20, 1), note(20, 2), note(30, 3)});
    EXPECT_TRUE(retrogradeEvents({20, 30, false}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{20, 30, 30}));
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{3, 1, 2}));
}

TEST_F(RetrogradeTest, OnlyTheFiltersEventsMove) {
    trackWith(0, {note(0, 60, 64, 10, 0), note(0, 61, 64, 10, 3), note(10, 62, 64, 10, 3)});
    // Only channel 3 passes, so key 60 on channel 0 stays at 0 while 0 and 10 mirror to 50 and 40.
    setFilterRange(FILTER_LIMIT, kRangeChannel, 1, 3, 3);
    EXPECT_TRUE(retrogradeEvents({0, 50, true}));
    EXPECT_EQ(timesOf(eventsOf(0)), (std::vector<uint32_t>{0, 40, 50}));
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{60, 62, 61}));
}

TEST_F(RetrogradeTest, UndoAndRedoRestoreTheSongExactly) {
    trackWith(0, {note(0, 60), controller(7, 7, 7), note(480, 62)});
    setRange(0, 479);
    const SongPicture before = pictureOfSong();
    EXPECT_TRUE(retrogradeEvents({0, 479, false}));
    const SongPicture after = pictureOfSong();
    ASSERT_NE(before, after);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(pictureOfSong(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(pictureOfSong(), after);
}

}  // namespace

namespace {

// Whichever allocation fails, the song ends either as it was or fully
// edited; when the re-sort fails the step taken for it puts the song back.
TEST_F(RetrogradeTest, OutOfMemoryWhileSortingPutsTheSongBack) {
    trackWith(0, {note(0, 1), note(10, 2), note(20, 3)});
    const SongPicture before = pictureOfSong();
    ASSERT_TRUE(retrogradeEvents({0, 20, false}));
    const SongPicture edited = pictureOfSong();
    ASSERT_TRUE(undoLast());
    clearHistory();

    bool sortFailureSeen = false;
    // Each pass lets the failure fall one allocation later, until the edit gets through and the
    // loop breaks.
    for (int n = 1; n < 40; ++n) {
        SCOPED_TRACE(n);
        ui.clear();
        script("Proceed anyway=cancel\n");
        engFailNthAllocation(n);
        const bool changed = retrogradeEvents({0, 20, false});
        // Disarmed before the picture is taken, so that a pending failure cannot hit the checks.
        engFailNthAllocation(0);
        const SongPicture after = pictureOfSong();
        if (changed) {
            EXPECT_EQ(after, edited);
            break;
        }
        EXPECT_EQ(after, before);
        if (errorBoxes() == "Out of memory.") {
            sortFailureSeen = true;
            EXPECT_FALSE(canUndo());
            EXPECT_FALSE(canRedo());
        }
        clearHistory();
    }
    EXPECT_TRUE(sortFailureSeen);
}

}  // namespace
