// The event filters: defaults, the kind and range rules of the match test,
// the setters and their macro commands, and the filter dialog's fields.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/event.h"
#include "editing/filter.h"
#include "mxl/recorder.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// Gives each test known filters and known status bytes for the special kinds. Both live in global
// state shared with other tests, so SetUp saves the kind bytes and TearDown puts them back. Lyric
// is left at byte 0, unregistered, which one of the tests relies on.
class FilterTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        // Index -1 addresses all three filters at once, and the second argument is the value
        // written to every include word.
        resetFilter(-1, 1);
        // The table must be copied before clearKindBytes runs, or TearDown would restore zeros.
        saved = kindTable();
        clearKindBytes();
        // Tests build special events from these literal status bytes, so a change here must be
        // matched by the 0xF1, 0xF2 and 0xF3 events below.
        setKindByte(kCodeMci, 0xF1);
        setKindByte(kCodeWave, 0xF2);
        setKindByte(kCodeText, 0xF3);
        registerFilterCommands();
    }
    void TearDown() override {
        resetFilter(-1, 1);
        clearKindBytes();
        setKindByte(kCodeMci, saved.mci);
        setKindByte(kCodeWave, saved.wave);
        setKindByte(kCodeText, saved.text);
        setKindByte(kCodeLyric, saved.lyric);
        MxlTest::TearDown();
    }
    static bool limit(const EventRecord& e) { return eventMatchesFilter(FILTER_LIMIT, e); }

    KindTable saved;
};

// Channels count from 0 here, as in the low four bits of the status byte; the macro commands do
// the same, and only the dialog shows them from 1.
EventRecord note(uint32_t time, int channel, int key, int velocity, uint16_t duration) {
    return makeEvent(time, makeChannelStatus(kStatusNote, channel), uint8_t(key),
                     uint8_t(velocity), duration);
}
// Splits the 14-bit wheel value into its low and high seven bits. The centre, 8192, becomes the
// data bytes 0 and 64.
EventRecord wheel(uint32_t time, uint16_t stored) {
    return makeEvent(time, kStatusWheel, uint8_t(stored & 0x7F), uint8_t(stored >> 7));
}
// The bank goes through a signed 16-bit cast, so -1 is stored as 0xFFFF, the mark of a patch
// without a bank.
EventRecord patch(int number, int bank) {
    return makeEvent(0, kStatusPatch, uint8_t(number), 0, uint16_t(int16_t(bank)));
}

// ---- the records ------------------------------------------------------------------

TEST_F(FilterTest, StartsWithEveryKindIncludedAndEveryRangeAtItsDefault) {
    // Each entry is min, max and exclude word, in the order of the range constants. The last one,
    // the patch bank, runs to 16384 because it is compared with the bank plus one, which leaves 0
    // for a patch without a bank.
    const FilterRangeWords expected[kFilterRangeCount] = {
        {0, 127, 0}, {0, 127, 0}, {0, 65535, 0}, {0, 127, 0}, {0, 127, 0},
        {0, 127, 0}, {0, 127, 0}, {0, 127, 0},   {0, 127, 0}, {0, 16383, 0},
        {0, 15, 0},  {1, 99, 0},  {0, 1919, 0},  {0, 16384, 0}};
    for (int i = 0; i < kFilterCount; ++i) {
        const EventFilter& f = eventFilter(i);
        for (uint16_t word : f.include) EXPECT_EQ(word, 1) << "filter " << i;
        for (int r = 0; r < kFilterRangeCount; ++r) {
            EXPECT_EQ(f.ranges[r], expected[r]) << "filter " << i << " range " << r;
            EXPECT_EQ(defaultFilterRange(r), expected[r]);
        }
    }
}

TEST_F(FilterTest, TheThreeRecordsLieBackToBackAsWords) {
    setFilterRange(FILTER_SEARCH, kRangeNoteKey, 1, 11, 22);
    setFilterRange(FILTER_REPLACE, kRangeNoteKey, 0, 33, 44);
    // A record is 53 words: 11 include words followed by 14 ranges of three words each. The search
    // filter therefore starts at word 53 and the replace filter at 106, and inserting a field
    // anywhere would shift these offsets.
    uint16_t words[3 * 53];
    std::memcpy(words, &eventFilters(), sizeof words);
    EXPECT_EQ(words[53 + 11], 11);   // after the search filter's 11 include words
    EXPECT_EQ(words[53 + 12], 22);
    EXPECT_EQ(words[106 + 11], 33);
    EXPECT_EQ(words[106 + 13], 1);   // its exclude word
}

