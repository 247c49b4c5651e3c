#pragma once
// The main window: the menu bar, the MDI area in which every song view is a
// child, the status line at the bottom, dropped files, and the window layout
// kept across runs.

#include <memory>
#include <string_view>

#include <QMainWindow>

class QMdiArea;
class QMdiSubWindow;
class StatusLine;

// How the frame first shows: 1 normal, 3 maximised, 7 minimised without
// activation (other values: normal).
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimised = 2;
inline constexpr int kShowMaximised = 3;
inline constexpr int kShowMinimisedNoActivate = 7;

class FrameWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit FrameWindow(int showCommand = kShowNormal, QWidget* parent = nullptr);
    ~FrameWindow() override;
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    int showCommand() const { return showCommand_; }
    QMdiArea* mdiArea() const;

    // Bold and left-aligned; empty: the idle text, right-aligned in the
    // normal font. At most 255 bytes are shown.
    void setStatusText(std::string_view text);
    // A string-table text with a leading blank; 0 an empty line, -1 ends
    // menu help and brings back the idle text.
    void showMenuHelp(int stringNumber);
    StatusLine* statusLine() const;

    // The recent files at the end of the File drop-down, from the settings.
    void rebuildRecentFilesMenu();
    // Reopens the views the last run left open (section "Open Views").
    void restoreOpenViews();
    // With RememberWindows on: the open views, every view's placement and
    // the main window's placement (unless iconic).
    void saveLayoutAtExit();

    // One file: stop a running transport, open the file, play again if it
    // was playing. More than one: message 1088, nothing opened.
    void openDroppedFiles(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    int showCommand_ = kShowNormal;
};
