// A random run of the transforms, then as many Undos as steps were
// recorded, must give back the song it started from, and as many Redos the
// edited song.

#include <random>

#include "tests/editing/transforms_fixture.h"

namespace {

// Each run builds a random song and random filters, applies a handful of random transforms and
// compares whole-song pictures around the Undos and Redos. The randomness comes from one
// generator, so the order of the pick calls decides the song and the commands; adding or removing
// a call changes what a given seed tests.
class TransformUndoProperty : public TransformTest {
protected:
    // The test reseeds this for each run, so a seed named in a failure can be replayed without
    // running the earlier ones.
    std::mt19937 random{1};

    // Both ends are included: pick(0, 1) is a coin toss and pick(0, 9) has ten outcomes.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Cases 0 to 5 give one kind each and the default takes 6 to 9, so about four events in ten
    // are notes, which the transpose and velocity commands need to have something to work on.
    EventRecord randomEvent() {
        const uint32_t time = uint32_t(pick(0, 4000));
        const uint8_t channel = uint8_t(pick(0, 15));
        const uint8_t d1 = uint8_t(pick(0, 127));
        const uint8_t d2 = uint8_t(pick(0, 127));
        switch (pick(0, 9)) {
            case 0: return makeEvent(time, 0xA0 | channel, d1, d2);
            case 1: return makeEvent(time, 0xB0 | channel, d1, d2);
            // The -1 wraps to 0xFFFF in the cast, so the third value is either that or a number
            // from 0 to 16383.
            case 2: return makeEvent(time, 0xC0 | channel, d1, 0, uint16_t(pick(-1, 16383)));
            case 3: return makeEvent(time, 0xD0 | channel, d1, 0);
            case 4: return makeEvent(time, 0xE0 | channel, d1, d2);
            case 5: return makeEvent(time, 0xF0, uint8_t(pick(0, 255)), 0);
            default: return makeEvent(time, 0x90 | channel, d1, d2, uint16_t(pick(0, 65535)));
        }
    }

    // Times come out in random order; trackWith sorts them. The name is set after trackWith
    // because the slot holds no track before it.
    void buildSong() {
        engInsertMeter(ctx().song, 3, makeMeterWord(3, 2, pick(-7, 7)));
        engInsertMeter(ctx().song, 6, makeMeterWord(4, 2, pick(-7, 7)));
        engInsertTempo(ctx().song, 960, 9000);
        engInsertMarker(ctx().song, "A", 480, 0);
        for (int n : {0, 1, 4, 9}) {
            std::vector<EventRecord> events;
            // The count is drawn once, when the loop starts, and may be 0, so empty tracks take
            // part as well.
            for (int i = pick(0, 60); i > 0; --i) events.push_back(randomEvent());
            trackWith(n, events);
            engSetTrackName(ctx().tracks[n], "track " + std::to_string(n));
        }
        // Tracks 1 and 9 are in scope together with either 0 or 4; the other of those two stays
        // outside it.
        selectTracks(pick(0, 1) ? 0 : 4, {1, 9});
        // The two ranges meet at 1500, so From cannot exceed Thru.
        setRange(uint32_t(pick(0, 1500)), uint32_t(pick(1500, 4000)));
    }

