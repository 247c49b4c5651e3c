/*
 * Walks the chunks of a RIFF WAVE image in memory and returns its format with a pointer to the
 * samples. The format chunk must come before the data chunk, and the walk ends at the first data
 * chunk. Nothing is copied, so the result is good only while the caller's bytes are.
 */
#include "platform/wave_format.h"

#include <cstring>

namespace {

constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint32_t kMinFmtSize = 16;
constexpr uint32_t kExtensibleFmtSize = 40;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool playable(const WaveFormat& f) {
    if (f.channels == 0 || f.channels > 8 || f.sampleRate == 0 || f.sampleRate > 384000) return false;
    if (f.formatTag == kWaveFormatFloat) return f.bitsPerSample == 32;
    if (f.formatTag != kWaveFormatPcm) return false;
    return f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
}

bool readFmt(const uint8_t* p, uint32_t size, WaveFormat* f) {
    if (size < kMinFmtSize) return false;
    f->formatTag = le16(p);
    f->channels = le16(p + 2);
    f->sampleRate = le32(p + 4);
    f->blockAlign = le16(p + 12);
    f->bitsPerSample = le16(p + 14);
    // The sub-format's first two bytes are the format tag it stands for.
    if (f->formatTag == kWaveFormatExtensible) {
        if (size < kExtensibleFmtSize) return false;
        f->formatTag = le16(p + 24);
    }
    // A frame must be whole-byte samples times channels: 2 channels of 24 bits need 6. With the
    // nonzero channels and bits that playable demands, this also keeps blockAlign from being a
    // zero divisor later.
    return f->blockAlign == f->channels * ((f->bitsPerSample + 7) / 8);
}

}  // namespace

std::optional<WaveFormat> parseWave(const uint8_t* data, uint32_t size) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WaveFormat format;
    bool haveFmt = false;
    uint32_t at = 12;
    // The steps below keep at from passing size, so this subtraction cannot wrap.
    while (size - at >= 8) {
        const uint8_t* chunk = data + at;
        const uint32_t length = le32(chunk + 4);
        const uint32_t room = size - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length > room || !readFmt(chunk + 8, length, &format)) return std::nullopt;
            haveFmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt || !playable(format)) return std::nullopt;
            // A data chunk cut short by the end of the file plays what is there.
            const uint32_t bytes = length < room ? length : room;
            format.samples = chunk + 8;
            // Drops a trailing partial frame: 1003 bytes in 4-byte frames give 1000.
            format.sampleBytes = bytes - bytes % format.blockAlign;
            return format;
        }
        if (length > room) return std::nullopt;
        // Chunks are padded to an even length, so a 5-byte chunk advances at by 8 + 6 = 14.
        const uint32_t padded = length + (length & 1);
        if (padded > room) break;
        at += 8 + padded;
    }
    return std::nullopt;
}
