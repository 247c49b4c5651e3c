// A refused OK in a binding dialog: the window program keeps the same
// dialog up with the typed values and the bad field focused; the headless
// host still ends the run and gets a new one.

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "core/string_table.h"
#include "core/text_forms.h"
#include "editing/filter.h"
#include "editing/transforms.h"
#include "tests/viewkit/dialog_harness.h"

namespace {

constexpr int kFrom = 32533;
constexpr int kThru = 32534;
constexpr int kAmount = 111;
// Entries 0 and 1 of the same table are From and Thru, as transposeMemory fills them.
constexpr size_t kAmountEntry = 3;   // its place in the Transpose table
constexpr char kTryAgain[] = "\nPlease try again.";
constexpr int kFromAfterThruText = 69;

class KeepOpenTest : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The remembered bindings and the time format both outlast a dialog, so they are set to a
        // known state first. With SMPTE off, timeText and the dialog use the same measure, beat
        // and tick form.
        resetTransformBindings();
        setTimesAsSmpte(false);
    }
    void TearDown() override {
        resetTransformBindings();
        DialogFixture::TearDown();
    }

    static uint32_t mbt(int measure, int beat, int tick) { return engMbtToTicks(song(), measure, beat, tick); }
    // Gives the text as the dialog itself formats it, so it can be typed into a field and also
    // compared with what a refused field has selected.
    static QString timeText(uint32_t time) {
        return QString::fromStdString(formatValue(kFormTime, int32_t(time), FormContext{.song = song()}));
    }
    // Takes a snapshot. A BindingTable refers to its entries, so keeping the table itself would
    // show later changes instead of the old values.
    static std::vector<int32_t> valuesOf(BindingTable table) {
        std::vector<int32_t> values;
        for (const BindingEntry& e : table) values.push_back(e.value);
        return values;
    }
    // The Transpose command's own remembered table, From 2:1:0 and Thru 3:1:0.
    static BindingTable transposeMemory() {
        // Refers to the command's own entries, so these two writes change what transposeBindings()
        // returns. The tests rely on this to see what a run left in the command's memory.
        BindingTable table = transposeBindings();
        table[0].value = int32_t(mbt(2, 1, 0));
        table[1].value = int32_t(mbt(3, 1, 0));
        return table;
    }
};

// What the dialog shows right after a refused OK.
struct Refusal {
    // The focused field is given by control id, and its whole text is expected to be selected.
    QDialog* dialog;
    int focused;
    QString selected;
};

void expectKeptOpen(const Refusal& r) {
    EXPECT_TRUE(r.dialog->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), r.dialog);
    // A result of 0 means that the OK did not finish the dialog. Together with the visible and
    // modal checks this shows it is the same dialog and not a second one.
    EXPECT_EQ(r.dialog->result(), 0);
    QLineEdit* field = control(r.dialog, r.focused);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->selectedText(), r.selected);
}

TEST_F(KeepOpenTest, BadFieldKeepsTheDialogUntilItIsCorrected) {
    enum class Press { button, enter };
    // Enter in the field has to take the same way through the check as a click on OK.
    for (const Press press : {Press::button, Press::enter}) {
        SCOPED_TRACE(press == Press::button ? "OK button" : "Enter");
        host.boxes.clear();
        // The counts checked below are absolute, so the second round must not start with those of
        // the first.
        host.runs = host.shown = 0;
        BindingTable table = transposeMemory();
        const std::vector<int32_t> before = valuesOf(table);
        // The references stay valid because the action runs inside runBindingDialog, in this same
        // round of the loop.
        host.actions.push_back([&, press](QDialog* d) {
            QLineEdit* amount = control(d, kAmount);
            typeInto(amount, "200");
            if (press == Press::button) pressOk(d);
            else QTest::keyClick(amount, Qt::Key_Return);
            expectKeptOpen({d, kAmount, "200"});
            // A transposition out of range is an invalid value, not a range message.
            EXPECT_EQ(host.errorTexts(), std::vector<std::string>{std::string("Invalid value.") + kTryAgain});
            // A refused OK stores nothing at all, not even the From and Thru values that were
            // valid.
            EXPECT_EQ(valuesOf(table), before);
            typeInto(amount, "7");
            pressOk(d);
            EXPECT_FALSE(d->isVisible());
        });
        EXPECT_EQ(runBindingDialog("TRANSPOSE", "Transpose", table), 1);
        // Refusal and correction happen within one run and one showing; a host that started again
        // would count two.
        EXPECT_EQ(host.runs, 1);
        EXPECT_EQ(host.shown, 1);
        EXPECT_EQ(host.boxes.size(), 1u);   // the second validation passes
        EXPECT_EQ(transposeBindings()[kAmountEntry].value, 7);
        EXPECT_EQ(uint32_t(transposeBindings()[0].value), mbt(2, 1, 0));
    }
}