    // Low and high bounds are drawn independently, so a range may come out with its low bound
    // above its high one.
    void randomFilters() {
        resetFilter(-1, 1);
        setFilterRange(FILTER_LIMIT, kRangeNoteKey, pick(0, 1), uint16_t(pick(0, 127)),
                       uint16_t(pick(0, 127)));
        setFilterKind(FILTER_LIMIT, kCodeControl, pick(0, 1));
        setFilterRange(FILTER_SEARCH, kRangeNoteVelocity, pick(0, 1), uint16_t(pick(0, 127)),
                       uint16_t(pick(0, 127)));
        setFilterRange(FILTER_REPLACE, kRangeNoteVelocity, 1, uint16_t(pick(0, 127)),
                       uint16_t(pick(0, 127)));
        // The low bound is either a plain key or one of the 12 note names with the any-octave
        // flag; the conditional applies to the whole flagged value because | binds tighter than
        // ?:.
        setFilterRange(FILTER_REPLACE, kRangeNoteKey, 1, uint16_t(pick(0, 1) ? kFilterAnyOctave | pick(0, 11) : pick(0, 127)),
                       uint16_t(pick(0, 127)));
        setFilterRange(FILTER_REPLACE, kRangeChannel, 1, uint16_t(pick(0, 15)), uint16_t(pick(0, 15)));
    }

    // The song's own From and Thru half of the time, so the times move too.
    std::pair<uint32_t, uint32_t> randomRange() {
        if (pick(0, 1)) return {ctx().fromTime, ctx().thruTime};
        const uint32_t a = uint32_t(pick(0, 5000));
        const uint32_t b = uint32_t(pick(0, 5000));
        return {std::min(a, b), std::max(a, b)};
    }

    // Results are ignored, since a command may find nothing to change, such as a transposition by
    // 0. The test therefore asks the history how many steps there are instead of counting
    // commands.
    void randomCommand() {
        const auto [from, thru] = randomRange();
        const bool filter = pick(0, 1) != 0;
        switch (pick(0, 5)) {
            case 0:
                // The amount is -5 to 5, or the same times 100, in either unit, so a slide can
                // reach 500 measures, far beyond the song's 4000 ticks.
                slideEvents({from, thru, filter, pick(-5, 5) * (pick(0, 1) ? 1 : 100),
                             pick(0, 1) ? SlideUnit::ticks : SlideUnit::measures});
                break;
            case 1: transposeEvents({from, thru, filter, pick(-20, 20), pick(0, 1) != 0}); break;
            case 2:
                lengthenEvents({from, thru, filter, pick(1, 300), pick(0, 1) != 0, pick(0, 1) != 0});
                break;
            case 3: retrogradeEvents({from, thru, filter}); break;
            case 4:
                scaleVelocities({from, thru, filter, pick(0, 200), pick(0, 200), pick(0, 1) != 0});
                break;
            default: interpolateEvents(from, thru); break;
        }
    }
};

TEST_F(TransformUndoProperty, AsManyUndosRestoreTheSongAndAsManyRedosTheEdit) {
    int editedRuns = 0;
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        random.seed(seed);
        for (TrackHandle& t : ctx().tracks) {
            // Freed slots must be zeroed, because pictureOfSong reads events through every handle
            // that is not 0.
            engFreeTrack(t);
            t = 0;
        }
        ctx().trackViewSelection = TrackSelection{};
        // Steps of the previous seed would otherwise count towards this one and refer to tracks
        // that are gone.
        clearHistory();
        buildSong();
        randomFilters();
        // Taken after the build, so anything the song keeps from earlier seeds belongs to the
        // starting point.
        const SongPicture original = pictureOfSong();

        for (int i = pick(1, 12); i > 0; --i) randomCommand();
        const SongPicture edited = pictureOfSong();
        // The comparison with the original needs every recorded step still in the history: had an
        // early one been dropped, the Undos would stop short of the starting song.
        const int steps = undoStepCount();
        if (edited != original) ++editedRuns;

        for (int i = 0; i < steps; ++i) ASSERT_TRUE(undoLast()) << "undo " << i;
        EXPECT_FALSE(canUndo());
        EXPECT_EQ(pictureOfSong(), original);
        for (int i = 0; i < steps; ++i) ASSERT_TRUE(redoNext()) << "redo " << i;
        EXPECT_FALSE(canRedo());
        EXPECT_EQ(pictureOfSong(), edited);
    }
    // The runs must have changed something to show anything.
    EXPECT_GE(editedRuns, 20);
}

}  // namespace
