// The main loop: the service timer runs while the transport plays (in a
// modal dialog as well) and stops when it is idle; idle passes hand MIDI
// input over and poll Now.

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/broadcast.h"
#include "core/song_context.h"
#include "engine/engine.h"
#include "qt_test_env.h"
#include "shell/main_loop.h"

namespace {

// Runs the application's event loop for a while.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds (or 5 s went by); the ms it took.
template <typename Condition>
qint64 runUntil(Condition done) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > 5000) loop.quit();
    });
    check.start(1);
    loop.exec();
    return clock.elapsed();
}

// A transport that plays while told to, counting the services and idle deliveries.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        installMainLoop({.playing = [this] { return playing_; },
                         .service = [this] { ++services_; },
                         .deliverMidiInput = [this] { return ++deliveries_, 0; }});
    }
    void TearDown() override { removeMainLoop(); }

    bool playing_ = false;
    int services_ = 0;
    int deliveries_ = 0;
};

TEST_F(MainLoopTest, ServiceTimerRunsOnlyWhilePlaying) {
    runFor(50);
    EXPECT_FALSE(serviceTimerActive());
    EXPECT_EQ(services_, 0);
    EXPECT_GT(deliveries_, 0);

    playing_ = true;
    const qint64 took = runUntil([this] { return services_ >= 20; });
    EXPECT_TRUE(serviceTimerActive());
    EXPECT_GE(services_, 20);
    // 5 ms apart, not a busy loop: twenty services take about 100 ms.
    EXPECT_GE(took, 20 * kServiceIntervalMs - 10);
    EXPECT_GE(serviceTimerTicks(), services_);

    playing_ = false;
    runFor(30);
    EXPECT_FALSE(serviceTimerActive());
    const int afterStop = services_;
    runFor(50);
    EXPECT_EQ(services_, afterStop);
}

TEST_F(MainLoopTest, ServiceGoesOnInsideAModalDialog) {
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [this] { playing_ = true; });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &dialog, [&] {
        if (services_ >= 10) dialog.accept();
    });
    check.start(1);
    QTimer::singleShot(5000, &dialog, &QDialog::reject);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_GE(services_, 10);
    playing_ = false;
}

TEST_F(MainLoopTest, NoMidiInputDeliveryWhilePlaying) {
    playing_ = true;
    runFor(20);
    const int before = deliveries_;
    runFor(60);
    EXPECT_EQ(deliveries_, before);
    playing_ = false;
}

TEST_F(MainLoopTest, IdleInputIsFetchedWithoutEventsOnlyWhileHeld) {
    runFor(20);
    deliveries_ = 0;
    runFor(100);   // only the end of the wait wakes the loop
    EXPECT_LT(deliveries_, 5);
    {
        IdleInputPolling hold;
        EXPECT_TRUE(idleInputPolling());
        deliveries_ = 0;
        QObject guard;
        QTimer::singleShot(5000, &guard, [] {});   // wakes a loop nothing else would
        QElapsedTimer clock;
        clock.start();
        while (deliveries_ < 5 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EXPECT_GE(deliveries_, 5);
        EXPECT_LT(clock.elapsed(), 1000);
    }
    EXPECT_FALSE(idleInputPolling());
    runFor(20);
    deliveries_ = 0;
    runFor(100);
    EXPECT_LT(deliveries_, 5);
}

// A view that counts the Now changes it is told about.
class NowWatcher : public MessageTarget, public ViewRegistry {
public:
    void handleMessage(uint32_t message, int32_t code, int32_t value) override {
        if (message == WM_SONGCHANGED && code == CHG_NOW) nows.push_back(uint32_t(value));
    }
    WindowId activeView() const override { return 1; }
    WindowId controlBar() const override { return 0; }
    WindowId firstChild() const override { return 1; }
    WindowId nextSibling(WindowId) const override { return 0; }
    bool hasOwner(WindowId) const override { return false; }
    MessageTarget* target(WindowId window) const override {
        return window == 1 ? const_cast<NowWatcher*>(this) : nullptr;
    }

    std::vector<uint32_t> nows;
};

TEST_F(MainLoopTest, IdlePassPollsNowOncePerChange) {
    ASSERT_EQ(engOpen(), 0);
    SongContext& ctx = songContext();
    ctx = SongContext{};
    ctx.song = engNewSong(0);
    ASSERT_NE(ctx.song, 0);
    NowWatcher watcher;
    setViewRegistry(&watcher);

    engSetNow(ctx.song, 480);
    runFor(30);
    engSetNow(ctx.song, 960);
    runFor(30);
    EXPECT_EQ(watcher.nows, (std::vector<uint32_t>{480, 960}));

    setViewRegistry(nullptr);
    ctx = SongContext{};
    engRelease();
    engClose();
}

}  // namespace
