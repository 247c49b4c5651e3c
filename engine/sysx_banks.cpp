// The 256 system-exclusive banks of a song.

#include <unordered_map>

#include "engine/internal.h"
#include "engine/utf8.h"
#include "engine/midi_out.h"
#include "engine/registry.h"

using namespace engine_detail;

namespace {

// Stores system-exclusive data in banks and sends it to MIDI ports. A bank is reached in two ways:
// by handle through a table shared by the songs, and by number through its song's banks array,
// which holds handles. Creating, freeing and renumbering a bank must keep the two in step. The
// other calls find the bank by handle and return 0 or an empty value when it is gone.
constexpr size_t kMaxBankName = 255;

struct Banks {
    std::unordered_map<BankHandle, std::unique_ptr<SysxBank>> byHandle;
    BankHandle next = 1;
};

Banks& banks() {
    static Banks b;
    return b;
}

bool validNumber(int number) { return number >= 0 && number < kSysxBankCount; }

}  // namespace

namespace engine_detail {

// The table owns each bank through a unique_ptr, so the pointer returned survives growth of the
// table but not the freeing of that bank.
SysxBank* findBank(BankHandle handle) {
    auto& map = banks().byHandle;
    auto it = map.find(handle);
    return it == map.end() ? nullptr : it->second.get();
}

void freeBankObject(BankHandle handle) {
    SysxBank* bank = findBank(handle);
    if (!bank) return;
    // The entry is cleared only if it still names this bank, so another bank at that number is not
    // disturbed.
    if (Song* song = lookupSong(bank->song))
        if (song->banks[size_t(bank->number)] == handle) song->banks[size_t(bank->number)] = 0;
    banks().byHandle.erase(handle);
}

}  // namespace engine_detail

BankHandle engGetSysxBank(SongHandle handle, int number) {
    Song* song = lookupSong(handle);
    return song && validNumber(number) ? song->banks[size_t(number)] : 0;
}

// A bank already at that number is replaced (its handle becomes stale).
BankHandle engNewSysxBank(SongHandle handle, int number, const void* data, uint32_t size) {
    Song* song = lookupSong(handle);
    if (!song || !validNumber(number) || (!data && size)) return 0;
    Banks& b = banks();
    BankHandle id = 0;
    std::unique_ptr<SysxBank> bank;
    // The copy of the data and the new handle are made before the old bank is freed, so a failure
    // here leaves the song's existing bank in place.
    bool ok = tryAllocate([&] {
        bank = std::make_unique<SysxBank>();
        const auto* bytes = static_cast<const uint8_t*>(data);
        bank->data.assign(bytes, bytes + size);
        while (b.next == 0 || b.byHandle.count(b.next)) ++b.next;
        id = b.next++;
        // Making room now keeps the emplace below from having to rehash.
        b.byHandle.reserve(b.byHandle.size() + 1);
    });
    if (!ok) return 0;
    // Must come before the new handle is stored, while the entry still names the old bank.
    if (BankHandle old = song->banks[size_t(number)]) freeBankObject(old);
    bank->handle = id;
    bank->song = handle;
    bank->number = number;
    song->banks[size_t(number)] = id;
    b.byHandle.emplace(id, std::move(bank));
    return id;
}

void engFreeSysxBank(BankHandle bank) { freeBankObject(bank); }

uint32_t engGetSysxBankSize(BankHandle handle) {
    SysxBank* bank = findBank(handle);
    return bank ? static_cast<uint32_t>(bank->data.size()) : 0;
}

std::vector<uint8_t> engGetSysxBankData(BankHandle handle) {
    SysxBank* bank = findBank(handle);
    return bank ? bank->data : std::vector<uint8_t>();
}

int engSetSysxBankData(BankHandle handle, const void* data, uint32_t size) {
    SysxBank* bank = findBank(handle);
    if (!bank || (!data && size)) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return tryAllocate([&] { bank->data.assign(bytes, bytes + size); }) ? 1 : 0;
}

std::string engGetSysxBankName(BankHandle handle) {
    SysxBank* bank = findBank(handle);
    return bank ? bank->name : std::string();
}

int engSetSysxBankName(BankHandle handle, std::string_view name) {
    SysxBank* bank = findBank(handle);
    if (!bank) return 0;
    bank->name.assign(utf8Prefix(name, kMaxBankName));
    return 1;
}

int32_t engGetSysxBankParam(BankHandle handle, int index) {
    SysxBank* bank = findBank(handle);
    if (!bank) return 0;
    switch (index) {
        case kBankAutoSend: return bank->autoSend;
        case kBankNumber: return bank->number;
        case kBankPort: return bank->port;
        default: return 0;
    }
}

int engSetSysxBankParam(BankHandle handle, int index, int32_t value) {
    SysxBank* bank = findBank(handle);
    if (!bank) return 0;
    switch (index) {
        // A value out of range is refused and the old setting stays.
        case kBankAutoSend:
            if (value != 0 && value != 1) return 0;
            bank->autoSend = value;
            return 1;
        case kBankPort:
            if (value < 0 || value >= kPortCount) return 0;
            bank->port = value;
            return 1;
        case kBankNumber: {
            // Moves the bank to another free number of its song.
            Song* song = lookupSong(bank->song);
            if (!song || !validNumber(value)) return 0;
            if (value == bank->number) return 1;
            // Unlike engNewSysxBank, a move never replaces the bank already there. Moving to its
            // own number was accepted above, since this test would otherwise find the bank itself.
            if (song->banks[size_t(value)]) return 0;
            // Both array entries and bank->number change together; freeBankObject uses the number
            // to find the entry to clear.
            song->banks[size_t(bank->number)] = 0;
            song->banks[size_t(value)] = handle;
            bank->number = value;
            return 1;
        }
        default: return 0;
    }
}

// Port -1 sends to every port.
int engSendSysxBytes(int port, const void* data, uint32_t size, int) {
    if (port < -1 || port >= kPortCount || !data || size == 0) return 0;
    const int first = port < 0 ? 0 : port;
    const int last = port < 0 ? kPortCount - 1 : port;
    for (int p = first; p <= last; ++p) engSendMidi(p, static_cast<const uint8_t*>(data), size);
    return 1;
}

// Sends the bank's messages one by one (each F0 .. F7) on its port, telling
// progress the bytes sent so far.
int engSendSysxBank(BankHandle handle, SysxProgressCallback progress, void* user) {
    SysxBank* bank = findBank(handle);
    if (!bank) return 0;
    // Data and port are copied because the progress callback may change or free the bank while the
    // loop is running.
    const std::vector<uint8_t> data = bank->data;
    const int port = bank->port;
    size_t start = 0;
    while (start < data.size()) {
        // end stops just past an F7. With F0 01 F7 F0 02 F7, the first pass sends bytes 0 to 2 and
        // reports 3, the second sends the rest and reports 6. Bytes after the last F7 go out as
        // one final piece.
        size_t end = start + 1;
        while (end < data.size() && data[end - 1] != 0xF7) ++end;
        engSendMidi(port, data.data() + start, end - start);
        start = end;
        // A nonzero answer stops the sending and gives 2, even after the last message. An empty
        // bank sends nothing, makes no callback and gives 1.
        if (progress && progress(static_cast<uint32_t>(start), user)) return 2;
    }
    return 1;
}
