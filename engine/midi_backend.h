#pragma once
// What the router asks of each kind of MIDI device (engine-private).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/midi_devices.h"

class MidiDeviceBackend {
public:
    virtual ~MidiDeviceBackend() = default;

    // The id prefix this backend serves: "synth", "jack" or "alsa".
    virtual std::string_view kind() const = 0;
    // Opens the device. False with a text for the user when it cannot.
    virtual bool start(std::string& problem) = 0;
    // Closes it; called only after a successful start.
    virtual void stop() = 0;

    virtual std::vector<MidiDestination> destinations() = 0;
    virtual std::vector<MidiDestination> sources() = 0;

    // Makes a destination ready for logical port 0..15. False when there is
    // no such destination; description is filled for the port's name.
    virtual bool openDestination(int port, std::string_view id, std::string& description) = 0;
    virtual void closeDestination(int port) { (void)port; }
    // Sends are serialised by the router. dueMicros -1: at once.
    virtual void send(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) = 0;
    // How long before its due time a timed message must arrive to be placed
    // exactly (microseconds); read from any thread.
    virtual int64_t lookaheadMicros() const { return 0; }

    // Input from this source goes to input port inputPort through
    // engReceiveMidi. "" for id stops it.
    virtual bool openSource(int inputPort, std::string_view id) = 0;

    // Connects the output of a logical port to a port of another client.
    virtual bool connectOutput(int port, const std::string& name) {
        (void)port;
        (void)name;
        return false;
    }

    // A problem met while running (a full buffer), handed out once; "" none.
    virtual std::string takeProblem() { return {}; }
};

struct SynthOptions {
    std::string soundFont;    // resolved path
    std::string renderFile;   // "" : play through the audio driver
};

// nullptr when the backend was left out of the build.
std::unique_ptr<MidiDeviceBackend> makeAlsaBackend();
std::unique_ptr<MidiDeviceBackend> makeJackBackend();
std::unique_ptr<MidiDeviceBackend> makeSynthBackend(const SynthOptions& options);

// The name our JACK client asks for; "Lumeno" unless a test sets another.
std::string& jackClientName();

// The first SoundFont found in the usual places; "" when none.
std::string findDefaultSoundFont();

// Microseconds on the monotonic clock.
int64_t monotonicMicros();
