/*
 * Tests a dialog that lists the "key=value" lines of one section from either of two INI files and
 * lets the user change or delete them. Choosing a file or line fills the option and value fields;
 * set() and remove() check the fields, write to disk and then refill the list. Refusals and
 * failures reach the user through the UI host, so the fixture installs a HeadlessUiHost that
 * records beeps and error messages. The tests compare the dialog's state, that record and the
 * bytes of the files.
 */
#include "core/init_files_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/ui_host.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;
using SetOutcome = InitFilesDialog::SetOutcome;
using DeleteOutcome = InitFilesDialog::DeleteOutcome;

// The keys are out of order and differ in case, so the sorted list cannot be mistaken for file
// order. Zeta belongs to another section and must not be listed.
constexpr std::string_view kProgramFile =
    "; my settings\n"
    "[Orvane]\n"
    "beta=2\n"
    "Alpha=1\n"
    "Gamma=x=y\n"
    "\n"
    "[Other]\n"
    "Zeta=9\n";

class InitFilesDialogTest : public ::testing::Test {
protected:
    // LUMENO_HOME points at the temporary folder, so a dialog built without paths finds these two
    // files instead of the user's own settings.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "init_files_dialog_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        const char* home = std::getenv("LUMENO_HOME");
        // The old value is copied because setenv may invalidate the pointer from getenv. The
        // optional keeps "not set" apart from "set but empty", so TearDown can restore either
        // state.
        savedHome = home ? std::optional<std::string>(home) : std::nullopt;
        ::setenv("LUMENO_HOME", dir.c_str(), 1);
        program = dir / "VELMIX.INI";
        engine = dir / "OMKSEQ.INI";
        put(program, kProgramFile);
        put(engine, "[Options]\nPorts=2\n");
        setUiHost(&host);
    }
    void TearDown() override {
        // The host is a member of the fixture, so the global pointer has to be cleared before the
        // fixture is destroyed.
        setUiHost(nullptr);
        if (savedHome) ::setenv("LUMENO_HOME", savedHome->c_str(), 1);
        else ::unsetenv("LUMENO_HOME");
        std::error_code error;
        fs::remove_all(dir, error);
    }

    static void put(const fs::path& file, std::string_view bytes) { std::ofstream(file, std::ios::binary) << bytes; }
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    HeadlessUiHost host{true};
    std::optional<std::string> savedHome;
    fs::path dir, program, engine;
};

// Sorting ignores case: in plain byte order "beta" would come after "Gamma=x=y".
TEST_F(InitFilesDialogTest, OpensOnTheProgramFileSortedWithTheFirstLineSelected) {
    const InitFilesDialog dialog;   // the per-user files
    EXPECT_EQ(InitFilesDialog::kProgramFileLabel, "VELMIX.INI");
    EXPECT_EQ(dialog.file(), InitFile::Program);
    EXPECT_EQ(dialog.lines(), (Lines{"Alpha=1", "beta=2", "Gamma=x=y"}));
    EXPECT_EQ(dialog.selection(), 0u);
    EXPECT_EQ(dialog.option(), "Alpha");
    EXPECT_EQ(dialog.value(), "1");
}

TEST_F(InitFilesDialogTest, SelectingSplitsAtTheFirstEqualsSign) {
    InitFilesDialog dialog(program, engine);
    dialog.select(2);
    EXPECT_EQ(dialog.option(), "Gamma");
    EXPECT_EQ(dialog.value(), "x=y");
    dialog.select(std::nullopt);
    EXPECT_EQ(dialog.selection(), std::nullopt);
    EXPECT_EQ(dialog.option(), "");
    EXPECT_EQ(dialog.value(), "");
    dialog.select(3);   // past the end: nothing
    EXPECT_EQ(dialog.selection(), std::nullopt);
}

TEST_F(InitFilesDialogTest, LongLinesAreCutButTheFieldsHoldTheWholeValue) {
    // 150 two-byte characters: the cut must not split one.
    std::string value;
    for (int i = 0; i < 150; ++i) value += "\xC3\xA9";
    put(program, "[Orvane]\nLong1=" + value + "\n");
    InitFilesDialog dialog(program, engine);
    ASSERT_EQ(dialog.lines().size(), 1u);
    const std::string line = dialog.lines()[0];
    // "Long1=" takes 6 bytes and 60 two-byte characters take 120, which makes 126. The next
    // character would end at byte 128, so the line stops one byte early instead of holding half a
    // character.
    EXPECT_LE(line.size(), InitFilesDialog::kMaxLineBytes);
    EXPECT_EQ(line, "Long1=" + value.substr(0, 120));   // byte 127 would split a character
    EXPECT_EQ(dialog.value(), value);

    // Set writes back what the field holds, not the cut line.
    dialog.setValue(dialog.value());
    ASSERT_EQ(dialog.set(), SetOutcome::Written);
    EXPECT_EQ(IniFile(program).readString("Orvane", "Long1"), value);
}

