/*
 * Drives WaveMci with command strings and checks the error codes, the file it reports as playing
 * and the bytes that reach the player. The fixture writes small files into a temporary directory
 * and installs a recording player through setWavePlayer, which WaveMci plays through. Separate
 * tests cover how splitMciCommand cuts a command into words and how the ALSA player opens,
 * refuses, stops and replaces sounds; those skip themselves in a build without ALSA.
 */
#include "platform/mci.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/wave_player.h"
#include "platform/wave_player_alsa.h"

namespace {

// Keeps its own copy of the bytes, so they can be compared after the caller has dropped its
// buffer. A call that answers false because of works is recorded too.
class CountingPlayer : public WavePlayer {
public:
    bool playFromMemory(const uint8_t* data, uint32_t size) override {
        played.emplace_back(data, data + size);
        return works;
    }
    void stop() override { ++stops; }
    std::vector<std::vector<uint8_t>> played;
    int stops = 0;
    bool works = true;
};

// 8-bit mono, two samples.
const std::vector<uint8_t> kWave = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                                    'd', 'a', 't', 'a', 2, 0, 0, 0, 0x80, 0x90};

class WaveMciTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mci_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        write("chime.wav", kWave);
        write("two words.WAV", kWave);
        write("noise.wav", {1, 2, 3});
        setWavePlayer(&player);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the installed pointer does
        // not outlive player.
        setWavePlayer(nullptr);
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    uint32_t send(const std::string& command) {
        // The stale text proves that sendString empties the return string, on success and on error
        // alike.
        std::string returned = "stale";
        const uint32_t error = mci.sendString(command, &returned);
        EXPECT_EQ(returned, "");
        return error;
    }

    std::filesystem::path dir;
    CountingPlayer player;
    WaveMci mci;
};

TEST_F(WaveMciTest, PlaysStopsAndClosesWaveFiles) {
    EXPECT_EQ(send("play " + path("chime.wav")), 0u);
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.played[0], kWave);
    EXPECT_EQ(mci.playingFile(), path("chime.wav"));

    // The capitals are on purpose: the verb is matched in either case, as is the .WAV ending
    // further down.
    EXPECT_EQ(send("STOP " + path("chime.wav")), 0u);
    EXPECT_EQ(mci.playingFile(), path("chime.wav"));   // stopped, still known
    EXPECT_EQ(send("close " + path("chime.wav")), 0u);
    EXPECT_EQ(mci.playingFile(), "");
    EXPECT_EQ(send("stop " + path("chime.wav")), uint32_t(kMciNotOpen));

    EXPECT_EQ(send("play \"" + path("two words.WAV") + "\""), 0u);
    EXPECT_EQ(send("close all"), 0u);
    EXPECT_EQ(mci.playingFile(), "");
    // Nothing is open by now, yet "all" succeeds, whereas stopping a named file that is closed
    // gives kMciNotOpen.
    EXPECT_EQ(send("stop all"), 0u);
}

