#pragma once
// Whole-file reading and atomic writing for the engine's song files, and
// the last file error that callers show as text 69 + code.

#include <cstdint>
#include <string>
#include <vector>

// Codes of the last file error (0 none, -1 already reported).
enum FileError : int {
    kFileErrorNone = 0,
    kFileErrorNoMemory = 1,      // "Out of memory"
    kFileErrorReadWrite = 2,     // "There was a problem reading or writing the file."
    kFileErrorGeneral = 3,       // "General error"
    kFileErrorNotNative = 4,     // "Not a Lumeno format file"
    kFileErrorNotMidi = 5,       // "Not a MIDI File"
    kFileErrorMidiFormat = 6,    // "Not a MIDI File Format 0 or 1 file"
    kFileErrorNotFound = 7,      // "Cannot find or open file"
    kFileErrorNotSysx = 8,       // "Not a binary System Exclusive file"
    kFileErrorCannotRead = 9,    // "Cannot read file"
    kFileErrorCannotWrite = 10,  // "Cannot write file -- disk may be full"
    kFileErrorReported = -1,
};

int engGetLastFileError();
void engSetLastFileError(int code);

namespace engine_detail {

// False (and the last file error set) when the file cannot be read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
// Writes a temporary file in the same folder and renames it over path, so
// a failed save leaves the old file as it was. False and the error set on failure.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace engine_detail
