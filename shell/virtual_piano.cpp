/*
 * Asks a piano that already holds the session-bus name to come forward, and only when there is
 * none finds the program and starts it detached. Each of the three steps can be replaced by a
 * hook, so the order can be run without a bus or a process. Built without LUMENO_HAVE_REMOTE, the
 * bus step answers no and the command goes straight to the search.
 */
#include "shell/virtual_piano.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef LUMENO_HAVE_REMOTE
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

#include "core/messages.h"

QString findVirtualPianoProgram(const QString& programDir) {
    const QFileInfo beside(QDir(programDir).filePath(kVirtualPianoProgram));
    if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(kVirtualPianoProgram);
}

bool raiseRunningVirtualPiano() {
#ifdef LUMENO_HAVE_REMOTE
    QDBusConnection bus = QDBusConnection::sessionBus();
    // No session bus counts as no running piano, so the command goes on to start one.
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(kVirtualPianoService)) return false;
    // Not waited for: the piano comes up on its own time.
    bus.asyncCall(QDBusMessage::createMethodCall(kVirtualPianoService, kVirtualPianoObject,
                                                 kVirtualPianoInterface, "Raise"));
    return true;
#else
    return false;
#endif
}

bool runVirtualPianoCommand(const VirtualPianoHooks& hooks) {
    const bool running = hooks.raiseRunning ? hooks.raiseRunning() : raiseRunningVirtualPiano();
    if (running) return true;
    const QString program = hooks.findProgram ? hooks.findProgram()
                                              : findVirtualPianoProgram(QCoreApplication::applicationDirPath());
    // An empty path skips the start, so a program that is not found and one that does not start
    // end in the same message.
    const bool started = !program.isEmpty() &&
                         (hooks.start ? hooks.start(program) : QProcess::startDetached(program, {}));
    if (!started) showErrorNumber(kVirtualPianoMessage);
    return started;
}
