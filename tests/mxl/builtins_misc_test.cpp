// error, beep, delay and include.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/mxl/mxl_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ErrorCase {
    const char* name;
    const char* text;
    // The whole text of the box, which is the bare argument unless error is called without one or
    // with too many.
    std::string box;
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.text; }

class ErrorCall : public MxlTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorCall, StopsTheRunWithItsReport) {
    EXPECT_EQ(run(GetParam().text), "#ERROR#");
    EXPECT_EQ(boxes(), GetParam().box);
}

// The argument is shown as source text and not evaluated. The variable n holds 5 but appears as n,
// and the list appears whole although evaluating it would reach exit. A string keeps its quotes
// for the same reason.
INSTANTIATE_TEST_SUITE_P(
    Error, ErrorCall,
    ::testing::Values(ErrorCase{"WithoutText", "(error)", report(17, "Program called (error):")},
                      ErrorCase{"StringLiteralKeepsItsQuotes", "(error \"Tempo too slow\")", "\"Tempo too slow\""},
                      ErrorCase{"VariableShowsItsName", "(do (int n 5) (error n))", "n"},
                      ErrorCase{"ListIsNotEvaluated", "(error (+ 1 (exit)))", "(+ 1 (exit))"},
                      ErrorCase{"TwoArguments", "(error a b)", report(3, "Wrong number of arguments", "error")}),
    [](const auto& info) { return std::string(info.param.name); });

// With its quotes the text is 202 bytes long. The box keeps the opening quote and 126 letters, so
// the closing quote is lost.
TEST_F(MxlTest, ErrorTextIsCutTo127Bytes) {
    const std::string text = "\"" + std::string(200, 'e') + "\"";
    run("(error " + text + ")");
    EXPECT_EQ(boxes(), text.substr(0, 127));
}

TEST_F(MxlTest, BeepSoundsThePlainBeep) {
    EXPECT_EQ(run("(do (beep) (beep))"), "NIL");
    EXPECT_EQ(ui.beeps(), (std::vector<BeepKind>{BeepKind::plain, BeepKind::plain}));
}

// The user break poll says "Escape" once, after the delay has begun.
int breakPolls = 0;
// Counts its calls, so a test can tell both that the poll was used and how often.
bool breakOnce() { return ++breakPolls == 1; }

class DelayTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        // The counter is global and keeps its value between tests; without the reset, breakOnce
        // would not report a break again.
        breakPolls = 0;
    }
    std::chrono::milliseconds runTimed(std::string_view text, std::string* result) {
        const Clock::time_point start = Clock::now();
        *result = run(text);
        // The cast drops fractions: 39.9 ms counts as 39, so a result of 40 means that at least 40
        // ms have passed. The steady clock is not affected by changes to the system time.
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
};

TEST_F(DelayTest, WaitsAtLeastTheTimeGiven) {
    std::string result;
    // Only a lower bound is checked, since a busy machine may take longer.
    EXPECT_GE(runTimed("(do (delay 40) 1)", &result).count(), 40);
    EXPECT_EQ(result, "1 ");
    EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(DelayTest, NoTimeIsNoWait) {
    setMxlBreakPoll(breakOnce);
    EXPECT_EQ(run("(delay 0)"), "NIL");
    // A delay of 0 returns without asking for a break even once.
    EXPECT_EQ(breakPolls, 0);
}

TEST_F(DelayTest, BreakCancelledEndsTheWait) {
    setMxlBreakPoll(breakOnce);
    // The answer has to be queued before the run, because the box opens in the middle of the
    // delay.
    ASSERT_TRUE(ui.addAnswers("cancel"));
    std::string result;
    // The delay asked for is ten minutes; ending within one shows that it was cut short, with
    // plenty of room for a slow machine.
    EXPECT_LT(runTimed("(delay 600000)", &result).count(), 60000);
    EXPECT_EQ(result, "#ERROR#");
    EXPECT_EQ(boxes(), report(22, "User pressed Cancel"));
}

TEST_F(DelayTest, BreakAnsweredOkWaitsOn) {
    setMxlBreakPoll(breakOnce);
    ASSERT_TRUE(ui.addAnswers("ok"));
    std::string result;
    EXPECT_GE(runTimed("(do (delay 40) 2)", &result).count(), 40);
    EXPECT_EQ(result, "2 ");
    EXPECT_EQ(ui.boxes().size(), 1u);
    // More than one poll shows that the delay went on watching for a break after the box was
    // answered.
    EXPECT_GT(breakPolls, 1);
}

TEST_F(DelayTest, RangeIsAnyDword) {
    EXPECT_EQ(run("(delay \"x\")"), "#ERROR#");
    EXPECT_EQ(boxes(), report(10, "Types do not match", "\"x\""));
}

// Files in a folder of the test's own.
class IncludeTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "mxl_include.XXXXXX").string();
        // mkdtemp writes the real name over the X characters in the string itself, so pattern
        // holds the folder's path only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code error;
        // With an error_code, remove_all reports a failure instead of throwing, so the base
        // TearDown still runs.
        fs::remove_all(dir, error);
        MxlTest::TearDown();
    }
    std::string file(const std::string& name, std::string_view text) {
        const fs::path path = dir / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps the length exact, which the size limit
        // test relies on.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    fs::path dir;
};

