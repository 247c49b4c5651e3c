// Merging recorded takes into their tracks: a merge that fails changes
// nothing, and a take moved out whole is used up.

#include "tests/engine/engine_test_support.h"

namespace {

using TakeMerge = SongTest;

TEST_F(TakeMerge, AFailedMergeLeavesBothTracksAsTheyWere) {
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        TrackHandle target = trackWithTimes({0, 10, 20});
        TrackHandle take = trackWithTimes({5, 15});
        // Set only once both tracks exist, so that the count covers the merge's allocations alone.
        engFailNthAllocation(n);
        const TrackHandle merged = engMergeTrack(song, target, 1, take, 1, 2, 0);
        // Clears a hook the merge did not reach, which would otherwise fail a later allocation.
        engFailNthAllocation(0);
        // A merge that needs fewer than n allocations succeeds, and must then have interleaved the
        // take by time.
        if (merged) {
            EXPECT_EQ(timesOf(target), (std::vector<uint32_t>{0, 5, 10, 15, 20}));
            continue;
        }
        EXPECT_EQ(timesOf(target), (std::vector<uint32_t>{0, 10, 20}));
        EXPECT_EQ(timesOf(take), (std::vector<uint32_t>{5, 15}));
        engFreeTrack(take);
        engFreeTrack(target);
    }
}

TEST_F(TakeMerge, MovingATakeOutWholeFreesIt) {
    TrackHandle target = trackWithTimes({0});
    TrackHandle take = trackWithTimes({5, 15});
    ASSERT_EQ(engMergeTrack(song, target, 1, take, 1, 2, 0), target);
    EXPECT_FALSE(engIsTrack(take));

    TrackHandle part = trackWithTimes({5, 15});
    // A count of 1 takes only the event at 5. The one at 15 remains, so the track must survive,
    // unlike the take above, which gave up both its events.
    ASSERT_EQ(engMergeTrack(song, target, 1, part, 1, 1, 0), target);
    EXPECT_TRUE(engIsTrack(part)) << "a partly moved track stays";
    EXPECT_EQ(timesOf(part), std::vector<uint32_t>{15});

    TrackHandle copied = trackWithTimes({5});
    ASSERT_EQ(engMergeTrack(song, target, 1, copied, 0, 1, 0), target);
    EXPECT_TRUE(engIsTrack(copied)) << "copying keeps the source";
}

}  // namespace
