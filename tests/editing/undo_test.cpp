// Snapshot steps: each scope restores the song exactly, Undo and Redo
// exchange, the broadcasts, refusals and the names shown.

#include "editing/undo.h"

#include <gtest/gtest.h>

#include "core/command_dispatch.h"
#include "tests/editing/undo_test_support.h"

namespace {

using namespace undo_test;

// Tests undo by recording a step, changing the song as a command would, and comparing the whole
// song after undoLast and redoNext. The fixture fills a song with tracks, tempos, meters, markers,
// a time range and a selection, and changeSong edits the parts named by the same flag bits that
// beginUndoStep receives. The step has to be begun before the edit, since it holds the state to go
// back to. Further tests cover what happens outside a step's scope, the messages sent to views,
// refusals during playback or a failed allocation, and the texts shown to the user.
constexpr int kTranspose = 513;

// The starting song has tracks in slots 0, 1 and 5 and leaves the others empty, so tests can edit
// an occupied slot, empty one or fill a free one. Slots 0 and 1 are the ones in scope here, and
// slot 5 lies outside it.
class SnapshotTest : public UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        makeFilledTrack(0, "Piano");
        makeFilledTrack(1, "Bass");
        makeFilledTrack(5, "Drums");
        engSetTrackParam(ctx().tracks[5], kTrackVolume, 100);
        ASSERT_EQ(engInsertTempo(ctx().song, 960, 9000), 1);
        ASSERT_EQ(engInsertTempo(ctx().song, 1920, 14000), 1);
        ASSERT_EQ(engInsertMeter(ctx().song, 3, makeMeterWord(3, 2, 1)), 1);
        ASSERT_EQ(engInsertMarker(ctx().song, "Verse", 480, 0), 1);
        ASSERT_EQ(engInsertMarker(ctx().song, "Hit", 1500, kMarkerLocked), 1);
        ctx().fromTime = 240;
        ctx().thruTime = 1200;
        engSetNow(ctx().song, 333);
        // The scope takes in the current track as well as the selected ones. Selecting track 1
        // with track 0 current therefore gives the two tracks that changeSong edits for
        // kUndoScopeTracks.
        ctx().trackViewSelection.selected[1] = 1;
        ctx().trackViewSelection.currentTrack = 0;
    }

    // What a command changes, by the same bits a step saves.
    void changeSong(uint32_t what, int16_t track) {
        // The track sets are values under one mask, so at most one of these cases runs, while the
        // bits tested further down can be combined freely. An edit here must stay within what its
        // bit saves, or the comparison after undo fails.
        switch (what & kUndoTrackSetMask) {
        case kUndoScopeTracks:   // tracks 0 and 1
            changeTrack(ctx().tracks[0]);
            changeTrack(ctx().tracks[1]);
            break;
        // Covers the three ways a slot can differ afterwards: slot 0 has an edited track, slot 5
        // has lost its track and slot 2 has gained one.
        case kUndoAllTracks:
            changeTrack(ctx().tracks[0]);
            removeTrack(5);
            makeFilledTrack(2, "New");
            break;
        case kUndoClipboardTracks:   // clipboard tracks 1 and 7
            changeTrack(ctx().tracks[1]);
            makeFilledTrack(7, "Pasted");
            break;
        case kUndoOneTrack:
            changeTrack(ctx().tracks[size_t(track)]);
            break;
        }
        if (what & kUndoMeters) {
            ASSERT_EQ(engInsertMeter(ctx().song, 5, makeMeterWord(6, 3, -1)), 1);
            ASSERT_EQ(engDeleteMeter(ctx().song, 3), 1);
        }
        // Moves the locked marker too.
        if (what & kUndoTempos) {
            ASSERT_EQ(engInsertTempo(ctx().song, 0, 20000), 1);
        }
        if (what & kUndoMarkers) {
            ASSERT_EQ(engInsertMarker(ctx().song, "Chorus", 2400, 0), 1);
            ASSERT_EQ(engSetMarkerName(ctx().song, 0, "First verse"), 1);
        }
        if (what & (kUndoSelection | kUndoSelectionAlso)) {
            // Deselects one track, selects another in a slot without a track and moves the current
            // track, so the flags and the current track both have to be restored.
            ctx().trackViewSelection.selected[1] = 0;
            ctx().trackViewSelection.selected[9] = 1;
            ctx().trackViewSelection.currentTrack = 4;
        }
        if (what & kUndoFromThru) {
            ctx().fromTime = 10;
            ctx().thruTime = 20;
        }
        if (what & kUndoNow) engSetNow(ctx().song, 4444);
    }

    void changeTrack(TrackHandle track) {
        transposeTrack(track, 2);
        // The event with data goes, a new note comes, the name and a parameter change.
        for (uint32_t p = 0; p < engGetEventCount(track); ++p) {
            engSeek(track, 0, p);
            EventRecord e;
            engGetEvent(track, &e);
            if (e.status() == blobKind()) {
                engDeleteEvent(track);
                break;
            }
        }
        engSeek(track, 0, 0);
        EventRecord note = makeEvent(0, 0x90, 40, 20, 10);
        ASSERT_EQ(engInsertEvent(track, &note), 1);
        engSetTrackName(track, engGetTrackName(track) + " (edited)");
        engSetTrackParam(track, kTrackPan, 12);
    }

    void removeTrack(int16_t slot) {
        engFreeTrack(ctx().tracks[size_t(slot)]);
        // A nonzero handle marks the slot as occupied, and songImage reads each such track, so a
        // freed handle must not stay here.
        ctx().tracks[size_t(slot)] = 0;
    }
};

