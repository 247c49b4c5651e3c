// Special event kinds: registered handlers that own an event's attached data.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "engine/internal.h"
#include "engine/utf8.h"
#include "engine/midi_file.h"

using namespace engine_detail;

namespace {

// Registered kinds take status bytes from 0xF1 up, clear of the MIDI
// channel kinds and of 0xF0 (system exclusive).
constexpr uint8_t kFirstKindByte = 0xF1;
// 15 slots: index 0 stands for status 0xF1 and index 14 for 0xFF.
constexpr int kMaxKinds = 0x100 - kFirstKindByte;

// A slot without a handler is free; no other field marks it.
struct Kind {
    std::string name;
    KindHandler handler = nullptr;
    int flags = 0;
};

std::array<Kind, kMaxKinds>& kinds() {
    // Built on first use, so kinds can be registered while other static objects are still being
    // initialized.
    static std::array<Kind, kMaxKinds> table;
    return table;
}

// Null for bytes below 0xF1 and for slots without a handler. The pointer refers to the table
// itself, so registering the kind again changes what it shows.
Kind* kindOf(uint8_t status) {
    if (status < kFirstKindByte) return nullptr;
    Kind& k = kinds()[status - kFirstKindByte];
    return k.handler ? &k : nullptr;
}

}  // namespace

namespace engine_detail {

void freeEventData(EventRecord& record) {
    Kind* k = kindOf(record.status());
    if (!k || record.attached() == 0) return;
    k->handler(kKindFree, &record, 0);
    // Cleared so that a second call finds nothing to free and does not run the handler again.
    record.setAttached(0);
}

// Having nothing to copy counts as success; only a handler that answers 0 makes this false.
bool copyEventData(EventRecord& record) {
    Kind* k = kindOf(record.status());
    if (!k || record.attached() == 0) return true;
    return k->handler(kKindCopy, &record, 0) != 0;
}

KindHandler specialKindHandler(uint8_t status) {
    Kind* k = kindOf(status);
    return k ? k->handler : nullptr;
}

}  // namespace engine_detail

uint8_t engRegisterSpecialKind(std::string_view name, KindHandler handler, int flags) {
    if (name.empty() || !handler) return 0;
    auto& table = kinds();
    int freeSlot = -1;
    // The search goes on after a free slot turns up, so that an existing name is found before a
    // new slot is taken.
    for (int i = 0; i < kMaxKinds; ++i) {
        if (table[i].handler && sameName(table[i].name, name)) {
            table[i].handler = handler;   // registering again replaces the handler
            table[i].flags = flags;
            return static_cast<uint8_t>(kFirstKindByte + i);
        }
        if (!table[i].handler && freeSlot < 0) freeSlot = i;
    }
    // 0 is below the first kind byte, so it can report a full table without being mistaken for a
    // kind.
    if (freeSlot < 0) return 0;
    table[freeSlot] = Kind{std::string(name), handler, flags};
    return static_cast<uint8_t>(kFirstKindByte + freeSlot);
}

uint8_t engFindSpecialKind(std::string_view name) {
    auto& table = kinds();
    for (int i = 0; i < kMaxKinds; ++i)
        if (table[i].handler && sameName(table[i].name, name)) return static_cast<uint8_t>(kFirstKindByte + i);
    return 0;
}

bool engIsSpecialKind(uint8_t status) { return kindOf(status) != nullptr; }

int engGetSpecialKindFlags(uint8_t status) {
    Kind* k = kindOf(status);
    return k ? k->flags : 0;
}

std::string engGetSpecialKindName(uint8_t status) {
    Kind* k = kindOf(status);
    return k ? k->name : std::string();
}

// Unlike freeEventData and copyEventData, this runs the handler even when the record has no
// attached data, and passes its answer on unchanged.
int engCallKind(int operation, EventRecord* record, StreamHandle stream) {
    if (!record) return 0;
    Kind* k = kindOf(record->status());
    if (!k) {
        // Records without a handler own nothing: copying and freeing succeed.
        return operation == kKindCopy || operation == kKindFree ? 1 : 0;
    }
    return k->handler(operation, record, stream);
}
