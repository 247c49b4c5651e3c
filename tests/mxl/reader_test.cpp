/*
 * Checks the three steps that turn MXL text into values. readNextExpression joins lines until
 * their parentheses balance, splitList cuts one such expression into elements, and classifyLiteral
 * or readLiteral turns an element into a typed value. The steps report trouble differently: the
 * first shows a message through the UI host, while splitList and readLiteral throw MxlRaised with
 * a code and the offending text. Most cases stand in tables, so a new rule usually means a new
 * row.
 */
#include "mxl/reader.h"

#include <gtest/gtest.h>

#include "core/ui_host.h"
#include "mxl/errors.h"

namespace {

// readNextExpression shows its messages through the global UI host, so a test needs a host that
// collects them.
class ReaderHost : public ::testing::Test {
protected:
    void SetUp() override { setUiHost(&ui); }
    // The host is a member of the test object, so the global pointer must be cleared before that
    // object goes away.
    void TearDown() override { setUiHost(nullptr); }

    // Every expression read with `first` set for the first one only, and
    // the messages shown meanwhile.
    std::vector<std::string> readAll(std::string_view text) {
        std::vector<std::string> expressions;
        uint32_t position = 0;
        // The flag decides how the end of the text is taken: with nothing read yet it is an error,
        // and after an expression it is a quiet stop. An unbalanced expression ends the loop too.
        while (auto e = readNextExpression(text, position, expressions.empty()))
            expressions.push_back(*e);
        return expressions;
    }

    HeadlessUiHost ui{true};
};

// ---- cutting text into expressions ---------------------------------------------

struct ExpressionCase {
    // Becomes part of the test's name, so it must be unique in its table and made of letters,
    // digits or underscores.
    const char* name;
    // A std::string and not a char pointer, so that a case can hold a zero byte.
    std::string text;
    std::vector<std::string> expressions;
    std::string message;   // shown after the last expression, "" for none
};

// ReaderHost already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in Test a second time.
class ReadExpressions : public ReaderHost, public ::testing::WithParamInterface<ExpressionCase> {};

// The reading has to come first, as the messages checked afterwards are shown during it.
TEST_P(ReadExpressions, CutTextLineByLine) {
    const ExpressionCase& c = GetParam();
    EXPECT_EQ(readAll(c.text), c.expressions);
    if (c.message.empty())
        EXPECT_TRUE(ui.errors().empty());
    else
        EXPECT_EQ(ui.errors(), std::vector<std::string>{c.message});
}

// Lines are joined without their line ends and with nothing put between them: "(do\n(beep))"
// becomes "(do(beep))". Parentheses are counted even inside strings, so `(message "(")` has two
// opening and one closing and never balances. A surplus closing one also ends the expression.
// String state does not carry over to the next line, which is why ";y" in `(m "x\n;y")` is cut as
// a comment and the list stays open.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReadExpressions,
    ::testing::Values(
        ExpressionCase{"EmptyTextIsUnexpectedEnd", "", {}, "Unexpected end of file"},
        ExpressionCase{"OnlyCommentsIsUnexpectedEnd", "; one\n\n   ; two\n\t\n", {},
                       "Unexpected end of file"},
        ExpressionCase{"BlankRestAfterAnExpressionIsQuiet", "(a)\n  \n; done\n", {"(a)"}, ""},
        ExpressionCase{"CommentAfterListDropped", "(a b) ; c d\n", {"(a b) "}, ""},
        ExpressionCase{"SemicolonInStringStays", "(message \"a;b\")\n", {"(message \"a;b\")"}, ""},
        ExpressionCase{"IndentedContinuationJoins", "(do\n\t(beep))\n(x)", {"(do\t(beep))", "(x)"}, ""},
        ExpressionCase{"UnindentedContinuationJoinsElements", "(do\n(beep))", {"(do(beep))"}, ""},
        ExpressionCase{"TwoListsOnOneLineAreOneExpression", "(a) (b)\n(c)\n", {"(a) (b)", "(c)"}, ""},
        ExpressionCase{"CarriageReturnsDropped", "(a\r\n b)\r\n(c)\r\n", {"(a b)", "(c)"}, ""},
        ExpressionCase{"SurplusCloseIsBalanced", "(a))\n(b)", {"(a))", "(b)"}, ""},
        ExpressionCase{"ParenInStringNeverBalances", "(message \"(\")\n", {},
                       "missing one or more closing parentheses"},
        ExpressionCase{"StringStateEndsWithTheLine", "(m \"x\n;y\")", {},
                       "missing one or more closing parentheses"},
        ExpressionCase{"ZeroByteEndsText", std::string("(a)\n\0(b)\n", 9), {"(a)"}, ""},
        ExpressionCase{"AtomIsAnExpression", "  5\n", {"5"}, ""},
        ExpressionCase{"LaterUnbalancedExpressionIsReported", "(a)\n(b\n", {"(a)"},
                       "missing one or more closing parentheses"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderHost, PositionStandsAfterTheLastLineRead) {
    const std::string text = "(a\n b) (c)\n(d)";
    uint32_t position = 0;
    EXPECT_EQ(readNextExpression(text, position, true), "(a b) (c)");
    // The first line takes 3 bytes with its line end and the second 8, which gives 11. The
    // position always stands at a line start, so "(c)" cannot be read again as an expression of
    // its own.
    EXPECT_EQ(position, 11u);
    EXPECT_EQ(readNextExpression(text, position, false), "(d)");
    // The last line has no line end, so the position stops at the size of the text and not one
    // past it.
    EXPECT_EQ(position, text.size());
    EXPECT_EQ(readNextExpression(text, position, false), std::nullopt);
    EXPECT_TRUE(ui.errors().empty());
}

TEST_F(ReaderHost, PositionsPast64KDoNotWrap) {
    // "(b)" begins at offset 4 + 70000 + 1 = 70005. Kept in 16 bits, that would turn into 4469 and
    // lead back into the blanks.
    std::string text = "(a)\n" + std::string(70000, ' ') + "\n(b)\n";
    uint32_t position = 0;
    ASSERT_EQ(readNextExpression(text, position, true), "(a)");
    EXPECT_EQ(readNextExpression(text, position, false), "(b)");
    EXPECT_GT(position, 70000u);
}

// ---- splitting lists ---------------------------------------------------------------

struct SplitCase {
    const char* name;
    std::string list;
    // Compared as whole texts and in order, so a missing, extra or swapped element fails the case.
    std::vector<std::string> elements;
};

// Needs no UI host, since splitList reports an error by throwing.
class SplitLists : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLists, GiveElementsInOrder) {
    std::vector<std::string_view> parts;
    // The parts are views and not copies, so the list text must outlive them. The test parameter
    // does, and the next line copies the parts into strings for the comparison.
    splitList(GetParam().list, parts);
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), GetParam().elements);
}

