#pragma once
// The main window: the menu bar, the MDI area in which every song view is a
// child, the status line at the bottom, dropped files, and the window layout
// kept across runs.

#include <memory>
#include <string_view>

#include <QMainWindow>
#include <QStringList>

#include "core/accelerators.h"
#include "shell/window_layout.h"

class MenuBar;
class QMdiArea;
class QMdiSubWindow;
class ShellFrameActions;
class StatusLine;
class WindowLayout;

class FrameWindow : public QMainWindow {
    Q_OBJECT

public:
    // showCommand: 1 normal, 3 maximised, 7 minimised without activation
    // (the caller shows the window accordingly).
    explicit FrameWindow(int showCommand = kShowNormal, QWidget* parent = nullptr);
    ~FrameWindow() override;
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    int showCommand() const { return showCommand_; }
    QMdiArea* mdiArea() const;
    WindowLayout& layout() const;
    MenuBar& menus() const;
    StatusLine* statusLine() const;
    ShellFrameActions& actions() const;

    // Bold and left-aligned; empty: the idle text, right-aligned in the
    // normal font. At most 255 bytes are shown.
    void setStatusText(std::string_view text);
    // A string-table text with a leading blank; 0 an empty line, -1 ends
    // menu help and brings back the idle text.
    void showMenuHelp(int stringNumber);

    // The recent files at the end of the File drop-down, from the settings.
    void rebuildRecentFilesMenu();
    // The Tools item before Exit, from the settings.
    void rebuildToolItem();
    // With RememberWindows on, reopens the views the last run left open
    // (section "Open Views") and activates the one that was active.
    void restoreOpenViews();
    // With RememberWindows on: the open views, every view's placement and
    // the main window's placement (unless iconic).
    void saveLayoutAtExit();

    // One file: stop a running transport, open the file, play again if it
    // was playing. More than one: message 1088, nothing opened.
    void openDroppedFiles(const QStringList& paths);

    // Help from anywhere, after the current event: the topic, or with 0 the
    // current command's.
    void postContextHelp(int topic);

    // The control bar and where it sits; floating leaves the layout alone.
    void setControlBar(QWidget* bar, ControlBarDock dock);
    void setControlBarDock(ControlBarDock dock);
    ControlBarDock controlBarDock() const;

    // The automatic save's one-second timer; it runs from the start.
    void startAutoSaveTimer();

    // Where the MDI area, the status line and a docked bar sit now.
    FrameGeometry clientLayout() const;

protected:
    // Only while idle, when every view agrees and unsaved changes were
    // saved or given up.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Parts;
    bool isChecked(int16_t commandId) const;
    std::string replacedItemText(int16_t commandId) const;
    void placeChildren();
    void viewKey(ViewSystemKey key);

    std::unique_ptr<Parts> parts_;
    int showCommand_ = kShowNormal;
};
