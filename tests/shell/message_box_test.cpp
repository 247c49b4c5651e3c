/*
 * Checks message boxes from their specification to the answer. buildMessageBox turns a type, flags
 * and a help topic into a spec, and MessageBoxDialog shows it and reports the pressed button's
 * number as its result. Tables of cases run through parameterized tests for the buttons, their
 * order, the default and the mnemonic letters, while single tests cover help, Escape, icon and
 * text layout. Help is the exception throughout: it calls the callback given to the dialog and
 * leaves the box open.
 */
#include "shell/message_box.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

#include "core/command_dispatch.h"
#include "core/messages.h"
#include "tests/shell/qt_test_env.h"

namespace {

// One button set and what the box must make of it. The lists of numbers and texts run in parallel
// and must be of equal length, since the test reads both with one index.
struct ButtonSetCase {
    const char* name;
    int type;
    int flags;
    std::vector<int> buttons;   // in order, left to right
    std::vector<const char*> texts;
    int defaultButton;
};

// The first button is the default unless the type says second or third: YesNoCancel with the
// second gives No. The fourth place is chosen by a flag instead, and it exists only with Help
// added to a set of three.
const ButtonSetCase kButtonSets[] = {
    {"Ok", kBoxOk, 0, {kAnswerOk}, {"OK"}, kAnswerOk},
    {"OkCancel", kBoxOkCancel, 0, {kAnswerOk, kAnswerCancel}, {"OK", "Cancel"}, kAnswerOk},
    {"OkCancelSecond", kBoxOkCancel | kBoxDefaultSecond, 0, {kAnswerOk, kAnswerCancel}, {"OK", "Cancel"},
     kAnswerCancel},
    {"AbortRetryIgnore", kBoxAbortRetryIgnore | kBoxDefaultThird, 0, {kAnswerAbort, kAnswerRetry, kAnswerIgnore},
     {"&Abort", "&Retry", "&Ignore"}, kAnswerIgnore},
    {"YesNoCancel", kBoxYesNoCancel | kBoxDefaultSecond, 0, {kAnswerYes, kAnswerNo, kAnswerCancel},
     {"&Yes", "&No", "Cancel"}, kAnswerNo},
    {"YesNo", kBoxYesNo, 0, {kAnswerYes, kAnswerNo}, {"&Yes", "&No"}, kAnswerYes},
    {"RetryCancel", kBoxRetryCancel, 0, {kAnswerRetry, kAnswerCancel}, {"&Retry", "Cancel"}, kAnswerRetry},
    {"OkHelp", kBoxOk, kBoxFlagHelp, {kAnswerOk, kAnswerHelp}, {"OK", "&Help"}, kAnswerOk},
    {"YesNoHelp", kBoxYesNo, kBoxFlagHelp, {kAnswerYes, kAnswerNo, kAnswerHelp}, {"&Yes", "&No", "&Help"},
     kAnswerYes},
    {"YesNoCancelHelpFourth", kBoxYesNoCancel, kBoxFlagHelp | kBoxFlagDefaultFourth,
     {kAnswerYes, kAnswerNo, kAnswerCancel, kAnswerHelp}, {"&Yes", "&No", "Cancel", "&Help"}, kAnswerHelp},
    {"AbortRetryIgnoreHelp", kBoxAbortRetryIgnore, kBoxFlagHelp,
     {kAnswerAbort, kAnswerRetry, kAnswerIgnore, kAnswerHelp}, {"&Abort", "&Retry", "&Ignore", "&Help"},
     kAnswerAbort},
    {"RetryCancelHelp", kBoxRetryCancel | kBoxDefaultSecond, kBoxFlagHelp,
     {kAnswerRetry, kAnswerCancel, kAnswerHelp}, {"&Retry", "Cancel", "&Help"}, kAnswerCancel},
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct. Failures then show the case's name instead of its bytes.
void PrintTo(const ButtonSetCase& c, std::ostream* out) { *out << c.name; }

class MessageBoxButtons : public testing::TestWithParam<ButtonSetCase> {
protected:
    void SetUp() override { qtTestApp(); }

    // The spec for the current case, with 0 as the help topic. GetParam() has a value only inside
    // a parameterized test.
    MessageBoxSpec box() const {
        return buildMessageBox("Lumeno", "Go on?", GetParam().type, GetParam().flags, 0);
    }
};

// The buttons a box shows, left to right.
std::vector<QPushButton*> buttonsInRow(const MessageBoxDialog& dialog) {
    const QList<QPushButton*> found = dialog.findChildren<QPushButton*>();
    std::vector<QPushButton*> buttons(found.begin(), found.end());
    // findChildren gives the buttons in the order of the object tree, which need not be the order
    // on the screen, so they are sorted by their left edge.
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

TEST_P(MessageBoxButtons, ShowsTheSetInOrderWithItsDefault) {
    const ButtonSetCase& c = GetParam();
    // The dialog is never shown in this test, so the positions checked below must already be set
    // when its constructor returns.
    MessageBoxDialog dialog(box(), {});
    const auto buttons = buttonsInRow(dialog);
    // Stops here on a different count, because the loop indexes the expected lists by the buttons
    // found.
    ASSERT_EQ(buttons.size(), c.buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i], dialog.button(c.buttons[i]));
        EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(c.texts[i]));
        EXPECT_EQ(buttons[i]->isDefault(), c.buttons[i] == c.defaultButton);
        EXPECT_TRUE(dialog.rect().contains(buttons[i]->geometry()));
        if (i > 0) {
            // QRect::right() is the last pixel inside the button, so a larger x means that the two
            // do not overlap.
            EXPECT_GT(buttons[i]->x(), buttons[i - 1]->geometry().right());
        }
    }
}

