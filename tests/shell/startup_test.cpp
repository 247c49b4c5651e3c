// Start-up and shutdown of the window program: the command line, the engine
// checks, the fonts, a whole start and quit against a fresh settings folder,
// the failures that end the start, and the engine-lost path.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "qt_test_env.h"
#include "realtime/transport_commands.h"
#include "shell/about_box.h"
#include "shell/frame_window.h"
#include "shell/help_window.h"
#include "shell/main_loop.h"
#include "shell/notation_font.h"
#include "shell/startup.h"

namespace fs = std::filesystem;

namespace {

// ---- the command line ------------------------------------------------------------

struct CommandLineCase {
    // The words as parseCommandLine takes them, without the program's own name.
    std::vector<std::string> words;
    bool play;
    bool minimised;
    std::string file;
    std::string unknown;   // the letters message 1293 names, in order
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It makes a failing case print its words, not its raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << '[';
    for (const std::string& word : c.words) *out << ' ' << word;
    *out << " ]";
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ReadsOptionsThenOneFile) {
    const CommandLineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.words);
    EXPECT_EQ(line.playThenExit, c.play);
    EXPECT_EQ(line.minimised, c.minimised);
    EXPECT_EQ(line.file, c.file);
    // The unknown letters are joined into one string, so a single comparison checks both their
    // number and their order.
    EXPECT_EQ(std::string(line.unknownOptions.begin(), line.unknownOptions.end()), c.unknown);
}

// Letters are matched within one word, whatever their case. "-xplay" reports X and then still
// finds PLAY, while "-pla" ends short of it and reports P, L and A. The two bytes of the accented
// letter count as one unknown "?".
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, false, false, "", ""},
                      CommandLineCase{{"-icon"}, false, true, "", ""},
                      CommandLineCase{{"-ICON"}, false, true, "", ""},
                      CommandLineCase{{"/PLAY", "song.wrk"}, true, false, "song.wrk", ""},
                      CommandLineCase{{"/play", "-Icon", "a.wrk"}, true, true, "a.wrk", ""},
                      CommandLineCase{{"-x"}, false, false, "", "X"},
                      // The comparison starts again after the unknown letter.
                      CommandLineCase{{"-PLAYX"}, true, false, "", "X"},
                      CommandLineCase{{"-xplay"}, true, false, "", "X"},
                      CommandLineCase{{"-iconplay"}, true, true, "", ""},
                      CommandLineCase{{"-pla"}, false, false, "", "PLA"},
                      CommandLineCase{{"-"}, false, false, "", ""},
                      CommandLineCase{{"-\xC3\xA9play"}, true, false, "", "?"},   // "-éplay"
                      // The first word that is no option is the file; later words are not read.
                      CommandLineCase{{"a.wrk", "-play", "b.wrk"}, false, false, "a.wrk", ""},
                      // A "/" word that goes deeper is a path.
                      CommandLineCase{{"-play", "/home/me/song.wrk"}, true, false, "/home/me/song.wrk", ""}));

TEST(CommandLine, SlashWordNamingAnExistingFileIsThatFile) {
    // /tmp/... goes deeper anyway; a top-level file stands for one that exists.
    const std::string root = "/";
    // The folder's order is unspecified; whichever regular file comes first will do.
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string word = entry.path().string();
        EXPECT_EQ(parseCommandLine(std::vector<std::string>{word}).file, word);
        return;
    }
    // A root folder without a file proves nothing, so the test is reported as skipped and not as
    // passed.
    GTEST_SKIP() << "no regular file in /";
}

// ---- the engine checks --------------------------------------------------------------

