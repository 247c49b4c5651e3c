/*
 * Brings the program up step by step, runs the Qt event loop and takes everything down in a set
 * order. The fonts, the windows and the flags that steer this live in one ProgramState reached
 * through state(). startProgram begins with a fresh one, opens the engine, builds the frame and
 * its hooks, and opens the startup file; a step that fails goes through abandonStart. Once started
 * is set, shutdownProgram is the way down, called from runProgram, from engineLost or before a
 * second start.
 */
#include "shell/startup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "core/messages.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/string_table.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "engine/midi_devices.h"
#include "core/command_dispatch.h"
#include "mxl/program_files.h"
#include "mxl/recorder.h"
#include "mxl/run.h"
#include "platform/system_sound.h"
#include "realtime/kind_handlers.h"
#include "realtime/midi_devices_command.h"
#include "realtime/transport_commands.h"
#include "remote/dbus_server.h"
#include "shell/about_box.h"
#include "shell/colors.h"
#include "shell/frame_window.h"
#include "shell/help_window.h"
#include "shell/main_loop.h"
#include "shell/notation_font.h"
#include "shell/ongoing_box.h"
#include "shell/progress_box.h"
#include "shell/qt_ui_host.h"

namespace {

constexpr int kOutOfMemoryMessage = 1;
constexpr int kTextEngineTooOld = 1084;
constexpr int kTextEngineTooNew = 1085;
constexpr int kTextEngineAsleep = 1086;
constexpr int kTextEngineUnknownError = 1087;
constexpr int kTextEngineLost = 1089;
constexpr int kTextPlayOption = 1291;
constexpr int kTextIconOption = 1292;
constexpr int kTextUnknownOption = 1293;
constexpr int kTextCriticalProblem = 1412;

constexpr uint16_t kLowestEngine = 0x400;
constexpr uint16_t kFirstTooNewEngine = 0x500;
constexpr int kOpenQuietFailure = 3;
constexpr int kDefaultBaseFontSize = 8;
constexpr int kSmallestBaseFontSize = 6;
constexpr int kLargestBaseFontSize = 72;
constexpr int kSmallestLineHeight = 8;
constexpr int kDefaultSplashMs = 3000;
constexpr int16_t kPlayCommand = 201;
constexpr int kExitFailed = 1;

// engineOpen tells closeEngine whether there is anything to close, and fontsMade keeps
// programFonts from making fonts again. started is set only when the last start-up step is done;
// shutDown stays true from the shutdown until the next startProgram replaces the whole structure.
struct ProgramState {
    CommandLine commandLine;
    ProgramFonts fonts;
    bool fontsMade = false;
    bool engineOpen = false;
    std::unique_ptr<SystemSound> sound;   // wave events and MCI for the program's life
    std::unique_ptr<FrameWindow> frame;
    std::unique_ptr<QWidget> splash;
    bool started = false;
    bool shutDown = false;
    bool inMainLoop = false;
    int exitStatus = 0;
};

ProgramState& state() {
    static ProgramState program;
    return program;
}

QtUiHost* qtHost() { return dynamic_cast<QtUiHost*>(&uiHost()); }

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool isExistingFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A word that starts with "/" is a Linux path when it goes deeper or names a file.
bool isOptionWord(const std::string& word) {
    // An empty word ends the options and is taken as the file, which leaves no file named.
    if (word.empty()) return false;
    if (word[0] == '-') return true;
    if (word[0] != '/') return false;
    return word.find('/', 1) == std::string::npos && !isExistingFile(word);
}

void readOptionLetters(std::string_view letters, CommandLine& line) {
    const std::string play = loadText(kTextPlayOption);
    const std::string icon = loadText(kTextIconOption);
    const std::string upper = upperCase(letters);
    std::string_view rest = upper;
    while (!rest.empty()) {
        // With the option text PLAY, "-playx" arrives as PLAYX: PLAY sets playThenExit and X is
        // left over as unknown. The test for an empty text matters because every string starts
        // with the empty one, and removing nothing would loop for ever.
        if (!play.empty() && rest.starts_with(play)) {
            line.playThenExit = true;
            rest.remove_prefix(play.size());
        } else if (!icon.empty() && rest.starts_with(icon)) {
            line.minimised = true;
            rest.remove_prefix(icon.size());
        } else if (static_cast<unsigned char>(rest.front()) < 0x80) {
            line.unknownOptions.push_back(rest.front());
            rest.remove_prefix(1);
        } else {
            // A character beyond ASCII is named as '?', once, so the message stays valid UTF-8.
            line.unknownOptions.push_back('?');
            // The lead byte goes first, then its continuation bytes (10xxxxxx), so the two bytes
            // C3 A9 give one '?'.
            rest.remove_prefix(1);
            while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
        }
    }
}

int splashTime(int chosen) {
    if (chosen >= 0) return chosen;
    if (const char* text = std::getenv("LUMENO_SPLASH_MS"); text && *text) {
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        // The whole text must be a number from 0 to 60000: 2500 is used, while 2500ms stops strtol
        // at the m and falls back to the default, as does a value too large for long.
        if (*end == '\0' && ms >= 0 && ms <= 60000) return int(ms);
    }
    return kDefaultSplashMs;
}

void showUnknownOption(char letter) {
    const std::string format = loadText(kTextUnknownOption);
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), letter);
    showError(text);
}

