// The built-in synth rendering to a WAV file in step with the due times.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/engine.h"
#include "engine/midi_backend.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "engine/midi_out.h"

namespace {

namespace fs = std::filesystem;

struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<int16_t> samples;   // interleaved
};

// Reads a little-endian number of up to four bytes. It does not check the bounds, so the caller
// must: the bytes 44 AC 00 00 give 44100.
uint32_t little(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
    return v;
}

// Accepts just the plain layout, a 44-byte header with the data chunk right behind the format
// chunk. A file that cannot be opened reads as empty and also gives nullopt.
std::optional<Wav> readWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVEfmt ", 8) != 0 ||
        std::memcmp(&b[36], "data", 4) != 0)
        return std::nullopt;
    // The RIFF length leaves out the first 8 bytes and the data length the whole header. Comparing
    // both with the real size catches a file whose lengths were not filled in.
    if (little(b, 4, 4) != b.size() - 8 || little(b, 40, 4) != b.size() - 44) return std::nullopt;
    Wav wav;
    wav.channels = int(little(b, 22, 2));
    wav.rate = int(little(b, 24, 4));
    wav.bits = int(little(b, 34, 2));
    wav.samples.resize((b.size() - 44) / 2);
    // With a bare header, b[44] would already be past the end.
    if (!wav.samples.empty()) std::memcpy(wav.samples.data(), &b[44], wav.samples.size() * 2);
    return wav;
}

// Root mean square over both channels of [fromSeconds, toSeconds).
double rms(const Wav& wav, double fromSeconds, double toSeconds) {
    // Cutting to whole frames before multiplying by the channels makes the range start on a frame:
    // 0.05 s at 44100 Hz is frame 2205, sample 4410 in stereo.
    const size_t first = size_t(fromSeconds * wav.rate) * size_t(wav.channels);
    const size_t last = std::min(size_t(toSeconds * wav.rate) * size_t(wav.channels), wav.samples.size());
    // An empty range, or one that starts past the end, counts as silence; this also avoids
    // dividing by zero.
    if (first >= last) return 0;
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += double(wav.samples[i]) * wav.samples[i];
    return std::sqrt(sum / double(last - first));
}

