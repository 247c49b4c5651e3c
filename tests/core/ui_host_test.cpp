/*
 * Exercises a user-interface host that needs no screen: what it prints, what it records and which
 * answer it gives to a box or dialog. A test queues script lines with addAnswers, then raises
 * boxes through the free functions or on the host itself, and reads back answer codes and kept
 * lists. The fixture installs its own host as the global one, so both routes end in the same
 * records. Entries are used up as they are taken, so the order of calls decides what later ones
 * return.
 */
#include "core/ui_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/messages.h"

namespace {

// A headless host whose printed lines are kept.
class PrintingHost : public HeadlessUiHost {
public:
    // The callback captures this, so the host must stay at one address for as long as it can
    // print; as a member of the fixture it does.
    PrintingHost() { setOutput([this](const std::string& line) { lines.push_back(line); }); }
    std::vector<std::string> lines;
};

class UiHostTest : public ::testing::Test {
protected:
    // Free functions such as showError reach the host through this global pointer. TearDown clears
    // it before the member is destroyed, so it does not dangle between tests.
    void SetUp() override { setUiHost(&ui); }
    void TearDown() override { setUiHost(nullptr); }
    PrintingHost ui;
};

MessageBoxSpec questionYesNoCancel(std::string_view text) {
    return questionBox(kBoxYesNoCancel, 0, text, 0);
}

TEST_F(UiHostTest, BoxesPrintAsCaptionAndText) {
    showError("Disk full.");
    askYesNo("Save changes?");
    showUnexpected("Bad slot", "tracks", 7);
    EXPECT_EQ(ui.lines, (std::vector<std::string>{"Error: Disk full.", "Lumeno: Save changes?",
                                                  "Unexpected situation: Bad slot\ntracks: 7"}));
}

TEST_F(UiHostTest, WithoutTraceOnlyBoxesArePrinted) {
    ui.setStatusText("Playing");
    ui.beep(BeepKind::plain);
    ui.openProgress("Load", true);
    ui.drawProgress(3);
    ui.closeProgress();
    EXPECT_TRUE(ui.lines.empty());
}

TEST(HeadlessUiHost, QuietHostPrintsNothingButKeepsEverything) {
    HeadlessUiHost quiet(true);
    std::vector<std::string> lines;
    quiet.setOutput([&](const std::string& line) { lines.push_back(line); });
    // Trace is switched on to show that quiet wins over it: no line reaches the callback, yet the
    // error text and the status are still recorded.
    quiet.setTrace(true);
    quiet.messageBox(errorBox("x"));
    quiet.setStatusText("y");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(quiet.errors(), std::vector<std::string>{"x"});
    EXPECT_EQ(quiet.statusText(), "y");
}

TEST_F(UiHostTest, TraceWritesJsonLines) {
    ui.setTrace(true);
    ASSERT_TRUE(ui.addAnswers("no\n"));
    // The queued "no" is taken here. Help number 104 adds a fourth button and a "help" field to
    // the traced line; the error box below has neither.
    askYesNoCancel("Save \"Song\"?\nNow", 104);
    // The plain beep expected between the two box lines belongs to this call, which sounds it
    // before its box is written.
    showError("Tab\there");
    ui.setStatusText("Auto-save in progress...");
    ui.beep(BeepKind::exclamation);
    ui.openProgress("Trans\\pose", true);
    ui.drawProgress(42);
    ui.closeProgress();
    ui.openOngoing("Wait", false);
    ui.setOngoingText("Play a note");
    ui.closeOngoing();
    ui.runDialog({"EVTFILT", {}});
    const std::vector<std::string> expected = {
        R"({"box":{"caption":"Lumeno","text":"Save \"Song\"?\nNow","icon":"question",)"
        R"("buttons":["yes","no","cancel","help"],"default":"yes","help":104,"answer":"no"}})",
        R"({"beep":"plain"})",
        R"({"box":{"caption":"Error","text":"Tab\there","icon":"exclamation",)"
        R"("buttons":["ok"],"default":"ok","answer":"ok"}})",
        R"({"status":"Auto-save in progress..."})",
        R"({"beep":"exclamation"})",
        R"({"progress":{"caption":"Trans\\pose","cancellable":true}})",
        R"({"progress":42})",
        R"({"progress":null})",
        R"({"ongoing":{"title":"Wait"}})",
        R"({"ongoing":{"text":"Play a note"}})",
        R"({"ongoing":null})",
        R"({"dialog":{"name":"EVTFILT","result":0}})",
    };
    EXPECT_EQ(ui.lines, expected);
}