// The engine's low-memory call: the undo history gives memory back; there
// is no spare heap to return beyond that.
int lowMemory(int flag1, int flag2) {
    if (flag1 == 0 && flag2 == 0) return 0;
    return undoLowMemoryCallback(flag1, flag2);
}

// abandonStart and shutdownProgram both come here, and engineOpen makes a call without an open
// engine do nothing. Devices stop before the engine is released and closed; the song context is
// emptied last, so no song of the closed engine stays behind in it.
void closeEngine() {
    if (!state().engineOpen) return;
    if (engMidiDevicesRunning()) engStopMidiDevices();
    engRelease();
    engClose();
    state().engineOpen = false;
    songContext() = SongContext{};
}

void releaseFonts() {
    releaseNotationFont();
    state().fonts = ProgramFonts{};
    state().fontsMade = false;
}

// What a failed start leaves behind goes, after its message (0: none).
bool abandonStart(int message) {
    // started is still false during start-up, so shutdownProgram would do nothing and the cleanup
    // has to happen here. The message comes while splash and frame are still up, and the constant
    // false lets a step end the start with one return statement.
    if (message != 0) showErrorNumber(message);
    ProgramState& program = state();
    if (QtUiHost* host = qtHost()) host->setSplash(nullptr);
    program.splash.reset();
    setCloseMainWindowHook({});
    program.frame.reset();
    closeEngine();
    releaseFonts();
    program.started = false;
    program.exitStatus = kExitFailed;
    return false;
}

bool openEngine(const EngineEntry& engine) {
    if (const int message = engineVersionMessage(engine.version())) return abandonStart(message);
    engine.prepare(0);
    const EngineOpenOutcome outcome = engineOpenOutcome(engine.open());
    if (!outcome.opened) return abandonStart(outcome.message);
    // Set before the song is made, so that a failure there lets abandonStart close the engine
    // again.
    state().engineOpen = true;
    engSetLowMemoryCallback(lowMemory);
    songContext() = SongContext{};
    SongContext& ctx = songContext();
    ctx.song = engNewSong(0);
    if (ctx.song == 0) return abandonStart(kOutOfMemoryMessage);
    engSelectSong(ctx.song);
    // Points into the context itself, so it is set after the reset above, which would otherwise
    // wipe it.
    ctx.selection = &ctx.trackViewSelection;
    return true;
}

// The devices of the MIDI Devices dialog; problems go to stderr and the
// start goes on with whatever runs.
void openDevices(bool wanted) {
    if (!wanted) return;
    loadMidiDeviceSettings();
    openMidiDevices();
}

void makeFonts() {
    ProgramState& program = state();
    program.fonts = makeProgramFonts(readSetting(setting::kBaseFontSize));
    program.fontsMade = true;
    loadNotationFont();
}

void showSplash() {
    ProgramState& program = state();
    program.splash = createSplashWindow();
    // Otherwise closing the splash while no other window is visible could count as closing the
    // last one and end the application.
    program.splash->setAttribute(Qt::WA_QuitOnClose, false);
    program.splash->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect place = program.splash->frameGeometry();
        place.moveCenter(screen->availableGeometry().center());
        program.splash->move(place.topLeft());
    }
    program.splash->show();
    if (QtUiHost* host = qtHost()) host->setSplash(program.splash.get());
}

