#pragma once
// Reading MXL text: top-level expressions line by line without comments,
// a list's elements, and atoms as literal values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mxl/value.h"

constexpr size_t kMxlMaxElements = 255;    // head included
constexpr size_t kMxlMaxNumberLength = 19;

// The plain messages of the reader (shown without an "MXL Error" heading).
inline constexpr char kMxlTextMissingParens[] = "missing one or more closing parentheses";
inline constexpr char kMxlTextUnexpectedEnd[] = "Unexpected end of file";

// The next top-level expression from `position` (advanced past it), or none
// at the end of the text or after a message was shown. `first`: the caller
// expects an expression, so a blank rest is "Unexpected end of file". A zero
// byte ends the text.
std::optional<std::string> readNextExpression(std::string_view text, uint32_t& position, bool first);

// The elements of a list's text (views into it), head first. Raises errors
// 8, 9 and 19 with the list text.
void splitList(std::string_view list, std::vector<std::string_view>& elements);

// What an atom reads as, without touching the run heap.
struct LiteralRead {
    enum Kind : uint8_t { Number, String, Malformed } kind = Malformed;
    MxlType type = MxlType::Nil;
    uint32_t bits = 0;
    std::string_view text;   // String: the text between the quotes
};
LiteralRead classifyLiteral(std::string_view element);

// The literal's value: error 1 with the element when malformed, error 7
// when a string finds no room.
MxlValue readLiteral(std::string_view element);

constexpr bool isMxlSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
