/*
 * Packs region state, file statistics and texts into byte blocks stored in a song under item
 * names, and unpacks them again. Reads go through itemBytes and then a decoder that accepts blocks
 * of any length; writes go through an encoder and then storeItem. Numbers are little-endian at
 * fixed offsets, so each encoder and its decoder must change together. Nothing is cached here: the
 * song's items hold the state.
 */
#include "core/song_items.h"

#include <algorithm>

#include "engine/engine.h"

namespace {

// Does no bounds check: the decoders pass arrays already padded to full size. Each byte is widened
// before the shift so that a high top byte cannot overflow a signed int.
uint32_t readU32(std::span<const uint8_t> bytes, std::size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

// The first `size` bytes of the item, zero-filled where it is shorter.
template <std::size_t size>
std::array<uint8_t, size> zeroFilled(std::span<const uint8_t> bytes) {
    // Bytes past `size` are ignored, so a longer item still decodes.
    std::array<uint8_t, size> out{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), size), out.begin());
    return out;
}

// nullopt means the engine did not deliver the item, which callers can tell apart from an item
// without bytes.
std::optional<std::vector<uint8_t>> itemBytes(SongHandle song, std::string_view name) {
    std::vector<uint8_t> bytes;
    if (!engGetNamedItem(song, name, &bytes)) return std::nullopt;
    return bytes;
}

bool storeItem(SongHandle song, std::string_view name, const uint8_t* data, std::size_t size) {
    return engSetNamedItem(song, name, data, static_cast<uint32_t>(size)) != 0;
}

}  // namespace

// ---- region state -------------------------------------------------------------------

std::array<uint8_t, kRegionStateSize> encodeRegionState(const RegionState& state) {
    // Bytes 8 and 11 are not assigned below and so are written as zero.
    std::array<uint8_t, kRegionStateSize> out{};
    putU32(&out[0], state.fromTime);
    putU32(&out[4], state.thruTime);
    out[9] = state.autoSaveMinutes;
    out[10] = state.channelTableEnabled ? 1 : 0;
    std::copy(state.channelTable.begin(), state.channelTable.end(), out.begin() + 12);
    return out;
}

RegionState decodeRegionState(std::span<const uint8_t> bytes) {
    const auto raw = zeroFilled<kRegionStateSize>(bytes);
    const std::span<const uint8_t> b(raw);
    RegionState state;
    // The mask drops bits outside kMaxTime instead of clamping. It must come before the comparison
    // below, since masking can change which time is larger.
    state.fromTime = readU32(b, 0) & kMaxTime;
    state.thruTime = readU32(b, 4) & kMaxTime;
    // Keeps From at or before Thru: 500 and 300 become 300 and 300.
    if (state.fromTime > state.thruTime) state.fromTime = state.thruTime;
    state.autoSaveMinutes = raw[9];
    // Either byte being nonzero enables the table, although the encoder sets only the first.
    state.channelTableEnabled = (raw[10] | raw[11]) != 0;
    std::copy_n(raw.begin() + 12, state.channelTable.size(), state.channelTable.begin());
    return state;
}

RegionState readRegionState(SongHandle song) {
    const auto bytes = itemBytes(song, kItemRegionState);
    return bytes ? decodeRegionState(*bytes) : RegionState{};
}

bool writeRegionState(SongHandle song, const RegionState& state) {
    const auto bytes = encodeRegionState(state);
    return storeItem(song, kItemRegionState, bytes.data(), bytes.size());
}

// ---- file statistics --------------------------------------------------------------------

FileStats decodeFileStats(std::span<const uint8_t> bytes) {
    const auto head = zeroFilled<kFileStatsSize>(bytes);
    const std::span<const uint8_t> b(head);
    FileStats stats;
    stats.creationTime = static_cast<int32_t>(readU32(b, 4));
    stats.editingSeconds = readU32(b, 8);
    stats.revision = readU32(b, 12);

    // A length field may claim more than the item holds: the item wins.
    const std::size_t claimed = readU32(b, 0);
    // Both bounds are raised to kFileStatsSize, so a short item or a claim of 0 gives no tail.
    // With 10 tail bytes claimed and 4 present, 4 are kept.
    const std::size_t length = std::min(std::max<std::size_t>(claimed, kFileStatsSize),
                                        std::max<std::size_t>(bytes.size(), kFileStatsSize));
    if (length > kFileStatsSize) stats.tail.assign(bytes.begin() + kFileStatsSize, bytes.begin() + length);
    return stats;
}

std::vector<uint8_t> encodeFileStats(const FileStats& stats) {
    std::vector<uint8_t> out(kFileStatsSize + stats.tail.size());
    // The length is computed from the tail being written, not from the one once read.
    putU32(&out[0], static_cast<uint32_t>(out.size()));
    putU32(&out[4], static_cast<uint32_t>(stats.creationTime));
    putU32(&out[8], stats.editingSeconds);
    putU32(&out[12], stats.revision);
    std::copy(stats.tail.begin(), stats.tail.end(), out.begin() + kFileStatsSize);
    return out;
}

std::optional<FileStats> readFileStats(SongHandle song) {
    const auto bytes = itemBytes(song, kItemFileStats);
    if (!bytes) return std::nullopt;
    return decodeFileStats(*bytes);
}

bool writeFileStats(SongHandle song, const FileStats& stats) {
    const auto bytes = encodeFileStats(stats);
    return storeItem(song, kItemFileStats, bytes.data(), bytes.size());
}

// ---- texts ----------------------------------------------------------------------------------

std::string readTextItem(SongHandle song, std::string_view name) {
    const auto bytes = itemBytes(song, name);
    if (!bytes) return {};
    // Without a terminator the whole item is the text.
    const auto end = std::find(bytes->begin(), bytes->end(), uint8_t{0});
    return std::string(bytes->begin(), end);
}

bool writeTextItem(SongHandle song, std::string_view name, std::string_view text) {
    // Cut at the first zero, as the reader stops there too; empty text is stored as a single zero
    // byte.
    std::string stored(text.substr(0, text.find('\0')));
    stored.push_back('\0');
    return storeItem(song, name, reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
}

Comments readComments(SongHandle song) {
    std::string text = readTextItem(song, kItemComments);
    Comments comments;
    // The flag travels as a leading "@": "@Hello" gives the flag and "Hello". The empty check must
    // come first, as front() needs a character.
    comments.popUpOnOpen = !text.empty() && text.front() == '@';
    comments.text = comments.popUpOnOpen ? text.substr(1) : std::move(text);
    return comments;
}

bool writeComments(SongHandle song, const Comments& comments) {
    return writeTextItem(song, kItemComments, (comments.popUpOnOpen ? "@" : "") + comments.text);
}
