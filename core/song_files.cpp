/*
 * Carries out the File menu: loading, saving, templates, the clipboard song and auto save. A load
 * settles unsaved changes, replaces the song, reads the file and installs it. A save first writes
 * the program's bookkeeping into the engine's song, then has the engine write the file, and takes
 * over the new name after success. Both then clear the change count and restart auto save, which
 * autoSaveTick drives. Hooks, clock and macro access come from outside and share one State with
 * the editing mark and clipboard extent. The command handlers at the end lead macro calls to the
 * same functions.
 */
#include "core/song_files.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_items.h"
#include "core/song_lifecycle.h"
#include "core/string_table.h"
#include "core/texts.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "engine/file_io.h"

namespace fs = std::filesystem;

namespace {

constexpr char kModule[] = "song_files";

// Texts without a number in the string table.
constexpr char kTextHasChanged[] = " has changed. Save it?";
constexpr char kTextLastChance[] =
    "This is your last chance to save your file before the program terminates!";
constexpr char kTextPreRelease[] =
    "This file was created by a pre-release version of Lumeno and has a bad 'file-creation "
    "date'.\n\nIf you now Save the file again, it will be corrected.";
constexpr char kTextReplace[] = "\nThis file already exists.\n\nReplace existing file?";
constexpr char kTextReadOnly[] = "Cannot modify file '%s' (might be read-only)";
constexpr char kTextAutoSaving[] = "Auto-save in progress...";

constexpr int kTextDefaultExtension = 1269;   // ".wrk"
constexpr int kTextTemplateExtension = 1271;  // ".tpl"
constexpr int kTextNormalTemplate = 1273;     // "NORMAL.TPL"
constexpr int kTextAutoSaveFile = 1275;       // "\AUTOSAVE.WRK"
constexpr int kTextNormal = 1294;             // "Normal"
constexpr int kTextOpenFilter = 1238;
constexpr int kTextSaveFilter = 1261;
constexpr int kTextFileErrorBase = 69;
constexpr int kTextGeneralError = 72;
constexpr int kTextAskAutoSend = 60;
constexpr int kHelpSysxView = 561;
constexpr int16_t kCommandFileInfo = 116;

constexpr int kSongParamRecordFilter = 28;
constexpr int kSongParamResetOnInstall = 33;
constexpr int kSongParamMidiMark = 30;
constexpr int kSongParamMidiFormat = 31;
constexpr int kAutoShuttleParams[] = {24, 26, 23, 27, 25};

// Dialogs with no resource of their own: the file choosers.
constexpr char kOpenFileDialog[] = "OPENFILE";
constexpr char kSaveFileDialog[] = "SAVEFILE";

// The counts here are compared with SongContext::changeCount, which falls back when the song is
// saved or replaced. autoSaveTick therefore treats a change count below either of them as a sign
// to start again from 0.
struct AutoSaveState {
    bool started = false;
    int savedCount = 0;        // change count right after the last auto save
    int attemptCount = 0;      // change count at the last attempt
    uint64_t quietSince = 0;   // the last attempt, or the last tick with nothing to save
};

struct State {
    SongFileHooks hooks;
    SongFileClock clock;
    MacroCallAccess access;
    // Tick up to which editing time is already in the song's statistics; empty until a song is
    // installed or a checkpoint creates fresh statistics.
    std::optional<uint64_t> editingMark;
    ClipboardExtent extent;
    AutoSaveState autoSave;
};

State& state() {
    static State s;
    return s;
}

SongFileHooks& hooks() { return state().hooks; }

// Hooks are optional: an unset one does nothing here, and counts as "no" in ask().
void run(const std::function<void()>& hook) {
    if (hook) hook();
}

bool ask(const std::function<bool()>& hook) { return hook && hook(); }

int64_t wallSeconds() {
    if (state().clock.wallSeconds) return state().clock.wallSeconds();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Durations are measured on the steady clock, which doesn't jump when the system time is set;
// wallSeconds() is for dates stored in the song.
uint64_t tickMs() {
    if (state().clock.tickMs) return state().clock.tickMs();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// ---- names ------------------------------------------------------------------------

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return lowered(a) == lowered(b); }

std::string_view fileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Gives the extension in lower case with its dot, or an empty string. The search is limited to the
// file name, so the dot in "/my.songs/demo" doesn't count.
std::string extensionOf(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lowered(name.substr(dot));
}

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    return path + std::string(name);
}

// The root keeps its slash: "/a.wrk" gives "/", "/x/a.wrk" gives "/x", and a bare name gives an
// empty string.
std::string directoryOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// "NORMAL.TPL" becomes "Normal". A name without a dot is taken whole, since substr accepts npos as
// its length.
std::string templateDisplayName(std::string_view fileName) {
    std::string name = lowered(fileName.substr(0, fileName.rfind('.')));
    if (!name.empty()) name[0] = upperAscii(name[0]);
    return name;
}

bool isNormalTemplate(std::string_view path) {
    return equalsNoCase(fileNameOf(path), loadText(kTextNormalTemplate));
}

// MXL strings have no escapes, so a text with a double quote cannot be recorded.
void recordCall(std::string_view name, std::string_view argument) {
    if (!hooks().recordMacro || argument.find('"') != std::string_view::npos) return;
    hooks().recordMacro("(" + std::string(name) + " \"" + std::string(argument) + "\")");
}

void recordCall(std::string_view name) {
    if (hooks().recordMacro) hooks().recordMacro("(" + std::string(name) + ")");
}

// ---- file choosers ------------------------------------------------------------------

std::string typeExtension(int type) {
    switch (type) {
        case 1: return ".mid";
        case 2: return loadText(kTextTemplateExtension);
        default: return loadText(kTextDefaultExtension);
    }
}

int typeOfPath(std::string_view path) {
    if (isMidiFileName(path)) return 1;
    // The table's extension has to be in lower case to match, because extensionOf lowers the
    // path's side of the comparison.
    return extensionOf(path) == loadText(kTextTemplateExtension) ? 2 : 0;
}

// The file chosen in a file dialog, its directory remembered; nothing on Cancel.
std::optional<std::string> chooseFile(const char* dialog, std::string_view title, int filter,
                                      std::string_view proposed, int type = -1) {
    DialogRequest request{dialog, {}};
    request.values["title"] = std::string(title);
    request.values["filter"] = std::string(textOf(filter));
    request.values["directory"] = settings().workDialogDir;
    request.values["file"] = std::string(proposed);
    request.values["extension"] = "wrk";
    if (type >= 0) request.values["type"] = std::to_string(type);

    const DialogResult result = uiHost().runDialog(request);
    if (result.result == 0) return std::nullopt;
    const auto file = result.values.find("file");
    if (file == result.values.end() || file->second.empty()) return std::nullopt;

    // A bare name is placed in the dialog directory, and a name without an extension gets the one
    // for the chosen file type, or the default when the dialog returned no type. The directory is
    // remembered after that, so it is taken from the completed path.
    std::string path = file->second;
    if (path.find('/') == std::string::npos) path = joinPath(settings().workDialogDir, path);
    if (!hasExtension(path)) {
        const auto chosenType = result.values.find("type");
        const int t = chosenType == result.values.end() ? 0 : std::atoi(chosenType->second.c_str());
        path += typeExtension(t);
    }
    setWorkDialogDir(directoryOf(path));
    return path;
}

// The current file's name when it lies in the dialog directory.
std::string proposedFileName() {
    const SongContext& ctx = songContext();
    if (ctx.fileTitle.empty()) return {};
    std::error_code error;
    return fs::exists(joinPath(settings().workDialogDir, ctx.fileTitle), error) ? ctx.fileTitle : "";
}

// ---- install helpers --------------------------------------------------------------------

uint32_t rescaleTime(uint32_t time, uint32_t from, uint32_t to) {
    return std::min<uint32_t>(engRescaleTicks(time, from, to), kMaxTime);
}

void followTimebase(SongHandle song, uint16_t timebase) {
    // Setting an equal timebase is skipped, and an invalid one is refused, so callers may pass the
    // other song's value without checking it first.
    if (song == 0 || !engIsValidTimebase(timebase) || engGetTimebase(song) == timebase) return;
    engSetTimebase(song, timebase);
}

// Enumeration callback; user points to the clipboard's track array. The first track with a given
// number gets the slot, and a later one with the same number stays in the song without a slot. A
// number outside 0..255 is reported and passed over, and the return value is 1 either way, so one
// bad track doesn't change the outcome for the rest.
int claimClipboardSlot(TrackHandle track, void* user) {
    auto& tracks = *static_cast<std::array<TrackHandle, kTrackCount>*>(user);
    const int32_t n = engGetTrackParam(track, kTrackNumber);
    if (n < 0 || n >= kTrackCount) {
        uiHost().showUnexpected(kTextBadTrackNumber, kModule, __LINE__);
        return 1;
    }
    if (tracks[n] == 0) tracks[n] = track;
    return 1;
}

void repairCreationTime(SongHandle song) {
    std::optional<FileStats> stats = readFileStats(song);
    // A negative creation time is the mark of the bad date; songs without statistics are left for
    // statisticsCheckpoint to fill in. The repair changes the loaded song in memory, which is why
    // the message asks the user to save.
    if (!stats || stats->creationTime >= 0) return;
    stats->creationTime = static_cast<int32_t>(
        std::clamp<int64_t>(wallSeconds(), 0, std::numeric_limits<int32_t>::max()));
    writeFileStats(song, *stats);
    showMessage(kProductName, kTextPreRelease, true, 0);
}

void addRecentFile(std::string_view path) {
    writeRecentFiles(recentFilesAfterOpening(readRecentFiles(), path));
    run(hooks().recentFilesChanged);
}

void offerAutoSendBanks() {
    if (!hooks().sendAutoSysxBanks) return;
    const SongContext& ctx = songContext();
    const bool any = std::any_of(ctx.sysxBanks.begin(), ctx.sysxBanks.end(), [](BankHandle bank) {
        return bank != 0 && engGetSysxBankParam(bank, kBankAutoSend) != 0;
    });
    if (!any) return;
    // The question is left out when the setting is off or when the playThenExit hook says yes; the
    // banks are then sent without asking.
    if (settings().askSysxAutoSend && !ask(hooks().playThenExit) &&
        askOkCancel(kTextAskAutoSend, kHelpSysxView) != kAnswerOk)
        return;
    hooks().sendAutoSysxBanks();
}

void restartAutoSave() {
    // Clearing started as well makes the next tick begin a new quiet period, so time from the
    // previous song isn't counted.
    state().autoSave = AutoSaveState{};
}

SongHandle loadFile(const std::string& path) {
    return isMidiFileName(path) ? engLoadMidiFile(path) : engLoadSong(path);
}

// Steps 3 on of a load: the song replaced, the file loaded and installed.
bool loadAndInstall(const std::string& path, bool asTemplate) {
    WaitCursor wait;
    // If the song can't be replaced, the load stops here with the undo history still in place.
    if (!replaceSong()) return false;
    run(hooks().discardUndoHistory);

    const SongHandle loaded = loadFile(path);
    if (loaded != 0) {
        repairCreationTime(loaded);
        if (!asTemplate) addRecentFile(path);
        // A template is installed without a path, so the first Save finds filePath empty and asks
        // for a name instead of overwriting the template.
        installLoadedSong(loaded, asTemplate ? "" : path);
    } else {
        // The error code is fetched before the install makes further engine calls. The song now in
        // the context is then installed without a name, so the program has a complete, untitled
        // song even after a failed load.
        const int code = engGetLastFileError();
        installLoadedSong(songContext().song, "");
        // A missing Normal template is an ordinary case, as templateList offers it whether or not
        // the file exists, so it gives an empty song without a message.
        const bool quiet = asTemplate && code == kFileErrorNotFound && isNormalTemplate(path);
        if (!quiet) showFileError(code);
    }

    // Passing false keeps the revision as it is, since a load isn't a save. A song without
    // statistics gets its first record here.
    statisticsCheckpoint(false);
    run(hooks().updatePatchCache);
    offerAutoSendBanks();
    run(hooks().resetViews);
    // Comes after the install, statistics and hooks, so that changes marked by any of those steps
    // don't make a freshly opened song ask to be saved.
    clearSongChanged();
    restartAutoSave();
    return loaded != 0;
}

// ---- saving helpers ----------------------------------------------------------------------

bool hasWritePermission(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A file that doesn't exist yet, or whose status can't be read, counts as writable; if it
    // isn't, writeSong reports the error from the actual write. For an existing file one write bit
    // for owner, group or others is enough.
    if (error || !fs::exists(status)) return true;
    constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (status.permissions() & anyWrite) != fs::perms::none;
}

// Whether the file may be written: read-only files are refused, an existing
// one replaced only after Yes when asked.
bool mayWrite(const std::string& path, bool askReplace) {
    if (!hasWritePermission(path)) {
        std::string text = kTextReadOnly;
        // The path is put in by text replacement instead of being formatted, so a percent sign in
        // a file name stays as it is.
        text.replace(text.find("%s"), 2, path);
        showError(text);
        return false;
    }
    std::error_code error;
    if (askReplace && fs::exists(path, error) && askYesNo(path + kTextReplace) != kAnswerYes) return false;
    return true;
}

bool writeSong(SongHandle song, const std::string& path) {
    if (engSaveSong(song, path, songFileTypeFor(path))) return true;
    showFileError(engGetLastFileError());
    return false;
}

void tellViewsSongSaving() {
    ViewRegistry* registry = viewRegistry();
    if (!registry) return;
    for (WindowId child = registry->firstChild(); child != 0;) {
        // The next sibling is fetched before the message goes out, so the walk can go on even if
        // the view closes itself while handling it. Windows with an owner get no message.
        const WindowId next = registry->nextSibling(child);
        if (!registry->hasOwner(child)) {
            if (MessageTarget* target = registry->target(child))
                target->handleMessage(kViewMessageSongSaving, 0, 0);
        }
        child = next;
    }
}

int saveAsInteractive() {
    const SongContext& ctx = songContext();
    const auto path = chooseFile(kSaveFileDialog, "Save As", kTextSaveFilter, ctx.fileTitle,
                                 typeOfPath(ctx.filePath));
    if (!path) return 0;
    // Recorded once the file is chosen and before it is written, so the macro holds the full path
    // and the call even if this save is refused or fails.
    recordCall("FileSaveAs", *path);
    return saveSongAs(*path, true) ? 1 : 0;
}

int saveCurrentSong() {
    const SongContext& ctx = songContext();
    // An untitled song goes through the dialog, with its question before replacing a file; a named
    // one is written back to its own file without a question.
    if (ctx.filePath.empty()) return saveAsInteractive();
    return saveSongAs(ctx.filePath, false) ? 1 : 0;
}

bool modalDialogActive() {
    const FrameActions* frame = frameActions();
    if (!frame) return false;
    EnablingState enabling;
    frame->fillEnablingState(enabling);
    return enabling.frameDisabled;
}

std::optional<int> parseCount(const std::map<std::string, std::string>& values, const char* key) {
    const auto it = values.find(key);
    // The limit of five characters keeps the sum at 99999 or less, so it can't overflow before the
    // range check. "00012" gives 12, while "", "-1", "1.5" and "65536" give nothing.
    if (it == values.end() || it->second.empty() || it->second.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : it->second) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    return value;
}

std::string flagText(bool on) { return on ? "1" : "0"; }

}  // namespace

