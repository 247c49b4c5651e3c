#pragma once
// The readers and writers behind engLoadSong, engLoadMidiFile and engSaveSong.
// Readers return a new song, or 0 with the last file error set; they never
// read past `size` and check every stored length before allocating.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/types.h"

namespace engine_detail {

SongHandle readNativeSong(const uint8_t* data, size_t size);
bool writeNativeSong(SongHandle song, std::vector<uint8_t>* out);

SongHandle readMidiFile(const uint8_t* data, size_t size);
bool writeMidiFile(SongHandle song, std::vector<uint8_t>* out);

}  // namespace engine_detail
