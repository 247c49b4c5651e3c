#pragma once
// The one reader of RIFF WAVE data. It never reads past the bytes it is
// given: every chunk length is checked against what is there.

#include <cstdint>
#include <optional>

struct WaveFormat {
    uint16_t formatTag = 0;        // 1 integer PCM, 3 IEEE float (extensible resolved)
    uint16_t channels = 0;
    uint32_t sampleRate = 0;       // frames per second
    uint16_t bitsPerSample = 0;    // 8, 16, 24 or 32
    uint16_t blockAlign = 0;       // bytes per frame
    const uint8_t* samples = nullptr;   // the data chunk, inside the bytes given
    uint32_t sampleBytes = 0;           // whole frames only
};

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;

// The format and sound of a whole RIFF WAVE file; nothing when the bytes are
// not one, or hold a format this program cannot play (compressed, 0 channels
// or more than 8, bits other than 8/16/24/32, float other than 32 bits).
std::optional<WaveFormat> parseWave(const uint8_t* data, uint32_t size);