TEST_P(MessageBoxButtons, EachButtonButHelpClosesWithItsNumber) {
    for (const int number : GetParam().buttons) {
        SCOPED_TRACE(number);
        int helpAsked = 0;
        // Each button gets a fresh dialog, because a click on any but Help closes it.
        MessageBoxDialog dialog(box(), [&](int) { ++helpAsked; });
        dialog.show();
        dialog.button(number)->click();
        if (number == kAnswerHelp) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(helpAsked, 1);
        } else {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), number);
            EXPECT_EQ(helpAsked, 0);
        }
    }
}

// GoogleTest makes the test names from these strings, so they must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryType, MessageBoxButtons, testing::ValuesIn(kButtonSets),
                         [](const auto& info) { return std::string(info.param.name); });

class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override { qtTestApp(); }
};

TEST_F(MessageBoxTest, HelpAndF1OpenTheTopicAndLeaveTheBoxOpen) {
    std::vector<int> topics;
    MessageBoxDialog dialog(buildMessageBox("Lumeno", "Save?", kBoxYesNo, kBoxFlagHelp, 513),
                            [&](int topic) { topics.push_back(topic); });
    dialog.show();
    dialog.button(kAnswerHelp)->click();
    QTest::keyClick(&dialog, Qt::Key_F1);
    // The button and the key lead to the same topic, the one given to the box, and each asks once.
    EXPECT_EQ(topics, (std::vector<int>{513, 513}));
    EXPECT_TRUE(dialog.isVisible());
    // Asking for help has not used the box up; it can still be answered.
    dialog.button(kAnswerNo)->click();
    EXPECT_EQ(dialog.result(), kAnswerNo);
}

TEST_F(MessageBoxTest, WithoutItsOwnTopicHelpOpensTheRunningCommand) {
    // Makes 815 the running command for as long as this object lives. The box below has topic 0,
    // so Help falls back on that command's number.
    CurrentCommandScope running(815);
    std::vector<int> topics;
    MessageBoxDialog dialog(buildMessageBox("Error", "No.", kBoxOk, kBoxFlagHelp, 0),
                            [&](int topic) { topics.push_back(topic); });
    dialog.button(kAnswerHelp)->click();
    EXPECT_EQ(topics, std::vector<int>{815});
}

TEST_F(MessageBoxTest, EscapeAnswersCancelOrOkOnlyWhereTheBoxHasThem) {
    // Escape takes Cancel where there is one and otherwise OK if it stands alone or with Help.
    // Yes/No and Abort/Retry/Ignore offer neither, so the user has to choose.
    const struct {
        int type;
        int flags;
        int answer;   // 0: the box stays open
    } cases[] = {
        {kBoxOkCancel, 0, kAnswerCancel},   {kBoxYesNoCancel, 0, kAnswerCancel}, {kBoxRetryCancel, 0, kAnswerCancel},
        {kBoxOk, 0, kAnswerOk},             {kBoxOk, kBoxFlagHelp, kAnswerOk},   {kBoxYesNo, 0, 0},
        {kBoxAbortRetryIgnore, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        MessageBoxDialog dialog(buildMessageBox("Lumeno", "?", c.type, c.flags, 0), {});
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.isVisible(), c.answer == 0);
        if (c.answer) {
            EXPECT_EQ(dialog.result(), c.answer);
        }
    }
}