// One row of the scope test. The flags go both to beginUndoStep and to changeSong, which keeps the
// saved part and the edited part the same. In changeSong the track matters just for kUndoOneTrack.
struct ScopeCase {
    const char* what;
    uint32_t flags;
    int16_t track;
};

// Single scopes come first, so a failure points to one part of the song, followed by combinations
// that must work within one step. A new scope needs a row here and a matching edit in changeSong.
const ScopeCase kScopeCases[] = {
    {"tracks in scope", kUndoScopeTracks, 0},
    {"all tracks", kUndoAllTracks, 0},
    {"clipboard tracks", kUndoClipboardTracks, 0},
    {"one track", kUndoOneTrack, 5},
    {"meter/key map", kUndoMeters, 0},
    {"tempo map", kUndoTempos, 0},
    {"markers", kUndoMarkers, 0},
    {"tempo map and markers", kUndoTempos | kUndoMarkers, 0},
    {"selection", kUndoSelection, 0},
    {"selection, other bit", kUndoSelectionAlso, 0},
    {"From and Thru", kUndoFromThru, 0},
    {"Now", kUndoNow, 0},
    {"everything", kUndoAllTracks | kUndoMeters | kUndoTempos | kUndoMarkers | kUndoSelection |
                       kUndoFromThru | kUndoNow, 0},
};

// The cases share one song. Each ends with an undo that brings back the starting state, and
// clearHistory then drops the step still waiting for redo, so the next case begins with an empty
// history.
TEST_F(SnapshotTest, EachScopeRestoresTheWholeSongExactly) {
    for (const ScopeCase& c : kScopeCases) {
        SCOPED_TRACE(c.what);
        ctx().clipboardTracks = {};
        // Slot 1 holds a track and slot 7 is free, so the clipboard scope has to restore an edited
        // track and also empty a slot that was filled after the step began.
        ctx().clipboardTracks[1] = 1;
        ctx().clipboardTracks[7] = 1;
        const SongImage before = songImage();
        ASSERT_TRUE(beginUndoStep(c.flags, c.track, 0, kMaxTime, kTranspose));
        changeSong(c.flags, c.track);
        const SongImage after = songImage();
        // Without a real change, undo and redo could do nothing and the comparisons below would
        // still pass.
        ASSERT_NE(after, before);

        ASSERT_TRUE(undoLast());
        expectSameSong(songImage(), before);
        ASSERT_TRUE(redoNext());
        expectSameSong(songImage(), after);
        // The second undo checks that undo followed by redo leaves the step fit to be used again.
        ASSERT_TRUE(undoLast());
        expectSameSong(songImage(), before);
        clearHistory();
        ctx().clipboardTracks = {};
    }
}

TEST_F(SnapshotTest, SlotsOutsideTheStepKeepTheirChanges) {
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 5, 0, kMaxTime, kTranspose));
    changeTrack(ctx().tracks[5]);
    changeTrack(ctx().tracks[0]);   // not in the step
    // Taken after the edit, so the test asks that undo leaves this change in place rather than
    // reverting it along with slot 5.
    const TrackImage trackZero = trackImage(ctx().tracks[0]);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(trackImage(ctx().tracks[0]), trackZero);
    EXPECT_EQ(engGetTrackName(ctx().tracks[5]), "Drums");
}

