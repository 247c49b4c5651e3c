// Runs as a whole: the three parts, the return text, one run at a time, the
// undo hook, the user break, the heap budget and the error reports.

#include <pthread.h>

#include <gtest/gtest.h>

#include "core/command_dispatch.h"
#include "mxl/errors.h"
#include "mxl/evaluator.h"
#include "mxl/heap.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// ResetFilter serves as a way into a running program: a test replaces its handler and can then
// look at the state, or try something, while the run is active.
class RunTest : public MxlTest {
protected:
    // Makes (ResetFilter 0 0) run `body` inside the run.
    void onCall(MxlValue* (*body)(int, uint16_t, MxlValue*, MxlContext*, MxlList*)) {
        ASSERT_TRUE(setCommandHandler("ResetFilter", body));
    }
};

// ---- the three parts and the return text ----------------------------------------

TEST_F(RunTest, FirstAndThirdPartsGiveTheReturnText) {
    // The second part's 0 does not appear, because the return text is made from the first and
    // third parts.
    EXPECT_EQ(run("5\n0\n(+ 3 4)\n"), "5 7 ");
    EXPECT_EQ(boxes(), "");
}

TEST_F(RunTest, TextAfterTheThirdPartIsNotRead) {
    // The fourth line is an open list and would show a message if it were read, so the empty box
    // list proves that it is not.
    EXPECT_EQ(run("1\n0\n3\n(nosuch\n"), "1 3 ");
    EXPECT_EQ(boxes(), "");
}

TEST_F(RunTest, EmptyProgramShowsUnexpectedEnd) {
    EXPECT_EQ(run("  ; nothing\n"), "");
    EXPECT_EQ(boxes(), "Unexpected end of file");
}

TEST_F(RunTest, UnbalancedLaterPartEndsTheProgram) {
    // A part that cannot be read ends the program but is not an MXL error, so the text of the
    // first part stays and is not replaced by "#ERROR#".
    EXPECT_EQ(run("5\n(do\n"), "5 ");
    EXPECT_EQ(boxes(), "missing one or more closing parentheses");
}

