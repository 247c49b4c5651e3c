/*
 * Takes a command number from a menu, an accelerator or an MXL call to the code that does its
 * work. Two range tables drive this: one decides when a number is enabled, the other which frame
 * method or table handler runs it. An MXL call passes its checks first and then goes to
 * runBuiltin, which calls the entry's handler or hands the number to frameCommand, the way in for
 * menus and accelerators. The current command, the installed frame and the menu-help flag are
 * shared state. The last part works out menu graying, help numbers and dialog titles.
 */
#include "core/command_dispatch.h"

#include <array>

#include "core/song_context.h"
#include "engine/engine.h"

namespace {

constexpr int16_t kVirtualPiano = 210;

int16_t current = 0;
FrameActions* installedFrame = nullptr;
bool menuHelpPending = false;

// ---- enabling rules --------------------------------------------------------------

using Rule = bool (*)(const EnablingState&);

bool idle(const EnablingState& s) { return !s.playing; }
// The one rule that needs a running transport, and auto shuttle must be armed as well.
bool rejectLoopTake(const EnablingState& s) { return s.playing && s.autoShuttleArmed; }
bool updatePatchCache(const EnablingState& s) { return s.patchesNeedCaching; }
bool undo(const EnablingState& s) { return s.canUndo; }
bool redo(const EnablingState& s) { return s.canRedo; }
// Undo and redo test only their own flag and so stay enabled during playback; the history also
// needs a stopped transport.
bool history(const EnablingState& s) { return idle(s) && (s.canUndo || s.canRedo); }
bool paste(const EnablingState& s) { return idle(s) && !s.clipboardEmpty; }
bool clone(const EnablingState& s) { return idle(s) && s.currentTrackExists; }
bool trackData(const EnablingState& s) { return idle(s) && s.scopeHasData; }
bool unsolo(const EnablingState& s) { return s.soloActive; }

// Both ends belong to the range, and the first match decides. 513 lies between 508..512 and
// 514..516, so it is enabled even while playing.
struct RuleRange {
    int16_t first, last;
    Rule rule;
};

// Every number not listed here is enabled.
constexpr RuleRange kRules[] = {
    {101, 106, idle}, {110, 110, idle}, {112, 115, idle}, {199, 199, idle},
    {204, 205, idle}, {206, 206, rejectLoopTake}, {208, 208, updatePatchCache},
    {401, 401, idle}, {408, 409, idle},
    {501, 501, undo}, {502, 502, redo}, {503, 503, history},
    {504, 505, idle}, {506, 507, paste}, {508, 512, idle}, {514, 516, idle}, {518, 518, idle},
    {560, 560, idle}, {601, 606, idle}, {653, 654, idle},
    {665, 665, clone}, {666, 668, trackData}, {670, 670, unsolo},
    {801, 804, idle}, {806, 811, idle}, {813, 815, idle}, {870, 873, idle},
};

// ---- frame dispatch ----------------------------------------------------------------

using Run = void (*)(FrameActions&, int16_t commandId);

// The number is passed on so that one row can serve a range: 113 falls in 112..115 and opens
// recent file 113 - 112 = 1.
struct FrameRoute {
    int16_t first, last;
    FrameAction action;
    Run run;   // null for TableHandler
};

// Keeps to one window per number: a new view is created only when none is present, iconic or
// shown.
void showSingleInstanceView(FrameActions& f, int16_t n) {
    switch (f.viewPresence(n)) {
    case ViewPresence::Iconic: f.restoreView(n); return;
    case ViewPresence::Shown: f.activateView(n); return;
    case ViewPresence::Absent: f.createView(n); return;
    }
}

using A = FrameAction;
using F = FrameActions;

// A number in no row, such as 560, goes to the MDI default. Except in TableHandler rows, run must
// be set, since frameCommand calls it without a test.
constexpr FrameRoute kRoutes[] = {
    {101, 106, A::TableHandler, nullptr},
    {110, 110, A::Exit, [](F& f, int16_t) { f.exitProgram(); }},
    {111, 111, A::About, [](F& f, int16_t) { f.showAbout(); }},
    {112, 115, A::RecentFile, [](F& f, int16_t n) { f.openRecentFile(n - 112); }},
    {116, 116, A::FileInfo, [](F& f, int16_t) { f.showFileInfo(); }},
    {199, 199, A::Tool, [](F& f, int16_t) { f.startTool(); }},
    {201, 201, A::Play, [](F& f, int16_t) { f.play(); }},
    {202, 202, A::Record, [](F& f, int16_t) { f.record(); }},
    {203, 203, A::Rewind, [](F& f, int16_t) { f.rewind(); }},
    {204, 204, A::StepRecord, [](F& f, int16_t) { f.stepRecord(); }},
    {205, 205, A::RecordMode, [](F& f, int16_t) { f.recordMode(); }},
    {206, 206, A::RejectLoopTake, [](F& f, int16_t) { f.rejectLoopTake(); }},
    {207, 207, A::AutoShuttle, [](F& f, int16_t) { f.autoShuttle(); }},
    {208, 208, A::UpdatePatchCache, [](F& f, int16_t) { f.updatePatchCache(); }},
    {209, 209, A::Panic, [](F& f, int16_t) { f.panic(); }},
    {210, 210, A::VirtualPiano, [](F& f, int16_t) { f.virtualPiano(); }},
    {301, 308, A::Mark, [](F& f, int16_t n) { f.markCommand(n); }},
    {401, 407, A::GoTo, [](F& f, int16_t n) { f.goToCommand(n); }},
    {408, 409, A::TableHandler, nullptr},
    {501, 501, A::Undo, [](F& f, int16_t) { f.undo(); }},
    {502, 502, A::Redo, [](F& f, int16_t) { f.redo(); }},
    {503, 503, A::UndoHistory, [](F& f, int16_t) { f.undoHistory(); }},
    {504, 515, A::TableHandler, nullptr},
    {516, 516, A::RunMxlProgram, [](F& f, int16_t) { f.runMxlProgram(); }},
    {518, 518, A::TableHandler, nullptr},
    {552, 552, A::EventListView, [](F& f, int16_t) { f.openEventList(); }},
    {553, 553, A::PianoRollView, [](F& f, int16_t) { f.openPianoRoll(); }},
    {554, 554, A::StaffView, [](F& f, int16_t) { f.openStaff(); }},
    {555, 555, A::ControllersView, [](F& f, int16_t) { f.openControllers(); }},
    {556, 559, A::SingleInstanceView, showSingleInstanceView},
    {561, 561, A::SingleInstanceView, showSingleInstanceView},
    {565, 565, A::AutoActivate, [](F& f, int16_t) { f.toggleAutoActivate(); }},
    {566, 566, A::DosViewKeysOption, [](F& f, int16_t) { f.toggleDosViewKeys(); }},
    {567, 570, A::DosViewKey, [](F& f, int16_t n) { f.dosViewKey(n); }},
    {571, 571, A::RememberLayout, [](F& f, int16_t) { f.toggleRememberLayout(); }},
    {601, 601, A::InsertBankPatch, [](F& f, int16_t) { f.insertBankPatch(); }},
    {602, 602, A::InsertWaveFile, [](F& f, int16_t) { f.insertWaveFile(); }},
    {603, 603, A::InsertTempo, [](F& f, int16_t) { f.insertTempo(); }},
    {604, 604, A::InsertMeterKey, [](F& f, int16_t) { f.insertMeterKey(); }},
    {605, 605, A::TableHandler, nullptr},
    {606, 606, A::InsertTempoSeries, [](F& f, int16_t) { f.insertTempoSeries(); }},
    {651, 657, A::TableHandler, nullptr},
    {659, 665, A::TableHandler, nullptr},
    {666, 666, A::KillTracks, [](F& f, int16_t) { f.killTracks(); }},
    {667, 667, A::WipeTracks, [](F& f, int16_t) { f.wipeTracks(); }},
    {668, 668, A::SortTracks, [](F& f, int16_t) { f.sortTracks(); }},
    {669, 669, A::Solo, [](F& f, int16_t) { f.soloTrack(); }},
    {670, 670, A::UnSolo, [](F& f, int16_t) { f.unsoloTracks(); }},
    {720, 721, A::Tile, [](F& f, int16_t n) { f.tile(n == 721); }},
    {722, 722, A::Cascade, [](F& f, int16_t) { f.cascade(); }},
    {723, 723, A::CloseAll, [](F& f, int16_t) { f.closeAll(); }},
    {724, 724, A::ArrangeIcons, [](F& f, int16_t) { f.arrangeIcons(); }},
    {725, 725, A::MinimizeAll, [](F& f, int16_t) { f.minimizeAll(); }},
    {801, 801, A::ClockSettings, [](F& f, int16_t) { f.clockSettings(); }},
    {802, 802, A::TableHandler, nullptr},
    {803, 803, A::TimebaseSettings, [](F& f, int16_t) { f.timebaseSettings(); }},
    {804, 806, A::TableHandler, nullptr},
    {807, 807, A::RecordFilterSettings, [](F& f, int16_t) { f.recordFilterSettings(); }},
    {808, 808, A::ChannelTableSettings, [](F& f, int16_t) { f.channelTableSettings(); }},
    {809, 809, A::TimeFormatSettings, [](F& f, int16_t) { f.timeFormatSettings(); }},
    {810, 810, A::AutoSaveSettings, [](F& f, int16_t) { f.autoSaveSettings(); }},
    {811, 811, A::MidiDevicesSettings, [](F& f, int16_t) { f.midiDevicesSettings(); }},
    {812, 812, A::InstrumentSettings, [](F& f, int16_t) { f.instrumentSettings(); }},
    {814, 814, A::InitializationFiles, [](F& f, int16_t) { f.initializationFiles(); }},
    {815, 815, A::ColorSettings, [](F& f, int16_t) { f.colorSettings(); }},
    {851, 859, A::Help, [](F& f, int16_t n) { f.help(n); }},
};

const FrameRoute* findRoute(int16_t commandId) {
    for (const FrameRoute& route : kRoutes)
        if (commandId >= route.first && commandId <= route.last) return &route;
    return nullptr;
}

void runDefaultMdi(FrameActions& frame, int16_t commandId) {
    // The MDI default runs outside every command.
    CurrentCommandScope none(0);
    frame.defaultMdiCommand(commandId);
}

// ---- menus ---------------------------------------------------------------------------

// Top-level drop-downs in menu-bar order: File, Edit, View, Insert,
// Realtime, Mark, GoTo, Track, Settings, Window, Help.
constexpr std::array<int, 11> kDropDownTexts = {100, 500, 550, 600, 200, 300,
                                                400, 650, 800, 700, 850};

constexpr int16_t kFirstWindowListItem = 750;
constexpr int16_t kLastWindowListItem = 799;
constexpr std::size_t kMenuTextBytes = 64;

}   // namespace

