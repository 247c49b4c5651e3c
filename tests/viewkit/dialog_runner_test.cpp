/*
 * Runs real dialogs through the dialog runner with a scripted user and checks what the fields
 * show, which keys and buttons act on them, and what is stored at the end. A test queues an action
 * in the host, then starts the dialog with a binding table or a plain request. The run blocks
 * while the harness hands the open dialog to the action, so the action must be queued first and
 * must end the dialog. The results are then read from the table or from the returned values. The
 * fixtures reset the song context, transform bindings, time format and position picker, which the
 * tests share through globals.
 */
#include "viewkit/dialog_runner.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/pitch.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "editing/filter.h"
#include "editing/transforms.h"
#include "engine/transport.h"
#include "tests/viewkit/dialog_harness.h"
#include "viewkit/chk_bit.h"
#include "viewkit/midi_pitch_input.h"
#include "viewkit/spin_ctrl.h"

namespace {

// Control ids of the Transpose layout. control() looks each one up by object name, so 111 is the
// widget named "c111".
constexpr int kFrom = 32533;
constexpr int kThru = 32534;
constexpr int kAmount = 111;
constexpr int kDiatonic = 112;
// The runner puts this after the reason when it refuses a field, so expected messages are the
// reason plus this text.
constexpr char kTryAgain[] = "\nPlease try again.";

class DialogRunnerTest : public DialogFixture {
protected:
    // The base comes first because it opens the engine and creates the song that the helpers below
    // use. The other settings are global and would otherwise carry over from an earlier test.
    void SetUp() override {
        DialogFixture::SetUp();
        resetTransformBindings();
        setTimesAsSmpte(false);
        setPositionPicker(nullptr);
    }
    // Some tests install a picker of their own, which must not stay behind for the next one.
    void TearDown() override {
        setPositionPicker(nullptr);
        DialogFixture::TearDown();
    }

    static uint32_t mbt(int measure, int beat, int tick) { return engMbtToTicks(song(), measure, beat, tick); }
    // Expected texts come from the same formatter as the time form, so the tests do not depend on
    // how a time is spelled out.
    static QString timeText(uint32_t time) {
        return QString::fromStdString(formatValue(kFormTime, int32_t(time), FormContext{.song = song()}));
    }

    // The Transpose command's table, From at 2:1:0 and Thru at 3:1:0.
    std::vector<BindingEntry> transposeTable() {
        // The entries are copied into a vector, so a run stores into the test's own table. Entry 0
        // is From, 1 is Thru, 3 the amount and 4 the diatonic check box.
        BindingTable remembered = transposeBindings();
        std::vector<BindingEntry> table(remembered.begin(), remembered.end());
        table[0].value = int32_t(mbt(2, 1, 0));
        table[1].value = int32_t(mbt(3, 1, 0));
        return table;
    }
    int runTranspose(std::vector<BindingEntry>& table) { return runBindingDialog("TRANSPOSE", "Transpose", table); }
};

TEST_F(DialogRunnerTest, TransposeDialogIsFilledSteppedAndStored) {
    std::vector<BindingEntry> table = transposeTable();
    host.actions.push_back([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Transpose");
        EXPECT_EQ(control(d, kFrom)->text(), timeText(mbt(2, 1, 0)));
        EXPECT_EQ(control(d, kThru)->text(), timeText(mbt(3, 1, 0)));
        QLineEdit* amount = control(d, kAmount);
        EXPECT_EQ(amount->text(), "0");
        typeInto(amount, "5");
        // Plus steps by 1 and the brackets by 12: 5 becomes 6, then 18, then 6 again.
        QTest::keyClick(amount, Qt::Key_Plus, Qt::KeypadModifier);
        EXPECT_EQ(amount->text(), "6");
        QTest::keyClick(amount, ']');
        EXPECT_EQ(amount->text(), "18");
        QTest::keyClick(amount, '[');
        EXPECT_EQ(amount->text(), "6");
        QTest::keyClick(amount, 'x');   // not a character of the form
        EXPECT_EQ(amount->text(), "6");
        auto* diatonic = control<QCheckBox>(d, kDiatonic);
        diatonic->setFocus();
        // On a check box the plus key checks it instead of stepping a number.
        QTest::keyClick(diatonic, '+');
        EXPECT_TRUE(diatonic->isChecked());
        pressOk(d);
    });
    EXPECT_EQ(runTranspose(table), 1);
    EXPECT_EQ(host.shown, 1);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(table[3].value, 6);
    EXPECT_EQ(table[4].value, 1);
    // From was not edited, so its value must survive being turned into text and parsed back.
    EXPECT_EQ(uint32_t(table[0].value), mbt(2, 1, 0));
}

TEST_F(DialogRunnerTest, SpinArrowsStepTheirField) {
    std::vector<BindingEntry> table = transposeTable();
    host.actions.push_back([](QDialog* d) {
        QLineEdit* amount = control(d, kAmount);
        // The arrows are a child widget of the field they step, so they are searched for there and
        // not in the dialog.
        auto* spin = amount->findChild<SpinCtrl*>();
        // A failed ASSERT leaves only this lambda. The dialog is then still up, and the harness
        // cancels it later.
        ASSERT_NE(spin, nullptr);
        // Near the top edge is the up arrow. The left button steps by 1, from 0 to 1.
        QTest::mousePress(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 1));
        QTest::mouseRelease(spin, Qt::LeftButton, {}, QPoint(spin->width() / 2, 1));
        EXPECT_EQ(amount->text(), "1");
        // Near the bottom edge is the down arrow. The right button steps by 12, from 1 to -11.
        QTest::mousePress(spin, Qt::RightButton, {}, QPoint(spin->width() / 2, spin->height() - 2));
        QTest::mouseRelease(spin, Qt::RightButton, {}, QPoint(spin->width() / 2, spin->height() - 2));
        EXPECT_EQ(amount->text(), "-11");
        pressOk(d);
    });
    EXPECT_EQ(runTranspose(table), 1);
    EXPECT_EQ(table[3].value, -11);
}

