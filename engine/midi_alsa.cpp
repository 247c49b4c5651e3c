// The ALSA backend.

#include "engine/midi_backend.h"

std::unique_ptr<MidiDeviceBackend> makeAlsaBackend() { return nullptr; }