// ---- current command ------------------------------------------------------------------

int16_t currentCommand() { return current; }

// The initialiser saves the old number before the body overwrites it. Scopes nest: a scope for 602
// inside one for 501 puts 501 back when it ends.
CurrentCommandScope::CurrentCommandScope(int16_t commandId) : previous_(current) {
    current = commandId;
}

CurrentCommandScope::~CurrentCommandScope() { current = previous_; }

// ---- enabling -------------------------------------------------------------------------

bool commandEnabled(int16_t commandId, const EnablingState& state) {
    if (commandId <= 0) return false;
    // Comes before the modal test, so even the virtual piano needs its work to exist.
    if (state.isBuilt && !state.isBuilt(commandId)) return false;
    if (state.frameDisabled) return commandId == kVirtualPiano;
    for (const RuleRange& range : kRules)
        if (commandId >= range.first && commandId <= range.last) return range.rule(state);
    return true;
}

// The undo, redo, solo, patch and modal fields keep their defaults here; the frame's part is added
// by currentEnablingState.
EnablingState songEnablingState() {
    const SongContext& ctx = songContext();
    EnablingState state;
    state.playing = ctx.playing;
    state.clipboardEmpty = ctx.clipboardSong == 0;
    // Without a selection, track 0 is taken as current. The range test below must stay ahead of
    // the array access.
    const int track = ctx.selection ? ctx.selection->currentTrack : 0;
    state.currentTrackExists = track >= 0 && track < kTrackCount && ctx.tracks[track] != 0;
    state.scopeHasData = scopeHasTrack();
    // The song is tested first, so the engine is asked for parameters only when there is one. A
    // single zero among the three leaves auto shuttle unarmed.
    state.autoShuttleArmed = ctx.song != 0 && engGetSongParam(ctx.song, 23) != 0 &&
                             engGetSongParam(ctx.song, 24) != 0 &&
                             engGetSongParam(ctx.song, 25) != 0;
    return state;
}

