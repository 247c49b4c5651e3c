// The Tools item and the virtual piano: what starts, with which arguments,
// without a shell, and what the user hears or reads when it cannot start.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/command_dispatch.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "core/ui_host.h"
#include "shell/tools_entry.h"
#include "shell/virtual_piano.h"
#include "tests/shell/qt_test_env.h"
#include "tests/shell/scratch_home.h"

namespace fs = std::filesystem;

namespace {

// Checks how a configured tool line becomes a program with arguments, and what starting a tool or
// the piano reports back. The parsing tests call parseToolEntry and toolCommand directly. The
// fixture's tests write Tool0 into a scratch ini for startTool, or pass hooks to
// runVirtualPianoCommand. A headless host set in SetUp records beeps and error texts, and TearDown
// puts the shared host and song context back.
TEST(ToolEntry, NeedsASemicolonWithSomethingAfterIt) {
    const struct {
        const char* value;
        std::optional<ToolEntry> entry;
    } cases[] = {
        {"&Notes;gedit --new", ToolEntry{"&Notes", "gedit --new"}},
        {"Mixer;alsamixer;x", ToolEntry{"Mixer", "alsamixer;x"}},
        {";gedit", ToolEntry{"", "gedit"}},
        {"Notes gedit", std::nullopt},
        {"Notes;", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseToolEntry(c.value), c.entry) << c.value;
}

TEST(ToolEntry, TheCommandLineIsSplitWithoutAShellAndTheProgramPathComesLast) {
    // The blank in this path shows that it is added as one finished argument, not joined to the
    // line and split with it.
    const QString program = "/opt/Lumeno 3/bin/velmix";
    const struct {
        const char* line;
        const char* program;
        QStringList arguments;
    } cases[] = {
        {"gedit --new", "gedit", {"--new", program}},
        {"\"/opt/My Tool/run\" -x \"a b\"", "/opt/My Tool/run", {"-x", "a b", program}},
        {"ls; rm -rf ~", "ls;", {"rm", "-rf", "~", program}},
        {"  mixer  ", "mixer", {program}},
        {"echo $HOME", "echo", {"$HOME", program}},
    };
    // Quotes group words and are dropped: the second line gives the program /opt/My Tool/run and
    // the arguments -x, "a b" and the program path. A semicolon or $HOME stays plain text.
    for (const auto& c : cases) {
        const std::optional<ToolCommand> command = toolCommand(c.line, program);
        // Stops the test here on an empty result, since the next lines dereference it.
        ASSERT_TRUE(command) << c.line;
        EXPECT_EQ(command->program, c.program) << c.line;
        EXPECT_EQ(command->arguments, c.arguments) << c.line;
    }
    EXPECT_FALSE(toolCommand("", program));
    EXPECT_FALSE(toolCommand("   ", program));
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        home.emplace("frame_tools_test");
        dir = home->dir();
        songContext() = SongContext{};
        setUiHost(&ui);
    }
    void TearDown() override {
        setUiHost(nullptr);
        songContext() = SongContext{};
        home.reset();
    }
    void writeIni(std::string_view text) { home->writeIni(text); }

    fs::path dir;
    std::optional<ScratchHome> home;
    HeadlessUiHost ui{true};
};

TEST_F(ToolsTest, AToolThatCannotStartBeeps) {
    const char* values[] = {"", "Broken", "Missing;/nonexistent/lumeno-tool --x", "Blank;   "};
    for (const char* value : values) {
        writeIni(std::string("[Tools]\nTool0=") + value + "\n");
        // The host keeps its beeps from one value to the next, so each value is measured against
        // the count just before it.
        const std::size_t beeps = ui.beeps().size();
        EXPECT_FALSE(startTool()) << value;
        EXPECT_EQ(ui.beeps().size(), beeps + 1) << value;
    }
}

TEST_F(ToolsTest, AToolThatStartsDoesNotBeep) {
    const QString program = QStandardPaths::findExecutable("true");
    if (program.isEmpty()) GTEST_SKIP() << "no 'true' program";
    // The quotes keep the path one word even if its directory has a blank in it.
    writeIni("[Tools]\nTool0=Nothing;\"" + program.toStdString() + "\" --quiet\n");
    EXPECT_TRUE(startTool());
    EXPECT_TRUE(ui.beeps().empty());
}

TEST_F(ToolsTest, ThePianoIsRaisedWhenRunningElseStartedElseTheMessage) {
    int started = 0;
    VirtualPianoHooks hooks;
    hooks.raiseRunning = [] { return true; };
    hooks.findProgram = [] { return QString("/usr/bin/vkbd"); };
    hooks.start = [&](const QString&) { return ++started, true; };
    EXPECT_TRUE(runVirtualPianoCommand(hooks));
    // Raising a running piano ends the command, so the start hook is not reached.
    EXPECT_EQ(started, 0);

    hooks.raiseRunning = [] { return false; };
    EXPECT_TRUE(runVirtualPianoCommand(hooks));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(ui.errors().empty());

    hooks.start = [](const QString&) { return false; };
    EXPECT_FALSE(runVirtualPianoCommand(hooks));
    hooks.findProgram = [] { return QString(); };
    hooks.start = [&](const QString&) { return ++started, true; };
    EXPECT_FALSE(runVirtualPianoCommand(hooks));
    // The last start hook would have succeeded, so a count still at 1 shows that an empty path
    // ends the command before it.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{loadText(1456), loadText(1456)}));
}

TEST_F(ToolsTest, ThePianoIsLookedForBesideTheProgramFirst) {
    QTemporaryDir programDir;
    ASSERT_TRUE(programDir.isValid());
    const QString beside = QDir(programDir.path()).filePath(kVirtualPianoProgram);
    // May be empty or a real installed piano; comparing with it lets the test hold on either kind
    // of machine.
    const QString onPath = QStandardPaths::findExecutable(kVirtualPianoProgram);
    EXPECT_EQ(findVirtualPianoProgram(programDir.path()), onPath);

    QFile file(beside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Not executable: not taken.
    EXPECT_EQ(findVirtualPianoProgram(programDir.path()), onPath);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(findVirtualPianoProgram(programDir.path()), beside);
}

TEST_F(ToolsTest, WithoutAPianoInstalledTheCommandSaysItCannotStartIt) {
    // The command runs with its default hooks here, so an installed piano would really be started.
    if (!QStandardPaths::findExecutable(kVirtualPianoProgram).isEmpty()) GTEST_SKIP() << "a piano is installed";
    EXPECT_FALSE(runVirtualPianoCommand());
    EXPECT_EQ(ui.errors(), std::vector<std::string>{loadText(1456)});
}

}   // namespace
