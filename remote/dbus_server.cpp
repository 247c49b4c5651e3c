/*
 * Puts a RemoteServer on the session bus and, for the serve loop, runs the event loop that answers
 * calls. Qt delivers each call to a slot of OrvaneObject, which converts the strings, asks its
 * RemoteServer and turns a missing answer into a D-Bus error. startDbusServer and stopDbusServer
 * own the single object in orvane. runDbusServeLoop wraps them with an application object, signal
 * handling and a break poll that keeps the bus answered while MXL text runs.
 */
#include "remote/dbus_server.h"

#include <csignal>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include "mxl/run.h"
#include "remote/remote_server.h"

namespace {

// The size is passed along because a string_view need not end in a zero.
QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// D-Bus strings are valid UTF-8, so the bytes arrive as they were sent.
std::string utf8(const QString& text) { return text.toStdString(); }

// Quit reads this to tell the serve loop, which it may end, from a host program that it must not
// close.
bool serving = false;   // inside runDbusServeLoop

// Slot names and signatures are the bus interface, since ExportAllSlots publishes them: renaming
// one or changing a parameter type breaks clients. QDBusContext gives a slot access to the call it
// is answering, which sendErrorReply needs.
class OrvaneObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumeno.ORVANE")

public:
    RemoteServer server;

public slots:
    bool Connect(const QString& topic) { return server.connect(utf8(topic)); }

    QString Request(const QString& topic, const QString& item) {
        const std::optional<std::string> answer = server.request(utf8(topic), utf8(item));
        if (answer) return qtText(*answer);
        // Only a bus call has a message to answer with an error; a direct C++ caller just gets the
        // empty string. Once the error is sent, Qt ignores the returned value.
        if (calledFromDBus())
            sendErrorReply(qtText(kDbusNoDataError),
                           QStringLiteral("No data for item \"%1\" of topic \"%2\"").arg(item, topic));
        return {};
    }

    uint Execute(const QString& topic, const QString& text) {
        return server.execute(utf8(topic), utf8(text));
    }

    void Quit() {
        if (serving) {
            // Queued, so the reply goes out before the loop ends.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
            return;
        }
        if (calledFromDBus())
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("Quit ends velmix-batch --serve only"));
    }
};

// Set only after both the object and the name are registered, so non-null means the service is up.
std::unique_ptr<OrvaneObject> orvane;

void reportOff(const std::string& why) {
    std::fprintf(stderr, "D-Bus: %s; the remote service is off\n", why.c_str());
}

// SIGTERM and SIGINT reach the event loop through a pipe.
class QuitOnSignals {
public:
    QuitOnSignals() {
        if (pipe(fds_) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte;
            [[maybe_unused]] const ssize_t n = read(fds_[0], &byte, 1);
            QCoreApplication::quit();
        });
        // Set before the handlers are installed, so a signal arriving at once already finds the
        // pipe. The destructor goes the other way: it restores the old handlers before it closes
        // the descriptors.
        writeEnd = fds_[1];
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGINT, &action, &oldInt_);
    }
    ~QuitOnSignals() {
        if (!notifier_) return;
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGINT, &oldInt_, nullptr);
        writeEnd = -1;
        notifier_.reset();
        close(fds_[0]);
        close(fds_[1]);
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    // Static because a signal handler gets no object pointer. The handler does no more than write
    // one byte, as write is async-signal-safe and Qt calls are not; the notifier then quits from
    // the event loop.
    static inline volatile sig_atomic_t writeEnd = -1;
    static void onSignal(int) {
        if (writeEnd < 0) return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(writeEnd, &byte, 1);
    }

    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
};

// Installed as the MXL break poll while serving: answers the bus between
// evaluation steps and never asks for a break.
bool serviceBusDuringRun() {
    // Dispatches from inside the run, which is how a client can read Status as "Busy" or have a
    // second Execute refused meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return false;
}

// The application object of the serve loop, when the loop made it. Qt sets
// the locale from the environment; the program's own text handling keeps
// the one it had.
std::unique_ptr<QCoreApplication> makeApplication() {
    if (QCoreApplication::instance()) return nullptr;
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "velmix-batch";
    static char* argv[] = {name, nullptr};
    // Copied into a string, since a later setlocale call may overwrite the text it returned.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    std::setlocale(LC_ALL, locale.c_str());
    return app;
}

}  // namespace

bool startDbusServer() {
    if (orvane) return true;
    if (!QCoreApplication::instance()) {
        reportOff("no application object");
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportOff("the session bus is not available");
        return false;
    }
    auto object = std::make_unique<OrvaneObject>();
    // The object goes up before the name, so a client that sees the name finds the object behind
    // it. If the name is taken, the object is unregistered again before the local pointer deletes
    // it.
    if (!bus.registerObject(qtText(kDbusObjectPath), object.get(), QDBusConnection::ExportAllSlots)) {
        reportOff("the object " + std::string(kDbusObjectPath) + " cannot be registered");
        return false;
    }
    if (!bus.registerService(qtText(kDbusServiceName))) {
        bus.unregisterObject(qtText(kDbusObjectPath));
        reportOff("the name " + std::string(kDbusServiceName) + " is taken");
        return false;
    }
    orvane = std::move(object);
    return true;
}

void stopDbusServer() {
    if (!orvane) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(qtText(kDbusServiceName));
    bus.unregisterObject(qtText(kDbusObjectPath));
    orvane.reset();
}

int runDbusServeLoop() {
    // Declared first so that it is destroyed last, after the server has been stopped; it stays
    // null when the program already had an application object.
    const std::unique_ptr<QCoreApplication> app = makeApplication();
    if (!startDbusServer()) return 1;
    int status = 0;
    {
        // This scope ends before stopDbusServer, so the former signal handlers are back in place
        // while the service is taken down.
        QuitOnSignals quitOnSignals;
        setMxlBreakPoll(serviceBusDuringRun);
        serving = true;
        status = QCoreApplication::exec();
        serving = false;
        setMxlBreakPoll(nullptr);
    }
    stopDbusServer();
    return status;
}

#include "dbus_server.moc"
