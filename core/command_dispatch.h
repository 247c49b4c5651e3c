#pragma once
// From a command number to its work: the current command, the checks an
// MXL call of a table entry goes through, the frame's dispatch, the
// enabling rules behind menu graying, accelerators and MXL, the
// status-line help numbers and dialog titles.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"

// ---- the current command ----------------------------------------------------

// 0 while no command runs. Dialogs take their title and help topic from it.
int16_t currentCommand();

// Makes a command current for its lifetime and puts back the one before
// (0 outside every command), also when the work throws.
class CurrentCommandScope {
public:
    explicit CurrentCommandScope(int16_t commandId);
    ~CurrentCommandScope();
    CurrentCommandScope(const CurrentCommandScope&) = delete;
    CurrentCommandScope& operator=(const CurrentCommandScope&) = delete;

private:
    int16_t previous_;
};

// ---- enabling -----------------------------------------------------------------

struct EnablingState {
    bool frameDisabled = false;        // a modal dialog is open
    bool playing = false;              // the transport runs (playback or recording)
    bool canUndo = false;
    bool canRedo = false;
    bool clipboardEmpty = true;
    bool currentTrackExists = false;   // the current track's slot holds a track
    bool scopeHasData = false;         // some track in scope holds a track
    bool autoShuttleArmed = false;     // song parameters 23, 24 and 25 all non-zero
    bool patchesNeedCaching = false;
    bool soloActive = false;
    // Whether the command's work exists. Empty: every command's does.
    std::function<bool(int16_t commandId)> isBuilt{};
};

// Whether the command is available in that state; a command without its
// work is never available.
bool commandEnabled(int16_t commandId, const EnablingState& state);

class FrameActions;

// What the song context and the engine tell: playing, clipboard, current
// track, scope, auto shuttle.
EnablingState songEnablingState();
// The song's part, the frame's part and the frame's built commands; with
// no frame, only the table handlers count as built.
EnablingState currentEnablingState(const FrameActions* frame);
EnablingState currentEnablingState();   // with the installed frame

// ---- MXL calls of table entries ------------------------------------------------

constexpr int kMxlErrorWrongArgCount = 3;
constexpr int kMxlErrorNotInPerEventBody = 16;
constexpr int kMxlErrorMiscellaneous = 18;
constexpr int kMxlErrorCommandDisabled = 24;

// Each gives the MXL error to raise, or 0. The evaluator calls them in this
// order (checkMxlCall runs all three) before it runs the entry.
int checkArgumentCount(const BuiltinEntry& entry, int argumentCount);
int checkHasWork(const BuiltinEntry& entry);
int checkCommandAllowed(const BuiltinEntry& entry, bool perEventActive,
                        const EnablingState& state);
int checkMxlCall(const BuiltinEntry& entry, int argumentCount, bool perEventActive,
                 const EnablingState& state);

// Runs an entry whose checks passed. Its command, if any, is current for
// the call. An entry without handler sends its command to the installed
// frame as a menu command and gives null, which the evaluator takes as NIL.
MxlValue* runBuiltin(const BuiltinEntry& entry, int callLength, MxlValue* result,
                     MxlContext* context, MxlList* arguments);

// ---- the frame ------------------------------------------------------------------

// What the frame does for a command number. Numbers whose entry in the
// built-in table has a handler run that handler instead (TableHandler);
// numbers the frame does not know go to the MDI default (DefaultMdi).
enum class FrameAction : uint8_t {
    TableHandler, Exit, About, RecentFile, FileInfo, Tool,
    Play, Record, Rewind, StepRecord, RecordMode, RejectLoopTake, AutoShuttle,
    UpdatePatchCache, Panic, VirtualPiano,
    Mark, GoTo, Undo, Redo, UndoHistory, RunMxlProgram,
    EventListView, PianoRollView, StaffView, ControllersView, SingleInstanceView,
    AutoActivate, DosViewKeysOption, DosViewKey, RememberLayout,
    InsertBankPatch, InsertWaveFile, InsertTempo, InsertMeterKey, InsertTempoSeries,
    KillTracks, WipeTracks, SortTracks, Solo, UnSolo,
    Tile, Cascade, CloseAll, ArrangeIcons, MinimizeAll,
    ClockSettings, TimebaseSettings, RecordFilterSettings, ChannelTableSettings,
    TimeFormatSettings, AutoSaveSettings, MidiDevicesSettings, InstrumentSettings,
    InitializationFiles, ColorSettings,
    Help, DefaultMdi,
};

FrameAction frameActionFor(int16_t commandId);

enum class ViewPresence : uint8_t { Absent, Iconic, Shown };

// The window side implements the actions it has; the defaults do nothing
// and provides() says which exist. An action that does not exist makes its
// commands count as not built.
class FrameActions {
public:
    virtual ~FrameActions() = default;