// ---- file names ------------------------------------------------------------------------

bool isMidiFileName(std::string_view path) {
    const std::string extension = extensionOf(path);
    return extension == ".mid" || extension == ".mff";
}

int songFileTypeFor(std::string_view path) { return isMidiFileName(path) ? kSongFileMidi : kSongFileNative; }

bool hasExtension(std::string_view path) { return fileNameOf(path).find('.') != std::string_view::npos; }

// "demo" becomes "demo.wrk" in the dialog directory. A path containing a slash keeps its
// directory, even a relative one, and an extension already present is kept whatever it is.
std::string resolveSongPath(std::string_view path) {
    std::string resolved(path);
    if (resolved.find('/') == std::string::npos) resolved = joinPath(settings().workDialogDir, resolved);
    if (!hasExtension(resolved)) resolved += loadText(kTextDefaultExtension);
    return resolved;
}

uint16_t nearestTimebase(uint32_t ticksPerQuarter) {
    static constexpr uint16_t kTimebases[] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480};
    uint16_t best = kTimebases[0];
    for (const uint16_t t : kTimebases) {
        // The smaller value is subtracted from the larger, as the unsigned difference would wrap
        // otherwise.
        const uint32_t d = t > ticksPerQuarter ? t - ticksPerQuarter : ticksPerQuarter - t;
        const uint32_t bestD = best > ticksPerQuarter ? best - ticksPerQuarter : ticksPerQuarter - best;
        // With "<=" a tie goes to the higher timebase: 108 lies 12 from both 96 and 120 and gives
        // 120. Values outside the table end at its edges, so 0 gives 48 and 1000 gives 480.
        if (d <= bestD) best = t;
    }
    return best;
}

