/*
 * Runs playback service, MIDI input and the Now poll from Qt's event loop, turns SIGINT and
 * SIGTERM into an orderly exit, and gives up or takes back the MIDI devices as the application
 * loses or gains activity. Whenever the loop is about to block, the driver starts or stops its
 * service timer to match the transport; a second timer delivers input while someone holds an
 * IdleInputPolling. One busy flag keeps the driver's callbacks from running inside each other. The
 * shared state has no locks, so these functions belong on the main thread.
 */
#include "shell/main_loop.h"

#include <csignal>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "core/broadcast.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "engine/transport.h"
#include "shell/screen_saver.h"
#include "realtime/transport_commands.h"
#include "shell/startup.h"

namespace {

// Fills the empty entries with the real transport, so a caller may replace just some of them and
// the driver can call each without a check.
TransportService withDefaults(TransportService transport) {
    if (!transport.playing) transport.playing = [] { return songContext().playing; };
    if (!transport.service) transport.service = [] { serviceTransport(); };
    if (!transport.deliverMidiInput) transport.deliverMidiInput = [] { return engDeliverMidiInput(); };
    return transport;
}

// Set while a poll runs, so a nested event loop inside it cannot start another.
class ScopedFlag {
public:
    // The destructor clears the flag rather than restoring an earlier value, so callers must first
    // check that it is not set. It also clears it on early returns and exceptions.
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};

// Kept outside the driver so that the count survives a driver being replaced, and holders may
// exist before there is one.
int& idleInputHolders() {
    static int holders = 0;
    return holders;
}

class MainLoopDriver : public QObject {
public:
    explicit MainLoopDriver(TransportService transport) : transport_(withDefaults(std::move(transport))) {
        timer_.setInterval(kServiceIntervalMs);
        // Qt's default coarse timers may be some percent off the interval.
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { serviceTick(); });
        inputTimer_.setInterval(kIdleInputIntervalMs);
        connect(&inputTimer_, &QTimer::timeout, this, [this] { inputTick(); });
        // Picks up holders that were created before this driver.
        idleInputChanged();
        // The dispatcher and the application must exist by now, or these connections are not made.
        // They end with this object, which is their context.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { queueDrained(); });
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::applicationStateChanged, this,
                    [](Qt::ApplicationState state) { applicationActiveChanged(state == Qt::ApplicationActive); });
    }

    bool timerActive() const { return timer_.isActive(); }
    long ticks() const { return ticks_; }

    void idleInputChanged() {
        if (idleInputHolders() > 0)
            inputTimer_.start();
        else
            inputTimer_.stop();
    }

private:
    // The queue is empty: start or stop the service timer as the transport
    // stands, hand idle MIDI input over and poll Now.
    void queueDrained() {
        if (busy_) return;
        ScopedFlag busy(busy_);
        const bool playing = transport_.playing();
        screenSaver_.setPlaying(playing);
        if (playing) {
            // Starting a running timer would begin its interval anew; with the loop waking often,
            // a tick might then never come.
            if (!timer_.isActive()) timer_.start();
        } else {
            timer_.stop();
            transport_.deliverMidiInput();
        }
        pollNow();
    }

    void serviceTick() {
        if (busy_) return;
        ScopedFlag busy(busy_);
        // The transport may have stopped since the queue last drained; the timer then ends itself
        // without counting a tick.
        if (!transport_.playing()) {
            timer_.stop();
            screenSaver_.setPlaying(false);
            return;
        }
        ++ticks_;
        pollNow();
        // Asked again because listeners to the poll may have stopped the transport.
        if (transport_.playing()) transport_.service();
    }

    // While playing, the transport's own poll takes the input.
    void inputTick() {
        if (busy_ || transport_.playing()) return;
        ScopedFlag busy(busy_);
        transport_.deliverMidiInput();
    }

    TransportService transport_;
    ScreenSaverInhibitor screenSaver_;
    QTimer timer_;
    QTimer inputTimer_;
    long ticks_ = 0;
    // Shared by queueDrained, serviceTick and inputTick; whichever runs first makes the others
    // return.
    bool busy_ = false;
};

std::unique_ptr<MainLoopDriver>& driver() {
    static std::unique_ptr<MainLoopDriver> instance;
    return instance;
}

