/*
 * Turns the program's requests for boxes, cursors, beeps and texts into Qt windows and calls to
 * installed hooks. Message boxes and dialogs return with their answer, while the progress and
 * ongoing boxes stay open and the caller polls them; those polls run the event loop, so clicks and
 * repaints happen inside them. Such a run may delete a box along with its owner, which is why the
 * boxes are held in QPointers and tested again afterwards.
 */
#include "shell/qt_ui_host.h"

#include <cstdio>
#include <string>

#include <QApplication>
#include <QGuiApplication>

#include "core/string_table.h"
#include "shell/file_dialogs.h"
#include "shell/message_box.h"
#include "shell/ongoing_box.h"
#include "shell/progress_box.h"

namespace {

// How often a cheap poll lets the user act.
constexpr qint64 kEventIntervalMs = 10;

bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The splash stays on top of everything during start-up; a box must not
// open beneath it. Nested boxes leave the work to the outermost.
class SplashBelowBox {
public:
    explicit SplashBelowBox(QWidget* splash) {
        if (!splash || !splash->isVisible() || !splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
        splash_ = splash;
        splash->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        splash->show();   // changing the flags hides a window
    }
    ~SplashBelowBox() {
        if (!splash_) return;
        splash_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        splash_->show();
    }
    SplashBelowBox(const SplashBelowBox&) = delete;
    SplashBelowBox& operator=(const SplashBelowBox&) = delete;

private:
    QPointer<QWidget> splash_;
};

// A box or dialog shown during a long operation gets the arrow back while
// it is up.
class ArrowWhileAsking {
public:
    // Qt stacks override cursors: the arrow goes on top of the wait cursor, and removing it brings
    // the wait cursor back without touching waitDepth_.
    explicit ArrowWhileAsking(bool waiting) : active_(waiting && qGuiApp) {
        if (active_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileAsking() {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }
    ArrowWhileAsking(const ArrowWhileAsking&) = delete;
    ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;

private:
    bool active_;
};

void giveFocusBack(QWidget* owner) {
    if (owner) owner->activateWindow();
}

}  // namespace

QtUiHost::QtUiHost() = default;

QtUiHost::~QtUiHost() {
    delete progress_.data();
    delete ongoing_.data();
    while (waitDepth_ > 0) popWaitCursor();
    // Uninstalls itself only while it is still the installed host, so one set later stays in
    // place.
    if (&uiHost() == this) setUiHost(nullptr);
}

QWidget* QtUiHost::ownerWindow() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal->window();
    if (mainWindow_) return mainWindow_;
    // During start-up the active window can be the splash; the box then gets no owner, so it is
    // not deleted together with the splash.
    QWidget* active = QApplication::activeWindow();
    return active && active != splash_ ? active->window() : nullptr;
}

ProgressBox* QtUiHost::progressBox() const { return progress_; }

OngoingBox* QtUiHost::ongoingBox() const { return ongoing_; }

void QtUiHost::showHelp(int topic) const {
    if (help_) help_(topic);
}

int QtUiHost::messageBox(const MessageBoxSpec& box) {
    if (box.buttons.empty() || !haveWidgets()) return kAnswerNone;
    if (box.beep) beep(BeepKind::plain);
    // Both guards live until the box has returned; then the cursor and the splash are put back, in
    // that order.
    SplashBelowBox belowBox(splash_);
    ArrowWhileAsking arrow(waitDepth_ > 0);
    return runMessageBox(box, ownerWindow(), help_);
}

void QtUiHost::setStatusText(std::string_view text) {
    if (statusSink_) statusSink_(fromUtf8(cutUtf8Text(text, kMaxLoadedTextBytes)));
}

void QtUiHost::setTitle(std::string_view title) {
    if (titleSink_) titleSink_(fromUtf8(title));
}

void QtUiHost::beep(BeepKind) {
    if (haveWidgets()) QApplication::beep();
}

void QtUiHost::pushWaitCursor() {
    if (!qGuiApp) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Counts only cursors really set, so a surplus pop does nothing.
    ++waitDepth_;
}

void QtUiHost::popWaitCursor() {
    if (waitDepth_ == 0 || !qGuiApp) return;
    QGuiApplication::restoreOverrideCursor();
    --waitDepth_;
}

void QtUiHost::letUserAct(bool force) {
    if (!force && sinceEvents_.isValid() && sinceEvents_.elapsed() < kEventIntervalMs) return;
    // Restarted before the events run, so an unforced call from inside a handler returns at once
    // during the next 10 ms. A poll 4 ms after this start does no work; one at 12 ms runs the
    // events.
    sinceEvents_.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtUiHost::openProgress(std::string_view caption, bool cancellable) {
    if (!haveWidgets()) return false;
    // A box still open is reused with its first owner; start() resets its percent and cancel flag.
    if (!progress_) {
        progressOwner_ = ownerWindow();
        progress_ = new ProgressBox(progressOwner_);
    }
    progress_->start(fromUtf8(caption), cancellable);
    letUserAct(true);
    return true;
}

void QtUiHost::drawProgress(int percent) {
    if (!progress_) return;
    progress_->setPercent(percent);
    letUserAct(true);
}

bool QtUiHost::progressCancelled() {
    if (!progress_) return false;
    letUserAct(false);
    // Tested again because the events just run may have deleted the box.
    return progress_ && progress_->cancelled();
}

void QtUiHost::closeProgress() {
    if (!progress_) return;
    // Deleting the box also nulls progress_, so a second close does nothing and the next open
    // builds a new box.
    delete progress_.data();
    giveFocusBack(progressOwner_);
}

bool QtUiHost::openOngoing(std::string_view title, bool withDone) {
    if (!haveWidgets()) return false;
    // Always a new box: whether it shows Done is settled in the constructor, and a recorded answer
    // is never cleared.
    delete ongoing_.data();
    ongoingOwner_ = ownerWindow();
    ongoing_ = new OngoingBox(ongoingOwner_, fromUtf8(title), withDone);
    ongoing_->show();
    ongoing_->raise();
    ongoing_->activateWindow();
    letUserAct(true);
    return true;
}

void QtUiHost::setOngoingText(std::string_view text) {
    if (ongoing_) ongoing_->setText(fromUtf8(text));
}

int QtUiHost::pollOngoing() {
    if (!ongoing_) return kAnswerCancel;   // gone with its owner: the wait ends
    letUserAct(true);
    return ongoing_ ? ongoing_->pressed() : kAnswerCancel;
}

void QtUiHost::closeOngoing() {
    if (!ongoing_) return;
    delete ongoing_.data();
    giveFocusBack(ongoingOwner_);
}

DialogResult QtUiHost::runDialog(const DialogRequest& request) {
    if (!haveWidgets()) return {};
    QWidget* parent = ownerWindow();
    ArrowWhileAsking arrow(waitDepth_ > 0);
    // File dialogs are recognised by name first, so an installed runner does not get to see them.
    if (isFileDialogRequest(request.name)) return runFileDialog(request, parent, help_);
    if (dialogRunner_) return dialogRunner_(request, parent);
    std::fprintf(stderr, "lumeno: no dialog runner is installed; the dialog %s counts as cancelled\n",
                 request.name.c_str());
    return {};
}

void showDialogHelp(int topic) {
    if (auto* host = dynamic_cast<QtUiHost*>(&uiHost())) host->showHelp(topic);
}
