/*
 * Opens song views as MDI children at their stored placement, arranges them, and answers which one
 * is meant by a question, a kind or a broadcaster id. One WindowLayout per area does the work; it
 * watches the whole application through an event filter to remember normal rectangles, follow the
 * mouse and take first clicks, and the activation signal moves the song's selection to the active
 * view. The free functions pass on to the layout set with setWindowLayout. Parsing, show rules,
 * tiling and frame geometry are plain functions that use no window.
 */
#include "shell/window_layout.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/command_dispatch.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "shell/menu_bar.h"

namespace {

constexpr std::size_t kPlacementTextChars = 80;
constexpr std::size_t kTrackNameBytes = 39;   // a 40-byte buffer with its end mark
constexpr int kCaptionFormat = 1091;
constexpr int kMultipleTracks = 1092;

// These values are kept as dynamic properties on the widget itself, so they go away with it and no
// separate table has to follow closed views.
constexpr char kNormalGeometryProperty[] = "lumenoNormalGeometry";
constexpr char kViewClassProperty[] = "lumenoViewClass";
constexpr char kWindowIdProperty[] = "lumenoWindowId";

// Not owned. It is null until setWindowLayout is called and again once the layout it points to is
// destroyed.
WindowLayout* installedLayout = nullptr;

// The default position, stored as 0x8000 or as its signed 16-bit reading.
bool usesDefault(int value) { return value == kUseDefault || value == -kUseDefault; }

// Accepts 1 to 32767. kUseDefault is 32768 and so fails here, which leaves the size to the MDI
// area.
bool validSize(int value) { return value > 0 && value < kUseDefault; }

QRect storedNormalGeometry(const QMdiSubWindow* window) {
    const QVariant stored = window->property(kNormalGeometryProperty);
    return stored.isValid() ? stored.toRect() : QRect();
}

bool isNormal(const QMdiSubWindow* window) {
    return !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
}

std::string placementClass(std::string_view name) { return viewClassForPlacement(name); }

}   // namespace

FrameChildView* frameChildView(const QMdiSubWindow* window) {
    // A dynamic_cast because FrameChildView is not a QObject. The result is also null for a child
    // whose widget is not a song view.
    return window ? dynamic_cast<FrameChildView*>(window->widget()) : nullptr;
}

// ---- placements ----------------------------------------------------------------------

WindowPlacement parsePlacementText(std::string_view text, const WindowPlacement& defaults) {
    text = text.substr(0, kPlacementTextChars);
    WindowPlacement placement = defaults;
    int* fields[] = {&placement.showCommand, &placement.left, &placement.top, &placement.width,
                     &placement.height};
    std::size_t at = 0;
    // The fields are filled strictly in order and the first failure ends the loop, so a later
    // number never slips into an earlier field. "1 10 20 x 300" sets the show command, left and
    // top to 1, 10 and 20; width and height keep their defaults although 300 would parse.
    for (int* field : fields) {
        while (at < text.size() && text[at] == ' ') ++at;
        int value = 0;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        // Also taken for a number too large for an int, whose field then keeps its default.
        if (ec != std::errc()) break;
        *field = value;
        at = static_cast<std::size_t>(end - text.data());
        // The number just read is already stored. In "3,50" the 3 counts and the comma ends the
        // reading.
        if (at < text.size() && text[at] != ' ') break;
    }
    return placement;
}

WindowPlacement readViewPlacement(std::string_view name, const WindowPlacement& defaults, bool sameClassOpen) {
    const std::string text = readProfileString(kWindowPlacementsSection, name, "");
    WindowPlacement placement = parsePlacementText(text, defaults);
    if (sameClassOpen) {
        placement.left = kUseDefault;
        placement.top = kUseDefault;
    }
    return placement;
}

