#include "tests/editing/transforms_fixture.h"

namespace {

class TransposeTest : public TransformTest {};

struct FoldCase {
    int key;
    int amount;
    int expected;
};

TEST_F(TransposeTest, TransposeKeepsKeysWithinMidiRange) {
    const FoldCase cases[] = {
        {60, 7, 67},   {120, 12, 120},   // 132 folds to 120
        {3, -12, 3},                     // -9 folds to 3
        {125, 5, 118}, {127, 1, 116}, {0, -1, 11}, {5, -127, 10}, {127, 127, 122},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " by " << c.amount);
        engFreeTrack(ctx().tracks[0]);
        trackWith(0, {note(10, c.key)});
        EXPECT_TRUE(transposeEvents({0, kMaxTime, false, c.amount, false}));
        EXPECT_EQ(eventsOf(0)[0].data1, c.expected);
        EXPECT_EQ(foldKey(c.key + c.amount), c.expected);
    }
}

struct DiatonicCase {
    int keySignature;
    int key;
    int steps;
    int expected;
};

TEST_F(TransposeTest, DiatonicStepsFollowTheKeySignaturesScale) {
    const DiatonicCase cases[] = {
        {0, 64, 1, 65},     // E to F in C major
        {0, 66, 1, 67},     // F# to G: the sharp is dropped
        {0, 71, 1, 72},     // B to the C of the next octave
        {0, 60, -1, 59},
        {0, 60, 7, 72},
        {0, 60, -8, 47},    // an octave and a step down
        {1, 64, 1, 66},     // G major: E to F#
        {2, 71, 1, 73},     // D major: B to C#
        {-1, 69, 1, 70},    // F major: A to Bb
        {-1, 70, 1, 72},    // Bb to C
        {-3, 60, 2, 63},    // Eb major: C to Eb
        {-7, 60, 1, 63},    // Cb major: C is spelled Dbb, one step up is Eb
        {7, 60, 1, 61},     // C# major: C is spelled B#, one step up is C#
        {7, 71, 1, 73},     // B to C#
        {-7, 71, 1, 73},    // Cb major: B is spelled Cb of the octave above, then Db
        {0, 0, -1, -1},     // below key 0: not folded yet
        {0, 2, -3, 9},      // steps below the lowest B come back as the same letter above
        {0, 127, 1, 129},
    };
    for (const DiatonicCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "signature " << c.keySignature << ", key " << c.key
                                        << " by " << c.steps);
        EXPECT_EQ(diatonicKey(c.key, c.steps, c.keySignature), c.expected);
    }
}

TEST_F(TransposeTest, DiatonicTransposeUsesTheSignatureAtEachEventAndFolds) {
    // C major in measures 1 and 2, D major (two sharps) from measure 3.
    ASSERT_TRUE(engInsertMeter(ctx().song, 3, makeMeterWord(4, 2, 2)));
    trackWith(0, {note(0, 64), note(480, 66), note(960, 64), note(1000, 66), note(1100, 0),
                  note(1200, 127)});
    trackWith(1, {note(0, 64), note(2000, 64)});   // after track 0: back in C major first
    selectTracks(0, {1});
    EXPECT_TRUE(transposeEvents({0, kMaxTime, false, 1, true}));
    // C major: E to F, F# to G. D major: E to F#, F# to G, C(-1) to D, G(9) to A folded.
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{65, 67, 66, 67, 2, 117}));
    EXPECT_EQ(keysOf(eventsOf(1)), (std::vector<int>{65, 66}));
    ctx().selection->selected[1] = 0;

    EXPECT_TRUE(transposeEvents({0, 479, false, -2, true}));
    EXPECT_EQ(eventsOf(0)[0].data1, 62);   // F down two steps is D
    EXPECT_TRUE(transposeEvents({1100, 1100, false, -3, true}));
    EXPECT_EQ(eventsOf(0)[4].data1, 9);    // D(0) down three steps: A below key 0 folds to 9
}

TEST_F(TransposeTest, OnlyNotesAndKeyAftertouchChange) {
    const EventRecord keyAft = makeEvent(10, 0xA3, 60, 30);
    const EventRecord wheel = makeEvent(10, 0xE0, 60, 64);
    const EventRecord patch = makeEvent(10, 0xC0, 60, 0, 0xFFFF);
    trackWith(0, {note(10, 60), keyAft, controller(10, 60, 60), wheel, patch});
    EXPECT_TRUE(transposeEvents({0, kMaxTime, false, 5, false}));
    const std::vector<EventRecord> events = eventsOf(0);
    EXPECT_EQ(keysOf(events), (std::vector<int>{65, 65, 60, 60, 60}));
    EXPECT_EQ(events[1], makeEvent(10, 0xA3, 65, 30));   // channel and pressure kept
}

TEST_F(TransposeTest, EventsTheFilterRejectsAreLeftAlone) {
    trackWith(0, {note(0, 60, 20), note(0, 62, 100), note(0, 64, 90)});
    setFilterRange(FILTER_LIMIT, kRangeNoteVelocity, 1, 80, 127);
    EXPECT_TRUE(transposeEvents({0, kMaxTime, true, 12, false}));
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{60, 74, 76}));
}

TEST_F(TransposeTest, NoNoteInRangeWritesNothingAndSendsNothing) {
    trackWith(0, {controller(0, 7, 100), note(500, 60)});
    EXPECT_FALSE(transposeEvents({0, 499, false, 3, false}));
    EXPECT_TRUE(songChanges(CHG_EVENTS).empty());
    EXPECT_FALSE(transposeEvents({0, kMaxTime, false, 0, false}));
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{7, 60}));
}

TEST_F(TransposeTest, UndoAndRedoRestoreTheSongExactly) {
    ASSERT_TRUE(engInsertMeter(ctx().song, 2, makeMeterWord(4, 2, -3)));
    trackWith(0, {note(0, 60), note(500, 61), makeEvent(600, 0xA0, 70, 5)});
    trackWith(5, {note(0, 127)});
    selectTracks(0, {5});
    const SongPicture before = pictureOfSong();
    EXPECT_TRUE(transposeEvents({0, kMaxTime, false, 3, true}));
    const SongPicture after = pictureOfSong();
    ASSERT_NE(before, after);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(pictureOfSong(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(pictureOfSong(), after);
}

}  // namespace
