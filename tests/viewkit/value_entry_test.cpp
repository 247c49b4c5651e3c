/*
 * Drives the in-place editor and the one-value dialog with simulated keys and mouse presses, then
 * checks the result, the value and, for the editor, the key that ended it. Both calls block until
 * the user is done, so a test queues its input first: edit() starts a zero timer that finds the
 * open editor, and the dialog tests push a function onto host.actions. The functions run inside
 * the blocked call, while checks on the outcome follow its return.
 */
#include "viewkit/value_entry.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pitch.h"
#include "core/text_forms.h"
#include "engine/transport.h"
#include "tests/viewkit/dialog_harness.h"
#include "viewkit/midi_pitch_input.h"
#include "viewkit/viewkit_startup.h"

namespace {

using Keys = std::function<void(QLineEdit*)>;

// A view with an editor opened over a cell.
class InPlaceTest : public DialogFixture {
protected:
    // Waits for real activation because losing the focus, and the hasFocus() test of the
    // three-second timer, mean nothing in an inactive window.
    void SetUp() override {
        DialogFixture::SetUp();
        owner = std::make_unique<QWidget>();
        owner->resize(300, 100);
        // A second field that can take the focus from the editor. It belongs to owner and lies
        // outside the editor's rectangle, so the two do not overlap.
        neighbour = new QLineEdit(owner.get());
        neighbour->setGeometry(150, 60, 100, 20);
        owner->show();
        owner->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
    }
    // The window goes before the base fixture is torn down and takes neighbour with it.
    void TearDown() override {
        owner.reset();
        DialogFixture::TearDown();
    }

    // Opens the editor on owner, lets keys work on it and returns the result of
    // editValueInPlace(); the end key lands in endKey. The field is taken by value so that its
    // owner and rectangle can be set here.
    int edit(InPlaceEdit field, int32_t* value, std::string* text, const Keys& keys) {
        field.owner = owner.get();
        field.rect = QRect(10, 10, 100, 20);
        // The three-second timer is not stopped when the edit ends and can fire after the test has
        // destroyed the window. The guarded pointer is null by then and the search finds nothing.
        QPointer<QWidget> view(owner.get());
        QLineEdit* other = neighbour;
        // Fires once the event loop inside editValueInPlace() runs, when the editor exists. It
        // takes the visible line edit that is not neighbour.
        QTimer::singleShot(0, [view, other, keys] {
            for (auto* editor : view ? view->findChildren<QLineEdit*>() : QList<QLineEdit*>()) {
                if (editor == other || !editor->isVisible()) continue;
                keys(editor);
                return;
            }
            ADD_FAILURE() << "no editor";
        });
        QTimer::singleShot(3000, [view] {   // an editor left open is cancelled
            for (auto* e : view ? view->findChildren<QLineEdit*>() : QList<QLineEdit*>())
                if (e->isVisible() && e->hasFocus()) QTest::keyClick(e, Qt::Key_Escape);
        });
        return editValueInPlace(field, value, text, &endKey);
    }

