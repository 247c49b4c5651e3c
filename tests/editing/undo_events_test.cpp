// Single-event steps: insert, delete and modify, with attached data, their
// broadcasts, ownership and refusals.

#include "editing/undo.h"

#include <gtest/gtest.h>

#include "tests/editing/undo_test_support.h"

namespace {

using namespace undo_test;

// Recording a step does not edit the song, so the tests make the edit themselves with engine calls
// beside the record call. Record calls name a track by its slot, 0 or 3 here, while engine calls
// take the handle.
class EventStepTest : public UndoFixture {
protected:
    void SetUp() override {
        UndoFixture::SetUp();
        piano = makeFilledTrack(0, "Piano");
        bass = makeFilledTrack(3, "Bass");
    }

    // Compares the whole status byte, channel included, and returns the first match, or
    // kNoPosition if there is none.
    static uint32_t positionOfKind(TrackHandle track, uint8_t status) {
        for (uint32_t p = 0; p < engGetEventCount(track); ++p) {
            engSeek(track, 0, p);
            EventRecord e;
            engGetEvent(track, &e);
            if (e.status() == status) return p;
        }
        return kNoPosition;
    }

    // The engine takes a pointer to a record it may write to, hence the local copy. A failed
    // ASSERT leaves this helper but not the calling test.
    static void insertAt(TrackHandle track, uint32_t position, const EventRecord& record) {
        engSeek(track, 0, position);
        EventRecord copy = record;
        ASSERT_EQ(engInsertEvent(track, &copy), 1);
    }

    // The copy a view takes before it edits an event.
    static EventRecord privateCopy(TrackHandle track, uint32_t position) {
        engSeek(track, 0, position);
        EventRecord copy;
        // EXPECT, because ASSERT cannot be used in a function that returns a value. For an event
        // with attached data the copy owns a memory block of its own, which recordModifyEvent
        // takes over.
        EXPECT_EQ(engGetEventCopy(track, &copy), 1);
        return copy;
    }

