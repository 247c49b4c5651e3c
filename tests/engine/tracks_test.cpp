/*
 * Exercises the engine's track calls: default parameters, cloning, merging, moving between songs,
 * deletion, program lookup and what happens when an allocation fails. To test who owns event data,
 * it registers a kind whose records carry a memory block, with a handler that counts copies and
 * frees. The ownership tests compare those counts, and the engine's block count, with the state
 * the fixture records after registration. Inserting, reading and deleting work at a track's
 * cursor, so the tests seek before them where the position matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/engine/engine_test_support.h"

namespace {

// A text kind whose attached data is a memory block holding the text.
uint8_t textKind = 0;
// File-wide because the handler is a plain function that is given no pointer to the test; SetUp
// zeroes both before each test.
int copies = 0;
int frees = 0;

int textHandler(int op, EventRecord* rec, StreamHandle) {
    switch (op) {
        case kKindCopy: {
            // On entry the record still shares the original's block. The handler gives it a block
            // of its own and leaves the old one to the original. When the allocation fails it
            // returns 0 with the shared handle still in place, so that record must not be freed.
            const MemHandle old = rec->attached();
            const MemHandle copy = engMemAlloc(0x42, engMemSize(old));
            if (!copy) return 0;
            engMemCopy(engMemLock(copy), engMemLock(old), engMemSize(old));
            rec->setAttached(copy);
            ++copies;
            return 1;
        }
        case kKindFree:
            engMemFree(rec->attached());
            rec->setAttached(0);
            ++frees;
            return 1;
        default: return 1;
    }
}

// The caller owns the block until the event is inserted; from then on the track frees it. The text
// is stored without a terminator, so "hello" asks for 5 bytes and the block's size serves as the
// length.
EventRecord textEvent(uint32_t time, const std::string& text) {
    EventRecord e = makeEvent(time, textKind);
    MemHandle m = engMemAlloc(0x42, uint32_t(text.size()));
    std::memcpy(engMemLock(m), text.data(), text.size());
    e.setAttached(m);
    return e;
}

// Takes the length from the block itself, so the record must still hold a live handle.
std::string textOf(const EventRecord& e) {
    return std::string(reinterpret_cast<const char*>(engMemLock(e.attached())), engMemSize(e.attached()));
}

}  // namespace

class Tracks : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        textKind = engRegisterSpecialKind("TestText", textHandler, 1);
        ASSERT_NE(textKind, 0);
        copies = frees = 0;
        // Taken after registration, so blocks held by the base fixture or by the registration do
        // not look like leaks.
        blocksBefore = engMemBlockCount();
    }
    uint32_t blocksBefore = 0;
};

// Channel, patch, volume, pan and bank start at -1 because 0 is a valid MIDI value for them.
TEST_F(Tracks, NewTrackHasTheDocumentedDefaults) {
    TrackHandle t = engNewTrack(song, 0);
    struct Row {
        int index;
        int32_t value;
    };
    for (Row r : {Row{kTrackKeyPlus, 0}, Row{kTrackVelPlus, 0}, Row{kTrackTimePlus, 0}, Row{kTrackPort, 0},
                  Row{kTrackChannel, -1}, Row{kTrackPatch, -1}, Row{kTrackVolume, -1}, Row{kTrackMuted, 0},
                  Row{kTrackArchived, 0}, Row{kTrackLoop, 1}, Row{kTrackPan, -1}, Row{kTrackNumber, 0},
                  Row{kTrackBank, -1}})
        EXPECT_EQ(engGetTrackParam(t, r.index), r.value) << "parameter " << r.index;
    EXPECT_EQ(engGetTrackSong(t), song);
    EXPECT_EQ(engGetTrackName(t), "");
}

// The count is one past the last index, so it is refused just like a negative index. A refused set
// answers 0. A read out of range also gives 0, which a valid parameter can hold too.
TEST_F(Tracks, ParameterIndexesOutsideTheTableAreRefused) {
    TrackHandle t = engNewTrack(song, 0);
    EXPECT_EQ(engSetTrackParam(t, -1, 5), 0);
    EXPECT_EQ(engSetTrackParam(t, kTrackParamCount, 5), 0);
    EXPECT_EQ(engGetTrackParam(t, kTrackParamCount), 0);
    EXPECT_EQ(engSetSongParam(song, kSongParamCount, 1), 0);
    EXPECT_EQ(engSetSongParam(song, -3, 1), 0);
    EXPECT_EQ(engSetSongParam(song, 3, 1), 1);
    EXPECT_EQ(engGetSongParam(song, 3), 1);
}

// The values would expose a field that is too narrow or unsigned: -480 and 9999 do not fit in 8
// bits, and 16383 is the top of MIDI's 14-bit bank range. Volume is not set, so its default of -1
// must come through.
TEST_F(Tracks, TrackStatsPackTheParameters) {
    TrackHandle t = engNewTrack(song, 0);
    engSetTrackParam(t, kTrackKeyPlus, -12);
    engSetTrackParam(t, kTrackTimePlus, -480);
    engSetTrackParam(t, kTrackPort, 3);
    engSetTrackParam(t, kTrackChannel, 9);
    engSetTrackParam(t, kTrackMuted, 1);
    engSetTrackParam(t, kTrackLoop, 9999);
    engSetTrackParam(t, kTrackBank, 16383);
    TrackStats s;
    ASSERT_EQ(engGetTrackStats(t, &s), 1);
    EXPECT_EQ(s.size, 24);
    EXPECT_EQ(s.keyPlus, -12);
    EXPECT_EQ(s.timePlus, -480);
    EXPECT_EQ(s.port, 3);
    EXPECT_EQ(s.channel, 9);
    EXPECT_EQ(s.muted, 1);
    EXPECT_EQ(s.loopCount, 9999);
    EXPECT_EQ(s.bank, 16383);
    EXPECT_EQ(s.volume, -1);
}

TEST_F(Tracks, CloneCopiesEventsAndOptionallyNameAndParameters) {
    TrackHandle t = trackWithTimes({0, 5, 9});
    engSetTrackName(t, "Bass");
    engSetTrackParam(t, kTrackPort, 7);
    // A second song shows that a clone belongs to the song passed in, not to the source's song.
    SongHandle other = engNewSong(0);

    TrackHandle withParams = engCloneTrack(other, t, 1);
    TrackHandle bare = engCloneTrack(other, t, 0);
    ASSERT_NE(withParams, 0u);
    ASSERT_NE(bare, 0u);
    EXPECT_EQ(timesOf(withParams), (std::vector<uint32_t>{0, 5, 9}));
    EXPECT_EQ(timesOf(bare), (std::vector<uint32_t>{0, 5, 9}));
    EXPECT_EQ(engGetTrackName(withParams), "Bass");
    EXPECT_EQ(engGetTrackParam(withParams, kTrackPort), 7);
    EXPECT_EQ(engGetTrackName(bare), "");
    EXPECT_EQ(engGetTrackParam(bare, kTrackPort), 0);
    EXPECT_EQ(engGetTrackSong(withParams), other);
    engFreeSong(other);
    EXPECT_FALSE(engIsTrack(withParams)) << "freeing a song frees its tracks";
    EXPECT_TRUE(engIsTrack(t));
}

TEST_F(Tracks, CopyTrackParamsKeepsTheTargetsTrackNumber) {
    TrackHandle a = engNewTrack(song, 0);
    TrackHandle b = engNewTrack(song, 0);
    engSetTrackParam(a, kTrackVolume, 100);
    engSetTrackParam(a, kTrackNumber, 4);
    engSetTrackParam(b, kTrackNumber, 9);
    ASSERT_EQ(engCopyTrackParams(b, a), 1);
    EXPECT_EQ(engGetTrackParam(b, kTrackVolume), 100);
    EXPECT_EQ(engGetTrackParam(b, kTrackNumber), 9);
}

// The totals follow from who owns each block. The copies are one for engGetEventCopy and one for
// the clone, while inserting takes over the event's block without copying it. The frees are one by
// hand for the copy and one for each of the two tracks, which makes 3.
TEST_F(Tracks, SpecialDataIsCopiedByGetEventCopyAndCloneAndFreedWithTheTrack) {
    TrackHandle t = engNewTrack(song, 0);
    EventRecord e = textEvent(10, "hello");
    ASSERT_EQ(engInsertEvent(t, &e), 1);

    EventRecord copy;
    engSeek(t, 0, 0);
    ASSERT_EQ(engGetEventCopy(t, &copy), 1);
    EXPECT_NE(copy.attached(), e.attached());
    EXPECT_EQ(textOf(copy), "hello");
    // The caller owns what engGetEventCopy returns, so the copy has to be freed through its kind.
    EXPECT_EQ(engCallKind(kKindFree, &copy, 0), 1);

    TrackHandle clone = engCloneTrack(song, t, 1);
    engSeek(clone, 0, 0);
    EventRecord c;
    // Unlike engGetEventCopy, this hands out the handle the track still owns, so c must not be
    // freed and is good only while the clone lives.
    engGetEvent(clone, &c);
    EXPECT_NE(c.attached(), e.attached());
    EXPECT_EQ(textOf(c), "hello");

    engFreeTrack(t);
    engFreeTrack(clone);
    EXPECT_EQ(engMemBlockCount(), blocksBefore) << "every block was freed exactly once";
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(frees, 3);
}

TEST_F(Tracks, DeleteEventAndDeleteRangeFreeAttachedData) {
    TrackHandle t = engNewTrack(song, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        EventRecord e = textEvent(i, "x");
        engSeek(t, 0, i);
        engInsertEvent(t, &e);
    }
    engSeek(t, 0, 0);
    engDeleteEvent(t);
    // Removes two of the three events left. With the single delete before it that makes 3 frees,
    // and one block remains until the track goes.
    engDeleteRange(t, 0, 2);
    EXPECT_EQ(frees, 3);
    EXPECT_EQ(engMemBlockCount(), blocksBefore + 1);
    engFreeTrack(t);
    EXPECT_EQ(engMemBlockCount(), blocksBefore);
}

// Copy and free answer 1 because a record without a handler has nothing to duplicate or release;
// perform answers 0.
TEST_F(Tracks, CallKindOnRecordsWithoutAHandler) {
    EventRecord note = makeEvent(0, 0x90, 60, 100, 10);
    EventRecord sysx = makeEvent(0, 0xF0, 3);
    for (EventRecord* r : {&note, &sysx}) {
        EXPECT_EQ(engCallKind(kKindCopy, r, 0), 1);
        EXPECT_EQ(engCallKind(kKindFree, r, 0), 1);
        EXPECT_EQ(engCallKind(kKindPerform, r, 0), 0);
    }
    EXPECT_EQ(note.data1, 60) << "a plain record is left alone";
}

// Names are matched without regard to case. The fixture relies on a repeated registration
// succeeding, since SetUp registers the kind before each test. An empty name or a null handler is
// refused with 0.
TEST_F(Tracks, RegisteringAKindAgainReturnsTheSameByte) {
    EXPECT_EQ(engRegisterSpecialKind("testtext", textHandler, 0), textKind);
    EXPECT_EQ(engFindSpecialKind("TESTTEXT"), textKind);
    EXPECT_GE(textKind, 0xF1) << "kind bytes stay clear of channel kinds and 0xF0";
    EXPECT_TRUE(engIsSpecialKind(textKind));
    EXPECT_FALSE(engIsSpecialKind(0x90));
    EXPECT_FALSE(engIsSpecialKind(0xF0));
    EXPECT_EQ(engRegisterSpecialKind("", textHandler, 0), 0);
    EXPECT_EQ(engRegisterSpecialKind("NoHandler", nullptr, 0), 0);
}

TEST_F(Tracks, MoveTrackChangesItsSong) {
    TrackHandle t = trackWithTimes({1, 2});
    SongHandle other = engNewSong(0);
    ASSERT_EQ(engMoveTrack(other, t), 1);
    EXPECT_EQ(engGetTrackSong(t), other);
    engFreeSong(song);
    // The fixture's member gets a new song so that it does not go on naming the freed one.
    song = engNewSong(0);
    EXPECT_TRUE(engIsTrack(t)) << "the old song no longer owns it";
    engFreeSong(other);
    EXPECT_FALSE(engIsTrack(t));
}

TEST_F(Tracks, EnumTracksVisitsInCreationOrderAndStopsOnZero) {
    TrackHandle a = engNewTrack(song, 0), b = engNewTrack(song, 0), c = engNewTrack(song, 0);
    std::vector<TrackHandle> seen;
    // The callback cannot capture anything, so the list travels through the user pointer.
    engEnumTracks(song, [](TrackHandle t, void* user) {
        static_cast<std::vector<TrackHandle>*>(user)->push_back(t);
        return 1;
    }, &seen);
    EXPECT_EQ(seen, (std::vector<TrackHandle>{a, b, c}));
    seen.clear();
    engEnumTracks(song, [](TrackHandle t, void* user) {
        static_cast<std::vector<TrackHandle>*>(user)->push_back(t);
        return 0;
    }, &seen);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Tracks, MergeCopiesOrMovesEventsInTimeOrder) {
    TrackHandle target = trackWithTimes({0, 10, 20});
    TrackHandle source = trackWithTimes({5, 10});
    // The 0 after the source asks for a copy, 2 is the number of events, and 100 is added to each
    // copied time: 5 and 10 become 105 and 110.
    ASSERT_EQ(engMergeTrack(song, target, 1, source, 0, 2, 100), target);
    EXPECT_EQ(timesOf(target), (std::vector<uint32_t>{0, 10, 20, 105, 110}));
    EXPECT_EQ(engGetEventCount(source), 2u) << "copying leaves the source";

    // A target of 0 makes the merge create a track and return it.
    TrackHandle fresh = engMergeTrack(song, 0, 1, source, 1, 2, 0);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(timesOf(fresh), (std::vector<uint32_t>{5, 10}));
    EXPECT_EQ(engGetEventCount(source), 0u) << "moving empties the source";
}

TEST_F(Tracks, EndTimeAndMeasureHasEvents) {
    ASSERT_EQ(engGetTimebase(song), 120) << "a new song: 120 ticks per quarter note, 4/4";
    // A measure is 4 * 120 = 480 ticks, and measures count from 1. Tick 483 lies in measure 2 (480
    // to 959), measure 3 is empty, and tick 1440 is the first tick of measure 4.
    TrackHandle t = trackWithTimes({0, 120 * 4 + 3, 120 * 12});
    EXPECT_EQ(engGetTrackEndTime(t), 120u * 12);
    EXPECT_EQ(engGetEndTime(song), 120u * 12);
    EXPECT_EQ(engMeasureHasEvents(t, 1), 1);
    EXPECT_EQ(engMeasureHasEvents(t, 2), 1);
    EXPECT_EQ(engMeasureHasEvents(t, 3), 0);
    EXPECT_EQ(engMeasureHasEvents(t, 4), 1);
    EXPECT_EQ(engMeasureHasEvents(t, 0), 0);
}

// The bank is in the low 16 bits of bankPatch and the patch in the high 16. At time 0 no patch
// event has been reached, so the track's own patch 5 and bank 2 are returned with found 0. At time
// 100 the event at 100 already counts. A bank of 0xFFFF is passed on unchanged.
TEST_F(Tracks, ProgramAtFindsTheLastPatchAtOrBefore) {
    TrackHandle t = engNewTrack(song, 0);
    engSetTrackParam(t, kTrackPatch, 5);
    engSetTrackParam(t, kTrackBank, 2);
    EventRecord p1 = makeEvent(100, 0xC0, 20, 0, uint16_t(300));
    EventRecord p2 = makeEvent(200, 0xC0, 30, 0, uint16_t(0xFFFF));
    engInsertEvent(t, &p1);
    engSeek(t, 0, 1);
    engInsertEvent(t, &p2);
    struct Row {
        uint32_t time, bankPatch;
        uint16_t found;
    };
    for (Row r : {Row{0, 2 | (5u << 16), 0}, Row{100, 300 | (20u << 16), 1}, Row{199, 300 | (20u << 16), 1},
                  Row{500, 0xFFFF | (30u << 16), 1}}) {
        ProgramRecord p;
        ASSERT_EQ(engGetProgramAt(t, &p, r.time), 1);
        EXPECT_EQ(p.bankPatch, r.bankPatch) << r.time;
        EXPECT_EQ(p.found, r.found) << r.time;
        EXPECT_EQ(p.stale, 0);
    }
}

TEST_F(Tracks, FailedAllocationsReportOutOfMemoryAndChangeNothing) {
    TrackHandle t = trackWithTimes({0, 1, 2});
    EventRecord e = makeEvent(3, 0x90);

    engFailNthAllocation(1);
    EXPECT_EQ(engInsertEvent(t, &e), 0);
    EXPECT_EQ(engGetEventCount(t), 3u);

    engFailNthAllocation(1);
    EXPECT_EQ(engNewTrack(song, 0), 0u);
    engFailNthAllocation(1);
    EXPECT_EQ(engNewSong(0), 0);

    // A clone fails part-way through: no half-made track is left behind.
    size_t before = 0;
    engEnumTracks(song, [](TrackHandle, void* n) { ++*static_cast<size_t*>(n); return 1; }, &before);
    // The third allocation is the one that fails, after the clone has begun; counting the song's
    // tracks before and after shows whether a partial one remains.
    engFailNthAllocation(3);
    EXPECT_EQ(engCloneTrack(song, t, 1), 0u);
    size_t after = 0;
    engEnumTracks(song, [](TrackHandle, void* n) { ++*static_cast<size_t*>(n); return 1; }, &after);
    EXPECT_EQ(after, before);

    // Building and inserting the text event allocates too, so both come before the hook is set.
    EventRecord text = textEvent(0, "abc");
    engSeek(t, 0, 0);
    engInsertEvent(t, &text);
    engFailNthAllocation(1);
    EventRecord copy;
    EXPECT_EQ(engGetEventCopy(t, &copy), 0) << "the handler's allocation failed";

    engFailNthAllocation(0);
    EXPECT_EQ(engInsertEvent(t, &e), 1) << "the hook fires once";
}