TEST_F(RunTest, ErrorReturnsErrorTextAndShowsOneReport) {
    // The error discards what was already collected: the "5 " of the first part is gone.
    EXPECT_EQ(run("5\n0\n(nosuch)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(4, "Unknown procedure", "nosuch"));
}

TEST_F(RunTest, BufferKeepsToItsSize) {
    // Filled with a visible character, so that a missing end mark or untouched bytes would show in
    // the comparison.
    char buffer[8] = "xxxxxxx";
    // A value without enough room is skipped and not cut, and the later parts still get their
    // turn. With 7 bytes free the word is written, while the 6 bytes left after "5 " in the next
    // run are not enough.
    EXPECT_EQ(runMxlText("70000\n0\n5", buffer, 7), 1);
    EXPECT_STREQ(buffer, "5 ");   // the dword needs 12 bytes of room, the word 6
    EXPECT_EQ(runMxlText("5\n0\n6", buffer, 8), 1);
    EXPECT_STREQ(buffer, "5 ");   // "6 " would leave no room
    EXPECT_EQ(runMxlText("(exit)", buffer, 8), 1);
    // The error text has 7 characters and fills the 8 bytes exactly with its end mark. Unlike a
    // value it is cut when room is short: 4 bytes hold "#ER".
    EXPECT_STREQ(buffer, "#ERROR#");
    EXPECT_EQ(runMxlText("(exit)", buffer, 4), 1);
    EXPECT_STREQ(buffer, "#ER");
    // A caller that wants no text may pass no buffer, and the program still runs.
    EXPECT_EQ(runMxlText("5", nullptr, 0), 1);
}

TEST_F(RunTest, StatusLineClearedAndWaitCursorShownForTheRun) {
    static int depthInside = -1;
    onCall([](int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
        // The cast relies on the fixture having installed its HeadlessUiHost as the global host.
        depthInside = static_cast<HeadlessUiHost&>(uiHost()).waitDepth();
        return result;
    });
    ui.setStatusText("busy");
    // The handler returns the result untouched, which reads as NIL, written without the blank that
    // follows a number.
    EXPECT_EQ(run("(ResetFilter 0 0)"), "NIL");
    // Measured inside the run: 1 there and 0 afterwards shows that the wait cursor is set once and
    // taken back.
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(ui.waitDepth(), 0);
    EXPECT_EQ(ui.statusText(), "");
}

// ---- one run at a time and its undo step ---------------------------------------------

struct UndoCall {
    uint16_t command;
    int16_t track;
    uint32_t from, thru;
    bool operator==(const UndoCall&) const = default;
};
// Globals, because the undo hook is a plain function. A test must reset both before installing the
// hook, since they keep the values of the test before.
std::vector<UndoCall> undoCalls;
bool undoAnswer = true;

// Notes the request and returns the answer the test has chosen; false refuses the undo step.
bool recordUndo(uint16_t command, int16_t track, uint32_t from, uint32_t thru) {
    undoCalls.push_back({command, track, from, thru});
    return undoAnswer;
}

TEST_F(RunTest, EachRunRecordsOneUndoStepForTheWholeSong) {
    undoCalls.clear();
    undoAnswer = true;
    setMxlUndoHook(recordUndo);
    EXPECT_EQ(run("(do (= From 5) 1)\n0\n2"), "1 2 ");
    // One step covers all three parts and is requested for track -1 and the range 0 to 0xFFFFFF,
    // no matter what the program changes.
    EXPECT_EQ(undoCalls, (std::vector<UndoCall>{{516, -1, 0, 0xFFFFFF}}));
}

// The hook is asked before anything is evaluated, so a refusal leaves the result and the From time
// as they were. The running flag must be clear again too, or every later run would be refused as
// nested.
TEST_F(RunTest, RefusedUndoStepMeansNoRun) {
    undoCalls.clear();
    undoAnswer = false;
    setMxlUndoHook(recordUndo);
    std::string result = "before";
    EXPECT_EQ(runMxlText("(= From 5)", &result), 0);
    EXPECT_EQ(result, "before");
    EXPECT_EQ(ctx().fromTime, 0u);
    EXPECT_FALSE(isMxlRunning());
    EXPECT_EQ(undoCalls.size(), 1u);
}

TEST_F(RunTest, RunInsideARunIsRefusedWithoutAnUndoStep) {
    static int nested = -1;
    static bool runningInside = false;
    undoCalls.clear();
    undoAnswer = true;
    setMxlUndoHook(recordUndo);
    onCall([](int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
        runningInside = isMxlRunning();
        std::string inner = "untouched";
        // The nested run returns 0 and leaves `inner` alone. Handing that text back as the call's
        // value makes it visible in the outer run's result.
        nested = runMxlText("(= From 99)", &inner);
        *result = MxlValue::ofString(inner);
        return result;
    });
    EXPECT_EQ(run("(ResetFilter 0 0)"), "untouched");
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(isMxlRunning());
    EXPECT_EQ(ctx().fromTime, 0u);
    // The one step belongs to the outer run: the check for a running program comes before the
    // hook.
    EXPECT_EQ(undoCalls.size(), 1u);
}

// ---- commands ------------------------------------------------------------------------------

class PlayingFrame : public FrameActions {
public:
    // Offers Play and nothing else; a command whose action the frame does not provide is treated
    // as disabled.
    bool provides(FrameAction action) const override { return action == FrameAction::Play; }
    void play() override { ++plays; }
    int plays = 0;
};

TEST_F(RunTest, FrameCommandRunsAndGivesZero) {
    PlayingFrame frame;
    setFrameActions(&frame);
    EXPECT_EQ(run("(Play)"), "0 ");
    // The frame is a local object, so its pointer must be withdrawn before the test ends.
    setFrameActions(nullptr);
    EXPECT_EQ(frame.plays, 1);
    EXPECT_EQ(boxes(), "");
}

// No frame is installed here, so Play has nothing to carry it out.
TEST_F(RunTest, CommandWithoutItsWorkIsDisabled) {
    EXPECT_EQ(run("(Play)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(24, "Command is disabled on the menu", "Play"));
}

TEST_F(RunTest, CommandCountCheckedFirst) {
    // Both errors apply, since no frame is installed either. Code 3 and not 24 shows that the
    // arguments are counted before the command is looked up in the frame.
    EXPECT_EQ(run("(Play 1)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(3, "Wrong number of arguments", "Play"));
}

// ---- the user break -------------------------------------------------------------------------

TEST_F(RunTest, BreakAsksAndOkGoesOn) {
    // A request made before the run stays pending until the evaluator looks for it. No answer is
    // queued, so the host answers OK and the run goes on.
    requestMxlBreak();
    EXPECT_EQ(run("(+ 2 3)"), "5 ");
    ASSERT_EQ(ui.boxes().size(), 1u);
    const MessageBoxSpec& box = ui.boxes()[0].box;
    EXPECT_EQ(box.caption, "");
    EXPECT_EQ(box.text, "");
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0].number, kAnswerOk);
    EXPECT_EQ(box.buttons[1].number, kAnswerCancel);
    // Seen once: the next run does not ask again.
    EXPECT_EQ(run("1"), "1 ");
    EXPECT_EQ(ui.boxes().size(), 1u);
}

TEST_F(RunTest, BreakCancelStopsTheRun) {
    ASSERT_TRUE(ui.addAnswers("cancel"));
    requestMxlBreak();
    EXPECT_EQ(run("(do (= From 7) 1)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(22, "User pressed Cancel"));
    // The break is noticed before the assignment is evaluated, so From keeps its old value.
    EXPECT_EQ(ctx().fromTime, 0u);
}

int polls = 0;
// True on the third call alone, as for one key press, so the question appears once however often
// the poll is called afterwards.
bool escapeOnThirdPoll() { return ++polls == 3; }

TEST_F(RunTest, PollSeesEscapeDuringALongLoop) {
    polls = 0;
    setMxlBreakPoll(escapeOnThirdPoll);
    EXPECT_EQ(run("(do (long i 0) (while (< i 5000) (++ i)) i)"), "5000 ");
    EXPECT_EQ(ui.boxes().size(), 1u);
    // A poll count above 10 shows that the loop keeps asking while it runs, and not just at its
    // start.
    EXPECT_GT(polls, 10);

    polls = 0;
    ASSERT_TRUE(ui.addAnswers("cancel"));
    // The loop has no end of its own, so the cancelled question is the only way out. The count of
    // 3 shows that polling stops with it.
    EXPECT_EQ(run("(while TRUE 0)"), "#ERROR#");
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(boxes(), report(22, "User pressed Cancel"));
}

// ---- the heap budget -------------------------------------------------------------------------

std::string declarations(int count, size_t length) {
    // For a count of 3 the program reads (do (string s0 "...") (string s1 s0) (string s2 s0) 1).
    const std::string text(length, 's');
    std::string program = "(do (string s0 \"" + text + "\")";
    for (int i = 1; i < count; ++i) program += " (string s" + std::to_string(i) + " s0)";
    return program + " 1)";
}

TEST_F(RunTest, LiveStringsCountAgainstTheBudget) {
    // Five strings take 15,000 bytes and fit; the 25 below would take 75,000 and do not.
    EXPECT_EQ(run(declarations(5, 3000)), "1 ");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(run(declarations(25, 3000)), "#ERROR#");
    EXPECT_EQ(boxes(), report(7, "Out of memory"));
    // A run that fails must give back what it allocated, or the next one would start with a
    // smaller budget.
    EXPECT_EQ(mxlHeapInUse(), 0u);
}

TEST_F(RunTest, StringsNoLongerHeldAreFreed) {
    // Every fetch of s copies its 3000 bytes; a million bytes are fetched.
    const std::string program =
        "(do (string s \"" + std::string(3000, 'x') + "\") (long i 0)"
        " (while (< i 400) (do s (string t s) (undef t) (++ i))) i)";
    // t alone copies 400 times 3000 bytes, 1,200,000 in all, where 75,000 live bytes are already
    // too many. The run succeeds only if (undef t) and the dropped values return their memory in
    // each round.
    EXPECT_EQ(run(program), "400 ");
    EXPECT_EQ(boxes(), "");
}

TEST_F(RunTest, FrameCopiesCountAgainstTheBudget) {
    // Each nested (do ...) holds a copy of its own list text while the inner one runs. Three
    // copies take a little over 60,000 bytes and four over 80,000.
    const std::string literal = "\"" + std::string(20000, 'x') + "\"";
    EXPECT_EQ(run("(do " + literal + ")"), std::string(20000, 'x'));
    ui.clear();
    // The fourth copy finds no room.
    EXPECT_EQ(run("(do (do (do (do " + literal + "))))"), "#ERROR#");
    // The report names the innermost list, the one that found no room, and the whole message is
    // cut to 127 bytes.
    EXPECT_EQ(boxes(), report(12, "Evaluation stack overflow", "(do " + literal + ")").substr(0, 127));
}

// ---- error reports ------------------------------------------------------------------------------

TEST(ErrorReport, FormsByCodeAndDetail) {
    // The code is padded to three digits, and without a detail no line end follows the text.
    EXPECT_EQ(mxlErrorReport({21, std::nullopt}), "MXL Error 021:\n  Program called (exit)");
    EXPECT_EQ(mxlErrorReport({4, std::string("abc")}), "MXL Error 004:\n  Unknown procedure\nabc");
    // For code 17 a detail replaces the whole report, heading included, and keeps its quotes.
    // Without one the usual form is used.
    EXPECT_EQ(mxlErrorReport({17, std::string("\"my text\"")}), "\"my text\"");
    EXPECT_EQ(mxlErrorReport({17, std::nullopt}), "MXL Error 017:\n  Program called (error):");
    EXPECT_EQ(mxlErrorReport({17, std::string(200, 'e')}), std::string(127, 'e'));
}

TEST(ErrorReport, EveryCodeHasItsText) {
    EXPECT_EQ(mxlErrorText(0), " ");
    EXPECT_EQ(mxlErrorText(15), "Valid only in (forEachEvent), or, body expression");
    EXPECT_EQ(mxlErrorText(26), "Proc does not exist in Dynamic Link Library");
    // Starts at 1, because code 0 has a text of a single blank, checked above.
    for (int code = 1; code <= kMxlLastError; ++code) EXPECT_FALSE(mxlErrorText(code).empty()) << code;
}

TEST_F(RunTest, LongDetailIsCutOnACharacterBoundary) {
    std::string name;
    // Each character takes two bytes, so a cut by bytes alone could split one.
    for (int i = 0; i < 100; ++i) name += "\xC3\xA9";   // é
    EXPECT_EQ(run("(" + name + ")"), "#ERROR#");
    ASSERT_EQ(ui.errors().size(), 1u);
    const std::string& shown = ui.errors()[0];
    EXPECT_LE(shown.size(), 127u);
    // The heading takes 35 bytes and leaves 92, room for 46 whole characters. One byte less than
    // the limit is accepted too, as that is the most a cut before a two-byte character can lose.
    EXPECT_GE(shown.size(), 126u);
    EXPECT_EQ(shown.rfind("MXL Error 004:\n  Unknown procedure\n\xC3\xA9", 0), 0u);
    // 0xA9 is the second byte of the character; a cut through its middle would leave 0xC3 at the
    // end.
    EXPECT_EQ(static_cast<unsigned char>(shown.back()), 0xA9);
}

// ---- the machine stack guard ----------------------------------------------------------------

struct ThreadRun {
    // Carries the program in and the result out through the single pointer that a thread function
    // receives.
    std::string program;
    std::string result;
};

void* runOnThread(void* arg) {
    auto* r = static_cast<ThreadRun*>(arg);
    runMxlText(r->program, &r->result);
    return nullptr;
}

TEST_F(RunTest, LowMachineStackIsCodeStackOverflow) {
    // A thread with little more stack than the guard's reserve.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 68 KiB in all, so a few levels of evaluation use up what lies above the reserve.
    pthread_attr_setstacksize(&attributes, 64 * 1024 + 4096);
    std::string program = "1";
    // Thirty levels of a tiny list use little of the heap budget, so the machine stack is the
    // limit that gives way first.
    for (int i = 0; i < 30; ++i) program = "(do " + program + ")";
    ThreadRun r{program, {}};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, runOnThread, &r), 0);
    // The result and the messages may be read only after the join; `r` is a local of this function
    // and must also outlive the thread.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(r.result, "#ERROR#");
    ASSERT_EQ(ui.errors().size(), 1u);
    // Compares the beginning only, since the list named after it depends on how deep the thread
    // got.
    EXPECT_EQ(ui.errors()[0].rfind("MXL Error 013:\n  Code stack overflow\n", 0), 0u);
    // The same program on the test's own stack runs.
    EXPECT_EQ(run(program), "1 ");
}

}  // namespace
