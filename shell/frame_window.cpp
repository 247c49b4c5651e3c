/*
 * Builds the main window around a client area with the document views, the status line and an
 * optional control bar, and connects it to the rest of the program. The constructor creates
 * layout, view registry and actions, publishes them through global setters, and gives the menus
 * and the key filter callbacks into the frame. A resized client or a new dock leads to
 * placeChildren, which positions everything from one computed geometry. Dropped files, closing,
 * and saving and restoring the views are handled here too; the destructor takes the published
 * objects back.
 */
#include "shell/frame_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <functional>

#include "core/command_dispatch.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "realtime/transport_commands.h"
#include "shell/frame_actions.h"
#include "shell/key_filter.h"
#include "shell/menu_bar.h"
#include "shell/qt_ui_host.h"
#include "shell/recent_files.h"
#include "shell/startup.h"
#include "shell/status_line.h"
#include "shell/tools_entry.h"

namespace {

constexpr int kOneFileAtATime = 1088;
constexpr int16_t kUndoCommand = 501;
constexpr int16_t kRedoCommand = 502;
constexpr int16_t kAutoShuttleCommand = 207;
constexpr int16_t kSoloCommand = 669;
constexpr int16_t kChannelTableCommand = 808;
constexpr int kMainWindowPlacement = 0;   // index in kPlacementNames

// Ties the setting that remembers an open view to the command that opens it. Both restoreOpenViews
// and saveLayoutAtExit walk the table below, so a view added there is saved and restored without
// further code.
struct OpenViewKey {
    const IntSetting& setting;
    int16_t commandId;
};
const OpenViewKey kOpenViews[] = {
    {setting::kOpenTempo, 556}, {setting::kOpenMeter, 557}, {setting::kOpenMarker, 558},
    {setting::kOpenFaders, 559}, {setting::kOpenSysx, 561},
};

// On as soon as one of the song parameters 23, 24 or 25 is not zero; without a song the engine is
// not asked.
bool autoShuttleOn() {
    const SongHandle song = songContext().song;
    if (song == 0) return false;
    return engGetSongParam(song, 23) != 0 || engGetSongParam(song, 24) != 0 || engGetSongParam(song, 25) != 0;
}

// The desktop palette reaches every top-level window once per change, after
// the colour table has followed it; the views paint with that table, so they
// are repainted even where Qt itself sees no palette of theirs changing.
class PaletteChangeWatcher : public QObject {
public:
    explicit PaletteChangeWatcher(std::function<void()> changed) : changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

void repaintWithNewColors(QWidget& frame, QWidget& statusLine, const QMdiArea& mdi) {
    frame.update();
    statusLine.update();
    for (QMdiSubWindow* window : mdi.subWindowList())
        if (QWidget* view = window->widget()) view->update();
}

}   // namespace

// Registry, actions and palette watcher are owned here through unique_ptr, while the client, the
// MDI area and the status line belong to Qt's parent tree. As a member of the frame, this struct
// is gone before the QMainWindow base destroys the remaining child widgets.
struct FrameWindow::Parts {
    QWidget* client = nullptr;
    QMdiArea* mdi = nullptr;
    StatusLine* status = nullptr;
    WindowLayout* layout = nullptr;
    std::unique_ptr<MdiViewRegistry> registry;
    std::unique_ptr<ShellFrameActions> actions;
    MenuBar* menus = nullptr;
    KeyFilter* keys = nullptr;
    QPointer<QWidget> controlBar;
    ControlBarDock dock = ControlBarDock::Floating;
    QTimer autoSave;
    std::unique_ptr<PaletteChangeWatcher> paletteWatcher;
    bool startedIconic = false;
    // Set at the first restore, so later minimising and restoring does not bring back a control
    // bar that has been hidden since.
    bool leftIconicOnce = false;
};

// The order of construction matters: the layout needs the MDI area, the registry and the actions
// need the layout, and menus and keys need the actions. placeChildren comes last, because it
// positions widgets created above it.
FrameWindow::FrameWindow(int showCommand, QWidget* parent)
    : QMainWindow(parent), parts_(std::make_unique<Parts>()), showCommand_(showCommand) {
    Parts& p = *parts_;
    setObjectName("LumenoMDIFrame");
    setWindowTitle("Lumeno");
    p.startedIconic = showCommand == kShowMinimised || showCommand == kShowMinimisedNoActivate;

    p.client = new QWidget(this);
    setCentralWidget(p.client);
    p.client->installEventFilter(this);
    p.mdi = new QMdiArea(p.client);
    p.mdi->setObjectName("MDICLIENT");
    // Views moved partly out of the area stay reachable.
    p.mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    p.mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    p.status = new StatusLine(p.client);
    const ProgramFonts& fonts = programFonts();
    p.status->setFonts(fonts.normal, fonts.bold);

    p.layout = new WindowLayout(p.mdi);
    p.layout->setAutoActivate(settings().winAutoActivate);
    p.layout->setEatFirstClick(settings().winEat1stClick);
    p.registry = std::make_unique<MdiViewRegistry>(*p.layout);
    p.actions = std::make_unique<ShellFrameActions>(*this, *p.layout);
    setWindowLayout(p.layout);
    setViewRegistry(p.registry.get());
    setFrameActions(p.actions.get());
    // The window program's host shows status texts and the title here.
    if (auto* host = dynamic_cast<QtUiHost*>(&uiHost())) {
        host->setStatusSink([this](const QString& text) { setStatusText(text.toStdString()); });
        host->setTitleSink([this](const QString& title) { setWindowTitle(title); });
    }

    MenuBar::Hooks menuHooks;
    // The hooks look up their state when called, so the menus get the settings, song and views of
    // that moment rather than those at construction.
    menuHooks.command = [this](int16_t id) { frameCommand(id, CommandSource::Menu, *parts_->actions); };
    menuHooks.menuHelp = [this](int number) { showMenuHelp(number); };
    menuHooks.enablingState = [this] { return currentEnablingState(parts_->actions.get()); };
    menuHooks.checked = [this](int16_t id) { return isChecked(id); };
    menuHooks.itemText = [this](int16_t id) { return replacedItemText(id); };
    menuHooks.viewList = [this] {
        std::vector<ViewListItem> items;
        const QMdiSubWindow* active = parts_->layout->activeView();
        for (QMdiSubWindow* window : parts_->layout->viewListOrder())
            items.push_back({window->windowTitle(), window == active});
        return items;
    };
    menuHooks.helpOnItem = [this](int16_t id) { parts_->actions->openHelpTopic(id); };
    p.menus = new MenuBar(menuBar(), std::move(menuHooks));
    rebuildToolItem();

    KeyFilter::Hooks keyHooks;
    keyHooks.dosViewKeys = [] { return settings().dosViewKeys; };
    // Caching counts as needed only with the cachePatches setting on, a song loaded and the engine
    // reporting it. fillEnablingState leaves the setting out, so the two answers can differ.
    keyHooks.patchesNeedCaching = [] {
        const SongHandle song = songContext().song;
        return settings().cachePatches && song != 0 && engPatchesNeedCaching(song) != 0;
    };
    keyHooks.viewKey = [this](ViewSystemKey key) { viewKey(key); };
    p.keys = new KeyFilter(this, *p.actions, std::move(keyHooks), this);
    p.keys->install();

    connect(&p.autoSave, &QTimer::timeout, this, [] { autoSaveTick(); });
    startAutoSaveTimer();
    p.client->setAcceptDrops(true);
    p.paletteWatcher = std::make_unique<PaletteChangeWatcher>(
        [this] { repaintWithNewColors(*this, *parts_->status, *parts_->mdi); });
    installEventFilter(p.paletteWatcher.get());
    placeChildren();
}

// Globals are cleared only while they still point to this frame's objects, so a replacement set in
// the meantime stays. The sinks capture this frame and must be emptied before it goes. Keys and
// MDI area are deleted by hand because Qt would otherwise delete them as children after parts_,
// and with it the actions, had been destroyed.
FrameWindow::~FrameWindow() {
    Parts& p = *parts_;
    if (frameActions() == p.actions.get()) setFrameActions(nullptr);
    if (viewRegistry() == p.registry.get()) setViewRegistry(nullptr);
    if (windowLayout() == p.layout) setWindowLayout(nullptr);
    if (auto* host = dynamic_cast<QtUiHost*>(&uiHost())) {
        host->setStatusSink({});
        host->setTitleSink({});
    }
    // The views, the keys and the menus go before the actions they call.
    delete p.keys;
    delete p.mdi;
}

QMdiArea* FrameWindow::mdiArea() const { return parts_->mdi; }
WindowLayout& FrameWindow::layout() const { return *parts_->layout; }
MenuBar& FrameWindow::menus() const { return *parts_->menus; }
StatusLine* FrameWindow::statusLine() const { return parts_->status; }
ShellFrameActions& FrameWindow::actions() const { return *parts_->actions; }

void FrameWindow::setStatusText(std::string_view text) { parts_->status->setStatusText(text); }
void FrameWindow::showMenuHelp(int stringNumber) { parts_->status->showMenuHelp(stringNumber); }

void FrameWindow::rebuildRecentFilesMenu() { parts_->menus->setRecentFiles(recentFilesForMenu()); }

void FrameWindow::rebuildToolItem() {
    const std::optional<ToolEntry> tool = readToolEntry();
    if (!tool) {
        parts_->menus->setToolItem({});
        return;
    }
    // An item without a text of its own shows its command line.
    const std::string& text = tool->menuText.empty() ? tool->commandLine : tool->menuText;
    parts_->menus->setToolItem(QString::fromStdString(text));
}

// A view is opened only if its setting says so, its work is registered and it is not there yet.
// The second test avoids the beep createView gives for missing work, the third a duplicate. All
// creations run between beginRestoring and finishRestoring.
void FrameWindow::restoreOpenViews() {
    if (!settings().rememberWindows) return;
    WindowLayout& layout = *parts_->layout;
    layout.beginRestoring();
    for (const OpenViewKey& key : kOpenViews)
        if (readSetting(key.setting) != 0 && hasFrameCommandWork(key.commandId) &&
            !layout.findViewByKind(key.commandId))
            parts_->actions->createView(key.commandId);
    layout.finishRestoring();
}

// Must run while the views still exist, since an absent view is recorded as not open.
void FrameWindow::saveLayoutAtExit() {
    if (!readSetting(setting::kRememberWindows)) return;
    WindowLayout& layout = *parts_->layout;
    for (QMdiSubWindow* window : layout.views())
        if (FrameChildView* view = frameChildView(window)) view->saveViewPlacementNow();
    for (const OpenViewKey& key : kOpenViews)
        writeSetting(key.setting, layout.findViewByKind(key.commandId) ? 1 : 0);
    // A minimised frame keeps its previously stored placement; the view placements and open flags
    // above are saved all the same.
    if (isMinimized()) return;
    // For a maximised window normalGeometry gives the size to return to. Maximised over a normal
    // size of 900 by 600, the entry stores kShowMaximised together with 900 and 600.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    WindowPlacement placement;
    placement.showCommand = isMaximized() ? kShowMaximised : kShowNormal;
    placement.left = normal.left();
    placement.top = normal.top();
    placement.width = normal.width();
    placement.height = normal.height();
    writeWindowPlacement(kPlacementNames[kMainWindowPlacement], placement);
}

// A drop of two or more files opens none of them and shows a message instead. Playback is stopped
// before the song is replaced and starts again only if openSong reports success.
void FrameWindow::openDroppedFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    if (paths.size() > 1) {
        showErrorNumber(kOneFileAtATime);
        return;
    }
    const bool wasPlaying = transportPlaying();
    if (wasPlaying) stopTransport();
    if (openSong(paths.front().toStdString()) && wasPlaying) startTransport(nullptr);
}