TEST_F(MessageBoxTest, IconByTypeAndTextShownAsPlainText) {
    const int types[] = {kBoxIconStop, kBoxIconQuestion, kBoxIconExclamation, kBoxIconInformation};
    for (const int icon : types) {
        MessageBoxDialog dialog(buildMessageBox("Lumeno", "x", kBoxOk | icon, 0, 0), {});
        // The icon's label is found by its object name. It exists only if the type asks for an
        // icon, as the box without one shows below.
        const auto* shown = dialog.findChild<QLabel*>("c2704");
        ASSERT_NE(shown, nullptr) << icon;
        EXPECT_FALSE(shown->pixmap().isNull());
    }
    MessageBoxDialog plain(buildMessageBox("Lumeno", "<b>not bold</b>", kBoxOk, 0, 0), {});
    EXPECT_EQ(plain.findChild<QLabel*>("c2704"), nullptr);
    const auto* text = plain.findChild<QLabel*>("text");
    ASSERT_NE(text, nullptr);
    // Without this format Qt would guess, take the tags for rich text and show bold words instead
    // of the characters.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), "<b>not bold</b>");
    EXPECT_EQ(plain.windowTitle(), "Lumeno");
}

TEST_F(MessageBoxTest, LongTextWrapsAndTheIconPushesTheTextRight) {
    std::string words;
    // 80 words of five characters, 400 in all, which cannot fit on one line at the width allowed
    // below.
    for (int i = 0; i < 80; ++i) words += "word ";
    MessageBoxDialog dialog(buildMessageBox("Lumeno", words, kBoxOk | kBoxIconExclamation, 0, 0), {});
    const auto* text = dialog.findChild<QLabel*>("text");
    const auto* icon = dialog.findChild<QLabel*>("c2704");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(icon, nullptr);
    // The text may be 352 pixels wide plus three average characters of the font in use.
    const int slack = 3 * text->fontMetrics().averageCharWidth();
    EXPECT_LE(text->width(), 352 + slack);
    EXPECT_GT(text->height(), 2 * text->fontMetrics().height());   // wrapped onto several lines
    EXPECT_GT(text->x(), icon->geometry().right());
    EXPECT_TRUE(dialog.rect().contains(text->geometry()));
    // The button may begin at most one line height above the label's lower edge.
    EXPECT_GT(dialog.button(kAnswerOk)->y(), text->geometry().bottom() - text->fontMetrics().height());
}