// ---- file errors ----------------------------------------------------------------------------

int fileErrorTextNumber(int code) {
    // 0 means that no message is due: there was no error, or it has been reported already. Codes
    // in the known range are added to the base number, so the order of those texts in the string
    // table must follow the order of the codes.
    if (code == kFileErrorNone || code == kFileErrorReported) return 0;
    if (code >= kFileErrorNoMemory && code <= kFileErrorCannotWrite) return kTextFileErrorBase + code;
    return kTextGeneralError;
}

void showFileError(int code) {
    if (const int text = fileErrorTextNumber(code)) showErrorNumber(text);
}

// ---- state ------------------------------------------------------------------------------------

void setSongFileHooks(SongFileHooks newHooks) { state().hooks = std::move(newHooks); }
void setSongFileClock(SongFileClock clock) { state().clock = std::move(clock); }

// Hooks, clock and macro access stay set; what is cleared belongs to the open song and the
// clipboard.
void resetSongFileState() {
    state().editingMark.reset();
    state().extent = {};
    restartAutoSave();
}

// ---- loading ----------------------------------------------------------------------------------

bool installLoadedSong(SongHandle song, std::string_view path, WindowId except, bool popUpInfo) {
    if (!engIsSong(song)) return false;
    SongContext& ctx = songContext();

    // Read before the timebase is touched, because From and Thru are stored in the file's own
    // ticks and have to be rescaled from them.
    const RegionState region = readRegionState(song);
    uint32_t from = region.fromTime;
    uint32_t thru = region.thruTime;
    const uint16_t timebase = engGetTimebase(song);
    if (!engIsValidTimebase(timebase)) {
        const uint16_t nearest = nearestTimebase(timebase);
        // The times are rescaled only if the engine accepted the new timebase; otherwise they
        // still fit the song as it is. A file with 100 ticks per quarter, for instance, goes to
        // 96.
        if (engSetTimebase(song, nearest)) {
            from = rescaleTime(from, timebase, nearest);
            thru = rescaleTime(thru, timebase, nearest);
        }
    }
    // The clipboard song follows the timebase of the open song so that ticks mean the same in
    // both. Its extent holds an end time in ticks and is therefore computed again.
    if (ctx.clipboardSong != 0) {
        followTimebase(ctx.clipboardSong, engGetTimebase(song));
        state().extent = extentOf(ctx.clipboardSong);
    }

    // Parameters stored in the file are overwritten before installSong runs, so it works on the
    // reset values.
    for (const int index : kAutoShuttleParams) engSetSongParam(song, index, 0);
    engSetSongParam(song, kSongParamRecordFilter, 127);
    engSetSongParam(song, kSongParamResetOnInstall, 0);
    ctx.channelTableEnabled = false;
    ctx.channelTable.fill(0);

    if (!installSong({.song = song, .path = path, .fromTime = from, .thruTime = thru, .except = except}))
        return false;
    // Editing time for the statistics counts from here; without a new mark, time spent on the
    // previous song would be added to this one.
    state().editingMark = tickMs();

    const int16_t current = ctx.selection ? ctx.selection->currentTrack : 0;
    if (current >= 0 && current < kTrackCount && ctx.tracks[current] != 0) run(hooks().thruFollowsCurrentTrack);

    // The file info command is posted instead of called, and its comments are looked up only after
    // the cheaper conditions hold.
    if (popUpInfo && hooks().postCommand && ask(hooks().mainWindowActive) && readComments(song).popUpOnOpen)
        hooks().postCommand(kCommandFileInfo);
    return true;
}

