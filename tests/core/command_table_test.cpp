/*
 * Pins down the built-in command table: its exact contents and order, its lookups by name and by
 * command number, and the attaching of handlers to its entries. A hand-written copy of the table
 * serves as the reference, so a change to the real table has to be repeated here. Handlers live in
 * the table's own entries and outlast a single test, so the shared fixture clears them around each
 * one.
 */
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Row {
    const char* name;
    int16_t argCount;
    int16_t commandId;
};

// Stands in the argCount column for entries without a fixed argument count; real counts start at
// 0, so -1 cannot clash with one.
constexpr int16_t any = -1;

// The whole table, in its order.
const Row kExpected[] = {
    {"if", any, 0},
    {"do", any, 0},
    {"switch", any, 0},
    {"while", 2, 0},
    {"forEachEvent", 1, 0},
    {"=", 2, 0},
    {"<", 2, 0},
    {">", 2, 0},
    {"<=", 2, 0},
    {">=", 2, 0},
    {"==", 2, 0},
    {"!=", 2, 0},
    {"&&", 2, 0},
    {"||", 2, 0},
    {"+", 2, 0},
    {"-", 2, 0},
    {"*", 2, 0},
    {"/", 2, 0},
    {"%", 2, 0},
    {"+=", 2, 0},
    {"-=", 2, 0},
    {"*=", 2, 0},
    {"/=", 2, 0},
    {"%=", 2, 0},
    {"random", 2, 0},
    {"++", 1, 0},
    {"--", 1, 0},
    {"index", 0, 0},
    {"delete", 0, 0},
    {"insert", any, 0},
    {"meas", 1, 0},
    {"beat", 1, 0},
    {"tick", 1, 0},
    {"makeTime", 3, 0},
    {"SetTempo", 2, 0},
    {"GetTempo", 1, 0},
    {"DeleteTempo", 1, 0},
    {"SetMeterAndKey", 4, 0},
    {"GetMeterTop", 1, 0},
    {"GetMeterBottom", 1, 0},
    {"GetKeySig", 1, 0},
    {"DeleteMeterAndKey", 1, 0},
    {"int", any, 0},
    {"word", any, 0},
    {"long", any, 0},
    {"dword", any, 0},
    {"string", any, 0},
    {"undef", 1, 0},
    {"message", any, 0},
    {"pause", any, 0},
    {"format", any, 0},
    {"getInt", 4, 0},
    {"getWord", 4, 0},
    {"getTime", 2, 0},
    {"error", any, 0},
    {"exit", 0, 0},
    {"beep", 0, 0},
    {"include", 1, 0},
    {"delay", 1, 0},
    {"sendMIDI", any, 0},
    {"DLL", any, 0},
    {"SetCurrentTrack", 1, 0},
    {"GetCurrentTrack", 0, 0},
    {"ClearFileChanged", 0, 0},
    {"TrackDelete", 1, 0},
    {"TrackInsert", 0, 0},
    {"FileNew", any, 101},
    {"FileOpen", any, 102},
    {"FileSave", 0, 103},
    {"FileSaveAs", any, 104},
    {"FileMerge", any, 105},
    {"FileExtract", any, 106},
    {"EditCopy", any, 504},
    {"EditCut", any, 505},
    {"EditPaste", any, 506},
    {"EditPasteToTrack", any, 507},
    {"EditQuantize", any, 508},
    {"EditSlide", any, 511},
    {"EditTranspose", any, 513},
    {"EditLength", any, 510},
    {"EditControlFill", any, 605},
    {"ResetFilter", 2, 0},
    {"SetFilterKind", 3, 0},
    {"SetFilterRange", 5, 0},
    {"Play", 0, 201},
    {"Record", 0, 202},
    {"Rewind", 0, 203},
    {"GotoSearch", any, 408},
    {"GotoSearchNext", any, 409},
    {"TrackName", any, 651},
    {"TrackLoop", any, 654},
    {"TrackActive", any, 652},
    {"TrackKey+", any, 656},
    {"TrackVel+", any, 657},
    {"TrackTime+", any, 655},
    {"TrackPort", any, 659},
    {"TrackChannel", any, 660},
    {"TrackBank", any, 661},
    {"TrackPatch", any, 662},
    {"TrackVolume", any, 663},
    {"TrackPan", any, 664},
    {"TrackClone", any, 665},
    {"TrackSelect", any, 0},
    {"SettingsMetronome", any, 802},
    {"SettingsMidiThru", any, 805},
    {"SettingsMidiOut", any, 806},
    {"SettingsMidiIn", any, 804},
    {"TrackArchive", any, 653},
    {"EditRetrograde", any, 512},
    {"EditVelocityScale", any, 518},
    {"EditInterpolate", any, 509},
    {"EditFitToTime", any, 514},
    {"EditFitImprov", any, 515},
};

