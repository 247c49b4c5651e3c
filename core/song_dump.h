#pragma once
// A readable listing of a whole song: maps, markers, items, banks, tracks
// and every event. Used by velmix-batch --dump and by tests.

#include <string>

#include "engine/types.h"

std::string dumpSong(SongHandle song);
