/*
 * Checks interpolateEvents, which carries a matching event's values from the search range to the
 * same relative place in the replace range: replace min + (value - search min) × replace span /
 * search span. Tests put events on track 0, set ranges through the two fixture helpers, run the
 * work and compare the track. A field whose search and replace ranges are both left at their
 * defaults comes back unchanged. The menu tests script the filter dialogs instead, Search first
 * and then Replace.
 */
#include "tests/editing/transforms_fixture.h"

namespace {

class InterpolateTest : public TransformTest {
protected:
    void search(int range, uint16_t min, uint16_t max, bool exclude = false) {
        // The fourth argument is 1 to pass values inside min..max and 0 to pass those outside it.
        setFilterRange(FILTER_SEARCH, range, exclude ? 0 : 1, min, max);
    }
    void replace(int range, uint16_t min, uint16_t max) {
        setFilterRange(FILTER_REPLACE, range, 1, min, max);
    }
};

TEST_F(InterpolateTest, AnOctaveOfKeysMapsOntoTheNextOctave) {
    trackWith(0, {note(0, 47), note(0, 48), note(0, 55), note(0, 60), note(0, 61)});
    search(kRangeNoteKey, 48, 60);
    replace(kRangeNoteKey, 60, 72);
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    // Both spans are 12, so 55 lands at 60 + 7 = 67; 47 and 61 lie just outside the search range
    // and keep their keys.
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{47, 60, 67, 72, 61}));
    EXPECT_EQ(songChanges(CHG_EVENTS), (std::vector<Received>{songChanged(CHG_EVENTS, -1)}));
}

TEST_F(InterpolateTest, AnyOctaveReplaceKeepsTheOctaveWithinTheKeyRange) {
    trackWith(0, {note(0, 50), note(0, 59), note(0, 127), makeEvent(0, 0xA0, 125, 9)});
    // With the any-octave flag the replace min names a note within the octave, and the key's own
    // octave is kept: 50 and 59 both become 48, and 127 becomes 120.
    search(kRangeNoteKey, 48, 127);
    search(kRangeKeyAftKey, 0, 127);
    replace(kRangeNoteKey, kFilterAnyOctave | 0, 127);        // C in every octave
    replace(kRangeKeyAftKey, kFilterAnyOctave | 11, 127);     // B in every octave
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    // The B of key 125's octave would be 131: it comes an octave lower.
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{48, 48, 120, 119}));
}

TEST_F(InterpolateTest, MappingTruncatesTowardZero) {
    trackWith(0, {note(0, 60, 127), note(0, 60, 1), note(0, 60, 3), note(0, 60, 100)});
    replace(kRangeNoteVelocity, 0, 63);
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    std::vector<int> velocities;
    for (const EventRecord& e : eventsOf(0)) velocities.push_back(velocityOf(e));
    // 100 × 63 / 127 is 49.6 and gives 49; 3 × 63 / 127 is 1.49 and gives 1.
    EXPECT_EQ(velocities, (std::vector<int>{63, 0, 1, 49}));
}

TEST_F(InterpolateTest, AOnePointRangeGivesTheReplaceMin) {
    trackWith(0, {controller(0, 7, 100), controller(0, 7, 90)});
    // One value makes a search span of 0, which cannot be a divisor, so the result is the replace
    // min, 10. The value 90 fails the search, so that event keeps its number too.
    search(kRangeControlValue, 100, 100);
    replace(kRangeControlValue, 10, 20);
    replace(kRangeControlNumber, 11, 11);
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    EXPECT_EQ(eventsOf(0)[0], controller(0, 11, 10));
    EXPECT_EQ(eventsOf(0)[1], controller(0, 7, 90));
}

TEST_F(InterpolateTest, ValuesFromExcludedRangesAreLimitedToTheirFields) {
    const EventRecord high = note(0, 100, 100, 50, 12);
    trackWith(0, {high});
    // An excluded range passes values from beyond its own ends, so the formula can run past the
    // replace max. Results are cut to what the field holds, 127 or 15.
    search(kRangeNoteKey, 0, 59, true);         // keys 60 and up pass
    search(kRangeNoteVelocity, 0, 63, true);
    search(kRangeChannel, 0, 7, true);
    replace(kRangeNoteKey, 0, 127);             // 100 × 127 / 59 is 215
    replace(kRangeNoteVelocity, 0, 127);
    replace(kRangeChannel, 0, 15);              // 12 × 15 / 7 is 25
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    const EventRecord e = eventsOf(0)[0];
    EXPECT_EQ(e.data1, 127);
    EXPECT_EQ(velocityOf(e), 127);
    EXPECT_EQ(channelOf(e), 15);
    EXPECT_EQ(durationOf(e), 50);
}

