#pragma once
// Song files from the program's side: which loader a file takes, replacing
// and installing the song around a load, templates, merging into the
// clipboard song, the state saved with every song, Save and Save As, auto
// save, and the File menu's table handlers. Every work routine runs without
// a window; the interactive paths ask through uiHost().

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/broadcast.h"
#include "engine/types.h"

// ---- file names ------------------------------------------------------------------

// ".mid" or ".mff" in any case: a Standard MIDI File. Everything else is a
// native song (".wrk", templates ".tpl").
bool isMidiFileName(std::string_view path);
// The engine's file type for saving to this path (kSongFileMidi or kSongFileNative).
int songFileTypeFor(std::string_view path);
// Whether the file name (after the last "/") has a ".".
bool hasExtension(std::string_view path);
// A name without a "/" lies in the current dialog directory; a name without
// an extension gets ".wrk". Case is kept.
std::string resolveSongPath(std::string_view path);

// One of the twelve timebases: the given one when valid, else the nearest
// (a tie goes to the finer one).
uint16_t nearestTimebase(uint32_t ticksPerQuarter);

// ---- file errors --------------------------------------------------------------------

// The string to show for the engine's last file error: 0 for 0 and -1
// (nothing to show), 69 + code for 1..10, 72 "General error" otherwise.
int fileErrorTextNumber(int code);
// Shows that text in the error box; nothing for 0 and -1.
void showFileError(int code);

// ---- what the layers above provide ----------------------------------------------------
// Every member may be empty: the step is then skipped.

struct SongFileHooks {
    std::function<void()> discardUndoHistory{};
    // After a load: close the views but the Track/Measure view, staff view on
    // the tracks with data, tile.
    std::function<void()> resetViews{};
    std::function<void()> recentFilesChanged{};           // rebuild the File menu's list
    std::function<void()> updatePatchCache{};
    std::function<void()> sendAutoSysxBanks{};            // after the question was answered OK
    std::function<bool()> playThenExit{};                 // started to play a file and exit
    std::function<void()> thruFollowsCurrentTrack{};
    std::function<bool()> mainWindowActive{};
    std::function<void(int16_t commandId)> postCommand{};
    std::function<bool()> isMxlRunning{};
    std::function<void(std::string_view mxlText)> recordMacro{};
};
void setSongFileHooks(SongFileHooks hooks);

// Wall-clock seconds since 1970 (creation times) and a millisecond tick
// count (editing time, auto save). Empty members use the system clocks.
struct SongFileClock {
    std::function<int64_t()> wallSeconds;
    std::function<uint64_t()> tickMs;
};
void setSongFileClock(SongFileClock clock);

// Forgets the editing-time mark, the auto-save state and the clipboard extent.
void resetSongFileState();

// ---- loading ------------------------------------------------------------------------------

// Makes a loaded song (or the empty song after a failed load) the song: From
// and Thru from its region state, its own timebase when it is one of the
// twelve (else the nearest, From and Thru rescaled; the clipboard song follows
// the song's timebase), auto shuttle off, record filter 127, the editing-time
// mark set. With popUpInfo, File Info is posted when the comments ask for it
// and the main window is active. False for a stale handle.
bool installLoadedSong(SongHandle song, std::string_view path, WindowId except = 0,
                       bool popUpInfo = true);

// The question before the song is discarded. True to go on: no changes, No,
// or Yes and the song was saved; false for Cancel or a save that did not happen.
bool askSaveChanges(bool lastChance = false);

// The one load routine. An empty path shows the Open dialog. A template
// opens untitled and stays out of the recent files. True when a file was
// loaded; a failed load leaves an empty untitled song.
bool openSong(std::string_view path, bool asTemplate = false);

// Start-up: the file named on the command line, else the Normal template.
bool openStartupSong(std::string_view path);

// The recent files after opening path: it becomes the first, the others move down.
std::array<std::string, 4> recentFilesAfterOpening(const std::array<std::string, 4>& files,
                                                  std::string_view path);

// ---- templates ------------------------------------------------------------------------------

