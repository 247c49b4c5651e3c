// Byte streams that kind handlers read and write (song-file and MIDI-file forms).

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/internal.h"

using namespace engine_detail;

namespace {

// Holds byte buffers behind numeric ids, so that callers can read and write them without owning
// the memory. Opening a stream puts it in one shared table, and each later call finds it there by
// id until it is closed. Reads advance a position kept in the stream, while writes append at the
// end. The variable-length calls are built on the plain read and write.
struct Stream {
    std::vector<uint8_t> bytes;
    size_t readPos = 0;
    bool writable = false;
};

struct Streams {
    std::unordered_map<StreamHandle, Stream> byId;
    StreamHandle next = 1;
};

Streams& streams() {
    static Streams s;
    return s;
}

Stream* findStream(StreamHandle id) {
    auto& map = streams().byId;
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

StreamHandle openStream(Stream&& stream) {
    Streams& s = streams();
    StreamHandle id = 0;
    bool ok = tryAllocate([&] {
        while (s.next <= 0 || s.byId.count(s.next)) s.next = s.next <= 0 ? 1 : s.next + 1;
        // Ids start at 1 and skip those still open, leaving 0 to report a failed open.
        id = s.next++;
        s.byId.emplace(id, std::move(stream));
    });
    return ok ? id : 0;
}

}  // namespace

StreamHandle engStreamOpenWrite() {
    Stream s;
    s.writable = true;
    return openStream(std::move(s));
}

StreamHandle engStreamOpenRead(const void* data, uint32_t size) {
    if (!data && size) return 0;
    Stream s;
    if (size) {
        const auto* p = static_cast<const uint8_t*>(data);
        s.bytes.assign(p, p + size);
    }
    return openStream(std::move(s));
}

std::vector<uint8_t> engStreamTakeBytes(StreamHandle id) {
    Stream* s = findStream(id);
    if (!s) return {};
    std::vector<uint8_t> bytes = std::move(s->bytes);
    s->bytes.clear();
    // The stream stays open but empty. The position must return to 0, as engStreamRead subtracts
    // it from the size and would wrap if it were larger.
    s->readPos = 0;
    return bytes;
}

void engStreamClose(StreamHandle id) { streams().byId.erase(id); }

uint32_t engStreamRead(StreamHandle id, void* buffer, uint32_t count) {
    Stream* s = findStream(id);
    if (!s || !buffer) return 0;
    // Near the end a read is shortened, and at the end it returns 0.
    const size_t n = std::min<size_t>(count, s->bytes.size() - s->readPos);
    if (n) std::memcpy(buffer, s->bytes.data() + s->readPos, n);
    s->readPos += n;
    return static_cast<uint32_t>(n);
}

uint32_t engStreamWrite(StreamHandle id, const void* buffer, uint32_t count) {
    Stream* s = findStream(id);
    if (!s || !s->writable || (!buffer && count)) return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    bool ok = tryAllocate([&] { s->bytes.insert(s->bytes.end(), p, p + count); });
    return ok ? count : 0;
}

// Variable-length quantities: seven bits a byte, high bit set on all but the
// last; at most four bytes (28 bits).
int engStreamReadVarLen(StreamHandle id, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte;
        if (engStreamRead(id, &byte, 1) != 1) return 0;
        // The bytes 81 48 (hex) give 1, then 1 * 128 + 72 = 200. On failure *value is untouched,
        // but the bytes read stay consumed.
        v = (v << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            if (value) *value = v;
            return 1;
        }
    }
    return 0;
}

int engStreamWriteVarLen(StreamHandle id, uint32_t value) {
    if (value > 0x0FFFFFFF) return 0;
    uint8_t bytes[4];
    int n = 0;
    // Runs at least once, so value 0 still produces one byte.
    do {
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    uint8_t out[4];
    // The groups were collected lowest first and are sent highest first: 200 is held as 48 01 and
    // written as 81 48.
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(bytes[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return engStreamWrite(id, out, static_cast<uint32_t>(n)) == static_cast<uint32_t>(n) ? 1 : 0;
}
