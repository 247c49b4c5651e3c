#pragma once
// Handles and the event record that every engine call exchanges.

#include <bit>
#include <cstdint>

// 0 means "none" for every handle. A handle whose object was freed is
// recognised as stale and refused; it is never dereferenced.
using SongHandle = uint16_t;
using TrackHandle = uint32_t;
using BankHandle = uint32_t;
using MemHandle = uint32_t;
// Stream ids: 0 none, -1 the "ask" pseudo stream of the kind handlers.
using StreamHandle = int32_t;
constexpr StreamHandle kAskStream = -1;

constexpr uint32_t kMaxTime = 0x00FFFFFF;   // largest tick time, "to the end"
constexpr uint16_t kEngineVersion = 0x400;

static_assert(std::endian::native == std::endian::little,
              "the event record layout assumes a little-endian machine");

// The 8-byte event record: bytes 0..2 time, byte 3 status, 4 data 1,
// 5 data 2, 6..7 data 3. Special kinds keep a 32-bit attached-data id in
// bytes 4..7 instead.
struct EventRecord {
    uint32_t word = 0;   // time in bits 0..23, status in bits 24..31
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint16_t data3 = 0;

    constexpr uint32_t time() const { return word & kMaxTime; }
    constexpr uint8_t status() const { return static_cast<uint8_t>(word >> 24); }
    // Time arithmetic is done on 32 bits by callers and masked here.
    constexpr void setTime(uint32_t t) { word = (word & 0xFF000000u) | (t & kMaxTime); }
    constexpr void setStatus(uint8_t s) { word = (word & kMaxTime) | (uint32_t(s) << 24); }

    constexpr uint32_t attached() const {
        return uint32_t(data1) | (uint32_t(data2) << 8) | (uint32_t(data3) << 16);
    }
    constexpr void setAttached(uint32_t id) {
        data1 = static_cast<uint8_t>(id);
        data2 = static_cast<uint8_t>(id >> 8);
        data3 = static_cast<uint16_t>(id >> 16);
    }

    friend constexpr bool operator==(const EventRecord&, const EventRecord&) = default;
};
static_assert(sizeof(EventRecord) == 8, "the event record is 8 packed bytes");

constexpr EventRecord makeEvent(uint32_t time, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0,
                                uint16_t d3 = 0) {
    EventRecord e;
    e.word = (time & kMaxTime) | (uint32_t(status) << 24);
    e.data1 = d1;
    e.data2 = d2;
    e.data3 = d3;
    return e;
}