TEST_F(FilterTest, ResetFilterByIndexAndIncludeValue) {
    for (int i = 0; i < kFilterCount; ++i) {
        setFilterRange(i, kRangeChannel, 0, 3, 4);
        setFilterKind(i, kCodeNote, 0);
    }
    resetFilter(7, 1);   // no such filter: nothing
    EXPECT_EQ(eventFilter(0).ranges[kRangeChannel], (FilterRangeWords{3, 4, 1}));

    // An include value of -1 leaves the include words alone, so the note kind switched off in the
    // loop above stays off while the ranges return to their defaults.
    resetFilter(1, -1);   // ranges only
    EXPECT_EQ(eventFilter(1).ranges[kRangeChannel], defaultFilterRange(kRangeChannel));
    EXPECT_EQ(eventFilter(1).include[kFilterNote], 0);
    EXPECT_EQ(eventFilter(0).ranges[kRangeChannel], (FilterRangeWords{3, 4, 1}));

    resetFilter(-1, 255);
    for (int i = 0; i < kFilterCount; ++i) {
        EXPECT_EQ(eventFilter(i).ranges[kRangeChannel], defaultFilterRange(kRangeChannel));
        for (uint16_t word : eventFilter(i).include) EXPECT_EQ(word, 255);
    }
}

TEST_F(FilterTest, SettersIgnoreIndexesKindsAndRangesOutsideTheirSets) {
    // A copy of all three records, so one comparison shows that none of the rejected calls wrote
    // anywhere.
    const EventFilterBlock before = eventFilters();
    setFilterKind(3, kCodeNote, 0);
    setFilterKind(-1, kCodeNote, 0);
    setFilterKind(0, 145, 0);   // a channel status, not a kind code
    setFilterKind(0, 5, 0);
    setFilterRange(3, kRangeNoteKey, 1, 1, 2);
    setFilterRange(0, 14, 1, 1, 2);
    setFilterRange(0, -1, 1, 1, 2);
    EXPECT_EQ(eventFilters(), before);

    // The third argument says whether to include the range, but the record stores the opposite.
    // Any non-zero value, such as 5, is stored as exclude 0, and 0 is stored as exclude 1.
    setFilterRange(0, kRangeTick, 5, 10, 20);
    EXPECT_EQ(eventFilter(0).ranges[kRangeTick], (FilterRangeWords{10, 20, 0}));
    setFilterRange(0, kRangeTick, 0, 10, 20);
    EXPECT_EQ(eventFilter(0).ranges[kRangeTick], (FilterRangeWords{10, 20, 1}));
}

// ---- the range rules -------------------------------------------------------------------

// One case per range: an event that carries value v in the tested field.
struct RangeCase {
    const char* name;
    int range;
    // The tests also build events for low - 1 and high + 1, so both must still be valid values of
    // the field. Beats 2 to 3 use beats 1 and 4 as well; with a high bound of 4, the event for 5
    // would fall on beat 1 of the next measure.
    uint16_t low, high;                     // the range set for the case
    std::function<EventRecord(int)> event;  // event with tested value v
};