// True means that the caller may go on and drop the song. Yes counts only if the save succeeded,
// so a cancelled Save As or a failed write stops the caller just as Cancel does.
bool askSaveChanges(bool lastChance) {
    const SongContext& ctx = songContext();
    if (ctx.changeCount == 0) return true;
    std::string text = (ctx.fileTitle.empty() ? ctx.untitledText : ctx.fileTitle) + kTextHasChanged;
    if (lastChance) text = std::string(kTextLastChance) + "\n\n" + text;
    switch (askYesNoCancel(text)) {
        case kAnswerYes: return saveCurrentSong() != 0;
        case kAnswerNo: return true;
        default: return false;
    }
}

bool openSong(std::string_view path, bool asTemplate) {
    std::string chosen;
    if (!path.empty()) {
        if (!askSaveChanges()) return false;
        chosen = resolveSongPath(path);
    } else {
        // Here the file is chosen before the question about unsaved changes, so cancelling the
        // chooser doesn't cost the user a needless save. The call is recorded after both steps
        // have passed.
        const auto picked = chooseFile(kOpenFileDialog, "Open", kTextOpenFilter, proposedFileName());
        if (!picked) return false;
        if (!askSaveChanges()) return false;
        chosen = *picked;
        recordCall("FileOpen", chosen);
    }
    return loadAndInstall(chosen, asTemplate);
}

