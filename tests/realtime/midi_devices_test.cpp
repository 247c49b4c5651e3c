// The MIDI Devices command through scripted dialog answers, and the device
// choices in OMKSEQ.INI.

#include "realtime/midi_devices_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/broadcast.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "tests/core/song_fixture.h"
#include "tests/mxl/scoped_settings.h"

namespace {

// Devices of the test's own: a JACK that offers one port and one input, an
// ALSA that knows one port, and a synth.
class StubDevice : public MidiDeviceBackend {
public:
    // The inputs default to an empty list, so a stub built without them, like the synth below,
    // adds nothing to the MIDI In choices.
    StubDevice(std::string kind, std::vector<MidiDestination> offered, std::vector<MidiDestination> inputs = {})
        : kind_(std::move(kind)), offered_(std::move(offered)), inputs_(std::move(inputs)) {}
    std::string_view kind() const override { return kind_; }
    bool start(std::string&) override { return true; }
    void stop() override {}
    std::vector<MidiDestination> destinations() override { return offered_; }
    std::vector<MidiDestination> sources() override { return inputs_; }
    // Matches the exact id and ignores the port number. An id that was not offered, such as
    // alsa:Gone:0, fails here, which is how the tests get a device that cannot be opened.
    bool openDestination(int, std::string_view id, std::string& description) override {
        for (const MidiDestination& d : offered_)
            if (d.id == id) {
                description = d.description;
                return true;
            }
        return false;
    }
    void send(int, const uint8_t*, size_t, int64_t) override {}
    // Accepts an empty id and the bare kind, such as "alsa", besides the listed input ids.
    // openDestination makes no such exception.
    bool openSource(int, std::string_view id) override {
        if (id.empty() || id == kind_) return true;
        for (const MidiDestination& d : inputs_)
            if (d.id == id) return true;
        return false;
    }

private:
    std::string kind_;
    std::vector<MidiDestination> offered_;
    std::vector<MidiDestination> inputs_;
};

// Runs the router on three stub backends inside temporary settings, with one active view that
// collects the broadcasts the tests compare.
class MidiDevicesTest : public SongFixture {
protected:
    void SetUp() override {
        SongFixture::SetUp();
        settings_.emplace("[Orvane]\n");
        // Puts the port and input choices back to their defaults, so a test does not start from
        // the choices of the one before.
        resetMidiRouter();
        BackendFactories f;
        // The ALSA stub uses one id and one description for both its output and its input, so the
        // same text can be chosen on either side.
        f.alsa = [] {
            return std::make_unique<StubDevice>("alsa", std::vector<MidiDestination>{{"alsa:Keys:0", "Keys (ALSA 20:0)"}},
                                                std::vector<MidiDestination>{{"alsa:Keys:0", "Keys (ALSA 20:0)"}});
        };
        // JACK's output and input share the id "jack" but have different descriptions. The tests
        // pick them by description and expect the id back.
        f.jack = [] {
            return std::make_unique<StubDevice>("jack", std::vector<MidiDestination>{{"jack", "JACK MIDI (Lumeno)"}},
                                                std::vector<MidiDestination>{{"jack", "JACK MIDI (Lumeno:midi_in)"}});
        };
        f.synth = [](const SynthOptions&) {
            return std::make_unique<StubDevice>("synth", std::vector<MidiDestination>{{"synth", "Built-in synth (GM)"}});
        };
        // The factories have to be in place before the devices start, or the router would not be
        // built from the stubs.
        setMidiBackendFactories(f);
        engStartMidiDevices();
        engMidiBackendProblems();
        view = views.addChild();
        views.activate(view);
    }
    void TearDown() override {
        resetMidiRouter();
        engSetMidiOutput(nullptr);
        settings_.reset();
        SongFixture::TearDown();
    }

    // A fatal assertion in a helper ends just the helper. A test with a malformed script is marked
    // as failed but still runs on.
    void script(std::string_view answers) { ASSERT_TRUE(ui.addAnswers(answers)); }