// Each event keeps its other fields inside the default ranges, so only the tested field can decide
// the outcome. The tick events start at 240, the line of beat 3, and add v; the bank events store
// v - 1 because the filter tests the bank plus one.
std::vector<RangeCase> rangeCases() {
    // 4/4 at 120 ticks a quarter: beat b starts at (b - 1) × 120.
    return {
        {"note key", kRangeNoteKey, 40, 50, [](int v) { return note(0, 0, v, 64, 10); }},
        {"note velocity", kRangeNoteVelocity, 40, 50, [](int v) { return note(0, 0, 60, v, 10); }},
        {"note duration", kRangeNoteDuration, 400, 50000,
         [](int v) { return note(0, 0, 60, 64, uint16_t(v)); }},
        {"keyaft key", kRangeKeyAftKey, 40, 50,
         [](int v) { return makeEvent(0, kStatusKeyAft, uint8_t(v), 5); }},
        {"keyaft pressure", kRangeKeyAftPressure, 40, 50,
         [](int v) { return makeEvent(0, kStatusKeyAft, 60, uint8_t(v)); }},
        {"control number", kRangeControlNumber, 40, 50,
         [](int v) { return makeEvent(0, kStatusControl, uint8_t(v), 5); }},
        {"control value", kRangeControlValue, 40, 50,
         [](int v) { return makeEvent(0, kStatusControl, 7, uint8_t(v)); }},
        {"patch number", kRangePatchNumber, 40, 50, [](int v) { return patch(v, 3); }},
        {"chanaft pressure", kRangeChanAftPressure, 40, 50,
         [](int v) { return makeEvent(0, kStatusChanAft, uint8_t(v)); }},
        {"wheel", kRangeWheel, 8000, 9000, [](int v) { return wheel(0, uint16_t(v)); }},
        {"channel", kRangeChannel, 4, 9, [](int v) { return note(0, v, 60, 64, 10); }},
        {"beat", kRangeBeat, 2, 3, [](int v) { return note(uint32_t(v - 1) * 120, 0, 60, 64, 10); }},
        {"tick", kRangeTick, 10, 20, [](int v) { return note(240 + uint32_t(v), 0, 60, 64, 10); }},
        {"patch bank", kRangePatchBank, 10, 20, [](int v) { return patch(5, v - 1); }},
    };
}

TEST_F(FilterTest, EveryRangeTestsItsFieldInclusiveAndExcludeInverts) {
    for (const RangeCase& c : rangeCases()) {
        SCOPED_TRACE(c.name);
        // Without this reset the range set for the previous case would stay active and could
        // reject the event on its own.
        resetFilter(FILTER_LIMIT, 1);
        setFilterRange(FILTER_LIMIT, c.range, 1, c.low, c.high);
        EXPECT_TRUE(limit(c.event(c.low)));
        EXPECT_TRUE(limit(c.event(c.high)));
        EXPECT_FALSE(limit(c.event(c.low - 1)));
        EXPECT_FALSE(limit(c.event(c.high + 1)));

        setFilterRange(FILTER_LIMIT, c.range, 0, c.low, c.high);
        EXPECT_FALSE(limit(c.event(c.low)));
        EXPECT_FALSE(limit(c.event(c.high)));
        EXPECT_TRUE(limit(c.event(c.low - 1)));
        EXPECT_TRUE(limit(c.event(c.high + 1)));
    }
}

TEST_F(FilterTest, MinAboveMaxMeansTheRangeTheOtherWayRound) {
    for (const RangeCase& c : rangeCases()) {
        SCOPED_TRACE(c.name);
        resetFilter(FILTER_LIMIT, 1);
        // The bounds are given in reverse. For the note key, 50..40 must still pass 40, 45 and 50
        // and reject 39 and 51, so an implementation that compares min and max directly would fail
        // at the midpoint.
        setFilterRange(FILTER_LIMIT, c.range, 1, c.high, c.low);
        EXPECT_TRUE(limit(c.event(c.low)));
        EXPECT_TRUE(limit(c.event((c.low + c.high) / 2)));
        EXPECT_TRUE(limit(c.event(c.high)));
        EXPECT_FALSE(limit(c.event(c.low - 1)));
        EXPECT_FALSE(limit(c.event(c.high + 1)));
    }
}

TEST_F(FilterTest, RangesOfOtherKindsDoNotTouchAnEvent) {
    // Every range but channel, beat and tick set to pass nothing of its kind.
    for (int r = 0; r < kFilterRangeCount; ++r)
        if (r != kRangeChannel && r != kRangeBeat && r != kRangeTick)
            setFilterRange(FILTER_LIMIT, r, 0, 0, 65535);
    // An excluded range that covers every value passes nothing, so the note is stopped by its own
    // three ranges.
    EXPECT_FALSE(limit(note(0, 0, 60, 64, 10)));
    setFilterRange(FILTER_LIMIT, kRangeNoteKey, 1, 0, 127);
    setFilterRange(FILTER_LIMIT, kRangeNoteVelocity, 1, 0, 127);
    setFilterRange(FILTER_LIMIT, kRangeNoteDuration, 1, 0, 65535);
    // Only the note ranges have been opened again. The ranges of the other kinds still pass
    // nothing, so a passing note shows that they are not consulted for it.
    EXPECT_TRUE(limit(note(0, 0, 60, 64, 10)));
    EXPECT_FALSE(limit(makeEvent(0, kStatusControl, 7, 5)));
}

