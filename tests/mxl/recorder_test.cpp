/*
 * Checks that commands carried out by the user are written down as MXL calls which do the same
 * when run again. A parameter block or a formatted text becomes one call, the kept calls form a
 * list, and recordedMacroProgram wraps them into a single (do ...) program. Several tests feed
 * that program back to the evaluator and compare what the handlers receive. The recorder's list,
 * its on/off switch and its listener are shared by the whole process, so the fixture resets them
 * around each test.
 */
#include "mxl/recorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/text_forms.h"
#include "mxl/command_arguments.h"
#include "mxl/evaluator.h"
#include "mxl/program_files.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

class RecorderTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        // Calls recorded by earlier tests in the same process would otherwise show up in calls().
        clearRecordedMacro();
        setMacroRecording(true);
    }
    void TearDown() override {
        clearRecordedMacro();
        setMacroRecording(true);
        // A test's listener may refer to that test's local variables, so it must not stay
        // installed.
        setMacroRecordListener(nullptr);
        MxlTest::TearDown();
    }
    static std::vector<std::string> calls() { return recordedMacroCalls(); }
};

// Makes one entry of a parameter block. Both the number and the text can be given for any kind, so
// a case can also pair a kind with a value it cannot write.
BindingEntry entry(int16_t kind, int32_t value, std::string text = {}) {
    BindingEntry e;
    e.controlId = 100;
    e.kind = kind;
    e.value = value;
    e.text = std::move(text);
    // A radio group also needs its two bounds; the other kinds keep the default ones.
    if (kind == kBindRadioGroup) {
        e.bound1 = 200;
        e.bound2 = 203;
    }
    return e;
}

// A parameter block of every kind a macro call can carry, with values at
// the edges of what each kind reads back.
std::vector<BindingEntry> everyKind() {
    // The replay test changes entry 0 as a text and entry 1 as a number by their position, so
    // these two must stay in front.
    return {entry(kFormText, 0, "Piano; left hand (2)"),
            entry(kFormNumber, -32767),
            entry(kFormMbt, 0),
            entry(kFormSmpte, -1),   // dword 4294967295
            entry(kFormPitch, 139),
            entry(kFormTransposition, -12),
            entry(kFormWideNumber, 32767),
            entry(kFormHex, 65535),
            entry(kFormUnsigned, 0),
            entry(kFormDuration, 480),
            entry(kFormTimeAmount, -2147483647),
            entry(kFormTime, 0x00FFFFFF),
            entry(kBindTrackList, 255),
            entry(kBindCheckBox, 1),
            entry(kBindRadioGroup, 3),
            entry(kFormText, 0, "")};
}

// ---- the call of a parameter block -----------------------------------------------------

TEST_F(RecorderTest, ABlockIsItsNameAndItsValuesInTableOrder) {
    // The kind decides how the same 32 bits are written: -1 as SMPTE gives the unsigned
    // 4294967295, while a plain number keeps its sign. Nothing but the order links a value to its
    // entry, because the call carries no names.
    EXPECT_EQ(commandBlockCall("EditQuantize", everyKind()),
              "(EditQuantize \"Piano; left hand (2)\" -32767 0 4294967295 139 -12 32767 65535 0 480 "
              "-2147483647 16777215 255 1 3 \"\")");
    EXPECT_EQ(commandBlockCall("TrackClone", {}), "(TrackClone)");
}

// One value that would not read back the same drops the whole call. A call with a gap would shift
// the later values, since they are matched by position.
TEST_F(RecorderTest, ABlockWithAValueNoCallCanCarryIsNotWritten) {
    const struct {
        BindingEntry entry;
        const char* why;
    } cases[] = {
        {entry(kFormText, 0, "say \"hi\""), "a double quote ends an MXL string"},
        {entry(kFormText, 0, "two\nlines"), "a string ends with its line"},
        {entry(kFormText, 0, std::string("nul\0byte", 8)), "a zero byte ends the text"},
        {entry(kFormNumber, -32768), "int reads back -32767..32767"},
        {entry(kBindCheckBox, 32768), "int reads back -32767..32767"},
        {entry(kFormUnsigned, 65536), "word reads back 0..65535"},
        {entry(kFormDuration, -1), "word reads back 0..65535"},
        {entry(kFormTimeAmount, INT32_MIN), "long reads back from -2147483647"},
        {entry(kFormTempo, 12000), "tempo takes no macro argument"},
        {entry(kFormTempoRatio, 64), "tempo ratio takes no macro argument"},
        {entry(kFormMultiLine, 0, "x"), "the dialog's own control"},
        {entry(kBindOwnControl18, 0), "the dialog's own control"},
        {entry(-1, 0), "no such kind"},
    };
    for (const auto& c : cases) {
        // The good entry in front shows that nothing is written up to the point of failure: the
        // result is empty and not "(EditSlide 1".
        std::vector<BindingEntry> table = {entry(kFormNumber, 1), c.entry};
        EXPECT_EQ(commandBlockCall("EditSlide", table), "") << c.why;
        recordCommandBlock("EditSlide", table);
    }
    EXPECT_TRUE(calls().empty());
}

