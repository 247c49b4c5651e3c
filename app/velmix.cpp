// velmix: the window program.

#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include "batch/batch_commands.h"
#include "core/ui_host.h"
#include "shell/about_box.h"
#include "shell/frame_window.h"
#include "shell/help_window.h"
#include "shell/qt_ui_host.h"
#include "shell/startup.h"
#include "viewkit/viewkit_startup.h"

namespace {

// --screenshot DIR: once started, write PNGs of the main window, each of its
// menus, the help window and the About box into DIR, then close.
struct Screenshots {
    QString folder;
};

// Takes the first --screenshot that has a word after it and removes both words, so that pair does
// not reach the program: a, --screenshot, out, b leaves a, b. A --screenshot standing last has no
// folder and stays in the list.
Screenshots takeScreenshotOption(std::vector<std::string>& words) {
    Screenshots shots;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != "--screenshot") continue;
        shots.folder = QString::fromStdString(words[i + 1]);
        words.erase(words.begin() + long(i), words.begin() + long(i) + 2);
        break;
    }
    return shots;
}

void save(QWidget& widget, const QString& folder, const QString& name) {
    widget.grab().save(QDir(folder).filePath(name + ".png"));
}

// popup() returns at once, so events are run before the grab to let the menu be painted. The
// number counts menus, not actions: the first is menu-01 even when an action without a menu stands
// before it.
void shootMenus(FrameWindow& frame, const QString& folder) {
    int index = 0;
    for (QAction* action : frame.menuBar()->actions()) {
        QMenu* menu = action->menu();
        if (!menu) continue;
        menu->popup(frame.mapToGlobal(frame.menuBar()->actionGeometry(action).bottomLeft()));
        QCoreApplication::processEvents();
        save(*menu, folder, QString("menu-%1").arg(++index, 2, 10, QChar('0')));
        menu->hide();
    }
}

// The timer is set before the box is opened, so that it can fire while the box is up as the active
// modal widget; closing it there lets the sequence go on.
void shootAboutBox(FrameWindow& frame, const QString& folder) {
    QTimer::singleShot(200, &frame, [folder] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            save(*box, folder, "about");
            box->close();
        }
    });
    runAboutBox(&frame);
}

void shootHelp(const QString& folder) {
    showHelpTopic(513);
    QCoreApplication::processEvents();
    if (QTextBrowser* browser = helpBrowser()) save(*browser->window(), folder, "help");
    closeHelpWindow();
}

void scheduleScreenshots(const Screenshots& shots) {
    QTimer::singleShot(500, [shots] {
        FrameWindow* frame = mainFrame();
        if (!frame) return;
        QDir().mkpath(shots.folder);
        save(*frame, shots.folder, "main");
        shootMenus(*frame, shots.folder);
        shootHelp(shots.folder);
        shootAboutBox(*frame, shots.folder);
        frame->close();
    });
}

// Under X11 Qt takes "-icon FILE" for a window icon; spelt "-ICON" it stays
// the program's own option (which is read without case).
void keepIconOptionFromQt(int argc, char** argv) {
    // argv holds pointers to writable text that Qt may go on using, so the replacement is a static
    // array and not a literal.
    static char iconOption[] = "-ICON";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-icon") == 0) argv[i] = iconOption;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor takes Qt's own options out of argv.
    keepIconOptionFromQt(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumeno");
    QApplication::setApplicationDisplayName("Lumeno");

    // Must outlive the program run; the pointer is cleared again before the host goes out of
    // scope.
    QtUiHost host;
    setUiHost(&host);
    installDialogRunner();

    StartupOptions options;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) options.words.push_back(arguments[i].toStdString());
    const Screenshots shots = takeScreenshotOption(options.words);
    if (!shots.folder.isEmpty()) {
        options.splashMs = 0;
        // Only queues the work: the timer needs an event loop, which is not running yet at this
        // point.
        scheduleScreenshots(shots);
    }
    options.registerCommands = [] { registerBatchCommands(); };

    const int status = runProgram(options);
    setUiHost(nullptr);
    return status;
}
