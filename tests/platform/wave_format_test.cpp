/*
 * Builds small wave files in memory and checks what parseWave makes of them. put16, put32 and
 * putTag write the fields, fmtChunk and chunk form the chunks, and riff joins these behind the
 * header. The builders take lengths and block sizes as given, so a test can state wrong ones. Good
 * files are checked field by field, bad ones only for being refused.
 */
#include "platform/wave_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(tag[i]));
}
void append(Bytes& b, const Bytes& more) {
    for (const uint8_t byte : more) b.push_back(byte);
}

// blockAlign is passed in rather than worked out, so that it can contradict the channels and bits:
// 16-bit stereo needs 4, and the "wrong block size" row gives 2.
Bytes fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign) {
    Bytes b;
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * blockAlign);
    put16(b, blockAlign);
    put16(b, bits);
    return b;
}

// statedLength goes into the header whatever the body holds. No padding is added, so an odd body
// needs a zero byte after it, as the 3-byte LIST chunk below gets from Bytes{0}.
Bytes chunk(const char* tag, const Bytes& body, uint32_t statedLength) {
    Bytes b;
    putTag(b, tag);
    put32(b, statedLength);
    append(b, body);
    return b;
}
Bytes chunk(const char* tag, const Bytes& body) { return chunk(tag, body, uint32_t(body.size())); }

Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes body;
    putTag(body, "WAVE");
    for (const Bytes& c : chunks) append(body, c);
    Bytes b;
    putTag(b, "RIFF");
    put32(b, uint32_t(body.size()));
    append(b, body);
    return b;
}

const Bytes kFourFrames(16, 0x11);   // 16-bit stereo: four frames

TEST(WaveFormat, ReadsThePcmFormatAndFindsTheSamplesInsideTheBytes) {
    const Bytes wave = riff({fmtChunk(1, 2, 44100, 16, 4), chunk("LIST", {1, 2, 3}), Bytes{0},
                             chunk("data", kFourFrames)});
    const auto format = parseWave(wave.data(), uint32_t(wave.size()));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->formatTag, kWaveFormatPcm);
    EXPECT_EQ(format->channels, 2);
    EXPECT_EQ(format->sampleRate, 44100u);
    EXPECT_EQ(format->bitsPerSample, 16);
    EXPECT_EQ(format->sampleBytes, 16u);
    EXPECT_GE(format->samples, wave.data());
    // The samples are a pointer into the caller's bytes, not a copy, so wave must outlive format.
    EXPECT_EQ(format->samples + format->sampleBytes, wave.data() + wave.size());
}

TEST(WaveFormat, ExtensibleFormatsStandForTheirSubFormat) {
    Bytes fmt = fmtChunk(0xFFFE, 1, 48000, 32, 4);
    // The 16 bytes of fmtChunk and the 24 of extension make the 40. The sub-format starts at byte
    // 24 of the chunk, which is extension[8].
    fmt[4] = 40;                     // the extensible fmt is 40 bytes
    Bytes extension(24, 0);
    extension[0] = 22;               // cbSize
    extension[8] = 3;                // sub-format: IEEE float
    append(fmt, extension);
    const Bytes wave = riff({fmt, chunk("data", Bytes(8, 0))});
    const auto format = parseWave(wave.data(), uint32_t(wave.size()));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->formatTag, kWaveFormatFloat);
}

TEST(WaveFormat, AShortDataChunkPlaysItsWholeFramesOnly) {
    // The chunk claims 4000 bytes but 10 are there; with 4 bytes to a frame, two whole frames or 8
    // bytes remain.
    Bytes wave = riff({fmtChunk(1, 2, 8000, 16, 4), chunk("data", Bytes(10, 0), 4000)});
    const auto format = parseWave(wave.data(), uint32_t(wave.size()));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sampleBytes, 8u);
}

TEST(WaveFormat, RefusesWhatIsNotAPlayableWave) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes notRiff = riff({fmtChunk(1, 1, 8000, 8, 1), chunk("data", {1})});
    std::memcpy(notRiff.data(), "RIFX", 4);
    // A data chunk may claim more than the file holds, but the rows with fmt and junk show that
    // other chunks may not. The junk length 0xFFFFFFFF would also wrap a 32-bit offset it was
    // added to.
    const Case cases[] = {
        {"empty", {}},
        {"only a header", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"not RIFF", notRiff},
        {"data before fmt", riff({chunk("data", {1, 2}), fmtChunk(1, 1, 8000, 8, 1)})},
        {"fmt longer than the file", riff({chunk("fmt ", Bytes(16, 0), 0x7FFFFFF0)})},
        {"a chunk longer than the file", riff({fmtChunk(1, 1, 8000, 8, 1), chunk("junk", {1}, 0xFFFFFFFF)})},
        {"compressed", riff({fmtChunk(2, 1, 8000, 4, 1), chunk("data", {1})})},
        {"12 bits", riff({fmtChunk(1, 1, 8000, 12, 2), chunk("data", {1, 2})})},
        {"float of 64 bits", riff({fmtChunk(3, 1, 8000, 64, 8), chunk("data", Bytes(8, 0))})},
        {"no channels", riff({fmtChunk(1, 0, 8000, 16, 0), chunk("data", {1, 2})})},
        {"wrong block size", riff({fmtChunk(1, 2, 8000, 16, 2), chunk("data", {1, 2})})},
        {"no data chunk", riff({fmtChunk(1, 1, 8000, 8, 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseWave(c.bytes.data(), uint32_t(c.bytes.size())));
    }
    EXPECT_FALSE(parseWave(nullptr, 100));
}

}  // namespace
