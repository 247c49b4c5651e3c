// The JACK backend.

#include "engine/midi_backend.h"

std::unique_ptr<MidiDeviceBackend> makeJackBackend() { return nullptr; }