// Topic 0 means help for the running command. Its number is read now, because that command may
// have finished by the time the timer fires from the event loop.
void FrameWindow::postContextHelp(int topic) {
    const int shown = topic != 0 ? topic : currentCommand();
    QTimer::singleShot(0, this, [this, shown] { parts_->actions->openHelpTopic(shown); });
}

// The bar is stored before the dock changes, because setControlBarDock places the children at once
// and needs the new bar's size.
void FrameWindow::setControlBar(QWidget* bar, ControlBarDock dock) {
    parts_->controlBar = bar;
    parts_->registry->setControlBar(bar);
    setControlBarDock(dock);
}

void FrameWindow::setControlBarDock(ControlBarDock dock) {
    parts_->dock = dock;
    placeChildren();
}

ControlBarDock FrameWindow::controlBarDock() const { return parts_->dock; }

void FrameWindow::startAutoSaveTimer() { parts_->autoSave.start(static_cast<int>(kAutoSaveTickMs)); }

FrameGeometry FrameWindow::clientLayout() const {
    const Parts& p = *parts_;
    FrameMetrics metrics;
    // The menu height does not fall below the status font's height plus 4: a size hint of 0 with a
    // font height of 16 gives 20. The character width is likewise kept at 1 or more.
    metrics.menuHeight = std::max(menuBar()->sizeHint().height(), p.status->fontMetrics().height() + 4);
    metrics.characterWidth = std::max(1, programFonts().characterWidth);
    // A dock choice without a living bar is treated as floating, so no bar size is passed on for
    // it.
    const bool docked = p.controlBar && p.dock != ControlBarDock::Floating;
    metrics.dock = docked ? p.dock : ControlBarDock::Floating;
    if (docked) metrics.controlBar = p.controlBar->size();
    return computeFrameGeometry(p.client->size(), metrics);
}

