// The native song reader on any bytes. Whatever it accepts must save, load
// again and save to the same bytes, and freeing the song must free every
// data block it made.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "realtime/kind_handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool kindsRegistered = registerProgramKinds();
    (void)kindsRegistered;
    if (size > UINT32_MAX) return 0;
    const uint32_t blocks = engMemBlockCount();
    const SongHandle song = engLoadSongFromMemory(data, uint32_t(size));
    if (!song) {
        if (engMemBlockCount() != blocks) std::abort();
        return 0;
    }
    const std::vector<uint8_t> saved = engSaveSongToMemory(song, kSongFileNative);
    engFreeSong(song);
    if (saved.empty()) std::abort();
    const SongHandle again = engLoadSongFromMemory(saved.data(), uint32_t(saved.size()));
    if (!again) std::abort();
    const std::vector<uint8_t> resaved = engSaveSongToMemory(again, kSongFileNative);
    engFreeSong(again);
    if (resaved != saved || engMemBlockCount() != blocks) std::abort();
    return 0;
}
