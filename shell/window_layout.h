#pragma once
// The song views as MDI children of the frame: what a view answers the
// frame, placements kept in "Window Placements" with the show-command
// rules, creating a view at its placement, finding a view by a question,
// view captions, tiling in rows or columns, and the views as the
// broadcaster's windows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "core/broadcast.h"
#include "core/settings.h"

class QMdiArea;
class QMdiSubWindow;
struct TrackSelection;

// ---- the frame's questions to a view -------------------------------------------

inline constexpr uint32_t WM_VIEWKIND = 0x8002;
inline constexpr uint32_t WM_CONTEXTHELP = 0x8003;
inline constexpr uint32_t WM_VIEWQUERY = 0x8005;
inline constexpr uint32_t WM_VIEWSAVEPLACEMENT = 0x8006;
inline constexpr uint32_t WM_VIEWGETSELECTION = 0x8009;

// The questions of WM_VIEWQUERY.
inline constexpr int kQueryIsEventList = 1;
inline constexpr int kQueryIsPianoRoll = 2;
inline constexpr int kQueryIsTrackView = 3;
inline constexpr int kQueryTrackPaneFocused = 4;
inline constexpr int kQuerySelectsMeasures = 5;

// What a view answers the frame. The widget of every MDI child that is a
// song view implements it (the frame finds it with a dynamic_cast); a child
// that does not counts as answering 0 and -1.
class FrameChildView {
public:
    virtual ~FrameChildView() = default;
    // WM_VIEWKIND: the view's help number (its View-menu command); -1 none.
    virtual int viewKind() const { return -1; }
    // WM_VIEWQUERY: 1 for a question the view answers yes.
    virtual bool answersViewQuery(int /*question*/) const { return false; }
    // WM_VIEWSAVEPLACEMENT: write the placement under the view's key now.
    virtual void saveViewPlacementNow() {}
    // WM_VIEWGETSELECTION: the view's own selection; null for the default one.
    virtual TrackSelection* viewSelection() { return nullptr; }
    // Asked before the program ends; false keeps it running. A view asks
    // about its own unsaved work here.
    virtual bool agreesToEnd() { return true; }
};

FrameChildView* frameChildView(const QMdiSubWindow* window);

// ---- placements ----------------------------------------------------------------------

// Show commands: how a window is first shown.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimised = 2;
inline constexpr int kShowMaximised = 3;
inline constexpr int kShowMinimisedNoActivate = 7;

// Left or top that lets the MDI area choose the position (width or height: the size).
inline constexpr int kUseDefault = 0x8000;

inline constexpr int kShowNormalInactive = 8;   // saved for a normal view that is not active

// The numbers that parse, in order (show command, left, top, width, height),
// blank separated; the others keep the defaults. At most 80 characters are read.
WindowPlacement parsePlacementText(std::string_view text, const WindowPlacement& defaults);
// From "Window Placements". With a view of the same class already open, left
// and top become kUseDefault so the second is not placed over the first.
WindowPlacement readViewPlacement(std::string_view name, const WindowPlacement& defaults, bool sameClassOpen);

// How a view is first shown for a show command.
struct ShowRule {
    bool minimised = false;
    bool maximised = false;
    bool activate = false;
    friend bool operator==(const ShowRule&, const ShowRule&) = default;
};
ShowRule showRuleFor(int showCommand);

enum class ViewState { Normal, Minimised, Maximised };
// The show command saved for a view: normal 1 when active else 8,
// minimised 2 when active else 7, maximised 3.
int savedShowCommand(ViewState state, bool active);

// The window class of the views a placement name belongs to ("Tempo View"
// is "TEMPO.1"; "NV.1" is itself).
std::string viewClassForPlacement(std::string_view name);

// ---- captions and menu texts -----------------------------------------------------------

// "name - Track n" (and ": track name" when the track has one) for a
// track, "name - multiple tracks" for -1.
std::string viewCaption(std::string_view name, int16_t track);
void setViewCaption(QMdiSubWindow* window, std::string_view name, int16_t track);

// A command's menu text, at most 64 bytes, cut at "...", a tab or a
// backspace, every "&" removed. Empty for a number the menus do not have.
std::string menuText(int16_t commandId);

// ---- tiling ------------------------------------------------------------------------------

// Rectangles for count windows over area, in the order the windows are
// taken: in rows (one above the other first) or in columns (side by side
// first). A grid of about the square root; the last row or column takes
// the windows left over.
std::vector<QRect> tileRects(const QRect& area, int count, bool columns);

// ---- the frame's layout -------------------------------------------------------------------

enum class ControlBarDock { Floating, Top, Bottom, Left, Right };

