// Named items: byte strings stored in a song under a name (case kept, compared without case).

#include <algorithm>
#include <cctype>

#include "engine/internal.h"
#include "engine/utf8.h"
#include "engine/registry.h"

using namespace engine_detail;

namespace {

// The pointer leads into the song's vector, so it holds only until an item is added or erased
// there.
NamedItem* findItem(Song& song, std::string_view name) {
    for (auto& item : song.namedItems)
        if (sameName(item.name, name)) return &item;
    return nullptr;
}

}  // namespace

int engSetNamedItem(SongHandle handle, std::string_view name, const void* data, uint32_t size) {
    Song* song = lookupSong(handle);
    // A null pointer is accepted only with size 0, which stores an empty value.
    if (!song || name.empty() || (!data && size)) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return tryAllocate([&] {
        // The bytes are copied before the list changes, so running out of memory here leaves an
        // old value whole, and the caller may pass bytes that belong to the item being replaced.
        // Replacing keeps the name as first spelled: setting "TEMPO" over "Tempo" changes only the
        // data.
        std::vector<uint8_t> value(bytes, bytes + size);
        if (NamedItem* item = findItem(*song, name))
            item->data = std::move(value);
        else
            song->namedItems.push_back(NamedItem{std::string(name), std::move(value)});
    }) ? 1 : 0;
}

int engGetNamedItem(SongHandle handle, std::string_view name, std::vector<uint8_t>* data) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    NamedItem* item = findItem(*song, name);
    if (!item) return 0;
    // With a null data pointer the call just tells whether the item exists.
    if (data) *data = item->data;
    return 1;
}

int engDeleteNamedItem(SongHandle handle, std::string_view name) {
    Song* song = lookupSong(handle);
    if (!song) return 0;
    auto& items = song->namedItems;
    auto it = std::find_if(items.begin(), items.end(), [&](const NamedItem& i) { return sameName(i.name, name); });
    if (it == items.end()) return 0;
    items.erase(it);
    return 1;
}

std::vector<std::string> engGetNamedItemNames(SongHandle handle) {
    std::vector<std::string> names;
    // An unknown handle gives the same empty list as a song without items.
    if (Song* song = lookupSong(handle))
        for (const auto& item : song->namedItems) names.push_back(item.name);
    return names;
}