TEST_F(DialogRunnerTest, RefusedFieldStaysFocusedAndSelected) {
    std::vector<BindingEntry> table = transposeTable();
    host.actions.push_back([](QDialog* d) {
        QLineEdit* amount = control(d, kAmount);
        typeInto(amount, "200");
        pressOk(d);
        // The refused text is selected so that typing replaces it, and the dialog stays open for
        // another try.
        EXPECT_EQ(QApplication::focusWidget(), amount);
        EXPECT_EQ(amount->selectedText(), "200");
        typeInto(amount, "7");
        pressOk(d);
    });
    EXPECT_EQ(runTranspose(table), 1);
    // Both presses of OK belong to one run: the refusal must not close the dialog and open it
    // anew.
    EXPECT_EQ(host.runs, 1);
    // A transposition out of range is an invalid value, not a range message.
    EXPECT_EQ(host.errorTexts(), std::vector<std::string>{std::string("Invalid value.") + kTryAgain});
    EXPECT_EQ(table[3].value, 7);
}

// Both times are valid alone; only their order is wrong. OK must therefore check the fields
// against each other before it writes to the table, or a refused dialog that is then cancelled
// would leave part of its values behind.
TEST_F(DialogRunnerTest, FromAfterThruIsRefusedBeforeAnythingIsStored) {
    std::vector<BindingEntry> table = transposeTable();
    const std::vector<BindingEntry> before = table;
    host.actions.push_back([](QDialog* d) {
        typeInto(control(d, kFrom), timeText(mbt(3, 1, 0)));
        typeInto(control(d, kThru), timeText(mbt(2, 1, 0)));
        typeInto(control(d, kAmount), "9");
        pressOk(d);
        // Of the two fields that disagree, From is the one that gets the focus.
        EXPECT_EQ(QApplication::focusWidget(), control(d, kFrom));
        pressCancel(d);
    });
    EXPECT_EQ(runTranspose(table), 0);
    EXPECT_EQ(host.errorTexts(), std::vector<std::string>{loadText(69)});
    // Covers the amount too: the valid 9 must not have been stored.
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].value, before[i].value) << i;
}

