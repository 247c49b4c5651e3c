// The built-in synth.

#include "engine/midi_backend.h"

std::unique_ptr<MidiDeviceBackend> makeSynthBackend(const SynthOptions&) { return nullptr; }