    std::unique_ptr<QWidget> owner;
    QLineEdit* neighbour = nullptr;
    int endKey = -1;
};

// low and high become the bounds of the form. A null first opens the editor on the old value
// instead of on a typed character.
InPlaceEdit numberField(int16_t low, int16_t high, QChar first = {}) {
    InPlaceEdit field;
    field.kind = kFormNumber;
    field.bound1 = low;
    field.bound2 = high;
    field.firstCharacter = first;
    return field;
}

TEST_F(InPlaceTest, EndKeysAcceptTheValue) {
    struct Row {
        const char* what;
        QChar first;
        Keys keys;
        int32_t value;
        int endKey;
    };
    // Each row starts from 5 within -20..20. The old text starts out selected, so typed digits
    // replace it: "12" gives 12, not 512.
    const std::vector<Row> rows = {
        {"first character typed over", QChar('7'), [](QLineEdit* e) {
             // The opening character has replaced the 5, and the cursor stands behind it so that
             // typing can go on.
             EXPECT_EQ(e->text(), "7");
             EXPECT_EQ(e->cursorPosition(), 1);
             QTest::keyClick(e, Qt::Key_Return);
         }, 7, kEndEnter},
        {"first character the form refuses", QChar('x'), [](QLineEdit* e) {
             // A refused opening character is dropped and the old value stays.
             EXPECT_EQ(e->text(), "5");
             QTest::keyClick(e, Qt::Key_Tab);
         }, 5, kEndTab},
        {"up", {}, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Up); }, 5, kEndUp},
        {"down", {}, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Down); }, 5, kEndDown},
        {"left at the start", {}, [](QLineEdit* e) {
             // Home drops the selection and puts the cursor at 0, so Left has nowhere to go and
             // ends the edit.
             QTest::keyClick(e, Qt::Key_Home);
             QTest::keyClick(e, Qt::Key_Left);
         }, 5, kEndLeft},
        {"right at the end", {}, [](QLineEdit* e) {
             QTest::keyClicks(e, "12");
             // The cursor goes from 2 to 1, the first Right brings it back to 2, and the second
             // finds no more text and ends the edit.
             QTest::keyClick(e, Qt::Key_Left);
             QTest::keyClick(e, Qt::Key_Right);   // moves within the text
             QTest::keyClick(e, Qt::Key_Right);
         }, 12, kEndRight},
        {"large step", {}, [](QLineEdit* e) {
             // The bracket adds ten: 5 becomes 15, still within 20, and the new number is
             // selected.
             QTest::keyClick(e, ']');
             EXPECT_EQ(e->selectedText(), "15");
             QTest::keyClick(e, Qt::Key_Return);
         }, 15, kEndEnter},
        {"keypad plus steps, the minus key types", {}, [](QLineEdit* e) {
             QTest::keyClick(e, Qt::Key_Plus, Qt::KeypadModifier);
             EXPECT_EQ(e->text(), "6");
             // With the 6 selected the minus sign replaces it, and the 3 completes "-3".
             e->selectAll();
             QTest::keyClick(e, Qt::Key_Minus);
             QTest::keyClicks(e, "3");
             QTest::keyClick(e, Qt::Key_Return);
         }, -3, kEndEnter},
        {"line feed", {}, [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier); }, 5,
         kEndLineFeed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int32_t value = 5;
        EXPECT_EQ(edit(numberField(-20, 20, r.first), &value, nullptr, r.keys), 1);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(endKey, r.endKey);
        EXPECT_FALSE(inPlaceEditorOpen());
        // The one line edit left is neighbour.
        EXPECT_EQ(owner->findChildren<QLineEdit*>().size(), 1);   // the editor is gone
    }
}

// The typed 9 is within 0..20, so it is the way of ending that discards it, not the text. A
// cancelled edit returns 0, keeps the value and reports no end key.
TEST_F(InPlaceTest, EscapeAndLosingTheFocusCancel) {
    for (const Keys& keys : std::vector<Keys>{[](QLineEdit* e) {
                                                  QTest::keyClicks(e, "9");
                                                  QTest::keyClick(e, Qt::Key_Escape);
                                              },
                                              [this](QLineEdit* e) {
                                                  QTest::keyClicks(e, "9");
                                                  neighbour->setFocus();
                                              }}) {
        int32_t value = 5;
        EXPECT_EQ(edit(numberField(0, 20), &value, nullptr, keys), 0);
        EXPECT_EQ(value, 5);
        EXPECT_EQ(endKey, kEndNone);
    }
}