// ---- replaying ------------------------------------------------------------------------------

// The values EditQuantize's macro path read, one table per call.
std::vector<BindingEntry> blockShape;
// Global because the command handler is a plain function and cannot carry state of its own.
std::vector<std::vector<BindingEntry>> replayed;

// Stands in for the macro side of a command: it reads the call's arguments into a table of the
// expected kinds and keeps the table for comparison.
MxlValue* quantizeMacroPath(int n, uint16_t, MxlValue* result, MxlContext* context, MxlList* list) {
    std::vector<BindingEntry> filled = blockShape;
    // The kinds stay, since they tell fillCommandArguments how to read each argument. The values
    // are wiped, so that a match later can come only from the call and not from the copied table.
    for (BindingEntry& e : filled) {
        e.value = 0;
        e.text.clear();
    }
    fillCommandArguments(n, *list, *context, filled);
    replayed.push_back(filled);
    *result = MxlValue::ofInt(1);
    return result;
}

TEST_F(RecorderTest, ARecordedBlockReplaysToTheSameCall) {
    blockShape = everyKind();
    replayed.clear();
    ASSERT_TRUE(setCommandHandler("EditQuantize", quantizeMacroPath));

    recordCommandBlock("EditQuantize", blockShape);
    // The second block differs in two entries, so mixed-up or repeated calls would be noticed.
    std::vector<BindingEntry> second = blockShape;
    second[1].value = 5;
    second[0].text = "other";
    recordCommandBlock("EditQuantize", second);
    ASSERT_EQ(calls().size(), 2u);

    // Both calls ran, yet there is one "1 ", because the program is a single (do ...) whose value
    // is that of its last call.
    EXPECT_EQ(run(recordedMacroProgram()), "1 ");
    EXPECT_EQ(boxes(), "");
    // Stops here if a call is missing, since the loop below indexes both tables.
    ASSERT_EQ(replayed.size(), 2u);
    for (size_t call = 0; call < 2; ++call) {
        const std::vector<BindingEntry>& original = call == 0 ? blockShape : second;
        for (size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(replayed[call][i].value, original[i].value) << "call " << call << " entry " << i;
            EXPECT_EQ(replayed[call][i].text, original[i].text) << "call " << call << " entry " << i;
        }
    }
}

