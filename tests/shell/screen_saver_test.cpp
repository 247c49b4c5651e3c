/*
 * Checks how playing is turned into requests to a screen saver service. The fake service stores
 * each request's callback, so a test decides when the answer comes, even after playing has
 * stopped. An answer is a cookie that the inhibitor must give back once, or 0 for a refusal.
 */
#include "shell/screen_saver.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A screen saver service whose answers the test gives when it likes.
struct FakeService {
    std::vector<std::function<void(uint32_t)>> pending;
    std::vector<uint32_t> released;
    int asked = 0;

    // Both callbacks hold this, so the service must be declared before the inhibitor and outlive
    // it.
    ScreenSaverInhibitor make() {
        return ScreenSaverInhibitor(
            [this](std::function<void(uint32_t)> done) {
                ++asked;
                pending.push_back(std::move(done));
            },
            [this](uint32_t cookie) { released.push_back(cookie); });
    }
    void answer(uint32_t cookie) {
        // Taken off the list before it is called, so a callback that asks again finds the list in
        // order.
        auto done = pending.front();
        pending.erase(pending.begin());
        done(cookie);
    }
};

TEST(ScreenSaverInhibitor, PlayingAsksOnceAndStoppingGivesTheCookieBack) {
    FakeService service;
    ScreenSaverInhibitor inhibitor = service.make();
    inhibitor.setPlaying(true);
    inhibitor.setPlaying(true);   // the idle poll says so again and again
    service.answer(7);
    inhibitor.setPlaying(true);
    EXPECT_EQ(service.asked, 1);
    EXPECT_TRUE(service.released.empty());

    inhibitor.setPlaying(false);
    inhibitor.setPlaying(false);
    EXPECT_EQ(service.released, std::vector<uint32_t>{7});
}

TEST(ScreenSaverInhibitor, AnAnswerAfterTheStopIsGivenBackAtOnce) {
    FakeService service;
    ScreenSaverInhibitor inhibitor = service.make();
    inhibitor.setPlaying(true);
    inhibitor.setPlaying(false);
    // Nobody is playing when cookie 3 arrives, so it cannot be kept.
    service.answer(3);
    EXPECT_EQ(service.released, std::vector<uint32_t>{3});

    // The next start asks again.
    inhibitor.setPlaying(true);
    EXPECT_EQ(service.asked, 2);
}

TEST(ScreenSaverInhibitor, ARefusalIsNotReleasedAndTheEndOfTheProgramReleasesWhatIsHeld) {
    FakeService service;
    {
        ScreenSaverInhibitor inhibitor = service.make();
        inhibitor.setPlaying(true);
        service.answer(0);
        inhibitor.setPlaying(false);
        EXPECT_TRUE(service.released.empty());
        inhibitor.setPlaying(true);
        service.answer(9);
    }
    EXPECT_EQ(service.released, std::vector<uint32_t>{9});
}

}  // namespace
