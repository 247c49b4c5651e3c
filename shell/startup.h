#pragma once
// The program's life: the start-up steps in their order with each check and
// message, the fonts every view uses, and the shutdown that runs once.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QFont>

class FrameWindow;

inline constexpr char kProgramVersion[] = "3.01";

// ---- the command line ------------------------------------------------------------

struct CommandLine {
    bool playThenExit = false;
    bool minimised = false;
    std::string file;                   // empty: no file named
    std::vector<char> unknownOptions;   // upper-cased, in the order met
};

// Words starting with "-" or "/" are options until the first word that is
// not; that word is the file. An option's letters are upper-cased and read
// as "PLAY" and "ICON"; any other letter is unknown (a character beyond
// ASCII as '?') and reading goes on from the next one. A "/" word that holds a second "/" or names an
// existing file is a path, not an option.
CommandLine parseCommandLine(std::span<const std::string> words);

// ---- the engine checks --------------------------------------------------------------

// 0 when the engine's version word is one this program works with (0x400..
// 0x4FF), else the number of the message to show before exiting.
int engineVersionMessage(uint16_t versionWord);

struct EngineOpenOutcome {
    bool opened = false;
    int message = 0;   // shown before exiting; 0: none
    friend bool operator==(const EngineOpenOutcome&, const EngineOpenOutcome&) = default;
};
EngineOpenOutcome engineOpenOutcome(int openResult);

// ---- fonts -------------------------------------------------------------------------

// The five fonts from BaseFontSize, and the bold font's metrics in pixels.
struct ProgramFonts {
    QFont normal;
    QFont bold;
    QFont italic;
    QFont serifBold;
    QFont tiny;
    int characterWidth = 0;   // the bold font's average character width
    int lineHeight = 0;       // the bold font's height plus leading, at least 8
};

// A BaseFontSize outside 6..72 points is taken as 8.
int usableBaseFontSize(int baseFontSize);
ProgramFonts makeProgramFonts(int baseFontSize);
// The fonts made at start (default fonts before that).
const ProgramFonts& programFonts();

// ---- start, run, stop ------------------------------------------------------------------

// The engine operations start-up calls; tests put their own in.
struct EngineEntry {
    uint16_t (*version)() = nullptr;
    int (*prepare)(int flags) = nullptr;
    int (*open)() = nullptr;
};
EngineEntry realEngineEntry();

struct StartupOptions {
    std::vector<std::string> words;   // the command line without the program name
    EngineEntry engine = realEngineEntry();
    // Splash time in ms; negative: $LUMENO_SPLASH_MS when it holds a number, else 3000.
    int splashMs = -1;
    // Open the MIDI devices chosen in the MIDI Devices dialog; off, the
    // engine plays to its virtual ports.
    bool midiDevices = true;
    // What the layers above provide; each may be empty.
    std::function<void()> registerCommands;             // every command table handler
    std::function<void()> controlsStartup;              // custom controls and view framework
    std::function<bool(FrameWindow& frame)> viewsStartup;   // each view module; false stops the start
};

// Runs every start-up step up to the main loop. False when a step ended the
// start: its message was shown and everything acquired was released.
bool startProgram(const StartupOptions& options);
// The main window while the program runs; nullptr before and after.
FrameWindow* mainFrame();
// The command line start-up read.
const CommandLine& startupCommandLine();
// Whether the splash window is still up.
bool splashShowing();

// Start, main loop, shutdown: the exit status (0, or 1 when the start failed
// or the engine was lost).
int runProgram(const StartupOptions& options);

// In this order: stops the D-Bus service and the transport, saves the
// layout, frees the undo history and the clipboard song, closes help, the
// views and the frame, stops the MIDI devices, closes the engine, releases
// fonts and colours; inside the main loop it then ends the loop. Runs once;
// later calls do nothing.
void shutdownProgram();
bool programShutDown();

// The devices could not be taken back: three beeps, the CRITICAL PROBLEM box,
// the chance to save, then shutdown.
void engineLost();
