// Times as measure, beat and tick, the tempo map and the meter/key map
// from MXL. A new song has 120 ticks a quarter note, 4/4 and 120.00 beats
// per minute.

#include <gtest/gtest.h>

#include "tests/mxl/mxl_fixture.h"

namespace {

struct TextCase {
    const char* name;
    const char* text;
    const char* result;
    std::string box;   // empty: no box
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.text; }

class TimeText : public MxlTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TimeText, GivesItsResult) {
    EXPECT_EQ(run(GetParam().text), GetParam().result);
    EXPECT_EQ(boxes(), GetParam().box);
}

INSTANTIATE_TEST_SUITE_P(
    MeasureBeatTick, TimeText,
    ::testing::Values(
        TextCase{"FirstMeasureStartsAtZero", "(makeTime 1 1 0)", "0 ", ""},
        TextCase{"SecondMeasure", "(makeTime 2 1 0)", "480 ", ""},
        TextCase{"BeatAndTick", "(makeTime 1 3 60)", "300 ", ""},
        TextCase{"TicksCarryIntoBeats", "(makeTime 1 1 130)", "130 ", ""},
        TextCase{"MeasureOf", "(meas 1000)", "3 ", ""},
        TextCase{"BeatOf", "(beat 1000)", "1 ", ""},
        TextCase{"TickOf", "(tick 1000)", "40 ", ""},
        TextCase{"RoundTrip", "(do (dword t (makeTime 7 3 11)) (+ (* (meas t) 100) (+ (* (beat t) 10) (tick t))))",
                 "741 ", ""},
        TextCase{"MeasureZero", "(makeTime 0 1 0)", "#ERROR#", report(14, "Value out of range", "0")},
        TextCase{"BeatZero", "(makeTime 1 0 0)", "#ERROR#", report(14, "Value out of range", "0")},
        TextCase{"TimeMustBeANumber", "(meas \"x\")", "#ERROR#", report(10, "Types do not match", "\"x\"")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Tempo, TimeText,
    ::testing::Values(
        TextCase{"SetThenGet", "(do (SetTempo 480 6000) (+ (GetTempo 479) (GetTempo 480)))", "18000 ", ""},
        TextCase{"SetGivesTheEngineResult", "(SetTempo 480 6000)", "1 ", ""},
        TextCase{"FirstTempoReplaced", "(do (SetTempo 0 9000) (GetTempo 0))", "9000 ", ""},
        TextCase{"DeleteReturnsToTheOneBefore", "(do (SetTempo 480 6000) (DeleteTempo 500) (GetTempo 480))",
                 "12000 ", ""},
        TextCase{"FirstTempoStays", "(DeleteTempo 0)", "0 ", ""},
        TextCase{"BelowTheEngineRange", "(SetTempo 0 799)", "#ERROR#", report(14, "Value out of range", "799")},
        TextCase{"LowestTempo", "(SetTempo 0 800)", "1 ", ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MeterAndKey, TimeText,
    ::testing::Values(
        TextCase{"ThreeFourTwoFlats",
                 "(do (SetMeterAndKey 5 3 4 -2) (* (GetMeterTop 5) (* 100 (GetMeterBottom 5))))", "1200 ", ""},
        TextCase{"KeyIsSigned", "(do (SetMeterAndKey 5 3 4 -2) (GetKeySig 5))", "-2 ", ""},
        TextCase{"EarlierMeasuresKeepTheirMeter", "(do (SetMeterAndKey 5 3 4 -2) (GetMeterTop 4))", "4 ", ""},
        TextCase{"LaterMeasuresFollow", "(do (SetMeterAndKey 5 3 4 -2) (GetKeySig 9))", "-2 ", ""},
        TextCase{"WholeNote", "(do (SetMeterAndKey 2 1 1 0) (GetMeterBottom 2))", "1 ", ""},
        TextCase{"HalfNote", "(do (SetMeterAndKey 2 2 2 0) (GetMeterBottom 2))", "2 ", ""},
        TextCase{"EighthNote", "(do (SetMeterAndKey 2 6 8 0) (GetMeterBottom 2))", "8 ", ""},
        TextCase{"SixteenthNote", "(do (SetMeterAndKey 2 7 16 0) (GetMeterBottom 2))", "16 ", ""},
        TextCase{"ThirtySecondNote", "(do (SetMeterAndKey 2 9 32 7) (GetMeterBottom 2))", "32 ", ""},
        TextCase{"MeasureLengthFollowsTheMeter", "(do (SetMeterAndKey 2 3 8 0) (makeTime 3 1 0))", "660 ", ""},
        TextCase{"DeleteGoesBackToTheMeterBefore",
                 "(do (SetMeterAndKey 5 3 4 -2) (DeleteMeterAndKey 5) (GetMeterTop 5))", "4 ", ""},
        TextCase{"DeleteWhereNoChangeIs", "(DeleteMeterAndKey 5)", "0 ", ""},
        TextCase{"FirstMeterStays", "(DeleteMeterAndKey 1)", "0 ", ""},
        TextCase{"ZeroBeats", "(SetMeterAndKey 5 0 4 0)", "#ERROR#", report(14, "Value out of range", "0")},
        TextCase{"TooManyBeats", "(SetMeterAndKey 5 100 4 0)", "#ERROR#", report(14, "Value out of range", "100")},
        TextCase{"UnitNotAPowerOfTwo", "(SetMeterAndKey 5 3 6 0)", "#ERROR#", report(14, "Value out of range", "6")},
        TextCase{"UnitTooLarge", "(SetMeterAndKey 5 3 64 0)", "#ERROR#", report(14, "Value out of range", "64")},
        TextCase{"UnitZero", "(SetMeterAndKey 5 3 0 0)", "#ERROR#", report(14, "Value out of range", "0")},
        TextCase{"KeyTooSharp", "(SetMeterAndKey 5 3 4 8)", "#ERROR#", report(14, "Value out of range", "8")},
        TextCase{"KeyTooFlat", "(SetMeterAndKey 5 3 4 -8)", "#ERROR#", report(14, "Value out of range", "-8")},
        TextCase{"MeasureZeroSet", "(SetMeterAndKey 0 3 4 0)", "#ERROR#", report(14, "Value out of range", "0")},
        TextCase{"MeasureZeroRead", "(GetMeterTop 0)", "#ERROR#", report(14, "Value out of range", "0")}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused value leaves the map as it was.
TEST_F(MxlTest, RefusedMeterChangesNothing) {
    run("(SetMeterAndKey 5 3 6 0)");
    EXPECT_EQ(engGetMeterCount(ctx().song), 1);
    EXPECT_TRUE(songChanges(CHG_METER).empty());
}

TEST_F(MxlTest, MapChangesAreBroadcastWhenTheEngineMadeThem) {
    run("(do (SetTempo 480 6000) (DeleteTempo 0) (DeleteTempo 480))");
    EXPECT_EQ(songChanges(CHG_TEMPO), (std::vector<Received>{songChanged(CHG_TEMPO, -1), songChanged(CHG_TEMPO, -1)}));
    run("(do (SetMeterAndKey 3 2 4 1) (DeleteMeterAndKey 1) (DeleteMeterAndKey 3))");
    EXPECT_EQ(songChanges(CHG_METER), (std::vector<Received>{songChanged(CHG_METER, -1), songChanged(CHG_METER, -1)}));
}

TEST_F(MxlTest, MeterWordHoldsBeatsUnitCodeAndKey) {
    run("(SetMeterAndKey 5 3 8 -2)");
    EXPECT_EQ(engGetMeterAt(ctx().song, engMbtToTicks(ctx().song, 5, 1, 0)), makeMeterWord(3, 3, -2));
}

}  // namespace