// The outer parentheses disappear, and so do those of a second list on the same level: "(a) (b)"
// gives a and b. Blanks separate elements only outside nested parentheses and strings, which is
// why "if( x)" stays one element. In "\xA0" "b" the literal is split because the hex escape would
// otherwise take in the b.
INSTANTIATE_TEST_SUITE_P(
    Reader, SplitLists,
    ::testing::Values(
        SplitCase{"Atoms", "(a bb ccc)", {"a", "bb", "ccc"}},
        SplitCase{"NestedListsStayWhole", "(if (< x  1) (beep))", {"if", "(< x  1)", "(beep)"}},
        SplitCase{"EveryWhiteSpaceCodeSeparates", "(a\tb\nc\vd\fe\rf g)", {"a", "b", "c", "d", "e", "f", "g"}},
        SplitCase{"HighBytesAreNotSpace", "(a\xA0" "b)", {"a\xA0" "b"}},
        SplitCase{"StringKeepsBlanksAndParens", "(m \"a (b) c\" x)", {"m", "\"a (b) c\"", "x"}},
        SplitCase{"TwoListsJoin", "(a) (b)", {"a", "b"}},
        SplitCase{"HeadGluedToParen", "(if( x) 1)", {"if( x)", "1"}},
        SplitCase{"TextAfterCloseIsAnElement", "(b c)d", {"b", "c", "d"}},
        SplitCase{"SemicolonEndsTheText", "(a b);c", {"a", "b"}},
        SplitCase{"EmptyList", "(  )", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitErrorCase {
    const char* name;
    std::string list;
    int code;
};

class SplitErrors : public ::testing::TestWithParam<SplitErrorCase> {};

// A splitting error carries the whole list as its detail, not the element where the trouble was
// found.
TEST_P(SplitErrors, RaiseWithTheListText) {
    std::vector<std::string_view> parts;
    try {
        splitList(GetParam().list, parts);
        // Reached when splitList returns normally, which would otherwise let the case pass
        // unchecked.
        FAIL() << "no error";
    } catch (const MxlRaised& e) {
        EXPECT_EQ(e.code, GetParam().code);
        EXPECT_EQ(e.detail, GetParam().list);
    }
}

// Builds a list of that many x's with `extra` before the closing parenthesis: listOf(2, "\"")
// gives `(x x ")`.
std::string listOf(int elements, std::string_view extra = {}) {
    std::string text = "(";
    for (int i = 0; i < elements; ++i) text += "x ";
    return text + std::string(extra) + ")";
}

// A semicolon cuts off the rest of the text, so "(a ; b)" is left with an open parenthesis. In the
// last row both errors apply, 300 elements and an open string, and the open string is the one
// reported.
INSTANTIATE_TEST_SUITE_P(
    Reader, SplitErrors,
    ::testing::Values(SplitErrorCase{"OpenString", "(m \"abc)", kMxlExpectedQuote},
                      SplitErrorCase{"MissingClose", "(a (b)", kMxlMismatchedParens},
                      SplitErrorCase{"SurplusClose", "(a b))", kMxlMismatchedParens},
                      SplitErrorCase{"SemicolonInsideList", "(a ; b)", kMxlMismatchedParens},
                      SplitErrorCase{"TooManyElements", listOf(256), kMxlTooComplex},
                      SplitErrorCase{"QuoteBeforeCount", listOf(300, "\""), kMxlExpectedQuote}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitList, TakesTheMostElements) {
    std::vector<std::string_view> parts;
    // The list is a temporary that is gone after this statement, so the views in `parts` must not
    // be read, only counted. 255 elements still fit, while 256 raise an error in the table above.
    splitList(listOf(255), parts);
    EXPECT_EQ(parts.size(), kMxlMaxElements);
}

// ---- literals --------------------------------------------------------------------------

struct LiteralCase {
    const char* name;
    std::string element;
    MxlType type;
    // Used for numeric types; a row for a string compares `text` instead.
    uint32_t bits;
    std::string text = {};
};

class Literals : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(Literals, ReadAsTypedValues) {
    const LiteralCase& c = GetParam();
    const LiteralRead r = classifyLiteral(c.element);
    // Ends the test at once, because the type and value of a malformed literal say nothing.
    ASSERT_NE(r.kind, LiteralRead::Malformed);
    EXPECT_EQ(r.type, c.type);
    if (c.type == MxlType::String)
        EXPECT_EQ(r.text, c.text);
    else
        EXPECT_EQ(MxlValue::number(r.type, r.bits).bits(), c.bits);
}

// The value is cut to 32 bits first and then picks its type: up to 65535 is a word, above that a
// dword. So 4294967297, which is 2^32 + 1, becomes the word 1. A minus sign gives a long, or an
// int when the value is zero. Characters are signed bytes, so 0xE9 becomes -23, which is
// 0xFFFFFFE9.
INSTANTIATE_TEST_SUITE_P(
    Reader, Literals,
    ::testing::Values(
        LiteralCase{"String", "\"a b\"", MxlType::String, 0, "a b"},
        LiteralCase{"EmptyString", "\"\"", MxlType::String, 0, ""},
        LiteralCase{"BytesAfterClosingQuoteIgnored", "\"ab\"cd", MxlType::String, 0, "ab"},
        LiteralCase{"HexAboveWordIsDword", "0x10000", MxlType::Dword, 65536},
        LiteralCase{"HexWord", "0xFFFF", MxlType::Word, 65535},
        LiteralCase{"HexUpperPrefixAndLowerDigits", "0Xab", MxlType::Word, 0xAB},
        LiteralCase{"HexNineDigitsKeepLow32", "0x123456789", MxlType::Dword, 0x23456789},
        LiteralCase{"HexPrefixAloneIsZero", "0x", MxlType::Word, 0},
        LiteralCase{"HexOf19Characters", "0x00000000000000001", MxlType::Word, 1},
        LiteralCase{"DecimalWord", "5", MxlType::Word, 5},
        LiteralCase{"DecimalDword", "70000", MxlType::Dword, 70000},
        LiteralCase{"NegativeIsLong", "-5", MxlType::Long, 0xFFFFFFFB},
        LiteralCase{"MinusZeroIsInt", "-0", MxlType::Int, 0},
        LiteralCase{"MinusAloneIsInt", "-", MxlType::Int, 0},
        LiteralCase{"MinusLetterIsInt", "-x", MxlType::Int, 0},
        LiteralCase{"NegativeWithZeroHighWordIsLong", "-65536", MxlType::Long, 0xFFFF0000},
        LiteralCase{"DigitsThenLetters", "12abc", MxlType::Word, 12},
        LiteralCase{"DecimalWrapsAt32Bits", "4294967297", MxlType::Word, 1},
        LiteralCase{"DecimalOf19Characters", "0000000000000000042", MxlType::Word, 42},
        LiteralCase{"Character", "'A'", MxlType::Int, 65},
        LiteralCase{"HighCharacterIsNegative", "'\xE9'", MxlType::Int, 0xFFFFFFE9},
        LiteralCase{"CharacterWithTail", "'A'xyz", MxlType::Int, 65}),
    [](const auto& info) { return std::string(info.param.name); });

class MalformedLiterals : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedLiterals, AreSyntaxErrorsNamingTheElement) {
    try {
        // readLiteral throws where classifyLiteral returns the kind Malformed, and it names the
        // element as the detail.
        readLiteral(GetParam());
        FAIL() << "no error";
    } catch (const MxlRaised& e) {
        EXPECT_EQ(e.code, kMxlSyntaxError);
        EXPECT_EQ(e.detail, GetParam());
    }
}

// Numbers may have at most 19 characters, counting the sign or the 0x, and the three long ones
// here have 20. Letters after decimal digits are ignored elsewhere, but G directly after 0x is
// refused. A character needs its closing quote right after one byte, so "'AB'" fails while
// "'A'xyz" is accepted.
INSTANTIATE_TEST_SUITE_P(Reader, MalformedLiterals,
                         ::testing::Values("\"abc", "0xG1", "0x000000000000000001",
                                           "12345678901234567890", "-1234567890123456789",
                                           "'A", "'AB'", "abc", "True", "(x"));

}  // namespace
