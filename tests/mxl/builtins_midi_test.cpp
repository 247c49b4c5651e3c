// sendMIDI: channel messages and system-exclusive messages as the virtual
// output receives them.

#include <gtest/gtest.h>

#include <memory>

#include "engine/midi_out.h"
#include "tests/mxl/mxl_fixture.h"
#include "tests/mxl/scoped_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MidiTest : public MxlTest {
protected:
    void SetUp() override {
        MxlTest::SetUp();
        auto backend = std::make_unique<VirtualMidiOutput>();
        // Kept for reading back what was sent. It has to be taken before the move, and the engine
        // owns the object afterwards.
        output = backend.get();
        engSetMidiOutput(std::move(backend));
    }
    void TearDown() override {
        // Takes the backend away from the engine before the base fixture closes; output must not
        // be used after this.
        engSetMidiOutput(nullptr);
        MxlTest::TearDown();
    }
    VirtualMidiOutput* output = nullptr;
};

struct SendCase {
    const char* name;
    const char* text;
    // Port and bytes of each message, in the order in which they must go out.
    std::vector<SentMidiMessage> sent;
};
void PrintTo(const SendCase& c, std::ostream* out) { *out << c.text; }

class SendMidi : public MidiTest, public ::testing::WithParamInterface<SendCase> {};

// The result 1 stands for a message that was sent; the comparison also fails on extra messages or
// a different order.
TEST_P(SendMidi, SendsTheMessage) {
    EXPECT_EQ(run(GetParam().text), "1 ");
    EXPECT_EQ(boxes(), "");
    EXPECT_EQ(output->sent(), GetParam().sent);
}