TEST_F(FilterTest, AnyOctaveKeyPassesEveryOctaveOfItsClassEvenWhenExcluded) {
    for (int range : {kRangeNoteKey, kRangeKeyAftKey}) {
        resetFilter(FILTER_LIMIT, 1);
        // With the any-octave bit in the low bound, only the pitch class counts; the high bound
        // and the exclude word are ignored. Key 1 lies within 0..3 but fails, while 12, 24 and
        // every other C pass.
        setFilterRange(FILTER_LIMIT, range, 0, kFilterAnyOctave | 0, 3);   // C, "exc" on
        const auto event = [&](int key) {
            return range == kRangeNoteKey ? note(0, 0, key, 64, 10)
                                          : makeEvent(0, kStatusKeyAft, uint8_t(key), 9);
        };
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(limit(event(key)), key % 12 == 0) << "range " << range << " key " << key;
    }
}

TEST_F(FilterTest, PatchWithoutBankIsTestedAsBankZeroAndWheelZeroAs8192) {
    // A bank range of 0..0 selects patches that have no bank. A real bank 0 is compared as 1, so
    // it falls outside.
    setFilterRange(FILTER_LIMIT, kRangePatchBank, 1, 0, 0);
    EXPECT_TRUE(limit(patch(5, -1)));
    EXPECT_FALSE(limit(patch(5, 0)));
    // Filter words hold the wheel as stored, 0 to 16383, so the centre is 8192 here; the signed
    // form appears only in the dialog.
    setFilterRange(FILTER_LIMIT, kRangeWheel, 1, 8192, 8192);
    EXPECT_TRUE(limit(wheel(0, 8192)));
    EXPECT_FALSE(limit(wheel(0, 8191)));
}

TEST_F(FilterTest, BeatAndTickFollowTheMeter) {
    // Measure 1 stays in 4/4 and takes 480 ticks. From there a beat is an eighth of 60 ticks, so
    // beat 6 starts at 480 + 5 × 60 = 780, and tick 781 has tick offset 1, which the 0..0 range
    // rejects.
    engInsertMeter(ctx().song, 2, makeMeterWord(6, 3, 0));   // 6/8 from measure 2 (at 480)
    setFilterRange(FILTER_LIMIT, kRangeBeat, 1, 6, 6);
    setFilterRange(FILTER_LIMIT, kRangeTick, 1, 0, 0);
    EXPECT_TRUE(limit(note(480 + 5 * 60, 0, 60, 64, 10)));   // beat 6 of 6/8
    EXPECT_FALSE(limit(note(480 + 5 * 60 + 1, 0, 60, 64, 10)));
    EXPECT_FALSE(limit(note(3 * 120, 0, 60, 64, 10)));        // beat 4 of 4/4
}

// ---- the kind rules ----------------------------------------------------------------------

TEST_F(FilterTest, EachKindsIncludeWordDecidesForItsKind) {
    struct KindCase {
        int code;
        EventRecord event;
    };
    // The channel events use channel 3, so the status must be reduced to its kind before it is
    // compared; a test on the whole byte would miss them.
    const KindCase cases[] = {
        {kCodeNote, note(0, 3, 60, 64, 10)},
        {kCodeKeyAft, makeEvent(0, 0xA3, 60, 5)},
        {kCodeControl, makeEvent(0, 0xB3, 7, 5)},
        {kCodePatch, makeEvent(0, 0xC3, 5, 0, 0xFFFF)},
        {kCodeChanAft, makeEvent(0, 0xD3, 5)},
        {kCodeWheel, makeEvent(0, 0xE3, 0, 64)},
        {kCodeSysx, makeEvent(0, 0xF0, 2)},
        {kCodeText, makeEvent(0, 0xF3)},
        {kCodeWave, makeEvent(0, 0xF2)},
        {kCodeMci, makeEvent(0, 0xF1)},
    };
    for (const KindCase& off : cases) {
        resetFilter(FILTER_LIMIT, 1);
        // One kind is switched off at a time and all ten events are tried, so a word that wrongly
        // governs a second kind also shows up.
        setFilterKind(FILTER_LIMIT, off.code, 0);
        for (const KindCase& c : cases)
            EXPECT_EQ(limit(c.event), c.code != off.code) << "off " << off.code << ", event " << c.code;
    }
}