TEST_F(DialogRunnerTest, TimeFieldsTakeFromThruAndTheEnd) {
    // From, Thru and the end get their own times, so a key that fetched the wrong one would show
    // up.
    songContext().fromTime = mbt(4, 2, 0);
    songContext().thruTime = mbt(6, 1, 10);
    const TrackHandle track = engNewTrack(song(), 0);
    const EventRecord note = makeEvent(mbt(9, 1, 0), 0x90, 60, 100, 30);
    engSeek(track, 0, 0);
    ASSERT_NE(engInsertEvent(track, &note), 0);
    songContext().tracks[0] = track;
    // Read after the note is inserted, so that it is the end the dialog will find.
    const uint32_t end = engGetEndTime(song());

    std::vector<BindingEntry> table = transposeTable();
    host.actions.push_back([end](QDialog* d) {
        QLineEdit* from = control(d, kFrom);
        from->setFocus();
        struct Row {
            int key;
            Qt::KeyboardModifiers modifiers;
            uint32_t time;
        };
        // F9 gives From and F10 gives Thru; with Ctrl they give 0 and the end of the song.
        // Ctrl+F10 stays last because the checks below expect the end still in the field.
        for (const Row& r : {Row{Qt::Key_F9, {}, songContext().fromTime}, Row{Qt::Key_F9, Qt::ControlModifier, 0},
                             Row{Qt::Key_F10, {}, songContext().thruTime}, Row{Qt::Key_F10, Qt::ControlModifier, end}}) {
            QTest::keyClick(from, Qt::Key(r.key), r.modifiers);
            EXPECT_EQ(from->text(), timeText(r.time)) << r.key;
            EXPECT_EQ(from->selectedText(), from->text());
        }
        // F5 without a picker, then with one that is cancelled: the text only selected.
        from->deselect();
        QTest::keyClick(from, Qt::Key_F5);
        EXPECT_EQ(from->selectedText(), timeText(end));
        // An empty optional is how a picker says that it was cancelled.
        setPositionPicker([](QWidget*) { return std::optional<uint32_t>(); });
        from->deselect();
        QTest::keyClick(from, Qt::Key_F5);
        EXPECT_EQ(from->text(), timeText(end));
        EXPECT_EQ(from->selectedText(), timeText(end));
        // A picked time replaces the text, and OK then parses that text back to 77.
        setPositionPicker([](QWidget*) { return std::optional<uint32_t>(77); });
        QTest::keyClick(from, Qt::Key_F5);
        EXPECT_EQ(from->text(), timeText(77));
        pressOk(d);
    });
    EXPECT_EQ(runTranspose(table), 1);
    EXPECT_EQ(table[0].value, 77);
}

// Leaving a field rewrites text that parses but keeps text that does not, so the user can correct
// it. Leaving it shows no message: the single one expected at the end comes from OK.
TEST_F(DialogRunnerTest, MistypedTimeStaysAsTypedWhenTheFocusLeaves) {
    std::vector<BindingEntry> table = transposeTable();
    host.actions.push_back([](QDialog* d) {
        QLineEdit* from = control(d, kFrom);
        QLineEdit* thru = control(d, kThru);
        typeInto(from, "2:1:0");
        thru->setFocus();
        EXPECT_EQ(from->text(), timeText(mbt(2, 1, 0)));   // shown in its normal form
        typeInto(thru, "3::");
        from->setFocus();
        EXPECT_EQ(thru->text(), "3::");
        pressOk(d);
        // OK refuses Thru and moves the focus back to it, with the mistyped text still there.
        EXPECT_EQ(control(d, kThru)->text(), "3::");
        EXPECT_EQ(QApplication::focusWidget(), control(d, kThru));
        pressCancel(d);
    });
    EXPECT_EQ(runTranspose(table), 0);
    EXPECT_EQ(host.errorTexts(), std::vector<std::string>{std::string("Invalid value.") + kTryAgain});
}

// ---- the Channel Table dialog: enabling and filling -------------------------------------

constexpr int kMappingOn = 5136;
// Channels 1 to 16 have consecutive ids from here, so channel 10 is 1009.
constexpr int kFirstChannel = 1000;
constexpr int kFill = 5152;

