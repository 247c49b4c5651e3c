#pragma once
// Hooks for the tests of the MIDI devices: backends of the test's own making,
// the virtual loopback's record and scripted input.

#include <functional>
#include <memory>
#include <vector>

#include "engine/midi_backend.h"
#include "engine/midi_out.h"

struct BackendFactories {
    std::function<std::unique_ptr<MidiDeviceBackend>()> alsa;
    std::function<std::unique_ptr<MidiDeviceBackend>()> jack;
    std::function<std::unique_ptr<MidiDeviceBackend>(const SynthOptions&)> synth;
};

// Empty members: the real backend.
void setMidiBackendFactories(const BackendFactories& factories);
// What went to ports mapped to "virtual".
std::vector<SentMidiMessage> routerVirtualSent();
// Played input from the virtual loopback, to the inputs listening to it.
void injectVirtualMidiInput(const uint8_t* bytes, uint32_t size, int64_t micros);
// Devices stopped and every choice back to its default.
void resetMidiRouter();
