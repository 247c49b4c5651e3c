#pragma once
// User-visible texts used by the core until the string table takes them over.

inline constexpr char kProductName[] = "Lumeno";
inline constexpr char kTextOutOfMemory[] = "Out of memory.";   // string 1
inline constexpr char kTextUntitled[] = "(Untitled)";
// Main window caption: product name, file title, '*' or ' ' for unsaved changes.
inline constexpr char kTitleFormat[] = "%s - %s%c";
inline constexpr char kTextBadTrackNumber[] = "Track number out of range";