void FrameWindow::placeChildren() {
    Parts& p = *parts_;
    const FrameGeometry g = clientLayout();
    p.mdi->setGeometry(g.mdi);
    p.status->setGeometry(g.statusLine);
    if (!p.controlBar || p.dock == ControlBarDock::Floating) return;
    // A bar of its own window is moved in screen coordinates, a child in ours.
    if (p.controlBar->isWindow()) p.controlBar->move(p.client->mapToGlobal(g.controlBar.topLeft()));
    else p.controlBar->setGeometry(g.controlBar);
}

bool FrameWindow::isChecked(int16_t commandId) const {
    switch (commandId) {
    case 556:
    case 557:
    case 558:
    case 559:
    case 561: return parts_->layout->findViewByKind(commandId) != nullptr;
    case 565: return settings().winAutoActivate;
    case 566: return settings().dosViewKeys;
    case 571: return settings().rememberWindows;
    case kAutoShuttleCommand: return autoShuttleOn();
    case kSoloCommand: {
        // Takes the solo state from the same source as menu enabling, so the check mark and the
        // enabled state follow one query.
        EnablingState state;
        parts_->actions->fillEnablingState(state);
        return state.soloActive;
    }
    case kChannelTableCommand: return songContext().channelTableEnabled;
    default: return false;
    }
}

