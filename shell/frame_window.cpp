#include "shell/frame_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMimeData>

struct FrameWindow::Parts {
    QMdiArea* mdi = nullptr;
};

FrameWindow::FrameWindow(int showCommand, QWidget* parent)
    : QMainWindow(parent), parts_(std::make_unique<Parts>()), showCommand_(showCommand)
{
    setObjectName("LumenoMDIFrame");
    setWindowTitle("Lumeno");
    parts_->mdi = new QMdiArea(this);
    setCentralWidget(parts_->mdi);
    setAcceptDrops(true);
}

FrameWindow::~FrameWindow() = default;

QMdiArea* FrameWindow::mdiArea() const { return parts_->mdi; }
StatusLine* FrameWindow::statusLine() const { return nullptr; }
void FrameWindow::setStatusText(std::string_view) {}
void FrameWindow::showMenuHelp(int) {}
void FrameWindow::rebuildRecentFilesMenu() {}
void FrameWindow::restoreOpenViews() {}
void FrameWindow::saveLayoutAtExit() {}
void FrameWindow::openDroppedFiles(const QStringList&) {}
void FrameWindow::closeEvent(QCloseEvent* event) { event->accept(); }
void FrameWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}
void FrameWindow::dropEvent(QDropEvent* event) { event->acceptProposedAction(); }