// released is true while the devices are given up. Empty functions in engine stand for the
// engine's own release and reacquire calls.
struct DeviceSharing {
    bool released = false;
    bool busy = false;
    DeviceEntry engine;
};

DeviceSharing& deviceSharing() {
    static DeviceSharing state;
    return state;
}

// A signal handler may only write to a descriptor; the loop reads the other end.
struct TerminationSignals {
    // The handler writes to the first descriptor and the notifier watches the second. A notifier
    // that is set also marks the handlers as installed.
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
};

// First called by installTerminationSignals, so the object is already built when the handler asks
// for it.
TerminationSignals& terminationSignals() {
    static TerminationSignals state;
    return state;
}

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationSignals().fds[0], &byte, 1);
}

}  // namespace

void installTerminationSignals() {
    TerminationSignals& termination = terminationSignals();
    if (termination.notifier) return;
    // If no pair can be made, the signals keep their present handling.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, termination.fds) != 0) return;
    // The reading end is ready before the handlers go in, so a signal arriving at once is not
    // missed.
    termination.notifier = std::make_unique<QSocketNotifier>(termination.fds[1], QSocketNotifier::Read);
    QObject::connect(termination.notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        // Takes the byte away; left unread, it would make the notifier fire again.
        [[maybe_unused]] const ssize_t got = ::read(terminationSignals().fds[1], &byte, 1);
        QCoreApplication::exit(0);   // not quit(): that asks the windows, which refuse during playback
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that the signal interrupts resume where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &termination.previousInt);
    sigaction(SIGTERM, &action, &termination.previousTerm);
}

void removeTerminationSignals() {
    TerminationSignals& termination = terminationSignals();
    if (!termination.notifier) return;
    // The order matters: the old handlers come back first, so ours cannot write to a closed
    // descriptor, and the notifier goes before the socket it watches is closed.
    sigaction(SIGINT, &termination.previousInt, nullptr);
    sigaction(SIGTERM, &termination.previousTerm, nullptr);
    termination.notifier.reset();
    ::close(termination.fds[0]);
    ::close(termination.fds[1]);
    termination.fds[0] = termination.fds[1] = -1;
}

// Objects may overlap; input polling lasts until the last one is destroyed. Without a driver only
// the count changes.
IdleInputPolling::IdleInputPolling() {
    ++idleInputHolders();
    if (driver()) driver()->idleInputChanged();
}

IdleInputPolling::~IdleInputPolling() {
    --idleInputHolders();
    if (driver()) driver()->idleInputChanged();
}

bool idleInputPolling() { return idleInputHolders() > 0; }

void installMainLoop(TransportService transport) {
    // The old driver goes first; assigning alone would build the new one while the old was still
    // connected.
    driver().reset();
    driver() = std::make_unique<MainLoopDriver>(std::move(transport));
}

void removeMainLoop() { driver().reset(); }

int runMainLoop() { return QCoreApplication::exec(); }

bool serviceTimerActive() { return driver() && driver()->timerActive(); }

// Counts from zero again with each new driver.
long serviceTimerTicks() { return driver() ? driver()->ticks() : 0; }

void pollNow() { broadcastSongChange(0, CHG_POLL_NOW, 0); }

void applicationActiveChanged(bool active) {
    DeviceSharing& state = deviceSharing();
    // The flag stops an activity change that arrives during a release or reacquire from starting
    // another.
    if (state.busy || programShutDown()) return;
    ScopedFlag busy(state.busy);
    if (!active) {
        // Only a result of 0 counts as released; after any other, the next deactivation tries
        // again.
        if (settings().shareDrivers && !state.released)
            state.released = (state.engine.release ? state.engine.release() : engReleaseDevices()) == 0;
        return;
    }
    // The setting is not asked here, so devices given up earlier are taken back even if sharing
    // has been turned off since.
    if (!state.released) return;
    // 0 and 2 end the released state, 1 ends it and reports the engine lost. Any other result
    // leaves it set, so the next activation tries again.
    switch (state.engine.reacquire ? state.engine.reacquire() : engReacquireDevices()) {
        case 0:
        case 2: state.released = false; break;
        case 1: state.released = false; engineLost(); break;
        default: break;
    }
}

bool devicesReleased() { return deviceSharing().released; }

void setDeviceEntry(DeviceEntry entry) { deviceSharing().engine = std::move(entry); }
