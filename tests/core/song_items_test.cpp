/*
 * Checks how region settings, file statistics and descriptive texts become named items in an
 * engine song, and how they are read back. The tests work from both ends: they call a core writer
 * and compare the raw bytes from stored(), or plant bytes with store() and see what the core
 * reader makes of short, long or inconsistent data. The later tests drive the File Info dialog
 * with scripted answers and inspect the statistics box through the recording UI host, checking
 * items, change count and beeps.
 */
#include "core/song_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/file_info.h"
#include "engine/engine.h"
#include "song_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Least significant byte first, whatever the machine's own order: 0x00123456 becomes 56 34 12 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class SongItemsTest : public SongFixture {
protected:
    SongHandle song() const { return songContext().song; }
    void store(std::string_view name, const Bytes& bytes) {
        // ASSERT leaves only this helper, so the calling test goes on after a failed store.
        ASSERT_TRUE(engSetNamedItem(song(), name, bytes.data(), uint32_t(bytes.size())));
    }
    // A missing item fails the test but still returns an empty vector, so the caller's comparison
    // fails too instead of crashing.
    Bytes stored(std::string_view name) const {
        Bytes bytes;
        EXPECT_TRUE(engGetNamedItem(song(), name, &bytes));
        return bytes;
    }
    void storeText(std::string_view name, std::string_view text) {
        store(name, Bytes(text.begin(), text.end()));
    }
};

// ---- VARSA ------------------------------------------------------------------------------

TEST_F(SongItemsTest, RegionStateIsWrittenFieldByField) {
    RegionState state;
    state.fromTime = 0x00123456;
    state.thruTime = 0x00ABCDEF;
    // 200 does not fit a signed byte, so reading it back as one would give -56 and fail the
    // comparison below.
    state.autoSaveMinutes = 200;
    state.channelTableEnabled = true;
    // Sixteen different values, 0 to 45, so that a swapped or shifted table entry shows up.
    for (int c = 0; c < 16; ++c) state.channelTable[c] = uint8_t(c * 3);
    ASSERT_TRUE(writeRegionState(song(), state));

    // From fills bytes 0 to 3 and Thru bytes 4 to 7. Byte 8 is zero, byte 9 holds the minutes and
    // bytes 10 and 11 the enabled flag. The channel table takes bytes 12 to 27, and zeros pad the
    // record to 38 bytes.
    Bytes expected = concat({le32(0x00123456), le32(0x00ABCDEF), {0, 200, 1, 0}});
    for (int c = 0; c < 16; ++c) expected.push_back(uint8_t(c * 3));
    expected.resize(38, 0);
    EXPECT_EQ(stored(kItemRegionState), expected);
    EXPECT_EQ(readRegionState(song()), state);
}

TEST_F(SongItemsTest, AbsentRegionStateReadsAsZero) {
    // Unlike file statistics, a missing region item is not reported as absent; the caller gets a
    // default state.
    EXPECT_EQ(readRegionState(song()), RegionState{});
}

TEST_F(SongItemsTest, RegionStateOfAnyLengthIsReadAsFarAsItGoes) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t from, thru;
        bool enabled;
    };
    Bytes longer = concat({le32(10), le32(20), {0, 5, 1, 0}});
    longer.resize(60, 0xEE);   // a channel table of 0xEE and trailing bytes we ignore
    // Bytes beyond the end of the item count as zero. In "Thru cut" only 0x40 and 0x01 are
    // present, which gives 0x0140. The flag is on if either of its two bytes is nonzero, so a
    // reader that looks at the low byte alone fails the fourth case.
    const Case cases[] = {
        {"empty", {}, 0, 0, false},
        {"From only", le32(77), 0, 0, false},   // Thru missing reads 0: From is brought down
        {"Thru cut", concat({le32(3), {0x40, 0x01}}), 3, 0x140, false},
        {"enabled flag in its high byte", concat({le32(1), le32(2), {0, 0, 0, 1}}), 1, 2, true},
        {"longer than 38", longer, 10, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(kItemRegionState, c.bytes);
        const RegionState state = readRegionState(song());
        EXPECT_EQ(state.fromTime, c.from);
        EXPECT_EQ(state.thruTime, c.thru);
        EXPECT_EQ(state.channelTableEnabled, c.enabled);
    }
    // These two lines rely on the last case still being stored: entry 15 is byte 27, inside the
    // 0xEE fill, and the minutes come from byte 9.
    EXPECT_EQ(readRegionState(song()).channelTable[15], 0xEE);
    EXPECT_EQ(readRegionState(song()).autoSaveMinutes, 5);
}