TEST(EngineChecks, VersionWordBetween400And4FFIsAccepted) {
    // The rows sit on both sides of each limit. Only the high byte decides: 0x0400 to 0x04FF give
    // 0, no message, lower words give 1084 and higher ones 1085.
    const struct {
        uint16_t version;
        int message;
    } cases[] = {{0x0000, 1084}, {0x03FF, 1084}, {0x0400, 0}, {0x0401, 0},
                 {0x04FF, 0},    {0x0500, 1085}, {0xFFFF, 1085}};
    for (const auto& c : cases) EXPECT_EQ(engineVersionMessage(c.version), c.message) << std::hex << c.version;
}

TEST(EngineChecks, OpenResultsGiveTheirMessages) {
    // An outcome pairs whether the start may go on with the number of the message to show. Result
    // 3 fails with message 0, silently, and 4 and -1 show that a result outside 0 to 3 gives 1087.
    const struct {
        int result;
        EngineOpenOutcome outcome;
    } cases[] = {{0, {true, 0}},      {1, {false, 1086}}, {2, {false, 1}},
                 {3, {false, 0}},     {4, {false, 1087}}, {-1, {false, 1087}}};
    for (const auto& c : cases) EXPECT_EQ(engineOpenOutcome(c.result), c.outcome) << c.result;
}

// ---- fonts ---------------------------------------------------------------------------------

TEST(ProgramFontsTest, FollowBaseFontSize) {
    // Qt's fonts and font metrics need the application object to exist first.
    qtTestApp();
    const ProgramFonts fonts = makeProgramFonts(12);
    EXPECT_EQ(fonts.normal.pointSize(), 12);
    EXPECT_EQ(fonts.bold.pointSize(), 12);
    EXPECT_EQ(fonts.bold.weight(), QFont::DemiBold);
    EXPECT_TRUE(fonts.italic.italic());
    EXPECT_EQ(fonts.serifBold.weight(), QFont::DemiBold);
    // The tiny font is two points below the base: 12 gives 10.
    EXPECT_EQ(fonts.tiny.pointSize(), 10);
    const QFontMetrics bold(fonts.bold);
    EXPECT_EQ(fonts.characterWidth, bold.averageCharWidth());
    // The line height comes from the bold font and never falls below 8 pixels, however small the
    // font.
    EXPECT_EQ(fonts.lineHeight, std::max(8, bold.height() + bold.leading()));
    EXPECT_GT(fonts.lineHeight, makeProgramFonts(6).lineHeight);
}

TEST(ProgramFontsTest, SizeOutsideUsableRangeIsTheDefault) {
    // 5 and 73 lie just outside the usable range of 6 to 72, and like 0 and 65535 they turn into
    // 8.
    for (int stored : {0, 5, 73, 65535}) EXPECT_EQ(usableBaseFontSize(stored), 8) << stored;
    for (int stored : {6, 8, 72}) EXPECT_EQ(usableBaseFontSize(stored), stored);
    qtTestApp();
    // The range check applies inside makeProgramFonts too: 0 becomes 8, and the tiny font 8 - 2 =
    // 6.
    EXPECT_EQ(makeProgramFonts(0).tiny.pointSize(), 6);
}

// ---- the notation font ------------------------------------------------------------------

TEST(NotationFont, SymbolsByNameAndByOldCharacter) {
    EXPECT_EQ(notationCodePoint("trebleClef"), U'\U0001D11E');
    EXPECT_EQ(notationCodePoint("sharp"), U'\u266F');
    // 0 is the answer for a name or character that has no symbol, so callers must test for it
    // before drawing.
    EXPECT_EQ(notationCodePoint("nosuch"), 0u);
    EXPECT_EQ(notationCodePointForCharacter('&'), notationCodePoint("trebleClef"));
    EXPECT_EQ(notationCodePointForCharacter('?'), notationCodePoint("bassClef"));
    EXPECT_EQ(notationCodePointForCharacter('q'), notationCodePoint("quarterNotehead"));
    // Digits stand for themselves.
    EXPECT_EQ(notationCodePointForCharacter('7'), U'7');
    EXPECT_EQ(notationCodePointForCharacter('Z'), 0u);
    // A symbol with no old character carries 0 in the table, so looking up 0 must not find one of
    // those.
    EXPECT_EQ(notationCodePointForCharacter(0), 0u);
    EXPECT_EQ(notationText("trebleClef").size(), 2);   // outside the BMP: a surrogate pair
    EXPECT_TRUE(notationText("nosuch").isEmpty());
}