// The calls must form one expression: a run reads no more than three parts from a program, so
// loose calls after the third would be lost.
TEST_F(RecorderTest, TheRecordedProgramRunsEveryCallInOrderAsOneFirstPart) {
    static std::vector<int> order;
    order.clear();
    ASSERT_TRUE(setCommandHandler("ResetFilter", [](int, uint16_t, MxlValue* r, MxlContext*, MxlList* list) {
        // Element 0 is the command's name, so 1 is the first argument, here the running number of
        // the call.
        order.push_back(list->evalInt(1, -32767, 32767));
        return r;
    }));
    // More calls than one list may hold.
    const int count = 600;
    // splitList takes at most 255 elements, so 600 calls placed directly in one list could not
    // run.
    for (int i = 0; i < count; ++i) recordMacroText("(ResetFilter %d %d)", i, 1);
    ASSERT_EQ(calls().size(), size_t(count));
    EXPECT_EQ(calls()[7], "(ResetFilter 7 1)");

    run(recordedMacroProgram());
    EXPECT_EQ(boxes(), "");
    ASSERT_EQ(order.size(), size_t(count));
    // A fatal check, so one call out of order gives one failure and not hundreds.
    for (int i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(RecorderTest, TheProgramStaysWithinTheProgramFileLimit) {
    const std::string filler(200, 'x');
    // A call takes 12 + 204 + 5 = 221 bytes, so a thousand of them come to about 221,000, far more
    // than a program file may hold.
    for (int i = 0; i < 1000; ++i) recordMacroText("(TrackName \"%s%04d\" -1)", filler.c_str(), i);
    const std::string program = recordedMacroProgram();
    EXPECT_LT(program.size(), kMxlFileLimit);
    // A line of the program is well under 300 bytes, so a gap this small shows that no more old
    // calls were dropped than the limit required.
    EXPECT_GT(program.size(), kMxlFileLimit - 300);
    // The oldest calls gave way; the newest is there.
    EXPECT_EQ(calls().back(), "(TrackName \"" + filler + "0999\" -1)");
    EXPECT_NE(calls().front(), "(TrackName \"" + filler + "0000\" -1)");
}

// ---- what is kept ---------------------------------------------------------------------------

TEST_F(RecorderTest, FormatsAreFilledWithTheirValues) {
    recordMacroText("(TrackLoop %d %d)", 3, -1);
    recordMacroText("(= From %lu)", 1920lu);
    recordMacroText("(FileOpen \"%s\")", "/music/a b.wrk");
    // Blanks and line ends around a call are trimmed, so this is kept as "(GotoSearchNext)".
    recordMacroText(std::string("  (GotoSearchNext)\n"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"(TrackLoop 3 -1)", "(= From 1920)",
                                                 "(FileOpen \"/music/a b.wrk\")", "(GotoSearchNext)"}));
    EXPECT_EQ(recordedMacroProgram(),
              "(do\n  (TrackLoop 3 -1)\n  (= From 1920)\n  (FileOpen \"/music/a b.wrk\")\n"
              "  (GotoSearchNext)\n)\n");
}

TEST_F(RecorderTest, TextsThatWouldNotReadBackAsOneCallAreDropped) {
    // In turn: nothing at all, no list, an open list, a surplus parenthesis, two lists, a quote
    // inside a string, a line break inside a string, and a comment. The texts pass as string
    // views, so no format is filled in.
    for (std::string_view text : {"", "TrackLoop 3 -1", "(TrackLoop 3", "(TrackLoop 3 -1))",
                                  "(TrackLoop 3 -1) (TrackLoop 4 -1)", "(TrackName \"a\"b\" 1)",
                                  "(TrackName \"two\nlines\" 1)", "(TrackLoop 3 ; comment\n -1)"})
        recordMacroText(text);
    EXPECT_TRUE(calls().empty());
    // Inside a string, parentheses and semicolons are plain text.
    recordMacroText("(TrackName \"(a; b\" 1)");
    EXPECT_EQ(calls(), std::vector<std::string>{"(TrackName \"(a; b\" 1)"});
}

// Without this rule, replaying a macro would record its own commands again and the macro would
// grow with every run.
TEST_F(RecorderTest, CallsMadeWhileAMacroRunsAreIgnored) {
    ASSERT_TRUE(setCommandHandler("EditSlide", [](int, uint16_t, MxlValue* r, MxlContext*, MxlList*) {
        // The handler tries a formatted text, a ready text and a parameter block, because all
        // three ways in must check for a running macro.
        recordMacroText("(TrackLoop %d %d)", 2, 0);
        recordMacroText(std::string("(GotoSearchNext)"));
        const BindingEntry block[] = {entry(kFormNumber, 4)};
        recordCommandBlock("EditSlide", block);
        return r;
    }));
    run("(EditSlide)");
    // No message means that the handler did run, so the empty list below is not the result of a
    // failed call.
    EXPECT_EQ(boxes(), "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(RecorderTest, RecordingOffDropsCallsAndTheListenerHearsWhatIsKept) {
    std::vector<std::string> heard;
    // The listener is told about a call when it is kept, so the heard calls must match the
    // recorded ones in text and order.
    setMacroRecordListener([&](std::string_view call) { heard.emplace_back(call); });
    // Switching off affects formatted texts and parameter blocks alike, and what happens meanwhile
    // is not added later.
    setMacroRecording(false);
    recordMacroText("(TrackLoop %d %d)", 1, 0);
    const BindingEntry block[] = {entry(kBindCheckBox, 1)};
    recordCommandBlock("EditCopy", block);
    EXPECT_TRUE(calls().empty());
    setMacroRecording(true);
    recordCommandBlock("EditCopy", block);
    recordMacroText("(x");   // dropped: not heard
    EXPECT_EQ(heard, std::vector<std::string>{"(EditCopy 1)"});
    EXPECT_EQ(calls(), heard);
    clearRecordedMacro();
    // With no calls the program is still a complete list, so it can be saved and read like any
    // other.
    EXPECT_EQ(recordedMacroProgram(), "(do\n)\n");
}

}  // namespace
