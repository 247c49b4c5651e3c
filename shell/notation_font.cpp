/*
 * Maps symbol names and old one-byte font characters to Unicode code points through one fixed
 * table, and registers a font with Qt to draw them. The lookups read the table alone and work with
 * no font loaded. Loading takes the first regular file in a candidate list and keeps the font's id
 * and family in one static record, which the family getter reads and a release or a new load
 * resets.
 */
#include "shell/notation_font.h"

#include <cstdlib>
#include <system_error>

#include <QCoreApplication>
#include <QFontDatabase>

#include "core/messages.h"

namespace {

constexpr int kTextCannotCreateFont = 1029;
constexpr int kTextCannotAddFont = 1030;

// Lookups scan from the top and stop at the first match, so names and nonzero old characters must
// stay unique. Code points may repeat: 'j' and 'l' both give U+1D16E.
constexpr NotationSymbol kSymbols[] = {
    {"trebleClef", '&', U'\U0001D11E'},
    {"bassClef", '?', U'\U0001D122'},
    {"cClef", 'B', U'\U0001D121'},
    {"octaveTrebleClef", 'O', U'\U0001D120'},
    {"sharp", '#', U'\u266F'},
    {"flat", 'b', U'\u266D'},
    {"natural", 'n', U'\u266E'},
    {"doubleFlat", 'a', U'\U0001D12B'},
    {"doubleSharp", '!', U'\U0001D12A'},
    // Unicode flags carry no stem direction: up and down share a glyph and
    // the view mirrors the down ones.
    {"eighthFlagUp", 'j', U'\U0001D16E'},
    {"sixteenthFlagUp", 'e', U'\U0001D16F'},
    {"thirtySecondFlagUp", 'c', U'\U0001D170'},
    {"eighthFlagDown", 'l', U'\U0001D16E'},
    {"sixteenthFlagDown", 'f', U'\U0001D16F'},
    {"thirtySecondFlagDown", 'd', U'\U0001D170'},
    {"wholeNote", 'w', U'\U0001D15D'},
    {"halfNotehead", 'h', U'\U0001D157'},
    {"quarterNotehead", 'q', U'\U0001D158'},
    {"wholeRest", 0, U'\U0001D13B'},
    {"halfRest", 0, U'\U0001D13C'},
    {"quarterRest", 0, U'\U0001D13D'},
    {"eighthRest", 0, U'\U0001D13E'},
    {"sixteenthRest", 0, U'\U0001D13F'},
    {"thirtySecondRest", 0, U'\U0001D140'},
    {"timeSignature0", '0', U'0'},
    {"timeSignature1", '1', U'1'},
    {"timeSignature2", '2', U'2'},
    {"timeSignature3", '3', U'3'},
    {"timeSignature4", '4', U'4'},
    {"timeSignature5", '5', U'5'},
    {"timeSignature6", '6', U'6'},
    {"timeSignature7", '7', U'7'},
    {"timeSignature8", '8', U'8'},
    {"timeSignature9", '9', U'9'},
};

struct LoadedFont {
    int id = -1;
    QString family;
};

LoadedFont& loadedFont() {
    static LoadedFont font;
    return font;
}

// The error_code overload does not throw; a path that cannot be examined counts as no file.
bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::span<const NotationSymbol> notationSymbols() { return kSymbols; }

char32_t notationCodePoint(std::string_view name) {
    for (const NotationSymbol& symbol : kSymbols)
        if (symbol.name == name) return symbol.codePoint;
    return 0;
}

char32_t notationCodePointForCharacter(char legacy) {
    // 0 marks symbols without an old character. Without this test it would match the first of
    // them, wholeRest, and return U+1D13B.
    if (legacy == 0) return 0;
    for (const NotationSymbol& symbol : kSymbols)
        if (symbol.legacy == legacy) return symbol.codePoint;
    return 0;
}

QString notationText(std::string_view name) {
    const char32_t codePoint = notationCodePoint(name);
    if (codePoint == 0) return {};
    // A code point above U+FFFF becomes two UTF-16 units: U+1D11E turns into D834 DD1E, so size()
    // is 2 for one symbol.
    return QString::fromUcs4(&codePoint, 1);
}

std::vector<std::filesystem::path> notationFontCandidates() {
    // The override is the whole list, with no fallback to the folders below even if its file is
    // missing; an empty variable counts as unset.
    if (const char* chosen = std::getenv("LUMENO_NOTATION_FONT"); chosen && *chosen) return {chosen};
    std::vector<std::filesystem::path> candidates;
    if (QCoreApplication::instance()) {
        const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
        candidates.push_back(programDir / "../share/lumeno/fonts/FreeSerif.ttf");
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(std::filesystem::path(home) / ".local/share/fonts/FreeSerif.ttf");
    for (const char* path : {"/usr/share/fonts/truetype/freefont/FreeSerif.ttf",
                             "/usr/share/fonts/opentype/freefont/FreeSerif.otf",
                             "/usr/share/fonts/gnu-free/FreeSerif.otf", "/usr/share/fonts/gnu-free/FreeSerif.ttf",
                             "/usr/share/fonts/TTF/FreeSerif.ttf", "/usr/share/fonts/freefont/FreeSerif.ttf",
                             "/usr/local/share/fonts/FreeSerif.ttf"})
        candidates.emplace_back(path);
    return candidates;
}

NotationFontResult loadNotationFont(std::span<const std::filesystem::path> candidates) {
    // The previous font goes first, so a failed load leaves the family empty.
    releaseNotationFont();
    for (const std::filesystem::path& candidate : candidates) {
        if (!isFile(candidate)) continue;
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(candidate.string()));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        // The first existing file decides: when Qt refuses it or finds no family in it, later
        // candidates are not tried. A font registered without a family is taken out again, since
        // its id is not kept.
        if (families.isEmpty()) {
            if (id >= 0) QFontDatabase::removeApplicationFont(id);
            showErrorNumber(kTextCannotAddFont);
            return NotationFontResult::notAdded;
        }
        loadedFont() = {id, families.front()};
        return NotationFontResult::added;
    }
    showErrorNumber(kTextCannotCreateFont);
    return NotationFontResult::missing;
}

NotationFontResult loadNotationFont() {
    const std::vector<std::filesystem::path> candidates = notationFontCandidates();
    return loadNotationFont(candidates);
}

void releaseNotationFont() {
    LoadedFont& font = loadedFont();
    if (font.id >= 0) QFontDatabase::removeApplicationFont(font.id);
    font = {};
}

QString notationFontFamily() { return loadedFont().family; }
