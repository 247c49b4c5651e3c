#pragma once
// The window program's UiHost: message boxes, the progress and
// ongoing-process boxes, the wait cursor, the beep and the file dialogs as
// Qt windows. The frame installs where the status text and the title go;
// the start-up connects help; the view kit runs every other dialog.

#include <functional>
#include <string_view>

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/ui_host.h"

class OngoingBox;
class ProgressBox;

class QtUiHost : public UiHost {
public:
    using HelpHook = std::function<void(int topic)>;
    using TextSink = std::function<void(const QString& text)>;
    using DialogRunner = std::function<DialogResult(const DialogRequest& request, QWidget* parent)>;

    QtUiHost();
    ~QtUiHost() override;
    QtUiHost(const QtUiHost&) = delete;
    QtUiHost& operator=(const QtUiHost&) = delete;

    int messageBox(const MessageBoxSpec& box) override;
    // At most 255 bytes reach the sink; an empty text is the idle line.
    void setStatusText(std::string_view text) override;
    void beep(BeepKind kind) override;
    void pushWaitCursor() override;
    void popWaitCursor() override;
    bool openProgress(std::string_view caption, bool cancellable) override;
    void drawProgress(int percent) override;
    bool progressCancelled() override;
    void closeProgress() override;
    bool openOngoing(std::string_view title, bool withDone) override;
    void setOngoingText(std::string_view text) override;
    int pollOngoing() override;
    void closeOngoing() override;
    // "OPENFILE" and "SAVEFILE" here, every other dialog through the runner;
    // without a runner the dialog counts as cancelled.
    DialogResult runDialog(const DialogRequest& request) override;
    void setTitle(std::string_view title) override;

    void setHelpHook(HelpHook hook) { help_ = std::move(hook); }
    void setStatusSink(TextSink sink) { statusSink_ = std::move(sink); }
    void setTitleSink(TextSink sink) { titleSink_ = std::move(sink); }
    void setDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }
    // While a box is up the splash leaves the always-on-top order.
    void setSplash(QWidget* splash) { splash_ = splash; }
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

    // Boxes and dialogs belong to the modal dialog on top, else the main
    // window, else the active window.
    QWidget* ownerWindow() const;
    void showHelp(int topic) const;
    int waitDepth() const { return waitDepth_; }
    ProgressBox* progressBox() const;
    OngoingBox* ongoingBox() const;

private:
    // Lets the user act. Unforced, at most every few milliseconds, so the
    // loops that poll cheaply stay cheap.
    void letUserAct(bool force);

    HelpHook help_;
    TextSink statusSink_;
    TextSink titleSink_;
    DialogRunner dialogRunner_;
    QPointer<QWidget> splash_;
    QPointer<QWidget> mainWindow_;
    // The owners may delete the boxes with themselves.
    QPointer<ProgressBox> progress_;
    QPointer<OngoingBox> ongoing_;
    QPointer<QWidget> progressOwner_;
    QPointer<QWidget> ongoingOwner_;
    QElapsedTimer sinceEvents_;
    int waitDepth_ = 0;
};

// Help from a dialog of the shell: through the installed QtUiHost's hook;
// nothing when no such host is installed.
void showDialogHelp(int topic);