// The splash goes once its time is up; the start does not wait for it.
void closeSplashAfter(std::chrono::steady_clock::time_point until) {
    ProgramState& program = state();
    if (!program.splash) return;
    // With 3000 ms allowed and 1200 ms spent starting, the timer runs 1800 ms; a start that took
    // longer gives a negative rest, raised to 0, and the splash goes once the event loop runs. The
    // splash is the timer's context object, so the callback is dropped if the splash is destroyed
    // first.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    QTimer::singleShot(std::max<long long>(0, left.count()), program.splash.get(), [] {
        if (QtUiHost* host = qtHost()) host->setSplash(nullptr);
        state().splash.reset();
    });
}

int mainWindowShowCommand(const CommandLine& line) {
    return line.minimised ? kShowMinimisedNoActivate : kShowNormal;
}

// The rectangle remembered for the main window, when it is a usable one.
std::optional<WindowPlacement> savedMainPlacement() {
    const std::optional<WindowPlacement> placement = readWindowPlacement(kPlacementNames[0]);
    if (!placement) return std::nullopt;
    // A rectangle outside these bounds is dropped whole, not adjusted: a saved width of 99 makes
    // createFrame use the available screen area instead.
    const bool sensible = placement->width >= 100 && placement->height >= 100 && placement->width <= 32767 &&
                          placement->height <= 32767 && placement->left >= -32768 && placement->left <= 32767 &&
                          placement->top >= -32768 && placement->top <= 32767;
    return sensible ? placement : std::nullopt;
}

void createFrame(int showCommand) {
    ProgramState& program = state();
    std::optional<WindowPlacement> placement;
    // A frame started minimised ignores the saved rectangle. Otherwise a placement saved as
    // maximised turns the show command into maximised, while its rectangle is still applied as the
    // geometry.
    if (showCommand != kShowMinimisedNoActivate && showCommand != kShowMaximised) placement = savedMainPlacement();
    if (placement && placement->showCommand == kShowMaximised) showCommand = kShowMaximised;
    program.frame = std::make_unique<FrameWindow>(showCommand);
    program.frame->setWindowTitle(kProductName);
    if (placement) {
        program.frame->setGeometry(placement->left, placement->top, placement->width, placement->height);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        program.frame->setGeometry(screen->availableGeometry());   // the whole desktop
    }
    if (QtUiHost* host = qtHost()) {
        host->setMainWindow(program.frame.get());
        host->setHelpHook([](int topic) { showHelpTopic(topic); });
    }
    FrameWindow* frame = program.frame.get();
    setCloseMainWindowHook([frame] {
        // The hook closes only the frame it was made for; once that one is gone or replaced, it
        // does nothing.
        if (state().frame.get() == frame) frame->close();
    });
}

// What opening and installing a song asks of the window side.
void installSongFileHooks(FrameWindow& frame) {
    // Several of these functions hold a reference to the frame, so shutdownProgram empties the
    // hooks before it destroys the frame.
    SongFileHooks hooks;
    hooks.discardUndoHistory = [] { clearUndoHistory(); };
    hooks.recentFilesChanged = [&frame] { frame.rebuildRecentFilesMenu(); };
    hooks.playThenExit = [] { return exitAfterPlay(); };
    hooks.mainWindowActive = [&frame] { return frame.isActiveWindow(); };
    hooks.postCommand = [&frame](int16_t commandId) {
        // Queued, so the command runs from the event loop after the caller has returned, and not
        // at all if the frame is destroyed first. The number is copied because the argument is
        // gone by then; the actions are looked up at that time and may be null.
        QMetaObject::invokeMethod(&frame, [commandId] {
            if (FrameActions* actions = frameActions()) frameCommand(commandId, CommandSource::Menu, *actions);
        }, Qt::QueuedConnection);
    };
    hooks.isMxlRunning = [] { return isMxlRunning(); };
    hooks.recordMacro = [](std::string_view text) { recordMacroText(text); };
    addTransportSongFileHooks(hooks);
    setSongFileHooks(std::move(hooks));
}

void showFrame(FrameWindow& frame) {
    switch (frame.showCommand()) {
        case kShowMaximised: frame.showMaximized(); break;
        case kShowMinimised:
        case kShowMinimisedNoActivate: frame.showMinimized(); break;
        default: frame.show(); break;
    }
}