// Routes port 0 to the synth and the other ports nowhere, with a folder named after the process.
// The router is reset before and after because its state is shared between tests. TearDown also
// runs when SetUp skips; folder_ may then be empty, and removing it does nothing.
class SynthRenderTest : public testing::Test {
protected:
    void SetUp() override {
        resetMidiRouter();
        if (findDefaultSoundFont().empty()) GTEST_SKIP() << "no SoundFont installed";
        if (!makeSynthBackend({})) GTEST_SKIP() << "built without FluidSynth";
        folder_ = fs::temp_directory_path() / ("lumeno-render-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        for (int port = 0; port < kPortCount; ++port) engSetPortDestination(port, "");
        ASSERT_EQ(engSetPortDestination(0, "synth"), 1);
    }
    void TearDown() override {
        resetMidiRouter();
        engSetMidiOutput(nullptr);
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    void send(std::initializer_list<uint8_t> bytes, int64_t dueMicros) {
        std::vector<uint8_t> b(bytes);
        engSendMidi(0, b.data(), b.size(), dueMicros);
    }

    fs::path folder_;
};

TEST_F(SynthRenderTest, NotesSoundWhereTheyAreAndSilenceWhereNot) {
    const fs::path wavPath = folder_ / "song.wav";
    ASSERT_EQ(engSetSynthRenderFile(wavPath.string()), 1);
    engStartMidiDevices();
    // An organ stops sounding soon after its note ends.
    const int64_t t0 = 5'000'000'000;   // the due times, not the wall clock, decide
    // The first due time becomes zero in the file, so the notes should fill 0 to 0.4 s and 2.0 to
    // 2.3 s. The program change goes first so that both notes use the organ.
    send({0xC0, 16}, t0);
    send({0x90, 60, 110}, t0);
    send({0x80, 60, 0}, t0 + 400'000);
    send({0x90, 67, 110}, t0 + 2'000'000);
    send({0x80, 67, 0}, t0 + 2'300'000);
    EXPECT_FALSE(fs::exists(wavPath)) << "the file appears only when complete";
    engStopMidiDevices();
    for (const std::string& problem : engMidiBackendProblems())
        EXPECT_EQ(problem.find("synth"), std::string::npos) << problem;

    const auto wav = readWav(wavPath);
    ASSERT_TRUE(wav) << "not a complete WAV file";
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->rate, 44100);
    EXPECT_EQ(wav->bits, 16);
    const double seconds = double(wav->samples.size()) / 2 / wav->rate;
    EXPECT_GT(seconds, 2.3);   // the last note and its tail
    EXPECT_LT(seconds, 5.0);

    // The windows keep clear of the notes' edges. The gap is measured from 1.0 s, 0.6 s after the
    // first note ended, so its tail has died away.
    const double firstNote = rms(*wav, 0.05, 0.35);
    const double gap = rms(*wav, 1.0, 1.95);
    const double secondNote = rms(*wav, 2.05, 2.25);
    EXPECT_GT(firstNote, 300.0);
    EXPECT_GT(secondNote, 300.0);
    EXPECT_LT(gap, firstNote / 100) << "the gap between the notes is not silent";
    EXPECT_LT(rms(*wav, 0.0, 0.0), 1.0);
    // The second note starts at its time, not earlier.
    EXPECT_LT(rms(*wav, 1.9, 1.99), firstNote / 100);
    // This window includes the attack, so it asks for less than the 300 expected of the held note.
    EXPECT_GT(rms(*wav, 2.0, 2.05), 100.0);
}

TEST_F(SynthRenderTest, NothingSentGivesAnEmptyButValidFile) {
    const fs::path wavPath = folder_ / "empty.wav";
    ASSERT_EQ(engSetSynthRenderFile(wavPath.string()), 1);
    engStartMidiDevices();
    engStopMidiDevices();
    const auto wav = readWav(wavPath);
    ASSERT_TRUE(wav);
    EXPECT_TRUE(wav->samples.empty());
}

TEST_F(SynthRenderTest, UnwritableRenderFileIsReportedOnceAndOtherPortsGoOn) {
    ASSERT_EQ(engSetPortDestination(1, "virtual"), 1);
    // The folder "missing" is not created, so the file cannot be opened. Setting the path still
    // succeeds; the failure is reported when the devices start.
    ASSERT_EQ(engSetSynthRenderFile((folder_ / "missing" / "x.wav").string()), 1);
    engStartMidiDevices();
    auto problems = engMidiBackendProblems();
    ASSERT_EQ(std::count_if(problems.begin(), problems.end(),
                            [](const std::string& p) { return p.find("render file") != std::string::npos; }),
              1);
    send({0x90, 60, 100}, -1);   // to the synth that is off: dropped
    const uint8_t note[] = {0x90, 61, 100};
    engSendMidi(1, note, 3);
    ASSERT_EQ(routerVirtualSent().size(), 1u);
    EXPECT_EQ(routerVirtualSent()[0].bytes[1], 61);
    engStopMidiDevices();
    // A second start with the same path must not repeat the report.
    engStartMidiDevices();
    problems = engMidiBackendProblems();
    EXPECT_TRUE(std::none_of(problems.begin(), problems.end(),
                             [](const std::string& p) { return p.find("render file") != std::string::npos; }));
}

TEST_F(SynthRenderTest, ChangingTheRenderFileWhileRunningFinishesTheFirst) {
    const fs::path first = folder_ / "first.wav";
    const fs::path second = folder_ / "second.wav";
    ASSERT_EQ(engSetSynthRenderFile(first.string()), 1);
    engStartMidiDevices();
    send({0x90, 60, 100}, 1'000'000);
    send({0x80, 60, 0}, 1'200'000);
    ASSERT_EQ(engSetSynthRenderFile(second.string()), 1);
    // The first file must be complete as soon as the call returns, since readWav rejects wrong
    // lengths.
    EXPECT_TRUE(readWav(first));
    // The second file has its own zero: this note is due 8 s after the first one, yet is expected
    // in the first 0.2 s. It gets no note-off, so stopping must finish the file with the note
    // still held.
    send({0x90, 62, 100}, 9'000'000);
    engStopMidiDevices();
    const auto wav = readWav(second);
    ASSERT_TRUE(wav);
    EXPECT_GT(rms(*wav, 0.0, 0.2), 300.0);
}

}  // namespace
