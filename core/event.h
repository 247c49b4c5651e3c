#pragma once
// Kinds of event, kind codes and field access over the 8-byte EventRecord.

#include <cstdint>
#include <string_view>

#include "engine/types.h"

// Status bytes of the MIDI channel kinds (high nibble) and of system exclusive.
constexpr uint8_t kStatusNote = 0x90;
constexpr uint8_t kStatusKeyAft = 0xA0;
constexpr uint8_t kStatusControl = 0xB0;
constexpr uint8_t kStatusPatch = 0xC0;
constexpr uint8_t kStatusChanAft = 0xD0;
constexpr uint8_t kStatusWheel = 0xE0;
constexpr uint8_t kStatusSysx = 0xF0;

// Kind codes as macros and the event filter name them.
enum KindCode : int {
    kCodeSysx = 0,
    kCodeText = 1,
    kCodeLyric = 2,
    kCodeWave = 3,
    kCodeMci = 4,
    kCodeNote = 144,
    kCodeKeyAft = 160,
    kCodeControl = 176,
    kCodePatch = 192,
    kCodeChanAft = 208,
    kCodeWheel = 224,
};

// The status bytes the engine gave the special kinds at registration
// (0 until set; the Lyric kind is never registered). A kind byte of 0
// never matches any status byte.
struct KindTable {
    uint8_t mci = 0;
    uint8_t wave = 0;
    uint8_t text = 0;
    uint8_t lyric = 0;
};
const KindTable& kindTable();
// code is kCodeText, kCodeLyric, kCodeWave or kCodeMci; false for any other.
bool setKindByte(int code, uint8_t status);
uint8_t kindByte(int code);   // 0 for a code without a kind byte
void clearKindBytes();

// 0 for 0xF0; 1..4 for the Text, Lyric, Wave and MCI kind bytes (tested in
// that order); otherwise status & 0xF0.
int kindCodeOf(uint8_t status);
// 0xF0 for 0, the kind byte for 1..4, otherwise the code's low 8 bits.
uint8_t statusOfKindCode(int code);

constexpr bool isChannelKind(uint8_t status) { return status >= 0x90 && status <= 0xEF; }
constexpr uint8_t channelKindOf(uint8_t status) { return status & 0xF0; }
constexpr uint8_t makeChannelStatus(uint8_t kind, int channel) {
    return static_cast<uint8_t>((kind & 0xF0) | (channel & 0x0F));
}
// True for 0xF0 and for the registered Text, Wave and MCI kind bytes.
bool isSpecialStatus(uint8_t status);

// The name in the event list: "Note" … "MCICmd", "???" for an unknown kind.
std::string_view eventListName(uint8_t status);

// Pitch wheel: -8192..8191 stored in two 7-bit bytes.
constexpr int kWheelMin = -8192;
constexpr int kWheelMax = 8191;
constexpr int wheelValueOf(uint8_t data1, uint8_t data2) { return (data2 * 128 + data1) - 8192; }
struct WheelBytes {
    uint8_t data1;
    uint8_t data2;
};
constexpr WheelBytes wheelBytesOf(int value) {
    return {static_cast<uint8_t>((value + 8192) & 0x7F),
            static_cast<uint8_t>(((value + 8192) >> 7) & 0x7F)};
}

// ---- fields of the record by kind -------------------------------------------

constexpr int channelOf(const EventRecord& e) { return e.status() & 0x0F; }
constexpr void setChannel(EventRecord& e, int channel) {
    e.setStatus(makeChannelStatus(e.status(), channel));
}

// Note, KeyAft
constexpr int keyOf(const EventRecord& e) { return e.data1; }
constexpr void setKey(EventRecord& e, int key) { e.data1 = static_cast<uint8_t>(key); }
constexpr int velocityOf(const EventRecord& e) { return e.data2; }
constexpr void setVelocity(EventRecord& e, int vel) { e.data2 = static_cast<uint8_t>(vel); }
constexpr uint16_t durationOf(const EventRecord& e) { return e.data3; }
constexpr void setDuration(EventRecord& e, uint16_t ticks) { e.data3 = ticks; }
constexpr int pressureOf(const EventRecord& e) { return e.data2; }   // KeyAft value

// Controller
constexpr int controlNumberOf(const EventRecord& e) { return e.data1; }
constexpr int controlValueOf(const EventRecord& e) { return e.data2; }

// Patch: bank -1 means none.
constexpr int patchNumberOf(const EventRecord& e) { return e.data1; }
constexpr int patchBankOf(const EventRecord& e) { return static_cast<int16_t>(e.data3); }
constexpr void setPatchBank(EventRecord& e, int bank) { e.data3 = static_cast<uint16_t>(bank); }

// ChanAft
constexpr int chanAftValueOf(const EventRecord& e) { return e.data1; }

// Wheel
constexpr int wheelValueOf(const EventRecord& e) { return wheelValueOf(e.data1, e.data2); }
constexpr void setWheelValue(EventRecord& e, int value) {
    WheelBytes b = wheelBytesOf(value);
    e.data1 = b.data1;
    e.data2 = b.data2;
}

// Sysx: the bank number 0..255.
constexpr int sysxBankOf(const EventRecord& e) { return e.data1; }
