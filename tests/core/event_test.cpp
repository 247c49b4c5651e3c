/*
 * Checks how status bytes translate to kind codes and list names and back, and how wheel, patch,
 * note and channel values sit in an event's fields. The bytes for the MCI, wave, text and lyric
 * kinds are not fixed: setKindByte stores them in a table that outlives a single test, so tests
 * that fill it clear it again.
 */
#include "core/event.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Kind bytes as start-up would store them after registering the kinds.
constexpr uint8_t kMciByte = 0x21;
constexpr uint8_t kWaveByte = 0x22;
constexpr uint8_t kTextByte = 0x23;

class KindTableTest : public ::testing::Test {
protected:
    // Lyric is left unregistered, so its byte stays 0 for the tests that need that case. Clearing
    // first drops whatever an earlier test stored.
    void SetUp() override {
        clearKindBytes();
        ASSERT_TRUE(setKindByte(kCodeMci, kMciByte));
        ASSERT_TRUE(setKindByte(kCodeWave, kWaveByte));
        ASSERT_TRUE(setKindByte(kCodeText, kTextByte));
    }
    void TearDown() override { clearKindBytes(); }
};

struct StatusRow {
    uint8_t status;
    int code;
    const char* listName;
};

// 0xF0 and the registered bytes must match whole; everything else falls back to the high nibble.
// So 0x9F gives 0x90 = 144 and 0x23 gives the text code 1, but its neighbour 0x24 gives 0x20.
TEST_F(KindTableTest, StatusBytesGiveKindCodeAndListName) {
    const StatusRow rows[] = {
        {0x90, 144, "Note"},    {0x9F, 144, "Note"},     {0xA3, 160, "KeyAft"},
        {0xB0, 176, "Contrl"},  {0xC5, 192, "Patch"},    {0xD9, 208, "ChanAft"},
        {0xEF, 224, "Wheel"},   {0xF0, 0, "Sysx"},       {kTextByte, 1, "Text"},
        {kWaveByte, 3, "Wave"}, {kMciByte, 4, "MCICmd"},
        // Unknown kinds: the code is the high nibble, the name "???".
        {0x80, 0x80, "???"},    {0xF7, 0xF0, "???"},     {0x24, 0x20, "???"},
        {0x05, 0x00, "???"},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << int(row.status));
        EXPECT_EQ(kindCodeOf(row.status), row.code);
        EXPECT_EQ(std::string(eventListName(row.status)), row.listName);
    }
}

TEST_F(KindTableTest, KindCodesGiveStatusBytes) {
    EXPECT_EQ(statusOfKindCode(kCodeSysx), 0xF0);
    EXPECT_EQ(statusOfKindCode(kCodeText), kTextByte);
    EXPECT_EQ(statusOfKindCode(kCodeWave), kWaveByte);
    EXPECT_EQ(statusOfKindCode(kCodeMci), kMciByte);
    EXPECT_EQ(statusOfKindCode(kCodeLyric), 0);
    EXPECT_EQ(statusOfKindCode(kCodeNote), 0x90);
    EXPECT_EQ(statusOfKindCode(kCodeWheel), 0xE0);
}

// A table byte of 0 means "not registered", so status 0x00 must not match it. It takes the
// high-nibble path to code 0, the same code 0xF0 has, and isSpecialStatus must still tell the two
// apart.
TEST_F(KindTableTest, UnregisteredLyricByteNeverMatches) {
    ASSERT_EQ(kindByte(kCodeLyric), 0);
    EXPECT_NE(kindCodeOf(0x00), kCodeLyric);
    EXPECT_EQ(kindCodeOf(0x00), 0);
    EXPECT_EQ(std::string(eventListName(0x00)), "???");
    EXPECT_FALSE(isSpecialStatus(0x00));
}

TEST_F(KindTableTest, RegisteredLyricByteHasCodeButNoListName) {
    setKindByte(kCodeLyric, 0x30);
    EXPECT_EQ(kindCodeOf(0x30), kCodeLyric);
    EXPECT_EQ(std::string(eventListName(0x30)), "???");
    EXPECT_TRUE(isSpecialStatus(0x30));
}

// When two kinds share a byte, the one tested first wins: 0x23 stored for text and lyric gives
// text, 0x22 stored for wave and MCI gives wave.
TEST_F(KindTableTest, KindBytesAreTestedTextLyricWaveMci) {
    setKindByte(kCodeLyric, kTextByte);
    EXPECT_EQ(kindCodeOf(kTextByte), kCodeText);
    setKindByte(kCodeMci, kWaveByte);
    EXPECT_EQ(kindCodeOf(kWaveByte), kCodeWave);
}