EnablingState currentEnablingState(const FrameActions* frame) {
    EnablingState state = songEnablingState();
    // Runs after the song's part, so the frame can also overwrite those values; an isBuilt it sets
    // is replaced below.
    if (frame) frame->fillEnablingState(state);
    // Holds the frame's bare pointer, so the state must not be used after the frame is gone.
    state.isBuilt = [frame](int16_t commandId) { return commandBuilt(commandId, frame); };
    return state;
}

EnablingState currentEnablingState() { return currentEnablingState(installedFrame); }

// ---- MXL calls ------------------------------------------------------------------------

int checkArgumentCount(const BuiltinEntry& entry, int argumentCount) {
    if (entry.argCount == kAnyArgCount || entry.argCount == argumentCount) return 0;
    return kMxlErrorWrongArgCount;
}

int checkHasWork(const BuiltinEntry& entry) {
    // && binds tighter than ?:, so the error needs both: no handler and no positive command
    // number.
    return !entry.handler && entry.commandId < 1 ? kMxlErrorMiscellaneous : 0;
}

int checkCommandAllowed(const BuiltinEntry& entry, bool perEventActive,
                        const EnablingState& state) {
    // An entry without a command is a plain language function: neither the per-event ban nor the
    // enabling rules apply to it.
    if (entry.commandId == 0) return 0;
    if (perEventActive) return kMxlErrorNotInPerEventBody;
    if (!commandEnabled(entry.commandId, state)) return kMxlErrorCommandDisabled;
    return 0;
}