TEST(JsonString, EscapesWhatJsonRequires) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\nb\r\tc", R"("a\nb\r\tc")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f\b\f", R"("\u0001\u001f\b\f")"},
        {"/ \x7f", "\"/ \x7f\""},
        {"Line\xC2\xB6" "end", "\"Line\xC2\xB6" "end\""},   // UTF-8 passes as it is
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(jsonString(text), json);
}

TEST_F(UiHostTest, ScriptedAnswersAreUsedInOrderThenDefaults) {
    // Comment lines and blank lines add no entry, and spaces around a word are dropped, so these
    // five lines leave three answers.
    ASSERT_TRUE(ui.addAnswers("# answers\nno\n\n  cancel  \nyes\n"));
    EXPECT_EQ(ui.pendingAnswers(), 3u);
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("1")), kAnswerNo);
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("2")), kAnswerCancel);
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("3")), kAnswerYes);
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("4")), kAnswerYes);   // the default
    EXPECT_EQ(ui.messageBox(questionBox(kBoxYesNoCancel | kBoxDefaultThird, 0, "5", 0)), kAnswerCancel);
    ASSERT_EQ(ui.boxes().size(), 5u);
    EXPECT_EQ(ui.boxes()[1].answer, kAnswerCancel);
}

TEST_F(UiHostTest, PatternAnswersWaitForTheirBox) {
    ASSERT_TRUE(ui.addAnswers("Delete bank=no\nyes\nLumeno=cancel\n"));
    // The oldest entry waits for "Delete bank", which this box lacks, so it is passed over but
    // stays queued, and the bare "yes" behind it is taken.
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("Save changes?")), kAnswerYes);
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("Delete bank?")), kAnswerNo);   // by text
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("Anything")), kAnswerCancel);   // by caption
    EXPECT_EQ(ui.pendingAnswers(), 0u);
}

TEST_F(UiHostTest, AnswerTheBoxDoesNotOfferIsUsedUpForTheDefault) {
    ASSERT_TRUE(ui.addAnswers("retry\nno\n"));
    // "retry" is not offered by a Yes/No box, so it is dropped and the default, the second button,
    // answers. The one entry still pending proves that the result did not come from the queued
    // "no". The OK/Cancel box below then uses up that "no" in the same way.
    EXPECT_EQ(ui.messageBox(questionBox(kBoxYesNo | kBoxDefaultSecond, 0, "q", 0)), kAnswerNo);
    EXPECT_EQ(ui.pendingAnswers(), 1u);
    EXPECT_EQ(ui.messageBox(questionBox(kBoxOkCancel, 0, "q", 0)), kAnswerOk);
}

TEST_F(UiHostTest, DefaultNeverAnswersHelp) {
    // Help is the second button and the default; it would leave the box open.
    const MessageBoxSpec box = buildMessageBox("C", "t", kBoxOk | kBoxDefaultSecond, kBoxFlagHelp, 5);
    ASSERT_EQ(box.defaultButton, kAnswerHelp);
    EXPECT_EQ(ui.messageBox(box), kAnswerOk);
}

TEST_F(UiHostTest, BoxWithoutButtonsIsNotShown) {
    EXPECT_EQ(ui.messageBox(buildMessageBox("C", "t", 9, 0, 0)), kAnswerNone);
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_TRUE(ui.lines.empty());
}

TEST_F(UiHostTest, BadScriptLinesAreRefusedWholesale) {
    // The first script opens with a valid "yes", so the count of zero pending answers after the
    // loop shows that one bad line discards the good ones too.
    const char* bad[] = {
        "yes\nmaybe\n",          "=yes\n",          "Save=help\n",
        "dialog EVTFILT\n",      "dialog X later\n", "dialog X ok c702\n",
        "dialog X ok \"c7=a\n",  "progress cancel\n", "progress cancel 101\n",
        "progress stop 5\n",     "ongoing later\n",
    };
    for (const char* script : bad) {
        std::string error;
        EXPECT_FALSE(ui.addAnswers(script, &error)) << script;
        EXPECT_NE(error.find("line "), std::string::npos) << script;
    }
    EXPECT_EQ(ui.pendingAnswers(), 0u);
    std::string error;
    ASSERT_FALSE(ui.addAnswers("yes\nno\nperhaps", &error));
    EXPECT_EQ(error, "line 3: cannot read \"perhaps\"");
}