// Port -1 sends one message to each port from 0 to 15, and channel -1 one for each channel from 0
// to 15, both in rising order. System-exclusive data has no channel, so -1 there still gives a
// single message. The framing bytes 240 (0xF0) and 247 (0xF7) are added only where they are
// missing: 65 16 and 240 65 16 247 both go out as F0 41 10 F7, and no data at all gives F0 F7. The
// wheel is shifted by 8192 first, so 8191 becomes 16383, or 127, 127.
INSTANTIATE_TEST_SUITE_P(
    Messages, SendMidi,
    ::testing::Values(
        SendCase{"NoteOn", "(sendMIDI 0 0 NOTE 60 100)", {{0, {0x90, 60, 100}}}},
        SendCase{"KeyAft", "(sendMIDI 2 9 KEYAFT 60 10)", {{2, {0xA9, 60, 10}}}},
        SendCase{"Control", "(sendMIDI 15 15 CONTROL 7 127)", {{15, {0xBF, 7, 127}}}},
        SendCase{"Patch", "(sendMIDI 0 1 PATCH 5)", {{0, {0xC1, 5}}}},
        SendCase{"ChanAft", "(sendMIDI 0 1 CHANAFT 64)", {{0, {0xD1, 64}}}},
        SendCase{"WheelLowest", "(sendMIDI 0 0 WHEEL -8192)", {{0, {0xE0, 0, 0}}}},
        SendCase{"WheelCentre", "(sendMIDI 0 0 WHEEL 0)", {{0, {0xE0, 0, 64}}}},
        SendCase{"WheelHighest", "(sendMIDI 0 0 WHEEL 8191)", {{0, {0xE0, 127, 127}}}},
        SendCase{"KindByItsLowByte", "(sendMIDI 0 0 (+ CONTROL 512) 1 2)", {{0, {0xB0, 1, 2}}}},
        SendCase{"EveryPort", "(sendMIDI -1 3 PATCH 1)",
                 {{0, {0xC3, 1}}, {1, {0xC3, 1}}, {2, {0xC3, 1}}, {3, {0xC3, 1}}, {4, {0xC3, 1}}, {5, {0xC3, 1}},
                  {6, {0xC3, 1}}, {7, {0xC3, 1}}, {8, {0xC3, 1}}, {9, {0xC3, 1}}, {10, {0xC3, 1}}, {11, {0xC3, 1}},
                  {12, {0xC3, 1}}, {13, {0xC3, 1}}, {14, {0xC3, 1}}, {15, {0xC3, 1}}}},
        SendCase{"EveryChannel", "(sendMIDI 4 -1 CHANAFT 0)",
                 {{4, {0xD0, 0}}, {4, {0xD1, 0}}, {4, {0xD2, 0}}, {4, {0xD3, 0}}, {4, {0xD4, 0}}, {4, {0xD5, 0}},
                  {4, {0xD6, 0}}, {4, {0xD7, 0}}, {4, {0xD8, 0}}, {4, {0xD9, 0}}, {4, {0xDA, 0}}, {4, {0xDB, 0}},
                  {4, {0xDC, 0}}, {4, {0xDD, 0}}, {4, {0xDE, 0}}, {4, {0xDF, 0}}}},
        SendCase{"SysxFramed", "(sendMIDI 0 0 SYSX 65 16)", {{0, {0xF0, 0x41, 0x10, 0xF7}}}},
        SendCase{"SysxWithItsFraming", "(sendMIDI 0 0 SYSX 240 65 16 247)", {{0, {0xF0, 0x41, 0x10, 0xF7}}}},
        SendCase{"SysxStartOnly", "(sendMIDI 0 0 SYSX 240 65)", {{0, {0xF0, 0x41, 0xF7}}}},
        SendCase{"SysxEndOnly", "(sendMIDI 0 0 SYSX 65 247)", {{0, {0xF0, 0x41, 0xF7}}}},
        SendCase{"SysxByStatus", "(sendMIDI 3 -1 240 1 2 3)", {{3, {0xF0, 1, 2, 3, 0xF7}}}},
        SendCase{"SysxEmpty", "(sendMIDI 0 0 SYSX)", {{0, {0xF0, 0xF7}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* text;
    std::string box;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.text; }

class SendMidiRefusal : public MidiTest, public ::testing::WithParamInterface<RefusalCase> {};

// An empty output shows that the arguments are checked before anything goes out, not while
// sending.
TEST_P(SendMidiRefusal, StopsTheRunAndSendsNothing) {
    EXPECT_EQ(run(GetParam().text), "#ERROR#");
    EXPECT_EQ(boxes(), GetParam().box);
    EXPECT_TRUE(output->sent().empty());
}

const std::string kWrongCount = report(3, "Wrong number of arguments");

// The port, channel and kind count as arguments, so a note needs five and NoteWithFourArguments
// lacks the velocity. Only -1 means every port, hence -2 is out of range. Inside system-exclusive
// data a byte must be below 128, apart from 240 in first place and 247 in last: 200 between 65 and
// 16 is refused, and so is 240 after 65 or 247 before it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SendMidiRefusal,
    ::testing::Values(
        RefusalCase{"NoteWithFourArguments", "(sendMIDI 0 0 NOTE 60)", kWrongCount},
        RefusalCase{"PatchWithTwoValues", "(sendMIDI 0 0 PATCH 1 2)", kWrongCount},
        RefusalCase{"WheelWithoutValue", "(sendMIDI 0 0 WHEEL)", kWrongCount},
        RefusalCase{"NoKind", "(sendMIDI 0 0)", kWrongCount},
        RefusalCase{"TextKind", "(sendMIDI 0 0 TEXT 1)", report(14, "Value out of range", "Event.Kind")},
        RefusalCase{"StatusWithChannel", "(sendMIDI 0 0 145 1 1)", report(14, "Value out of range", "Event.Kind")},
        RefusalCase{"Port16", "(sendMIDI 16 0 NOTE 60 100)", report(14, "Value out of range", "16")},
        RefusalCase{"PortBelowAll", "(sendMIDI -2 0 NOTE 60 100)", report(14, "Value out of range", "-2")},
        RefusalCase{"Channel16", "(sendMIDI 0 16 NOTE 60 100)", report(14, "Value out of range", "16")},
        RefusalCase{"Key128", "(sendMIDI 0 0 NOTE 128 100)", report(14, "Value out of range", "128")},
        RefusalCase{"NegativeData", "(sendMIDI 0 0 CONTROL 7 -1)", report(14, "Value out of range", "-1")},
        RefusalCase{"WheelTooHigh", "(sendMIDI 0 0 WHEEL 8192)", report(14, "Value out of range", "8192")},
        RefusalCase{"SysxHighByteInside", "(sendMIDI 0 0 SYSX 65 200 16)", report(14, "Value out of range", "200")},
        RefusalCase{"SysxStartNotFirst", "(sendMIDI 0 0 SYSX 65 240)", report(14, "Value out of range", "240")},
        RefusalCase{"SysxEndNotLast", "(sendMIDI 0 0 SYSX 247 65)", report(14, "Value out of range", "247")},
        RefusalCase{"SysxByteAbove255", "(sendMIDI 0 0 SYSX 256)", report(14, "Value out of range", "256")}),
    [](const auto& info) { return std::string(info.param.name); });

// With the raw setting no framing is added and the bytes are not held to 7 bits: 65 16 goes out as
// 41 10, and the 200 that is refused without the setting passes. With no framing, an empty list
// leaves no message at all, and the result is 0 without an error.
TEST_F(MidiTest, RawSysxGoesOutAsWritten) {
    ScopedSettings raw("[MXL View]\nMxlSendMIDIRaw=1\n");
    EXPECT_EQ(run("(sendMIDI 0 0 SYSX 65 16)"), "1 ");
    EXPECT_EQ(run("(sendMIDI 1 0 SYSX 240 65 200 247)"), "1 ");
    EXPECT_EQ(output->sent(), (std::vector<SentMidiMessage>{{0, {0x41, 0x10}}, {1, {0xF0, 0x41, 200, 0xF7}}}));
    EXPECT_EQ(run("(sendMIDI 0 0 SYSX)"), "0 ");   // nothing to send
    EXPECT_EQ(boxes(), "");
}

TEST_F(MidiTest, SysxBufferIsReleased) {
    // Counted before the runs, so that blocks held by the fixture do not matter.
    const uint32_t blocks = engMemBlockCount();
    run("(sendMIDI 0 0 SYSX 1 2 3)");
    // 200 is refused here, so this run ends in an error, and the block count must come back to its
    // start on that path as well.
    run("(sendMIDI 0 0 SYSX 1 200 3)");
    EXPECT_EQ(engMemBlockCount(), blocks);
}

// Lack of memory does not stop the run as a refusal does: the call gives 0 and shows no box.
TEST_F(MidiTest, SysxWithoutMemorySendsNothing) {
    engFailNthAllocation(1);
    EXPECT_EQ(run("(sendMIDI 0 0 SYSX 1 2 3)"), "0 ");
    EXPECT_TRUE(output->sent().empty());
    EXPECT_EQ(boxes(), "");
}

}  // namespace
