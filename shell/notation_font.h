#pragma once
// The staff notation's music font: FreeSerif, which covers the Unicode
// musical symbols, added to the application's fonts at start. Views name a
// symbol and get its code point from one table.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

struct NotationSymbol {
    std::string_view name;   // "trebleClef"
    char legacy = 0;         // the character the symbol had in the old notation font, 0 if none
    char32_t codePoint = 0;
};

// Every symbol the staff view draws, in one table.
std::span<const NotationSymbol> notationSymbols();
// 0 for a name or character that is not in the table.
char32_t notationCodePoint(std::string_view name);
char32_t notationCodePointForCharacter(char legacy);
// The symbol as text to draw in the notation font; empty when unknown.
QString notationText(std::string_view name);

// Where the font file is looked for, in order: $LUMENO_NOTATION_FONT alone
// when set, else the program's share folder and the usual system folders.
std::vector<std::filesystem::path> notationFontCandidates();

enum class NotationFontResult { added, missing, notAdded };

// Adds the first candidate that exists; message 1029 when none does, 1030
// when the file cannot be added. The start goes on either way.
NotationFontResult loadNotationFont(std::span<const std::filesystem::path> candidates);
NotationFontResult loadNotationFont();
// Takes the font out of the application's fonts again.
void releaseNotationFont();
// The family to ask for; empty until the font was added.
QString notationFontFamily();
