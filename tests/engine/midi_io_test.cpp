/*
 * Checks the engine's MIDI sending calls against an in-memory output that records port and bytes,
 * and its byte streams through variable-length quantities and plain reads. The fixture gives the
 * output to the engine and keeps a raw pointer to it, so a test makes a call and then reads back
 * what went out. The stream tests work on handles alone: they write, take the bytes, and open
 * those bytes again for reading.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/midi_out.h"

class MidiOut : public testing::Test {
protected:
    void SetUp() override {
        auto out = std::make_unique<VirtualMidiOutput>();
        // Taken before the move below, which leaves out empty; the engine owns the output until
        // TearDown replaces it.
        sent = out.get();
        engSetMidiOutput(std::move(out));
    }
    void TearDown() override { engSetMidiOutput(nullptr); }
    VirtualMidiOutput* sent = nullptr;
};

TEST_F(MidiOut, ShortMessagesCombineKindAndChannel) {
    struct Row {
        uint8_t status, d1, d2;
        int channel;
        std::vector<uint8_t> bytes;
    };
    // The channel argument replaces the status byte's low four bits, so 0x93 on channel 9 goes out
    // as 0x99. Kinds 0xC0 and 0xD0 carry one data byte and drop the second, and a data byte of
    // 0xFF is cut to 0x7F.
    for (const Row& r : {Row{0x90, 60, 100, 0, {0x90, 60, 100}}, Row{0x93, 60, 0, 9, {0x99, 60, 0}},
                         Row{0xC0, 5, 77, 15, {0xCF, 5}}, Row{0xD0, 40, 0, 2, {0xD2, 40}},
                         Row{0xE0, 0x7F, 0xFF, 1, {0xE1, 0x7F, 0x7F}}}) {
        sent->clear();
        ASSERT_EQ(engSendShortMsg(4, r.channel, r.status, r.d1, r.d2), 1);
        ASSERT_EQ(sent->sent().size(), 1u);
        EXPECT_EQ(sent->sent()[0], (SentMidiMessage{4, r.bytes}));
    }
}

TEST_F(MidiOut, AllPortsAndAllChannels) {
    // Port -1 and channel 255 both mean all, giving 256 messages from port 0, channel 0 to port
    // 15, channel 15.
    ASSERT_EQ(engSendShortMsg(-1, 255, 0xB0, 123, 0), 1);
    ASSERT_EQ(sent->sent().size(), 16u * 16u);
    EXPECT_EQ(sent->sent().front(), (SentMidiMessage{0, {0xB0, 123, 0}}));
    EXPECT_EQ(sent->sent().back(), (SentMidiMessage{15, {0xBF, 123, 0}}));
}

TEST_F(MidiOut, BadPortsChannelsAndStatusesAreRefused) {
    EXPECT_EQ(engSendShortMsg(16, 0, 0x90, 1, 1), 0);
    EXPECT_EQ(engSendShortMsg(-2, 0, 0x90, 1, 1), 0);
    EXPECT_EQ(engSendShortMsg(0, 16, 0x90, 1, 1), 0);
    EXPECT_EQ(engSendShortMsg(0, 0, 0x40, 1, 1), 0);
    EXPECT_EQ(engSendShortMsg(0, 0, 0xF0, 1, 1), 0);
    EXPECT_TRUE(sent->sent().empty());
}

TEST_F(MidiOut, PatchWithBankSendsBankSelectFirst) {
    // Bank 300 is 2 * 128 + 44, so controller 0 carries 2 and controller 32 carries 44 ahead of
    // the program change.
    ASSERT_EQ(engSendPatch(1, 3, 300, 12), 1);
    const std::vector<SentMidiMessage> expect = {
        {1, {0xB3, 0, 2}}, {1, {0xB3, 32, 44}}, {1, {0xC3, 12}}};
    EXPECT_EQ(sent->sent(), expect);
    sent->clear();
    ASSERT_EQ(engSendPatch(1, 3, -1, 12), 1);
    EXPECT_EQ(sent->sent(), (std::vector<SentMidiMessage>{{1, {0xC3, 12}}}));
    EXPECT_EQ(engSendPatch(1, 3, 0, 128), 0);
}

TEST(Streams, VariableLengthQuantitiesRoundTrip) {
    struct Row {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // Seven bits go in each byte, high group first, with the top bit set on all but the last: 0x80
    // splits into 1 and 0, stored as 0x81 0x00.
    for (const Row& r : {Row{0, {0x00}}, Row{0x7F, {0x7F}}, Row{0x80, {0x81, 0x00}}, Row{0x3FFF, {0xFF, 0x7F}},
                         Row{0x200000, {0x81, 0x80, 0x80, 0x00}}, Row{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}}) {
        StreamHandle w = engStreamOpenWrite();
        ASSERT_EQ(engStreamWriteVarLen(w, r.value), 1);
        std::vector<uint8_t> bytes = engStreamTakeBytes(w);
        engStreamClose(w);
        EXPECT_EQ(bytes, r.bytes) << r.value;
        StreamHandle rd = engStreamOpenRead(bytes.data(), uint32_t(bytes.size()));
        uint32_t back = 0;
        ASSERT_EQ(engStreamReadVarLen(rd, &back), 1);
        EXPECT_EQ(back, r.value);
        engStreamClose(rd);
    }
    StreamHandle w = engStreamOpenWrite();
    EXPECT_EQ(engStreamWriteVarLen(w, 0x10000000), 0) << "more than 28 bits";
    engStreamClose(w);
    const uint8_t endless[] = {0x81, 0x81, 0x81, 0x81, 0x01};
    StreamHandle rd = engStreamOpenRead(endless, sizeof endless);
    uint32_t v;
    EXPECT_EQ(engStreamReadVarLen(rd, &v), 0) << "a fifth continuation byte is refused";
    engStreamClose(rd);
    const uint8_t cut[] = {0x81};
    rd = engStreamOpenRead(cut, 1);
    EXPECT_EQ(engStreamReadVarLen(rd, &v), 0) << "a truncated quantity is refused";
    uint8_t byte;
    EXPECT_EQ(engStreamRead(rd, &byte, 1), 0u);
    engStreamClose(rd);
}

TEST(Streams, ReadingAfterTakingTheBytesFindsNothing) {
    StreamHandle s = engStreamOpenWrite();
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(engStreamWrite(s, bytes, 3), 3u);
    EXPECT_EQ(engStreamTakeBytes(s).size(), 3u);
    uint8_t out[4];
    EXPECT_EQ(engStreamRead(s, out, 4), 0u);
    engStreamClose(s);
    EXPECT_EQ(engStreamOpenRead(nullptr, 5), 0) << "no data with a size is refused";
    EXPECT_EQ(engStreamRead(s, out, 1), 0u) << "a closed stream reads nothing";
}