    virtual bool provides(FrameAction /*action*/) const { return false; }
    // Adds what only the window side knows: modal state, undo, solo, patches.
    virtual void fillEnablingState(EnablingState& /*state*/) const {}
    virtual void beep() {}
    virtual void openHelpTopic(int /*topic*/) {}

    virtual void exitProgram() {}
    virtual void showAbout() {}
    virtual void openRecentFile(int /*index*/) {}   // 0..3
    virtual void showFileInfo() {}
    virtual void startTool() {}
    virtual void play() {}
    virtual void record() {}
    virtual void rewind() {}
    virtual void stepRecord() {}
    virtual void recordMode() {}
    virtual void rejectLoopTake() {}
    virtual void autoShuttle() {}
    virtual void updatePatchCache() {}
    virtual void panic() {}
    virtual void virtualPiano() {}
    virtual void markCommand(int16_t /*commandId*/) {}   // 301..308
    virtual void goToCommand(int16_t /*commandId*/) {}   // 401..407
    virtual void undo() {}
    virtual void redo() {}
    virtual void undoHistory() {}
    virtual void runMxlProgram() {}
    virtual void openEventList() {}
    virtual void openPianoRoll() {}
    virtual void openStaff() {}
    virtual void openControllers() {}
    // The single-instance views, by their command number.
    virtual ViewPresence viewPresence(int16_t /*commandId*/) const { return ViewPresence::Absent; }
    virtual void restoreView(int16_t /*commandId*/) {}
    virtual void activateView(int16_t /*commandId*/) {}
    virtual void createView(int16_t /*commandId*/) {}
    virtual void toggleAutoActivate() {}
    virtual void toggleDosViewKeys() {}
    virtual void dosViewKey(int16_t /*commandId*/) {}    // 567..570
    virtual void toggleRememberLayout() {}
    virtual void insertBankPatch() {}
    virtual void insertWaveFile() {}
    virtual void insertTempo() {}
    virtual void insertMeterKey() {}
    virtual void insertTempoSeries() {}
    virtual void killTracks() {}
    virtual void wipeTracks() {}
    virtual void sortTracks() {}
    virtual void soloTrack() {}
    virtual void unsoloTracks() {}
    virtual void tile(bool /*columns*/) {}
    virtual void cascade() {}
    virtual void closeAll() {}
    virtual void arrangeIcons() {}
    virtual void minimizeAll() {}
    virtual void clockSettings() {}
    virtual void timebaseSettings() {}
    virtual void recordFilterSettings() {}
    virtual void channelTableSettings() {}
    virtual void timeFormatSettings() {}
    virtual void autoSaveSettings() {}
    virtual void midiDevicesSettings() {}
    virtual void instrumentSettings() {}
    virtual void initializationFiles() {}
    virtual void colorSettings() {}
    virtual void help(int16_t /*commandId*/) {}          // 851..859
    virtual void defaultMdiCommand(int16_t /*commandId*/) {}
};

// The frame the program runs with; null: none (velmix-batch).
void setFrameActions(FrameActions* frame);
FrameActions* frameActions();

// Whether the command's work exists: its table handler is registered, or
// the frame provides its action. Play, Record and Rewind are the frame's.
bool commandBuilt(int16_t commandId, const FrameActions* frame);

// Set by the window side when F1 is pressed on a highlighted menu item; the
// next menu command then opens its help topic instead of running.
void setMenuHelpFlag(bool on);
bool menuHelpFlag();

enum class CommandSource : uint8_t { Menu, Accelerator };

// A menu command reaching the frame. A command that cannot run (disabled
// from an accelerator, or without its work) beeps.
void frameCommand(int16_t commandId, CommandSource source, FrameActions& frame);

// ---- menus ------------------------------------------------------------------------

// A drop-down's item: a command, a sub-menu (items not empty) or a
// separator (neither).
struct MenuItem {
    int16_t commandId = 0;
    std::vector<MenuItem> items;
};

// A sub-menu is enabled when one of its items is; a separator never is.
bool menuItemEnabled(const MenuItem& item, const EnablingState& state);
// The only item set in a maximised view's system menu.
bool viewSystemMenuCloseEnabled(const EnablingState& state);

// Status-line help: string numbers to show. kMenuHelpEmptyLine shows an
// empty line (separators, bitmaps, system-menu items, nested sub-menus);
// kMenuHelpEnd restores the normal text when the menu closes.
constexpr int kMenuHelpEmptyLine = 0;
constexpr int kMenuHelpEnd = -1;
// position: in the menu bar, counting the maximised view's system menu.
int dropDownHelpText(int position, bool activeViewMaximised);
int commandHelpText(int16_t commandId);

// A dialog's caption from its command's menu text: cut at a tab, a
// backspace or "...", every "&" removed, trailing blanks dropped, at most
// 64 bytes.
std::string dialogTitleFromMenuText(std::string_view menuText);