// The tests compare only the addresses of these two handlers and never run them. Their differing
// bodies also keep a linker that merges identical functions from giving both one address.
MxlValue* handlerA(int, uint16_t, MxlValue* result, MxlContext*, MxlList*) { return result; }
MxlValue* handlerB(int, uint16_t, MxlValue*, MxlContext*, MxlList*) { return nullptr; }

class CommandTableTest : public ::testing::Test {
protected:
    // Clearing before as well as after means a test neither inherits handlers set elsewhere in the
    // same process nor leaves its own behind.
    void SetUp() override { clearCommandHandlers(); }
    void TearDown() override { clearCommandHandlers(); }
};

TEST_F(CommandTableTest, HoldsEveryEntryInOrder) {
    const auto table = builtinTable();
    // An assertion rather than an expectation, because the loop indexes both tables by the same i
    // and would run past the shorter one.
    ASSERT_EQ(table.size(), std::size(kExpected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(table[i].name, kExpected[i].name);
        EXPECT_EQ(table[i].argCount, kExpected[i].argCount);
        EXPECT_EQ(table[i].commandId, kExpected[i].commandId);
    }
}

TEST_F(CommandTableTest, RecordedCommandsFollowSettingsMidiIn) {
    const auto table = builtinTable();
    // The highest index read below is 107 + 5 = 112, so at least 113 entries are needed.
    ASSERT_GE(table.size(), 113u);
    EXPECT_EQ(table[106].name, "SettingsMidiIn");
    const char* added[] = {"TrackArchive",    "EditRetrograde", "EditVelocityScale",
                           "EditInterpolate", "EditFitToTime",  "EditFitImprov"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(table[107 + i].name, added[i]);
        // Comparing addresses shows that the lookup returns a pointer into the table itself, not
        // to a copy. It also requires builtinTable() to hand out a view, since a copied container
        // would have other addresses.
        EXPECT_EQ(findBuiltinByName(added[i]), &table[107 + i]);
    }
}

TEST_F(CommandTableTest, OnlyPlayRecordAndRewindAreRunByTheFrame) {
    std::set<std::string> byFrame;
    for (const BuiltinEntry& entry : builtinTable())
        if (entry.runByFrame) byFrame.insert(std::string(entry.name));
    // Comparing whole sets catches a missing flag as well as an extra one, and table order plays
    // no part.
    EXPECT_EQ(byFrame, (std::set<std::string>{"Play", "Record", "Rewind"}));
}

// This also guards against duplicate names: two entries sharing one would get the same pointer
// back, and the check would fail for one of them.
TEST_F(CommandTableTest, EveryNameFindsItsOwnEntry) {
    const auto table = builtinTable();
    for (const BuiltinEntry& entry : table)
        EXPECT_EQ(findBuiltinByName(entry.name), &entry) << entry.name;
}

TEST_F(CommandTableTest, NameLookupIsExact) {
    // Near misses of real entries: changed case, an added blank, one character too many ("+++"
    // against "++"), a missing "+" ("TrackKey"), and a prefix shared by two entries ("EditFit").
    for (const char* name : {"fileopen", "FILEOPEN", "If", "File", "FileOpen ", " if", "", "+++",
                             "TrackKey", "Trackkey+", "EditFit"})
        EXPECT_EQ(findBuiltinByName(name), nullptr) << '"' << name << '"';
}

TEST_F(CommandTableTest, NumberLookupFindsTheCommandsEntry) {
    struct Case {
        int16_t commandId;
        const char* name;   // nullptr: nothing
    };
    // Number 0 must find nothing although many rows carry it, because there it means that the
    // entry has no command number. 516 and 658 are gaps between numbers in use.
    const Case cases[] = {
        {101, "FileNew"},       {102, "FileOpen"},         {201, "Play"},
        {203, "Rewind"},        {513, "EditTranspose"},    {605, "EditControlFill"},
        {653, "TrackArchive"},  {515, "EditFitImprov"},    {804, "SettingsMidiIn"},
        {0, nullptr},           {-1, nullptr},             {516, nullptr},
        {658, nullptr},         {851, nullptr},            {9999, nullptr},
    };
    for (const Case& c : cases) {
        const BuiltinEntry* entry = findBuiltinByCommand(c.commandId);
        if (!c.name) {
            EXPECT_EQ(entry, nullptr) << c.commandId;
            continue;
        }
        // Stops the test before the next line would dereference a null entry.
        ASSERT_NE(entry, nullptr) << c.commandId;
        EXPECT_EQ(entry->name, c.name);
    }
}

TEST_F(CommandTableTest, HandlersRegisterByNameOrNumber) {
    EXPECT_TRUE(setCommandHandler("EditCopy", handlerA));
    // The explicit int16_t selects the overload that takes a command number; 102 is FileOpen,
    // which is checked by name below.
    EXPECT_TRUE(setCommandHandler(int16_t{102}, handlerB));
    EXPECT_EQ(findBuiltinByName("EditCopy")->handler, handlerA);
    EXPECT_EQ(findBuiltinByName("FileOpen")->handler, handlerB);
    EXPECT_EQ(findBuiltinByName("EditCut")->handler, nullptr);

    // A null handler is a valid argument: the call still reports success and empties just that
    // entry.
    EXPECT_TRUE(setCommandHandler("EditCopy", nullptr));
    EXPECT_EQ(findBuiltinByName("EditCopy")->handler, nullptr);
}

TEST_F(CommandTableTest, OneRoutineCanServeSeveralNames) {
    for (const char* name : {"<", ">", "<=", ">=", "==", "!=", "&&", "||"})
        EXPECT_TRUE(setCommandHandler(name, handlerA));
    EXPECT_EQ(findBuiltinByName("||")->handler, handlerA);
    // "=" sits directly before "<" in the table, so this shows that registering the comparison
    // operators did not spill over to a neighbour.
    EXPECT_EQ(findBuiltinByName("=")->handler, nullptr);
}

TEST_F(CommandTableTest, RegistrationRefusesUnknownEntriesAndTheFramesCommands) {
    EXPECT_FALSE(setCommandHandler("NoSuchCommand", handlerA));
    EXPECT_FALSE(setCommandHandler(int16_t{516}, handlerA));
    EXPECT_FALSE(setCommandHandler(int16_t{0}, handlerA));   // would hit every language built-in
    EXPECT_FALSE(setCommandHandler("Play", handlerA));
    // 202 is Record, so the refusal for commands run by the frame is tested through the number as
    // well as through the name.
    EXPECT_FALSE(setCommandHandler(int16_t{202}, handlerA));
    // A false result is not enough; a refused call must also leave the table untouched.
    for (const BuiltinEntry& entry : builtinTable()) EXPECT_EQ(entry.handler, nullptr) << entry.name;
}

TEST_F(CommandTableTest, ClearingTakesEveryHandlerBack) {
    setCommandHandler("if", handlerA);
    // 653 is TrackArchive, so clearing is checked for handlers set by either route, on an entry
    // without a command number and on one with.
    setCommandHandler(int16_t{653}, handlerB);
    clearCommandHandlers();
    EXPECT_EQ(findBuiltinByName("if")->handler, nullptr);
    EXPECT_EQ(findBuiltinByName("TrackArchive")->handler, nullptr);
}

}   // namespace
