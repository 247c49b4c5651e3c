/*
 * Checks the lookup of program texts by number, and the cutting of UTF-8 text to a byte limit.
 * Sampled pairs of number and text pass through one helper that asks all three lookups about each
 * pair, while further tests walk the whole table to check its order, number range and characters.
 * The table is only read, so no test depends on another having run. Rewording a sampled text in
 * the table means rewording it here too.
 */
#include "core/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TextCase {
    int number;
    std::string_view text;
};

// Texts the rest of the program relies on, a few from every part of it.
const TextCase kKnownTexts[] = {
    // start-up and shutdown
    {1, "Out of memory."},
    {1084,
     "Requires version 4.00 or higher of OMKSEQ40.DLL.\nPress OK to exit, then try running Lumeno Setup "
     "again."},
    {1086, "Another program is using OMKSEQ.DLL and is 'asleep'.\nCannot run.\n\nPress OK to exit.\n"},
    {1293, "Unknown command-line option: '%c'"},
    {1294, "Normal"},
    {1412, "CRITICAL PROBLEM"},
    // MXL program files and pause
    {3, "Cannot load file."},
    {1071, "MXL file is too large"},
    {1256, "MXL (pause)"},
    {1257, "MXL (*.MXL)^*.MXL"},
    // undo and track commands
    {1015, "Insert Event"},
    {1147, "Modify Event"},
    {17, "Starting Pan Value (-1 for none, 64 for center):"},
    {20, "Cannot clone events to a non-empty track."},
    {22, "Track Name:"},
    {67, "Cannot allocate new track"},
    {80, "Bank Number (0 for none):"},
    // settings files
    {33, "Cannot write to profile file."},
    {1398, "Options"},
    // frame window and status-line help
    {1088, "Can accept only one file at a time."},
    {1091, "%s - Track %d"},
    {1092, " - multiple tracks"},
    {1093, "Using sequencer engine version %d.%02d"},
    {101, "Start a new, blank work"},
    {112, "Open this file"},
    {115, "Open this file"},
    {515, "'Rein in' free-form, rubato material to the Measure:Beat:Tick grid"},
    {853, "Answers to common questions "},
    {858, "How to use Help"},
    // song files and auto save
    {27, "Windows is out of timers.  WARNING: Auto Save is disabled."},
    {1238,
     "*.wrk;*.mid;*.mff^*.wrk;*.mid;*.mff^Lumeno (*.wrk)^*.wrk^MIDI File (*.mid;*.mff)^*.mid;*.mff^"
     "Template (*.tpl)^*.tpl"},
    {1269, ".wrk"},
    {1274, "\\*.TPL"},
    {1275, "\\AUTOSAVE.WRK"},
    // message box and progress box
    {1297, "Error"},
    {1298, "%3d%% done"},
    {1341, "OK"},
    {1346, "&Help"},
    {1347, "&Yes"},
    {1350, "Ms Sans Serif"},
    // dialog runner and pick dialogs
    {23, "Number must be %u..%u."},
    {24, "Number must be %d..%d."},
    {69, "From must be less than Thru.\nPlease try again."},
    {1331, "Help"},
    {1454, "<blank>"},
    {1174, "<Now>"},
    {1178, "<End>"},
    {1332, "-none-"},
    // Track/Measure view and its measure pane
    {1033, "Insert Track"},
    {1239, "Track %d - "},
    {1240, " "},
    {1253, "Size"},
    {58, "Drag selected measures to new position"},
    {1255, "Delete hole, too?"},
    // piano roll, staff
    {949, "Whole"},
    {957, "32nd Triplet"},
    {1356, "S&nap.."},
    {1136, "Octave-treble"},
    {1012, "The Staff view cannot handle meters that are longer than 16 quarter notes"},
    {1129, "Cannot add another staff: maximum of %d already in use"},
    // event list, controllers, tempo
    {1302, "Contrl"},
    {1310, "Meas:Beat:Tick"},
    {1317, "???"},
    {1108, "Only one track is selected for Event List view."},
    {1288, "%-13s %-5d "},
    {1018, "Erase Controllers"},
    {1019, "Draw Tempos"},
    // meter/key, markers, sysx, faders
    {907, "7 Flats (C-Flat)"},
    {914, "C"},
    {921, "7 Sharps (C-Sharp)"},
    {40, "A song needs at least one Meter."},
    {1353, "Lk"},
    {57, "You cannot do that during playback or recording."},
    {923, "&Send "},
    {1159, "Sending bank %d, %lu bytes sent (total %lu)."},
    {1169, "<empty>"},
    {1022, "Fader Snapshot"},
    {1418, "solo"},
    // wave events
    {4, "Cannot save file."},
    {1105, "**Bad wave data!"},
    {1408, "%u.%02u sec %u.%03u"},
    {1409, "kHz %s %u-bit %s, %uK"},
    // transport, step record, settings, special events, control bar
    {995, "Not enough memory on your sound card to hold all the patches used in this song"},
    {1006, "Sequencer engine would not stop playback."},
    {31, "Step Size"},
    {96, "Locked markers will be moved to reflect your new SMPTE offset."},
    {1397, "Cannot play wave event."},
    {53, "Tempo Ratio"},
    {1284, "Thru"},
    // instruments
    {1060, "Patch 100..127"},
    {1062, "Instrument is being used by one or more port/channels!\n\nDelete anyway?"},
    {1152, "Import Instrument Definitions"},
    {1179, "<none>"},
};

