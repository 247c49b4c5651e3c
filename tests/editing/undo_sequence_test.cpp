// A random mix of snapshot and event steps: undoing them one by one gives
// each earlier song back, redoing them each later one.

#include <gtest/gtest.h>

#include <random>

#include "editing/undo.h"
#include "tests/editing/undo_test_support.h"

namespace {

using namespace undo_test;

// Builds a song by random changes, keeping a picture of it after each recorded step, then walks
// the history back to the start and forward again, comparing with the pictures. randomChange
// records a step before or while it edits, because undo can return just what the step saved. The
// pictures and the history must stay in line: with n steps there are n + 1 pictures, and songs[k -
// 1] is the song as it was before step k. All random choices come from one generator, so adding or
// removing a draw changes everything after it.
class UndoSequenceTest : public UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        for (int16_t slot : {0, 2, 3}) makeFilledTrack(slot, "Track " + std::to_string(slot));
    }

    // Draws from the occupied slots among 0 to 5. At least one must be occupied, or the modulo
    // would divide by zero; randomChange keeps this by removing a track just when a second one
    // exists.
    int16_t someTrack() {
        std::vector<int16_t> slots;
        for (int n = 0; n < 6; ++n)
            if (ctx().tracks[size_t(n)]) slots.push_back(int16_t(n));
        return slots[rng() % slots.size()];
    }

    // One command or view edit, recorded the way its caller does.
    void randomChange() {
        const int16_t slot = someTrack();
        const TrackHandle track = ctx().tracks[size_t(slot)];
        const uint32_t count = engGetEventCount(track);
        switch (rng() % 7) {
        case 0:
            ASSERT_TRUE(beginUndoStep(kUndoOneTrack, slot, 0, kMaxTime, 513));
            transposeTrack(track, 1 + int(rng() % 5));
            break;
        case 1: {   // a new track in an empty slot, or one removed
            ASSERT_TRUE(beginUndoStep(kUndoAllTracks, 0, 0, kMaxTime, 1033));
            const int16_t empty = int16_t(rng() % 6);
            // The drawn slot decides what happens. If it is free, it gets a track. If it holds a
            // track other than the one in slot, two tracks exist, so removing one leaves another
            // for someTrack. If both draws are the same slot, the step is recorded with no change
            // to the song.
            if (ctx().tracks[size_t(empty)] == 0) {
                makeFilledTrack(empty, "Made");
            } else if (ctx().tracks[size_t(slot)] != 0 && slot != empty) {
                engFreeTrack(ctx().tracks[size_t(slot)]);
                ctx().tracks[size_t(slot)] = 0;
            }
            break;
        }
        case 2: {
            // The extra 1 lets the position equal count, which inserts after the last event and
            // also works on an empty track.
            const uint32_t position = uint32_t(rng() % (count + 1));
            ASSERT_TRUE(recordInsertEvent(slot, position));
            engSeek(track, 0, position);
            EventRecord e = rng() % 2 ? blobEvent(uint32_t(rng() % 2000), "new")
                                         : makeEvent(uint32_t(rng() % 2000), 0x90, 50, 50, 50);
            ASSERT_EQ(engInsertEvent(track, &e), 1);
            break;
        }
        case 3: {
            if (count == 0) return;
            const uint32_t position = uint32_t(rng() % count);
            ASSERT_TRUE(recordDeleteEvent(slot, position));
            engSeek(track, 0, position);
            ASSERT_EQ(engDeleteEvent(track), 1);
            break;
        }
        case 4: {   // moved to another track
            if (count == 0) return;
            const int16_t to = someTrack();
            const TrackHandle target = ctx().tracks[size_t(to)];
            const uint32_t from = uint32_t(rng() % count);
            engSeek(track, 0, from);
            EventRecord old;
            ASSERT_EQ(engGetEventCopy(track, &old), 1);
            EventRecord moved;
            engGetEvent(track, &moved);
            ASSERT_EQ(engDeleteEvent(track), 1);   // frees the track's data; the copy stays
            // Searched after the deletion because the target may be the same track. The index must
            // then count the events that remain, as that is where the insertion below happens.
            const uint32_t at = engFindTime(target, moved.time());
            // The moved event keeps the copy's data; the step keeps its own copy.
            EventRecord stepCopy = old;
            ASSERT_EQ(engCallKind(kKindCopy, &stepCopy, 0), 1);
            ASSERT_TRUE(recordModifyEvent(slot, from, stepCopy, to, at, old));
            engSeek(target, 0, at);
            ASSERT_EQ(engInsertEvent(target, &old), 1);
            break;
        }
        case 5:
            ASSERT_TRUE(beginUndoStep(kUndoTempos | kUndoMarkers, 0, 0, kMaxTime, 603));
            ASSERT_EQ(engInsertTempo(ctx().song, uint32_t(rng() % 3000), uint16_t(6000 + rng() % 9000)), 1);
            ASSERT_EQ(engInsertMarker(ctx().song, "m", uint32_t(rng() % 3000), uint16_t(rng() % 2)), 1);
            break;
        default:
            ASSERT_TRUE(beginUndoStep(kUndoFromThru | kUndoSelection | kUndoMeters, 0, 0, kMaxTime, 604));
            ctx().fromTime = uint32_t(rng() % 1000);
            ctx().thruTime = ctx().fromTime + uint32_t(rng() % 1000);
            ctx().trackViewSelection.selected[size_t(rng() % 6)] ^= 1;
            ASSERT_EQ(engInsertMeter(ctx().song, int(2 + rng() % 8), makeMeterWord(3, 3, 0)), 1);
            break;
        }
    }

    // A fixed seed, so a failing sequence comes back on the next run.
    std::mt19937 rng{20240611};
};

TEST_F(UndoSequenceTest, UndoingEveryStepGivesEachEarlierSongBackAndRedoEachLaterOne) {
    std::vector<SongImage> songs{songImage()};
    for (int i = 0; i < 60; ++i) {
        const int stepsBefore = undoStepCount();
        randomChange();
        // Cases 3 and 4 return without a step when the chosen track is empty. Keeping a picture
        // then would put songs one ahead of the history.
        if (undoStepCount() == stepsBefore) continue;   // nothing was to be done
        songs.push_back(songImage());
    }
    ASSERT_EQ(size_t(undoStepCount()) + 1, songs.size());
    for (size_t k = songs.size() - 1; k > 0; --k) {
        SCOPED_TRACE("undo to state " + std::to_string(k - 1));
        ASSERT_TRUE(undoLast());
        expectSameSong(songImage(), songs[k - 1]);
    }
    // After as many undos as there were steps, the history must be at its start and refuse
    // another.
    EXPECT_FALSE(undoLast());
    for (size_t k = 1; k < songs.size(); ++k) {
        SCOPED_TRACE("redo to state " + std::to_string(k));
        ASSERT_TRUE(redoNext());
        expectSameSong(songImage(), songs[k]);
    }
    EXPECT_FALSE(redoNext());
}

}  // namespace
