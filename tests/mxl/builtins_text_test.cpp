// Texts from values on the status line, in the pause box and as strings;
// the value prompts of getInt, getWord and getTime.

#include <gtest/gtest.h>

#include "core/command_dispatch.h"
#include "core/text_forms.h"
#include "mxl/value_prompt.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// Keeps what the wait cursor and the current command were whenever the
// user was asked something.
class WatchingHost : public RecordingUiHost {
public:
    int messageBox(const MessageBoxSpec& box) override {
        waitDepths.push_back(waitDepth());
        return RecordingUiHost::messageBox(box);
    }
    DialogResult runDialog(const DialogRequest& request) override {
        waitDepths.push_back(waitDepth());
        commands.push_back(currentCommand());
        return RecordingUiHost::runDialog(request);
    }
    void setStatusText(std::string_view text) override {
        waitDepths.push_back(waitDepth());
        RecordingUiHost::setStatusText(text);
    }
    std::vector<int> waitDepths;
    std::vector<int> commands;
};

class TextTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        setUiHost(&host);
    }
    std::string errors() const {
        std::string all;
        for (const std::string& e : host.errors()) all += (all.empty() ? "" : "|") + e;
        return all;
    }
    void answer(std::string_view script) { ASSERT_TRUE(host.addAnswers(script)); }
    WatchingHost host;
};

std::string repeated(char c, size_t n) { return std::string(n, c); }

TEST_F(TextTest, MessageShowsTheValuesOnTheStatusLine) {
    EXPECT_EQ(run("(message \"Now at \" 5 (- 0 1) \" \" NIL)"), "NIL");
    ASSERT_GE(host.statusTexts().size(), 2u);
    EXPECT_EQ(host.statusTexts()[0], "Now at 5 65535  NIL");
    EXPECT_EQ(host.statusText(), "");   // the run's end clears it
}

// A 128-byte text: an argument that does not fit ends it, and the ones
// after it are not evaluated. A word needs room for 6 bytes.
TEST_F(TextTest, MessageStopsAtTheFirstValueThatDoesNotFit) {
    const std::string fits = repeated('a', 122);
    EXPECT_EQ(run("(do (int x 0) (message \"" + fits + "\" 5 (= x 1)) x)"), "0 ");
    EXPECT_EQ(host.statusTexts()[0], fits);
    const std::string room = repeated('a', 110);
    EXPECT_EQ(run("(do (int x 0) (message \"" + room + "\" 5 (= x 1)) x)"), "1 ");
    EXPECT_EQ(host.statusTexts()[2], room + "5 1 ");
    EXPECT_EQ(run("(message \"" + repeated('b', 128) + "\" 1)"), "NIL");
    EXPECT_EQ(host.statusTexts()[4], "");
}

TEST_F(TextTest, FormatMakesAStringOfUpTo255Bytes) {
    EXPECT_EQ(run("(format \"n=\" 5 \"/\" (- 0 1) \" \" NIL)"), "n=5 /65535  NIL");
    const std::string head = repeated('c', 250);
    EXPECT_EQ(run("(format \"" + head + "\" \"dd\" 7 \"e\")"), head + "dd");
    EXPECT_EQ(run("(do (string s (format 1 2)) (format s s))"), "1 2 1 2 ");
    EXPECT_EQ(errors(), "");
}

