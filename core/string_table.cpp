/*
 * Looks up numbered texts by binary search, which relies on the entries being in ascending order.
 * A missing number gives an empty view, and only loadText copies and shortens the text.
 */
#include "core/string_table.h"

#include <algorithm>

namespace {

const StringTableEntry* findEntry(int number) {
    const std::span<const StringTableEntry> entries = stringTableEntries();
    const auto found = std::ranges::lower_bound(entries, number, {}, &StringTableEntry::number);
    if (found == entries.end() || found->number != number) return nullptr;
    return &*found;
}

}  // namespace

std::string_view cutUtf8Text(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text is longer than maxBytes here, so text[end] is in range. Cutting a lone two-byte
    // character to 1 byte steps back to 0.
    std::size_t end = maxBytes;
    // Continuation bytes are 10xxxxxx; the cut goes before the character they belong to.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string loadText(int number) {
    return std::string(cutUtf8Text(textOf(number), kMaxLoadedTextBytes));
}

bool hasText(int number) { return findEntry(number) != nullptr; }

std::string_view textOf(int number) {
    const StringTableEntry* entry = findEntry(number);
    return entry ? entry->text : std::string_view();
}
