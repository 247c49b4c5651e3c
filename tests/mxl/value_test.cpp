/*
 * Checks how MxlValue numbers change type, how values turn into text and what strings cost on the
 * heap. Tables of raw bits go through convertValue for one value and unifyOperands for a pair, and
 * the type and bits that come out are compared with the row. The string tests read mxlHeapInUse
 * around copies, moves and assignments. Heap use is shared between tests, so those that build
 * strings call mxlHeapReset first.
 */
#include "mxl/value.h"

#include <gtest/gtest.h>

#include "mxl/errors.h"
#include "mxl/heap.h"

namespace {

struct ConversionCase {
    const char* name;
    MxlType from;
    uint32_t bits;
    MxlType to;
    uint32_t expected;   // bits() after conversion
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, FollowTheTable) {
    const ConversionCase& c = GetParam();
    MxlValue out;
    ASSERT_TRUE(convertValue(MxlValue::number(c.from, c.bits), c.to, &out));
    EXPECT_EQ(out.type(), c.to);
    EXPECT_EQ(out.bits(), c.expected);
}

using T = MxlType;
// bits() of an Int are its 16 bits sign-extended to 32, those of a Word zero-extended. So Long
// 0x12348001 keeps 0x8001 and reads 0xFFFF8001 as an Int, and Dword 70000, which is 0x11170, keeps
// 0x1170 and reads 4464.
INSTANTIATE_TEST_SUITE_P(
    Values, Conversions,
    ::testing::Values(ConversionCase{"IntToWordRetags", T::Int, 0xFFFF, T::Word, 0xFFFF},
                      ConversionCase{"IntToLongSignExtends", T::Int, 0xFFFE, T::Long, 0xFFFFFFFE},
                      ConversionCase{"IntToDwordSignExtends", T::Int, 0x8000, T::Dword, 0xFFFF8000},
                      ConversionCase{"WordToIntRetags", T::Word, 0xFFFF, T::Int, 0xFFFFFFFF},
                      ConversionCase{"WordToLongZeroExtends", T::Word, 0xFFFF, T::Long, 0xFFFF},
                      ConversionCase{"WordToDwordZeroExtends", T::Word, 0x8000, T::Dword, 0x8000},
                      ConversionCase{"LongToIntLow16", T::Long, 0x12348001, T::Int, 0xFFFF8001},
                      ConversionCase{"LongToWordLow16", T::Long, 0xFFFFFFFF, T::Word, 0xFFFF},
                      ConversionCase{"LongToDwordSameBits", T::Long, 0xFFFFFFFF, T::Dword, 0xFFFFFFFF},
                      ConversionCase{"DwordToIntLow16", T::Dword, 70000, T::Int, 4464},
                      ConversionCase{"DwordToWordLow16", T::Dword, 0x10000, T::Word, 0},
                      ConversionCase{"DwordToLongSameBits", T::Dword, 0x80000000, T::Long, 0x80000000},
                      ConversionCase{"SameTypeKept", T::Word, 7, T::Word, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Conversion, StringsAndNilOnlyToThemselves) {
    MxlValue out;
    mxlHeapReset();
    const MxlValue text = MxlValue::ofString("abc");
    EXPECT_TRUE(convertValue(text, MxlType::String, &out));
    EXPECT_EQ(out.text(), "abc");
    for (MxlType t : {T::Int, T::Word, T::Long, T::Dword, T::Nil})
        EXPECT_FALSE(convertValue(text, t, &out)) << typeName(t);
    for (MxlType t : {T::String, T::Nil})
        EXPECT_FALSE(convertValue(MxlValue::ofWord(1), t, &out)) << typeName(t);
    for (MxlType t : {T::Int, T::Word, T::Long, T::Dword, T::String})
        EXPECT_FALSE(convertValue(MxlValue(), t, &out)) << typeName(t);
    EXPECT_TRUE(convertValue(MxlValue(), T::Nil, &out));
    EXPECT_TRUE(out.isNil());
}

struct UnifyCase {
    const char* name;
    MxlType left;
    uint32_t leftBits;
    MxlType right;
    uint32_t rightBits;
    MxlType common;
    uint32_t leftAfter, rightAfter;
};

class Unification : public ::testing::TestWithParam<UnifyCase> {};

TEST_P(Unification, BringsBothToOneType) {
    const UnifyCase& c = GetParam();
    MxlValue left = MxlValue::number(c.left, c.leftBits);
    MxlValue right = MxlValue::number(c.right, c.rightBits);
    ASSERT_TRUE(unifyOperands(left, right));
    EXPECT_EQ(left.type(), c.common);
    EXPECT_EQ(right.type(), c.common);
    EXPECT_EQ(left.bits(), c.leftAfter);
    EXPECT_EQ(right.bits(), c.rightAfter);
}

// A 16-bit left operand takes the type of a 32-bit right one; in the other rows the left type
// wins. Order therefore matters between Int and Word: Int first makes the Word 0xFFFF read
// 0xFFFFFFFF, Word first leaves the Int's 0xFFFF as 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Values, Unification,
    ::testing::Values(
        UnifyCase{"Int16AndWordTakeLeft", T::Int, 0xFFFF, T::Word, 0xFFFF, T::Int, 0xFFFFFFFF, 0xFFFFFFFF},
        UnifyCase{"WordAndIntTakeLeft", T::Word, 1, T::Int, 0xFFFF, T::Word, 1, 0xFFFF},
        UnifyCase{"Left16Right32TakeRight", T::Int, 0xFFFF, T::Dword, 5, T::Dword, 0xFFFFFFFF, 5},
        UnifyCase{"WordAndLongTakeLong", T::Word, 1, T::Long, 0xFFFFFFFF, T::Long, 1, 0xFFFFFFFF},
        UnifyCase{"Left32TakesRightAlong", T::Dword, 5, T::Int, 0xFFFF, T::Dword, 5, 0xFFFFFFFF},
        UnifyCase{"LongAndDwordTakeLeft", T::Long, 0xFFFFFFFF, T::Dword, 70000, T::Long, 0xFFFFFFFF, 70000},
        UnifyCase{"LongAndWordTakeLong", T::Long, 3, T::Word, 0x10000, T::Long, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Unification, RefusesStringsAndNil) {
    mxlHeapReset();
    // A string of digits is still a string: it is refused, not parsed.
    MxlValue s = MxlValue::ofString("1");
    MxlValue n;
    MxlValue one = MxlValue::ofWord(1);
    EXPECT_FALSE(unifyOperands(s, one));
    EXPECT_FALSE(unifyOperands(one, n));
}

TEST(ValueText, EachTypeWithItsSpaceAndReserve) {
    mxlHeapReset();
    // The last figure is the room a value asks for. For numbers it goes by type, not by digits:
    // Long -5 prints 3 characters but asks for 13, while a string asks for its own length.
    const std::vector<std::tuple<MxlValue, std::string, size_t>> cases = {
        {MxlValue::ofInt(-32768), "-32768 ", 7},
        {MxlValue::ofWord(65535), "65535 ", 6},
        {MxlValue::ofLong(-5), "-5 ", 13},
        {MxlValue::ofDword(4294967295u), "4294967295 ", 12},
        {MxlValue::ofString("abc"), "abc", 3},
        {MxlValue(), "NIL", 4},
    };
    for (const auto& [value, text, reserve] : cases) {
        std::string buffer;
        // The room must stay below the limit, so an equal limit is refused and one more is
        // accepted. A refusal leaves the buffer untouched for the second try.
        EXPECT_FALSE(appendValueText(buffer, reserve, value)) << text;
        EXPECT_EQ(buffer, "");
        EXPECT_TRUE(appendValueText(buffer, reserve + 1, value)) << text;
        EXPECT_EQ(buffer, text);
    }
}

TEST(ValueText, ReserveCountsWhatIsAlreadyThere) {
    std::string buffer = "12345";
    // 5 characters present plus 6 for a Word make 11, which a limit of 11 refuses and 12 accepts.
    EXPECT_FALSE(appendValueText(buffer, 11, MxlValue::ofWord(1)));
    EXPECT_TRUE(appendValueText(buffer, 12, MxlValue::ofWord(1)));
    EXPECT_EQ(buffer, "123451 ");
}

TEST(StringValues, CountAgainstTheHeapWhileTheyLive) {
    mxlHeapReset();
    {
        MxlValue a = MxlValue::ofString("abcd");
        const uint32_t one = mxlHeapInUse();
        EXPECT_EQ(one, 5 + kMxlBlockOverhead);
        MxlValue b = a;   // a copy has its own text
        EXPECT_EQ(mxlHeapInUse(), 2 * one);
        // A move hands the text over, so nothing new is counted; assigning a number to c then
        // gives that text back.
        MxlValue c = std::move(b);
        EXPECT_EQ(mxlHeapInUse(), 2 * one);
        c = MxlValue::ofWord(1);
        EXPECT_EQ(mxlHeapInUse(), one);
    }
    EXPECT_EQ(mxlHeapInUse(), 0u);
}

TEST(StringValues, PastTheBudgetIsOutOfMemory) {
    mxlHeapReset();
    // One string of half the budget fits with its ending zero and overhead; a copy of the same
    // size then goes past the budget.
    const std::string big(kMxlHeapBudget / 2, 'x');
    MxlValue a = MxlValue::ofString(big);
    try {
        MxlValue b = a;
        FAIL() << "copied past the budget";
    } catch (const MxlRaised& e) {
        EXPECT_EQ(e.code, kMxlOutOfMemory);
    }
    // The failed copy must leave no charge behind, so just the text of a is still counted.
    EXPECT_EQ(mxlHeapInUse(), big.size() + 1 + kMxlBlockOverhead);
}

}  // namespace
