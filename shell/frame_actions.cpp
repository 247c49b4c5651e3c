/*
 * Turns frame actions into calls on the modules that carry them out. Commands with fixed handling
 * go straight to a transport, undo, settings or layout function; commands done by another module
 * are looked up by number in one registry that setFrameCommandWork fills. The method provides
 * tells whether an action can run, partly by asking that registry, so work must be registered
 * before its command counts as available. View commands find their window through the WindowLayout
 * given at construction.
 */
#include "shell/frame_actions.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include <map>

#include "core/file_info.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/transport.h"
#include "mxl/program_files.h"
#include "realtime/midi_devices_command.h"
#include "realtime/midi_settings.h"
#include "realtime/transport_commands.h"
#include "shell/about_box.h"
#include "shell/colors_dialog.h"
#include "shell/frame_window.h"
#include "shell/help_window.h"
#include "shell/init_files_dialog_qt.h"
#include "shell/recent_files.h"
#include "shell/startup.h"
#include "shell/tools_entry.h"
#include "shell/virtual_piano.h"
#include "shell/window_layout.h"


namespace {

constexpr int16_t kEventListCommand = 552;
constexpr int16_t kPianoRollCommand = 553;
constexpr int16_t kRememberLayoutCommand = 571;
constexpr int16_t kFirstViewListCommand = 750;
constexpr int16_t kLastViewListCommand = 799;
constexpr char kFactoryLayoutQuestion[] = "Restore to 'factory default' layout?";

// A static local is created on first use, so registering already works while other global objects
// are still being constructed. An entry always holds callable work, because setFrameCommandWork
// erases instead of storing an empty function.
std::map<int16_t, std::function<void()>>& registeredWork() {
    static std::map<int16_t, std::function<void()>> work;
    return work;
}

// Runs the registered work, or beeps when there is none.
void runWork(int16_t commandId) {
    const auto it = registeredWork().find(commandId);
    if (it == registeredWork().end()) {
        uiHost().beep(BeepKind::plain);
        return;
    }
    // Work that registers or withdraws its own command would otherwise destroy the function object
    // while it is still running; the copy keeps it alive until the call returns.
    const std::function<void()> work = it->second;   // the work may change the registry
    work();
}

std::function<bool()>& soloActiveQuery() {
    static std::function<bool()> query;
    return query;
}

// The registry is keyed by command number, so each number is translated to its action first. Where
// several commands map to the same action, work for one of them is enough to make the whole action
// count as provided.
bool anyWorkFor(FrameAction action) {
    for (const auto& [commandId, work] : registeredWork())
        if (frameActionFor(commandId) == action) return true;
    return false;
}

void releaseMouseCapture() {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

// A maximised window is reduced to normal size as well, not just an icon restored. Null is
// accepted, so callers can pass a search result directly.
void restoreAndActivate(QMdiSubWindow* window) {
    if (!window) return;
    if (window->isMinimized() || window->isMaximized()) window->showNormal();
    window->mdiArea()->setActiveSubWindow(window);
    window->setFocus();
}

}   // namespace

// Storing replaces earlier work for the same number. Empty work removes the entry, which lets
// hasFrameCommandWork test for mere presence.
void setFrameCommandWork(int16_t commandId, std::function<void()> work) {
    if (work) registeredWork()[commandId] = std::move(work);
    else registeredWork().erase(commandId);
}

bool hasFrameCommandWork(int16_t commandId) { return registeredWork().count(commandId) != 0; }

void clearFrameCommandWork() {
    registeredWork().clear();
    soloActiveQuery() = nullptr;
}

void setSoloActiveQuery(std::function<bool()> query) { soloActiveQuery() = std::move(query); }

ShellFrameActions::ShellFrameActions(FrameWindow& frame, WindowLayout& layout) : frame_(frame), layout_(layout) {}

// Listed actions answer true without further checks. Whatever is not listed depends on registered
// work, so a new action stays unavailable until it is added here or gets work.
bool ShellFrameActions::provides(FrameAction action) const {
    switch (action) {
    case FrameAction::TableHandler: return false;
    case FrameAction::Exit:
    case FrameAction::About:
    case FrameAction::RecentFile:
    case FrameAction::FileInfo:
    case FrameAction::Tool:
    case FrameAction::Play:
    case FrameAction::Record:
    case FrameAction::Rewind:
    case FrameAction::RecordMode:
    case FrameAction::RejectLoopTake:
    case FrameAction::AutoShuttle:
    case FrameAction::UpdatePatchCache:
    case FrameAction::Panic:
    case FrameAction::VirtualPiano:
    case FrameAction::Mark:
    case FrameAction::GoTo:
    case FrameAction::Undo:
    case FrameAction::Redo:
    case FrameAction::UndoHistory:
    case FrameAction::RunMxlProgram:
    case FrameAction::AutoActivate:
    case FrameAction::DosViewKeysOption:
    case FrameAction::RememberLayout:
    case FrameAction::Tile:
    case FrameAction::Cascade:
    case FrameAction::CloseAll:
    case FrameAction::ArrangeIcons:
    case FrameAction::MinimizeAll:
    case FrameAction::ClockSettings:
    case FrameAction::TimebaseSettings:
    case FrameAction::RecordFilterSettings:
    case FrameAction::ChannelTableSettings:
    case FrameAction::TimeFormatSettings:
    case FrameAction::AutoSaveSettings:
    case FrameAction::Help:
    case FrameAction::DefaultMdi: return true;
    case FrameAction::MidiDevicesSettings:
    case FrameAction::InitializationFiles:
    case FrameAction::ColorSettings: return true;
    // These keys can open the event list (569) or the piano roll (570), so both openers must be
    // registered; with 552 alone the answer is still false.
    case FrameAction::DosViewKey:
        return hasFrameCommandWork(kEventListCommand) && hasFrameCommandWork(kPianoRollCommand);
    default: return anyWorkFor(action);
    }
}

void ShellFrameActions::fillEnablingState(EnablingState& state) const {
    state.frameDisabled = QApplication::activeModalWidget() != nullptr;
    fillUndoEnablingState(state);
    const SongContext& song = songContext();
    // The song handle is tested first, so the engine is not asked about handle 0, which stands for
    // no song.
    state.patchesNeedCaching = song.song != 0 && engPatchesNeedCaching(song.song) != 0;
    // The query must be tested before it is called: calling an empty std::function throws.
    state.soloActive = soloActiveQuery() && soloActiveQuery()();
}

void ShellFrameActions::beep() { uiHost().beep(BeepKind::plain); }

void ShellFrameActions::openHelpTopic(int topic) {
    releaseMouseCapture();
    showHelpTopic(topic);
}

// Close is posted to the event loop, so the command that asked for it returns before the window
// starts closing. The frame's closeEvent can still refuse, for example during playback.
void ShellFrameActions::exitProgram() {
    QMetaObject::invokeMethod(&frame_, &QWidget::close, Qt::QueuedConnection);
}

void ShellFrameActions::showAbout() { runAboutBox(&frame_); }
// The leading :: picks the free function; without it the method would call itself without end. The
// same holds for startTool and autoSaveSettings.
void ShellFrameActions::openRecentFile(int index) { ::openRecentFile(index); }
void ShellFrameActions::showFileInfo() { runFileInfo(); }
void ShellFrameActions::startTool() { ::startTool(); }
void ShellFrameActions::play() { runTransportCommand(201); }
void ShellFrameActions::record() { runTransportCommand(202); }
void ShellFrameActions::rewind() { runTransportCommand(203); }
void ShellFrameActions::stepRecord() { runWork(204); }
void ShellFrameActions::recordMode() { runTransportCommand(205); }
void ShellFrameActions::rejectLoopTake() { runTransportCommand(206); }
void ShellFrameActions::autoShuttle() { runTransportCommand(207); }
void ShellFrameActions::updatePatchCache() { runTransportCommand(208); }
void ShellFrameActions::panic() { runTransportCommand(209); }
void ShellFrameActions::virtualPiano() { runVirtualPianoCommand(); }
void ShellFrameActions::markCommand(int16_t commandId) { runTransportCommand(commandId); }
void ShellFrameActions::goToCommand(int16_t commandId) { runTransportCommand(commandId); }
void ShellFrameActions::undo() { runUndoCommand(); }
void ShellFrameActions::redo() { runRedoCommand(); }
void ShellFrameActions::undoHistory() { runHistoryCommand(); }
void ShellFrameActions::runMxlProgram() { runMxlFile(); }
void ShellFrameActions::openEventList() { runWork(552); }
void ShellFrameActions::openPianoRoll() { runWork(553); }
void ShellFrameActions::openStaff() { runWork(554); }
void ShellFrameActions::openControllers() { runWork(555); }

ViewPresence ShellFrameActions::viewPresence(int16_t commandId) const {
    const QMdiSubWindow* window = layout_.findViewByKind(commandId);
    if (!window) return ViewPresence::Absent;
    return window->isMinimized() ? ViewPresence::Iconic : ViewPresence::Shown;
}

void ShellFrameActions::restoreView(int16_t commandId) {
    if (QMdiSubWindow* window = layout_.findViewByKind(commandId)) {
        window->showNormal();
        layout_.mdiArea()->setActiveSubWindow(window);
    }
}

void ShellFrameActions::activateView(int16_t commandId) {
    if (QMdiSubWindow* window = layout_.findViewByKind(commandId)) layout_.mdiArea()->setActiveSubWindow(window);
}

void ShellFrameActions::createView(int16_t commandId) { runWork(commandId); }

// The stored setting and the running layout are both updated, so the change takes effect at once.
// Eating the first click is set to the opposite: turning auto-activation on turns it off, and the
// reverse.
void ShellFrameActions::toggleAutoActivate() {
    const bool on = !settings().winAutoActivate;
    writeAutoActivate(on);
    layout_.setAutoActivate(on);
    layout_.setEatFirstClick(!on);
}

void ShellFrameActions::toggleDosViewKeys() { writeDosViewKeys(!settings().dosViewKeys); }

// Shows one kind of view and closes its rivals. Command 569 with a piano roll open but no event
// list, for example, finds no list, runs the work of 552 to open one, then closes the piano roll.
void ShellFrameActions::dosViewKey(int16_t commandId) {
    // Views are matched by their answer to a query, so several windows of one kind all get the
    // close request, and windows without a FrameChildView are left alone.
    auto closeEvery = [this](int question) {
        for (QMdiSubWindow* window : layout_.views())
            if (const FrameChildView* view = frameChildView(window); view && view->answersViewQuery(question))
                window->close();
    };
    switch (commandId) {
    case 567:
    case 568:
        // Commands 567 and 568 differ only in the registered work that follows; without it they
        // still show the track view, and no beep is heard.
        restoreAndActivate(layout_.findViewByQuery(kQueryIsTrackView));
        // The Track/Measure view puts the focus into the pane.
        if (hasFrameCommandWork(commandId)) runWork(commandId);
        closeEvery(kQueryIsEventList);
        closeEvery(kQueryIsPianoRoll);
        return;
    case 569:
        if (QMdiSubWindow* list = layout_.findViewByQuery(kQueryIsEventList)) restoreAndActivate(list);
        else runWork(kEventListCommand);
        closeEvery(kQueryIsPianoRoll);
        return;
    case 570:
        if (QMdiSubWindow* roll = layout_.findViewByQuery(kQueryIsPianoRoll)) restoreAndActivate(roll);
        else runWork(kPianoRollCommand);
        closeEvery(kQueryIsEventList);
        return;
    default: return;
    }
}

void ShellFrameActions::toggleRememberLayout() {
    // The new value is stored before the question, so answering No keeps the saved layout but
    // leaves remembering switched off. Switching it on asks nothing.
    const bool on = !settings().rememberWindows;
    writeRememberWindows(on);
    if (on) return;
    if (askYesNo(kFactoryLayoutQuestion, kRememberLayoutCommand) == kAnswerYes) forgetWindowLayout();
}

void ShellFrameActions::insertBankPatch() { runWork(601); }
void ShellFrameActions::insertWaveFile() { runWork(602); }
void ShellFrameActions::insertTempo() { runWork(603); }
void ShellFrameActions::insertMeterKey() { runWork(604); }
void ShellFrameActions::insertTempoSeries() { runWork(606); }
void ShellFrameActions::killTracks() { runWork(666); }
void ShellFrameActions::wipeTracks() { runWork(667); }
void ShellFrameActions::sortTracks() { runWork(668); }
void ShellFrameActions::soloTrack() { runWork(669); }
void ShellFrameActions::unsoloTracks() { runWork(670); }
void ShellFrameActions::tile(bool columns) { layout_.tile(columns); }
void ShellFrameActions::cascade() { layout_.cascade(); }
void ShellFrameActions::closeAll() { layout_.closeAllButTrackView(); }
void ShellFrameActions::arrangeIcons() { layout_.arrangeIcons(); }
void ShellFrameActions::minimizeAll() { layout_.minimizeAllButTrackView(); }
void ShellFrameActions::clockSettings() { runSettingsCommand(801); }
void ShellFrameActions::timebaseSettings() { runSettingsCommand(803); }
void ShellFrameActions::recordFilterSettings() { runSettingsCommand(807); }
void ShellFrameActions::channelTableSettings() { runSettingsCommand(808); }
void ShellFrameActions::timeFormatSettings() { runSettingsCommand(809); }
void ShellFrameActions::autoSaveSettings() { ::autoSaveSettings(); }

void ShellFrameActions::midiDevicesSettings() {
    constexpr int kDevicesLost = 1;
    if (runMidiDevicesCommand() == kDevicesLost) engineLost();
}

void ShellFrameActions::instrumentSettings() { runWork(812); }

void ShellFrameActions::initializationFiles() { runInitFilesDialog(&frame_); }

void ShellFrameActions::colorSettings() { runColorsDialog(&frame_); }

void ShellFrameActions::help(int16_t commandId) {
    releaseMouseCapture();
    switch (commandId) {
    // Help for the active view uses its view kind as the topic. Without a view, or with a kind of
    // -1, nothing is shown.
    case 851: {
        const FrameChildView* view = frameChildView(layout_.activeView());
        const int topic = view ? view->viewKind() : -1;
        if (topic != -1) showHelpTopic(topic);
        return;
    }
    case 852: showHelpContents(); return;
    case 853:
    case 855: showHelpTopic(commandId); return;
    case 854: showReadme(); return;
    case 856: showHelpSearch(); return;
    case 858: showHelpOnHelp(); return;
    default: return;
    }
}

// Turns a number from the view list into an index: 750 gives 0 and 799 gives 49. Anything outside
// the range is ignored, so the layout is not handed a negative index.
void ShellFrameActions::defaultMdiCommand(int16_t commandId) {
    if (commandId >= kFirstViewListCommand && commandId <= kLastViewListCommand)
        layout_.activateFromList(commandId - kFirstViewListCommand);
}
