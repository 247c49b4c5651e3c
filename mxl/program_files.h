#pragma once
// MXL programs kept in files: where a name leads, reading a file whole, and
// running it as one program, with the start-up program among them.

#include <cstddef>
#include <string>
#include <string_view>

// A program file must be shorter than this many bytes.
inline constexpr size_t kMxlFileLimit = 65535;
inline constexpr std::string_view kStartupProgramName = "AUTOEXEC.MXL";

struct MxlFileLocation {
    std::string path;
    bool startup = false;   // the start-up program: a missing file is no error
};

// Where a name leads:
//  - a name with a "/" is that path, unchanged (a relative one from the
//    working directory);
//  - a name starting with "." is the start-up program, AUTOEXEC.MXL in
//    MXLFileDir, its name found without regard to case;
//  - any other name is a file in MXLFileDir.
// A ":" is an ordinary character of a file name.
MxlFileLocation mxlFileLocation(std::string_view name);

// ".MXL" added when the file name has no extension at all; "x.mxl" keeps its
// own. The Open dialog's default extension.
std::string withMxlExtension(std::string_view path);

enum class MxlFileRead { read, cannotOpen, tooLarge, noMemory };

// The whole file, or why not.
MxlFileRead readMxlFile(const std::string& path, std::string* text);

// The text of the program a name leads to, under the same rules and limit
// as runMxlFile, without running it and without a message. False when the
// file is missing, unreadable or too large; std::bad_alloc when there is no
// memory for the text (a run reports that as error 7).
bool readMxlProgramFile(std::string_view name, std::string* text);

// Runs a program file as one MXL run. An empty name asks for the file in
// the Open dialog (Cancel: 0, no message). 1 when the program ran, also
// when it ended by an MXL error; 0 when it was not run: the file could not
// be loaded ("Cannot load file.", silent for a missing start-up program),
// was too large ("MXL file is too large"), found no memory, or another run
// was in progress. A file that opened makes its folder the one the next
// Open dialog starts in. result, when given, receives the run's return text.
int runMxlFile(std::string_view name = {}, std::string* result = nullptr);

// The start-up program, run once when start-up has opened its song: nothing
// happens when MXLFileDir holds no AUTOEXEC.MXL.
int runStartupMxlProgram();