ShowRule showRuleFor(int showCommand) {
    switch (showCommand) {
    case 1: return {false, false, true};
    case 2: return {true, false, true};
    case 3: return {false, true, true};
    case 7: return {true, false, false};
    // Any other number, 8 among them, gives a normal window that does not take the activation.
    // This is how a view saved as normal but inactive comes back.
    default: return {false, false, false};
    }
}

int savedShowCommand(ViewState state, bool active) {
    switch (state) {
    // The same number whether active or not, so a view saved as maximised always asks for
    // activation when it is read back through showRuleFor.
    case ViewState::Maximised: return 3;
    case ViewState::Minimised: return active ? 2 : 7;
    case ViewState::Normal: break;
    }
    return active ? 1 : kShowNormalInactive;
}

std::string viewClassForPlacement(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kClasses[] = {
        {"Track View", "TV.1"},   {"Tempo View", "TEMPO.1"}, {"Meter View", "METER.1"},
        {"Markers View", "MV.1"}, {"Sysx View", "SYSX.1"},   {"Faders View", "FV.1"},
    };
    for (const auto& [placement, windowClass] : kClasses)
        if (placement == name) return std::string(windowClass);
    // A name outside the table is its own class, so new views need an entry only when the two
    // differ.
    return std::string(name);
}

// ---- captions and menu texts -----------------------------------------------------------

std::string viewCaption(std::string_view name, int16_t track) {
    // Any number outside the song's tracks takes this way, not only -1, which also guards the
    // array index further down.
    if (track < 0 || track >= kTrackCount) return std::string(name) + loadText(kMultipleTracks);
    // The format holds one %s and one %d.
    const std::string format = loadText(kCaptionFormat);
    std::string caption;
    const std::size_t s = format.find("%s");
    const std::size_t d = format.find("%d");
    // A text that lacks one of the marks, or has them in the other order, cannot be filled in, so
    // a fixed wording stands in.
    if (s == std::string::npos || d == std::string::npos || d < s) {
        caption = std::string(name) + " - Track " + std::to_string(track + 1);
    } else {
        // The pieces are joined by hand, so the text is never used as a printf format. With "%s -
        // Track %d", s is 0 and d is 11; the 9 characters between them are kept, and track 2 is
        // shown as 3 because tracks count from 0.
        caption = format.substr(0, s) + std::string(name) + format.substr(s + 2, d - s - 2) +
                  std::to_string(track + 1) + format.substr(d + 2);
    }
    const TrackHandle handle = songContext().tracks[static_cast<std::size_t>(track)];
    // A zero handle is a slot without a track, so the engine is not asked for its name.
    if (handle == 0) return caption;
    const std::string trackName = engGetTrackName(handle);
    if (trackName.empty()) return caption;
    return caption + ": " + std::string(cutUtf8Text(trackName, kTrackNameBytes));
}

void setViewCaption(QMdiSubWindow* window, std::string_view name, int16_t track) {
    if (!window) return;
    window->setWindowTitle(QString::fromStdString(viewCaption(name, track)));
}

std::string menuText(int16_t commandId) {
    if (commandId == kCommandTool) {
        // The Tools item has the text the settings give it.
        const std::string tool = readProfileString(kToolsSection, kToolKey, "");
        const std::size_t semicolon = tool.find(';');
        // Without a semicolon there is no menu text to split off, and the result is empty as for
        // an unknown command.
        if (semicolon == std::string::npos) return {};
        return dialogTitleFromMenuText(tool.substr(0, semicolon));
    }
    const MenuEntry* entry = findMenuEntry(commandId);
    return entry ? dialogTitleFromMenuText(entry->text) : std::string();
}

// ---- tiling ------------------------------------------------------------------------------