TEST_F(FilterTest, AnyNonZeroIncludeWordPasses) {
    // Include words act as true or false in the match but keep the number given. The dialog's
    // reset button writes 255, so a comparison with 1 would break it.
    setFilterKind(FILTER_REPLACE, kCodeNote, 255);
    EXPECT_TRUE(eventMatchesFilter(FILTER_REPLACE, note(0, 0, 60, 64, 10)));
    setFilterKind(FILTER_REPLACE, kCodeNote, -1);   // stored as 0xFFFF
    EXPECT_TRUE(eventMatchesFilter(FILTER_REPLACE, note(0, 0, 60, 64, 10)));
}

TEST_F(FilterTest, StatusesOfNoKindPassAndAKindByteOfZeroNeverMatches) {
    // With all include words at 0, an event can pass only if its status belongs to no known kind.
    // Status 0x83 has a channel but no filter kind, so it passes.
    resetFilter(FILTER_LIMIT, 0);   // every kind excluded
    EXPECT_TRUE(limit(makeEvent(0, 0x00)));   // the Lyric kind is unregistered: byte 0
    EXPECT_TRUE(limit(makeEvent(0, 0x83, 60, 0)));
    EXPECT_TRUE(limit(makeEvent(0, 0xF7)));
    EXPECT_FALSE(limit(makeEvent(0, 0xF3)));   // Text

    // The same 0xF3 event now passes because its byte no longer stands for Text, which shows that
    // special kinds are looked up in the table at match time.
    clearKindBytes();   // now no special kind is registered
    EXPECT_TRUE(limit(makeEvent(0, 0x00)));
    EXPECT_TRUE(limit(makeEvent(0, 0xF3)));
    EXPECT_FALSE(limit(makeEvent(0, 0xF0)));   // Sysx needs no registration
}

TEST_F(FilterTest, SpecialEventsHaveNoChannelBeatOrTickTest) {
    // Excluding channels 0..15 and beats 1..99 stops any event to which these tests apply. The
    // note fails, while the two special events at the same time pass because they skip them.
    setFilterRange(FILTER_LIMIT, kRangeChannel, 0, 0, 15);
    setFilterRange(FILTER_LIMIT, kRangeBeat, 0, 1, 99);
    EXPECT_TRUE(limit(makeEvent(500, 0xF0, 1)));
    EXPECT_TRUE(limit(makeEvent(500, 0xF3)));
    EXPECT_FALSE(limit(note(500, 0, 60, 64, 10)));
}

TEST_F(FilterTest, IndexOutsideTheThreeFiltersPassesEverything) {
    // All kinds are switched off first, so a pass for index 3 or -1 cannot come from the contents
    // of a real filter.
    resetFilter(-1, 0);
    EXPECT_TRUE(eventMatchesFilter(3, note(0, 0, 60, 64, 10)));
    EXPECT_TRUE(eventMatchesFilter(-1, makeEvent(0, 0xF0)));
    EXPECT_FALSE(eventMatchesFilter(FILTER_SEARCH, note(0, 0, 60, 64, 10)));
}

// ---- macro commands --------------------------------------------------------------------

TEST_F(FilterTest, MacroCommandsSetTheFilters) {
    // FALSE as the include argument is stored as exclude 1. The bounds 100 and 20 are stored in
    // the order given; a reversed pair is handled when an event is matched, not when the range is
    // set. Include words not named here keep the 0 from the leading ResetFilter.
    run("(do (ResetFilter -1 0) (SetFilterKind 1 NOTE 1) (SetFilterKind 1 SYSX 7)"
        " (SetFilterRange 1 0 FALSE 100 20) (SetFilterRange 2 2 1 65535 0))");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(eventFilter(1).include[kFilterNote], 1);
    EXPECT_EQ(eventFilter(1).include[kFilterSysx], 7);
    EXPECT_EQ(eventFilter(1).include[kFilterControl], 0);
    EXPECT_EQ(eventFilter(1).ranges[kRangeNoteKey], (FilterRangeWords{100, 20, 1}));
    EXPECT_EQ(eventFilter(2).ranges[kRangeNoteDuration], (FilterRangeWords{65535, 0, 0}));
    EXPECT_EQ(run("(ResetFilter 0 1)"), "0 ");
}