    static std::filesystem::path profilePath() { return engineProfilePath(); }
    // A file that does not exist reads as an empty string; the cancel test therefore asks the file
    // system whether the file is there.
    static std::string profileText() {
        std::ifstream in(profilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Opening the stream this way discards what the file held before.
    static void writeProfile(std::string_view text) { std::ofstream(profilePath(), std::ios::binary) << text; }

    // Keeps the song changes with the two codes a device change sends, in the order they arrived,
    // and drops other messages.
    std::vector<Received> deviceBroadcasts() {
        std::vector<Received> out;
        for (const Received& r : views.view(view).received)
            if (r.message == WM_SONGCHANGED && (r.code == CHG_TRACK_PARAMS || r.code == CHG_EVENTS)) out.push_back(r);
        return out;
    }

    // Optional so that SetUp can create it after the base fixture is up and TearDown can end it
    // before the base fixture goes down.
    std::optional<ScopedSettings> settings_;
    WindowId view = 0;
};

TEST_F(MidiDevicesTest, DialogShowsEachPortsChoiceAndWhatItCanChoose) {
    // With the devices running, a choice must open to be accepted. Once they are stopped the same
    // id is stored untried and survives the restart, which gives port 6 a choice that is not
    // available.
    ASSERT_EQ(engSetPortDestination(5, "alsa:Gone:1"), 0) << "refused while ALSA runs";
    engStopMidiDevices();
    ASSERT_EQ(engSetPortDestination(5, "alsa:Gone:1"), 1);
    engStartMidiDevices();

    // No answer is scripted, and the result is 2, the same as for a cancelled dialog or one
    // without differences.
    EXPECT_EQ(runMidiDevicesCommand(), 2);
    ASSERT_EQ(ui.dialogs().size(), 1u);
    const auto& values = ui.dialogs()[0].values;
    EXPECT_EQ(ui.dialogs()[0].name, "MIDIDEVICES");
    // Output controls count from c1001, so port index 0 is c1001 and index 5 is c1006. By default
    // the first port plays the synth and the second has no device.
    EXPECT_EQ(values.at("c1001"), "Built-in synth (GM)");
    EXPECT_EQ(values.at("c1002"), "None");
    const std::string offered = "None\nKeys (ALSA 20:0)\nJACK MIDI (Lumeno)\nBuilt-in synth (GM)\nVirtual loopback";
    EXPECT_EQ(values.at("c1001.items"), offered);
    EXPECT_EQ(values.at("c1016.items"), offered);
    // A choice whose device is not there stays choosable.
    EXPECT_EQ(values.at("c1006"), "alsa:Gone:1 (not available)");
    // The missing device is appended to the list of the port that holds it; the lists of ports 1
    // and 16 above do without it.
    EXPECT_EQ(values.at("c1006.items"), offered + "\nalsa:Gone:1 (not available)");
    EXPECT_EQ(values.at("c1101"), "All MIDI inputs");
    // The input list has "All MIDI inputs" as an extra choice and no synth, because the synth stub
    // offers no sources.
    EXPECT_EQ(values.at("c1101.items"),
              "None\nAll MIDI inputs\nKeys (ALSA 20:0)\nJACK MIDI (Lumeno:midi_in)\nVirtual loopback");
    // Sixteen ports end at c1016.
    EXPECT_EQ(values.count("c1017"), 0u);
}

TEST_F(MidiDevicesTest, OkAppliesSavesAndBroadcastsButLeavesTheSongUnchanged) {
    // Answers may name a device by its description or by its id: port 2 uses JACK's description
    // and port 16 the ALSA id.
    script("dialog MIDIDEVICES ok c1001=None c1002=\"JACK MIDI (Lumeno)\" c1016=alsa:Keys:0 "
           "c1101=\"Keys (ALSA 20:0)\"");
    EXPECT_EQ(runMidiDevicesCommand(), 3);
    EXPECT_EQ(engGetPortDestination(0), "");
    EXPECT_EQ(engGetPortDestination(1), "jack");
    EXPECT_EQ(engGetPortDestination(15), "alsa:Keys:0");
    EXPECT_EQ(engGetInputSource(0), "alsa:Keys:0");
    // One pair of broadcasts covers the whole dialog, although three ports and an input changed.
    EXPECT_EQ(deviceBroadcasts(), (std::vector<Received>{songChanged(CHG_TRACK_PARAMS, -1), songChanged(CHG_EVENTS, -1)}));
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_TRUE(ui.errors().empty());
    // Just the changed entries are written. Port 1 defaults to the synth, so None has to be saved
    // as an empty Out1; leaving the line out would bring the synth back.
    EXPECT_EQ(profileText(), "[MIDI Devices]\nOut1=\nOut2=jack\nOut16=alsa:Keys:0\nIn1=alsa:Keys:0\n");
}

// The count starts at 2 and may not fall, so saving the device choices must not pass for saving
// the song.
TEST_F(MidiDevicesTest, UnsavedChangesOfTheSongStay) {
    markSongChanged();
    markSongChanged();
    script("dialog MIDIDEVICES ok c1003=virtual");
    EXPECT_EQ(runMidiDevicesCommand(), 3);
    EXPECT_GE(ctx().changeCount, 2) << "the song still has its unsaved changes";
}

TEST_F(MidiDevicesTest, CancelOrNoDifferenceChangesNothing) {
    // Three ways to change nothing: a changed field that is cancelled, OK with no fields touched,
    // and OK with fields set to what they already show.
    for (const char* answer : {"dialog MIDIDEVICES cancel c1002=jack", "dialog MIDIDEVICES ok",
                               "dialog MIDIDEVICES ok c1001=\"Built-in synth (GM)\" c1101=\"All MIDI inputs\""}) {
        SCOPED_TRACE(answer);
        script(answer);
        EXPECT_EQ(runMidiDevicesCommand(), 2);
        EXPECT_EQ(engGetPortDestination(0), "synth");
        EXPECT_EQ(engGetPortDestination(1), "");
        EXPECT_TRUE(deviceBroadcasts().empty());
        // Without a difference the file is not even created.
        EXPECT_FALSE(std::filesystem::exists(profilePath()));
    }
}

TEST_F(MidiDevicesTest, AChoiceThatCannotBeOpenedIsShownAndTheRestApplied) {
    // Ports 2 and 3 and the input get names that do not open, while port 4 gets a good one. The
    // refused ones keep their old values, and the result is still 3 because port 4 changed.
    script("dialog MIDIDEVICES ok c1002=alsa:Gone:0 c1003=\"Mystery box\" c1004=jack c1101=keyboard");
    EXPECT_EQ(runMidiDevicesCommand(), 3);
    EXPECT_EQ(engGetPortDestination(1), "");
    EXPECT_EQ(engGetPortDestination(2), "");
    EXPECT_EQ(engGetPortDestination(3), "jack");
    EXPECT_EQ(engGetInputSource(0), "all");
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{"Port 2: the MIDI device alsa:Gone:0 cannot be opened.",
                                                    "Port 3: the MIDI device Mystery box cannot be opened.",
                                                    "MIDI In: the MIDI input keyboard cannot be opened."}));
    // Refused choices leave no line behind, so the file holds port 4 alone.
    EXPECT_EQ(profileText(), "[MIDI Devices]\nOut4=jack\n");
}

TEST_F(MidiDevicesTest, SettingsAreReadBackAndBadValuesKeepTheDefaults) {
    // Mixes good lines with bad ones: an unknown name, a prefix with nothing after it, port
    // numbers 17 and 0 outside 1..16, an unknown input and a font path that does not exist.
    writeProfile("[MIDI Devices]\nOut1=\nOut2=jack\nOut3=bogus\nOut4=alsa:\nOut17=jack\nOut0=jack\n"
                 "In1=nowhere\nSoundFont=/no/such/font.sf2\n");
    engStopMidiDevices();
    loadMidiDeviceSettings();
    EXPECT_FALSE(engMidiDevicesRunning()) << "loading opens no device";
    // The empty value is a real choice here: it replaces the default synth with no device.
    EXPECT_EQ(engGetPortDestination(0), "");
    EXPECT_EQ(engGetPortDestination(1), "jack");
    EXPECT_EQ(engGetPortDestination(2), "");
    EXPECT_EQ(engGetPortDestination(3), "");
    EXPECT_EQ(engGetInputSource(0), "all");
    EXPECT_NE(engSynthSoundFont(), "/no/such/font.sf2");
}

TEST_F(MidiDevicesTest, ChoicesSurviveARestartOfTheProgram) {
    script("dialog MIDIDEVICES ok c1001=jack c1009=synth c1101=\"JACK MIDI (Lumeno:midi_in)\"");
    ASSERT_EQ(runMidiDevicesCommand(), 3);
    // The reset stands in for a restart. Port 1 must fall back to the synth first, or the check
    // after loading could pass on a value left in memory.
    resetMidiRouter();
    EXPECT_EQ(engGetPortDestination(0), "synth");
    loadMidiDeviceSettings();
    EXPECT_EQ(engGetPortDestination(0), "jack");
    EXPECT_EQ(engGetPortDestination(8), "synth");
    EXPECT_EQ(engGetInputSource(0), "jack");
}

TEST_F(MidiDevicesTest, RenderFileSettingSendsTheSynthToAFile) {
    const std::string wav = (std::filesystem::temp_directory_path() / "lumeno-render-setting.wav").string();
    writeProfile("[MIDI Devices]\nRenderFile=" + wav + "\n");
    // Records the options of each synth the factory makes, so the test can see what reached the
    // backend.
    std::vector<SynthOptions> seen;
    BackendFactories f;
    f.synth = [&seen](const SynthOptions& options) {
        seen.push_back(options);
        return std::make_unique<StubDevice>("synth", std::vector<MidiDestination>{{"synth", "synth"}});
    };
    // Null factories leave the synth as the one backend that can start.
    f.alsa = [] { return nullptr; };
    f.jack = [] { return nullptr; };
    // The running devices were made by the old factories, so they are stopped before the new ones
    // are set. The settings are loaded before opening because the synth gets its options when it
    // is created.
    engStopMidiDevices();
    setMidiBackendFactories(f);
    loadMidiDeviceSettings();
    EXPECT_EQ(openMidiDevices(), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].renderFile, wav);
}

}  // namespace
