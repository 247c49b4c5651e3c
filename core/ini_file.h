#pragma once
// Profile files ("[section]" lines, then "key=value" lines). Section and key
// names compare without ASCII case and the first of a name counts; lines that
// a change does not touch are written back byte for byte, comments included.
// Every change is saved at once through a temporary file in the same folder
// that then replaces the file, so the file is either old or new, never half.
// Files are UTF-8; one that is not is read as Latin-1 and saved as UTF-8.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a stored number is read: the 16-bit range it must fall in.
enum class IniInt { Unsigned16, Signed16 };

// A decimal number with an optional sign and blanks around it; nothing when
// the text is anything else or lies outside the range of form.
std::optional<int> parseIniInt(std::string_view text, IniInt form);

// The text as UTF-8: unchanged when it is valid UTF-8, else read as Latin-1.
std::string iniTextAsUtf8(std::string_view bytes);

class IniFile {
public:
    IniFile() = default;
    // Reads the file; a missing or unreadable file reads as empty.
    explicit IniFile(std::filesystem::path path);
    // A file held in memory only (changes are kept but never saved).
    static IniFile fromText(std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }

    bool hasSection(std::string_view section) const;
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    // Missing, unparsable or out of range: nothing.
    std::optional<int> readInt(std::string_view section, std::string_view key, IniInt form) const;
    // In file order, each name once.
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keyNames(std::string_view section) const;

    // Each change first reads the file again, so that changes saved through
    // another IniFile are kept, and is then saved at once. False when the
    // change is refused or the file cannot be read or saved; the file then
    // stays as it was and this object holds its contents.
    //
    // A new key goes at the end of its section, a new section at the end of
    // the file. Refused: an empty key or section name, blanks around a key, a
    // key with "=" or a leading "[" or ";", a section name with "]", any line
    // break.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int value);
    // Every line of the key in its section; true also when there was none.
    bool deleteKey(std::string_view section, std::string_view key);
    // Every section of that name with all its lines.
    bool deleteSection(std::string_view section);

    // The contents as they are saved.
    std::string text() const;

private:
    struct Line {
        std::string text;
        std::string ending;   // "\n", "\r\n" or "" on a last line without one
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Span {
        size_t header;        // index of the "[section]" line
        size_t end;           // one past the section's last line
    };

    void parse(std::string_view bytes);
    std::optional<Span> findSection(std::string_view section) const;
    std::optional<size_t> findKey(const Span& span, std::string_view key) const;
    std::string newLineEnding() const;
    void appendLine(size_t at, std::string text);
    bool refresh();
    bool save() const;

    std::filesystem::path path_;
    bool byteOrderMark_ = false;
    std::vector<Line> lines_;
};