TEST_F(FilterTest, MacroArgumentErrorsSetNothing) {
    struct Case {
        const char* text;
        int error;
    };
    // Arguments are first converted to 16 bits, so only -32768 lies outside
    // -32767..32767 and every word fits 0..65535.
    const Case cases[] = {
        {"(ResetFilter -32768 1)", 14},          {"(SetFilterKind 0 NOTE -32768)", 14},
        {"(SetFilterRange 0 -32768 1 0 5)", 14}, {"(SetFilterRange 0 0 1 \"x\" 5)", 10},
        {"(ResetFilter 0)", 3},                  {"(SetFilterKind 0 NOTE)", 3},
        {"(SetFilterRange 0 0 1 0 5 6)", 3},
    };
    for (const Case& c : cases) {
        // Boxes from the previous case must go first, because boxes() is compared from its very
        // beginning.
        ui.clear();
        run(c.text);
        char head[32];
        std::snprintf(head, sizeof head, "MXL Error %03d", c.error);
        // Searching backwards from position 0 can match only there, so this is a prefix test; the
        // rest of the message is left open.
        EXPECT_EQ(boxes().rfind(head, 0), 0u) << c.text << ": " << boxes();
    }
    // No case names filter 1, so it still holds the defaults and serves as the reference for
    // filter 0.
    EXPECT_EQ(eventFilter(0), eventFilter(1));   // nothing was set
}

// ---- the dialog ------------------------------------------------------------------------

TEST_F(FilterTest, DialogFieldsShowWheelSignedAndChannelFromOne) {
    setFilterRange(FILTER_LIMIT, kRangeChannel, 1, 2, 9);
    setFilterRange(FILTER_LIMIT, kRangeWheel, 0, 8192, 16383);
    std::vector<BindingEntry> table = filterBindingTable(FILTER_LIMIT);
    using namespace filter_controls;
    // The table holds displayed values, not stored ones. Channels are shifted by one, so 2..9
    // shows as 3..10, and the wheel is shifted by 8192, so 8192..16383 shows as 0..8191.
    EXPECT_EQ(findBinding(table, kFirstMin + kRangeChannel)->value, 3);
    EXPECT_EQ(findBinding(table, kFirstMax + kRangeChannel)->value, 10);
    EXPECT_EQ(findBinding(table, kFirstMin + kRangeWheel)->value, 0);
    EXPECT_EQ(findBinding(table, kFirstMax + kRangeWheel)->value, 8191);
    EXPECT_EQ(findBinding(table, kFirstExclude + kRangeWheel)->value, 1);
    EXPECT_EQ(findBinding(table, kFirstMax + kRangeTick)->bound2, 1919);
    EXPECT_EQ(findBinding(table, kFirstExclude + kRangeChannel), nullptr);

    findBinding(table, kFirstMin + kRangeWheel)->value = -8192;
    findBinding(table, kFirstInclude + kFilterPatch)->value = 0;
    const EventFilter before = eventFilter(FILTER_LIMIT);
    ASSERT_TRUE(storeFilterBindingTable(FILTER_LIMIT, table));
    // Only the two edited fields may differ after storing. The displayed wheel value -8192 goes
    // back to 0, and all other fields must survive the trip through the table unchanged.
    EventFilter expected = before;
    expected.ranges[kRangeWheel].min = 0;
    expected.include[kFilterPatch] = 0;
    EXPECT_EQ(eventFilter(FILTER_LIMIT), expected);
}