TEST(NotationFont, NamesAndCharactersAreUnique) {
    const auto symbols = notationSymbols();
    for (size_t i = 0; i < symbols.size(); ++i)
        for (size_t j = i + 1; j < symbols.size(); ++j) {
            EXPECT_NE(symbols[i].name, symbols[j].name);
            // 0 means that the symbol has no old character, so several symbols may share it.
            if (symbols[i].legacy != 0) {
                EXPECT_NE(symbols[i].legacy, symbols[j].legacy) << symbols[i].name;
            }
        }
}

TEST(NotationFont, AddedFontCoversEverySymbol) {
    qtTestApp();
    // Collects the errors in a list that the test can read, with no box to answer.
    HeadlessUiHost host(true);
    setUiHost(&host);
    const std::vector<fs::path> candidates = notationFontCandidates();
    const NotationFontResult result = loadNotationFont(candidates);
    if (result == NotationFontResult::missing) {
        // The host is a local of this test, so it is uninstalled before the skip leaves the
        // function.
        setUiHost(nullptr);
        GTEST_SKIP() << "FreeSerif is not installed";
    }
    ASSERT_EQ(result, NotationFontResult::added);
    EXPECT_TRUE(host.errors().empty());
    const QFontMetrics metrics(QFont(notationFontFamily(), 26));
    // Looks up each code point of the symbol table in the loaded font, so a symbol added to the
    // table without a glyph in the font shows up here by name.
    for (const NotationSymbol& symbol : notationSymbols())
        EXPECT_TRUE(metrics.inFontUcs4(symbol.codePoint)) << symbol.name;
    releaseNotationFont();
    // An empty family name is how the rest of the program sees that no notation font is loaded.
    EXPECT_TRUE(notationFontFamily().isEmpty());
    setUiHost(nullptr);
}

TEST(NotationFont, MissingOrBrokenFileIsReported) {
    qtTestApp();
    HeadlessUiHost host(true);
    setUiHost(&host);
    const fs::path folder = fs::temp_directory_path() / "lumeno_font_test";
    fs::create_directories(folder);
    const fs::path broken = folder / "broken.ttf";
    std::ofstream(broken) << "not a font";

    // A list in which no file exists gives missing. In the second list the absent file is passed
    // over and the broken one is tried and refused, which gives notAdded.
    const std::vector<fs::path> none{folder / "absent.ttf"};
    EXPECT_EQ(loadNotationFont(none), NotationFontResult::missing);
    const std::vector<fs::path> bad{folder / "absent.ttf", broken};
    EXPECT_EQ(loadNotationFont(bad), NotationFontResult::notAdded);
    // Each failed load reports once, in the order of the two calls.
    EXPECT_EQ(host.errors(), (std::vector<std::string>{"Cannot create the Staff view musical symbol font.",
                                                       "Cannot add the Staff view musical symbol font."}));
    EXPECT_TRUE(notationFontFamily().isEmpty());
    setUiHost(nullptr);
}

// ---- the About box ---------------------------------------------------------------------------

TEST(AboutBox, EngineVersionFromTheWordsBytes) {
    // The high byte is the number before the point and the low byte, in decimal, the number after
    // it, with at least two digits: 0x040A is 4 and 10, 0x04FF is 4 and 255.
    EXPECT_EQ(engineVersionLine(0x0400), "Using sequencer engine version 4.00");
    EXPECT_EQ(engineVersionLine(0x040A), "Using sequencer engine version 4.10");
    EXPECT_EQ(engineVersionLine(0x04FF), "Using sequencer engine version 4.255");
    EXPECT_EQ(productLine(), "Lumeno 3.01");
}