// MXL error code n has text 1423 + n.
const TextCase kMxlErrorTexts[] = {
    {1424, "Syntax error"},
    {1425, "Divide by zero"},
    {1426, "Wrong number of arguments"},
    {1427, "Unknown procedure"},
    {1428, "Unknown variable"},
    {1429, "Attempt to change constant"},
    {1430, "Out of memory"},
    {1431, "Expected closing quote"},
    {1432, "Expression too complex"},
    {1433, "Types do not match"},
    {1434, "Variable redefined"},
    {1435, "Evaluation stack overflow"},
    {1436, "Code stack overflow"},
    {1437, "Value out of range"},
    {1438, "Valid only in (forEachEvent), or, body expression"},
    {1439, "Not valid in (forEachEvent), or, body expression"},
    {1440, "Program called (error):"},
    {1441, "Miscellaneous error"},
    {1442, "Mismatched parentheses"},
    {1443, "'undef' of undefined variable"},
    {1444, "Program called (exit)"},
    {1445, "User pressed Cancel"},
    {1446, "Cannot open include file"},
    {1447, "Command is disabled on the menu"},
    {1448, "Cannot load Dynamic Link Library"},
    {1449, "Proc does not exist in Dynamic Link Library"},
};

// Song file error code c has text 69 + c.
const TextCase kFileErrorTexts[] = {
    {70, "Out of memory"},
    {71, "There was a problem reading or writing the file."},
    {72, "General error"},
    {73, "Not a Lumeno format file"},
    {74, "Not a MIDI File"},
    {75, "Not a MIDI File Format 0 or 1 file"},
    {76, "Cannot find or open file"},
    {77, "Not a binary System Exclusive file"},
    {78, "Cannot read file"},
    {79, "Cannot write file -- disk may be full"},
};

// Holds textOf and loadText to the same expected text, so the two cannot drift apart for a sampled
// number. EXPECT carries on after a failure and the trace adds the number, so one run lists each
// wrong text.
void expectTexts(std::span<const TextCase> cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_TRUE(hasText(c.number));
        EXPECT_EQ(textOf(c.number), c.text);
        EXPECT_EQ(loadText(c.number), c.text);
    }
}

TEST(StringTable, KnownNumbersGiveTheirExactTexts) { expectTexts(kKnownTexts); }

// The order of these entries matters because a code is an offset: code 2 is 1423 + 2 = 1425,
// "Divide by zero". An entry inserted in the middle would shift the meaning of the codes after it.
// The gap at 1450 marks the end of the run, after code 26.
TEST(StringTable, MxlErrorTextsFollowTheErrorCodes) {
    expectTexts(kMxlErrorTexts);
    // One blank, not an empty text: the test of the whole table below refuses empty entries.
    EXPECT_EQ(textOf(1423), " ");   // code 0, never raised
    EXPECT_FALSE(hasText(1450));
}

TEST(StringTable, FileErrorTextsFollowTheErrorCodes) { expectTexts(kFileErrorTexts); }

// An unknown number is no error: hasText says false and both lookups give an empty text.
TEST(StringTable, UnknownNumbersGiveEmptyTexts) {
    // These probe gaps inside the table and both sides of its range. 70000 does not fit 16 bits
    // and would become 4464 if narrowed, as -1 would become 65535; -1423 would hit a real entry if
    // its sign were dropped.
    for (int number : {0, -1, 2, 9, 1000, 1450, 65535, 70000, -1423}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(hasText(number));
        EXPECT_TRUE(textOf(number).empty());
        EXPECT_EQ(loadText(number), "");
    }
}

TEST(StringTable, EntriesAreSortedAndEachNumberAppearsOnce) {
    const auto entries = stringTableEntries();
    // An empty table would let the loop below pass without checking a thing, so stop here.
    ASSERT_FALSE(entries.empty());
    // With >= as the test, the search stops at the first neighbours that do not strictly rise, so
    // 7, 5 and 5, 5 are both caught in one pass.
    const auto repeated = std::ranges::adjacent_find(
        entries, [](const StringTableEntry& a, const StringTableEntry& b) { return a.number >= b.number; });
    // The message is built only when the check fails. At that point repeated is not end(), so
    // reading its number is valid.
    EXPECT_TRUE(repeated == entries.end()) << "out of order or repeated near " << repeated->number;
    for (const StringTableEntry& entry : entries) {
        EXPECT_GE(entry.number, 0);
        EXPECT_LE(entry.number, 65535);
        EXPECT_FALSE(entry.text.empty()) << entry.number;
    }
}

