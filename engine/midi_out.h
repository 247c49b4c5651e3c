#pragma once
// Where engine MIDI output goes. The engine owns one backend at a time;
// the virtual backend records every message for tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MidiOutputBackend {
public:
    virtual ~MidiOutputBackend() = default;
    // One complete message (short or system exclusive) for a logical port 0..15.
    virtual void send(int port, const uint8_t* bytes, size_t size) = 0;
    virtual std::string portName(int port) const = 0;
};

struct SentMidiMessage {
    int port = 0;
    std::vector<uint8_t> bytes;
    friend bool operator==(const SentMidiMessage&, const SentMidiMessage&) = default;
};

class VirtualMidiOutput : public MidiOutputBackend {
public:
    void send(int port, const uint8_t* bytes, size_t size) override;
    std::string portName(int port) const override;

    const std::vector<SentMidiMessage>& sent() const { return sent_; }
    void clear() { sent_.clear(); }

private:
    std::vector<SentMidiMessage> sent_;
};

// Installs a backend (nullptr: back to a fresh virtual backend) and returns
// the one in use. The engine starts with a virtual backend.
void engSetMidiOutput(std::unique_ptr<MidiOutputBackend> backend);
MidiOutputBackend& engMidiOutput();