TEST_F(KindTableTest, OnlySpecialCodesHaveKindBytes) {
    EXPECT_FALSE(setKindByte(kCodeNote, 0x40));
    EXPECT_FALSE(setKindByte(kCodeSysx, 0x40));
    EXPECT_EQ(kindByte(kCodeNote), 0);
    const KindTable& table = kindTable();
    EXPECT_EQ(table.mci, kMciByte);
    EXPECT_EQ(table.wave, kWaveByte);
    EXPECT_EQ(table.text, kTextByte);
    EXPECT_EQ(table.lyric, 0);
}

// With an empty table the high nibble decides, giving 0x00, 0x10 up to 0x70, and none of these
// lies in the special codes' range of 1 to 4.
TEST(KindTable, NothingMatchesBeforeStartUpRegisters) {
    clearKindBytes();
    for (int status = 0; status < 0x80; ++status) {
        int code = kindCodeOf(uint8_t(status));
        EXPECT_TRUE(code < kCodeText || code > kCodeMci) << status;
    }
    EXPECT_EQ(statusOfKindCode(kCodeText), 0);
}

TEST(KindTable, SpecialStatusesAreSysxAndRegisteredKinds) {
    clearKindBytes();
    setKindByte(kCodeWave, kWaveByte);
    EXPECT_TRUE(isSpecialStatus(0xF0));
    EXPECT_TRUE(isSpecialStatus(kWaveByte));
    EXPECT_FALSE(isSpecialStatus(kTextByte));
    EXPECT_FALSE(isSpecialStatus(0x90));
    clearKindBytes();
}

TEST(ChannelStatus, ChannelKindsAreNoteThroughWheel) {
    EXPECT_FALSE(isChannelKind(0x8F));
    EXPECT_TRUE(isChannelKind(0x90));
    EXPECT_TRUE(isChannelKind(0xEF));
    EXPECT_FALSE(isChannelKind(0xF0));
    // Only the low four bits of the channel count, 19 & 15 = 3, and they replace the 7 already in
    // 0xB7.
    EXPECT_EQ(makeChannelStatus(0xB7, 19), 0xB3);
}

struct WheelRow {
    int value;
    uint8_t data1;
    uint8_t data2;
};

// The packed number is value + 8192, with the low seven bits in data1 and the high seven in data2.
// For -1 that is 8191 = 63 * 128 + 127, hence 127 and 63.
TEST(WheelPacking, ValuesSplitIntoTwoSevenBitBytes) {
    const WheelRow rows[] = {
        {-8192, 0, 0}, {8191, 127, 127}, {0, 0, 64}, {-1, 127, 63}, {1, 1, 64}, {-8191, 1, 0},
    };
    for (const WheelRow& row : rows) {
        SCOPED_TRACE(row.value);
        WheelBytes b = wheelBytesOf(row.value);
        EXPECT_EQ(b.data1, row.data1);
        EXPECT_EQ(b.data2, row.data2);
        EXPECT_EQ(wheelValueOf(row.data1, row.data2), row.value);
    }
}

TEST(WheelPacking, EveryValueSurvivesTheRecord) {
    EventRecord e = makeEvent(0, 0xE0);
    for (int v = kWheelMin; v <= kWheelMax; ++v) {
        setWheelValue(e, v);
        ASSERT_LE(e.data1, 127);
        ASSERT_LE(e.data2, 127);
        ASSERT_EQ(wheelValueOf(e), v);
    }
}

// The bank is data3 read as a signed 16-bit number, so 0xFFFF comes back as -1.
TEST(EventFields, PatchBankIsSignedWithMinusOneForNone) {
    EventRecord e = makeEvent(0, 0xC0, 5, 0, 0xFFFF);
    EXPECT_EQ(patchBankOf(e), -1);
    setPatchBank(e, 16383);
    EXPECT_EQ(patchBankOf(e), 16383);
    EXPECT_EQ(e.data3, 16383);
    EXPECT_EQ(patchNumberOf(e), 5);
}

TEST(EventFields, NoteFieldsMapToDataBytes) {
    EventRecord e = makeEvent(480, 0x93, 60, 100, 65535);
    EXPECT_EQ(channelOf(e), 3);
    EXPECT_EQ(keyOf(e), 60);
    EXPECT_EQ(velocityOf(e), 100);
    EXPECT_EQ(durationOf(e), 65535);
    setKey(e, 61);
    setVelocity(e, 1);
    setDuration(e, 7);
    EXPECT_EQ(e, makeEvent(480, 0x93, 61, 1, 7));
}

TEST(EventFields, SettingTheChannelKeepsKindAndTime) {
    EventRecord e = makeEvent(0x00ABCDEF, 0xB0, 7, 100);
    setChannel(e, 15);
    EXPECT_EQ(e.status(), 0xBF);
    EXPECT_EQ(e.time(), 0x00ABCDEFu);
    EXPECT_EQ(controlNumberOf(e), 7);
    EXPECT_EQ(controlValueOf(e), 100);
}

}  // namespace