struct FrameGeometry {
    QRect mdi;
    QRect statusLine;
    QRect controlBar;   // empty while floating
    friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};
struct FrameMetrics {
    int menuHeight = 20;
    int characterWidth = 7;
    ControlBarDock dock = ControlBarDock::Floating;
    QSize controlBar;   // the bar's size when docked
};
// The client area W x H: the status strip (5/4 of the menu height) at the
// bottom with the status line centred in it, the docked bar on its side,
// the MDI area in the rest.
FrameGeometry computeFrameGeometry(const QSize& client, const FrameMetrics& metrics);

// ---- the views of one MDI area ------------------------------------------------------------

struct ViewCreateRecord {
    std::unique_ptr<QWidget> view;   // the MDI child takes it
    std::string viewClass;           // "NV.1"; empty: the placement name's class
    QString caption;
    WindowPlacement defaults{kShowNormal, kUseDefault, kUseDefault, kUseDefault, kUseDefault};
};

class WindowLayout : public QObject {
    Q_OBJECT

public:
    explicit WindowLayout(QMdiArea* mdi);
    ~WindowLayout() override;

    QMdiArea* mdiArea() const { return mdi_; }

    // A view at the placement stored under name (record.defaults where none).
    // While restoring, activation waits for finishRestoring().
    QMdiSubWindow* createViewWithPlacement(std::string_view name, ViewCreateRecord record);
    // With RememberWindows on: the normal rectangle and the show command.
    void saveViewPlacement(QMdiSubWindow* window, std::string_view name);
    // The first child that answers yes to the question; null when none.
    QMdiSubWindow* findViewByQuery(int question) const;
    // The first child of that kind (its WM_VIEWKIND answer); null when none.
    QMdiSubWindow* findViewByKind(int kind) const;
    // Children in window order, the top one first.
    std::vector<QMdiSubWindow*> views() const;
    QMdiSubWindow* activeView() const;
    // The child the mouse was last over, or the one last deactivated.
    QMdiSubWindow* pointerView() const;
    // The rectangle a view has when neither minimised nor maximised.
    QRect normalGeometry(const QMdiSubWindow* window) const;

    // Views created between these two are shown and activated at the end:
    // the last one that asked to be, else the Track/Measure view.
    void beginRestoring();
    void finishRestoring();

    void tile(bool columns);
    void cascade();
    void arrangeIcons();
    // Posted, so each view runs its own close (and its questions) later.
    void closeAllButTrackView();
    void minimizeAllButTrackView();
    // The view list of the Window menu, in creation order.
    std::vector<QMdiSubWindow*> viewListOrder() const;
    void activateFromList(int index);

    void setAutoActivate(bool on) { autoActivate_ = on; }
    void setEatFirstClick(bool on) { eatFirstClick_ = on; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adopt(QMdiSubWindow* window);
    void activated(QMdiSubWindow* window);
    void raiseTrackView();
    QMdiSubWindow* trackView() const;
    QMdiSubWindow* subWindowOf(QObject* object) const;

    QMdiArea* mdi_;
    QPointer<QMdiSubWindow> active_;
    QPointer<QMdiSubWindow> pointer_;
    bool restoring_ = false;
    QPointer<QMdiSubWindow> toActivate_;
    int toActivateShow_ = 0;
    bool autoActivate_ = false;
    bool eatFirstClick_ = true;
};

// The frame's layout; the free functions below use it. Null: no frame.
void setWindowLayout(WindowLayout* layout);
WindowLayout* windowLayout();

QMdiSubWindow* createViewWithPlacement(std::string_view name, ViewCreateRecord record);
void saveViewPlacement(QMdiSubWindow* window, std::string_view name);
QMdiSubWindow* findViewByQuery(int question);

// ---- the broadcaster's windows -----------------------------------------------------------

// The MDI children whose widget is a MessageTarget, and the control bar.
class MdiViewRegistry : public ViewRegistry {
public:
    explicit MdiViewRegistry(const WindowLayout& layout) : layout_(layout) {}

    void setControlBar(QWidget* bar) { controlBar_ = bar; }

    WindowId activeView() const override;
    WindowId controlBar() const override;
    WindowId firstChild() const override;
    WindowId nextSibling(WindowId child) const override;
    bool hasOwner(WindowId window) const override;
    MessageTarget* target(WindowId window) const override;

    // The id a widget has with the broadcaster; 0 for none.
    static WindowId idOf(const QWidget* window);

private:
    QWidget* widgetOf(WindowId id) const;

    const WindowLayout& layout_;
    QPointer<QWidget> controlBar_;
};