std::vector<QRect> tileRects(const QRect& area, int count, bool columns) {
    std::vector<QRect> rects;
    if (count <= 0 || area.isEmpty()) return rects;
    // The whole part of the square root, so count / root below is at least root and never 0.
    int root = static_cast<int>(std::sqrt(static_cast<double>(count)));
    while ((root + 1) * (root + 1) <= count) ++root;   // floating point may fall short
    // In columns: root windows one above the other in each of count / root
    // columns. In rows the grid is turned round.
    int perLine = root;
    // Seven windows give root 2 and 3 lines. In columns these hold 2, 2 and 3 windows; with the
    // two numbers swapped for rows, 2 lines hold 3 and 4.
    int lines = count / root;
    if (!columns) std::swap(perLine, lines);
    // Whole pixels only: what the division leaves over stays uncovered at the right, and likewise
    // below each line.
    const int width = area.width() / lines;
    int taken = 0;
    for (int c = 0; c < lines; ++c) {
        // The last line takes everything still left, which is at least perLine because perLine *
        // lines never exceeds count.
        const int inThis = c == lines - 1 ? count - taken : perLine;
        const int height = area.height() / inThis;
        for (int r = 0; r < inThis; ++r)
            rects.emplace_back(area.left() + c * width, area.top() + r * height, width, height);
        taken += inThis;
    }
    return rects;
}

// ---- the frame's layout -------------------------------------------------------------------

FrameGeometry computeFrameGeometry(const QSize& client, const FrameMetrics& m) {
    const int w = client.width();
    const int h = client.height();
    // With the default menu height of 20 the strip is 25 high. In a client 800 by 600 the MDI area
    // then gets 575 rows before a bar is docked.
    const int strip = m.menuHeight * 5 / 4;
    FrameGeometry g;
    g.mdi = QRect(0, 0, w, std::max(0, h - strip));
    const QSize bar = m.controlBar;
    switch (m.dock) {
    case ControlBarDock::Floating: break;
    case ControlBarDock::Top:
        g.controlBar = QRect(0, 0, bar.width(), bar.height());
        g.mdi.setTop(bar.height());
        break;
    case ControlBarDock::Bottom:
        // Shrunk before the bar is placed, since the bar's top is read from the new bottom edge.
        // QRect::bottom() is the last row inside, hence the + 1: from 575 rows and a bar 30 high,
        // the area keeps 545 and the bar starts at 545.
        g.mdi.setHeight(std::max(0, g.mdi.height() - bar.height()));
        g.controlBar = QRect(0, g.mdi.bottom() + 1, bar.width(), bar.height());
        break;
    case ControlBarDock::Left:
        g.controlBar = QRect(0, 0, bar.width(), bar.height());
        g.mdi.setLeft(bar.width());
        break;
    case ControlBarDock::Right:
        g.mdi.setWidth(std::max(0, g.mdi.width() - bar.width()));
        g.controlBar = QRect(w - bar.width(), 0, bar.width(), bar.height());
        break;
    }
    // Cuts off what would reach past the client area. The empty rectangle of a floating bar stays
    // empty.
    g.controlBar = g.controlBar.intersected(QRect(0, 0, w, h));
    // Half the strip's spare height goes above the line: with 25 and 20 that is 2 pixels, so at
    // height 600 it starts at 577. One character is left free at each side.
    g.statusLine = QRect(m.characterWidth, h - strip + (strip - m.menuHeight) / 2,
                         std::max(0, w - 2 * m.characterWidth), m.menuHeight);
    return g;
}

// ---- the views of one MDI area ------------------------------------------------------------

WindowLayout::WindowLayout(QMdiArea* mdi) : QObject(mdi), mdi_(mdi) {
    connect(mdi_, &QMdiArea::subWindowActivated, this, &WindowLayout::activated);
    // Installed on the application because clicks go to widgets deep inside the views. The filter
    // therefore sees events of other windows too and has to check that an object belongs to this
    // area.
    qApp->installEventFilter(this);
}

WindowLayout::~WindowLayout() {
    // Only clears the pointer when it is this layout, so destroying an old one leaves a newer one
    // in place.
    if (installedLayout == this) installedLayout = nullptr;
}

