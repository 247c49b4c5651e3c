// Any bytes given to the MIDI file reader: it must refuse or load them
// without reading outside the input, and a loaded song must save, load
// again and free without leaving a memory block behind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    const uint32_t blocks = engMemBlockCount();
    const SongHandle song = engLoadMidiFromMemory(data, uint32_t(size));
    if (song) {
        const std::vector<uint8_t> saved = engSaveSongToMemory(song, kSongFileMidi);
        if (saved.empty()) std::abort();
        const SongHandle again = engLoadMidiFromMemory(saved.data(), uint32_t(saved.size()));
        if (!again) std::abort();
        engFreeSong(again);
        engFreeSong(song);
    }
    if (engMemBlockCount() != blocks) std::abort();
    return 0;
}