TEST_F(InitFilesDialogTest, SwitchingFilesRefillsAndSelectsTheFirstLine) {
    InitFilesDialog dialog(program, engine);
    dialog.chooseFile(InitFile::Engine);
    EXPECT_EQ(dialog.lines(), (Lines{"Ports=2"}));
    EXPECT_EQ(dialog.option(), "Ports");
    dialog.chooseFile(InitFile::Program);
    EXPECT_EQ(dialog.lines().size(), 3u);

    // The engine file was listed a moment ago, so an empty list here shows that chooseFile reads
    // the disk again and keeps no earlier copy.
    fs::remove(engine);
    dialog.chooseFile(InitFile::Engine);
    EXPECT_TRUE(dialog.lines().empty());
    EXPECT_EQ(dialog.selection(), std::nullopt);
    EXPECT_EQ(dialog.option(), "");
}

// Leaving the option field looks for a key that matches as a whole, ignoring case. A match selects
// its line and loads its value but leaves the typed spelling alone. Without a match nothing
// changes, so a value already typed for a new key is not lost.
TEST_F(InitFilesDialogTest, LeavingOptionFindsTheTypedKeyAndKeepsTheTyping) {
    InitFilesDialog dialog(program, engine);
    dialog.setOption("GAMMA");
    dialog.leaveOption();
    EXPECT_EQ(dialog.selection(), 2u);
    EXPECT_EQ(dialog.value(), "x=y");
    EXPECT_EQ(dialog.option(), "GAMMA");

    dialog.setOption("Gam");   // a prefix of a key is not that key
    dialog.setValue("typed");
    dialog.leaveOption();
    EXPECT_EQ(dialog.selection(), 2u);
    EXPECT_EQ(dialog.value(), "typed");
}

// The option is trimmed before it is written. Delta goes to the end of its section in the file,
// but sorts between beta and Gamma in the list, so it is selected at index 2.
TEST_F(InitFilesDialogTest, SetWritesRefillsAndSelectsTheKey) {
    InitFilesDialog dialog(program, engine);
    dialog.setOption("  Delta ");
    dialog.setValue("a=b");
    ASSERT_EQ(dialog.set(), SetOutcome::Written);
    EXPECT_EQ(dialog.lines(), (Lines{"Alpha=1", "beta=2", "Delta=a=b", "Gamma=x=y"}));
    EXPECT_EQ(dialog.selection(), 2u);
    EXPECT_EQ(dialog.option(), "Delta");
    EXPECT_EQ(dialog.value(), "a=b");
    EXPECT_EQ(contents(program),
              "; my settings\n[Orvane]\nbeta=2\nAlpha=1\nGamma=x=y\nDelta=a=b\n\n[Other]\nZeta=9\n");

    // Another spelling of a key changes that key.
    dialog.setOption("ALPHA");
    dialog.setValue("5");
    ASSERT_EQ(dialog.set(), SetOutcome::Written);
    EXPECT_EQ(dialog.lines(), (Lines{"Alpha=5", "beta=2", "Delta=a=b", "Gamma=x=y"}));
    EXPECT_EQ(dialog.selection(), 0u);
    // After the refill the field shows the spelling stored in the file, not the typed "ALPHA".
    EXPECT_EQ(dialog.option(), "Alpha");
    EXPECT_TRUE(host.beeps().empty());
}

// The section depends on the chosen file: [Options] in the engine file, [Orvane] in the program
// file.
TEST_F(InitFilesDialogTest, SetInTheEngineFileWritesItsOptionsSection) {
    InitFilesDialog dialog(program, engine);
    dialog.chooseFile(InitFile::Engine);
    dialog.setOption("Buffers");
    dialog.setValue("16");
    ASSERT_EQ(dialog.set(), SetOutcome::Written);
    EXPECT_EQ(contents(engine), "[Options]\nPorts=2\nBuffers=16\n");
    EXPECT_EQ(contents(program), kProgramFile);
}

struct RefusedSet {
    std::string_view option;
    std::string_view value;
    SetOutcome outcome;
};