TEST_F(MessageBoxTest, ABoxWithoutButtonsIsNotShown) {
    const MessageBoxSpec box = buildMessageBox("Lumeno", "?", 6, 0, 0);   // no such button set
    // Must return at once: a box shown without buttons would wait in its modal loop for an answer
    // that no button can give.
    EXPECT_EQ(runMessageBox(box, nullptr, {}), kAnswerNone);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- mnemonic letters pressed alone ------------------------------------------------

struct LetterCase {
    const char* name;
    int type;
    int flags;
    std::vector<std::pair<Qt::Key, int>> letters;   // the key and what it answers; 0: nothing
};

// "OK" and "Cancel" carry no ampersand, so O and C do nothing, while the marked letters answer
// their buttons. A letter that no button in the box has, such as Y with Abort/Retry/Ignore, does
// nothing either.
const LetterCase kLetterCases[] = {
    {"Ok", kBoxOk, 0, {{Qt::Key_O, 0}}},
    {"OkCancel", kBoxOkCancel, 0, {{Qt::Key_O, 0}, {Qt::Key_C, 0}}},
    {"AbortRetryIgnore", kBoxAbortRetryIgnore, 0,
     {{Qt::Key_A, kAnswerAbort}, {Qt::Key_R, kAnswerRetry}, {Qt::Key_I, kAnswerIgnore}, {Qt::Key_Y, 0}}},
    {"YesNoCancel", kBoxYesNoCancel, 0, {{Qt::Key_Y, kAnswerYes}, {Qt::Key_N, kAnswerNo}, {Qt::Key_C, 0}}},
    {"YesNo", kBoxYesNo, 0, {{Qt::Key_Y, kAnswerYes}, {Qt::Key_N, kAnswerNo}, {Qt::Key_H, 0}}},
    {"RetryCancel", kBoxRetryCancel, 0, {{Qt::Key_R, kAnswerRetry}, {Qt::Key_C, 0}}},
    {"OkHelp", kBoxOk, kBoxFlagHelp, {{Qt::Key_H, kAnswerHelp}, {Qt::Key_O, 0}}},
    {"YesNoHelp", kBoxYesNo, kBoxFlagHelp,
     {{Qt::Key_Y, kAnswerYes}, {Qt::Key_N, kAnswerNo}, {Qt::Key_H, kAnswerHelp}}},
    {"AbortRetryIgnoreHelp", kBoxAbortRetryIgnore, kBoxFlagHelp,
     {{Qt::Key_A, kAnswerAbort}, {Qt::Key_R, kAnswerRetry}, {Qt::Key_I, kAnswerIgnore}, {Qt::Key_H, kAnswerHelp}}},
    {"RetryCancelHelp", kBoxRetryCancel, kBoxFlagHelp, {{Qt::Key_R, kAnswerRetry}, {Qt::Key_H, kAnswerHelp}}},
};

void PrintTo(const LetterCase& c, std::ostream* out) { *out << c.name; }

// A box shown with the focus on its default button, as the user meets it;
// keys go to the focused button and reach the box from there.
class ShownBox {
public:
    // The help callback keeps a pointer to this object, so a ShownBox has to stay where it was
    // created.
    explicit ShownBox(const MessageBoxSpec& box) : dialog(box, [this](int) { ++helpAsked; }) {
        dialog.show();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = dialog.focusWidget();
        // A failed ASSERT leaves only this function, not the test that called it; the key is then
        // not sent and the caller's own checks report the rest.
        ASSERT_NE(qobject_cast<QPushButton*>(focused), nullptr);
        QTest::keyClick(focused, key, modifiers);
    }
    // Still up and unanswered, the help never asked for.
    void expectUnanswered() const {
        EXPECT_TRUE(dialog.isVisible());
        // 0 is the result a QDialog starts with, so it shows that nothing has answered yet.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(helpAsked, 0);
    }

    MessageBoxDialog dialog;
    int helpAsked = 0;
};

class MessageBoxLetters : public testing::TestWithParam<LetterCase> {
protected:
    void SetUp() override { qtTestApp(); }
};

TEST_P(MessageBoxLetters, EachMnemonicAloneAnswersItsButtonAndHelpStaysOpen) {
    const LetterCase& c = GetParam();
    // A new box for each letter, since an answer closes the one before.
    for (const auto& [key, answer] : c.letters) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        ShownBox shown(buildMessageBox("Lumeno", "Go on?", c.type, c.flags, 0));
        shown.press(key);
        if (answer == 0) {
            shown.expectUnanswered();
        } else if (answer == kAnswerHelp) {
            // Help counts as asked exactly once, and the box is left without an answer.
            EXPECT_EQ(shown.helpAsked, 1);
            EXPECT_TRUE(shown.dialog.isVisible());
            EXPECT_EQ(shown.dialog.result(), 0);
        } else {
            EXPECT_FALSE(shown.dialog.isVisible());
            EXPECT_EQ(shown.dialog.result(), answer);
            EXPECT_EQ(shown.helpAsked, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, MessageBoxLetters, testing::ValuesIn(kLetterCases),
                         [](const auto& info) { return std::string(info.param.name); });

class MessageBoxLetterTest : public testing::Test {
protected:
    void SetUp() override { qtTestApp(); }

    // Yes, No and Help, No the default.
    static MessageBoxSpec yesNoHelp() {
        // With No as the default, an answer of Yes can come only from the letter and not from the
        // button that has the focus.
        return buildMessageBox("Lumeno", "Save?", kBoxYesNo | kBoxDefaultSecond, kBoxFlagHelp, 0);
    }
};

TEST_F(MessageBoxLetterTest, ShiftGivesTheSameLetterWhileCtrlAndMetaMakeOtherKeys) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        int answer;   // 0: the box stays open
    } cases[] = {
        {Qt::ShiftModifier, kAnswerYes},
        {Qt::ControlModifier, 0},
        {Qt::MetaModifier, 0},
        {Qt::ControlModifier | Qt::ShiftModifier, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.modifiers));
        ShownBox shown(yesNoHelp());
        shown.press(Qt::Key_Y, c.modifiers);
        if (c.answer == 0) {
            shown.expectUnanswered();
        } else {
            EXPECT_EQ(shown.dialog.result(), c.answer);
        }
    }
}