TEST_F(FilterTest, ScriptedDialogStoresFieldsAndRecordsTheFilter) {
    // Control numbers are a base plus an index: 1100 for include boxes, 1300 for low bounds and
    // 1400 for high bounds. So c1310 and c1410 are the channel bounds, c1102 is the control kind
    // and c1301 is the lowest note velocity.
    ASSERT_TRUE(ui.addAnswers("dialog EVTFILT ok c1310=2 c1410=5 c1102=0 c1301=\"100\"\n"));
    // The recorder keeps its text between calls, so it is emptied to make the final comparison see
    // only what this dialog adds.
    clearRecordedMacro();
    EXPECT_EQ(showFilterDialog(FILTER_SEARCH), 1);
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].values.at("title"), "Event Filter - Search");
    EXPECT_EQ(ui.dialogs()[0].values.at("c1410"), "16");
    EXPECT_EQ(eventFilter(FILTER_SEARCH).ranges[kRangeChannel], (FilterRangeWords{1, 4, 0}));
    EXPECT_EQ(eventFilter(FILTER_SEARCH).ranges[kRangeNoteVelocity].min, 100);
    EXPECT_EQ(eventFilter(FILTER_SEARCH).include[kFilterControl], 0);
    // The texts start with a reset and then list only what differs from the defaults. They use
    // stored values, so the channels typed as 2 to 5 appear as 1 and 4.
    EXPECT_EQ(filterMacroTexts(FILTER_SEARCH),
              (std::vector<std::string>{"(ResetFilter 1 1)", "(SetFilterKind 1 CONTROL 0)",
                                        "(SetFilterRange 1 1 1 100 127)",
                                        "(SetFilterRange 1 10 1 1 4)"}));
    EXPECT_EQ(recordedMacroCalls(), filterMacroTexts(FILTER_SEARCH));
}

TEST_F(FilterTest, BadFieldKeepsTheDialogOpenAndStoresNothing) {
    // Channel 17 fails the check, so the dialog opens again and takes the second entry. Beat 3 is
    // typed only in the first run, which makes it the proof that a rejected run keeps its fields.
    ASSERT_TRUE(ui.addAnswers("dialog EVTFILT ok c1310=17 c1311=3\n"
                              "dialog EVTFILT ok c1310=4\n"));
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 1);
    EXPECT_EQ(ui.dialogs().size(), 2u);
    EXPECT_EQ(boxes(), "Number must be 1..16.\nPlease try again.");
    // The second run keeps what was typed in the first.
    EXPECT_EQ(eventFilter(FILTER_LIMIT).ranges[kRangeChannel].min, 3);
    EXPECT_EQ(eventFilter(FILTER_LIMIT).ranges[kRangeBeat].min, 3);

    ASSERT_TRUE(ui.addAnswers("dialog EVTFILT ok c1300=H7\n"));
    // The rejected pitch reopens the dialog, and with no entry left the host cancels it, so the
    // result is 0 and the note range keeps its defaults.
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 0);   // the retry is not scripted: Cancel
    EXPECT_EQ(ui.errors().back(), "Not a valid pitch.\nPlease try again.");
    EXPECT_EQ(eventFilter(FILTER_LIMIT).ranges[kRangeNoteKey], defaultFilterRange(kRangeNoteKey));
}

TEST_F(FilterTest, DialogCancelledOrForAnotherIndexChangesNothing) {
    const EventFilterBlock before = eventFilters();
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 0);   // unscripted: cancelled
    EXPECT_EQ(showFilterDialog(3), 0);
    // Only the first call opened a dialog; index 3 is turned away before anything is shown.
    EXPECT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(eventFilters(), before);
}

TEST_F(FilterTest, EverythingAndNothingResetTheFilterAndReloadTheFields) {
    setFilterRange(FILTER_REPLACE, kRangeNoteKey, 0, 5, 6);
    std::vector<BindingEntry> table = filterBindingTable(FILTER_REPLACE);
    // Acts on the stored filter at once, without waiting for OK, and then refills the table.
    // Included kinds get 255 here rather than the 1 that the tests' own reset uses.
    filterDialogReset(FILTER_REPLACE, table, true);
    for (uint16_t word : eventFilter(FILTER_REPLACE).include) EXPECT_EQ(word, 255);
    EXPECT_EQ(findBinding(table, filter_controls::kFirstMin + kRangeNoteKey)->value, 0);

    filterDialogReset(FILTER_LIMIT, table, false);
    for (uint16_t word : eventFilter(FILTER_LIMIT).include) EXPECT_EQ(word, 0);
    EXPECT_EQ(findBinding(table, filter_controls::kFirstInclude)->value, 0);
}

