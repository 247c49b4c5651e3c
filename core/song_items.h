#pragma once
// The program's own named items inside a song: the region state ("VARSA"),
// the file statistics ("FILESTATS"), the comments and the descriptive texts.
// Reads never fail: an absent item gives its defaults and a damaged one is
// read as far as its bytes go.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

inline constexpr std::string_view kItemRegionState = "VARSA";
inline constexpr std::string_view kItemFileStats = "FILESTATS";
inline constexpr std::string_view kItemComments = "COMMENTS";
inline constexpr std::string_view kItemTitle = "Title";
inline constexpr std::string_view kItemSubtitle = "Subtitle";
inline constexpr std::string_view kItemInstructions = "Instructions";
inline constexpr std::string_view kItemAuthor = "Author";
inline constexpr std::string_view kItemCopyright = "Copyright";
inline constexpr std::string_view kItemKeywords = "Keywords";

// ---- "VARSA": 38 bytes, little-endian ---------------------------------------
//   0  u32  From (ticks)          9  u8   auto-save minutes (at most 255)
//   4  u32  Thru (ticks)         10  u16  Channel Table enabled
//   8  u8   reserved, 0          12  16×u8 Channel Table, low byte of the track
//                                28  10 bytes reserved, 0

inline constexpr std::size_t kRegionStateSize = 38;

struct RegionState {
    uint32_t fromTime = 0;
    uint32_t thruTime = 0;
    uint8_t autoSaveMinutes = 0;
    bool channelTableEnabled = false;
    std::array<uint8_t, 16> channelTable{};
    friend bool operator==(const RegionState&, const RegionState&) = default;
};

std::array<uint8_t, kRegionStateSize> encodeRegionState(const RegionState& state);
// Missing bytes read as 0 and bytes past the 38th are ignored. From and Thru
// are masked to 24 bits, and From is brought down to Thru when it lies after it.
RegionState decodeRegionState(std::span<const uint8_t> bytes);
RegionState readRegionState(SongHandle song);   // all zero when absent
bool writeRegionState(SongHandle song, const RegionState& state);

// ---- "FILESTATS": a record whose first word is its own length -----------------
//   0  u32  record length (16)   8  u32  total editing time, seconds
//   4  s32  creation time, seconds since 1970-01-01 00:00 UTC (negative: damaged)
//  12  u32  revision count

inline constexpr uint32_t kFileStatsSize = 16;

struct FileStats {
    int32_t creationTime = 0;
    uint32_t editingSeconds = 0;
    uint32_t revision = 0;
    // The whole stored record when it is longer than ours: written back as
    // it was, with the known fields updated.
    std::vector<uint8_t> tail;   // the bytes after the first 16
};

// The record length is the stored length field, at least 16 and at most
// the bytes the item holds; an item shorter than 16 bytes is zero-filled.
FileStats decodeFileStats(std::span<const uint8_t> bytes);
std::vector<uint8_t> encodeFileStats(const FileStats& stats);
std::optional<FileStats> readFileStats(SongHandle song);   // nothing when absent
bool writeFileStats(SongHandle song, const FileStats& stats);

// ---- texts ----------------------------------------------------------------------

// The descriptive texts in the order File Info shows them.
inline constexpr std::array<std::string_view, 6> kDescriptiveItems{
    kItemTitle, kItemSubtitle, kItemInstructions, kItemAuthor, kItemCopyright, kItemKeywords};

// Stored zero-terminated. Reading stops at the first zero byte (an item
// without one is read whole); an absent item reads as empty. Writing cuts
// the text at a zero byte it contains.
std::string readTextItem(SongHandle song, std::string_view name);
bool writeTextItem(SongHandle song, std::string_view name, std::string_view text);

// "COMMENTS": a leading "@" asks for File Info to pop up on open and is not
// part of the comment.
struct Comments {
    std::string text;
    bool popUpOnOpen = false;
    friend bool operator==(const Comments&, const Comments&) = default;
};
Comments readComments(SongHandle song);
bool writeComments(SongHandle song, const Comments& comments);