int checkMxlCall(const BuiltinEntry& entry, int argumentCount, bool perEventActive,
                 const EnablingState& state) {
    // The first failure is the one reported: a wrong count on a disabled command gives 3, not 24.
    if (int error = checkArgumentCount(entry, argumentCount)) return error;
    if (int error = checkHasWork(entry)) return error;
    return checkCommandAllowed(entry, perEventActive, state);
}

MxlValue* runBuiltin(const BuiltinEntry& entry, int callLength, MxlValue* result,
                     MxlContext* context, MxlList* arguments) {
    // A language built-in leaves the current command as it is.
    CurrentCommandScope scope(entry.commandId != 0 ? entry.commandId : current);
    if (entry.handler) return entry.handler(callLength, 0, result, context, arguments);
    // Sent as Menu, so frameCommand does not test the rules a second time; with no frame installed
    // nothing runs.
    if (installedFrame) frameCommand(entry.commandId, CommandSource::Menu, *installedFrame);
    return nullptr;
}

// ---- the frame ------------------------------------------------------------------------

FrameAction frameActionFor(int16_t commandId) {
    const FrameRoute* route = findRoute(commandId);
    return route ? route->action : FrameAction::DefaultMdi;
}

void setFrameActions(FrameActions* frame) { installedFrame = frame; }
FrameActions* frameActions() { return installedFrame; }