TEST_F(KeepOpenTest, FromAfterThruKeepsTheDialogWithFromFocused) {
    BindingTable table = transposeMemory();
    const std::vector<int32_t> before = valuesOf(table);
    host.actions.push_back([&](QDialog* d) {
        // Both times are valid alone; only their order, 3:1:0 before 2:1:0, is refused. The check
        // of From against Thru therefore has to look at the typed values and not the remembered
        // ones.
        typeInto(control(d, kFrom), timeText(mbt(3, 1, 0)));
        typeInto(control(d, kThru), timeText(mbt(2, 1, 0)));
        typeInto(control(d, kAmount), "9");
        pressOk(d);
        expectKeptOpen({d, kFrom, timeText(mbt(3, 1, 0))});
        EXPECT_EQ(control(d, kAmount)->text(), "9");
        EXPECT_EQ(host.errorTexts(), std::vector<std::string>{loadText(kFromAfterThruText)});
        EXPECT_EQ(valuesOf(table), before);
        // Just From is corrected. Thru 2:1:0 and amount 9 must still be in their fields from
        // before the refusal, and the table checks after the run show that they were.
        typeInto(control(d, kFrom), timeText(mbt(1, 1, 0)));
        pressOk(d);
    });
    EXPECT_EQ(runBindingDialog("TRANSPOSE", "Transpose", table), 1);
    EXPECT_EQ(host.runs, 1);
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(uint32_t(table[0].value), mbt(1, 1, 0));
    EXPECT_EQ(uint32_t(table[1].value), mbt(2, 1, 0));
    EXPECT_EQ(table[kAmountEntry].value, 9);
}

TEST_F(KeepOpenTest, CancelAfterARefusalLeavesTheCommandsMemory) {
    struct Case {
        const char* name;
        QString from;
        QString amount;
        int focused;
    };
    // The first case fails on the amount alone. In the second the amount 5 is fine, but From 4:1:0
    // lies after the remembered Thru 3:1:0, which the action does not touch.
    const std::vector<Case> cases = {
        {"bad field", timeText(mbt(2, 1, 0)), "200", kAmount},
        {"from after thru", timeText(mbt(4, 1, 0)), "5", kFrom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the command's memory, so it is set up afresh before the snapshot is
        // taken.
        resetTransformBindings();
        BindingTable table = transposeMemory();
        const std::vector<int32_t> before = valuesOf(table);
        host.boxes.clear();
        host.actions.push_back([&](QDialog* d) {
            typeInto(control(d, kFrom), c.from);
            typeInto(control(d, kAmount), c.amount);
            pressOk(d);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), control(d, c.focused));
            pressCancel(d);
        });
        EXPECT_EQ(runBindingDialog("TRANSPOSE", "Transpose", table), 0);
        EXPECT_EQ(host.boxes.size(), 1u);
        // Read through transposeBindings() and not the local table, since the command's memory is
        // what Cancel must leave alone.
        EXPECT_EQ(valuesOf(transposeBindings()), before);
    }
}

