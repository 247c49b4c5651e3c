/*
 * Runs the MIDI devices for one batch run and plays the song by driving the transport from a loop.
 * A DeviceSession starts the devices only when an option needs them and stops them in its
 * destructor, so it has to be alive while playToEnd runs. SIGINT and SIGTERM only set a flag,
 * which the loop reads between service calls.
 */
#include "batch/playback.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "core/broadcast.h"
#include "engine/midi_devices.h"
#include "platform/system_sound.h"
#include "realtime/midi_devices_command.h"
#include "realtime/transport_commands.h"

namespace {

constexpr int kFirstPort = 0;
constexpr char kSynthDestination[] = "synth";
constexpr auto kServiceInterval = std::chrono::milliseconds(5);

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

void reportProblems() {
    for (const std::string& problem : engMidiBackendProblems())
        std::fprintf(stderr, "velmix-batch: %s\n", problem.c_str());
}

}  // namespace

bool needsDevices(const DeviceOptions& options) {
    return options.listPorts || options.play || !options.midiOut.empty() || !options.jackConnect.empty() ||
           !options.renderFile.empty();
}

DeviceSession::DeviceSession(const DeviceOptions& options) {
    if (!needsDevices(options)) return;
    // The choices of the MIDI Devices dialog; --midi-out overrides port 1 for this run only.
    loadMidiDeviceSettings();
    if (!options.renderFile.empty()) engSetSynthRenderFile(options.renderFile);
    engStartMidiDevices();
    // Set before the checks below, so that a session whose ok() is false still stops its devices.
    started_ = true;
    reportProblems();
    // Rendering needs the synth on port 1, so it wins over --midi-out.
    const std::string destination = !options.renderFile.empty() ? kSynthDestination : options.midiOut;
    if (!destination.empty() && !engSetPortDestination(kFirstPort, destination)) {
        std::fprintf(stderr, "velmix-batch: no MIDI destination %s (see --list-ports)\n", destination.c_str());
        ok_ = false;
        return;
    }
    if (!options.jackConnect.empty() && !engConnectJackOutput(kFirstPort, options.jackConnect)) {
        std::fprintf(stderr, "velmix-batch: cannot connect to the JACK port %s\n", options.jackConnect.c_str());
        ok_ = false;
    }
}

DeviceSession::~DeviceSession() {
    if (!started_) return;
    engStopMidiDevices();
    reportProblems();
}

void printMidiDestinations() {
    for (const MidiDestination& destination : engListMidiDestinations())
        std::printf("%s\t%s\n", destination.id.c_str(), destination.description.c_str());
    std::fflush(stdout);
}

bool playToEnd() {
    const SystemSound sound;
    // Cleared before the handlers go in, so that a signal from an earlier call does not end this
    // one and a new signal is not wiped out.
    interrupted = 0;
    auto previousInt = std::signal(SIGINT, onSignal);
    auto previousTerm = std::signal(SIGTERM, onSignal);
    // Play's own rule: from 0 again when Now is at the end and RewindAtEnd is on.
    runTransportCommand(201);
    const bool started = transportPlaying();
    while (transportPlaying() && !interrupted) {
        std::this_thread::sleep_for(kServiceInterval);
        serviceTransport();
        broadcastSongChange(0, CHG_POLL_NOW, 0);
    }
    // Also reached after a signal; the old handlers come back only once the transport has been
    // stopped. An interrupted song still counts as started, so the result is true.
    stopTransport();
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    if (!started) std::fprintf(stderr, "velmix-batch: the song would not play\n");
    return started;
}
