#include "shell/message_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/command_dispatch.h"
#include "core/messages.h"
#include "tests/shell/qt_test_env.h"

namespace {

struct ButtonSetCase {
    const char* name;
    int type;
    int flags;
    std::vector<int> buttons;   // in order, left to right
    std::vector<const char*> texts;
    int defaultButton;
};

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

void PrintTo(const ButtonSetCase& c, std::ostream* out) { *out << c.name; }

class MessageBoxButtons : public testing::TestWithParam<ButtonSetCase> {
protected:
    void SetUp() override { qtTestApp(); }

    MessageBoxSpec box() const {
        return buildMessageBox("Lumeno", "Go on?", GetParam().type, GetParam().flags, 0);
    }
};

// The buttons a box shows, left to right.
std::vector<QPushButton*> buttonsInRow(const MessageBoxDialog& dialog) {
    const QList<QPushButton*> found = dialog.findChildren<QPushButton*>();
    std::vector<QPushButton*> buttons(found.begin(), found.end());
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

TEST_P(MessageBoxButtons, ShowsTheSetInOrderWithItsDefault) {
    const ButtonSetCase& c = GetParam();
    MessageBoxDialog dialog(box(), {});
    const auto buttons = buttonsInRow(dialog);
    ASSERT_EQ(buttons.size(), c.buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i], dialog.button(c.buttons[i]));
        EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(c.texts[i]));
        EXPECT_EQ(buttons[i]->isDefault(), c.buttons[i] == c.defaultButton);
        EXPECT_TRUE(dialog.rect().contains(buttons[i]->geometry()));
        if (i > 0) {
            EXPECT_GT(buttons[i]->x(), buttons[i - 1]->geometry().right());
        }
    }
}

TEST_P(MessageBoxButtons, EachButtonButHelpClosesWithItsNumber) {
    for (const int number : GetParam().buttons) {
        SCOPED_TRACE(number);
        int helpAsked = 0;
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
    EXPECT_EQ(topics, (std::vector<int>{513, 513}));
    EXPECT_TRUE(dialog.isVisible());
    dialog.button(kAnswerNo)->click();
    EXPECT_EQ(dialog.result(), kAnswerNo);
}

TEST_F(MessageBoxTest, WithoutItsOwnTopicHelpOpensTheRunningCommand) {
    CurrentCommandScope running(815);
    std::vector<int> topics;
    MessageBoxDialog dialog(buildMessageBox("Error", "No.", kBoxOk, kBoxFlagHelp, 0),
                            [&](int topic) { topics.push_back(topic); });
    dialog.button(kAnswerHelp)->click();
    EXPECT_EQ(topics, std::vector<int>{815});
}

TEST_F(MessageBoxTest, EscapeAnswersCancelOrOkOnlyWhereTheBoxHasThem) {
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
        const auto* shown = dialog.findChild<QLabel*>("c2704");
        ASSERT_NE(shown, nullptr) << icon;
        EXPECT_FALSE(shown->pixmap().isNull());
    }
    MessageBoxDialog plain(buildMessageBox("Lumeno", "<b>not bold</b>", kBoxOk, 0, 0), {});
    EXPECT_EQ(plain.findChild<QLabel*>("c2704"), nullptr);
    const auto* text = plain.findChild<QLabel*>("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), "<b>not bold</b>");
    EXPECT_EQ(plain.windowTitle(), "Lumeno");
}

TEST_F(MessageBoxTest, LongTextWrapsAndTheIconPushesTheTextRight) {
    std::string words;
    for (int i = 0; i < 80; ++i) words += "word ";
    MessageBoxDialog dialog(buildMessageBox("Lumeno", words, kBoxOk | kBoxIconExclamation, 0, 0), {});
    const auto* text = dialog.findChild<QLabel*>("text");
    const auto* icon = dialog.findChild<QLabel*>("c2704");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(icon, nullptr);
    const int slack = 3 * text->fontMetrics().averageCharWidth();
    EXPECT_LE(text->width(), 352 + slack);
    EXPECT_GT(text->height(), 2 * text->fontMetrics().height());   // wrapped onto several lines
    EXPECT_GT(text->x(), icon->geometry().right());
    EXPECT_TRUE(dialog.rect().contains(text->geometry()));
    EXPECT_GT(dialog.button(kAnswerOk)->y(), text->geometry().bottom() - text->fontMetrics().height());
}

TEST_F(MessageBoxTest, ABoxWithoutButtonsIsNotShown) {
    const MessageBoxSpec box = buildMessageBox("Lumeno", "?", 6, 0, 0);   // no such button set
    EXPECT_EQ(runMessageBox(box, nullptr, {}), kAnswerNone);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