TEST_F(SongItemsTest, RegionTimesAreMaskedTo24BitsAndOrdered) {
    struct Case {
        uint32_t storedFrom, storedThru, from, thru;
    };
    // In the last pair Thru is masked to 0x00FFFFFF, which equals From, so neither value moves.
    const Case cases[] = {
        {0xFF000010, 0xFF000020, 0x10, 0x20},   // high bytes dropped
        {0xAB000100, 0x00000080, 0x80, 0x80},   // From after Thru comes down to Thru
        {0x00FFFFFF, 0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        // Only the eight bytes of the two times are stored; the rest of the record reads as zero.
        store(kItemRegionState, concat({le32(c.storedFrom), le32(c.storedThru)}));
        const RegionState state = readRegionState(song());
        EXPECT_EQ(state.fromTime, c.from) << std::hex << c.storedFrom;
        EXPECT_EQ(state.thruTime, c.thru) << std::hex << c.storedThru;
    }
}

// ---- FILESTATS ------------------------------------------------------------------------------

TEST_F(SongItemsTest, FileStatsAreWrittenFieldByField) {
    FileStats stats;
    stats.creationTime = 1'000'000'000;
    stats.editingSeconds = 3725;
    stats.revision = 9;
    ASSERT_TRUE(writeFileStats(song(), stats));
    // The record opens with its own length in bytes: four 32-bit fields make 16.
    EXPECT_EQ(stored(kItemFileStats), concat({le32(16), le32(1'000'000'000), le32(3725), le32(9)}));

    const std::optional<FileStats> back = readFileStats(song());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->creationTime, 1'000'000'000);
    EXPECT_EQ(back->editingSeconds, 3725u);
    EXPECT_EQ(back->revision, 9u);
    EXPECT_TRUE(back->tail.empty());
}

TEST_F(SongItemsTest, AbsentFileStatsAreNothingAndNegativeCreationTimesStayNegative) {
    EXPECT_FALSE(readFileStats(song()));
    // The creation time is signed: 0xFFFFFFF0 read as a 32-bit signed number is -16.
    store(kItemFileStats, concat({le32(16), le32(0xFFFFFFF0), le32(0), le32(1)}));
    EXPECT_EQ(readFileStats(song())->creationTime, -16);
}

TEST_F(SongItemsTest, LongerStatisticsRecordsKeepTheirUnknownFields) {
    const Bytes extra = {1, 2, 3, 4, 5, 6, 7, 8};
    // The length 24 is our 16 bytes plus the 8 extra ones, which the reader hands over in tail.
    store(kItemFileStats, concat({le32(24), le32(100), le32(5), le32(2), extra}));
    FileStats stats = *readFileStats(song());
    EXPECT_EQ(stats.tail, extra);
    // Changing one known field shows that a rewrite alters just that field and carries the tail
    // along, with the length still 24.
    stats.revision = 3;
    ASSERT_TRUE(writeFileStats(song(), stats));
    EXPECT_EQ(stored(kItemFileStats), concat({le32(24), le32(100), le32(5), le32(3), extra}));
}

TEST_F(SongItemsTest, StatisticsRecordLengthIsBoundedByTheStoredItem) {
    struct Case {
        const char* what;
        Bytes bytes;
        size_t writtenBack;
        uint32_t revision;
    };
    // The size written back is the smaller of claimed and held length, but at least 16. Claiming
    // 1000 and holding 20 gives 20; claiming 8 and holding 20 gives 8, raised to 16. In "holds 10"
    // the data ends two bytes into the editing time, so the revision reads 0.
    const Case cases[] = {
        // The length field claims more than the item holds: only what is there is kept.
        {"claims 1000, holds 20", concat({le32(1000), le32(1), le32(2), le32(3), {9, 9, 9, 9}}), 20, 3},
        {"claims 0xFFFFFFFF, holds 16", concat({le32(0xFFFFFFFF), le32(1), le32(2), le32(4)}), 16, 4},
        // A record shorter than ours is zero-filled and written back whole.
        {"holds 10", concat({le32(10), le32(1), {2, 0}}), 16, 0},
        {"holds nothing", {}, 16, 0},
        // A length field below 16 still keeps our fields, and a surplus past it is dropped.
        {"claims 8, holds 20", concat({le32(8), le32(1), le32(2), le32(5), {7, 7, 7, 7}}), 16, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(kItemFileStats, c.bytes);
        // The dereference is valid even for the empty case: an item that exists with no bytes
        // yields zeroed statistics, and only an absent item yields nothing.
        const FileStats stats = *readFileStats(song());
        EXPECT_EQ(stats.revision, c.revision);
        ASSERT_TRUE(writeFileStats(song(), stats));
        const Bytes back = stored(kItemFileStats);
        ASSERT_EQ(back.size(), c.writtenBack);
        // The length field must match the real size after the rewrite, so a false claim does not
        // survive it.
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), le32(uint32_t(c.writtenBack)));
    }
}

// ---- texts --------------------------------------------------------------------------------

TEST_F(SongItemsTest, EveryTextItemRoundTripsZeroTerminated) {
    const std::vector<std::string_view> names = {kItemTitle,  kItemSubtitle,  kItemInstructions,
                                                 kItemAuthor, kItemCopyright, kItemKeywords,
                                                 kItemComments};
    for (const std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        // An item that was never stored reads as an empty text, not as an error.
        EXPECT_EQ(readTextItem(song(), name), "");
        // The name makes each text different, so items sharing one slot would be noticed, and the
        // non-ASCII letters check that high bytes pass through unchanged.
        const std::string text = std::string(name) + " of the song, Grüße";
        ASSERT_TRUE(writeTextItem(song(), name, text));
        Bytes expected(text.begin(), text.end());
        expected.push_back(0);
        EXPECT_EQ(stored(name), expected);
        EXPECT_EQ(readTextItem(song(), name), text);
    }
}

TEST_F(SongItemsTest, TextItemsStopAtTheirFirstZero) {
    store(kItemAuthor, {'A', 'n', 0, 'x', 'y'});
    EXPECT_EQ(readTextItem(song(), kItemAuthor), "An");
    storeText(kItemAuthor, "no terminator");
    EXPECT_EQ(readTextItem(song(), kItemAuthor), "no terminator");

    // The explicit length 8 keeps the zero and the four letters after it in the view; built from
    // the bare literal, the view would end at "cut" and test nothing.
    ASSERT_TRUE(writeTextItem(song(), kItemTitle, std::string_view("cut\0here", 8)));
    EXPECT_EQ(stored(kItemTitle), (Bytes{'c', 'u', 't', 0}));
    ASSERT_TRUE(writeTextItem(song(), kItemTitle, ""));
    // An empty text is stored as its terminator alone, one byte, rather than as an item of no
    // length.
    EXPECT_EQ(stored(kItemTitle), Bytes{0});
}

TEST_F(SongItemsTest, CommentsCarryThePopUpMarkInTheirFirstCharacter) {
    struct Case {
        const char* stored;
        const char* text;
        bool popUp;
    };
    // Exactly one leading "@" is the mark and gets stripped, so "@@twice" gives the text "@twice"
    // with the flag set. A "@" after a space is ordinary text.
    const Case cases[] = {
        {"@Read me first", "Read me first", true},
        {"@@twice", "@twice", true},
        {"@", "", true},
        {"plain", "plain", false},
        {" @not first", " @not first", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(writeTextItem(song(), kItemComments, c.stored));
        const Comments comments = readComments(song());
        EXPECT_EQ(comments.text, c.text);
        EXPECT_EQ(comments.popUpOnOpen, c.popUp);
        // Writing must put the mark back in front, so that the stored text comes out identical to
        // the one started from.
        ASSERT_TRUE(writeComments(song(), comments));
        EXPECT_EQ(readTextItem(song(), kItemComments), c.stored);
    }
}

// ---- File Info ----------------------------------------------------------------------------------

FileInfo sampleInfo() {
    // Each field gets its own value so that two fields stored under each other's item would be
    // caught.
    FileInfo info;
    info.title = "Night Train";
    info.subtitle = "second take";
    info.instructions = "swing the eighths";
    info.author = "A. Writer";
    info.copyright = "(c) 2024";
    info.keywords = "blues, train";
    info.comments = {"line one\nline two", true};
    return info;
}

TEST_F(SongItemsTest, FileInfoStoresEachFieldUnderItsItem) {
    writeFileInfo(song(), sampleInfo());
    EXPECT_EQ(readTextItem(song(), kItemTitle), "Night Train");
    EXPECT_EQ(readTextItem(song(), kItemSubtitle), "second take");
    EXPECT_EQ(readTextItem(song(), kItemInstructions), "swing the eighths");
    EXPECT_EQ(readTextItem(song(), kItemAuthor), "A. Writer");
    EXPECT_EQ(readTextItem(song(), kItemCopyright), "(c) 2024");
    EXPECT_EQ(readTextItem(song(), kItemKeywords), "blues, train");
    // The pop-up flag has no item of its own; it travels as the "@" in front of the comments.
    EXPECT_EQ(readTextItem(song(), kItemComments), "@line one\nline two");
    EXPECT_EQ(readFileInfo(song()), sampleInfo());
}

TEST_F(SongItemsTest, FileInfoDialogShowsTheItemsByControl) {
    writeFileInfo(song(), sampleInfo());
    const DialogRequest request = fileInfoRequest(readFileInfo(song()), "");
    EXPECT_EQ(request.name, "FILEINFO");
    // The dialog shows the comments without the mark and passes the flag separately, as "1" in
    // c5136. With an empty path, c702 shows "(Untitled)".
    const std::map<std::string, std::string> expected = {
        {"c702", "(Untitled)"},    {"c109", "Night Train"},     {"c117", "second take"},
        {"c108", "swing the eighths"}, {"c113", "A. Writer"},   {"c115", "(c) 2024"},
        {"c114", "blues, train"},  {"c111", "line one\nline two"}, {"c5136", "1"}};
    EXPECT_EQ(request.values, expected);
    EXPECT_EQ(fileInfoRequest(FileInfo{}, "/songs/a.wrk").values.at("c702"), "/songs/a.wrk");
}

TEST_F(SongItemsTest, FileInfoOkStoresChangesAndCountsThem) {
    writeFileInfo(song(), sampleInfo());
    // The answer names only two controls; the others keep what the dialog showed, which the author
    // and comment text below confirm.
    ASSERT_TRUE(ui.addAnswers("dialog FILEINFO ok c109=\"Day Train\" c5136=0\n"));
    EXPECT_EQ(runFileInfo(), 1);
    const FileInfo info = readFileInfo(song());
    EXPECT_EQ(info.title, "Day Train");
    EXPECT_FALSE(info.comments.popUpOnOpen);
    EXPECT_EQ(info.comments.text, "line one\nline two");
    EXPECT_EQ(info.author, "A. Writer");
    // Two fields changed, but one accepted dialog counts as one change.
    EXPECT_EQ(ctx().changeCount, 1);
}

TEST_F(SongItemsTest, FileInfoWithoutChangesOrCancelledStoresNothing) {
    writeFileInfo(song(), sampleInfo());
    // The two answers are used up in order, one for each runFileInfo call. The first accepts
    // without edits; the second edits the title but cancels.
    ASSERT_TRUE(ui.addAnswers("dialog FILEINFO ok\ndialog FILEINFO cancel c109=Other\n"));
    EXPECT_EQ(runFileInfo(), 0);
    EXPECT_EQ(runFileInfo(), 0);
    EXPECT_EQ(readFileInfo(song()), sampleInfo());
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(ui.dialogs().size(), 2u);
}

class SongItemsStatsTest : public SongItemsTest {
protected:
    void SetUp() override {
        SongItemsTest::SetUp();
        // The value is copied into a string before setenv, which may invalidate the pointer that
        // getenv returned. Fixing the zone to UTC makes the expected calendar lines the same on
        // every machine.
        const char* tz = std::getenv("TZ");
        if (tz) savedTz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        // The optional tells an unset variable from an empty one, so that the environment is put
        // back exactly; tzset then makes the C library pick up the restored zone.
        if (savedTz) ::setenv("TZ", savedTz->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        SongItemsTest::TearDown();
    }
    std::optional<std::string> savedTz;
};

TEST_F(SongItemsStatsTest, CreationTimeReadsLikeACalendarLine) {
    // A one-digit day is padded with a space, which keeps the line at a fixed width.
    EXPECT_EQ(creationTimeText(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(creationTimeText(741456548), "Wed Jun 30 16:09:08 1993");
    EXPECT_EQ(creationTimeText(1718000000), "Mon Jun 10 06:13:20 2024");
}

TEST_F(SongItemsStatsTest, StatsBoxShowsTimesRevisionAndEvents) {
    FileStats stats;
    stats.creationTime = 741456548;
    stats.editingSeconds = 3725;   // 1 h 2 min 5 s
    stats.revision = 12;
    EXPECT_EQ(fileStatsText(stats, 345),
              "Created Wed Jun 30 16:09:08 1993\n\nEditing time:  01:02:05\nRevision:  12\nEvents:  345");
    // Hours are not folded into days or cut to two digits: 360059 seconds read as 100:00:59.
    stats.editingSeconds = 100 * 3600 + 59;
    EXPECT_NE(fileStatsText(stats, 0).find("Editing time:  100:00:59\n"), std::string::npos);
}

TEST_F(SongItemsStatsTest, StatsButtonCountsTheEventsOfEveryTrackOrBeeps) {
    // The song has no statistics item yet, so the call returns false and beeps once instead of
    // showing a box.
    EXPECT_FALSE(showFileStats());
    EXPECT_EQ(ui.beeps(), std::vector<BeepKind>{BeepKind::plain});
    EXPECT_TRUE(ui.boxes().empty());

    // Three events in each of two tracks make the 6 expected below. The gap between slots 0 and 7
    // checks that counting does not stop at an empty slot.
    for (const int n : {0, 7}) {
        const TrackHandle track = addTrack(n);
        for (uint32_t t = 0; t < 3; ++t) {
            const EventRecord note = makeEvent(t * 10, 0x90, 60, 100, 5);
            engInsertEvent(track, &note);
        }
    }
    FileStats stats;
    stats.revision = 2;
    ASSERT_TRUE(writeFileStats(song(), stats));
    EXPECT_TRUE(showFileStats());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].box.caption, "File Statistics");
    EXPECT_NE(ui.boxes()[0].box.text.find("Revision:  2\nEvents:  6"), std::string::npos);
}

}  // namespace