TEST_F(IncludeTest, RunsEveryExpressionInTheCallersScope) {
    const std::string path = file("steps.mxl", "(= x (+ x 1)) ; one\n(int y 10)\n(+= x y)\n(*= x 2)\n");
    // x starts at 1 and goes to 2, 12 and 24. The y declared in the file is still visible after
    // the include, so the sum is 24 + 10 = 34.
    EXPECT_EQ(run("(do (int x 1) (include \"" + path + "\") (+ x y))"), "34 ");
    EXPECT_EQ(boxes(), "");
}

// Not a three-part program: the second expression runs once, outside any pass.
TEST_F(IncludeTest, SecondExpressionIsNoPerEventBody) {
    const TrackHandle track = addTrack(0);
    const EventRecord e = makeEvent(0, 0x90, 60, 1, 1);
    engSeek(track, 0, 0);
    engInsertEvent(track, &e);
    const std::string path = file("parts.mxl", "(++ n)\n(++ n)\n(++ n)\n");
    // Each of the three expressions adds 1 to n.
    EXPECT_EQ(run("(do (int n 0) (include \"" + path + "\") n)"), "3 ");
}

TEST_F(IncludeTest, IncludedFileMayIncludeAnother) {
    const std::string inner = file("inner.mxl", "(= x 7)");
    const std::string outer = file("outer.mxl", "(include \"" + inner + "\")\n(*= x 3)");
    // The inner file sets x to 7 and the outer one triples it, so both work on the caller's x.
    EXPECT_EQ(run("(do (int x 0) (include \"" + outer + "\") x)"), "21 ");
}

TEST_F(IncludeTest, IncludingItselfRunsOutOfFrames) {
    // The path is worked out before the file exists, because the file has to contain its own path.
    const std::string path = (dir / "self.mxl").string();
    file("self.mxl", "(include \"" + path + "\")");
    EXPECT_EQ(run("(include \"" + path + "\")"), "#ERROR#");
    // Only the start of the report, up to its number, is compared.
    EXPECT_EQ(boxes().substr(0, 14), "MXL Error 012:");
}

TEST_F(IncludeTest, FileThatCannotBeReadIsError23WithTheName) {
    const std::string missing = (dir / "missing.mxl").string();
    const std::string tooLarge = file("large.mxl", std::string(65535, ' '));
    // The expression takes 6 bytes, so the file is 65534 bytes long, the largest size accepted;
    // one byte more is refused. Standing at the very end, it runs only if the whole file was read.
    const std::string largest = file("largest.mxl", std::string(65534 - 6, ' ') + "(++ n)");
    EXPECT_EQ(run("(include \"" + missing + "\")"), "#ERROR#");
    EXPECT_EQ(run("(do (string s \"" + tooLarge + "\") (include s))"), "#ERROR#");
    EXPECT_EQ(run("(do (int n 0) (include \"" + largest + "\") n)"), "1 ");
    // The second name was passed in a variable, yet the report shows the path and not s. The box
    // text is limited to 127 bytes, which a long temporary path can exceed.
    EXPECT_EQ(boxes(), report(23, "Cannot open include file", missing) + "|" +
                           report(23, "Cannot open include file", tooLarge).substr(0, 127));
}

TEST_F(IncludeTest, ReadingStopsAtTheFirstExpressionTheReaderRejects) {
    const std::string path = file("broken.mxl", "(= x 1)\n(= x (+ x 1)\n(= x 100)\n");
    // The first expression has already set x to 1. The second lacks a parenthesis and takes in the
    // third line while looking for it, so neither runs. The caller still goes on and returns x,
    // not #ERROR#.
    EXPECT_EQ(run("(do (int x 0) (include \"" + path + "\") x)"), "1 ");
    EXPECT_EQ(boxes(), "missing one or more closing parentheses");
}

TEST_F(IncludeTest, NameMustBeAString) {
    EXPECT_EQ(run("(include 5)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(10, "Types do not match", "5"));
}

}  // namespace