bool commandBuilt(int16_t commandId, const FrameActions* frame) {
    if (commandId <= 0) return false;
    const FrameAction action = frameActionFor(commandId);
    // Table commands are looked up in the built-in table and need no frame. The rest depend on
    // what the frame provides, DefaultMdi included: 560 counts as built only if
    // provides(DefaultMdi) is true.
    if (action == FrameAction::TableHandler) {
        const BuiltinEntry* entry = findBuiltinByCommand(commandId);
        return entry && entry->handler;
    }
    return frame && frame->provides(action);
}

void setMenuHelpFlag(bool on) { menuHelpPending = on; }
bool menuHelpFlag() { return menuHelpPending; }

void frameCommand(int16_t commandId, CommandSource source, FrameActions& frame) {
    // Tested first, so a disabled or unbuilt command still opens its help. The flag is cleared
    // before the call, so it serves one command.
    if (menuHelpPending) {
        menuHelpPending = false;
        frame.openHelpTopic(commandId);
        return;
    }
    // Only accelerators are checked against the rules; a menu command goes straight to the test
    // for its work.
    if (source == CommandSource::Accelerator &&
        !commandEnabled(commandId, currentEnablingState(&frame))) {
        frame.beep();
        return;
    }
    if (!commandBuilt(commandId, &frame)) {
        frame.beep();
        return;
    }
    const FrameRoute* route = findRoute(commandId);
    if (!route) {
        runDefaultMdi(frame, commandId);
        return;
    }
    CurrentCommandScope scope(commandId);
    if (route->action == FrameAction::TableHandler) {
        // commandBuilt has already found the entry and its handler, so neither is tested again.
        // The handler gets null for result, context and arguments and has to cope with that.
        findBuiltinByCommand(commandId)->handler(1, 0, nullptr, nullptr, nullptr);
        return;
    }
    route->run(frame, commandId);
}

// ---- menus ----------------------------------------------------------------------------

bool menuItemEnabled(const MenuItem& item, const EnablingState& state) {
    // A command number on an item that has a sub-menu is ignored; an item with neither is a
    // separator and fails the number test.
    if (item.items.empty()) return item.commandId != 0 && commandEnabled(item.commandId, state);
    for (const MenuItem& sub : item.items)
        if (menuItemEnabled(sub, state)) return true;
    return false;
}

bool viewSystemMenuCloseEnabled(const EnablingState& state) { return !state.playing; }

int dropDownHelpText(int position, bool activeViewMaximised) {
    // A maximised view's system menu takes position 0.
    const int index = activeViewMaximised ? position - 1 : position;
    // With a maximised view, position 3 gives index 2 and so 550; position 0 gives -1, the system
    // menu, and an empty line.
    if (index < 0 || index >= static_cast<int>(kDropDownTexts.size())) return kMenuHelpEmptyLine;
    return kDropDownTexts[index];
}

int commandHelpText(int16_t commandId) {
    if (commandId <= 0) return kMenuHelpEmptyLine;
    if (commandId >= kFirstWindowListItem && commandId <= kLastWindowListItem)
        return kMenuHelpEmptyLine;
    // The text number is the command number itself: 501 gives 501.
    return commandId;
}

// For example, "E&xport...\tCtrl+E" gives "Export". When a mark is not found, the search gives
// npos and substr keeps the whole text.
std::string dialogTitleFromMenuText(std::string_view menuText) {
    std::string_view text = menuText.substr(0, menuText.find_first_of("\t\b"));
    text = text.substr(0, text.find("..."));
    std::string title;
    for (char c : text)
        if (c != '&') title += c;
    // Measured after the "&" signs are gone, so they do not use up any of the 64 bytes.
    if (title.size() > kMenuTextBytes) {
        // title[end] is the first byte dropped. If a three-byte character fills bytes 63..65, byte
        // 64 is a continuation byte, so end steps back to 63 and the whole character goes.
        std::size_t end = kMenuTextBytes;
        // Never inside a UTF-8 character.
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
        // The cut can leave a blank at the end, so the trimming has to follow it.
        title.resize(end);
    }
    while (!title.empty() && title.back() == ' ') title.pop_back();
    return title;
}