TEST_F(UiHostTest, AnswersLoadFromAFile) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "answers.txt";
    {
        // The inner block closes the stream, which flushes the text before loadAnswers opens the
        // file. The carriage returns must not end up in the answer words.
        std::ofstream file(path);
        file << "no\r\nok\r\n";
    }
    std::string error;
    ASSERT_TRUE(ui.loadAnswers(path.string(), &error)) << error;
    EXPECT_EQ(askYesNo("q"), kAnswerNo);
    EXPECT_EQ(askOkCancel("q"), kAnswerOk);
    std::filesystem::remove(path);
    EXPECT_FALSE(ui.loadAnswers(path.string(), &error));
    EXPECT_NE(error.find("answers.txt"), std::string::npos);
}

TEST_F(UiHostTest, DialogsAreCancelledUnlessScripted) {
    ASSERT_TRUE(ui.addAnswers("dialog evtfilt ok c702=\"two words\" c5136=1\n"
                              "dialog TRANSPOSE 3\n"));
    // The entry is found although the script spells the name in lower case. Scripted values are
    // laid over the given ones: c702 changes, c900 stays, and c5136 appears without having been
    // passed in.
    DialogResult first = ui.runDialog({"EVTFILT", {{"c702", "old"}, {"c900", "5"}}});
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.values, (std::map<std::string, std::string>{
                                {"c702", "two words"}, {"c900", "5"}, {"c5136", "1"}}));
    EXPECT_EQ(ui.runDialog({"EVTFILT", {}}).result, 0);   // its entry was used up
    EXPECT_EQ(ui.runDialog({"MARKER", {}}).result, 0);
    EXPECT_EQ(ui.runDialog({"TRANSPOSE", {}}).result, 3);
    ASSERT_EQ(ui.dialogs().size(), 4u);
    // The log keeps the values the dialog was opened with, not those the script returned.
    EXPECT_EQ(ui.dialogs()[0].values.at("c702"), "old");
}

TEST_F(UiHostTest, QuotedDialogValuesKeepEscapes) {
    ASSERT_TRUE(ui.addAnswers(R"(dialog NAME ok "c1=say \"hi\"" c2=a\b)"));
    const DialogResult result = ui.runDialog({"NAME", {}});
    EXPECT_EQ(result.values.at("c1"), "say \"hi\"");
    EXPECT_EQ(result.values.at("c2"), "a\\b");   // outside quotes a backslash is kept
}

TEST_F(UiHostTest, AnswerKindsDoNotTakeEachOthersEntries) {
    ASSERT_TRUE(ui.addAnswers("dialog X ok\nprogress cancel 10\nongoing wait\nno\n"));
    // The plain "no" is last in the queue, yet the box reaches past the three entries meant for
    // other kinds and leaves them pending.
    EXPECT_EQ(ui.messageBox(questionYesNoCancel("q")), kAnswerNo);
    EXPECT_EQ(ui.pendingAnswers(), 3u);
    ui.openProgress("p", false);   // only a cancellable box takes a cancel entry
    EXPECT_EQ(ui.pendingAnswers(), 3u);
    ui.openProgress("p", true);
    EXPECT_EQ(ui.pendingAnswers(), 2u);
}

TEST_F(UiHostTest, ErrorAndUnexpectedBoxesAreKeptForTests) {
    uiHost().showError("Out of memory.");
    uiHost().showUnexpected("Track number out of range", "song_lifecycle", 12);
    showMessage("Notice", "Not an error", false, 0);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(ui.unexpected(), std::vector<std::string>{"Track number out of range\nsong_lifecycle: 12"});
    EXPECT_EQ(ui.boxes().size(), 3u);
    EXPECT_EQ(ui.beeps().size(), 1u);   // the error's
    ui.clear();
    EXPECT_TRUE(ui.errors().empty());
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(UiHostTest, StatusTextsAndTitleAreKept) {
    ui.setStatusText("Playing");
    ui.setStatusText("");
    ui.setTitle("Lumeno - SONG.WRK ");
    EXPECT_EQ(ui.statusTexts(), (std::vector<std::string>{"Playing", ""}));
    EXPECT_EQ(ui.statusText(), "");
    EXPECT_EQ(ui.title(), "Lumeno - SONG.WRK ");
}

}  // namespace