// Instrument definitions do not exist yet; the step keeps its place.
bool loadInstrumentAssignment() { return true; }

void openStartupFile(const CommandLine& line, FrameWindow& frame) {
    const bool play = line.playThenExit && !line.file.empty();
    // Set before the opening, because the song code can ask for it through the playThenExit hook;
    // taken back when the song does not open.
    if (play) setExitAfterPlay(true);
    const bool opened = openStartupSong(line.file);
    if (!play) return;
    if (!opened) {
        setExitAfterPlay(false);
        return;
    }
    // The play command waits for the event loop, so it does not run inside this call.
    QMetaObject::invokeMethod(&frame, [] { runTransportCommand(kPlayCommand); }, Qt::QueuedConnection);
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> words) {
    CommandLine line;
    for (const std::string& word : words) {
        if (!isOptionWord(word)) {
            line.file = word;
            break;
        }
        // Only the first character is dropped, so --play reports the second dash as unknown and
        // then still matches PLAY.
        readOptionLetters(std::string_view(word).substr(1), line);
    }
    return line;
}

int engineVersionMessage(uint16_t versionWord) {
    if (versionWord < kLowestEngine) return kTextEngineTooOld;
    if (versionWord >= kFirstTooNewEngine) return kTextEngineTooNew;
    return 0;
}

EngineOpenOutcome engineOpenOutcome(int openResult) {
    switch (openResult) {
        case 0: return {true, 0};
        case 1: return {false, kTextEngineAsleep};
        case 2: return {false, kOutOfMemoryMessage};
        case kOpenQuietFailure: return {false, 0};
        default: return {false, kTextEngineUnknownError};
    }
}

int usableBaseFontSize(int baseFontSize) {
    // Out-of-range sizes are replaced, not clamped: 5 and 73 both become 8, while 6 and 72 stay.
    if (baseFontSize < kSmallestBaseFontSize || baseFontSize > kLargestBaseFontSize) return kDefaultBaseFontSize;
    return baseFontSize;
}

ProgramFonts makeProgramFonts(int baseFontSize) {
    const int size = usableBaseFontSize(baseFontSize);
    const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont serifProbe("serif");
    serifProbe.setStyleHint(QFont::Serif);
    const QString serif = QFontInfo(serifProbe).family();

    ProgramFonts fonts;
    fonts.normal = QFont(sans, size, QFont::Normal);
    fonts.normal.setStyleHint(QFont::SansSerif);
    fonts.bold = fonts.normal;
    fonts.bold.setWeight(QFont::DemiBold);
    fonts.italic = fonts.normal;
    fonts.italic.setItalic(true);
    fonts.serifBold = QFont(serif, size, QFont::DemiBold);
    fonts.serifBold.setStyleHint(QFont::Serif);
    fonts.tiny = QFont();
    // The smallest usable size is 6, so this stays at 4 or more; Qt requires a point size above
    // zero.
    fonts.tiny.setPointSize(size - 2);
    fonts.tiny.setWeight(QFont::Normal);
    fonts.tiny.setStyleHint(QFont::SansSerif);

    const QFontMetrics bold(fonts.bold);
    fonts.characterWidth = bold.averageCharWidth();
    fonts.lineHeight = std::max(kSmallestLineHeight, bold.height() + bold.leading());
    return fonts;
}

const ProgramFonts& programFonts() {
    ProgramState& program = state();
    // Before the application object exists the empty fonts come back with zero metrics, and
    // nothing is marked as made. The reference leads into the shared state, whose contents change
    // when makeFonts or releaseFonts runs.
    if (!program.fontsMade && QCoreApplication::instance()) {
        program.fonts = makeProgramFonts(kDefaultBaseFontSize);
        program.fontsMade = true;
    }
    return program.fonts;
}

EngineEntry realEngineEntry() { return {engGetVersion, engPrepare, engOpen}; }

