// Live pitch input keeps the main loop fetching MIDI input while it is open
// (the engine cannot wake a sleeping loop), and lets it go when it closes.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/pitch.h"
#include "editing/filter.h"
#include "engine/transport.h"
#include "shell/main_loop.h"
#include "tests/viewkit/dialog_harness.h"
#include "viewkit/midi_pitch_input.h"

namespace {

class PitchInputBehaviour : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        resetFilter(-1, 1);
    }
    void TearDown() override {
        resetFilter(-1, 1);
        DialogFixture::TearDown();
    }
};

TEST_F(PitchInputBehaviour, OpenInputHoldsTheIdlePollingUntilItCloses) {
    EXPECT_FALSE(idleInputPolling());
    {
        MidiPitchInput first([](int) {});
        MidiPitchInput second([](int) {});
        ASSERT_TRUE(first.open());
        EXPECT_TRUE(idleInputPolling());
        // A refused second input neither holds nor releases anything.
        EXPECT_FALSE(second.open());
        second.close();
        EXPECT_TRUE(idleInputPolling());
        first.close();
        EXPECT_FALSE(idleInputPolling());
        ASSERT_TRUE(first.open());
        EXPECT_TRUE(idleInputPolling());
    }
    EXPECT_FALSE(idleInputPolling());   // released by the owner's end

    songContext().playing = true;
    MidiPitchInput refused([](int) {});
    EXPECT_FALSE(refused.open());
    EXPECT_FALSE(idleInputPolling());
    songContext().playing = false;
}

TEST_F(PitchInputBehaviour, PitchFieldHoldsThePollingWhileItHasTheFocus) {
    using namespace filter_controls;
    std::vector<bool> held;
    host.actions.push_back([&](QDialog* d) {
        control(d, kFirstMin + kRangeNoteVelocity)->setFocus();
        held.push_back(idleInputPolling());
        control(d, kFirstMin + kRangeNoteKey)->setFocus();
        held.push_back(idleInputPolling());
        control(d, kFirstMax + kRangeNoteVelocity)->setFocus();
        held.push_back(idleInputPolling());
        control(d, kFirstMax + kRangeKeyAftKey)->setFocus();
        held.push_back(idleInputPolling());
        pressOk(d);   // the dialog ends with the input open
    });
    EXPECT_EQ(showFilterDialog(FILTER_LIMIT), 1);
    EXPECT_EQ(held, (std::vector<bool>{false, true, false, true}));
    EXPECT_FALSE(idleInputPolling());
    EXPECT_FALSE(MidiPitchInput::anyOpen());
}

// The note is played on another thread while the dialog's loop sleeps:
// only the polling brings it to the field before anything else wakes the loop.
TEST_F(PitchInputBehaviour, NotePlayedWhileTheLoopSleepsReachesTheField) {
    using namespace filter_controls;
    installMainLoop();
    std::thread player;
    QString shortlyAfter;
    host.actions.push_back([&](QDialog* d) {
        QLineEdit* key = control(d, kFirstMin + kRangeNoteKey);
        key->setFocus();
        player = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const uint8_t on[] = {0x90, 67, 100};
            const uint8_t off[] = {0x80, 67, 0};
            engReceiveMidi(0, on, 3, 0);
            engReceiveMidi(0, off, 3, 1000);
        });
        QTimer::singleShot(400, d, [&shortlyAfter, key, d] {
            shortlyAfter = key->text();
            d->reject();
        });
    });
    showFilterDialog(FILTER_LIMIT);
    if (player.joinable()) player.join();
    removeMainLoop();
    EXPECT_EQ(shortlyAfter.toStdString(), formatPitch(67, 0));
}

}  // namespace