struct TemplateEntry {
    std::string name;       // shown: lower case with a capital first letter, no extension
    std::string fileName;   // as it is in the work directory
    friend bool operator==(const TemplateEntry&, const TemplateEntry&) = default;
};
// The ".tpl" files of the work directory (extension in any case), sorted by
// name, one entry per name; "Normal" first when there is no such file.
std::vector<TemplateEntry> templateList();
// The template of that name (or file name), compared without case; else the
// name itself plus ".tpl".
TemplateEntry findTemplate(std::string_view name);
// Without a name: the New dialog (a single entry is taken at once).
bool newFromTemplate(std::string_view name);

// ---- the clipboard song ----------------------------------------------------------------------

struct ClipboardExtent {
    uint32_t endTime = 0;   // of the clipboard song's last event
    int32_t measures = 0;   // measures it spans, a started one counted
};
const ClipboardExtent& clipboardExtent();
ClipboardExtent extentOf(SongHandle song);
void emptyClipboardSong();
// Loads a file into the clipboard song (an empty path shows the Merge dialog).
// 1 when something was loaded, 0 otherwise.
int mergeIntoClipboard(std::string_view path);

// ---- saving -----------------------------------------------------------------------------------

// The view message sent to every view before the song is written.
inline constexpr uint32_t kViewMessageSongSaving = 0x8008;

// Track numbers into the tracks, the region state, a statistics checkpoint
// (counting a revision when there are unsaved changes), views told.
void saveSongState();
// Editing time since the mark into "FILESTATS" (created when absent); with
// counting and unsaved changes also a revision. The mark moves to now.
void statisticsCheckpoint(bool counting);

// Writes the song to path by its extension; the song then has that path and
// no unsaved changes. A write that failed shows its error text. With
// askReplace an existing file is replaced only after Yes. A file without
// any write permission is refused.
bool saveSongAs(std::string_view path, bool askReplace);

// Song parameters 31 (MIDI file format) and 30 through the FILEOPTIONS dialog.
bool fileOptions();

// ---- auto save ------------------------------------------------------------------------------------

inline constexpr uint32_t kAutoSaveTickMs = 1000;   // how often the frame's timer calls autoSaveTick

struct AutoSaveCheck {
    int minutes = 0;              // AutoSaveMinutes; 0 = no time limit
    int changes = 0;              // AutoSaveChanges; 0 = no change limit
    bool unsaved = false;         // changes made since the last save of any kind
    uint64_t unsavedMs = 0;       // since the last attempt, or since the first unsaved change
    int changesSince = 0;         // changes since the last attempt or save
    bool transportIdle = true;
    bool mxlRunning = false;
    bool modalDialog = false;
};
// A save is due when there is something to save, either limit is reached,
// and the transport is idle with no MXL run and no modal dialog.
bool autoSaveDue(const AutoSaveCheck& check);

// Saves the song to the work directory's AUTOSAVE.WRK; the song stays
// modified with its change count restarted at 1.
bool autoSave();
// The timer's call: auto-saves when due. True when it saved. A failed save
// is tried again only when a limit is reached anew.
bool autoSaveTick();
std::string autoSavePath();
// Command 810: the AUTOSAVE dialog; OK writes both settings.
bool autoSaveSettings();

// ---- File menu commands ---------------------------------------------------------------------------
// The work routines the table handlers run; 1 when done, 0 otherwise. An
// empty name takes the interactive path (dialog, macro recorder).

int fileNew(std::string_view templateName);
int fileOpen(std::string_view path);
int fileSave();
int fileSaveAs(std::string_view path);
int fileMerge(std::string_view path);
int fileExtract(std::string_view path);   // saves the clipboard song

// A handler's macro path needs the evaluator, which lives above core, to
// read its text argument and to fill its result. mxl/ hands these in.
struct MxlValue;
struct MxlList;
struct MacroCallAccess {
    // Argument `index` (1 = the first) as a string; raises its own MXL error otherwise.
    std::string (*textArgument)(MxlList* call, int index) = nullptr;
    // Sets the result slot to an integer and returns it.
    MxlValue* (*intResult)(MxlValue* slot, int32_t value) = nullptr;
    // Raises MXL error `code`; does not come back.
    void (*raiseError)(int code) = nullptr;
};
void setMacroCallAccess(const MacroCallAccess& access);

// Registers FileNew, FileOpen, FileSave, FileSaveAs, FileMerge and FileExtract.
void registerSongFileCommands();
