// A command's MXL arguments filled into its binding table.

#include <gtest/gtest.h>

#include <optional>

#include "core/binding.h"
#include "mxl/command_arguments.h"
#include "mxl/evaluator.h"
#include "tests/mxl/mxl_fixture.h"

namespace {

// The table the test command fills, and how many times its work ran.
std::vector<BindingEntry> table;
int workRuns = 0;

MxlValue* fillingCommand(int callLength, uint16_t, MxlValue* result, MxlContext* context, MxlList* arguments) {
    if (callLength > 1) fillCommandArguments(callLength, *arguments, *context, table);
    ++workRuns;
    *result = MxlValue::ofInt(1);
    return result;
}

BindingEntry entry(int16_t kind, int32_t value = 0, int16_t bound1 = 0, int16_t bound2 = 0) {
    BindingEntry e;
    e.controlId = 100;
    e.kind = kind;
    e.value = value;
    e.bound1 = bound1;
    e.bound2 = bound2;
    return e;
}

class CommandArguments : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        workRuns = 0;
        ASSERT_TRUE(setCommandHandler("EditTranspose", fillingCommand));
    }
};

struct KindCase {
    const char* name;
    int16_t kind;
    const char* argument;
    int32_t value;
};
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.kind << " " << c.argument; }

class ArgumentKind : public CommandArguments, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ArgumentKind, StoresTheValue) {
    table = {entry(GetParam().kind, 12345, 100, 103)};
    EXPECT_EQ(run(std::string("(EditTranspose ") + GetParam().argument + ")"), "1 ");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(table[0].value, GetParam().value);
    EXPECT_EQ(workRuns, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgumentKind,
    ::testing::Values(
        KindCase{"NumberIsSignExtended", 1, "-32767", -32767},
        KindCase{"NumberIgnoresTheDialogsBounds", 1, "5000", 5000},
        KindCase{"Transposition", 5, "-12", -12},
        KindCase{"WideNumber", 6, "32767", 32767},
        KindCase{"Pitch", 4, "60", 60},
        KindCase{"PitchClassInAnyOctave", 4, "139", 139},
        KindCase{"MeasureBeatTick", 2, "0xFFFFFFFF", -1},
        KindCase{"Smpte", 3, "480", 480},
        KindCase{"Time", 13, "End", 0},
        KindCase{"Hex", 7, "65535", 65535},
        KindCase{"Unsigned", 8, "-1", 65535},
        KindCase{"Duration", 11, "960", 960},
        KindCase{"TimeAmount", 12, "-2147483647", -2147483647},
        KindCase{"TrackList", 14, "255", 255},
        KindCase{"CheckBox", 15, "TRUE", 1},
        KindCase{"RadioGroupLastButton", 16, "3", 3}),
    [](const auto& info) { return std::string(info.param.name); });

class ArgumentRefusal : public CommandArguments, public ::testing::WithParamInterface<KindCase> {};

// value: the error code; the detail is the argument for 14, the head for 3.
TEST_P(ArgumentRefusal, StopsBeforeTheWork) {
    table = {entry(GetParam().kind, 12345, 100, 103)};
    EXPECT_EQ(run(std::string("(EditTranspose ") + GetParam().argument + ")"), "#ERROR#");
    const int code = GetParam().value;
    EXPECT_EQ(boxes(), code == 3 ? report(3, "Wrong number of arguments", "EditTranspose")
                                 : report(14, "Value out of range", GetParam().argument));
    EXPECT_EQ(table[0].value, 12345);
    EXPECT_EQ(workRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ArgumentRefusal,
    ::testing::Values(
        KindCase{"NumberBelowRange", 1, "-32768", 14},
        KindCase{"NumberAboveRange", 1, "32768", 14},
        KindCase{"PitchAbove139", 4, "140", 14},
        KindCase{"NegativePitch", 4, "-1", 14},
        KindCase{"TrackOutsideTheSong", 14, "256", 14},
        KindCase{"NegativeTrack", 14, "-1", 14},
        KindCase{"CheckBoxTwo", 15, "2", 14},
        KindCase{"RadioGroupPastItsButtons", 16, "4", 14},
        KindCase{"RadioGroupNegative", 16, "-1", 14},
        KindCase{"TimeAmountBelowRange", 12, "0x80000000", 14},
        KindCase{"TempoKind", 9, "12000", 3},
        KindCase{"TempoRatioKind", 10, "64", 3},
        KindCase{"MultiLineText", 17, "\"x\"", 3},
        KindCase{"OwnControl", 18, "1", 3},
        KindCase{"UnknownKind", 99, "1", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandArguments, TextGoesIntoTheEntry) {
    table = {entry(0, 7, 0, 64)};
    EXPECT_EQ(run("(do (string s \"Verse\") (EditTranspose s))"), "1 ");
    EXPECT_EQ(table[0].text, "Verse");
    EXPECT_EQ(run("(EditTranspose 5)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(10, "Types do not match", "5"));
}

// The generated form "(EditTranspose 0 End TRUE %d FALSE)": five entries.
std::vector<BindingEntry> transposeTable() {
    return {entry(2), entry(2), entry(15), entry(5), entry(15)};
}

TEST_F(CommandArguments, OneArgumentPerEntryInOrder) {
    table = transposeTable();
    EXPECT_EQ(run("(EditTranspose 0 (+ 100 20) TRUE -7 FALSE)"), "1 ");
    std::vector<int32_t> values;
    for (const BindingEntry& e : table) values.push_back(e.value);
    EXPECT_EQ(values, (std::vector<int32_t>{0, 120, 1, -7, 0}));
}

TEST_F(CommandArguments, CountMustMatchTheTable) {
    table = transposeTable();
    EXPECT_EQ(run("(EditTranspose 0 End TRUE 3)"), "#ERROR#");
    EXPECT_EQ(run("(EditTranspose 0 End TRUE 3 FALSE 1)"), "#ERROR#");
    EXPECT_EQ(boxes(), report(3, "Wrong number of arguments", "EditTranspose") + "|" +
                           report(3, "Wrong number of arguments", "EditTranspose"));
    EXPECT_EQ(workRuns, 0);
}

TEST_F(CommandArguments, ArgumentsAreReadInOrderUntilOneFails) {
    table = transposeTable();
    table[0].value = 11;
    table[1].value = 22;
    EXPECT_EQ(run("(do (int seen 0) (EditTranspose (= seen 1) 5 (= seen 2) 300 (= seen 3)))"), "#ERROR#");
    EXPECT_EQ(boxes(), report(14, "Value out of range", "(= seen 2)"));
    EXPECT_EQ(table[0].value, 11);   // nothing is stored unless every value reads
    EXPECT_EQ(table[1].value, 22);
    EXPECT_EQ(run("(do (int seen 0) (EditTranspose (= seen 1) 5 (= seen 1) (= seen 3) (= seen 0)) seen)"), "0 ");
    EXPECT_EQ(table[3].value, 3);
}

TEST_F(CommandArguments, NoArgumentsTakesTheMenuPath) {
    table = transposeTable();
    EXPECT_EQ(run("(EditTranspose)"), "1 ");
    EXPECT_EQ(workRuns, 1);
    EXPECT_EQ(table[1].value, 0);
}

}  // namespace
