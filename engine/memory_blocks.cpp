// Memory blocks for attached data, addressed by 32-bit ids.

#include <cstring>
#include <unordered_map>

#include "engine/internal.h"

using namespace engine_detail;

namespace {

struct Blocks {
    std::unordered_map<MemHandle, std::vector<uint8_t>> byId;
    MemHandle next = 1;
};

Blocks& blocks() {
    static Blocks b;
    return b;
}

}  // namespace

MemHandle engMemAlloc(uint32_t, uint32_t size) {
    Blocks& b = blocks();
    MemHandle id = 0;
    bool ok = tryAllocate([&] {
        // Ids are not reused until the 32-bit counter wraps; 0 is never an id.
        while (b.next == 0 || b.byId.count(b.next)) ++b.next;
        std::vector<uint8_t> data(size);
        id = b.next++;
        b.byId.emplace(id, std::move(data));
    });
    return ok ? id : 0;
}

void engMemFree(MemHandle block) { blocks().byId.erase(block); }

uint8_t* engMemLock(MemHandle block) {
    auto& map = blocks().byId;
    auto it = map.find(block);
    if (it == map.end()) return nullptr;
    // A zero-length block still has an address distinct from "none".
    static uint8_t empty;
    return it->second.empty() ? &empty : it->second.data();
}

uint32_t engMemSize(MemHandle block) {
    auto& map = blocks().byId;
    auto it = map.find(block);
    return it == map.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

void engMemCopy(void* dst, const void* src, uint32_t count) {
    if (count && dst && src) std::memmove(dst, src, count);
}

uint32_t engMemBlockCount() { return static_cast<uint32_t>(blocks().byId.size()); }
