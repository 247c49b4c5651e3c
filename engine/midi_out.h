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
    // A message due at a monotonic time in microseconds; the scheduler hands
    // it over lookaheadMicros() before that time (or a little after). A
    // backend that can place events in time (JACK) uses dueMicros; the
    // others send at once.
    virtual void sendAt(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) {
        (void)dueMicros;
        send(port, bytes, size);
    }
    virtual std::string portName(int port) const = 0;
    // How long before its due time a timed message must arrive to be placed
    // exactly, in microseconds. 0: at its due time.
    virtual int64_t lookaheadMicros() const { return 0; }
};

struct SentMidiMessage {
    int port = 0;
    std::vector<uint8_t> bytes;
    int64_t dueMicros = -1;   // -1: sent at once
    friend bool operator==(const SentMidiMessage&, const SentMidiMessage&) = default;
};

class VirtualMidiOutput : public MidiOutputBackend {
public:
    void send(int port, const uint8_t* bytes, size_t size) override;
    void sendAt(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) override;
    std::string portName(int port) const override;
    int64_t lookaheadMicros() const override { return lookahead_; }

    const std::vector<SentMidiMessage>& sent() const { return sent_; }
    void clear() { sent_.clear(); }
    // For tests of the scheduler's hand-over; 0 unless set.
    void setLookahead(int64_t micros) { lookahead_ = micros; }

private:
    std::vector<SentMidiMessage> sent_;
    int64_t lookahead_ = 0;
};

// Installs a backend (nullptr: back to a fresh virtual backend) and returns
// the one in use. The engine starts with a virtual backend. Only while the
// transport is stopped; sends from the program's thread and the scheduler
// thread are serialised by the engine, so a backend never sees two at once.
void engSetMidiOutput(std::unique_ptr<MidiOutputBackend> backend);
MidiOutputBackend& engMidiOutput();

// Every send goes through here, from any thread: one message to the backend
// in use, serialised with every other send. dueMicros -1: at once.
void engSendMidi(int port, const uint8_t* bytes, size_t size, int64_t dueMicros = -1);
// The lookahead of the backend in use, 0..kMaxMidiLookaheadMicros; read
// under the same lock as the sends.
inline constexpr int64_t kMaxMidiLookaheadMicros = 1'000'000;
int64_t engMidiLookaheadMicros();
