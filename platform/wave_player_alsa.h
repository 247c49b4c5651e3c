#pragma once
// The wave player over ALSA PCM ("default": PulseAudio or PipeWire through
// alsa-plugins where they run). Each sound plays on a thread of its own,
// straight from the caller's bytes.

#include <memory>

#include "platform/wave_player.h"

// A player when a PCM playback device opens, else nullptr (the program
// keeps the null player). device empty: "default".
std::unique_ptr<WavePlayer> openAlsaWavePlayer(const char* device = nullptr);