void WindowLayout::adopt(QMdiSubWindow* window) {
    QMenu* systemMenu = window->systemMenu();
    if (!systemMenu) return;
    // Its Close is the one item the enabling rules set: grayed while the transport runs.
    connect(systemMenu, &QMenu::aboutToShow, this, [systemMenu] {
        const QList<QAction*> actions = systemMenu->actions();
        if (actions.isEmpty()) return;
        // Read afresh each time the menu opens, so nothing has to update the item when the
        // transport starts or stops.
        EnablingState state;
        state.playing = songContext().playing;
        // Qt puts Close last in a subwindow's system menu. An action appended after it would be
        // the one set here instead.
        actions.back()->setEnabled(viewSystemMenuCloseEnabled(state));
    });
}

QMdiSubWindow* WindowLayout::createViewWithPlacement(std::string_view name, ViewCreateRecord record) {
    const std::string windowClass = record.viewClass.empty() ? placementClass(name) : record.viewClass;
    // Searched before the new child is added, so it cannot count itself as an open view of its
    // class.
    bool sameClassOpen = false;
    for (QMdiSubWindow* view : views())
        if (view->property(kViewClassProperty).toString().toStdString() == windowClass) sameClassOpen = true;
    WindowPlacement placement = readViewPlacement(name, record.defaults, sameClassOpen);

    // The new MDI child becomes the owner, so the record lets go of the view. The record must hold
    // one, as the child is used right away.
    QWidget* view = record.view.release();
    QMdiSubWindow* window = mdi_->addSubWindow(view);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QString::fromStdString(windowClass));
    window->setProperty(kViewClassProperty, QString::fromStdString(windowClass));
    window->setWindowTitle(record.caption);
    adopt(window);

    // Both numbers have to be usable, otherwise the area's own choice stays. The size is set
    // before the position because the visibility test below needs it.
    if (validSize(placement.width) && validSize(placement.height))
        window->resize(placement.width, placement.height);
    if (!usesDefault(placement.left) && !usesDefault(placement.top)) {
        const QRect wanted(placement.left, placement.top, window->width(), window->height());
        // A placement that would leave the view out of sight takes the default.
        if (wanted.intersects(mdi_->viewport()->rect())) window->move(placement.left, placement.top);
    }

    const ShowRule rule = showRuleFor(placement.showCommand);
    // Read before the new child is shown, since showing it would make it the current one.
    QMdiSubWindow* before = activeView();
    // A view stored as normal still opens maximised when the active view is maximised. Views that
    // open minimised are left out, and so is restoring, where the final state is set at the end.
    const bool maximiseLikeActive = before && before->isMaximized() && !rule.minimised && !restoring_;
    if (rule.minimised) {
        window->showMinimized();
    } else if (rule.maximised && !restoring_) {
        window->showMaximized();
    } else if (maximiseLikeActive) {
        window->showMaximized();
    } else {
        window->show();
    }
    // Showing a child activates it; one that should not be keeps the active view as it was.
    const bool activateNow = rule.activate && !restoring_;
    if (activateNow) mdi_->setActiveSubWindow(window);
    else if (before) mdi_->setActiveSubWindow(before);
    // Each view that asks for activation replaces the one before, so the last wins. A view stored
    // as maximised has opened as a normal window above; finishRestoring maximises it only if it is
    // that last one.
    if (restoring_ && rule.activate) {
        toActivate_ = window;
        toActivateShow_ = placement.showCommand;
    }
    return window;
}

void WindowLayout::saveViewPlacement(QMdiSubWindow* window, std::string_view name) {
    if (!window || !readSetting(setting::kRememberWindows)) return;
    const ViewState state = window->isMaximized()   ? ViewState::Maximised
                            : window->isMinimized() ? ViewState::Minimised
                                                    : ViewState::Normal;
    // The normal rectangle is saved even for a minimised or maximised view, so the stored size is
    // not that of an icon or of the whole area.
    const QRect normal = normalGeometry(window);
    WindowPlacement placement;
    placement.showCommand = savedShowCommand(state, window == activeView());
    placement.left = normal.left();
    placement.top = normal.top();
    placement.width = normal.width();
    placement.height = normal.height();
    writeWindowPlacement(name, placement);
}