// 50 is past the high bound of 20. Return then beeps once and selects the text instead of closing,
// so typing 12 replaces it and the second Return is accepted.
TEST_F(InPlaceTest, UnreadableTextBeepsAndStaysOpen) {
    int32_t value = 5;
    bool stillOpen = false;
    EXPECT_EQ(edit(numberField(0, 20), &value, nullptr,
                   [&](QLineEdit* e) {
                       QTest::keyClicks(e, "50");
                       QTest::keyClick(e, Qt::Key_Return);
                       // Noted while the edit still runs; after edit() returns the editor is
                       // closed in any case.
                       stillOpen = e->isVisible() && inPlaceEditorOpen();
                       EXPECT_EQ(e->selectedText(), "50");
                       QTest::keyClicks(e, "12");
                       QTest::keyClick(e, Qt::Key_Return);
                   }),
              1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(value, 12);
}

// A press in the view closes the editor whether or not the text reads: 8 is accepted, while 80 is
// past 20 and leaves 5. No key ended the edit, so both rows report kEndNone.
TEST_F(InPlaceTest, ClickInTheViewAcceptsOnlyAReadableText) {
    struct Row {
        const char* typed;
        int result;
        int32_t value;
    };
    for (const Row& r : {Row{"8", 1, 8}, Row{"80", 0, 5}}) {
        SCOPED_TRACE(r.typed);
        int32_t value = 5;
        EXPECT_EQ(edit(numberField(0, 20), &value, nullptr,
                       [this, r](QLineEdit* e) {
                           QTest::keyClicks(e, r.typed);
                           // The point lies clear of both the editor and neighbour.
                           QTest::mousePress(owner.get(), Qt::LeftButton, {}, QPoint(250, 90));
                       }),
                  r.result);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(endKey, kEndNone);
    }
}

TEST_F(InPlaceTest, MultiLineTextEndsOnHyphenAndBlank) {
    InPlaceEdit field;
    field.kind = kFormMultiLine;
    field.bound2 = 64;
    struct Row {
        const char* keys;
        const char* text;
        int endKey;
    };
    // The ending key needs no Return after it. The hyphen stays in the text, the blank is dropped.
    for (const Row& r : {Row{"la-", "la-", kEndMinus}, Row{"la ", "la", kEndBlank}}) {
        SCOPED_TRACE(r.keys);
        std::string text = "old";
        EXPECT_EQ(edit(field, nullptr, &text, [r](QLineEdit* e) { QTest::keyClicks(e, r.keys); }), 1);
        EXPECT_EQ(text, r.text);
        EXPECT_EQ(endKey, r.endKey);
    }
    // A line feed types the line-break mark; "+" is typed.
    std::string text;
    // In a number field Ctrl+Return ends the edit with kEndLineFeed; here it goes into the text
    // and the edit goes on until the plain Return.
    EXPECT_EQ(edit(field, nullptr, &text,
                   [](QLineEdit* e) {
                       QTest::keyClicks(e, "a");
                       QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier);
                       QTest::keyClicks(e, "b+");
                       QTest::keyClick(e, Qt::Key_Return);
                   }),
              1);
    EXPECT_EQ(text, "a\nb+");
    EXPECT_EQ(endKey, kEndEnter);
}

// The second call is made from inside the first one's event loop. It must return 0 at once and
// leave the first editor usable, which the following Return shows. The start value -1 tells a
// refusal from a call that did not happen.
TEST_F(InPlaceTest, OnlyOneEditorAtATime) {
    int32_t value = 5;
    int nested = -1;
    EXPECT_EQ(edit(numberField(0, 20), &value, nullptr,
                   [&](QLineEdit* e) {
                       int32_t other = 1;
                       nested = editValueInPlace(numberField(0, 20), &other, nullptr, nullptr);
                       QTest::keyClick(e, Qt::Key_Return);
                   }),
              1);
    EXPECT_EQ(nested, 0);
}

// MIDI input is open while the pitch editor is and closed again afterwards.
TEST_F(InPlaceTest, PitchEditorTakesThePlayedNote) {
    InPlaceEdit field;
    field.kind = kFormPitch;
    int32_t value = 60;
    bool wasOpen = false;
    EXPECT_EQ(edit(field, &value, nullptr,
                   [&](QLineEdit* e) {
                       wasOpen = MidiPitchInput::anyOpen();
                       // Note on (0x90) and note off (0x80) for key 67. The text is checked right
                       // after engDeliverMidiInput(), so the played note must be in the field by
                       // then.
                       const uint8_t on[] = {0x90, 67, 90};
                       const uint8_t off[] = {0x80, 67, 0};
                       engReceiveMidi(0, on, 3, 0);
                       engReceiveMidi(0, off, 3, 0);
                       engDeliverMidiInput();
                       EXPECT_EQ(e->text().toStdString(), formatPitch(67, 0));
                       QTest::keyClick(e, Qt::Key_Return);
                   }),
              1);
    EXPECT_TRUE(wasOpen);
    EXPECT_EQ(value, 67);
    EXPECT_FALSE(MidiPitchInput::anyOpen());
}

