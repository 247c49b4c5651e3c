/*
 * Checks how message boxes are described, shown and answered. The plain tests call buildMessageBox
 * and compare the description it returns. The fixture tests install a headless host, call the show
 * and ask functions, then read what reached the host: its boxes, its beeps and the command number
 * current while each box was up. The host is found through one global setting, so it must be set
 * before a form is called and cleared before the fixture that owns it is destroyed. Several tests
 * walk a table of rows and must empty the host's lists between rows.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/string_table.h"

namespace {

constexpr int kHelp = kAnswerHelp;

// Keeps the order of the buttons, so comparing the result checks order and count too; a box
// without buttons gives an empty list.
std::vector<int> numbersOf(const MessageBoxSpec& box) {
    std::vector<int> numbers;
    for (const auto& button : box.buttons) numbers.push_back(button.number);
    return numbers;
}

// Records the current command number while each box is up.
class CommandWatchingHost : public HeadlessUiHost {
public:
    CommandWatchingHost() : HeadlessUiHost(true) {}
    // The command is noted before the throw, so a failing box still leaves its entry. On a throw
    // the base class is not called, so the box is not passed on to the headless host.
    int messageBox(const MessageBoxSpec& box) override {
        commandWhileUp.push_back(currentCommand());
        if (throwInBox) throw std::runtime_error("box failed");
        return HeadlessUiHost::messageBox(box);
    }
    // One entry per messageBox call. The host's clear() is not overridden here, so a test that
    // runs several rows must empty this list itself.
    std::vector<int> commandWhileUp;
    bool throwInBox = false;
};

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { setUiHost(&ui); }
    void TearDown() override { setUiHost(nullptr); }
    // Needs at least one recorded box, since back() on an empty list is undefined. Take the
    // reference after the box was shown, as a change to the list may end its life.
    const MessageBoxSpec& lastBox() const { return ui.boxes().back().box; }

    CommandWatchingHost ui;
};

struct ButtonSetCase {
    int type;
    int flags;
    std::vector<int> buttons;
};

TEST(MessageBoxButtons, EachTypeGivesItsButtonsInOrderWithHelpLast) {
    // The row with icon and default bits still expects plain Yes and No, so those bits must not
    // affect the choice of set. For type 6 even the Help flag must not produce a button.
    const ButtonSetCase cases[] = {
        {kBoxOk, 0, {kAnswerOk}},
        {kBoxOkCancel, 0, {kAnswerOk, kAnswerCancel}},
        {kBoxAbortRetryIgnore, 0, {kAnswerAbort, kAnswerRetry, kAnswerIgnore}},
        {kBoxYesNoCancel, 0, {kAnswerYes, kAnswerNo, kAnswerCancel}},
        {kBoxYesNo, 0, {kAnswerYes, kAnswerNo}},
        {kBoxRetryCancel, 0, {kAnswerRetry, kAnswerCancel}},
        {kBoxOk, kBoxFlagHelp, {kAnswerOk, kHelp}},
        {kBoxYesNo, kBoxFlagHelp, {kAnswerYes, kAnswerNo, kHelp}},
        {kBoxAbortRetryIgnore, kBoxFlagHelp, {kAnswerAbort, kAnswerRetry, kAnswerIgnore, kHelp}},
        {kBoxYesNo | kBoxIconStop | kBoxDefaultSecond, 0, {kAnswerYes, kAnswerNo}},
        {6, kBoxFlagHelp, {}},   // no such set: the box cannot be built
        {15, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(numbersOf(buildMessageBox("C", "t", c.type, c.flags, 0)), c.buttons);
    }
}

TEST(MessageBoxButtons, TextsComeFromTheStringTable) {
    const MessageBoxSpec yesNo = buildMessageBox("C", "t", kBoxYesNoCancel, kBoxFlagHelp, 0);
    const std::vector<BoxButton> expected = {
        {kAnswerYes, "&Yes"}, {kAnswerNo, "&No"}, {kAnswerCancel, "Cancel"}, {kHelp, "&Help"}};
    EXPECT_EQ(yesNo.buttons, expected);
    const MessageBoxSpec abort = buildMessageBox("C", "t", kBoxAbortRetryIgnore, 0, 0);
    const std::vector<BoxButton> expectedAbort = {
        {kAnswerAbort, "&Abort"}, {kAnswerRetry, "&Retry"}, {kAnswerIgnore, "&Ignore"}};
    EXPECT_EQ(abort.buttons, expectedAbort);
    EXPECT_EQ(buildMessageBox("C", "t", kBoxOkCancel, 0, 0).buttons.front().text, "OK");
}

struct DefaultCase {
    int type;
    int flags;
    int defaultButton;
};

TEST(MessageBoxButtons, DefaultButtonByTypeBitsAndFlagFallingBackToTheFirst) {
    // The default is found by position, with Help counted as the last button. When the type bits
    // ask for the second button and the flag for the fourth, the flag wins: Help, not No.
    const DefaultCase cases[] = {
        {kBoxYesNoCancel, 0, kAnswerYes},
        {kBoxYesNoCancel | kBoxDefaultSecond, 0, kAnswerNo},
        {kBoxYesNoCancel | kBoxDefaultThird, 0, kAnswerCancel},
        {kBoxYesNoCancel, kBoxFlagHelp | kBoxFlagDefaultFourth, kHelp},
        {kBoxYesNoCancel | kBoxDefaultSecond, kBoxFlagHelp | kBoxFlagDefaultFourth, kHelp},
        {kBoxYesNo | kBoxDefaultThird, 0, kAnswerYes},               // only two buttons
        {kBoxYesNo | kBoxDefaultThird, kBoxFlagHelp, kHelp},         // Help is the third
        {kBoxOkCancel, kBoxFlagDefaultFourth, kAnswerOk},            // no fourth button
        {kBoxOk | 0x0300, 0, kAnswerOk},                             // default bits beyond the third
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(buildMessageBox("C", "t", c.type, c.flags, 0).defaultButton, c.defaultButton);
    }
}

TEST(MessageBoxLook, IconByTypeBitsCaptionDefaultAndModality) {
    const std::pair<int, BoxIcon> icons[] = {
        {0x00, BoxIcon::none},       {kBoxIconStop, BoxIcon::stop},
        {kBoxIconQuestion, BoxIcon::question}, {kBoxIconExclamation, BoxIcon::exclamation},
        {kBoxIconInformation, BoxIcon::information}, {0x50, BoxIcon::none},
    };
    for (const auto& [bits, icon] : icons) {
        EXPECT_EQ(buildMessageBox("C", "t", kBoxOk | bits, 0, 0).icon, icon) << bits;
    }
    EXPECT_EQ(buildMessageBox("", "t", kBoxOk, 0, 0).caption, "Error");
    EXPECT_EQ(buildMessageBox("Mine", "t", kBoxOk, 0, 0).caption, "Mine");
    EXPECT_TRUE(buildMessageBox("C", "t", kBoxOk | kBoxSystemModal, 0, 0).systemModal);
    EXPECT_FALSE(buildMessageBox("C", "t", kBoxOk, 0, 0).systemModal);
}

struct FormCase {
    const char* name;
    // Held as a function so that the call runs inside the loop, after the host was cleared, and
    // not while the table is built.
    std::function<void()> show;
    std::string caption;
    std::string text;
    BoxIcon icon;
    std::vector<int> buttons;
    int defaultButton;
    bool beep;
    int helpTopic;
};

TEST_F(MessagesTest, EveryFormShowsItsBox) {
    const std::string profileText = loadText(33);
    // An empty text would match an empty box and let the numbered rows pass without proving
    // anything.
    ASSERT_FALSE(profileText.empty());
    // Errors beep, showMessage beeps on request, questions and showUnexpected stay silent. A
    // message or numbered error gets Help only with a nonzero topic, while a question has Help
    // even for topic 0. An icon in the extra type replaces the question mark, but its button bits
    // are dropped: kBoxOkCancel given to askYesNo still shows Yes and No.
    const FormCase cases[] = {
        {"showError", [] { showError("Disk full."); }, "Error", "Disk full.", BoxIcon::exclamation,
         {kAnswerOk}, kAnswerOk, true, 0},
        {"showErrorNumber", [] { showErrorNumber(33); }, "Error", profileText,
         BoxIcon::exclamation, {kAnswerOk}, kAnswerOk, true, 0},
        {"showErrorNumber with help", [] { showErrorNumber(33, 561); }, "Error", profileText,
         BoxIcon::exclamation, {kAnswerOk, kHelp}, kAnswerOk, true, 561},
        {"showMessage", [] { showMessage("Notice", "Done.", false, 0); }, "Notice", "Done.",
         BoxIcon::exclamation, {kAnswerOk}, kAnswerOk, false, 0},
        {"showMessage beeping with help", [] { showMessage("Notice", "Done.", true, 812); }, "Notice",
         "Done.", BoxIcon::exclamation, {kAnswerOk, kHelp}, kAnswerOk, true, 812},
        {"showUnexpected", [] { showUnexpected("Bad slot", "tracks", 42); }, "Unexpected situation",
         "Bad slot\ntracks: 42", BoxIcon::stop, {kAnswerOk}, kAnswerOk, false, 0},
        {"askYesNo", [] { askYesNo("Go?"); }, "Lumeno", "Go?", BoxIcon::question,
         {kAnswerYes, kAnswerNo, kHelp}, kAnswerYes, false, 0},
        {"askYesNoCancel second default", [] { askYesNoCancel("Save?", 104, kBoxDefaultSecond); },
         "Lumeno", "Save?", BoxIcon::question, {kAnswerYes, kAnswerNo, kAnswerCancel, kHelp}, kAnswerNo,
         false, 104},
        {"askOkCancel exclamation", [] { askOkCancel("Proceed?", 1014, kBoxIconExclamation); },
         "Lumeno", "Proceed?", BoxIcon::exclamation, {kAnswerOk, kAnswerCancel, kHelp}, kAnswerOk, false,
         1014},
        {"askOkCancel numbered", [] { askOkCancel(33, 561); }, "Lumeno", profileText,
         BoxIcon::question, {kAnswerOk, kAnswerCancel, kHelp}, kAnswerOk, false, 561},
        {"askUser retry", [] { askUser(kBoxRetryCancel | kBoxIconStop, 0, "Again?"); }, "Lumeno",
         "Again?", BoxIcon::stop, {kAnswerRetry, kAnswerCancel, kHelp}, kAnswerRetry, false, 0},
        {"button bits of the extra type ignored", [] { askYesNo("Go?", 0, kBoxOkCancel | kBoxIconStop); },
         "Lumeno", "Go?", BoxIcon::stop, {kAnswerYes, kAnswerNo, kHelp}, kAnswerYes, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the boxes and beeps of the row before, so the counts below belong to this row.
        ui.clear();
        c.show();
        ASSERT_EQ(ui.boxes().size(), 1u);
        const MessageBoxSpec& box = lastBox();
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(numbersOf(box), c.buttons);
        EXPECT_EQ(box.defaultButton, c.defaultButton);
        EXPECT_EQ(box.beep, c.beep);
        EXPECT_EQ(box.helpTopic, c.helpTopic);
        EXPECT_EQ(ui.beeps().size(), c.beep ? 1u : 0u);
    }
}

TEST_F(MessagesTest, NumberedQuestionKeepsItsWholeText) {
    const std::string text = loadText(1037);
    // With a shorter text, a copy cut off at 128 characters would go unnoticed.
    ASSERT_GT(text.size(), 128u);
    askYesNo(1037);
    EXPECT_EQ(lastBox().text, text);
}

TEST_F(MessagesTest, QuestionsAnswerWithTheButtonPressed) {
    // Answers are used up one per box: "no" for A, "cancel" for B. C finds none left and takes its
    // default, the third button.
    ASSERT_TRUE(ui.addAnswers("no\ncancel\n"));
    EXPECT_EQ(askYesNo("A?"), kAnswerNo);
    EXPECT_EQ(askOkCancel("B?"), kAnswerCancel);
    EXPECT_EQ(askYesNoCancel("C?", 0, kBoxDefaultThird), kAnswerCancel);   // unscripted: the default
}

TEST_F(MessagesTest, BoxThatCannotBeBuiltAnswersZero) {
    // Type 7 has no button set, so nothing reaches the host and the caller gets a value that
    // stands for no button.
    EXPECT_EQ(askUser(7, 0, "Odd?"), kAnswerNone);
    EXPECT_TRUE(ui.boxes().empty());
}

struct HelpTopicCase {
    const char* name;
    int running;
    std::function<void()> show;
    int whileUp;
};

TEST_F(MessagesTest, HelpTopicIsTheCurrentCommandWhileTheBoxIsUp) {
    // With command 513 running, a message or error without topic sets the number to 0, while a
    // question without topic leaves 513. A given topic replaces the number in both kinds.
    const HelpTopicCase cases[] = {
        {"message takes its topic", 513, [] { showMessage("C", "t", false, 812); }, 812},
        {"message without topic has none", 513, [] { showMessage("C", "t", false, 0); }, 0},
        {"error has no topic", 513, [] { showError("t"); }, 0},
        {"numbered error with topic", 0, [] { showErrorNumber(33, 561); }, 561},
        {"question takes its topic", 513, [] { askOkCancel("t", 1014); }, 1014},
        {"question without topic keeps the command", 513, [] { askYesNo("t"); }, 513},
        {"question outside any command", 0, [] { askYesNo("t"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.commandWhileUp.clear();
        ui.clear();
        // Lives for one pass of the loop, so each row starts from its own command. It is still in
        // scope at the last check, which therefore proves that the form itself put the number
        // back.
        CurrentCommandScope running(static_cast<int16_t>(c.running));
        c.show();
        ASSERT_EQ(ui.commandWhileUp.size(), 1u);
        EXPECT_EQ(ui.commandWhileUp[0], c.whileUp);
        EXPECT_EQ(lastBox().helpTopic, c.whileUp);
        EXPECT_EQ(currentCommand(), c.running);
    }
}

TEST_F(MessagesTest, CurrentCommandComesBackWhenTheBoxThrows) {
    CurrentCommandScope running(513);
    ui.throwInBox = true;
    EXPECT_THROW(askOkCancel("t", 1014), std::runtime_error);
    // The host noted 1014 before throwing. Afterwards 513 must be back, so the restore has to
    // happen during unwinding too.
    EXPECT_EQ(ui.commandWhileUp, std::vector<int>{1014});
    EXPECT_EQ(currentCommand(), 513);
}

TEST_F(MessagesTest, UnexpectedBoxLeavesTheCurrentCommandAlone) {
    CurrentCommandScope running(513);
    showUnexpected("t", "m", 1);
    // Unlike showError, which has 0 current while its box is up, showUnexpected leaves the running
    // number in place.
    EXPECT_EQ(ui.commandWhileUp, std::vector<int>{513});
}

}  // namespace
