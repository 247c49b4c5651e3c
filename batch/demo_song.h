#pragma once
// A small song made in memory: two tracks, tempo and meter changes, markers,
// and a Text event when the program's kinds are registered.
// What ./run shows until the main window exists.

#include "engine/types.h"

// 0 when the engine is out of memory.
SongHandle makeDemoSong();
