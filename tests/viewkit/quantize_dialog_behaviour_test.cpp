// The Quantize dialog as its menu command runs it: OK is there only while
// Starting times or Durations is checked.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "editing/quantize.h"
#include "tests/viewkit/dialog_harness.h"

namespace {

namespace qc = quantize_controls;

class QuantizeDialogBehaviour : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        resetQuantizeBindings();
        registerQuantizeCommands();
    }
    void TearDown() override {
        clearCommandHandlers();
        resetQuantizeBindings();
        DialogFixture::TearDown();
    }

    static void runFromMenu() {
        const BuiltinEntry* entry = findBuiltinByName("EditQuantize");
        ASSERT_NE(entry, nullptr);
        runBuiltin(*entry, 1, nullptr, nullptr, nullptr);
    }
    static void remember(int16_t control, int32_t value) { findBinding(quantizeBindings(), control)->value = value; }
    static int32_t remembered(int16_t control) { return findBinding(quantizeBindings(), control)->value; }
};

void toggle(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }

TEST_F(QuantizeDialogBehaviour, OkStartsAvailableOnlyWithABoxChecked) {
    struct Case {
        int32_t startTimes, durations;
        bool ok;
    };
    const Case cases[] = {{1, 1, true}, {1, 0, true}, {0, 1, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "starting times " << c.startTimes << ", durations " << c.durations);
        remember(qc::kStartTimes, c.startTimes);
        remember(qc::kDurations, c.durations);
        bool okEnabled = !c.ok;
        host.actions.push_back([&](QDialog* d) {
            okEnabled = control<QPushButton>(d, 1)->isEnabled();
            pressCancel(d);
        });
        runFromMenu();
        EXPECT_EQ(okEnabled, c.ok);
    }
    EXPECT_EQ(host.shown, 4);
}

TEST_F(QuantizeDialogBehaviour, OkFollowsTheBoxesLiveAndCannotBePressedWhileOff) {
    host.actions.push_back([](QDialog* d) {
        QPushButton* ok = control<QPushButton>(d, 1);
        auto* starts = control<QCheckBox>(d, qc::kStartTimes);
        auto* durations = control<QCheckBox>(d, qc::kDurations);
        toggle(starts);
        EXPECT_TRUE(ok->isEnabled());
        toggle(durations);
        EXPECT_FALSE(ok->isEnabled());
        // Neither the button nor Enter in a field ends the dialog now.
        QTest::mouseClick(ok, Qt::LeftButton);
        QLineEdit* strength = control(d, qc::kStrength);
        typeInto(strength, "50");
        QTest::keyClick(strength, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        toggle(durations);
        EXPECT_TRUE(ok->isEnabled());
        pressOk(d);
    });
    runFromMenu();
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(host.runs, 1);
    EXPECT_EQ(remembered(qc::kStartTimes), 0);
    EXPECT_EQ(remembered(qc::kDurations), 1);
    EXPECT_EQ(remembered(qc::kStrength), 50);
}

}  // namespace