bool openStartupSong(std::string_view path) {
    if (!path.empty()) return openSong(path, false);
    // Passing a name keeps newFromTemplate from opening its dialog at startup.
    return newFromTemplate(loadText(kTextNormal));
}

std::array<std::string, 4> recentFilesAfterOpening(const std::array<std::string, 4>& files,
                                                  std::string_view path) {
    std::array<std::string, 4> out = files;
    // The comparison is exact, including case. With A B C D, opening C gives C A B D, and opening
    // a new E gives E A B C, with D dropped.
    const auto found = std::find(files.begin(), files.end(), path);
    // Everything above the file's old place (or the whole list) moves down one.
    const size_t end = found == files.end() ? files.size() - 1 : size_t(found - files.begin());
    for (size_t i = end; i > 0; --i) out[i] = files[i - 1];
    out[0] = std::string(path);
    return out;
}

// ---- templates ------------------------------------------------------------------------------

std::vector<TemplateEntry> templateList() {
    std::vector<TemplateEntry> list;
    const std::string extension = loadText(kTextTemplateExtension);
    std::error_code error;
    // The error code overloads are used so that a missing or unreadable directory ends the loop
    // instead of throwing; the list then holds just the Normal entry added below.
    for (fs::directory_iterator it(settings().workFileDir, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string fileName = it->path().filename().string();
        if (extensionOf(fileName) != extension) continue;
        list.push_back({templateDisplayName(fileName), fileName});
    }
    // Display names ignore the case of the file, so "NORMAL.TPL" and "normal.tpl" both appear as
    // "Normal". Sorting by name and then by file name puts such pairs side by side in a fixed
    // order, and unique, which compares neighbours, keeps the first.
    std::sort(list.begin(), list.end(), [](const TemplateEntry& a, const TemplateEntry& b) {
        return a.name != b.name ? a.name < b.name : a.fileName < b.fileName;
    });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const TemplateEntry& a, const TemplateEntry& b) { return a.name == b.name; }),
               list.end());

    const std::string normal = loadText(kTextNormal);
    const bool hasNormal = std::any_of(list.begin(), list.end(),
                                       [&](const TemplateEntry& e) { return e.name == normal; });
    // This also guarantees that the list isn't empty, so chooseTemplate can take its one entry
    // without a dialog.
    if (!hasNormal) list.insert(list.begin(), {normal, loadText(kTextNormalTemplate)});
    return list;
}

// Accepts the display name or the file name in any case. An unknown name still gives an entry,
// with the template extension added if it has none, and the later load reports the missing file.
TemplateEntry findTemplate(std::string_view name) {
    for (TemplateEntry& entry : templateList()) {
        if (equalsNoCase(entry.name, name) || equalsNoCase(entry.fileName, name)) return entry;
    }
    const std::string fileName =
        hasExtension(name) ? std::string(name) : std::string(name) + loadText(kTextTemplateExtension);
    return {templateDisplayName(fileName), fileName};
}