    TrackHandle piano = 0;
    TrackHandle bass = 0;
};

// The step is recorded before the event exists, so it knows just the place. Undo has to take the
// event and its data out of the track and keep them for Redo.
TEST_F(EventStepTest, InsertedEventWithDataGoesAndComesBack) {
    const SongImage before = songImage();
    const uint32_t position = engFindTime(piano, 500);
    ASSERT_TRUE(recordInsertEvent(0, position));
    insertAt(piano, position, blobEvent(500, "inserted"));
    const SongImage after = songImage();

    // Drops the broadcasts made so far, so that the list checked below holds those of the Undo
    // alone.
    views.view.sent.clear();
    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    EXPECT_EQ(views.view.sent, (std::vector<Sent>{{CHG_EVENTS, 0}}));
    ASSERT_TRUE(redoNext());
    expectSameSong(songImage(), after);
    ASSERT_TRUE(undoLast());   // the step holds the data again when the history is cleared
    EXPECT_EQ(undoMenuText(), "Undo \tCtrl+Z");
    EXPECT_EQ(redoMenuText(), "Redo Insert Event\tCtrl+A");
}

// The step must be recorded while the event is still there: it makes its own copy of the data,
// which the track gives up on deletion.
TEST_F(EventStepTest, DeletedEventKeepsItsDataInTheStep) {
    const SongImage before = songImage();
    const uint32_t position = positionOfKind(bass, blobKind());
    ASSERT_TRUE(recordDeleteEvent(3, position));
    engSeek(bass, 0, position);
    ASSERT_EQ(engDeleteEvent(bass), 1);
    const SongImage after = songImage();

    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    ASSERT_TRUE(redoNext());
    expectSameSong(songImage(), after);
    EXPECT_EQ(undoMenuText(), "Undo Delete Event\tCtrl+Z");
}

// Old and new data change places between step and track at each Undo and Redo. The second Undo
// shows that the old data survived a full round.
TEST_F(EventStepTest, ModifiedInPlaceComesBackWithItsOldData) {
    const SongImage before = songImage();
    const uint32_t position = positionOfKind(piano, blobKind());
    const EventRecord old = privateCopy(piano, position);
    EventRecord changed = blobEvent(700, "rewritten");
    ASSERT_TRUE(recordModifyEvent(0, position, old, 0, position, changed));
    // The view replaces the event and frees the data the track held.
    engSeek(piano, 0, position);
    ASSERT_EQ(engDeleteEvent(piano), 1);
    insertAt(piano, position, changed);
    const SongImage after = songImage();

    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    ASSERT_TRUE(redoNext());
    expectSameSong(songImage(), after);
    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
}

// The old place is slot 0, position 2, and the new one is found in the bass by the event's time.
// The Undo's broadcasts name the track the event leaves, 3, before the one it returns to, 0.
TEST_F(EventStepTest, MovedToAnotherTrackGoesBackAndBothTracksHearOfIt) {
    const SongImage before = songImage();
    const uint32_t oldPosition = 2;
    const EventRecord old = privateCopy(piano, oldPosition);
    engSeek(piano, 0, oldPosition);
    EventRecord moved;
    engGetEvent(piano, &moved);
    const uint32_t newPosition = engFindTime(bass, moved.time());
    ASSERT_TRUE(recordModifyEvent(0, oldPosition, old, 3, newPosition, moved));
    engSeek(piano, 0, oldPosition);
    ASSERT_EQ(engDeleteEvent(piano), 1);
    insertAt(bass, newPosition, moved);
    const SongImage after = songImage();

    views.view.sent.clear();
    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    EXPECT_EQ(views.view.sent, (std::vector<Sent>{{CHG_EVENTS, 3}, {CHG_EVENTS, 0}}));
    ASSERT_TRUE(redoNext());
    expectSameSong(songImage(), after);
}

// The old position, 1, counts in the track before the move and the new one in the track after it.
TEST_F(EventStepTest, MovedLaterInTheSameTrack) {
    const SongImage before = songImage();
    const EventRecord old = privateCopy(piano, 1);
    engSeek(piano, 0, 1);
    const uint32_t newPosition = engSetEventTime(piano, 1000);
    ASSERT_NE(newPosition, kNoPosition);
    // The event now stands at the position engSetEventTime returned, so it is read from there.
    engSeek(piano, 0, newPosition);
    EventRecord moved;
    engGetEvent(piano, &moved);
    // Recorded after the move, as the event list does.
    ASSERT_TRUE(recordModifyEvent(0, 1, old, 0, newPosition, moved));
    const SongImage after = songImage();
    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    ASSERT_TRUE(redoNext());
    expectSameSong(songImage(), after);
}

// Event steps may be undone during playback, unlike the snapshot steps of commands, which refuse
// while playing is set.
TEST_F(EventStepTest, EventStepsUndoWhileTheTransportRuns) {
    const SongImage before = songImage();
    ASSERT_TRUE(recordInsertEvent(0, 0));
    insertAt(piano, 0, makeEvent(0, 0x90, 30, 30, 30));
    ctx().playing = true;
    EXPECT_TRUE(canUndo());
    ASSERT_TRUE(undoLast());
    expectSameSong(songImage(), before);
    EXPECT_TRUE(canRedo());
    ctx().playing = false;
}

// An insertion may name any position up to the event count, which means appending, but a deletion
// needs an existing event and so stops one short. Refused calls leave no step behind, so the one
// accepted call makes the count 1.
TEST_F(EventStepTest, PlacesThatHoldNoEventAreRefused) {
    const uint32_t count = engGetEventCount(piano);
    EXPECT_FALSE(recordInsertEvent(1, 0));            // empty slot
    EXPECT_FALSE(recordInsertEvent(0, count + 1));
    EXPECT_FALSE(recordInsertEvent(300, 0));
    EXPECT_FALSE(recordDeleteEvent(0, count));
    EXPECT_FALSE(recordModifyEvent(0, 0, EventRecord{}, 9, 0, EventRecord{}));
    EXPECT_TRUE(recordInsertEvent(0, count));          // at the end
    EXPECT_EQ(undoStepCount(), 1);
}

// A refused Undo must not move the cursor, so canUndo still answers true although the step cannot
// run.
TEST_F(EventStepTest, UndoOfAnEventWhoseTrackWentAwayIsRefused) {
    ASSERT_TRUE(recordInsertEvent(3, 0));
    insertAt(bass, 0, makeEvent(0, 0x90, 30, 30, 30));
    engFreeTrack(bass);
    ctx().tracks[3] = 0;
    EXPECT_FALSE(undoLast());
    EXPECT_TRUE(canUndo());   // the cursor stayed
}

// A caller records first and drops the step if its insertion then fails. The count goes from 2 to
// 1 with the first drop; the remaining step is undone, dropped from the redo side, and the last
// call finds nothing. No event was inserted here, so that Undo takes out the track's own first
// event.
TEST_F(EventStepTest, DroppingTheNewestStepTakesBackAFailedInsertion) {
    ASSERT_TRUE(recordInsertEvent(0, 0));
    ASSERT_TRUE(recordInsertEvent(0, 0));
    EXPECT_TRUE(dropNewestStep());
    EXPECT_EQ(undoStepCount(), 1);
    ASSERT_TRUE(undoLast());
    EXPECT_TRUE(dropNewestStep());   // a step that could be redone
    EXPECT_FALSE(canRedo());
    EXPECT_FALSE(dropNewestStep());
}

// Ownership of the old copy passes to recordModifyEvent even when nothing is recorded. The block
// count rises by one with the copy and must fall back, and the true result lets the edit go on.
TEST_F(EventStepTest, WithUndoOffTheOldDataOfAModifyIsFreed) {
    setMaxUndoSteps(0);
    const uint32_t blocks = engMemBlockCount();
    const EventRecord old = privateCopy(piano, positionOfKind(piano, blobKind()));
    ASSERT_EQ(engMemBlockCount(), blocks + 1);
    EXPECT_TRUE(recordModifyEvent(0, 0, old, 0, 0, old));
    EXPECT_EQ(engMemBlockCount(), blocks);
    EXPECT_EQ(undoStepCount(), 0);
}

// The one failed allocation costs the step for slot 0; the retry succeeds without asking the user.
// That leaves the insertion for slot 3 and the new deletion.
TEST_F(EventStepTest, ACopyThatRunsOutOfMemoryCostsTheOldestStepFirst) {
    ASSERT_TRUE(recordInsertEvent(0, 0));
    ASSERT_TRUE(recordInsertEvent(3, 0));
    engFailNthAllocation(1);   // the private copy of the event with data
    ASSERT_TRUE(recordDeleteEvent(0, positionOfKind(piano, blobKind())));
    EXPECT_EQ(undoStepCount(), 2);
    // Rows are newest first, so row 1 is the older step. Its name is compared through its last 12
    // characters, past the number and time.
    EXPECT_EQ(historyRows()[1].substr(historyRows()[1].size() - 12), "Insert Event");
    EXPECT_TRUE(ui.boxes().empty());
}

// With an empty history there is nothing to release, so the question appears. Cancel returns false
// and stops the edit; OK returns true without a step. Neither path may leave a block behind.
TEST_F(EventStepTest, WithoutMemoryLeftTheUserDecides) {
    const uint32_t blocks = engMemBlockCount();
    ui.addAnswers("cancel\nok\n");
    engFailNthAllocation(1);
    EXPECT_FALSE(recordDeleteEvent(0, positionOfKind(piano, blobKind())));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].box.text, "Cannot 'Undo' this command later.  Proceed anyway?");
    EXPECT_EQ(ui.boxes()[0].box.helpTopic, 1014);
    EXPECT_EQ(ui.boxes()[0].box.icon, BoxIcon::exclamation);
    // Each call arms a single failure, so it is set again for the second attempt.
    engFailNthAllocation(1);
    EXPECT_TRUE(recordDeleteEvent(0, positionOfKind(piano, blobKind())));
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_EQ(engMemBlockCount(), blocks);
}

}  // namespace