QRect WindowLayout::normalGeometry(const QMdiSubWindow* window) const {
    if (isNormal(window)) return window->geometry();
    const QRect stored = storedNormalGeometry(window);
    // Until the event filter has stored a rectangle, the current one is the best there is.
    return stored.isValid() ? stored : window->geometry();
}

QMdiSubWindow* WindowLayout::findViewByQuery(int question) const {
    // Goes through the children from the top down, so of several views that answer yes the
    // uppermost is returned.
    for (QMdiSubWindow* window : views())
        if (const FrameChildView* view = frameChildView(window); view && view->answersViewQuery(question))
            return window;
    return nullptr;
}

QMdiSubWindow* WindowLayout::findViewByKind(int kind) const {
    for (QMdiSubWindow* window : views())
        if (const FrameChildView* view = frameChildView(window); view && view->viewKind() == kind) return window;
    return nullptr;
}

std::vector<QMdiSubWindow*> WindowLayout::views() const {
    const QList<QMdiSubWindow*> stacked = mdi_->subWindowList(QMdiArea::StackingOrder);
    // Qt lists the stacking order from the bottom up; it is turned round to put the top child
    // first.
    std::vector<QMdiSubWindow*> out(stacked.rbegin(), stacked.rend());
    return out;
}

std::vector<QMdiSubWindow*> WindowLayout::viewListOrder() const {
    const QList<QMdiSubWindow*> created = mdi_->subWindowList(QMdiArea::CreationOrder);
    return {created.begin(), created.end()};
}

QMdiSubWindow* WindowLayout::activeView() const {
    // The current child stays current while another program is active.
    return mdi_->currentSubWindow();
}

QMdiSubWindow* WindowLayout::pointerView() const { return pointer_; }

QMdiSubWindow* WindowLayout::trackView() const { return findViewByQuery(kQueryIsTrackView); }

void WindowLayout::raiseTrackView() {
    if (QMdiSubWindow* track = trackView()) track->raise();
}

void WindowLayout::beginRestoring() {
    restoring_ = true;
    toActivate_ = nullptr;
    toActivateShow_ = 0;
}

void WindowLayout::finishRestoring() {
    restoring_ = false;
    // A QPointer, so a view closed since it was noted reads as null and the track view is
    // activated instead.
    if (QMdiSubWindow* window = toActivate_) {
        // Only 1, 2 and 3 ask for activation, so the last branch stands for 1.
        if (toActivateShow_ == 3) window->showMaximized();
        else if (toActivateShow_ == 2) window->showMinimized();
        else window->showNormal();
        mdi_->setActiveSubWindow(window);
    } else if (QMdiSubWindow* track = trackView()) {
        mdi_->setActiveSubWindow(track);
    }
    toActivate_ = nullptr;
}

void WindowLayout::tile(bool columns) {
    QMdiSubWindow* active = activeView();
    // A maximised child has to return to its normal state before it can take a tile.
    if (active && active->isMaximized()) active->showNormal();
    // Must come before views() is read: it puts the track view on top and so first in the list,
    // which gives it the first rectangle, at the top left. Minimised and hidden children take no
    // tile.
    raiseTrackView();
    std::vector<QMdiSubWindow*> order;
    for (QMdiSubWindow* window : views())
        if (!window->isMinimized() && window->isVisible()) order.push_back(window);
    const std::vector<QRect> rects = tileRects(mdi_->viewport()->rect(), static_cast<int>(order.size()), columns);
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->setGeometry(rects[i]);
    // Raising the track view changed the stacking, so the view that was active before is activated
    // again and gets the keyboard focus.
    if (active) {
        mdi_->setActiveSubWindow(active);
        active->setFocus();
    }
}

void WindowLayout::cascade() { mdi_->cascadeSubWindows(); }