namespace {

std::optional<TemplateEntry> chooseTemplate() {
    const std::vector<TemplateEntry> list = templateList();
    if (list.size() == 1) return list.front();

    std::string items;
    for (const TemplateEntry& entry : list) items += (items.empty() ? "" : "\n") + entry.name;
    // The list's value is the template's name; a double click on one is OK.
    DialogRequest request{"NEW",
                          {{"c702", loadText(kTextNormal)},
                           {"c702.items", items},
                           {"c702.byText", "1"},
                           {"c702.ends", "1"}}};
    const DialogResult result = uiHost().runDialog(request);
    if (result.result == 0) return std::nullopt;
    const auto chosen = result.values.find("c702");
    if (chosen == result.values.end() || chosen->second.empty()) return findTemplate(loadText(kTextNormal));
    return findTemplate(chosen->second);
}

}  // namespace

bool newFromTemplate(std::string_view name) {
    TemplateEntry entry;
    if (name.empty()) {
        const auto chosen = chooseTemplate();
        if (!chosen) return false;
        entry = *chosen;
        recordCall("FileNew", entry.name);
    } else {
        entry = findTemplate(name);
    }
    // The full path is passed because openSong would place a bare name in the dialog directory,
    // not in the directory of the templates.
    return openSong(joinPath(settings().workFileDir, entry.fileName), true);
}

// ---- the clipboard song ----------------------------------------------------------------------

const ClipboardExtent& clipboardExtent() { return state().extent; }

ClipboardExtent extentOf(SongHandle song) {
    ClipboardExtent extent;
    if (!engIsSong(song)) return extent;
    extent.endTime = engGetEndTime(song);
    int32_t measure = 1, beat = 1, tick = 0;
    engTicksToMbt(song, extent.endTime, &measure, &beat, &tick);
    // Measures count from 1, so an end exactly on a bar line closes the measure before it: 5:1:0
    // gives 4 measures, and 5:1:1, one tick into the fifth, gives 5.
    const bool started = beat != 1 || tick != 0;
    extent.measures = (started ? measure + 1 : measure) - 1;
    return extent;
}

void emptyClipboardSong() {
    SongContext& ctx = songContext();
    // The engine song is freed first, and then its handle, the track slots and the extent are
    // cleared together, since the track handles belong to the freed song.
    if (ctx.clipboardSong != 0) engFreeSong(ctx.clipboardSong);
    ctx.clipboardSong = 0;
    ctx.clipboardTracks.fill(0);
    state().extent = {};
}

int mergeIntoClipboard(std::string_view path) {
    std::string chosen;
    if (path.empty()) {
        const auto picked = chooseFile(kOpenFileDialog, "Merge", kTextOpenFilter, "");
        if (!picked) return 0;
        chosen = *picked;
        recordCall("FileMerge", chosen);
    } else {
        chosen = resolveSongPath(path);
    }

    WaitCursor wait;
    run(hooks().discardUndoHistory);
    // The old clipboard is dropped before the file is read, so a failed merge leaves the clipboard
    // empty.
    emptyClipboardSong();
    const SongHandle loaded = loadFile(chosen);
    if (loaded == 0) {
        showFileError(engGetLastFileError());
        return 0;
    }
    SongContext& ctx = songContext();
    // Must come before extentOf, which reads the end time in ticks of the final timebase.
    followTimebase(loaded, engGetTimebase(ctx.song));
    ctx.clipboardSong = loaded;
    engEnumTracks(loaded, claimClipboardSlot, &ctx.clipboardTracks);
    state().extent = extentOf(loaded);
    return 1;
}

// ---- saving -----------------------------------------------------------------------------------

void saveSongState() {
    SongContext& ctx = songContext();
    for (int n = 0; n < kTrackCount; ++n) {
        // The slot decides the track's number, so the number is written into each track in case
        // the two have drifted apart.
        if (ctx.tracks[n] != 0) engSetTrackParam(ctx.tracks[n], kTrackNumber, n);
    }

    RegionState region;
    region.fromTime = ctx.fromTime;
    region.thruTime = ctx.thruTime;
    // The field is one byte: a setting of 300 minutes is stored as 255 instead of wrapping to 44.
    region.autoSaveMinutes = static_cast<uint8_t>(std::clamp(settings().autoSaveMinutes, 0, 255));
    region.channelTableEnabled = ctx.channelTableEnabled;
    for (int c = 0; c < kChannelCount; ++c) region.channelTable[c] = uint8_t(ctx.channelTable[c] & 0xFF);
    writeRegionState(ctx.song, region);

    // Runs before the file is written, so the new revision is part of it, and before the change
    // count is cleared, because an unchanged song doesn't get a new revision.
    statisticsCheckpoint(true);
    tellViewsSongSaving();
}