// ---- the one-value dialog --------------------------------------------------------------------

class AskValueTest : public DialogFixture {};

// The steps run 3, 4, then 10 because 14 is cut to the high bound, then 9, which OK writes back.
TEST_F(AskValueTest, NumberIsSteppedAndWrittenBack) {
    host.actions.push_back([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Count");
        QLineEdit* field = control(d, 257);
        EXPECT_EQ(field->text(), "3");
        QTest::keyClick(field, Qt::Key_Plus, Qt::KeypadModifier);
        QTest::keyClick(field, ']');
        EXPECT_EQ(field->text(), "10");   // 4 + 10 is past the high bound
        QTest::keyClick(field, Qt::Key_Minus, Qt::KeypadModifier);
        pressOk(d);
    });
    int32_t value = 3;
    EXPECT_EQ(askValue("Count", "&Count:", &value, kFormNumber, 1, 10, 562), 1);
    EXPECT_EQ(value, 9);
}

// 100000 does not fit 16 bits; cut to int16_t on its way it would come back as -31072. With both
// bounds 0 the amount is not limited.
TEST_F(AskValueTest, TimeAmountIsWrittenBackWhole) {
    host.actions.push_back([](QDialog* d) {
        typeInto(control(d, 257), "+100000");
        pressOk(d);
    });
    int32_t value = 0;
    EXPECT_EQ(askValue("Slide", "&Amount:", &value, kFormTimeAmount, 0, 0, 0), 1);
    EXPECT_EQ(value, 100000);
}

// The buffer size counts a closing zero, so 5 leaves room for four characters. Backspace makes
// "Lea", and the bracket then has room as the fourth.
TEST_F(AskValueTest, TextIsCutToItsBuffer) {
    host.actions.push_back([](QDialog* d) {
        QLineEdit* field = control(d, 257);
        EXPECT_EQ(field->text(), "Bass");
        typeInto(field, "Lead synth");
        EXPECT_EQ(field->text(), "Lead");   // a buffer of 5
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, ']');   // typed: a text does not step
        pressOk(d);
    });
    std::string name = "Bass";
    EXPECT_EQ(askValue("Name", "Track Name:", &name, 5, 0), 1);
    EXPECT_EQ(name, "Lea]");
}

TEST_F(AskValueTest, CancelAndKindsWithoutANumberLeaveTheValue) {
    host.actions.push_back([](QDialog* d) {
        typeInto(control(d, 257), "4");
        pressCancel(d);
    });
    int32_t value = 3;
    EXPECT_EQ(askValue("Count", "&Count:", &value, kFormNumber, 1, 10, 0), 0);
    EXPECT_EQ(host.runs, 1);
    // Kinds the prompt has no number for return 0 before a dialog is run, so host.runs stays at
    // the 1 from the cancelled dialog.
    for (int kind : {int(kFormHex), int(kFormText), int(kFormMultiLine), 14, 18}) {
        EXPECT_EQ(askValue("Count", "&Count:", &value, kind, 1, 10, 0), 0) << kind;
        EXPECT_EQ(host.runs, 1) << kind;   // no dialog
    }
    EXPECT_EQ(value, 3);
}

// The fixture's own runner is removed first, so the dialog can appear only through the one that
// installDialogRunner() sets.
TEST_F(AskValueTest, StartupHandsTheRunnerToTheWindowHost) {
    host.setDialogRunner(nullptr);
    installDialogRunner();
    host.actions.push_back([](QDialog* d) {
        typeInto(control(d, 257), "6");
        pressOk(d);
    });
    int32_t value = 3;
    EXPECT_EQ(askValue("Count", "&Count:", &value, kFormNumber, 1, 10, 0), 1);
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(value, 6);
}

}  // namespace
