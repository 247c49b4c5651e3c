#pragma once
// The program's numbered texts. They are kept in resources/strings.txt and
// compiled in; a number names the same text everywhere (a command number is
// also the number of its status-line help).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

struct StringTableEntry {
    int number = 0;
    std::string_view text;
};

// Longest text loadText gives, in bytes.
inline constexpr std::size_t kMaxLoadedTextBytes = 255;

// The text of a number, cut to kMaxLoadedTextBytes without splitting a UTF-8
// character; "" for a number without text. Each call returns the caller's
// own copy, so a later load never changes an earlier result.
std::string loadText(int number);

bool hasText(int number);

// The whole stored text, never cut; empty for a number without text. For the
// few callers that must show a text in full (numbered questions).
std::string_view textOf(int number);

// Every entry, in ascending order of number, each number once.
std::span<const StringTableEntry> stringTableEntries();

// The longest prefix of text of at most maxBytes bytes that ends on a UTF-8
// character boundary.
std::string_view cutUtf8Text(std::string_view text, std::size_t maxBytes);