TEST_F(InterpolateTest, BanksWheelAndPressuresMapWithinTheirRanges) {
    const EventRecord noBank = makeEvent(0, 0xC1, 5, 0, 0xFFFF);
    const EventRecord topBank = makeEvent(0, 0xC1, 5, 0, 16383);
    trackWith(0, {noBank, topBank, makeEvent(0, 0xE0, 0, 64), makeEvent(0, 0xE0, 100, 0),
                  makeEvent(0, 0xD0, 100, 0)});
    replace(kRangePatchBank, 1, 16385);         // every bank one up
    replace(kRangeWheel, 0, 32766);             // twice the amount
    replace(kRangeChanAftPressure, 0, 254);
    replace(kRangePatchNumber, 127, 0);         // reversed
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    const std::vector<EventRecord> events = eventsOf(0);
    // Banks are mapped as bank + 1, with 0 for no bank: 0 becomes 1, which is bank 0. The top bank
    // has nowhere to go and stays.
    EXPECT_EQ(patchBankOf(events[0]), 0);
    EXPECT_EQ(patchBankOf(events[1]), 16383);
    // A min above the max reverses the scale: 127 - 5 × 127 / 127 is 122.
    EXPECT_EQ(patchNumberOf(events[0]), 122);
    EXPECT_EQ(events[2], makeEvent(0, 0xE0, 0x7F, 0x7F));   // 8192 × 2 limited to 16383
    EXPECT_EQ(events[3], makeEvent(0, 0xE0, 72, 1));        // 100 × 2 = 200
    EXPECT_EQ(events[4], makeEvent(0, 0xD0, 127, 0));
}

TEST_F(InterpolateTest, ABankMappedBelowNoneStaysAtNone) {
    trackWith(0, {makeEvent(0, 0xC0, 5, 0, 0xFFFF), makeEvent(0, 0xC0, 5, 0, 120)});
    search(kRangePatchBank, 100, 200, true);   // banks tested as bank + 1
    replace(kRangePatchBank, 50, 150);         // 0 maps to -50
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    // 50 + (0 - 100) × 100 / 100 is -50, which is limited to 0, the value for no bank, and reads
    // back as -1.
    EXPECT_EQ(patchBankOf(eventsOf(0)[0]), -1);
    EXPECT_EQ(patchBankOf(eventsOf(0)[1]), 120);   // 121 lies inside: the event does not pass
}

TEST_F(InterpolateTest, DefaultFiltersLeaveEveryEventAsItWas) {
    const std::vector<EventRecord> events = {
        note(0, 0, 0, 0, 0),       note(1, 127, 127, 65535, 15), note(2, 64, 1, 40000, 9),
        makeEvent(3, 0xC5, 127, 0, 16383), makeEvent(4, 0xE2, 0x7F, 0x7F),
        makeEvent(5, 0xF0, 3, 0),  controller(6, 127, 0, 4),
    };
    trackWith(0, events);
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    EXPECT_EQ(eventsOf(0), events);
    // Matching events count as handled even when no value differs, so the change is still sent
    // once.
    EXPECT_EQ(songChanges(CHG_EVENTS).size(), 1u);
}

TEST_F(InterpolateTest, NoMatchingEventShowsTheMessageAndSendsNothing) {
    trackWith(0, {note(0, 60), note(1000, 70)});
    search(kRangeNoteKey, 70, 80);
    // Thru 999 leaves out the note at 1000, the one whose key matches.
    EXPECT_FALSE(interpolateEvents(0, 999));
    EXPECT_EQ(errorBoxes(), "No event matching your search criteria was found.");
    EXPECT_TRUE(songChanges(CHG_EVENTS).empty());
    EXPECT_EQ(keysOf(eventsOf(0)), (std::vector<int>{60, 70}));
}

TEST_F(InterpolateTest, MenuPathCopiesTheKindsAndAsksForSearchAgainAfterCancel) {
    trackWith(0, {note(0, 60), controller(0, 7, 7)});
    setRange(0, kMaxTime);
    script("dialog EVTFILT ok c1102=0\n"   // Search without controllers
           "dialog EVTFILT cancel\n"       // Replace cancelled: Search again
           "dialog EVTFILT ok\n"
           "dialog EVTFILT ok c1300=\"C 6\" c1400=\"C 6\"\n");
    menuCommand("EditInterpolate");
    ASSERT_EQ(ui.dialogs().size(), 4u);
    // Controllers were switched off in Search alone; Replace has taken the setting over.
    EXPECT_EQ(eventFilter(FILTER_REPLACE).include[kFilterControl], 0);
    EXPECT_EQ(eventsOf(0)[0].data1, 72);
    EXPECT_EQ(eventsOf(0)[1], controller(0, 7, 7));
    ASSERT_FALSE(recordedMacroCalls().empty());
    EXPECT_EQ(recordedMacroCalls().back(), "(EditInterpolate 1)");
}

TEST_F(InterpolateTest, MenuPathEndsWhenSearchIsCancelled) {
    trackWith(0, {note(0, 60)});
    const SongPicture before = pictureOfSong();
    script("dialog EVTFILT cancel\n");
    menuCommand("EditInterpolate");
    EXPECT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(pictureOfSong(), before);
    EXPECT_EQ(undoStepCount(), 0);
}

TEST_F(InterpolateTest, UndoAndRedoRestoreTheSongExactly) {
    trackWith(0, {note(0, 60, 30), controller(0, 7, 100), makeEvent(0, 0xE0, 0, 64)});
    // Velocity 30 becomes 97 here, and the channel range maps the controller and the wheel event
    // to channel 5 as well.
    replace(kRangeNoteVelocity, 127, 0);
    replace(kRangeChannel, 5, 5);
    const SongPicture before = pictureOfSong();
    EXPECT_TRUE(interpolateEvents(0, kMaxTime));
    const SongPicture after = pictureOfSong();
    ASSERT_NE(before, after);
    ASSERT_TRUE(undoLast());
    EXPECT_EQ(pictureOfSong(), before);
    ASSERT_TRUE(redoNext());
    EXPECT_EQ(pictureOfSong(), after);
}

}  // namespace
