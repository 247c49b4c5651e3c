// Song files by type: the native format and Standard MIDI Files.

#include "engine/file_io.h"
#include "engine/internal.h"
#include "engine/song_file_formats.h"

using namespace engine_detail;

// Moves whole songs between disk or memory and the engine, with the format work left to the
// readers and writers. Loading reads the entire file into a byte vector and hands it to one
// reader, which makes the new song; handle 0 means failure. Saving runs the other way: a writer
// fills a byte vector, which is then returned or written to the path.
SongHandle engLoadSong(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes)) return 0;
    return readNativeSong(bytes.data(), bytes.size());
}

SongHandle engLoadMidiFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, &bytes)) return 0;
    return readMidiFile(bytes.data(), bytes.size());
}

SongHandle engLoadSongFromMemory(const void* data, uint32_t size) {
    if (!data && size) return 0;
    return readNativeSong(static_cast<const uint8_t*>(data), size);
}

SongHandle engLoadMidiFromMemory(const void* data, uint32_t size) {
    if (!data && size) return 0;
    return readMidiFile(static_cast<const uint8_t*>(data), size);
}

std::vector<uint8_t> engSaveSongToMemory(SongHandle song, int fileType) {
    std::vector<uint8_t> bytes;
    bool ok = false;
    if (fileType == kSongFileNative) ok = writeNativeSong(song, &bytes);
    else if (fileType == kSongFileMidi) ok = writeMidiFile(song, &bytes);
    // A writer that fails may already have appended bytes, so they are dropped and an empty vector
    // means failure.
    if (!ok) bytes.clear();
    return bytes;
}

int engSaveSong(SongHandle song, const std::string& path, int fileType) {
    if (!engIsSong(song)) {
        engSetLastFileError(kFileErrorGeneral);
        return 0;
    }
    std::vector<uint8_t> bytes;
    bool ok = false;
    if (fileType == kSongFileNative) ok = writeNativeSong(song, &bytes);
    else if (fileType == kSongFileMidi) ok = writeMidiFile(song, &bytes);
    else engSetLastFileError(kFileErrorGeneral);
    if (!ok) return 0;
    // The file is touched only after the whole song has been serialised.
    return writeFileAtomically(path, bytes) ? 1 : 0;
}
