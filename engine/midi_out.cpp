// MIDI output through the installed backend.

#include "engine/midi_out.h"

#include "engine/engine.h"

#include <algorithm>
#include <mutex>

// Passes MIDI messages to the installed backend, which is a recording virtual one until another is
// set. Short messages and patch changes are checked, spread over ports and channels, and sent one
// by one through engSendMidi, which picks send or sendAt by the sign of the due time. One mutex
// covers replacing the backend, sending, the lookahead and the port name. It is not recursive, so
// a backend must not call back into these functions while it handles a call.
void VirtualMidiOutput::send(int port, const uint8_t* bytes, size_t size) {
    sent_.push_back(SentMidiMessage{port, std::vector<uint8_t>(bytes, bytes + size)});
}

void VirtualMidiOutput::sendAt(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) {
    sent_.push_back(SentMidiMessage{port, std::vector<uint8_t>(bytes, bytes + size), dueMicros});
}

std::string VirtualMidiOutput::portName(int port) const { return "Virtual Out " + std::to_string(port + 1); }

namespace {

std::unique_ptr<MidiOutputBackend>& backend() {
    static std::unique_ptr<MidiOutputBackend> current = std::make_unique<VirtualMidiOutput>();
    return current;
}

std::mutex& sendMutex() {
    static std::mutex mutex;
    return mutex;
}

bool validPort(int port) { return port >= 0 && port < kPortCount; }

void sendOne(int port, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t kind = status & 0xF0;
    // Data bytes keep only their low 7 bits, because a set top bit would make a receiver read them
    // as a status byte.
    const uint8_t bytes[3] = {status, static_cast<uint8_t>(data1 & 0x7F), static_cast<uint8_t>(data2 & 0x7F)};
    // Program change and channel pressure carry one data byte, so they are two bytes long.
    const size_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    engSendMidi(port, bytes, size);
}

}  // namespace

void engSetMidiOutput(std::unique_ptr<MidiOutputBackend> next) {
    std::lock_guard lock(sendMutex());
    // The old backend is destroyed here, with the lock held, so no engSendMidi call can still be
    // inside it.
    backend() = next ? std::move(next) : std::make_unique<VirtualMidiOutput>();
}

MidiOutputBackend& engMidiOutput() { return *backend(); }

void engSendMidi(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) {
    std::lock_guard lock(sendMutex());
    if (dueMicros < 0)
        backend()->send(port, bytes, size);
    else
        backend()->sendAt(port, bytes, size, dueMicros);
}

int64_t engMidiLookaheadMicros() {
    std::lock_guard lock(sendMutex());
    return std::clamp<int64_t>(backend()->lookaheadMicros(), 0, kMaxMidiLookaheadMicros);
}

int engSendShortMsg(int port, int channel, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t kind = status & 0xF0;
    // The low nibble of status is dropped and replaced by the channel below, so system messages,
    // which have no channel, are refused.
    if (kind < 0x80 || kind == 0xF0) return 0;
    if (port != -1 && !validPort(port)) return 0;
    if (channel != 255 && (channel < 0 || channel > 15)) return 0;
    // Port -1 and channel 255 are wildcards: port 2 with channel 255 sends 16 messages, one for
    // each channel.
    const int firstPort = port == -1 ? 0 : port;
    const int lastPort = port == -1 ? kPortCount - 1 : port;
    const int firstChannel = channel == 255 ? 0 : channel;
    const int lastChannel = channel == 255 ? 15 : channel;
    for (int p = firstPort; p <= lastPort; ++p)
        for (int c = firstChannel; c <= lastChannel; ++c)
            sendOne(p, static_cast<uint8_t>(kind | c), data1, data2);
    return 1;
}

int engSendPatch(int port, int channel, int bank, int patch) {
    if (!validPort(port) || channel < 0 || channel > 15 || patch < 0 || patch > 127 || bank > 16383) return 0;
    if (bank >= 0) {
        // The bank must arrive before the program change that uses it. Its high 7 bits go in
        // controller 0 and its low 7 in controller 32: bank 300 is sent as 2 and 44. A negative
        // bank sends neither.
        engSendShortMsg(port, channel, 0xB0, 0, static_cast<uint8_t>(bank >> 7));
        engSendShortMsg(port, channel, 0xB0, 32, static_cast<uint8_t>(bank & 0x7F));
    }
    return engSendShortMsg(port, channel, 0xC0, static_cast<uint8_t>(patch), 0);
}

std::string engGetPortName(int port) {
    if (!validPort(port)) return {};
    std::lock_guard lock(sendMutex());   // the backend may be replaced meanwhile
    return backend()->portName(port);
}