void statisticsCheckpoint(bool counting) {
    const SongContext& ctx = songContext();
    const uint64_t now = tickMs();
    std::optional<FileStats> stats = readFileStats(ctx.song);
    if (!stats) {
        FileStats fresh;
        fresh.creationTime = static_cast<int32_t>(
            std::clamp<int64_t>(wallSeconds(), 0, std::numeric_limits<int32_t>::max()));
        fresh.revision = 1;
        writeFileStats(ctx.song, fresh);
        state().editingMark = now;
        return;
    }

    // Only whole seconds are added; the rest stays for the next checkpoint.
    const uint64_t mark = std::min(state().editingMark.value_or(now), now);
    // With the mark at 1000 and now at 4700, 3 seconds are added and the mark moves to 4000,
    // leaving 700 ms. The mark is held at or below now, so the unsigned subtraction can't wrap.
    const uint64_t seconds = (now - mark) / 1000;
    stats->editingSeconds = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(stats->editingSeconds) + seconds, std::numeric_limits<uint32_t>::max()));
    if (counting && ctx.changeCount != 0 && stats->revision < std::numeric_limits<uint32_t>::max())
        ++stats->revision;
    writeFileStats(ctx.song, *stats);
    state().editingMark = mark + seconds * 1000;
}

bool saveSongAs(std::string_view path, bool askReplace) {
    const std::string target = resolveSongPath(path);
    if (!mayWrite(target, askReplace)) return false;

    WaitCursor wait;
    saveSongState();
    SongContext& ctx = songContext();
    // Path, title and change count are touched only after a successful write. A failed one leaves
    // the song under its old name and still marked as changed.
    if (!writeSong(ctx.song, target)) return false;

    ctx.filePath = target;
    ctx.fileTitle = std::string(fileNameOf(target));
    clearSongChanged();
    // Needed besides clearSongChanged, which returns without a refresh when nothing was changed;
    // saving an unmodified song under a new name would otherwise leave the old name in the title.
    refreshTitle();
    restartAutoSave();
    return true;
}

bool fileOptions() {
    const SongHandle song = songContext().song;
    DialogRequest request{"FILEOPTIONS", {}};
    // The radio group 900/901 is one value: the index of the chosen button.
    request.values["c900"] = engGetSongParam(song, kSongParamMidiFormat) == 1 ? "1" : "0";
    request.values["c5776"] = flagText(engGetSongParam(song, kSongParamMidiMark) != 0);
    const DialogResult result = uiHost().runDialog(request);
    // Cancel leaves both parameters alone. OK writes both and marks the song as changed, even if
    // the values are the same as before.
    if (result.result == 0) return false;

    const auto value = [&](const char* key) {
        const auto it = result.values.find(key);
        return it != result.values.end() && it->second == "1";
    };
    engSetSongParam(song, kSongParamMidiFormat, value("c900") ? 1 : 0);
    engSetSongParam(song, kSongParamMidiMark, value("c5776") ? 1 : 0);
    markSongChanged();
    return true;
}

// ---- auto save ------------------------------------------------------------------------------------

bool autoSaveDue(const AutoSaveCheck& check) {
    if (!check.unsaved) return false;
    if (!check.transportIdle || check.mxlRunning || check.modalDialog) return false;
    // Either limit is enough, and 0 switches that limit off; with both at 0 no auto save becomes
    // due. 5 minutes are reached at 300,000 ms.
    const bool byTime = check.minutes > 0 && check.unsavedMs >= uint64_t(check.minutes) * 60'000;
    const bool byChanges = check.changes > 0 && check.changesSince >= check.changes;
    return byTime || byChanges;
}

std::string autoSavePath() {
    std::string name = loadText(kTextAutoSaveFile);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string directory = settings().workFileDir;
    while (!directory.empty() && directory.back() == '/') directory.pop_back();
    return directory + name;
}

bool autoSave() {
    WaitCursor wait;
    uiHost().setStatusText(kTextAutoSaving);
    saveSongState();

    SongContext& ctx = songContext();
    const std::string path = autoSavePath();
    std::error_code error;
    // A failure here isn't handled separately; the save that follows then fails and reports it.
    fs::create_directories(fs::path(path).parent_path(), error);
    const bool saved = engSaveSong(ctx.song, path, kSongFileNative) != 0;
    // The count stays at 1 and not 0, because the user's own file is still out of date and closing
    // the song has to ask. filePath and fileTitle aren't touched for the same reason.
    if (saved && ctx.changeCount > 1) ctx.changeCount = 1;   // still modified, counted afresh
    if (!saved) showFileError(engGetLastFileError());
    uiHost().setStatusText("");
    return saved;
}

bool autoSaveTick() {
    AutoSaveState& a = state().autoSave;
    const SongContext& ctx = songContext();
    const uint64_t now = tickMs();
    if (!a.started) {
        a.started = true;
        a.quietSince = now;
    }
    // Counts below the remembered ones mean that the change count was reset outside autoSaveTick,
    // so the old marks no longer apply.
    if (ctx.changeCount < a.savedCount || ctx.changeCount < a.attemptCount) {
        a.savedCount = 0;   // saved meanwhile
        a.attemptCount = 0;
    }
    // Nothing new since the last auto save: the quiet time is moved along, so the minutes are
    // counted from about the first unsaved change.
    if (ctx.changeCount <= a.savedCount) {
        a.quietSince = now;
        return false;
    }

    const AutoSaveCheck check{.minutes = settings().autoSaveMinutes,
                              .changes = settings().autoSaveChanges,
                              .unsaved = true,
                              .unsavedMs = now - std::min(a.quietSince, now),
                              .changesSince = ctx.changeCount - a.attemptCount,
                              .transportIdle = !ctx.playing,
                              .mxlRunning = ask(hooks().isMxlRunning),
                              .modalDialog = modalDialogActive()};
    if (!autoSaveDue(check)) return false;

    const bool saved = autoSave();
    if (saved) a.savedCount = ctx.changeCount;
    // Set after a failure too, while savedCount stays. The song still counts as unsaved, but the
    // next attempt waits for a full interval or the full number of changes instead of repeating
    // the error on the next tick.
    a.attemptCount = ctx.changeCount;
    // The clock is read again because saving, or an error message left open, may have taken long
    // since now was read.
    a.quietSince = tickMs();
    return saved;
}