TEST_F(MessageBoxLetterTest, AltAndTheLetterStillAnswers) {
    for (const auto& [key, answer] : {std::pair{Qt::Key_Y, kAnswerYes}, std::pair{Qt::Key_H, kAnswerHelp}}) {
        SCOPED_TRACE(answer);
        ShownBox shown(yesNoHelp());
        shown.dialog.activateWindow();
        // Qt handles Alt with a letter as a shortcut, and shortcuts work only in the active
        // window, so the test waits until the box is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.dialog));
        shown.press(key, Qt::AltModifier);
        // Qt presses a button by its mnemonic with a short animation.
        if (answer == kAnswerHelp) {
            // Waits for the count, because the button is not pressed by the time the key event
            // returns.
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown.helpAsked == 1; }));
            EXPECT_TRUE(shown.dialog.isVisible());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.dialog.isVisible(); }));
            EXPECT_EQ(shown.dialog.result(), answer);
        }
    }
}

TEST_F(MessageBoxLetterTest, ALetterTwoButtonsShareAnswersNeither) {
    MessageBoxSpec box = buildMessageBox("Lumeno", "Keep the take?", kBoxOk, 0, 0);
    // The buttons of a finished spec are replaced to get texts that the standard sets do not have:
    // Save and Skip share the S, and the third has a doubled ampersand before its real mnemonic.
    box.buttons = {{kAnswerYes, "&Save"}, {kAnswerNo, "&Skip"}, {kAnswerRetry, "Rock && &Roll"}};
    box.defaultButton = kAnswerYes;
    {
        ShownBox shown(box);
        // Neither button may win, not even Save, which is the default and has the focus.
        shown.press(Qt::Key_S);
        shown.expectUnanswered();
        // "&&" is an ampersand, not a mnemonic.
        shown.press(Qt::Key_Ampersand);
        shown.expectUnanswered();
    }
    ShownBox shown(box);
    // The pair "&&" is skipped, so the mnemonic of "Rock && &Roll" is the R of its last word.
    shown.press(Qt::Key_R);
    EXPECT_EQ(shown.dialog.result(), kAnswerRetry);
}

TEST_F(MessageBoxLetterTest, ADisabledButtonNeitherAnswersNorBlocksTheOtherWithItsLetter) {
    MessageBoxSpec box = buildMessageBox("Lumeno", "Keep the take?", kBoxOk, 0, 0);
    box.buttons = {{kAnswerYes, "&Save"}, {kAnswerNo, "&Skip"}};
    // Skip is the default so that the focus is on a button that stays enabled when Save is
    // switched off.
    box.defaultButton = kAnswerNo;
    ShownBox shown(box);
    shown.dialog.button(kAnswerYes)->setEnabled(false);
    // With Save disabled, S belongs to Skip alone and is no longer shared, so it answers No.
    shown.press(Qt::Key_S);
    EXPECT_EQ(shown.dialog.result(), kAnswerNo);
}

TEST_F(MessageBoxLetterTest, HoldingTheHelpLetterAsksForHelpOnce) {
    ShownBox shown(yesNoHelp());
    QWidget* focused = shown.dialog.focusWidget();
    ASSERT_NE(focused, nullptr);
    // One real press followed by two automatic repeats, as the keyboard sends while a key is held
    // down.
    for (const bool repeat : {false, true, true}) {
        QKeyEvent held(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"), repeat);
        // sendEvent delivers the event before it returns, so the event can live on the stack.
        QApplication::sendEvent(focused, &held);
    }
    // Only the first press counts. Since Help leaves the box open, each repeat would otherwise ask
    // for help again.
    EXPECT_EQ(shown.helpAsked, 1);
    EXPECT_TRUE(shown.dialog.isVisible());
}

}  // namespace