// The test layout with two bounded fields listed against their control
// order: the first bad field in table order is the one refused.
TEST_F(KeepOpenTest, FirstBadFieldInTableOrderIsRefused) {
    struct Case {
        const char* first;    // c104, kind 8 1..16
        const char* second;   // c101, kind 1 -5..5
        std::string message;
        int focused;
    };
    // With 17 and 9 both fields are bad and c104 wins, being first in the table. 16 is still
    // inside 1..16, so the refusal moves on to c101. 0 and -6 repeat the first case below the
    // lower limits.
    const std::vector<Case> cases = {
        {"17", "9", std::string("Number must be 1..16.") + kTryAgain, 104},
        {"16", "9", std::string("Number must be -5..5.") + kTryAgain, 101},
        {"0", "-6", std::string("Number must be 1..16.") + kTryAgain, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        // Each entry gives control id, form, starting value and the two limits. The ids run
        // against the table order, so a check that walked the controls instead would refuse c101
        // first.
        std::vector<BindingEntry> table{{104, kFormUnsigned, 3, 1, 16, {}}, {101, kFormNumber, 0, -5, 5, {}}};
        host.boxes.clear();
        host.actions.push_back([&](QDialog* d) {
            typeInto(control(d, 104), c.first);
            typeInto(control(d, 101), c.second);
            pressOk(d);
            const QLineEdit* bad = control(d, c.focused);
            expectKeptOpen({d, c.focused, bad->text()});
            EXPECT_EQ(host.errorTexts(), std::vector<std::string>{c.message});
            // 16 and -5 lie exactly on a limit, so this OK also shows that the limits are
            // inclusive.
            typeInto(control(d, 104), "16");
            typeInto(control(d, 101), "-5");
            pressOk(d);
        });
        EXPECT_EQ(runBindingDialog("RUNNER", "Runner", table), 1);
        EXPECT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(table[0].value, 16);
        EXPECT_EQ(table[1].value, -5);
    }
}

// OK that the command's rule does not allow is refused without a box.
TEST_F(KeepOpenTest, OkNotAllowedStaysSilently) {
    std::vector<BindingEntry> table{{104, kFormUnsigned, 3, 1, 16, {}}};
    OwnFieldRules rules;
    // Judges the typed value: 5 is within 1..16 and passes the range check, but is refused here.
    // The table must still hold its starting 3 afterwards.
    rules.okEnabled = [](BindingTable t) { return t[0].value != 5; };
    host.actions.push_back([&](QDialog* d) {
        typeInto(control(d, 104), "5");
        pressOk(d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(table[0].value, 3);
        typeInto(control(d, 104), "6");
        pressOk(d);
    });
    EXPECT_EQ(runBindingDialog("RUNNER", "Runner", table, rules), 1);
    EXPECT_EQ(host.runs, 1);
    EXPECT_EQ(table[0].value, 6);
}

// A request without a check ends on OK whatever its values.
TEST_F(KeepOpenTest, RequestWithoutACheckEndsOnOk) {
    // Form and limits are there, but they do not make the host refuse anything by themselves; that
    // takes a check in the request.
    DialogRequest request{"RUNNER", {{"c104", "not a number"}, {"c104.form", "8"}, {"c104.bound1", "1"},
                                     {"c104.bound2", "16"}}};
    host.actions.push_back([](QDialog* d) { pressOk(d); });
    // Goes straight to the host and not through runBindingDialog, so the text comes back unread.
    const DialogResult result = uiHost().runDialog(request);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values.at("c104"), "not a number");
    EXPECT_TRUE(host.boxes.empty());
}

// The headless host does not call the check: a refused run ends, the
// message is shown and the dialog comes again with the bad field focused.
TEST(KeepOpenHeadless, RefusalStillComesBackAsANewRun) {
    // Has no fixture, so it opens the engine and makes the song itself, and undoes both at the
    // end.
    engOpen();
    songContext() = SongContext{};
    songContext().song = engNewSong(0);
    HeadlessUiHost headless(true);
    setUiHost(&headless);
    std::vector<BindingEntry> table{{104, kFormUnsigned, 3, 1, 16, {}}};
    OwnFieldRules rules;
    // One answer line per run: 17 is outside 1..16 and is refused, then 12 is accepted by the
    // second run.
    ASSERT_TRUE(headless.addAnswers("dialog RUNNER ok c104=17\ndialog RUNNER ok c104=12\n"));

    EXPECT_EQ(runBindingDialog("RUNNER", "Runner", table, rules), 1);
    EXPECT_EQ(table[0].value, 12);
    ASSERT_EQ(headless.dialogs().size(), 2u);
    const std::string message = std::string("Number must be 1..16.") + kTryAgain;
    EXPECT_EQ(headless.errors(), std::vector<std::string>{message});
    EXPECT_EQ(headless.dialogs()[0].values.count("focus"), 0u);
    // The first request names no focus. The second carries the bad field's name and the refused
    // text 17, so the user's input survives the new run.
    EXPECT_EQ(headless.dialogs()[1].values.at("focus"), "c104");
    EXPECT_EQ(headless.dialogs()[1].values.at("c104"), "17");

    // The check a host that keeps the dialog would have asked reads alike.
    const DialogCheck refused = headless.dialogs()[0].check({{"c104", "17"}});
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.message, message);
    EXPECT_EQ(refused.focus, "c104");
    EXPECT_FALSE(headless.dialogs()[1].check({{"c104", "12"}}).refused);
    EXPECT_EQ(table[0].value, 12);   // the check stores nothing

    // The host is a local object, so it is taken out of use before it goes out of scope.
    setUiHost(nullptr);
    engClose();
    songContext() = SongContext{};
}

}  // namespace