void WindowLayout::arrangeIcons() {
    // Icons left to right along the bottom, a new row above when one is full.
    const QRect area = mdi_->viewport()->rect();
    int x = 0;
    // y is the lower edge of the current row. In an area 400 by 300 with icons of 160 by 30, two
    // stand at y 270; the third would end at 480, so it goes to x 0 and y 240.
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow* window : viewListOrder()) {
        if (!window->isMinimized()) continue;
        const QSize size = window->size();
        // The test for x > 0 lets an icon wider than the area stand alone in a row instead of
        // starting a new row for nothing.
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, size.height());
        window->move(x, y - size.height() - (rowHeight - size.height()));
        x += size.width();
    }
}

void WindowLayout::closeAllButTrackView() {
    // Null when no track view is open; then every child is closed.
    const QMdiSubWindow* track = trackView();
    for (QMdiSubWindow* window : views())
        if (window != track) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    raiseTrackView();
}

void WindowLayout::minimizeAllButTrackView() {
    const QMdiSubWindow* track = trackView();
    // Works on a copy of the list, and each request is queued on its own child. Qt drops a queued
    // call if its child is deleted first.
    for (QMdiSubWindow* window : views())
        if (window != track) QMetaObject::invokeMethod(window, &QWidget::showMinimized, Qt::QueuedConnection);
    raiseTrackView();
}

void WindowLayout::activateFromList(int index) {
    const std::vector<QMdiSubWindow*> list = viewListOrder();
    // The index counts in creation order, so it has to come from the same viewListOrder(). One
    // that no longer fits the list does nothing.
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    QMdiSubWindow* window = list[static_cast<std::size_t>(index)];
    if (window->isMinimized()) window->showNormal();
    mdi_->setActiveSubWindow(window);
}

void WindowLayout::activated(QMdiSubWindow* window) {
    // The view just left becomes the pointer view until the mouse enters another. This also
    // happens when the area reports that no child is active.
    if (active_ && active_ != window) pointer_ = active_;
    active_ = window;
    // With no active child the selection stays where it was.
    if (!window) return;
    // The selection follows the active view.
    SongContext& song = songContext();
    // Stays null for a child that is no song view, for a view without a selection of its own, and
    // while alwaysTrackViewSelection is on. The track view's selection is used in all three cases.
    TrackSelection* own = nullptr;
    if (!settings().alwaysTrackViewSelection)
        if (FrameChildView* view = frameChildView(window)) own = view->viewSelection();
    song.selection = own ? own : &song.trackViewSelection;
}

QMdiSubWindow* WindowLayout::subWindowOf(QObject* object) const {
    // Starts with the object itself, so a click on a child's own frame finds that child. Comparing
    // the area passes over subwindows of another one.
    for (QObject* o = object; o; o = o->parent()) {
        auto* window = qobject_cast<QMdiSubWindow*>(o);
        if (window && window->mdiArea() == mdi_) return window;
    }
    return nullptr;
}

bool WindowLayout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // Stored only in the normal state, so the rectangle of an icon or a maximised view does
        // not replace the one to go back to.
        if (auto* window = qobject_cast<QMdiSubWindow*>(watched); window && window->mdiArea() == mdi_)
            if (isNormal(window)) window->setProperty(kNormalGeometryProperty, window->geometry());
        return false;
    case QEvent::WindowStateChange:
        if (auto* window = qobject_cast<QMdiSubWindow*>(watched); window && window->mdiArea() == mdi_) {
            // Leaving the normal state: the rectangle before it is kept.
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // A rectangle stored by Move or Resize is kept; this one fills in only where there is
            // none yet.
            if (!(change->oldState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && !isNormal(window))
                if (!storedNormalGeometry(window).isValid()) window->setProperty(kNormalGeometryProperty, window->geometry());
        }
        return false;
    case QEvent::Enter:
        if (auto* window = qobject_cast<QMdiSubWindow*>(watched); window && window->mdiArea() == mdi_) {
            pointer_ = window;
            // The mouse makes a child the pointer view in any case, but activates it only with the
            // automatic activation switched on.
            if (autoActivate_ && window != activeView()) mdi_->setActiveSubWindow(window);
        }
        return false;
    case QEvent::MouseButtonPress: {
        // An application filter also sees the press on the native window object before any widget
        // gets it; only the one sent to a widget counts.
        if (!eatFirstClick_ || !watched->isWidgetType()) return false;
        QMdiSubWindow* window = subWindowOf(watched);
        // Only clicks into the view itself; its title bar and frame act as usual.
        if (!window || window == activeView() || watched == window) return false;
        mdi_->setActiveSubWindow(window);
        // The one event held back: the first click into an inactive view activates it and does not
        // reach the widget under the mouse.
        return true;
    }
    default: return false;
    }
}