bool autoSaveSettings() {
    DialogRequest request{"AUTOSAVE", {}};
    request.values["c32535"] = std::to_string(settings().autoSaveMinutes);
    request.values["c5776"] = std::to_string(settings().autoSaveChanges);
    const DialogResult result = uiHost().runDialog(request);
    if (result.result == 0) return false;
    const auto minutes = parseCount(result.values, "c32535");
    const auto changes = parseCount(result.values, "c5776");
    // One unusable entry rejects both, so the stored pair stays as it was.
    if (!minutes || !changes) return false;
    writeAutoSave(*minutes, *changes);
    return true;
}

// ---- File menu commands ---------------------------------------------------------------------------

int fileNew(std::string_view templateName) { return newFromTemplate(templateName) ? 1 : 0; }
int fileOpen(std::string_view path) { return openSong(path, false) ? 1 : 0; }

int fileSave() { return saveCurrentSong(); }

int fileSaveAs(std::string_view path) {
    if (path.empty()) return saveAsInteractive();
    // A path given by the caller replaces an existing file without a question, though a read-only
    // file is still refused; the interactive way asks.
    return saveSongAs(path, false) ? 1 : 0;
}

int fileMerge(std::string_view path) { return mergeIntoClipboard(path); }

int fileExtract(std::string_view path) {
    SongContext& ctx = songContext();
    if (ctx.clipboardSong == 0) {
        uiHost().beep(BeepKind::plain);
        return 0;
    }
    std::string target;
    if (path.empty()) {
        // Type 0 proposes the default song format, as there is no current file name to derive a
        // type from.
        const auto picked = chooseFile(kSaveFileDialog, "Extract", kTextSaveFilter, "", 0);
        if (!picked) return 0;
        target = *picked;
        recordCall("FileExtract", target);
        if (!mayWrite(target, true)) return 0;
    } else {
        target = resolveSongPath(path);
        if (!mayWrite(target, false)) return 0;
    }

    WaitCursor wait;
    for (int n = 0; n < kTrackCount; ++n) {
        // Writes the slots back as track numbers, so that merging the extracted file later puts
        // each of these tracks into the same slot.
        if (ctx.clipboardTracks[n] != 0) engSetTrackParam(ctx.clipboardTracks[n], kTrackNumber, n);
    }
    return writeSong(ctx.clipboardSong, target) ? 1 : 0;
}

void setMacroCallAccess(const MacroCallAccess& access) { state().access = access; }

namespace {

// The work is already done when this is called; without a result slot or the intResult access the
// outcome is dropped and null is returned.
MxlValue* finish(MxlValue* result, int done) {
    const MacroCallAccess& access = state().access;
    if (!result || !access.intResult) return nullptr;
    return access.intResult(result, done);
}

MxlValue* wrongArgumentCount() {
    if (state().access.raiseError) state().access.raiseError(kMxlErrorWrongArgCount);
    return nullptr;
}

// One text argument (the macro path) or none (the interactive path).
template <int (*work)(std::string_view)>
MxlValue* textCommand(int callLength, uint16_t, MxlValue* result, MxlContext*, MxlList* call) {
    // callLength includes the command's own name, so 1 is a call without arguments and 2 is one
    // with a single text, found at index 1. The empty view passed here selects the interactive
    // path of the command.
    if (callLength <= 1) return finish(result, work({}));
    if (callLength != 2) return wrongArgumentCount();
    const MacroCallAccess& access = state().access;
    if (!access.textArgument) return nullptr;
    const std::string argument = access.textArgument(call, 1);
    // An empty text must not fall through to the dialog.
    return finish(result, argument.empty() ? 0 : work(argument));
}

MxlValue* saveCommand(int callLength, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
    // FileSave takes no argument, so a length above 1 is refused before anything is recorded or
    // saved.
    if (callLength > 1) return wrongArgumentCount();
    if (!result) recordCall("FileSave");
    return finish(result, fileSave());
}

}  // namespace

void registerSongFileCommands() {
    // These names must match the ones passed to recordCall, or a recorded macro couldn't find its
    // command again.
    setCommandHandler("FileNew", textCommand<fileNew>);
    setCommandHandler("FileOpen", textCommand<fileOpen>);
    setCommandHandler("FileSave", saveCommand);
    setCommandHandler("FileSaveAs", textCommand<fileSaveAs>);
    setCommandHandler("FileMerge", textCommand<fileMerge>);
    setCommandHandler("FileExtract", textCommand<fileExtract>);
}
