#pragma once
// What the engine's other files ask of the transport. Program thread only.

#include <cstdint>

#include "engine/types.h"

namespace engine_detail {

// Now of a song the transport is playing; false when it does not play it.
bool transportNow(SongHandle song, uint32_t* now);
// Now was set on a song: relocates playback when it plays that song.
void transportSetNow(SongHandle song, uint32_t now);
// Stops the transport and its thread (engine release and close).
void transportShutdown();

}  // namespace engine_detail