TEST_F(TextTest, PauseAsksOverTheArrowCursor) {
    answer("ok");
    EXPECT_EQ(run("(do (message 1) (pause \"Ready \" 2) (message 3) 9)"), "9 ");
    ASSERT_EQ(host.boxes().size(), 1u);
    const MessageBoxSpec& box = host.boxes()[0].box;
    EXPECT_EQ(box.caption, "MXL (pause)");
    EXPECT_EQ(box.text, "Ready 2 ");
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].number, kAnswerOk);
    EXPECT_EQ(box.buttons[1].number, kAnswerCancel);
    // message 1, the cleared line, the box, message 3, the run's end.
    EXPECT_EQ(host.statusTexts(), (std::vector<std::string>{"1 ", "", "3 ", ""}));
    EXPECT_EQ(host.waitDepths, (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(host.waitDepth(), 0);
}

TEST_F(TextTest, PauseCancelledStopsTheRun) {
    answer("cancel");
    EXPECT_EQ(run("(do (pause) (message 3))"), "#ERROR#");
    EXPECT_EQ(errors(), report(22, "User pressed Cancel"));
    EXPECT_EQ(host.waitDepth(), 0);
}

TEST_F(TextTest, GetIntPromptsWithTheVariablesValue) {
    answer("dialog ASKVALUE ok c257=7");
    EXPECT_EQ(run("(do (int v 3) (string p \"Count\") (+ (* (getInt v p 1 10) 100) v))"), "707 ");
    ASSERT_EQ(host.dialogs().size(), 1u);
    const DialogRequest& request = host.dialogs()[0];
    EXPECT_EQ(request.name, kValuePromptDialog);
    EXPECT_EQ(request.values, (std::map<std::string, std::string>{{"title", "MXL"},
                                                                  {"c256", "Count"},
                                                                  {"c257", "3"},
                                                                  {"kind", "1"},
                                                                  {"bound1", "1"},
                                                                  {"bound2", "10"},
                                                                  {"help", "562"}}));
    EXPECT_EQ(host.commands, std::vector<int>{562});
    EXPECT_EQ(currentCommand(), 0);
    EXPECT_EQ(host.waitDepths, (std::vector<int>{0, 1}));
}

TEST_F(TextTest, PromptsCancelledStopTheRun) {
    for (const char* text : {"(do (int v 3) (getInt v \"Count\" 1 10))", "(do (word v 3) (getWord v \"n\" 0 9))",
                             "(do (dword t 0) (getTime t \"At\"))"}) {
        host.clear();
        EXPECT_EQ(run(text), "#ERROR#") << text;
        EXPECT_EQ(errors(), report(22, "User pressed Cancel")) << text;
        EXPECT_EQ(host.waitDepth(), 0);
    }
}

TEST_F(TextTest, PromptRefusesAnEntryAndAsksAgain) {
    answer("dialog ASKVALUE ok c257=11\ndialog ASKVALUE ok c257=x\ndialog ASKVALUE ok c257=4");
    EXPECT_EQ(run("(do (int v 3) (getInt v \"Count\" 1 10) v)"), "4 ");
    EXPECT_EQ(errors(), "Number must be 1..10.\nPlease try again.|Number must be 1..10.\nPlease try again.");
    ASSERT_EQ(host.dialogs().size(), 3u);
    EXPECT_EQ(host.dialogs()[1].values.at("c257"), "11");
    EXPECT_EQ(host.dialogs()[2].values.at("c257"), "x");
}

TEST_F(TextTest, GetIntKeepsTheVariablesType) {
    answer("dialog ASKVALUE ok c257=-5");
    EXPECT_EQ(run("(do (long v 3) (getInt v \"n\" -10 10) (* v 10000))"), "-50000 ");
}

TEST_F(TextTest, GetIntArgumentsAreRangeChecked) {
    EXPECT_EQ(run("(do (long v -32768) (getInt v \"n\" 1 10))"), "#ERROR#");
    EXPECT_EQ(run("(do (int v 0) (getInt v \"n\" -32768 10))"), "#ERROR#");
    EXPECT_EQ(run("(do (int v 0) (getInt v 5 1 10))"), "#ERROR#");
    EXPECT_EQ(errors(), report(14, "Value out of range", "v") + "|" + report(14, "Value out of range", "-32768") +
                            "|" + report(10, "Types do not match", "5"));
    EXPECT_TRUE(host.dialogs().empty());
}

TEST_F(TextTest, GetWordTakesUnsignedValues) {
    answer("dialog ASKVALUE ok c257=70000\ndialog ASKVALUE ok c257=60000");
    EXPECT_EQ(run("(do (word v 65535) (getWord v \"n\" 100 65535) v)"), "60000 ");
    EXPECT_EQ(errors(), "Number must be 100..65535.\nPlease try again.");
    const DialogRequest& request = host.dialogs()[0];
    EXPECT_EQ(request.values.at("c257"), "65535");
    EXPECT_EQ(request.values.at("kind"), "8");
}

TEST_F(TextTest, GetTimeEntersMeasureBeatTick) {
    answer("dialog ASKVALUE ok c257=3:2:5\ndialog ASKVALUE ok c257=1:9:0");
    EXPECT_EQ(run("(do (dword t 480) (getTime t \"At\") t)"), "1085 ");
    EXPECT_EQ(host.dialogs()[0].values.at("c257"), "2:1:0");
    EXPECT_EQ(host.dialogs()[0].values.at("kind"), "2");
    EXPECT_EQ(run("(do (dword t 0) (getTime t \"At\"))"), "#ERROR#");
    EXPECT_EQ(errors(), "Invalid value.\nPlease try again.|" + report(22, "User pressed Cancel"));
}

TEST_F(TextTest, GetTimeUsesSmpteWhenTimesShowAsSmpte) {
    const bool before = setTimesAsSmpte(true);
    answer("dialog ASKVALUE ok c257=00:00:01:00");
    EXPECT_EQ(run("(do (dword t 0) (getTime t \"At\"))"), "240 ");
    EXPECT_EQ(host.dialogs()[0].values.at("kind"), "3");
    setTimesAsSmpte(before);
}

}  // namespace