class ChannelTableTest : public DialogRunnerTest {
protected:
    // Entry 0 is the check box and entry n is channel n, which starts with track n. That is why
    // the tests index with n + 1 when they count from 0.
    std::vector<BindingEntry> channelTable(bool on) {
        std::vector<BindingEntry> table{{int16_t(kMappingOn), kBindCheckBox, on ? 1 : 0, 0, 0, {}}};
        for (int n = 0; n < 16; ++n)
            table.push_back({int16_t(kFirstChannel + n), kFormUnsigned, n + 1, 1, 256, {}});
        return table;
    }
    // Ties the sixteen fields and the Fill button to the check box c5136, and tells the button
    // which fields it may write.
    static OwnFieldRules rules(const std::string& fill = "c1000,c1015") {
        OwnFieldRules r;
        for (int n = 0; n < 16; ++n) r.extraValues["c" + std::to_string(kFirstChannel + n) + ".enabledWhen"] = "c5136";
        r.extraValues["c5152.enabledWhen"] = "c5136";
        r.extraValues["c5152.fill"] = fill;
        return r;
    }
    int run(std::vector<BindingEntry>& table, const std::string& fill = "c1000,c1015") {
        return runBindingDialog("CHANNELTABLE", "Channel Table", table, rules(fill));
    }
};

// Filling from channel 10 writes seven fields, so the last one gets the start plus 6. 250 just
// fits, as it ends at 256. 255 would end at 261, so the start drops back to 250. With a maximum of
// 200 it drops to 194, and a typed 0 is raised to 1.
TEST_F(ChannelTableTest, FillWritesConsecutiveTracksEndingAtTheLargest) {
    struct Row {
        const char* fill;
        const char* typed;
        int start;   // of channels 10..16
    };
    const std::vector<Row> rows = {
        {"c1000,c1015", "250", 250}, {"c1000,c1015", "255", 250}, {"c1000,c1015", "20", 20},
        {"c1000-c1015 max 200", "250", 194}, {"c1000,c1015", "0", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fill << " " << r.typed);
        std::vector<BindingEntry> table = channelTable(true);
        host.actions.push_back([r](QDialog* d) {
            QLineEdit* channel10 = control(d, kFirstChannel + 9);
            typeInto(channel10, r.typed);
            // The focus passes through channel 4 and comes back, so the fill must start from the
            // field focused last and not from every field visited.
            control(d, kFirstChannel + 3)->setFocus();   // not a target after channel 10
            channel10->setFocus();
            QTest::mouseClick(control<QPushButton>(d, kFill), Qt::LeftButton);
            // Clicking the button must not leave the focus on it; it goes back to the field that
            // the fill started from.
            EXPECT_EQ(QApplication::focusWidget(), channel10);
            pressOk(d);
        });
        ASSERT_EQ(run(table, r.fill), 1);
        // Channels before the starting field keep their own values.
        for (int n = 0; n < 9; ++n) EXPECT_EQ(table[size_t(n + 1)].value, n + 1) << "channel " << n + 1;
        for (int n = 9; n < 16; ++n) EXPECT_EQ(table[size_t(n + 1)].value, r.start + n - 9) << "channel " << n + 1;
    }
}

TEST_F(ChannelTableTest, FillFromTheLastFocusedEditAndBeepsWithoutANumber) {
    std::vector<BindingEntry> table = channelTable(true);
    host.actions.push_back([this](QDialog* d) {
        QLineEdit* channel2 = control(d, kFirstChannel + 1);
        typeInto(channel2, "40");
        QTest::mouseClick(control<QPushButton>(d, kFill), Qt::LeftButton);
        // From 40 in channel 2, channel 16 lies 14 fields further on and gets 54.
        EXPECT_EQ(control(d, kFirstChannel + 15)->text(), "54");
        typeInto(channel2, "");
        // Taken after the typing, so that only a beep from the button is counted.
        const int beeps = host.beeps;
        QTest::mouseClick(control<QPushButton>(d, kFill), Qt::LeftButton);
        EXPECT_EQ(host.beeps, beeps + 1);
        // Without a number nothing is written: channel 3 still holds 41 from the first fill.
        EXPECT_EQ(control(d, kFirstChannel + 2)->text(), "41");
        EXPECT_EQ(QApplication::focusWidget(), channel2);
        typeInto(channel2, "2");
        pressOk(d);
    });
    ASSERT_EQ(run(table), 1);
    EXPECT_EQ(table[1].value, 1);
    // Only channel 2 was typed again, so it stores 2 while channel 16 keeps the 54 of the first
    // fill.
    EXPECT_EQ(table[2].value, 2);
    EXPECT_EQ(table[16].value, 54);
}

