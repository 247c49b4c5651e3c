#include "viewkit/spin_ctrl.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <vector>

#include "tests/shell/qt_test_env.h"

namespace {

TEST(SpinRhythm, OneAtOnceOneAfterHalfASecondThenEveryFiftyMs) {
    struct Row {
        int64_t heldMs;
        int steps;
    };
    for (const Row& r : {Row{0, 1}, Row{499, 1}, Row{500, 2}, Row{549, 2}, Row{550, 3}, Row{1000, 12}}) {
        SpinRhythm rhythm;
        rhythm.start(0);
        int steps = 0;
        for (int64_t now = 0; now <= r.heldMs; ++now)
            while (rhythm.take(now)) ++steps;
        EXPECT_EQ(steps, r.steps) << r.heldMs;
    }
    SpinRhythm stopped;
    stopped.start(0);
    stopped.stop();
    EXPECT_FALSE(stopped.take(1000));
}

// A spin beside a field, on a clock of the test's own.
class SpinCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        window.resize(200, 60);
        buddy = new QLineEdit(&window);
        buddy->setGeometry(10, 10, 80, 20);
        other = new QLineEdit(&window);
        other->setGeometry(110, 10, 80, 20);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
    }

    SpinCtrl* makeSpin(int style = 0) {
        auto* spin = new SpinCtrl(buddy, &window, style);
        spin->setGeometry(92, 10, 12, 20);
        spin->setClock([this] { return now; });
        spin->show();
        QObject::connect(spin, &SpinCtrl::stepped, [this](int code) { codes.push_back(code); });
        return spin;
    }
    static QPoint upper() { return {6, 3}; }
    static QPoint lower() { return {6, 16}; }
    void holdUntil(SpinCtrl* spin, int64_t ms) {
        while (now < ms) {
            ++now;
            spin->serviceRepeat();
        }
    }
    static void moveTo(SpinCtrl* spin, QPoint point, Qt::MouseButtons held) {
        QMouseEvent move(QEvent::MouseMove, point, spin->mapToGlobal(point), Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(spin, &move);
    }
    int count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }

    struct App {
        App() { qtTestApp(); }
    } app;   // before any widget
    QWidget window;
    QLineEdit* buddy = nullptr;
    QLineEdit* other = nullptr;
    int64_t now = 0;
    std::vector<int> codes;
};

TEST_F(SpinCtrlTest, PressHeldForASecondStepsTwelveTimes) {
    SpinCtrl* spin = makeSpin();
    QTest::mousePress(spin, Qt::LeftButton, {}, upper());
    EXPECT_EQ(codes, std::vector<int>{SpinCtrl::kLineUp});   // the first at once
    EXPECT_EQ(QApplication::focusWidget(), buddy);
    holdUntil(spin, 1000);
    EXPECT_EQ(count(SpinCtrl::kLineUp), 12);
    EXPECT_EQ(codes.size(), 12u);
    QTest::mouseRelease(spin, Qt::LeftButton, {}, upper());
    holdUntil(spin, 2000);
    EXPECT_EQ(codes.size(), 12u);
    EXPECT_FALSE(spin->pressed());
}

TEST_F(SpinCtrlTest, RightButtonStepsLargeAndTheFocusMayStay) {
    SpinCtrl* spin = makeSpin(SpinCtrl::kKeepFocus);
    QTest::mousePress(spin, Qt::RightButton, {}, lower());
    QTest::mouseRelease(spin, Qt::RightButton, {}, lower());
    QTest::mousePress(spin, Qt::RightButton, {}, upper());
    QTest::mouseRelease(spin, Qt::RightButton, {}, upper());
    EXPECT_EQ(codes, (std::vector<int>{SpinCtrl::kPageDown, SpinCtrl::kPageUp}));
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(SpinCtrlTest, OtherHalfAndComingBackStepAtOnceAndRestartTheRhythm) {
    SpinCtrl* spin = makeSpin();
    QTest::mousePress(spin, Qt::LeftButton, {}, upper());
    holdUntil(spin, 600);   // 0, 500, 550, 600
    ASSERT_EQ(count(SpinCtrl::kLineUp), 4);

    moveTo(spin, lower(), Qt::LeftButton);
    EXPECT_EQ(count(SpinCtrl::kLineDown), 1);
    holdUntil(spin, 1099);
    EXPECT_EQ(count(SpinCtrl::kLineDown), 1);
    holdUntil(spin, 1100);
    EXPECT_EQ(count(SpinCtrl::kLineDown), 2);

    moveTo(spin, QPoint(40, 40), Qt::LeftButton);   // off the spin: nothing
    holdUntil(spin, 3000);
    EXPECT_EQ(count(SpinCtrl::kLineDown), 2);
    moveTo(spin, lower(), Qt::LeftButton);
    EXPECT_EQ(count(SpinCtrl::kLineDown), 3);
    holdUntil(spin, 3499);
    EXPECT_EQ(count(SpinCtrl::kLineDown), 3);
    EXPECT_EQ(count(SpinCtrl::kLineUp), 4);
}

TEST_F(SpinCtrlTest, DisabledBuddyEndsOrRefusesThePress) {
    SpinCtrl* spin = makeSpin();
    QTest::mousePress(spin, Qt::LeftButton, {}, upper());
    buddy->setEnabled(false);
    holdUntil(spin, 1000);
    EXPECT_EQ(codes.size(), 1u);
    EXPECT_FALSE(spin->pressed());
    QTest::mouseRelease(spin, Qt::LeftButton, {}, upper());

    QTest::mousePress(spin, Qt::LeftButton, {}, upper());
    EXPECT_EQ(codes.size(), 1u);
    EXPECT_FALSE(spin->pressed());
}

TEST_F(SpinCtrlTest, SpinTakesNoPartInKeyboardNavigation) {
    SpinCtrl* spin = makeSpin();
    EXPECT_EQ(spin->focusPolicy(), Qt::NoFocus);
    auto* field = new QLineEdit(&window);
    SpinCtrl* inside = SpinCtrl::attachTo(field);
    EXPECT_EQ(inside->parentWidget(), field);
    EXPECT_EQ(inside->buddy(), field);
    EXPECT_GE(field->textMargins().right(), inside->width());
}

}  // namespace