std::string FrameWindow::replacedItemText(int16_t commandId) const {
    if (commandId == kUndoCommand) return undoMenuText();
    if (commandId == kRedoCommand) return redoMenuText();
    return {};
}

void FrameWindow::viewKey(ViewSystemKey key) {
    QMdiArea* mdi = parts_->mdi;
    switch (key) {
    case ViewSystemKey::Close:
        if (QMdiSubWindow* active = parts_->layout->activeView()) active->close();
        return;
    case ViewSystemKey::Next: mdi->activateNextSubWindow(); return;
    case ViewSystemKey::Previous: mdi->activatePreviousSubWindow(); return;
    }
}

// The question about unsaved changes comes last, so it is not put to the user when playback or a
// view already prevents closing. An ignored event leaves the window open.
void FrameWindow::closeEvent(QCloseEvent* event) {
    // Only while idle, and only when every view agrees.
    if (transportPlaying() || songContext().playing) {
        event->ignore();
        return;
    }
    for (QMdiSubWindow* window : parts_->layout->views())
        if (FrameChildView* view = frameChildView(window); view && !view->agreesToEnd()) {
            event->ignore();
            return;
        }
    // Unsaved work is not thrown away without a word.
    if (!askSaveChanges()) {
        event->ignore();
        return;
    }
    event->accept();
}

void FrameWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    Parts& p = *parts_;
    // Started as an icon: the first restore brings the control bar.
    if (p.startedIconic && !p.leftIconicOnce && !isMinimized()) {
        p.leftIconicOnce = true;
        if (p.controlBar) {
            // Must be set before show, so the bar appears without taking the activation from the
            // frame.
            p.controlBar->setAttribute(Qt::WA_ShowWithoutActivating);
            p.controlBar->show();
        }
        p.layout->arrangeIcons();
    }
}

void FrameWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here Qt delivers no drop. Web links count as URLs too, so dropEvent still
    // has to pick out the local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FrameWindow::dropEvent(QDropEvent* event) {
    // Links are left out before the files are counted: one local file together with one web link
    // opens the file, while two local files lead to the error message.
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    event->acceptProposedAction();
    // After the drop has finished, so the source is not kept waiting on a dialog.
    QTimer::singleShot(0, this, [this, paths] { openDroppedFiles(paths); });
}

// Drag enter and drop return true, so the client does not handle them a second time. A resize
// continues to the normal handling after the children are placed.
bool FrameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parts_->client) return QMainWindow::eventFilter(watched, event);
    // The main window keeps drops for its own docking; files land on the client area.
    switch (event->type()) {
    case QEvent::Resize: placeChildren(); break;
    case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); return true;
    case QEvent::Drop: dropEvent(static_cast<QDropEvent*>(event)); return true;
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}
