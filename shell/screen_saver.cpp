/*
 * Holds off the desktop's screen saver during playing, through a D-Bus request that is answered
 * later with a cookie. setPlaying() records what is wanted and has at most one request under way;
 * answered() then keeps the cookie or gives it back, depending on what is wanted by then. A cookie
 * of 0 stands for none, also as the answer when the service is absent or fails.
 */
#include "shell/screen_saver.h"

#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";

bool serviceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

void inhibitOnBus(std::function<void(uint32_t)> done) {
    if (!serviceAvailable()) {
        done(0);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << QStringLiteral("Lumeno") << QStringLiteral("Playing or recording");
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [done](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint32_t> reply = *w;
        done(reply.isValid() ? reply.value() : 0);
        // The watcher has no parent and must free itself, but not at once, as it is still emitting
        // this signal.
        w->deleteLater();
    });
}

void releaseOnBus(uint32_t cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor() : ScreenSaverInhibitor(inhibitOnBus, releaseOnBus) {}

ScreenSaverInhibitor::ScreenSaverInhibitor(Inhibit inhibit, Release release)
    : inhibit_(std::move(inhibit)), release_(std::move(release)), alive_(std::make_shared<bool>(true)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    *alive_ = false;
    if (cookie_ != 0) release_(cookie_);
}

void ScreenSaverInhibitor::setPlaying(bool playing) {
    wanted_ = playing;
    if (playing && cookie_ == 0 && !asking_) {
        // Set before the call, because without the service the answer 0 comes back inside inhibit_
        // itself; set afterwards, the flag would stay true and block later requests.
        asking_ = true;
        // The answer may come after this object is gone; the weak flag lets the callback drop it
        // without touching this.
        std::weak_ptr<bool> alive = alive_;
        inhibit_([this, alive](uint32_t cookie) {
            if (const auto a = alive.lock(); a && *a) answered(cookie);
        });
    } else if (!playing && cookie_ != 0) {
        release_(cookie_);
        cookie_ = 0;
    }
}

// An answer that comes after the transport stopped is given back at once.
void ScreenSaverInhibitor::answered(uint32_t cookie) {
    asking_ = false;
    if (cookie == 0) return;
    if (wanted_)
        cookie_ = cookie;
    else
        release_(cookie);
}
