/*
 * Checks how the name of an MXL program becomes a path, and how that file is then loaded, measured
 * and run, or read without running. Names come from the caller, from the start-up lookup or from
 * the Open dialog. A test writes small programs under a temporary home folder and compares the
 * return code, the result text and the message boxes. The settings and the environment belong to
 * the whole process, so the fixture reloads the settings whenever it changes the folder or the
 * profile behind them.
 */
#include "mxl/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/settings.h"
#include "tests/mxl/mxl_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCannotLoad[] = "Cannot load file.";
constexpr char kTooLarge[] = "MXL file is too large";

// A run of MXL with a fresh per-user folder in LUMENO_HOME, which is also
// MXLFileDir unless a test configures another.
class ProgramFileTest : public MxlTest {
protected:
    // The order matters: the folder must exist and LUMENO_HOME must name it before loadSettings
    // runs, or the settings would still describe the previous home.
    void SetUp() override {
        MxlTest::SetUp();
        const char* old = std::getenv("LUMENO_HOME");
        // The text is copied because the pointer from getenv may no longer be valid after the
        // setenv below.
        if (old) savedHome = old;
        std::string pattern = (fs::temp_directory_path() / "program_files_test.XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and `home` can
        // take the name only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        ::setenv("LUMENO_HOME", home.c_str(), 1);
        loadSettings();
    }
    // Undoes SetUp in reverse. The settings are loaded again after the variable is restored, so
    // that the next test does not inherit paths into the deleted folder.
    void TearDown() override {
        std::error_code error;
        // The overload with an error code does not throw on a file system error, so the
        // environment is still restored when the folder cannot be removed.
        fs::remove_all(home, error);
        if (savedHome) ::setenv("LUMENO_HOME", savedHome->c_str(), 1);
        else ::unsetenv("LUMENO_HOME");
        loadSettings();
        MxlTest::TearDown();
    }

    // MXLFileDir as the profile says it.
    void configureMxlDir(const fs::path& dir) {
        fs::create_directories(dir);
        // The temporary stream is closed at the end of this statement, so the profile is complete
        // on disk before loadSettings reads it.
        std::ofstream(home / "VELMIX.INI") << "[Orvane]\nMXLFileDir=" << dir.string() << "\n";
        loadSettings();
    }
    // Creates missing parent folders first, since ofstream does not. Binary mode keeps line ends
    // such as "\r\n" exactly as given.
    static void write(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A program whose value is 3, padded with a comment to exactly `size` bytes.
    static std::string programOfSize(size_t size) {
        // These 9 bytes end in an open comment, so the padding is never evaluated: size 65534 adds
        // 65525 x's after the semicolon. A size below 9 would cut into the program itself.
        std::string text = "(+ 1 2)\n;";
        text.resize(size, 'x');
        return text;
    }

    // Empty when LUMENO_HOME was not set at all, which TearDown must tell apart from set to an
    // empty text.
    std::optional<std::string> savedHome;
    fs::path home;
};

// ---- where a name leads ------------------------------------------------------------

TEST_F(ProgramFileTest, NamesLeadToPathsByTheirShape) {
    // A folder other than home, so that a path built from the wrong one of the two fails the
    // comparison.
    const fs::path dir = home / "macros";
    configureMxlDir(dir);
    // A name with a slash is taken as it stands, and a bare name is joined to MXLFileDir. A
    // leading dot means the start-up program, but the slash decides first: "./x.mxl" and
    // "../x.mxl" stay ordinary paths.
    const struct {
        const char* name;
        std::string path;
        bool startup;
    } cases[] = {
        {"quantize.mxl", (dir / "quantize.mxl").string(), false},
        {"Mixed Case.MXL", (dir / "Mixed Case.MXL").string(), false},
        {"c:tools.mxl", (dir / "c:tools.mxl").string(), false},   // no drive letters here
        {"sub/x.mxl", "sub/x.mxl", false},
        {"./x.mxl", "./x.mxl", false},
        {"../x.mxl", "../x.mxl", false},
        {"/abs/x.mxl", "/abs/x.mxl", false},
        {".", (dir / "AUTOEXEC.MXL").string(), true},
        {".anything", (dir / "AUTOEXEC.MXL").string(), true},
    };
    for (const auto& c : cases) {
        const MxlFileLocation location = mxlFileLocation(c.name);
        EXPECT_EQ(location.path, c.path) << c.name;
        EXPECT_EQ(location.startup, c.startup) << c.name;
    }
}

// The exact spelling AUTOEXEC.MXL wins, then the first other spelling in byte order. With no match
// the path still names AUTOEXEC.MXL, so the caller gets a path that does not exist and not an
// empty one.
TEST_F(ProgramFileTest, StartupProgramIsFoundWithoutRegardToCase) {
    // In byte order 'A' (0x41) comes before 'a' (0x61), hence "Autoexec.mxl" before
    // "autoexec.mxl". The last row shows that the whole name must match: neither a longer ending
    // nor a prefix counts. Several spellings side by side need a file system that tells case
    // apart.
    const struct {
        std::vector<std::string> files;
        std::string chosen;
    } cases[] = {
        {{}, "AUTOEXEC.MXL"},
        {{"autoexec.mxl"}, "autoexec.mxl"},
        {{"AutoExec.Mxl", "AUTOEXEC.MXL", "autoexec.mxl"}, "AUTOEXEC.MXL"},
        {{"autoexec.mxl", "Autoexec.mxl"}, "Autoexec.mxl"},   // no exact spelling: byte order
        {{"autoexec.mxl.bak", "xautoexec.mxl"}, "AUTOEXEC.MXL"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A folder per case keeps files of earlier cases out of the lookup.
        const fs::path dir = home / ("case" + std::to_string(n++));
        configureMxlDir(dir);
        for (const std::string& file : c.files) write(dir / file, "0");
        EXPECT_EQ(mxlFileLocation(".").path, (dir / c.chosen).string());
    }
}

// The lookup accepts a file and not a folder, whatever the spelling. Running by "." and by
// runStartupMxlProgram must then both reach the same file.
TEST_F(ProgramFileTest, AFolderNamedLikeTheStartupProgramIsPassedOver) {
    fs::create_directories(home / "autoexec.mxl");
    write(home / "Autoexec.MXL", "(+ 40 2)");
    EXPECT_EQ(mxlFileLocation(".").path, (home / "Autoexec.MXL").string());
    std::string result;
    EXPECT_EQ(runStartupMxlProgram(), 1);
    EXPECT_EQ(runMxlFile(".", &result), 1);
    EXPECT_EQ(result, "42 ");
}

TEST_F(ProgramFileTest, TheDialogsDefaultExtensionOnlyFillsAMissingOne) {
    // The extension is looked for after the last slash: the dot in "/v1.2/prog" belongs to the
    // folder, so ".MXL" is still added. An extension that is already there stays, whatever it is
    // and in whatever case.
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"prog", "prog.MXL"},
        {"prog.mxl", "prog.mxl"},
        {"prog.MxL", "prog.MxL"},
        {"prog.txt", "prog.txt"},
        {"/v1.2/prog", "/v1.2/prog.MXL"},
        {"/v1.2/prog.MXL", "/v1.2/prog.MXL"},
    };
    for (const auto& c : cases) EXPECT_EQ(withMxlExtension(c.path), c.result) << c.path;
}

// ---- running ---------------------------------------------------------------------------

TEST_F(ProgramFileTest, ProgramFilesRunAsOneRun) {
    // Three expressions with "\r\n" line ends. The return text holds the first and the third
    // value, each followed by a blank, so 42 and 7 appear and the 0 between them does not.
    write(home / "three.mxl", "(+ 40 2)\r\n0\r\n(- 10 3)\r\n");
    write(home / "sub" / "local.mxl", "(* 6 7)");
    write(home / "broken.mxl", "(+ 1 nosuch)");
    // The broken program also returns 1: the code says that the file was loaded and started, while
    // the failure shows in "#ERROR#" and the message box.
    const struct {
        std::string name;
        const char* result;
        const char* box;
    } cases[] = {
        {"three.mxl", "42 7 ", ""},
        {(home / "sub" / "local.mxl").string(), "42 ", ""},
        {"broken.mxl", "#ERROR#", "MXL Error 001:\n  Syntax error\nnosuch"},
    };
    for (const auto& c : cases) {
        // Drops the messages of the previous case, which boxes() would otherwise return as well.
        ui.clear();
        std::string result;
        EXPECT_EQ(runMxlFile(c.name, &result), 1) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(boxes(), c.box) << c.name;
    }
}

TEST_F(ProgramFileTest, ARelativePathIsTakenFromTheWorkingDirectory) {
    write(home / "here" / "p.mxl", "(+ 2 3)");
    // The working directory belongs to the whole process. It is put back before the checks, so
    // that TearDown does not delete the folder the process stands in.
    const fs::path before = fs::current_path();
    fs::current_path(home / "here");
    std::string result;
    const int ran = runMxlFile("./p.mxl", &result);
    fs::current_path(before);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(result, "5 ");
}

TEST_F(ProgramFileTest, FilesThatCannotBeLoadedAreReportedAndNotRun) {
    fs::create_directories(home / "folder.mxl");
    // A file that is not there, a folder in place of a file, and a path whose parent folder does
    // not exist all give the same message and return 0.
    for (const std::string& name : {std::string("missing.mxl"), std::string("folder.mxl"), (home / "nowhere" / "x.mxl").string()}) {
        ui.clear();
        // A marker text: it must survive, because the result is written only when a program is
        // started.
        std::string result = "untouched";
        EXPECT_EQ(runMxlFile(name, &result), 0) << name;
        EXPECT_EQ(result, "untouched") << name;
        EXPECT_EQ(boxes(), kCannotLoad) << name;
    }
}

// Unlike a missing file asked for by name, a missing start-up program shows no message, whether it
// is started by its own function or by ".".
TEST_F(ProgramFileTest, AMissingStartupProgramIsNoError) {
    EXPECT_EQ(runStartupMxlProgram(), 0);
    EXPECT_EQ(runMxlFile("."), 0);
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(ProgramFileTest, FilesMustBeShorterThan65535Bytes) {
    // 65534 bytes is the largest size that loads and 65535 the smallest that is refused, so these
    // two files stand on either side of the limit.
    write(home / "fits.mxl", programOfSize(65534));
    write(home / "large.mxl", programOfSize(65535));
    write(home / "AUTOEXEC.MXL", programOfSize(70000));

    std::string result;
    EXPECT_EQ(runMxlFile("fits.mxl", &result), 1);
    EXPECT_EQ(result, "3 ");
    EXPECT_EQ(boxes(), "");

    result = "untouched";
    EXPECT_EQ(runMxlFile("large.mxl", &result), 0);
    EXPECT_EQ(result, "untouched");
    EXPECT_EQ(boxes(), kTooLarge);

    ui.clear();   // only a missing start-up program is silent
    EXPECT_EQ(runStartupMxlProgram(), 0);
    EXPECT_EQ(boxes(), kTooLarge);
}

TEST_F(ProgramFileTest, AProgramThroughAPipeIsMeasuredByWhatIsRead) {
    // A FIFO has no file size to ask for in advance, so the limit can be applied only to the bytes
    // that arrive.
    const fs::path fifo = home / "pipe.mxl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer, so the writer opens first
    // without blocking once the reader is there: fork keeps this simple.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child's open waits until runMxlFile opens the reading end, so the two sides must be
    // separate processes. The child leaves through _exit, because returning would run the rest of
    // the test and TearDown a second time and delete the folder under the parent.
    if (writer == 0) {
        std::ofstream(fifo, std::ios::binary) << programOfSize(65535);
        ::_exit(0);
    }
    EXPECT_EQ(runMxlFile(fifo.string()), 0);
    EXPECT_EQ(boxes(), kTooLarge);
    // waitpid needs somewhere to put the status, though its value is not checked. Waiting reaps
    // the child before TearDown removes the folder.
    int status = 0;
    ::waitpid(writer, &status, 0);
}

// A file without an expression counts as loaded: the call returns 1 and empties the result, where
// a load failure returns 0 and leaves it alone.
TEST_F(ProgramFileTest, AnEmptyOrCommentOnlyFileRunsNothing) {
    write(home / "empty.mxl", "");
    write(home / "comments.mxl", "; nothing here\n   ; or here\n");
    for (const char* name : {"empty.mxl", "comments.mxl"}) {
        ui.clear();
        std::string result = "untouched";
        EXPECT_EQ(runMxlFile(name, &result), 1) << name;
        EXPECT_EQ(result, "") << name;
        EXPECT_EQ(boxes(), "Unexpected end of file") << name;
    }
}

TEST_F(ProgramFileTest, AFileIsNotRunWhileAnotherRunIsInProgress) {
    write(home / "inner.mxl", "(= From 99)");
    // Static, because the lambda has no captures and can reach a local only this way. The
    // assignment below sets it afresh whenever the test is repeated in one process.
    static int innerResult;
    // -1 tells a handler that was never called from a run that was refused with 0.
    innerResult = -1;
    ASSERT_TRUE(setCommandHandler("ResetFilter", [](int, uint16_t, MxlValue* r, MxlContext*, MxlList*) {
        innerResult = runMxlFile("inner.mxl");
        return r;
    }));
    run("(ResetFilter 0 0)");
    EXPECT_EQ(innerResult, 0);
    // The inner program would have set From to 99. It stays 0, and the refusal shows no message.
    EXPECT_EQ(ctx().fromTime, 0u);
    EXPECT_EQ(boxes(), "");
}

// ---- the Open dialog --------------------------------------------------------------------

TEST_F(ProgramFileTest, CancellingTheOpenDialogRunsNothing) {
    // With no file name the dialog is asked, and with no answer queued it counts as cancelled.
    EXPECT_EQ(runMxlFile(), 0);
    EXPECT_EQ(boxes(), "");
    ASSERT_EQ(ui.dialogs().size(), 1u);
    const DialogRequest& request = ui.dialogs()[0];
    EXPECT_EQ(request.name, "OPENFILE");
    // No file has been opened yet, so the dialog starts in MXLFileDir, which is home here.
    EXPECT_EQ(request.values.at("directory"), home.string());
    EXPECT_EQ(request.values.at("filter"), "MXL (*.MXL)^*.MXL");
    EXPECT_EQ(request.values.at("extension"), "MXL");
    EXPECT_EQ(request.values.at("mustExist"), "1");
}

TEST_F(ProgramFileTest, TheNextDialogStartsWhereTheLastFileOpened) {
    const fs::path elsewhere = home / "elsewhere";
    write(elsewhere / "picked.MXL", "(* 6 7)");
    write(home / "byname.mxl", "(+ 1 1)");
    // The answer leaves out the extension although the file is picked.MXL: a path from the dialog
    // goes through the default extension before it is opened.
    ASSERT_TRUE(ui.addAnswers("dialog OPENFILE ok file=" + (elsewhere / "picked").string() + "\n"));

    std::string result;
    EXPECT_EQ(runMxlFile({}, &result), 1);
    EXPECT_EQ(result, "42 ");
    EXPECT_EQ(settings().mxlDialogDir, elsewhere.string());

    // By name, the configured folder still counts; the name alone is looked
    // for there, not in the dialog's folder.
    EXPECT_EQ(runMxlFile("byname.mxl", &result), 1);
    EXPECT_EQ(result, "2 ");
    EXPECT_EQ(runMxlFile("picked.MXL"), 0);
    EXPECT_EQ(boxes(), kCannotLoad);

    // A bare name from the dialog lies in the dialog's folder.
    write(home / "again.mxl", "(+ 2 2)");
    ASSERT_TRUE(ui.addAnswers("dialog OPENFILE ok file=again.mxl\n"));
    EXPECT_EQ(runMxlFile({}, &result), 1);
    EXPECT_EQ(result, "4 ");
    // The last file opened before this dialog was byname.mxl in home, so the start folder has
    // moved back there from `elsewhere`.
    EXPECT_EQ(ui.dialogs().back().values.at("directory"), home.string());
}

// ---- reading without running -----------------------------------------------------------

TEST_F(ProgramFileTest, ReadingFollowsTheSameRulesAndShowsNothing) {
    // The text must come back byte for byte, with its "\r\n" line end still in place.
    write(home / "lib.mxl", "(int x 5)\r\n");
    write(home / "autoexec.mxl", "(beep)");
    write(home / "fits.mxl", programOfSize(65534));
    write(home / "large.mxl", programOfSize(65535));
    const struct {
        std::string name;
        bool read;
        std::string text;
    } cases[] = {
        {"lib.mxl", true, "(int x 5)\r\n"},
        {(home / "lib.mxl").string(), true, "(int x 5)\r\n"},
        {".", true, "(beep)"},
        {"fits.mxl", true, programOfSize(65534)},
        {"large.mxl", false, ""},
        {"missing.mxl", false, ""},
    };
    // A folder no test creates serves as a marker: if reading a file moved the dialog's folder,
    // the last check would see it.
    setMxlDialogDir("/where/the/dialog/was");
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(readMxlProgramFile(c.name, &text), c.read) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // The files that are missing or too large were reported through the return value alone, where
    // runMxlFile would have shown a box.
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(settings().mxlDialogDir, "/where/the/dialog/was");
}

}  // namespace