// The table starts with the box off, so this covers the state on opening as well as both changes
// while the dialog is up.
TEST_F(ChannelTableTest, ControlsFollowTheirCheckBoxLive) {
    std::vector<BindingEntry> table = channelTable(false);
    host.actions.push_back([](QDialog* d) {
        auto* on = control<QCheckBox>(d, kMappingOn);
        EXPECT_FALSE(control(d, kFirstChannel)->isEnabled());
        EXPECT_FALSE(control<QPushButton>(d, kFill)->isEnabled());
        on->click();
        EXPECT_TRUE(control(d, kFirstChannel + 15)->isEnabled());
        EXPECT_TRUE(control<QPushButton>(d, kFill)->isEnabled());
        on->click();
        EXPECT_FALSE(control(d, kFirstChannel + 15)->isEnabled());
        pressCancel(d);
    });
    EXPECT_EQ(run(table), 0);
}

// ---- requests on a test layout ---------------------------------------------------------------

class RunnerLayoutTest : public DialogRunnerTest {
protected:
    // Fixes the layout, as the requests below only differ in their values.
    DialogResult run(DialogRequest request) {
        request.name = "RUNNER";
        return uiHost().runDialog(request);
    }
};

TEST_F(RunnerLayoutTest, RadioGroupGivesTheIndexOfItsCheckedButton) {
    // The two bounds name the first and last button of the group, and the value is the index
    // between them: "1" checks 103. c104 follows that button. c101 has the same condition but is
    // also given as disabled, and that wins.
    DialogRequest request{"", {{"c102", "1"}, {"c102.form", "16"}, {"c102.bound1", "102"}, {"c102.bound2", "103"},
                               {"c104", "x"}, {"c104.enabledWhen", "c103"}, {"c101", ""}, {"c101.enabled", "0"},
                               {"c101.enabledWhen", "c103"}}};
    host.actions.push_back([](QDialog* d) {
        EXPECT_TRUE(control<QRadioButton>(d, 103)->isChecked());
        EXPECT_TRUE(control(d, 104)->isEnabled());
        EXPECT_FALSE(control(d, 101)->isEnabled());   // off for good
        control<QRadioButton>(d, 102)->click();
        EXPECT_FALSE(control<QRadioButton>(d, 103)->isChecked());
        EXPECT_FALSE(control(d, 104)->isEnabled());
        pressOk(d);
    });
    DialogResult result = run(request);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values["c102"], "0");

    // A double click on a button checks it and acts as OK.
    host.actions.push_back([](QDialog* d) {
        auto* second = control<QRadioButton>(d, 103);
        // A radio button takes clicks on its indicator and label, so the point is near the left
        // end and not in the middle of a wide widget.
        QTest::mouseDClick(second, Qt::LeftButton, {}, QPoint(6, second->height() / 2));
    });
    result = run(request);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values["c102"], "1");
}

TEST_F(RunnerLayoutTest, ButtonSetsOtherControls) {
    // Each line of the sets value assigns one control. c101 starts disabled and must come alive
    // when the button checks c100. c999 has no value in this request, and the other lines must
    // still take effect.
    DialogRequest request{"", {{"c100", "0"}, {"c100.form", "15"}, {"c101", "x"}, {"c101.enabledWhen", "c100"},
                               {"c102", "1"}, {"c102.form", "16"}, {"c102.bound1", "102"}, {"c102.bound2", "103"},
                               {"c160.sets", "c100=1\nc101=abc\nc102=0\nc999=1"}}};
    host.actions.push_back([](QDialog* d) {
        EXPECT_FALSE(control(d, 101)->isEnabled());
        QTest::mouseClick(control<QPushButton>(d, 160), Qt::LeftButton);
        EXPECT_TRUE(control<QCheckBox>(d, 100)->isChecked());
        EXPECT_TRUE(control(d, 101)->isEnabled());
        EXPECT_TRUE(control<QRadioButton>(d, 102)->isChecked());
        pressOk(d);
    });
    DialogResult result = run(request);
    EXPECT_EQ(result.values["c100"], "1");
    EXPECT_EQ(result.values["c101"], "abc");
    EXPECT_EQ(result.values["c102"], "0");
}