TEST_F(SnapshotTest, TheTrackViewsOwnSelectionIsSavedWhateverSelectionCommandsUse) {
    TrackSelection pianoRollSelection;
    pianoRollSelection.currentTrack = 3;
    // Selection commands now work on a different object than the Track/Measure view. The step must
    // save and restore the view's own selection, leaving the piano roll's current track at 6 and
    // the pointer unchanged.
    ctx().selection = &pianoRollSelection;
    ASSERT_TRUE(beginUndoStep(kUndoSelection, 0, 0, kMaxTime, kTranspose));
    ctx().trackViewSelection.selected[200] = 1;
    ctx().trackViewSelection.currentTrack = 200;
    pianoRollSelection.currentTrack = 6;
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(ctx().trackViewSelection.selected[200], 0);
    EXPECT_EQ(ctx().trackViewSelection.selected[1], 1);
    EXPECT_EQ(ctx().trackViewSelection.currentTrack, 0);
    EXPECT_EQ(pianoRollSelection.currentTrack, 6);
    EXPECT_EQ(ctx().selection, &pianoRollSelection);
}

TEST_F(SnapshotTest, TracksInScopeFollowTheSelectionCommandsUse) {
    TrackSelection other;
    other.currentTrack = 5;
    // With no track selected in it, this selection has just its current track 5 in scope. Track 1
    // stays selected in the view, so a step that read the view's selection would wrongly revert
    // the edit to track 1.
    ctx().selection = &other;
    ASSERT_TRUE(beginUndoStep(kUndoScopeTracks, 0, 0, kMaxTime, kTranspose));
    changeTrack(ctx().tracks[5]);
    changeTrack(ctx().tracks[1]);   // selected in the Track/Measure view, not in scope
    const TrackImage trackOne = trackImage(ctx().tracks[1]);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(engGetTrackName(ctx().tracks[5]), "Drums");
    EXPECT_EQ(trackImage(ctx().tracks[1]), trackOne);
}

TEST_F(SnapshotTest, UndoBroadcastsWhatChangedAndRemovesTracksFirst) {
    ASSERT_TRUE(beginUndoStep(kUndoAllTracks | kUndoMeters | kUndoTempos | kUndoMarkers | kUndoFromThru |
                                  kUndoSelection,
                              0, 0, kMaxTime, kTranspose));
    makeFilledTrack(2, "New");
    // Drops whatever was sent while the step and the new track were made, so the list below holds
    // what undo alone sends.
    views.view.sent.clear();
    ASSERT_TRUE(undoLast());
    // The whole list is compared, so order, values and the absence of extra messages all count.
    // Slot 2 was empty when the step began, so undoing removes its track, and that removal has to
    // be announced before the general changes.
    EXPECT_EQ(views.view.sent, (std::vector<Sent>{{CHG_TRACK_REMOVED, 2},
                                                  {CHG_EVENTS, -1},
                                                  {CHG_TEMPO, -1},
                                                  {CHG_METER, -1},
                                                  {CHG_MARKERS, -1},
                                                  {CHG_FROM_THRU, 0},
                                                  {CHG_TRACK_PARAMS, -1}}));
    EXPECT_EQ(ctx().tracks[2], 0u);
    // A depth of zero means that each wait state entered during the undo was also left.
    EXPECT_EQ(ui.waitDepth(), 0);
}

// Undo swaps tracks instead of copying contents back: the saved track enters the slot and the
// edited one moves into the step, where it belongs to another song. A handle kept from before an
// undo is therefore still a track but no longer the one in the slot, so code must read the slot
// again. Redo swaps back and returns the original handle.
TEST_F(SnapshotTest, TrackHandlesSurviveTheExchange) {
    const TrackHandle piano = ctx().tracks[0];
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    transposeTrack(piano, 5);
    ASSERT_TRUE(undoLast());
    const TrackHandle restored = ctx().tracks[0];
    EXPECT_NE(restored, piano);
    EXPECT_TRUE(engIsTrack(piano));   // the edited track now lives in the step
    EXPECT_EQ(engGetTrackSong(restored), ctx().song);
    EXPECT_NE(engGetTrackSong(piano), ctx().song);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(ctx().tracks[0], piano);
    EXPECT_EQ(engGetTrackSong(piano), ctx().song);
}

TEST_F(SnapshotTest, NothingToUndoOrRedo) {
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(canRedo());
    EXPECT_FALSE(undoLast());
    EXPECT_FALSE(redoNext());
    // A step counts as undoable as soon as it is begun, even though no edit follows here.
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    EXPECT_TRUE(canUndo());
    EXPECT_FALSE(redoNext());
    ASSERT_TRUE(undoLast());
    EXPECT_FALSE(undoLast());
    EXPECT_TRUE(canRedo());
}