TEST(StringTable, EveryEntryIsFoundByItsNumber) {
    for (const StringTableEntry& entry : stringTableEntries()) {
        ASSERT_TRUE(hasText(entry.number)) << entry.number;
        // Comparing data pointers instead of characters proves that textOf returns a view of the
        // table's own storage; a copy with equal characters would fail.
        ASSERT_EQ(textOf(entry.number).data(), entry.text.data()) << entry.number;
    }
}

// Guards against escapes left in the table as written: a line break stored as a backslash and an n
// would show up as a surplus backslash.
TEST(StringTable, EscapesAreDecoded) {
    // Only these texts hold a backslash of their own, as their first character.
    const std::vector<int> withBackslash = {1274, 1275};
    for (const StringTableEntry& entry : stringTableEntries()) {
        SCOPED_TRACE(entry.number);
        const auto backslashes = std::ranges::count(entry.text, '\\');
        if (std::ranges::find(withBackslash, entry.number) != withBackslash.end()) {
            EXPECT_EQ(backslashes, 1);
            EXPECT_EQ(entry.text.front(), '\\');
        } else {
            EXPECT_EQ(backslashes, 0);
        }
        EXPECT_EQ(entry.text.find('"'), std::string_view::npos);
        // The line break is the only control character allowed. The cast matters where char is
        // signed: a byte such as 0xE9 would be negative there and fail the comparison with 0x20.
        for (char c : entry.text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    }
    EXPECT_EQ(std::ranges::count(textOf(1037), '\n'), 3);
    EXPECT_EQ(textOf(1086).back(), '\n');
}

// Loads two texts before looking at either, so a buffer shared between calls would show the second
// text in first. Writing to first then proves that neither the table nor a later load sees the
// change.
TEST(StringTable, LoadTextGivesEachCallerItsOwnCopy) {
    std::string first = loadText(1297);
    const std::string second = loadText(1298);
    EXPECT_EQ(first, "Error");
    EXPECT_EQ(second, "%3d%% done");
    first[0] = 'X';
    EXPECT_EQ(loadText(1297), "Error");
    EXPECT_EQ(textOf(1297), "Error");
}

TEST(StringTable, QuestionsLongerThanABoxLineStayWhole) {
    // The low-memory question is longer than 128 characters; textOf keeps all of it.
    const std::string_view question = textOf(1037);
    EXPECT_GT(question.size(), 128u);
    EXPECT_TRUE(question.ends_with("previous actions up to this point."));
    EXPECT_EQ(loadText(1037), question);
}

// Extends the agreement of textOf and loadText from the samples to the whole table, as far as
// length goes. A text of exactly the limit still passes.
TEST(StringTable, NoStoredTextIsCutByLoadText) {
    for (const StringTableEntry& entry : stringTableEntries())
        EXPECT_LE(entry.text.size(), kMaxLoadedTextBytes) << entry.number;
}

// The text is an owned std::string because several cases are joined at run time; a view of such a
// temporary would dangle.
struct CutCase {
    std::string text;
    std::size_t maxBytes;
    std::size_t expectedBytes;
};

// The limit counts bytes, but a cut may fall only between characters. 254 letters and a two-byte é
// make 256 bytes; a limit of 255 would keep half of the é, so the cut steps back to 254. With 253
// letters the é ends at 255 and stays. When not even the first character fits, the result is
// empty.
TEST(StringTable, CutKeepsUtf8CharactersWhole) {
    const std::string a254(254, 'a');
    const std::string a253(253, 'a');
    const CutCase cases[] = {
        {"", 255, 0},
        {std::string(255, 'a'), 255, 255},
        {std::string(300, 'a'), 255, 255},
        {a254 + "\xC3\xA9", 255, 254},                  // two-byte é would end at 256
        {a253 + "\xC3\xA9", 255, 255},                  // é fits exactly
        {a253 + "\xE2\x82\xAC", 255, 253},              // three-byte €
        {a254 + "\xF0\x9D\x84\x9E" + "x", 255, 254},    // four-byte musical symbol
        {"\xC2\xB6\xC2\xB6", 3, 2},                     // two pilcrows
        {"\xE2\x82\xAC", 2, 0},                         // no whole character fits
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string_view cut = cutUtf8Text(c.text, c.maxBytes);
        EXPECT_EQ(cut.size(), c.expectedBytes);
        EXPECT_EQ(cut, std::string_view(c.text).substr(0, c.expectedBytes));
    }
}

}  // namespace
