// Programs and what they return: values, operators, variables and forms.

#include <gtest/gtest.h>

#include "mxl/evaluator.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

struct RunCase {
    const char* name;
    std::string program;
    std::string result;
    std::string box = {};   // the one error box expected, "" for none
};

class Programs : public MxlTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Programs, ReturnTheirValues) {
    const RunCase& c = GetParam();
    EXPECT_EQ(run(c.program), c.result);
    EXPECT_EQ(boxes(), c.box);
}

auto caseName = [](const auto& info) { return std::string(info.param.name); };

std::string repeated(std::string_view piece, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
}

// n nested lists around 1.
std::string nested(int n) { return repeated("(do ", n) + "1" + std::string(size_t(n), ')'); }

INSTANTIATE_TEST_SUITE_P(
    Values, Programs,
    ::testing::Values(RunCase{"WordLiteral", "5", "5 "},
                      RunCase{"LongLiteral", "-5", "-5 "},
                      RunCase{"DwordLiteral", "70000", "70000 "},
                      RunCase{"StringHasNoSpace", "\"hi there\"", "hi there"},
                      RunCase{"Nil", "NIL", "NIL"},
                      RunCase{"Constants", "(+ TRUE (+ FALSE VERSION))", "32 "},
                      RunCase{"KindConstants", "(+ NOTE (+ WHEEL MCI))", "372 "},
                      RunCase{"NothingIsNil", "NOTHING", "NIL"},
                      RunCase{"EventFieldsStartAtZero", "(+ Event.Time Note.Dur)", "0 "},
                      RunCase{"TrailingBlankBelongsToTheAtom", "TRUE ", "#ERROR#",
                              report(1, "Syntax error", "TRUE ")},
                      RunCase{"MisspeltNameIsSyntaxError", "(+ ture 1)", "#ERROR#",
                              report(1, "Syntax error", "ture")}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, Programs,
    ::testing::Values(
        RunCase{"WordAndLongUnifyToLong", "(- (+ 1 -1) 1)", "-1 "},
        RunCase{"WordSubtractionWraps", "(- 0 1)", "65535 "},
        RunCase{"SignedDivisionTruncates", "(/ 7 -2)", "-3 "},
        RunCase{"RemainderHasLeftSign", "(% 7 -2)", "1 "},
        RunCase{"NegativeRemainder", "(% -7 2)", "-1 "},
        RunCase{"WordMultiplicationWraps", "(* 300 300)", "24464 "},
        RunCase{"Word16LeftTakes32Right", "(+ 65535 70000)", "135535 "},
        RunCase{"Left32TakesIntAlong", "(do (int m -1) (- 70000 m))", "70001 "},
        RunCase{"IntWrapsAt16Bits", "(do (int a 32767) (+ a 1))", "-32768 "},
        RunCase{"IntMinByMinusOneWraps", "(do (int a -32768) (int b -1) (/ a b))", "-32768 "},
        RunCase{"IntMinRemainderMinusOne", "(do (int a -32768) (int b -1) (% a b))", "0 "},
        RunCase{"LongMinByMinusOneWraps", "(/ -2147483648 -1)", "-2147483648 "},
        RunCase{"DwordDivisionUnsigned", "(/ 4294967295 2)", "2147483647 "},
        RunCase{"DivideByZero", "(/ 5 0)", "#ERROR#", report(2, "Divide by zero", "(/ 5 0)")},
        RunCase{"RemainderByZero", "(% 5 0)", "#ERROR#", report(2, "Divide by zero", "(% 5 0)")},
        RunCase{"WordByWidenedDivisorIsFine", "(do (word x 5) (/ x 0x10000))", "0 "},
        RunCase{"ZeroAfterWidening", "(do (dword x 5) (int z 0) (/ x z))", "#ERROR#",
                report(2, "Divide by zero", "(/ x z)")},
        RunCase{"LowWordZeroOf16BitDivisor", "(do (int x 5) (int z 0x10000) (/ x z))", "#ERROR#",
                report(2, "Divide by zero", "(/ x z)")},
        RunCase{"StringOperand", "(+ \"a\" 1)", "#ERROR#",
                report(10, "Types do not match", "(+ \"a\" 1)")},
        RunCase{"NilOperand", "(* 2 NIL)", "#ERROR#", report(10, "Types do not match", "(* 2 NIL)")},
        RunCase{"CompoundResultIsUnconverted", "(do (int x 10) (+= x 70000))", "70010 "},
        RunCase{"CompoundStoresConverted", "(do (int x 10) (+= x 70000) x)", "4474 "},
        RunCase{"CompoundEachOperator",
                "(do (long x 100) (-= x 1) (*= x 3) (/= x 4) (%= x 50) x)", "24 "},
        RunCase{"CompoundDivideByZero", "(do (int x 1) (/= x 0))", "#ERROR#",
                report(2, "Divide by zero", "(/= x 0)")},
        RunCase{"CompoundOnLiteralIsUnknownVariable", "(+= 5 1)", "#ERROR#",
                report(5, "Unknown variable", "5")},
        RunCase{"IncrementWrapsInt", "(do (int i 32767) (++ i))", "-32768 "},
        RunCase{"DecrementWrapsWord", "(do (word w 0) (-- w) w)", "65535 "},
        RunCase{"DecrementWrapsDword", "(do (dword d 0) (-- d))", "4294967295 "},
        RunCase{"IncrementLong", "(do (long l -1) (++ l) l)", "0 "},
        RunCase{"IncrementLeavesString", "(do (string s \"a\") (++ s) s)", "a"},
        RunCase{"IncrementConstant", "(++ TRUE)", "#ERROR#", report(6, "Attempt to change constant", "TRUE")},
        RunCase{"IncrementLiteral", "(++ 5)", "#ERROR#", report(5, "Unknown variable", "5")}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Comparisons, Programs,
    ::testing::Values(
        RunCase{"IntComparesSigned", "(do (int a -1) (< a 1))", "1 "},
        RunCase{"WordComparesUnsigned", "(do (word a 65535) (< a 1))", "0 "},
        RunCase{"WordRightTakesIntType", "(do (word w 65535) (int a 0) (< a w))", "0 "},
        RunCase{"IntRightTakesWordType", "(do (word w 65535) (int a 0) (< w a))", "0 "},
        RunCase{"LongLeftSigned", "(< -1 70000)", "1 "},
        RunCase{"DwordLeftUnsigned", "(< 70000 -1)", "1 "},
        RunCase{"GreaterEqualAndLessEqual", "(+ (>= 3 3) (+ (<= 4 3) (> 4 3)))", "2 "},
        RunCase{"EqualAcrossWidths", "(+ (== 65536 0x10000) (!= 1 1))", "1 "},
        RunCase{"AndOfWideValue", "(&& 65536 1)", "1 "},
        RunCase{"AndOr", "(+ (&& 1 0) (|| 0 2))", "1 "},
        RunCase{"AndDoesNotShortCircuit", "(do (int x 0) (&& 0 (= x 5)) x)", "5 "},
        RunCase{"OrDoesNotShortCircuit", "(do (int x 0) (|| 1 (= x 6)) x)", "6 "},
        RunCase{"NilCompared", "(== NIL 0)", "#ERROR#", report(10, "Types do not match", "(== NIL 0)")}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Declarations, Programs,
    ::testing::Values(
        RunCase{"IntTakesLow16", "(int x 70000)", "4464 "},
        RunCase{"IntFromWordRetags", "(int x 65535)", "-1 "},
        RunCase{"WordFromLong", "(word x -1)", "65535 "},
        RunCase{"LongFromWordZeroExtends", "(long x 65535)", "65535 "},
        RunCase{"LongFromIntSignExtends", "(do (int i -1) (long x i))", "-1 "},
        RunCase{"DwordFromIntSignExtends", "(do (int i -1) (dword x i))", "4294967295 "},
        RunCase{"LongFromDwordSameBits", "(long x 4294967295)", "-1 "},
        RunCase{"DefaultNumberIsZero", "(word w)", "0 "},
        RunCase{"DefaultStringIsEmpty", "(do (string s) (== 1 1) s)", ""},
        RunCase{"StringFromNumber", "(string s 5)", "#ERROR#", report(10, "Types do not match", "5")},
        RunCase{"NumberFromString", "(int x \"a\")", "#ERROR#", report(10, "Types do not match", "\"a\"")},
        RunCase{"NumberFromNil", "(int x NIL)", "#ERROR#", report(10, "Types do not match", "NIL")},
        RunCase{"Redefined", "(do (int x) (int x))", "#ERROR#", report(11, "Variable redefined", "x")},
        RunCase{"PredefinedRedefined", "(int TRUE 5)", "#ERROR#", report(11, "Variable redefined", "TRUE")},
        RunCase{"UndefThenDeclare", "(do (undef TRUE) (int TRUE 5))", "5 "},
        RunCase{"UndefConstantGone", "(do (undef VERSION) VERSION)", "#ERROR#",
                report(1, "Syntax error", "VERSION")},
        RunCase{"UndefMissing", "(undef zz)", "#ERROR#", report(20, "'undef' of undefined variable", "zz")},
        RunCase{"UndefValueIsNil", "(do (int y) (undef y))", "NIL"},
        RunCase{"NameShadowsLiteral", "(do (int 5 7) (+ 5 0))", "7 "},
        RunCase{"NameShadowsTimeName", "(do (int From 3) From)", "3 "},
        RunCase{"NoName", "(int)", "#ERROR#", report(3, "Wrong number of arguments", "int")},
        RunCase{"TooManyArguments", "(long a 1 2)", "#ERROR#", report(3, "Wrong number of arguments", "long")}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Assignment, Programs,
    ::testing::Values(
        RunCase{"ConvertsToVariableType", "(do (int x) (= x 70000))", "4464 "},
        RunCase{"Constant", "(= TRUE 0)", "#ERROR#", report(6, "Attempt to change constant", "TRUE")},
        RunCase{"UnknownName", "(= y 1)", "#ERROR#", report(5, "Unknown variable", "y")},
        RunCase{"UnknownNameStringValue", "(= y \"s\")", "#ERROR#", report(10, "Types do not match", "y")},
        RunCase{"NumberToString", "(do (string s \"a\") (= s 5))", "#ERROR#",
                report(10, "Types do not match", "s")},
        RunCase{"StringReplaced", "(do (string s \"a\") (= s \"bc\") s)", "bc"},
        RunCase{"NumberToNilVariable", "(= NIL 5)", "#ERROR#", report(10, "Types do not match", "NIL")},
        RunCase{"EndCannotBeAssigned", "(= End 5)", "#ERROR#", report(5, "Unknown variable", "End")},
        RunCase{"ValueIsEvaluatedFirst", "(= y (nosuch))", "#ERROR#", report(4, "Unknown procedure", "nosuch")}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Forms, Programs,
    ::testing::Values(
        RunCase{"IfUsesLow16OfCondition", "(if 65536 1 2)", "2 "},
        RunCase{"IfMinusOneIsTrue", "(if -1 1 2)", "1 "},
        RunCase{"IfConditionOutOfRange", "(if -32768 1 2)", "#ERROR#",
                report(14, "Value out of range", "-32768")},
        RunCase{"IfWithoutElseIsNil", "(if 0 1)", "NIL"},
        RunCase{"IfUntakenBranchNeverRead", "(if FALSE (nosuch (x) 1 2) 5)", "5 "},
        RunCase{"IfNoArguments", "(if)", "#ERROR#", report(3, "Wrong number of arguments", "if")},
        RunCase{"IfFourArguments", "(if 1 2 3 4)", "#ERROR#", report(3, "Wrong number of arguments", "if")},
        RunCase{"IfStringCondition", "(if \"x\" 1)", "#ERROR#", report(10, "Types do not match", "\"x\"")},
        RunCase{"WhileCounts", "(do (int i 0) (while (< i 10) (++ i)) i)", "10 "},
        RunCase{"WhileIsNil", "(while 0 1)", "NIL"},
        RunCase{"IntLoopWrapsAgainstDword", "(do (int i 0) (while (< i 1000000) (++ i)) i)", "-32768 "},
        RunCase{"SwitchPicksCase", "(switch 2 1 10 2 20 3 30)", "20 "},
        RunCase{"SwitchNoMatchIsNil", "(switch 9 1 10)", "NIL"},
        RunCase{"SwitchStopsAtMatch", "(switch 1 1 10 (nosuch) 20)", "10 "},
        RunCase{"SwitchLoneLastCaseNotRead", "(switch 1 2 20 (nosuch))", "NIL"},
        RunCase{"SwitchCaseOutOfRange", "(switch 1 -32768 5)", "#ERROR#",
                report(14, "Value out of range", "-32768")},
        RunCase{"SwitchCaseLow16", "(switch 4464 70000 5)", "5 "},
        RunCase{"SwitchWithoutSelector", "(switch)", "#ERROR#",
                report(3, "Wrong number of arguments", "switch")},
        RunCase{"DoGivesLast", "(do 1 2 3)", "3 "},
        RunCase{"EmptyDoIsNil", "(do)", "NIL"},
        RunCase{"TwoListsOnALine", "(do) (5)", "5 "},
        RunCase{"Exit", "(exit)", "#ERROR#", report(21, "Program called (exit)")}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Dispatch, Programs,
    ::testing::Values(
        RunCase{"UnknownHead", "(nosuch 1)", "#ERROR#", report(4, "Unknown procedure", "nosuch")},
        RunCase{"HeadIsCaseSensitive", "(DO 1)", "#ERROR#", report(4, "Unknown procedure", "DO")},
        RunCase{"HeadIsNeverEvaluated", "((do) 1)", "#ERROR#", report(4, "Unknown procedure", "(do)")},
        RunCase{"EmptyList", "()", "#ERROR#", report(4, "Unknown procedure", "()")},
        RunCase{"UnindentedContinuation", "(do\n(beep))", "#ERROR#", report(4, "Unknown procedure", "do(beep)")},
        RunCase{"WrongCount", "(while 1)", "#ERROR#", report(3, "Wrong number of arguments", "while")},
        RunCase{"EntryWithoutWork", "(ResetFilter 0 0)", "#ERROR#", report(18, "Miscellaneous error", "ResetFilter")},
        RunCase{"CountCheckedBeforeWork", "(ResetFilter 0)", "#ERROR#",
                report(3, "Wrong number of arguments", "ResetFilter")},
        RunCase{"OpenString", "(do \"abc)", "#ERROR#", report(8, "Expected closing quote", "(do \"abc)")},
        RunCase{"SurplusClose", "(do (if 1 2)))", "#ERROR#",
                report(19, "Mismatched parentheses", "(do (if 1 2)))")},
        RunCase{"MostElements", "(do " + repeated("1 ", 254) + ")", "1 "},
        RunCase{"TooManyElements", "(do " + repeated("1 ", 255) + ")", "#ERROR#",
                report(9, "Expression too complex", "(do " + repeated("1 ", 255) + ")").substr(0, 127)},
        RunCase{"NestedFaultOnlyWhenEvaluated", "(if FALSE (do " + repeated("1 ", 255) + ") 5)", "5 "},
        RunCase{"DeepestNesting", nested(32), "1 "},
        RunCase{"NestingPastTheFrameLimit", nested(33), "#ERROR#",
                report(12, "Evaluation stack overflow", "(do 1)")},
        RunCase{"OneRunHasOneScope", "(do (int a 1) (do (int b 2)) (+ a b))", "3 "}),
    caseName);

// ---- time names -------------------------------------------------------------------------

TEST_F(MxlTest, TimeNamesReadTheSong) {
    const TrackHandle track = addTrack(0);
    const EventRecord note = makeEvent(960, 0x90, 60, 100, 10);
    engInsertEvent(track, &note);
    ctx().fromTime = 10;
    ctx().thruTime = 20;
    engSetNow(ctx().song, 30);
    EXPECT_EQ(run("(+ From (* Thru 100))"), "2010 ");
    EXPECT_EQ(run("(+ Now (* End 100))"), std::to_string(30 + 960 * 100) + " ");
}

struct FromThruCase {
    const char* name;
    uint32_t from, thru;
    std::string program;
    uint32_t expectedFrom, expectedThru;
    std::string result;
};

class FromThruAssignment : public MxlTest, public ::testing::WithParamInterface<FromThruCase> {};

TEST_P(FromThruAssignment, DragsTheOtherAlongAndBroadcasts) {
    const FromThruCase& c = GetParam();
    ctx().fromTime = c.from;
    ctx().thruTime = c.thru;
    EXPECT_EQ(run(c.program), c.result);
    EXPECT_EQ(ctx().fromTime, c.expectedFrom);
    EXPECT_EQ(ctx().thruTime, c.expectedThru);
    EXPECT_EQ(songChanges(CHG_FROM_THRU), std::vector<Received>{songChanged(CHG_FROM_THRU, -1)});
}

INSTANTIATE_TEST_SUITE_P(
    TimeNames, FromThruAssignment,
    ::testing::Values(FromThruCase{"FromPastThru", 0, 100, "(= From 500)", 500, 500, "500 "},
                      FromThruCase{"FromBeforeThru", 0, 100, "(= From 50)", 50, 100, "50 "},
                      FromThruCase{"ThruBeforeFrom", 100, 200, "(= Thru 50)", 50, 50, "50 "},
                      FromThruCase{"ThruFromInt", 0, 0, "(do (int t 7) (= Thru t))", 0, 7, "7 "},
                      FromThruCase{"TimesAbove24BitsStandForTheEnd", 0, 0, "(= Thru 0x7000000)", 0,
                                   kMaxTime, "16777215 "}),
    caseName);

TEST_F(MxlTest, NowMovesOnlyWhileIdle) {
    engSetNow(ctx().song, 40);
    EXPECT_EQ(run("(= Now 100)"), "100 ");
    EXPECT_EQ(engGetNow(ctx().song), 100u);
    ctx().playing = true;
    EXPECT_EQ(run("(= Now 0)"), "100 ");
    EXPECT_EQ(engGetNow(ctx().song), 100u);
}

TEST_F(MxlTest, TimebaseIsTheSongsAtTheStart) {
    ASSERT_EQ(engSetTimebase(ctx().song, 480), 1);
    EXPECT_EQ(run("TIMEBASE"), "480 ");
    EXPECT_EQ(run("(= TIMEBASE 1)"), "#ERROR#");
}

// ---- random ------------------------------------------------------------------------------

// The generator's first values from state 1 are 41, 18467, 6334, 26500.
TEST_F(MxlTest, RandomFollowsTheGeneratorExactly) {
    std::vector<std::string> draws;
    for (int i = 0; i < 4; ++i) draws.push_back(run("(random 0 32765)"));
    EXPECT_EQ(draws, (std::vector<std::string>{"41 ", "18467 ", "6334 ", "26500 "}));
    setMxlRandomState(1);
    draws.clear();
    for (int i = 0; i < 4; ++i) draws.push_back(run("(random 1 6)"));
    EXPECT_EQ(draws, (std::vector<std::string>{"1 ", "4 ", "2 ", "5 "}));
}

TEST_F(MxlTest, RandomStaysInsideEveryRange) {
    const char* program =
        "(do (long bad 0) (int i 0) (long v 0)"
        " (while (< i 3000) (do"
        "  (= v (random -30000 30000)) (if (|| (< v -30000) (> v 30000)) (++ bad))"
        "  (= v (random 0 32766)) (if (|| (< v 0) (> v 32766)) (++ bad))"
        "  (= v (random -32767 32767)) (if (|| (< v -32767) (> v 32767)) (++ bad))"
        "  (= v (random 5 5)) (if (!= v 5) (++ bad))"
        "  (= v (random 10 1)) (if (|| (< v 1) (> v 10)) (++ bad))"
        "  (++ i)))"
        " bad)";
    EXPECT_EQ(run(program), "0 ");
}

TEST_F(MxlTest, RandomBoundsAreCheckedInts) {
    EXPECT_EQ(run("(random -32768 5)"), "#ERROR#");
    // Only the low 16 bits count: -40000 is the int 25536.
    EXPECT_EQ(run("(random -40000 -40000)"), "25536 ");
    EXPECT_EQ(boxes(), report(14, "Value out of range", "-32768"));
}

// ---- the evaluation interface for built-ins -----------------------------------------------

TEST_F(MxlTest, ElementTextEvaluatesInTheRunScope) {
    // A handler outside the evaluator reads its arguments by element.
    static std::vector<std::string> seen;
    seen.clear();
    ASSERT_TRUE(setCommandHandler(
        "ResetFilter", [](int n, uint16_t, MxlValue* result, MxlContext* context, MxlList* list) {
            seen.push_back(std::to_string(n));
            seen.push_back(std::string(list->element(1)));
            seen.push_back(std::to_string(list->evalInt(1, 0, 10)));
            seen.push_back(std::to_string(evalElement("(+ x 1)", *context).bits()));
            assignVariable("x", MxlValue::ofWord(9), *context);
            *result = MxlValue::ofLong(-7);
            return result;
        }));
    EXPECT_EQ(run("(do (int x 3) (ResetFilter x 0) )"), "-7 ");
    EXPECT_EQ(run("(do (int x 3) (ResetFilter x 0) x)"), "9 ");
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "x", "3", "4", "3", "x", "3", "4"}));
}

TEST_F(MxlTest, TypedArgumentsCheckTheirRanges) {
    static std::vector<std::string> seen;
    seen.clear();
    ASSERT_TRUE(setCommandHandler(
        "ResetFilter", [](int, uint16_t, MxlValue* result, MxlContext*, MxlList* list) {
            seen.push_back(std::to_string(list->evalWord(1, 0, 65535)));
            seen.push_back(std::to_string(list->evalLong(1, -5, 5)));
            seen.push_back(std::to_string(list->evalDword(2, 0, 100)));
            seen.push_back(list->evalStringCopy(2));
            return result;
        }));
    EXPECT_EQ(run("(ResetFilter -1 50)"), "#ERROR#");
    EXPECT_EQ(run("(ResetFilter 3 \"s\")"), "#ERROR#");
    EXPECT_EQ(run("(ResetFilter 3 70000)"), "#ERROR#");
    EXPECT_EQ(seen, (std::vector<std::string>{"65535", "-1", "50", "3", "3", "3", "3"}));
    EXPECT_EQ(boxes(), report(10, "Types do not match", "50") + "|" +
                           report(10, "Types do not match", "\"s\"") + "|" +
                           report(14, "Value out of range", "70000"));
}

}  // namespace