TEST_F(SnapshotTest, WhileTheTransportRunsSnapshotsAreRefusedAndTheCursorStays) {
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 1, 0, kMaxTime, kTranspose));
    ASSERT_TRUE(undoLast());
    const SongImage before = songImage();
    ctx().playing = true;
    EXPECT_FALSE(canUndo());
    EXPECT_FALSE(canRedo());
    EXPECT_FALSE(undoLast());
    EXPECT_FALSE(redoNext());
    expectSameSong(songImage(), before);
    ctx().playing = false;
    // Still one to undo and one to redo: the refusals moved nothing.
    EXPECT_EQ(historyCurrentRow(), 1);
    EXPECT_TRUE(redoNext());
    EXPECT_TRUE(undoLast());
    EXPECT_TRUE(undoLast());
    EXPECT_FALSE(undoLast());
}

TEST_F(SnapshotTest, AnExchangeThatRunsOutOfMemoryLeavesSongAndCursor) {
    ASSERT_TRUE(beginUndoStep(kUndoAllTracks, 0, 0, kMaxTime, kTranspose));
    changeSong(kUndoAllTracks, 0);
    const SongImage after = songImage();
    // The third move of tracks fails, after slot 0 was exchanged.
    engFailNthAllocation(3);
    // Slot 0 has already been exchanged when the allocation fails, so undo has to swap it back.
    // Otherwise the song would be half restored and no longer match the picture taken before.
    EXPECT_FALSE(undoLast());
    expectSameSong(songImage(), after);
    ASSERT_EQ(ui.errors().size(), 1u);
    EXPECT_EQ(ui.errors()[0], "Out of memory.");
    EXPECT_TRUE(canUndo());
    EXPECT_FALSE(canRedo());
    // The forced failure happens once, so the same step can now be undone in full. Slot 2, filled
    // after the step began, is empty again.
    EXPECT_TRUE(undoLast());
    EXPECT_EQ(ctx().tracks[2], 0u);
}

TEST_F(SnapshotTest, UndoAndRedoShowTheStepOnTheStatusLine) {
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(ui.statusText(), "Undo Transpose");
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(ui.statusText(), "Redo Transpose");
}

TEST_F(SnapshotTest, MenuTextsNameTheStepsToUndoAndRedo) {
    // With nothing to undo or redo the name is empty, but the space before the tab stays.
    EXPECT_EQ(undoMenuText(), "Undo \tCtrl+Z");
    EXPECT_EQ(redoMenuText(), "Redo \tCtrl+A");
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, 511));
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, 1017));
    // The latest step, 1017, is named first. Undoing it makes it the step to redo, and 511,
    // recorded before it, becomes the next to undo.
    EXPECT_EQ(undoMenuText(), "Undo Draw Controllers\tCtrl+Z");
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(undoMenuText(), "Undo Slide\tCtrl+Z");
    EXPECT_EQ(redoMenuText(), "Redo Draw Controllers\tCtrl+A");
}

// Looks up names by number alone, so it needs neither a song nor the fixture. The number is added
// to the message because a failure inside the loop would otherwise not show which row it came
// from.
TEST(UndoStepNameTest, MenuCommandsShowTheirItemTextOthersTheirNumberedText) {
    const std::pair<int, std::string> cases[] = {
        {513, "Transpose"}, {505, "Cut"},        {516, "Run MXL Program"},
        {204, "Step Record"}, {202, "Record"},   {603, "Tempo Change"},
        {102, "Open"},       {1015, "Insert Event"}, {1147, "Modify Event"},
    };
    for (const auto& [nameId, name] : cases) EXPECT_EQ(undoStepName(nameId), name) << nameId;
}

TEST_F(SnapshotTest, EnablingStateFollowsTheHistory) {
    EnablingState state;
    fillUndoEnablingState(state);
    EXPECT_FALSE(state.canUndo);
    EXPECT_FALSE(state.canRedo);
    ASSERT_TRUE(beginUndoStep(kUndoOneTrack, 0, 0, kMaxTime, kTranspose));
    ASSERT_TRUE(runUndoCommand());
    fillUndoEnablingState(state);
    EXPECT_FALSE(state.canUndo);
    EXPECT_TRUE(state.canRedo);
    // After the undo there is one step to redo and none to undo, so command 502 is enabled and 501
    // is not.
    EXPECT_TRUE(commandEnabled(502, state));
    EXPECT_FALSE(commandEnabled(501, state));
    ASSERT_TRUE(runRedoCommand());
    // The first redo used up the one step, so a second has nothing to do and reports false.
    EXPECT_FALSE(runRedoCommand());
}

}  // namespace
