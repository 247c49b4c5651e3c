// sendMIDI: a channel message or a system-exclusive message sent at once.

#include "core/event.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "mxl/eval_internal.h"

namespace {

constexpr int kFirstData = 4;            // elements before: head, port, channel, kind
constexpr uint8_t kSysxStart = 0xF0;
constexpr uint8_t kSysxEnd = 0xF7;

// The message buffer, released however the call ends.
class MessageBuffer {
public:
    explicit MessageBuffer(uint32_t size) : block_(engMemAlloc(0, size)) {}
    ~MessageBuffer() {
        if (block_) engMemFree(block_);
    }
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;
    uint8_t* bytes() const { return block_ ? engMemLock(block_) : nullptr; }

private:
    MemHandle block_;
};

[[noreturn]] void wrongCount() { raiseMxlError(kMxlWrongArgCount); }

uint8_t dataByte(const MxlList& list, int i) { return static_cast<uint8_t>(list.evalInt(i, 0, 127)); }

int sendChannelMessage(const MxlList& list, int port, uint8_t channel, uint8_t kind) {
    uint8_t data1 = 0, data2 = 0;
    switch (kind) {
    case kCodeNote:
    case kCodeKeyAft:
    case kCodeControl:
        if (list.count != 6) wrongCount();
        data1 = dataByte(list, 4);
        data2 = dataByte(list, 5);
        break;
    case kCodePatch:
    case kCodeChanAft:
        if (list.count != 5) wrongCount();
        data1 = dataByte(list, 4);
        break;
    case kCodeWheel: {
        if (list.count != 5) wrongCount();
        const WheelBytes bytes = wheelBytesOf(list.evalInt(4, kWheelMin, kWheelMax));
        data1 = bytes.data1;
        data2 = bytes.data2;
        break;
    }
    default: raiseMxlError(kMxlOutOfRange, "Event.Kind");
    }
    return engSendShortMsg(port, channel, kind, data1, data2);
}

// The bytes of elements 4 .. n - 1. Framed (the default), F0 and F7 are
// added, and may also be written as the first and last byte; any other byte
// of 128 or more is refused.
int sendSysx(const MxlList& list, int port) {
    const int n = list.count;
    const MessageBuffer buffer(static_cast<uint32_t>(n));
    uint8_t* bytes = buffer.bytes();
    if (!bytes) return 0;
    const bool raw = settings().mxlSendMidiRaw;
    uint32_t length = 0;
    if (!raw) bytes[length++] = kSysxStart;
    for (int i = kFirstData; i < n; ++i) {
        const auto byte = static_cast<uint8_t>(list.evalInt(i, 0, 255));
        if (!raw && byte >= 0x80) {
            const bool framing = (byte == kSysxStart && i == kFirstData) || (byte == kSysxEnd && i == n - 1);
            if (!framing) raiseMxlError(kMxlOutOfRange, list.element(i));
            continue;
        }
        bytes[length++] = byte;
    }
    if (!raw) bytes[length++] = kSysxEnd;
    return engSendSysxBytes(port, bytes, length, 0);
}

MxlValue sendMidi(const MxlList& list) {
    if (list.count < kFirstData) wrongCount();
    const int16_t port = list.evalInt(1, -1, 15);
    const int16_t channel = list.evalInt(2, -1, 15);
    const auto kind = static_cast<uint8_t>(list.evalInt(3, -32767, 32767));
    if (kind == kCodeSysx || kind == kStatusSysx) return MxlValue::ofInt(sendSysx(list, port));
    // Channel -1 is every channel, which the engine takes as 255.
    return MxlValue::ofInt(sendChannelMessage(list, port, static_cast<uint8_t>(channel), kind));
}

constexpr MxlBuiltin kMidi[] = {
    {"sendMIDI", mxlHandler<sendMidi>},
};

}  // namespace

std::span<const MxlBuiltin> midiBuiltins() { return kMidi; }