TEST(AboutBox, SplashShowsProductAndEngineWithoutOk) {
    qtTestApp();
    const std::unique_ptr<QWidget> splash = createSplashWindow();
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    // The labels are looked up by object name, so renaming them in the splash window breaks this
    // test.
    auto* product = splash->findChild<QLabel*>("product");
    auto* engine = splash->findChild<QLabel*>("engineVersion");
    ASSERT_NE(product, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(product->text(), "Lumeno 3.01");
    EXPECT_EQ(engine->text().toStdString(), engineVersionLine(engGetVersion()));
    // A splash has no button to press; it has to go away by itself.
    EXPECT_TRUE(splash->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_FALSE(programIcon().isNull());
}

// ---- whole starts ------------------------------------------------------------------------------

// A fresh settings folder of its own, a headless host and no splash wait.
class StartupTest : public ::testing::Test {
protected:
    // Builds the settings folder and points LUMENO_HOME at it before a test can start the program,
    // because a start reads its settings from there.
    void SetUp() override {
        qtTestApp();
        const char* base = std::getenv("LUMENO_HOME");
        // An unset and an empty LUMENO_HOME are treated alike: the folder then goes below the
        // system's temporary folder.
        const fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "lumeno_shell_home";
        home_ = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run of the same test left, since a stored window placement would
        // change the start.
        fs::remove_all(home_);
        fs::create_directories(home_);
        // Copied before setenv, which may make the pointer from getenv invalid.
        previousHome_ = base ? base : "";
        setenv("LUMENO_HOME", home_.c_str(), 1);
        setUiHost(&host_);
        options_.splashMs = 0;
        options_.midiDevices = false;   // the engine's virtual ports
    }

    void TearDown() override {
        // Runs while the host is installed and LUMENO_HOME still names the test's folder, so that
        // boxes and saved settings of the shutdown end up there. After a test that has shut down
        // itself it does nothing.
        shutdownProgram();
        processPendingEvents();
            setUiHost(nullptr);
        // One test sets this variable; removing it here keeps it from the tests that follow, even
        // if that test stops early.
        unsetenv("LUMENO_NOTATION_FONT");
        // An empty string stands for a variable that was not set.
        if (previousHome_.empty())
            unsetenv("LUMENO_HOME");
        else
            setenv("LUMENO_HOME", previousHome_.c_str(), 1);
    }

    // Gives an empty string when the settings file does not exist, so a search in it simply fails.
    std::string profileText() const {
        std::ifstream in(home_ / "VELMIX.INI");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool boxShown(const std::string& text) const {
        for (const auto& shown : host_.boxes())
            if (shown.box.text == text) return true;
        return false;
    }

    fs::path home_;
    // The value of LUMENO_HOME before the test, put back by TearDown.
    std::string previousHome_;
    HeadlessUiHost host_{true};
    // A test changes these before it calls startProgram or runProgram.
    StartupOptions options_;
};

TEST_F(StartupTest, StartAndQuitWithEmptySettingsFolder) {
    ASSERT_TRUE(startProgram(options_));
    ASSERT_NE(mainFrame(), nullptr);
    EXPECT_TRUE(mainFrame()->isVisible());
    // The whole desktop, give or take the window's frame.
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(mainFrame()->width(), desktop.width(), 8);
    EXPECT_NEAR(mainFrame()->height(), desktop.height(), 8);
    EXPECT_EQ(host_.title(), "Lumeno - (Untitled) ");
    EXPECT_TRUE(engIsOpen());
    EXPECT_TRUE(engIsSong(songContext().song));
    // The current selection is a pointer, and after a start it refers to the track view's own
    // selection in the same context.
    EXPECT_EQ(songContext().selection, &songContext().trackViewSelection);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(host_.errors().empty()) << host_.errors().front();

    shutdownProgram();
    EXPECT_TRUE(programShutDown());
    EXPECT_EQ(mainFrame(), nullptr);
    EXPECT_FALSE(engIsOpen());
    // Read after the shutdown, when the frame no longer exists: the placement must have been
    // stored before the window went.
    const std::string profile = profileText();
    EXPECT_NE(profile.find("[Window Placements]"), std::string::npos) << profile;
    EXPECT_NE(profile.find("Main Window="), std::string::npos) << profile;
}

TEST_F(StartupTest, RememberedMainWindowPlacementIsUsedWhenSensible) {
    // The stored numbers are the show command, left, top, width and height. 1 stands for a normal
    // window and 3 for a maximised one.
    const struct {
        const char* stored;
        int showCommand;
        bool used;   // the frame stands at 50, 60
    } cases[] = {
        {"1 50 60 700 500", kShowNormal, true},
        {"3 50 60 800 600", kShowMaximised, true},
        {"1 50 60 0 500", kShowNormal, false},       // no width
        {"1 50 60 70000 500", kShowNormal, false},   // beyond any screen
        {"1 50 60", kShowNormal, false},             // numbers missing
    };
    for (const auto& c : cases) {
        // Written after the previous row's shutdown, which stores a placement of its own, and
        // before the start that reads it.
        std::ofstream(home_ / "VELMIX.INI") << "[Window Placements]\nMain Window=" << c.stored << "\n";
        ASSERT_TRUE(startProgram(options_)) << c.stored;
        EXPECT_EQ(mainFrame()->showCommand(), c.showCommand) << c.stored;
        // A maximised window's geometry is the screen's; its place when restored is in
        // normalGeometry. Plain geometry serves when Qt has none to give.
        const QRect normal = mainFrame()->normalGeometry().isValid() ? mainFrame()->normalGeometry()
                                                                     : mainFrame()->geometry();
        // Compares two truths, so a rejected row fails if the frame does stand at 50, 60.
        EXPECT_EQ(normal.topLeft() == QPoint(50, 60), c.used) << c.stored;
        if (c.showCommand == kShowNormal && c.used) {
            EXPECT_EQ(mainFrame()->geometry(), QRect(50, 60, 700, 500));
        }
        // Each row needs a whole run of its own, as the placement is taken up during the start.
        shutdownProgram();
    }
    // Started as an icon, the placement's command does not count.
    std::ofstream(home_ / "VELMIX.INI") << "[Window Placements]\nMain Window=3 10 20 800 600\n";
    options_.words = {"-icon"};
    ASSERT_TRUE(startProgram(options_));
    // The stored 3 would mean maximised, but the option wins.
    EXPECT_EQ(mainFrame()->showCommand(), kShowMinimisedNoActivate);
}

TEST_F(StartupTest, ShutdownRunsOnceAndFreesHistoryAndClipboardFirst) {
    ASSERT_TRUE(startProgram(options_));
    SongContext& ctx = songContext();
    // Gives the shutdown a clipboard song to free; 0 is the handle for none.
    ctx.clipboardSong = engNewSong(0);
    // Leaves one step in the history, so the count of 0 after the shutdown means something.
    ASSERT_TRUE(beginUndoStep(kUndoAllTracks, 0, 0, 0, 501));
    ASSERT_EQ(undoStepCount(), 1);

    shutdownProgram();
    EXPECT_EQ(undoStepCount(), 0);
    EXPECT_EQ(songContext().clipboardSong, 0);
    EXPECT_FALSE(engIsOpen());

    // Outside the main loop the shutdown leaves later event loops working.
    QEventLoop loop;
    // Stays false if a quit left over from the shutdown ends the loop before the timer fires.
    bool fired = false;
    QTimer::singleShot(10, &loop, [&] {
        fired = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(fired);

    // A second call finds nothing to do and leaves the next start alone.
    shutdownProgram();
    ASSERT_TRUE(startProgram(options_));
    EXPECT_TRUE(engIsOpen());
    // A new start clears the mark that the earlier shutdown set.
    EXPECT_FALSE(programShutDown());
}

TEST_F(StartupTest, UnknownOptionIsNamedAndTheStartGoesOn) {
    // PLAY is recognised before the X, so its flag holds even though the same word also gives an
    // error. Letters are named in upper case, one message for each.
    options_.words = {"-PLAYX", "-q"};
    ASSERT_TRUE(startProgram(options_));
    EXPECT_EQ(host_.errors(), (std::vector<std::string>{"Unknown command-line option: 'X'",
                                                        "Unknown command-line option: 'Q'"}));
    EXPECT_TRUE(startupCommandLine().playThenExit);
}

TEST_F(StartupTest, SplashStaysItsTimeUnlessMinimised) {
    options_.splashMs = 60;
    QElapsedTimer clock;
    // Started before the program, so the time measured includes the whole splash time and the
    // lower bound of 60 ms holds on a slow machine.
    clock.start();
    ASSERT_TRUE(startProgram(options_));
    // startProgram returns while the splash is still up; the splash ends later, from the event
    // loop.
    EXPECT_TRUE(splashShowing());
    while (splashShowing() && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_FALSE(splashShowing());
    EXPECT_GE(clock.elapsed(), 60);
    shutdownProgram();

    options_.words = {"-icon"};
    // Long enough that a splash shown by mistake would still be up at the check.
    options_.splashMs = 5000;
    ASSERT_TRUE(startProgram(options_));
    EXPECT_FALSE(splashShowing());
    EXPECT_EQ(mainFrame()->showCommand(), kShowMinimisedNoActivate);
}

TEST_F(StartupTest, MissingNotationFontIsReportedAndTheStartGoesOn) {
    // Names a file that does not exist, so the start fails to load the font whether or not the
    // system has one.
    setenv("LUMENO_NOTATION_FONT", (home_ / "absent.ttf").c_str(), 1);
    ASSERT_TRUE(startProgram(options_));
    EXPECT_EQ(host_.errors(), std::vector<std::string>{"Cannot create the Staff view musical symbol font."});
    EXPECT_NE(mainFrame(), nullptr);
}

TEST_F(StartupTest, PlayOptionOpensTheFileAndSetsExitAfterPlay) {
    // A song to open: made and saved by a first run.
    ASSERT_TRUE(startProgram(options_));
    // Gives the song a track, so there is something in it to save.
    ASSERT_NE(engNewTrack(songContext().song, 0), 0);
    const fs::path song = home_ / "tune.wrk";
    ASSERT_TRUE(saveSongAs(song.string(), false));
    // Ends the first run, so that the second has to read the song from the file.
    shutdownProgram();

    options_.words = {"-play", song.string()};
    ASSERT_TRUE(startProgram(options_));
    // The context keeps the full path, while the title shows only the file's name.
    EXPECT_EQ(songContext().filePath, song.string());
    EXPECT_TRUE(exitAfterPlay());
    EXPECT_EQ(host_.title(), "Lumeno - tune.wrk ");
}

TEST_F(StartupTest, PlayOptionPlaysTheSongAndClosesWhenPlaybackEnds) {
    ASSERT_TRUE(startProgram(options_));
    const TrackHandle track = engNewTrack(songContext().song, 0);
    ASSERT_NE(track, 0);
    // One note (0x90 is MIDI's note-on) keeps playback far shorter than the watchdog's ten
    // seconds.
    EventRecord note = makeEvent(0, 0x90, 60, 100, 10);
    ASSERT_NE(engInsertEvent(track, &note), 0);
    const fs::path song = home_ / "short.wrk";
    ASSERT_TRUE(saveSongAs(song.string(), false));
    shutdownProgram();

    // The run ends by itself; the watchdog's status would tell it did not.
    QObject watchdog;
    // The watchdog object is the timer's context: when the test ends and destroys it, the pending
    // shot is dropped and cannot end a later test's loop.
    QTimer::singleShot(10000, &watchdog, [] { QCoreApplication::exit(99); });
    options_.words = {"-PLAY", song.string()};
    // runProgram does the start, the main loop and the shutdown, and returns the exit status.
    EXPECT_EQ(runProgram(options_), 0);
    EXPECT_TRUE(programShutDown());
    EXPECT_FALSE(engIsOpen());
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheRunWhileHelpIsOpen) {
    QObject watchdog;
    QTimer::singleShot(10000, &watchdog, [] { QCoreApplication::exit(99); });
    // Fires from the main loop, once runProgram has started it.
    QTimer::singleShot(50, &watchdog, [] {
        // Help is opened before the frame closes. Qt quits by itself only when the last window is
        // closed, so with help still open the frame's closing has to end the run.
        showHelpTopic(201);
        if (FrameWindow* frame = mainFrame()) frame->close();
    });
    EXPECT_EQ(runProgram(options_), 0);
    EXPECT_TRUE(programShutDown());
    // The help window must not outlive the run.
    EXPECT_EQ(helpBrowser(), nullptr);
}

TEST_F(StartupTest, TerminationSignalEndsTheRunWithItsShutdown) {
    QObject watchdog;
    QTimer::singleShot(10000, &watchdog, [] { QCoreApplication::exit(99); });
    // Raised from within the running loop. Without a handler the signal would kill the whole test
    // program; status 0 and the stored placement show that the ordinary shutdown ran.
    QTimer::singleShot(50, &watchdog, [] { std::raise(SIGTERM); });
    EXPECT_EQ(runProgram(options_), 0);
    EXPECT_TRUE(programShutDown());
    EXPECT_NE(profileText().find("Main Window="), std::string::npos);
}

TEST_F(StartupTest, PlayOptionWithAFileThatDoesNotOpenClearsExitAfterPlay) {
    options_.words = {"/PLAY", (home_ / "absent.wrk").string()};
    ASSERT_TRUE(startProgram(options_));
    // Nothing will play, so no end of playback could close the program. The flag is dropped and
    // the window stays open.
    EXPECT_FALSE(exitAfterPlay());
    EXPECT_TRUE(songContext().filePath.empty());
    EXPECT_FALSE(host_.errors().empty());
    EXPECT_NE(mainFrame(), nullptr);
}

// An engine stand-in whose answers each case chooses.
uint16_t fakeVersion = 0x400;
int fakeOpen = 0;
// Counts over all rows and is not reset between them.
int prepareCalls = 0;
uint16_t reportVersion() { return fakeVersion; }
// Counts the call, then returns 0.
int countPrepare(int) { return ++prepareCalls, 0; }
int reportOpen() { return fakeOpen; }

TEST_F(StartupTest, FailedStartsExitNonZeroAfterTheirMessage) {
    const struct {
        uint16_t version;
        int openResult;
        std::string message;   // empty: none
    } cases[] = {
        {0x03FF, 0, "Requires version 4.00 or higher of OMKSEQ40.DLL.\nPress OK to exit, then try running Lumeno Setup again."},
        {0x0500, 0, "You are using a version of OMKSEQ40.DLL much newer than this program was designed to work with.\n\nPress OK to exit, then try running Lumeno Setup again."},
        {0x0400, 1, "Another program is using OMKSEQ.DLL and is 'asleep'.\nCannot run.\n\nPress OK to exit.\n"},
        {0x0400, 2, "Out of memory."},
        {0x0400, 3, ""},
        {0x0400, 9, "Unknown error with OMKSEQxx.DLL"},
    };
    for (const auto& c : cases) {
        // Empties the record, so the checks on the number of boxes and errors see this row only.
        host_.clear();
        fakeVersion = c.version;
        fakeOpen = c.openResult;
        options_.engine = {reportVersion, countPrepare, reportOpen};
        EXPECT_EQ(runProgram(options_), 1) << c.message;
        // A start that failed must leave neither the main window nor the splash behind.
        EXPECT_EQ(mainFrame(), nullptr);
        EXPECT_FALSE(splashShowing());
        // Open result 3 ends the start without a word, so not a single box may be recorded.
        if (c.message.empty()) {
            EXPECT_TRUE(host_.boxes().empty());
        } else {
            ASSERT_EQ(host_.errors().size(), 1u);
            EXPECT_EQ(host_.errors().front(), c.message);
        }
    }
    // Six rows less the two whose version is refused, 0x03FF and 0x0500.
    EXPECT_EQ(prepareCalls, 4);   // only after a version check that passed
}

TEST_F(StartupTest, EngineLostAsksToSaveThenShutsDown) {
    ASSERT_TRUE(startProgram(options_));
    // Without a change there would be nothing to save and no second box.
    markSongChanged();
    host_.clear();
    engineLost();

    // Guards the two indexed reads below.
    ASSERT_GE(host_.boxes().size(), 2u);
    EXPECT_EQ(host_.boxes()[0].box.caption, "CRITICAL PROBLEM");
    EXPECT_EQ(host_.boxes()[0].box.icon, BoxIcon::stop);
    // rfind from position 0 gives 0 only when the text starts with these words; the rest of the
    // message is left open.
    EXPECT_EQ(host_.boxes()[0].box.text.rfind("Lumeno cannot resume with the original MIDI devices", 0), 0u);
    // The save question comes while the program still stands.
    EXPECT_EQ(host_.boxes()[1].box.caption, "Lumeno");
    EXPECT_EQ(host_.beeps(), (std::vector<BeepKind>{BeepKind::plain, BeepKind::plain, BeepKind::stop}));
    EXPECT_TRUE(programShutDown());
    EXPECT_EQ(mainFrame(), nullptr);
    EXPECT_FALSE(engIsOpen());
}

TEST_F(StartupTest, DevicesSharedWhileInactiveOnlyWithShareDrivers) {
    int releases = 0;
    int reacquireResult = 2;
    // The entry refers to locals of this test, so it is reset at the end, before they go out of
    // scope.
    setDeviceEntry({.release = [&] { return ++releases, 0; }, .reacquire = [&] { return reacquireResult; }});

    ASSERT_TRUE(startProgram(options_));
    applicationActiveChanged(false);
    EXPECT_EQ(releases, 0);   // ShareDrivers is off by default
    EXPECT_FALSE(devicesReleased());
    // The setting is read at the start, so trying the other value takes a second run.
    shutdownProgram();

    std::ofstream(home_ / "VELMIX.INI") << "[Orvane]\nShareDrivers=1\n";
    ASSERT_TRUE(startProgram(options_));
    applicationActiveChanged(false);
    applicationActiveChanged(false);   // released once
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(devicesReleased());
    // Reacquiring gives 2 here, and the program goes on.
    applicationActiveChanged(true);
    EXPECT_FALSE(devicesReleased());
    EXPECT_FALSE(programShutDown());

    // Devices that cannot be had back end the program.
    reacquireResult = 1;
    applicationActiveChanged(false);
    applicationActiveChanged(true);
    EXPECT_TRUE(programShutDown());
    // The record was never cleared in this test, so front() also shows that no other box came
    // before this one.
    EXPECT_EQ(host_.boxes().front().box.caption, "CRITICAL PROBLEM");
    setDeviceEntry({});
}

TEST_F(StartupTest, ViewsStartupFailureStopsTheStart) {
    // The hook is given the frame, so it runs once the main window exists; refusing there makes
    // the start undo both window and engine.
    options_.viewsStartup = [](FrameWindow&) { return false; };
    EXPECT_FALSE(startProgram(options_));
    EXPECT_EQ(host_.errors(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(mainFrame(), nullptr);
    EXPECT_FALSE(engIsOpen());
}

}  // namespace
