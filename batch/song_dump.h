#pragma once
// The song as lines of text for velmix-batch --dump and --dump-maps and for
// tests; `velmix-batch --help` gives the line formats.

#include <string>
#include <string_view>

#include "engine/types.h"

// Every event of every track, tracks in the engine's order.
std::string dumpEvents(SongHandle song);
// The tempo map, then the meter/key map, then the markers.
std::string dumpMaps(SongHandle song);

// The text in double quotes with C escapes: \" \\ \a \b \f \n \r \t \v, and
// \ooo for the other control bytes and 0x7F; bytes from 0x80 up as they are.
std::string quoted(std::string_view text);
