/*
 * Drives a toggle button with simulated mouse events and direct calls, then checks its state, the
 * signals it sends and the pixels it paints. The fixture counts the two signals in plain members
 * that the tests compare afterwards. It also shortens the application-wide double-click interval,
 * so that a test can wait it out, and restores the old value at the end.
 */
#include "viewkit/chk_bit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "tests/shell/qt_test_env.h"

namespace {

constexpr int kDoubleClickMs = 40;

class ChkBitTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousInterval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(kDoubleClickMs);
        bit.setText("Solo");
        bit.resize(60, 24);
        QObject::connect(&bit, &ChkBit::clicked, [this] { ++clicks; });
        QObject::connect(&bit, &ChkBit::doubleClicked, [this] { ++doubleClicks; });
    }

    void TearDown() override { QApplication::setDoubleClickInterval(previousInterval); }

    // Members are built in declaration order, so below bit this would come too late for the
    // widget.
    struct App {
        App() { qtTestApp(); }
    } app;   // before any widget
    ChkBit bit;
    int previousInterval = 0;
    int clicks = 0;
    int doubleClicks = 0;
};

TEST_F(ChkBitTest, ClickTogglesAndTellsTheOwner) {
    EXPECT_FALSE(bit.isChecked());
    QTest::mouseClick(&bit, Qt::LeftButton);
    EXPECT_TRUE(bit.isChecked());
    EXPECT_EQ(clicks, 1);
    // 60 ms outlasts the 40 ms interval, so the next click counts as a new one.
    QTest::qWait(kDoubleClickMs + 20);
    QTest::mouseClick(&bit, Qt::LeftButton);
    EXPECT_FALSE(bit.isChecked());
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(&bit, Qt::RightButton);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ChkBitTest, DoubleClickTellsAgainWithoutTogglingTwice) {
    // As the window system delivers it: two presses, the second with the double click.
    QTest::mousePress(&bit, Qt::LeftButton);
    QTest::mouseRelease(&bit, Qt::LeftButton);
    QTest::mousePress(&bit, Qt::LeftButton);
    QTest::mouseDClick(&bit, Qt::LeftButton);
    QTest::mouseRelease(&bit, Qt::LeftButton);
    // The whole sequence toggles once, from off to on.
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(bit.isChecked());
}

TEST_F(ChkBitTest, SettingTheStateIsSilentAndChangesThePicture) {
    const QImage off = bit.grab().toImage();
    bit.setChecked(true);
    EXPECT_TRUE(bit.isChecked());
    EXPECT_EQ(clicks, 0);
    const QImage on = bit.grab().toImage();
    EXPECT_NE(on, off);
    // Checked and enabled: the highlight colour inside the frame.
    EXPECT_EQ(on.pixelColor(5, on.height() / 2), bit.palette().highlight().color());
    // The state set above stays on; being disabled alone must take the highlight away from the
    // same pixel.
    bit.setEnabled(false);
    EXPECT_EQ(bit.grab().toImage().pixelColor(5, on.height() / 2), bit.palette().button().color());
}

}  // namespace