TEST_F(WaveMciTest, EverythingElseIsAnErrorWithAReason) {
    struct Case {
        std::string command;
        uint32_t error;
    };
    // The rows also fix the order of the checks: song.mid does not exist, yet its ending is
    // refused before the file is opened, while missing.wav gets as far as opening. noise.wav opens
    // and fails on its three bytes, and the unclosed quote fails before its file name matters.
    const Case cases[] = {
        {"open cdaudio", kMciUnsupported},
        {"set " + path("chime.wav") + " time format ms", kMciUnsupported},
        {"play " + path("chime.wav") + " wait", kMciUnsupported},
        {"", kMciUnsupported},
        {"play", kMciNoFileName},
        {"play " + path("song.mid"), kMciNotWaveFile},
        {"play " + path("missing.wav"), kMciCannotOpen},
        {"play " + path("noise.wav"), kMciBadWave},
        {"play \"" + path("chime.wav"), kMciBadText},
        {"close " + path("chime.wav"), kMciNotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(send(c.command), c.error);
        std::string reason;
        ASSERT_TRUE(mci.errorText(c.error, &reason));
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_TRUE(player.played.empty());
    std::string reason;
    EXPECT_FALSE(mci.errorText(0, &reason));
    EXPECT_FALSE(mci.errorText(99, &reason));
}

TEST_F(WaveMciTest, APlayerThatFailsIsReported) {
    player.works = false;
    EXPECT_EQ(send("play " + path("chime.wav")), uint32_t(kMciCannotPlay));
    EXPECT_EQ(mci.playingFile(), "");
}

TEST_F(WaveMciTest, ANewSoundStopsTheOldOneBeforeItsBytesGo) {
    EXPECT_EQ(send("play " + path("chime.wav")), 0u);
    const int stopsBefore = player.stops;
    // Without quotes the name falls into two words, and a play command with an extra word is
    // refused, just like one ending in "wait".
    EXPECT_EQ(send("play " + path("two words.WAV")), uint32_t(kMciUnsupported));   // blanks need quotes
    EXPECT_EQ(send("play \"" + path("two words.WAV") + "\""), 0u);
    EXPECT_GT(player.stops, stopsBefore);
    EXPECT_EQ(mci.playingFile(), path("two words.WAV"));
}

TEST(MciWords, QuotedWordsKeepTheirBlanks) {
    std::vector<std::string> words;
    // Runs of blanks and tabs separate words, and those at either end produce no empty word.
    ASSERT_TRUE(splitMciCommand("  play  \"a b.wav\"\tnow ", &words));
    EXPECT_EQ(words, (std::vector<std::string>{"play", "a b.wav", "now"}));
    EXPECT_FALSE(splitMciCommand("play \"a", &words));
}

TEST(AlsaWavePlayer, ADeviceThatDoesNotOpenGivesNoPlayer) {
#ifdef LUMENO_HAVE_ALSA_PCM
    EXPECT_EQ(openAlsaWavePlayer("no_such_pcm_device_here"), nullptr);
#else
    GTEST_SKIP() << "built without ALSA";
#endif
}

// ALSA's "null" device takes the frames and drops them.
TEST(AlsaWavePlayer, PlaysWavesItCanReadRefusesOthersAndStopsWithoutHanging) {
#ifdef LUMENO_HAVE_ALSA_PCM
    std::unique_ptr<WavePlayer> player = openAlsaWavePlayer("null");
    if (!player) GTEST_SKIP() << "no ALSA null device";
    // Ten seconds of 8-bit mono silence at 8000 Hz.
    std::vector<uint8_t> wave = kWave;
    const uint32_t frames = 80000;
    wave.resize(44 + frames, 0x80);
    // The length of the data chunk sits at offsets 40 to 43, low byte first: 80000 is 0x13880,
    // stored as 0x80, 0x38, 0x01 and the 0 already there. The RIFF length at offset 4 stays 38, so
    // a player that held to it would fail this test.
    wave[40] = uint8_t(frames);
    wave[41] = uint8_t(frames >> 8);
    wave[42] = uint8_t(frames >> 16);
    // 20 bytes end right after the length of the fmt chunk, before any of its content.
    EXPECT_FALSE(player->playFromMemory(wave.data(), 20));
    ASSERT_TRUE(player->playFromMemory(wave.data(), uint32_t(wave.size())));
    const auto before = std::chrono::steady_clock::now();
    player->stop();
    // The limit lies well below the ten seconds of sound, so a stop that waited for the end would
    // show.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    player->stop();   // nothing playing: nothing to do
    ASSERT_TRUE(player->playFromMemory(wave.data(), uint32_t(wave.size())));
    ASSERT_TRUE(player->playFromMemory(kWave.data(), uint32_t(kWave.size())));   // the first gives way
#else
    GTEST_SKIP() << "built without ALSA";
#endif
}

}  // namespace