bool startProgram(const StartupOptions& options) {
    ProgramState& program = state();
    // A start on top of a running program shuts that one down first. The fresh state then clears
    // shutDown, without which the next shutdownProgram would return at once.
    if (program.started) shutdownProgram();
    program = ProgramState{};
    program.commandLine = parseCommandLine(options.words);
    if (!openEngine(options.engine)) return false;
    openDevices(options.midiDevices);
    if (options.midiDevices) program.sound = std::make_unique<SystemSound>();
    makeFonts();
    if (qApp->windowIcon().isNull()) qApp->setWindowIcon(programIcon());

    const CommandLine& line = program.commandLine;
    // The boxes come before the splash time is reckoned, so the time a user spends on them does
    // not shorten the splash.
    for (char letter : line.unknownOptions) showUnknownOption(letter);
    const auto splashUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(splashTime(options.splashMs));
    if (!line.minimised) showSplash();

    loadSettings();
    loadColorSettings();
    if (options.registerCommands) options.registerCommands();
    if (options.controlsStartup) options.controlsStartup();
    if (!registerProgramKinds()) return abandonStart(kOutOfMemoryMessage);

    createFrame(mainWindowShowCommand(line));
    FrameWindow& frame = *program.frame;
    installSongFileHooks(frame);
    // An empty viewsStartup counts as success; one that returns false ends the start with the
    // out-of-memory message.
    if (options.viewsStartup && !options.viewsStartup(frame)) return abandonStart(kOutOfMemoryMessage);
    frame.restoreOpenViews();
    frame.rebuildRecentFilesMenu();
    refreshTitle();
    showFrame(frame);
    if (!loadInstrumentAssignment()) return abandonStart(kOutOfMemoryMessage);
    closeSplashAfter(splashUntil);

    openStartupFile(line, frame);
    runStartupMxlProgram();
    startDbusServer();   // without a session bus it says so on stderr and the program goes on
    frame.setStatusText({});
    // Set last: until here shutdownProgram and engineLost return without acting, and a failed step
    // relies on abandonStart instead.
    program.started = true;
    return true;
}

FrameWindow* mainFrame() { return state().frame.get(); }

const CommandLine& startupCommandLine() { return state().commandLine; }

bool splashShowing() { return state().splash != nullptr; }

int runProgram(const StartupOptions& options) {
    if (!startProgram(options)) return kExitFailed;
    installMainLoop();
    installTerminationSignals();
    // shutdownProgram ends the loop itself only while this is true. It is cleared before the call
    // below, which covers a loop that ended some other way and returns at once if the shutdown
    // already ran.
    state().inMainLoop = true;
    const int status = runMainLoop();
    state().inMainLoop = false;
    shutdownProgram();
    removeTerminationSignals();
    removeMainLoop();
    // A status stored by the program, such as 1 after engineLost, outranks what the loop returned.
    return state().exitStatus != 0 ? state().exitStatus : status;
}

void shutdownProgram() {
    ProgramState& program = state();
    if (program.shutDown || !program.started) return;
    // Marked before the teardown begins, so a call that comes back in while it is under way
    // returns at once.
    program.shutDown = true;
    stopDbusServer();
    removeMainLoop();
    stopTransport();
    // The layout is saved while the frame still exists; the undo history and the clipboard song go
    // while the engine is still open.
    if (program.frame) program.frame->saveLayoutAtExit();
    setCloseMainWindowHook({});
    clearUndoHistory();
    emptyClipboardSong();
    closeHelpWindow();
    if (QtUiHost* host = qtHost()) {
        // The host and the hooks let go of the windows before these are destroyed, and the engine
        // closes only after the frame and the sound are gone.
        host->setSplash(nullptr);
        host->setMainWindow(nullptr);
    }
    program.splash.reset();
    setSongFileHooks({});
    program.frame.reset();
    program.sound.reset();
    closeEngine();
    releaseFonts();
    releaseColorObjects();
    program.started = false;
    // Outside the loop an exit would make the next event loop return at once.
    if (program.inMainLoop) QCoreApplication::exit(program.exitStatus);
}

bool programShutDown() { return state().shutDown; }

void engineLost() {
    ProgramState& program = state();
    if (!program.started || program.shutDown) return;
    UiHost& host = uiHost();
    host.beep(BeepKind::plain);
    host.beep(BeepKind::plain);
    host.beep(BeepKind::stop);
    MessageBoxSpec box = buildMessageBox(loadText(kTextCriticalProblem), textOf(kTextEngineLost),
                                         kBoxOk | kBoxIconStop, 0, 0);
    showBox(host, box);
    // The song may still be saved while the frame and the engine exist.
    askSaveChanges(true);
    // Stored before the shutdown, which passes it to QCoreApplication::exit when the loop is
    // running.
    program.exitStatus = kExitFailed;
    shutdownProgram();
}
