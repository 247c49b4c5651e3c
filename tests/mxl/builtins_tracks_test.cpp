// The current track, the song's changed mark, and track slots inserted
// and deleted from MXL.

#include <gtest/gtest.h>

#include "tests/mxl/mxl_fixture.h"

namespace {

int undoClears = 0;
void countUndoClear() { ++undoClears; }

std::vector<int16_t> tracksMadeCurrent;
void recordCurrentTrack(int16_t track) { tracksMadeCurrent.push_back(track); }

class TrackTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        undoClears = 0;
        tracksMadeCurrent.clear();
        setMxlClearUndoHook(countUndoClear);
    }
    void TearDown() override {
        setMxlClearUndoHook(nullptr);
        setMxlCurrentTrackHook(nullptr);
        MxlTest::TearDown();
    }
    // Tracks in slots 0, 1 and 2, the current one 1.
    void threeTracks() {
        for (int n = 0; n < 3; ++n) handles[n] = addTrack(n);
        ctx().selection->currentTrack = 1;
    }
    TrackHandle handles[3] = {};
};

TEST_F(TrackTest, SetCurrentTrackGivesThePreviousOne) {
    EXPECT_EQ(run("(do (SetCurrentTrack 5) (SetCurrentTrack 255))"), "5 ");
    EXPECT_EQ(ctx().trackViewSelection.currentTrack, 255);
    EXPECT_EQ(run("(GetCurrentTrack)"), "255 ");
}

TEST_F(TrackTest, SetCurrentTrackRefusesWhatIsNoTrack) {
    EXPECT_EQ(run("(SetCurrentTrack 256)"), "#ERROR#");
    EXPECT_EQ(run("(SetCurrentTrack -1)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(14, "Value out of range", "256") + "|" + report(14, "Value out of range", "-1"));
    EXPECT_EQ(ctx().trackViewSelection.currentTrack, 0);
}

TEST_F(TrackTest, SetCurrentTrackGoesThroughTheTrackViewWhenThereIsOne) {
    setMxlCurrentTrackHook(recordCurrentTrack);
    ctx().trackViewSelection.currentTrack = 3;
    EXPECT_EQ(run("(SetCurrentTrack 9)"), "3 ");
    EXPECT_EQ(tracksMadeCurrent, std::vector<int16_t>{9});
}

TEST_F(TrackTest, GetCurrentTrackReadsTheSelectionInUse) {
    TrackSelection other;
    other.currentTrack = 42;
    ctx().selection = &other;
    EXPECT_EQ(run("(GetCurrentTrack)"), "42 ");
    ctx().selection = &ctx().trackViewSelection;
}

TEST_F(TrackTest, ClearFileChangedClearsTheChangeCount) {
    markSongChanged();
    ASSERT_NE(ctx().changeCount, 0);
    EXPECT_EQ(run("(ClearFileChanged)"), "NIL");
    EXPECT_EQ(ctx().changeCount, 0);
}

TEST_F(TrackTest, TrackInsertOpensASlotAtTheCurrentTrack) {
    threeTracks();
    EXPECT_EQ(run("(TrackInsert)"), "1 ");
    EXPECT_EQ(ctx().tracks[0], handles[0]);
    EXPECT_EQ(ctx().tracks[1], 0u);
    EXPECT_EQ(ctx().tracks[2], handles[1]);
    EXPECT_EQ(ctx().tracks[3], handles[2]);
    EXPECT_EQ(undoClears, 1);
    EXPECT_EQ(songChanges(CHG_TRACKS_SHIFTED).size(), 1u);
}

TEST_F(TrackTest, TrackInsertDoesNothingWhenTheLastSlotIsTaken) {
    threeTracks();
    addTrack(255);
    EXPECT_EQ(run("(TrackInsert)"), "0 ");
    EXPECT_EQ(ctx().tracks[1], handles[1]);
    EXPECT_EQ(undoClears, 0);
}

TEST_F(TrackTest, TrackCommandsDoNothingWhilePlaying) {
    threeTracks();
    ctx().playing = true;
    EXPECT_EQ(run("(+ (TrackInsert) (TrackDelete 0))"), "0 ");
    ctx().playing = false;
    EXPECT_EQ(ctx().tracks[1], handles[1]);
    EXPECT_EQ(undoClears, 0);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(TrackTest, TrackDeleteWithoutQuestion) {
    threeTracks();
    EXPECT_EQ(run("(TrackDelete 0)"), "1 ");
    EXPECT_EQ(ctx().tracks[0], handles[0]);
    EXPECT_EQ(ctx().tracks[1], handles[2]);
    EXPECT_EQ(ctx().tracks[2], 0u);
    EXPECT_FALSE(engIsTrack(handles[1]));
    EXPECT_EQ(undoClears, 1);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(songChanges(CHG_TRACK_REMOVED), std::vector<Received>{songChanged(CHG_TRACK_REMOVED, 1)});
}

TEST_F(TrackTest, TrackDeleteAsksFirst) {
    threeTracks();
    ASSERT_TRUE(ui.addAnswers("cancel\nok"));
    EXPECT_EQ(run("(TrackDelete 1)"), "0 ");
    EXPECT_EQ(ctx().tracks[1], handles[1]);
    EXPECT_EQ(undoClears, 0);
    EXPECT_EQ(run("(TrackDelete -7)"), "1 ");
    EXPECT_EQ(ctx().tracks[1], handles[2]);
    EXPECT_EQ(undoClears, 1);
    ASSERT_EQ(ui.boxes().size(), 2u);
    EXPECT_EQ(ui.boxes()[0].box.caption, "Lumeno");
    EXPECT_EQ(ui.boxes()[0].box.text, "Cannot 'Undo' this command later.  Proceed anyway?");
}

TEST_F(TrackTest, TrackDeleteOfAnEmptySlotShiftsWithoutAsking) {
    threeTracks();
    ctx().selection->currentTrack = 0;
    ctx().tracks[0] = 0;
    engFreeTrack(handles[0]);
    EXPECT_EQ(run("(TrackDelete 1)"), "1 ");
    EXPECT_EQ(ctx().tracks[0], handles[1]);
    EXPECT_EQ(ctx().tracks[1], handles[2]);
    EXPECT_EQ(undoClears, 1);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_TRUE(songChanges(CHG_TRACK_REMOVED).empty());
}

TEST_F(TrackTest, TrackDeleteAskIsAnInt) {
    threeTracks();
    EXPECT_EQ(run("(TrackDelete -32768)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(14, "Value out of range", "-32768"));
    EXPECT_EQ(ctx().tracks[1], handles[1]);
}

}  // namespace