TEST_F(RunnerLayoutTest, OwnToggleButtonServesAsACheckBox) {
    DialogRequest request{"", {{"c170", "1"}, {"c170.form", "15"}}};
    host.actions.push_back([](QDialog* d) {
        auto* solo = control<ChkBit>(d, 170);
        ASSERT_NE(solo, nullptr);
        EXPECT_EQ(solo->text(), "Solo");
        EXPECT_TRUE(solo->isChecked());
        // The minus key acts on the focused toggle and unchecks it, so "1" comes back as "0".
        solo->setFocus();
        QTest::keyClick(solo, '-');
        pressOk(d);
    });
    DialogResult result = run(request);
    EXPECT_EQ(result.values["c170"], "0");
}

TEST_F(RunnerLayoutTest, TrackListsKeepTheirValueWithoutASelection) {
    // Slot 3 gets a named track and the others stay empty, so both kinds of line can be checked.
    const TrackHandle bass = engNewTrack(song(), 0);
    engSetTrackName(bass, "Bass");
    songContext().tracks[3] = bass;
    // The first bound tells a list box, 1, from a drop-down, 0.
    DialogRequest request{"", {{"c110", "5"}, {"c110.form", "14"}, {"c110.bound1", "1"},
                               {"c111", "7"}, {"c111.form", "14"}, {"c111.bound1", "0"}}};
    host.actions.push_back([](QDialog* d) {
        auto* list = control<QListWidget>(d, 110);
        auto* dropDown = control<QComboBox>(d, 111);
        EXPECT_EQ(list->count(), 256);
        EXPECT_EQ(dropDown->count(), 256);
        EXPECT_EQ(list->currentRow(), 5);
        EXPECT_EQ(dropDown->currentIndex(), 7);
        EXPECT_TRUE(list->item(3)->text().contains("Bass"));
        EXPECT_TRUE(list->item(0)->text().contains("<blank>"));
        // With no line selected there is no index to return, so the values given in the request, 5
        // and 7, must come back.
        list->clearSelection();
        dropDown->setCurrentIndex(-1);
        pressOk(d);
    });
    DialogResult result = run(request);
    EXPECT_EQ(result.values["c110"], "5");
    EXPECT_EQ(result.values["c111"], "7");

    host.actions.push_back([](QDialog* d) {
        // Set before the double click, because that ends the dialog and nothing could be changed
        // after it.
        control<QComboBox>(d, 111)->setCurrentIndex(200);
        auto* list = control<QListWidget>(d, 110);
        // A double click on a line of the list box acts as OK.
        const QRect line = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line.center());
    });
    result = run(request);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values["c110"], "1");
    EXPECT_EQ(result.values["c111"], "200");
}

TEST_F(RunnerLayoutTest, ListsTextsAndLabelsAreFilledAndRead) {
    // The bytes C2 B6 are a pilcrow in UTF-8. It stands for a line break inside a value and is
    // turned into one for the text box.
    DialogRequest request{"", {{"c130", "one\xC2\xB6two"}, {"c130.form", "17"},
                               {"c150", "1"}, {"c150.items", "Whole\nHalf\nQuarter"},
                               {"c140", "12"}, {"c140.form", "0"}, {"c140.bound2", "4"}}};
    host.actions.push_back([](QDialog* d) {
        auto* text = control<QPlainTextEdit>(d, 130);
        EXPECT_EQ(text->toPlainText(), "one\ntwo");
        text->setPlainText("a\nb\nc");
        auto* combo = control<QComboBox>(d, 150);
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentText(), "Half");
        combo->setCurrentIndex(2);
        QLineEdit* name = control(d, 140);
        typeInto(name, "abcdef");
        EXPECT_EQ(name->text(), "abc");   // a buffer of 4 holds 3 characters
        pressOk(d);
    });
    DialogResult result = run(request);
    // The literal is split because b and c are hex digits and would otherwise be read as part of
    // the escape before them.
    EXPECT_EQ(result.values["c130"], "a\xC2\xB6" "b\xC2\xB6" "c");
    EXPECT_EQ(result.values["c150"], "2");
    EXPECT_EQ(result.values["c140"], "abc");
}