TEST_F(FilterTest, ControlsFollowTheirKindAndTheReplaceFilterLocksSome) {
    using namespace filter_controls;
    std::vector<BindingEntry> table = filterBindingTable(FILTER_LIMIT);
    // Enabling is judged by the include box in the table, not by the stored filter, so the
    // controls can follow a tick before the dialog is accepted. Channel serves several kinds and
    // stays enabled.
    findBinding(table, kFirstInclude + kFilterNote)->value = 0;
    EXPECT_FALSE(filterControlEnabled(FILTER_LIMIT, table, kFirstMin + kRangeNoteDuration));
    EXPECT_FALSE(filterControlEnabled(FILTER_LIMIT, table, kFirstExclude + kRangeNoteKey));
    EXPECT_TRUE(filterControlEnabled(FILTER_LIMIT, table, kFirstMin + kRangeKeyAftKey));
    EXPECT_TRUE(filterControlEnabled(FILTER_LIMIT, table, kFirstMin + kRangeChannel));
    EXPECT_TRUE(filterControlEnabled(FILTER_LIMIT, table, kNothing));

    // For the replace filter the include boxes, the beat and tick bounds and the exclude boxes
    // tried here are locked, though low bounds such as the wheel's can be edited. That is why the
    // first focus goes to the low note key and not to an include box.
    table = filterBindingTable(FILTER_REPLACE);
    for (int control : {int(kFirstInclude), kFirstInclude + kFilterMci, int(kNothing),
                        kFirstMin + kRangeBeat, kFirstMax + kRangeTick, kFirstExclude + kRangeWheel})
        EXPECT_FALSE(filterControlEnabled(FILTER_REPLACE, table, control)) << control;
    EXPECT_TRUE(filterControlEnabled(FILTER_REPLACE, table, kFirstMin + kRangeWheel));
    EXPECT_TRUE(filterControlEnabled(FILTER_REPLACE, table, kEverything));
    EXPECT_EQ(filterDialogFirstFocus(FILTER_REPLACE), kFirstMin + kRangeNoteKey);
}

TEST_F(FilterTest, MacroTextsSkipRangesOfExcludedKindsButNotChannelBeatTick) {
    setFilterKind(FILTER_LIMIT, kCodeWheel, 0);
    setFilterRange(FILTER_LIMIT, kRangeWheel, 1, 0, 10);
    // The bounds equal the defaults and only the exclude word differs, which is enough for the
    // range to be written out as "0 12 0 0 1919".
    setFilterRange(FILTER_LIMIT, kRangeTick, 0, 0, 1919);
    // The any-octave bit is part of the number, so E in any octave is written as 128 + 4 = 132.
    setFilterRange(FILTER_LIMIT, kRangeNoteKey, 1, kFilterAnyOctave | 4, 127);
    EXPECT_EQ(filterMacroTexts(FILTER_LIMIT),
              (std::vector<std::string>{"(ResetFilter 0 1)", "(SetFilterKind 0 WHEEL 0)",
                                        "(SetFilterRange 0 0 1 132 127)",
                                        "(SetFilterRange 0 12 0 0 1919)"}));
    // Replayed, the texts give the same filter.
    const EventFilter wanted = eventFilter(FILTER_LIMIT);
    const std::vector<std::string> texts = filterMacroTexts(FILTER_LIMIT);
    // Every include word is set to 0 first, so the replay has to bring the kinds back itself
    // through its own ResetFilter.
    resetFilter(FILTER_LIMIT, 0);
    std::string program = "(do";
    for (const std::string& text : texts) program += " " + text;
    run(program + ")");
    EventFilter replayed = eventFilter(FILTER_LIMIT);
    replayed.ranges[kRangeWheel] = wanted.ranges[kRangeWheel];   // not recorded: its kind is off
    // The replayed filter must differ before the wheel range is patched in and match after it,
    // which shows that this range is the only thing lost.
    EXPECT_NE(eventFilter(FILTER_LIMIT), wanted);
    EXPECT_EQ(replayed, wanted);
}

}  // namespace