void setWindowLayout(WindowLayout* layout) { installedLayout = layout; }
WindowLayout* windowLayout() { return installedLayout; }

QMdiSubWindow* createViewWithPlacement(std::string_view name, ViewCreateRecord record) {
    // With no layout set, the record is destroyed on return and its view with it.
    return installedLayout ? installedLayout->createViewWithPlacement(name, std::move(record)) : nullptr;
}

void saveViewPlacement(QMdiSubWindow* window, std::string_view name) {
    if (installedLayout) installedLayout->saveViewPlacement(window, name);
}

QMdiSubWindow* findViewByQuery(int question) {
    return installedLayout ? installedLayout->findViewByQuery(question) : nullptr;
}

// ---- the broadcaster's windows -----------------------------------------------------------

WindowId MdiViewRegistry::idOf(const QWidget* window) {
    if (!window) return 0;
    // Starts at 1 because 0 means no window. A widget gets its number the first time it is asked
    // for and keeps it, and the number of a closed view is not handed out again.
    static WindowId next = 1;
    // Storing the number needs a widget that can be changed, although for the caller this is only
    // a question.
    auto* w = const_cast<QWidget*>(window);
    QVariant id = w->property(kWindowIdProperty);
    if (!id.isValid()) {
        id = QVariant::fromValue(next++);
        w->setProperty(kWindowIdProperty, id);
    }
    return id.value<WindowId>();
}

QWidget* MdiViewRegistry::widgetOf(WindowId id) const {
    if (id == 0) return nullptr;
    if (controlBar_ && idOf(controlBar_) == id) return controlBar_;
    // Looking may give numbers to children that had none; such a fresh number cannot match an id
    // handed out earlier.
    for (QMdiSubWindow* window : layout_.views())
        if (idOf(window) == id) return window;
    return nullptr;
}

WindowId MdiViewRegistry::activeView() const { return idOf(layout_.activeView()); }
WindowId MdiViewRegistry::controlBar() const { return idOf(controlBar_); }

WindowId MdiViewRegistry::firstChild() const {
    const std::vector<QMdiSubWindow*> list = layout_.views();
    return list.empty() ? 0 : idOf(list.front());
}

WindowId MdiViewRegistry::nextSibling(WindowId child) const {
    const std::vector<QMdiSubWindow*> list = layout_.views();
    // The list is read anew on each call. The last child and one that has been closed since both
    // give 0, which ends a walk from firstChild().
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        if (idOf(list[i]) == child) return idOf(list[i + 1]);
    return 0;
}

bool MdiViewRegistry::hasOwner(WindowId) const { return false; }

MessageTarget* MdiViewRegistry::target(WindowId window) const {
    QWidget* widget = widgetOf(window);
    if (!widget) return nullptr;
    // The id belongs to the MDI child, but messages go to the view inside it. The control bar is
    // its own target. The result is null when the widget is not a MessageTarget.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(widget)) return dynamic_cast<MessageTarget*>(sub->widget());
    return dynamic_cast<MessageTarget*>(widget);
}