TEST_F(RunnerLayoutTest, PitchFieldTakesTheNotePlayedUntilTheDialogEnds) {
    DialogRequest request{"", {{"c120", "C 5"}, {"c120.form", "4"}, {"c120.bound1", "1"}, {"c140", "1"}}};
    host.actions.push_back([](QDialog* d) {
        QLineEdit* pitch = control(d, 120);
        // The focus is put elsewhere first, so the check does not depend on which field the dialog
        // starts in.
        control(d, 140)->setFocus();
        EXPECT_FALSE(MidiPitchInput::anyOpen());
        pitch->setFocus();
        EXPECT_TRUE(MidiPitchInput::anyOpen());
        // Note on and note off for key 66. They are only received here; the deliver call below
        // passes them on to the open input.
        const uint8_t on[] = {0x90, 66, 100};
        const uint8_t off[] = {0x80, 66, 0};
        engReceiveMidi(0, on, 3, 0);
        engReceiveMidi(0, off, 3, 0);
        engDeliverMidiInput();
        EXPECT_EQ(pitch->text().toStdString(), formatPitch(66, 1));   // spelled in one sharp
        pressOk(d);   // the input is open while the dialog ends
    });
    DialogResult result = run(request);
    EXPECT_EQ(result.values["c120"], formatPitch(66, 1));
    // Ending the dialog with the field still focused must close the input as well.
    EXPECT_FALSE(MidiPitchInput::anyOpen());
}

TEST_F(RunnerLayoutTest, PitchFieldStaysDeafWhileTheTransportRuns) {
    // Needs no undoing, as the fixture replaces the whole song context when the test ends.
    songContext().playing = true;
    DialogRequest request{"", {{"c120", "C 5"}, {"c120.form", "4"}}};
    host.actions.push_back([](QDialog* d) {
        control(d, 120)->setFocus();
        EXPECT_FALSE(MidiPitchInput::anyOpen());
        pressCancel(d);
    });
    EXPECT_EQ(run(request).result, 0);
}

TEST_F(RunnerLayoutTest, HelpOpensTheDialogsTopicOrTheCurrentCommand) {
    // The Help button and F1 must open the same topic, so 562 is expected twice.
    host.actions.push_back([](QDialog* d) {
        QTest::mouseClick(control<QPushButton>(d, 9), Qt::LeftButton);
        QTest::keyClick(d, Qt::Key_F1);
        pressCancel(d);
    });
    run(DialogRequest{"", {{"help", "562"}}});
    {
        // The request below has no help topic, so the current command's number is used. The scope
        // has to last until the dialog has run.
        CurrentCommandScope command(513);
        host.actions.push_back([](QDialog* d) {
            QTest::mouseClick(control<QPushButton>(d, 9), Qt::LeftButton);
            pressCancel(d);
        });
        run(DialogRequest{"", {}});
    }
    // The extra parentheses keep the commas in the list from splitting the macro's arguments.
    EXPECT_EQ(host.helpTopics, (std::vector<int>{562, 562, 513}));
}

// A request whose kinds do not match the widgets, or whose layout cannot be used, must end with 0
// before a window appears. No actions are queued, because no dialog should come up to take one.
TEST_F(RunnerLayoutTest, LayoutsThatDoNotFitTheirKindsAreNotRun) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> values;
    };
    // In the third row the group begins at 101, which is a text field and not a radio button.
    const std::vector<Row> rows = {
        {"RUNNER", {{"c100", "1"}, {"c100.form", "1"}}},                      // a check box as a number field
        {"RUNNER", {{"c110", "1"}, {"c110.form", "14"}, {"c110.bound1", "0"}}},   // a list box as a drop-down
        {"RUNNER", {{"c101", "1"}, {"c101.form", "16"}, {"c101.bound1", "101"}, {"c101.bound2", "102"}}},
        {"NOT_A_DIALOG", {}},
        {"NOSUCHDIALOG", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int shown = host.shown;
        // Goes to the host directly, because run() would replace the name with RUNNER.
        const DialogResult result = uiHost().runDialog(DialogRequest{r.name, r.values});
        EXPECT_EQ(result.result, 0);
        // The harness raises this count only when it finds an open modal dialog, so an unchanged
        // count means that none came up.
        EXPECT_EQ(host.shown, shown);
    }
}

}  // namespace
