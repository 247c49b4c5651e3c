#pragma once
// The small command-string interface for MCI events. The real subset
// (play, stop and close of wave files through the wave player) comes with
// the transport; until then the null implementation answers every command
// with kMciUnsupported. Command texts are never handed to a shell.

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint32_t kMciUnsupported = 1;

class Mci {
public:
    virtual ~Mci() = default;
    // Runs one command; 0 on success with any return text in *returnText,
    // else an error code for errorText.
    virtual uint32_t sendString(std::string_view command, std::string* returnText) = 0;
    // The text of an error code; false when the code has none.
    virtual bool errorText(uint32_t error, std::string* text) = 0;
};

class NullMci : public Mci {
public:
    uint32_t sendString(std::string_view command, std::string* returnText) override;
    bool errorText(uint32_t error, std::string* text) override;
};

// The implementation in use: the null one until another is installed.
Mci& mci();
void setMci(Mci* implementation);   // nullptr: back to the null one
