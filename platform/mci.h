#pragma once
// The small command-string interface for MCI events: "play", "stop" and
// "close" of wave files through the wave player. Every other command
// answers an error whose text says why. Command texts are never handed to
// a shell.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Error codes; 0 is success.
enum MciError : uint32_t {
    kMciUnsupported = 1,     // a command outside the subset
    kMciNoFileName = 2,
    kMciNotWaveFile = 3,     // not a .wav name
    kMciCannotOpen = 4,
    kMciBadWave = 5,         // not a wave sound the player can play
    kMciCannotPlay = 6,
    kMciNotOpen = 7,         // stop or close of a file that is not playing
    kMciBadText = 8,         // an unterminated quote
};

class Mci {
public:
    virtual ~Mci() = default;
    // Runs one command; 0 on success with any return text in *returnText,
    // else an error code for errorText.
    virtual uint32_t sendString(std::string_view command, std::string* returnText) = 0;
    // The text of an error code; false when the code has none.
    virtual bool errorText(uint32_t error, std::string* text) = 0;
};

// Answers every command with kMciUnsupported.
class NullMci : public Mci {
public:
    uint32_t sendString(std::string_view command, std::string* returnText) override;
    bool errorText(uint32_t error, std::string* text) override;
};

// The subset, on the wave player in use:
//   play FILE.wav          plays the file and returns at once
//   stop FILE.wav | all    stops it if it is the sound playing
//   close FILE.wav | all   stops it and forgets its bytes
// Anything more after the file name is refused.
// FILE may be in double quotes; the command word compares without case.
class WaveMci : public Mci {
public:
    ~WaveMci() override;
    uint32_t sendString(std::string_view command, std::string* returnText) override;
    bool errorText(uint32_t error, std::string* text) override;

    // The file playing, empty when none.
    const std::string& playingFile() const { return file_; }

    // Largest wave file it reads, in bytes.
    static constexpr uint64_t kMaxFileBytes = 512ull * 1024 * 1024;

private:
    uint32_t play(const std::string& file);
    uint32_t stop(const std::string& file, bool forget);
    void stopAll(bool forget);

    std::string file_;
    std::vector<uint8_t> bytes_;   // the player reads these while it plays
};

// Splits a command into words; a word in double quotes may hold blanks.
// False for an unterminated quote.
bool splitMciCommand(std::string_view command, std::vector<std::string>* words);

// The implementation in use: the null one until another is installed.
Mci& mci();
void setMci(Mci* implementation);   // nullptr: back to the null one