// Blanks are trimmed before the checks, so "   " counts as empty and " [x" as a bad name. Each
// refusal gives one beep and leaves the file alone; host.clear() makes the count start again for
// every row.
TEST_F(InitFilesDialogTest, SetRefusesWhatWouldBreakTheFile) {
    const RefusedSet cases[] = {
        {"", "1", SetOutcome::EmptyOption},
        {"   ", "1", SetOutcome::EmptyOption},
        {"a=b", "1", SetOutcome::BadOption},
        {"[Other]", "1", SetOutcome::BadOption},
        {" [x", "1", SetOutcome::BadOption},
        {";note", "1", SetOutcome::BadOption},
        {"two\nlines", "1", SetOutcome::BadOption},
        {"cr\rkey", "1", SetOutcome::BadOption},
        {"Alpha", "one\ntwo", SetOutcome::BadValue},
        {"Alpha", "one\rtwo", SetOutcome::BadValue},
    };
    InitFilesDialog dialog(program, engine);
    for (const RefusedSet& c : cases) {
        host.clear();
        dialog.setOption(std::string(c.option));
        dialog.setValue(std::string(c.value));
        EXPECT_EQ(dialog.set(), c.outcome) << c.option;
        EXPECT_EQ(host.beeps().size(), 1u) << c.option;
        EXPECT_EQ(contents(program), kProgramFile) << c.option;
    }
}

// A selected line is required even when the option field names an existing key.
TEST_F(InitFilesDialogTest, DeleteWithNothingSelectedBeepsAndChangesNothing) {
    InitFilesDialog dialog(program, engine);
    dialog.select(std::nullopt);
    dialog.setOption("Alpha");   // typed, but no line chosen
    EXPECT_EQ(dialog.remove(), DeleteOutcome::NothingSelected);
    EXPECT_EQ(host.beeps().size(), 1u);
    EXPECT_EQ(contents(program), kProgramFile);
}

// The new selection is the deleted index minus one, but not below 0: deleting index 1 selects 0,
// and deleting index 0 selects the new first line. With no line left the selection is empty and
// the fields are cleared.
TEST_F(InitFilesDialogTest, DeleteSelectsTheLineBeforeTheDeletedOne) {
    InitFilesDialog dialog(program, engine);
    dialog.select(1);   // beta
    ASSERT_EQ(dialog.remove(), DeleteOutcome::Deleted);
    EXPECT_EQ(dialog.lines(), (Lines{"Alpha=1", "Gamma=x=y"}));
    EXPECT_EQ(dialog.selection(), 0u);
    EXPECT_EQ(dialog.option(), "Alpha");
    EXPECT_EQ(contents(program), "; my settings\n[Orvane]\nAlpha=1\nGamma=x=y\n\n[Other]\nZeta=9\n");

    ASSERT_EQ(dialog.remove(), DeleteOutcome::Deleted);   // the first line: the new first is selected
    EXPECT_EQ(dialog.lines(), (Lines{"Gamma=x=y"}));
    EXPECT_EQ(dialog.selection(), 0u);
    EXPECT_EQ(dialog.option(), "Gamma");

    ASSERT_EQ(dialog.remove(), DeleteOutcome::Deleted);
    EXPECT_TRUE(dialog.lines().empty());
    EXPECT_EQ(dialog.selection(), std::nullopt);
    EXPECT_EQ(dialog.option(), "");
    EXPECT_EQ(IniFile(program).readString("Other", "Zeta"), "9");
}

// The option field decides which key goes, not the selected line. The new selection also follows
// the deleted key: beta was at index 1, so 0 is selected, where counting from Gamma at index 2
// would give 1.
TEST_F(InitFilesDialogTest, DeleteRemovesTheKeyNamedInOption) {
    InitFilesDialog dialog(program, engine);
    dialog.select(2);          // Gamma
    dialog.setOption("beta");  // but beta typed
    ASSERT_EQ(dialog.remove(), DeleteOutcome::Deleted);
    EXPECT_EQ(dialog.lines(), (Lines{"Alpha=1", "Gamma=x=y"}));
    EXPECT_EQ(dialog.selection(), 0u);   // the line before beta's

    dialog.setOption("=");
    EXPECT_EQ(dialog.remove(), DeleteOutcome::BadOption);
    EXPECT_EQ(dialog.lines().size(), 2u);
}

// A failed write shows an error message through the host, and the list is not refilled, so the
// user's typing is still there for another try.
TEST_F(InitFilesDialogTest, FailedSetShowsMessage33AndKeepsTheFields) {
    fs::remove(program);
    fs::create_directory(program);   // cannot be written, even by root
    InitFilesDialog dialog(program, engine);
    EXPECT_TRUE(dialog.lines().empty());
    dialog.setOption("Alpha");
    dialog.setValue("2");
    EXPECT_EQ(dialog.set(), SetOutcome::NotWritten);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0], "Cannot write to profile file.");
    EXPECT_EQ(dialog.option(), "Alpha");
    EXPECT_EQ(dialog.value(), "2");
}

}  // namespace
