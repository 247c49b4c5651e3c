/*
 * Reads and edits INI text while leaving untouched lines as they were. The text is held as a list
 * of lines, each with its own line ending, and every look-up scans that list, so there is no
 * separate index to keep in step. A change first reads the file again, edits the list, then saves
 * by writing a new file and renaming it over the old one; if saving fails, the list goes back to
 * what was read. An object without a path does the same work in memory only.
 */
#include "core/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds only A to Z, independent of the locale; other letters in a name must match byte for byte.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The name of a "[section]" line; a missing "]" ends the name at the line's end.
std::optional<std::string_view> sectionNameOf(std::string_view line) {
    line = trimBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    // Without a "]" find gives npos and substr takes the rest. "[]" yields an empty name rather
    // than nullopt, so it still ends the section before it.
    return trimBlanks(line.substr(0, line.find(']')));
}

// Comments, headers, lines without "=" and lines with nothing before it have no key; searches step
// over them and edits leave them in place.
std::optional<std::string_view> keyOf(std::string_view line) {
    line = trimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '[') return std::nullopt;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = trimBlanks(line.substr(0, equals));
    if (key.empty()) return std::nullopt;
    return key;
}

// Expects a line that keyOf accepted. Only the first "=" divides, so "a=b=c" has the value "b=c".
std::string_view valueOf(std::string_view line) { return trimBlanks(line.substr(line.find('=') + 1)); }

// A "]" or a line break inside the name would make it read back as a different name.
bool validSectionName(std::string_view section) {
    return !trimBlanks(section).empty() && section.find(']') == std::string_view::npos && !hasLineBreak(section);
}

// Refuses what keyOf would read differently: blanks at the ends are trimmed there, "[" or ";" in
// front makes another kind of line, and "=" would end the key early.
bool validKeyName(std::string_view key) {
    const std::string_view trimmed = trimBlanks(key);
    return !trimmed.empty() && trimmed.size() == key.size() && key.front() != '[' && key.front() != ';' &&
           key.find('=') == std::string_view::npos && !hasLineBreak(key);
}

// Returns 0 for a malformed sequence. E2 82 AC starts with code 2, then 2 * 64 + 2 = 130, then 130
// * 64 + 44 = 8364 (U+20AC), and the length is 3.
size_t utf8SequenceLength(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t low = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; low = 0x80; code = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; low = 0x800; code = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; low = 0x10000; code = lead & 0x07; }
    else return 0;
    // Has to come before the loop, which reads the following bytes without a bounds check.
    if (at + length > bytes.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // low is the smallest code that needs this length, so E0 80 80, which decodes to 0, is refused
    // as overlong. Surrogates are not characters and are refused too.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing file counts as empty, so the first write can create it. This is tested before
    // error, which may be set in the same case.
    if (status.type() == fs::file_type::not_found) return std::string();
    // nullopt means the content is unknown. Callers must not take it for empty, or the next save
    // would replace a file that could not be read.
    if (error || status.type() != fs::file_type::regular) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may accept fewer bytes than offered, so the loop goes on with the rest; a call
        // interrupted by a signal is repeated.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Writes beside target under a name of its own, then renames it over target.
bool replaceFile(const fs::path& target, std::string_view bytes) {
    // The process id separates programs and the counter separates calls within one, so two writers
    // do not share a temporary file.
    static std::atomic<unsigned> counter{0};
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter++));
    // The mode bits come from the umask for a new file, from the old file otherwise.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat old {};
    bool ok = writeAll(fd, bytes);
    // If the target does not exist yet, stat fails and ok stays true, leaving the mode of the new
    // file alone.
    if (ok && ::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here is not reported, since
    // the new content is already in place.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

// Accepts blanks around one optional sign and decimal digits, nothing else: "12x" and "-" give
// nullopt. "-5" fits Signed16 only, "40000" only the unsigned range.
std::optional<int> parseIniInt(std::string_view text, IniInt form) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Stopping here also keeps a long run of digits from overflowing magnitude.
        if (magnitude > 0xFFFFF) return std::nullopt;   // far outside either range
    }
    const int64_t value = negative ? -magnitude : magnitude;
    const int64_t low = form == IniInt::Signed16 ? INT16_MIN : 0;
    const int64_t high = form == IniInt::Signed16 ? INT16_MAX : UINT16_MAX;
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

std::string iniTextAsUtf8(std::string_view bytes) {
    // The choice is made for the whole text: one malformed sequence and every byte from 0x80 up is
    // read as Latin-1. Byte E9 then becomes C3 A9.
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

IniFile::IniFile(fs::path path) : path_(std::move(path)) {
    if (auto bytes = readWholeFile(path_)) parse(*bytes);
}

// With no path, refresh and save succeed without touching the disk, so edits stay in this object.
IniFile IniFile::fromText(std::string_view bytes) {
    IniFile file;
    file.parse(bytes);
    return file;
}

void IniFile::parse(std::string_view bytes) {
    lines_.clear();
    // The mark is taken off before the lines are split, as it would otherwise hide a "[" at the
    // start of the first line; text() puts it back.
    byteOrderMark_ = bytes.starts_with(kByteOrderMark);
    if (byteOrderMark_) bytes.remove_prefix(kByteOrderMark.size());
    const std::string text = iniTextAsUtf8(bytes);
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        Line line;
        if (newline == std::string_view::npos) {
            line.text = rest;
            rest = {};
        } else {
            line.text = rest.substr(0, newline);
            // The ending is kept per line so that mixed files survive. "a=1\r\nb=2" gives "a=1"
            // with "\r\n" and "b=2" with an empty ending.
            line.ending = "\n";
            rest.remove_prefix(newline + 1);
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.ending = "\r\n";
            }
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniFile::text() const {
    std::string out(byteOrderMark_ ? kByteOrderMark : std::string_view());
    for (const Line& line : lines_) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

// The span runs from the header's index to one past the section's last line. Where a name occurs
// twice, only the first section is found.
std::optional<IniFile::Span> IniFile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = sectionNameOf(lines_[i].text);
        if (!name || !sameName(*name, trimBlanks(section))) continue;
        size_t end = i + 1;
        while (end < lines_.size() && !sectionNameOf(lines_[end].text)) ++end;
        return Span{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniFile::findKey(const Span& span, std::string_view key) const {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const auto name = keyOf(lines_[i].text);
        // The first match wins, so a repeated key further down is not read.
        if (name && sameName(*name, key)) return i;
    }
    return std::nullopt;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section).has_value(); }

std::optional<std::string> IniFile::readString(std::string_view section, std::string_view key) const {
    const auto span = findSection(section);
    if (!span) return std::nullopt;
    const auto line = findKey(*span, trimBlanks(key));
    if (!line) return std::nullopt;
    // The value comes back as written, quotes included; an empty one gives an empty string, while
    // nullopt means no such key.
    return std::string(valueOf(lines_[*line].text));
}

std::optional<int> IniFile::readInt(std::string_view section, std::string_view key, IniInt form) const {
    const auto text = readString(section, key);
    if (!text) return std::nullopt;
    return parseIniInt(*text, form);
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        const auto name = sectionNameOf(line.text);
        if (!name) continue;
        bool seen = false;
        // Names differing only in case count as one, as they do in look-ups; the first spelling is
        // kept.
        for (const std::string& known : names) seen = seen || sameName(known, *name);
        if (!seen) names.emplace_back(*name);
    }
    return names;
}

std::vector<std::string> IniFile::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    const auto span = findSection(section);
    if (!span) return names;
    for (size_t i = span->header + 1; i < span->end; ++i) {
        const auto name = keyOf(lines_[i].text);
        if (!name) continue;
        bool seen = false;
        for (const std::string& known : names) seen = seen || sameName(known, *name);
        if (!seen) names.emplace_back(*name);
    }
    return names;
}

// The first line that has an ending sets the style for added lines; a text without any gets "\n".
std::string IniFile::newLineEnding() const {
    for (const Line& line : lines_) {
        if (!line.ending.empty()) return line.ending;
    }
    return "\n";
}

void IniFile::appendLine(size_t at, std::string text) {
    const std::string ending = newLineEnding();
    // A last line without an ending gets one first, or the new text would run on from it.
    if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = ending;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), ending});
}

// Called before each change, so that edits made to the file by others since the last read are
// kept. Line indexes found earlier no longer hold afterwards.
bool IniFile::refresh() {
    if (path_.empty()) return true;
    auto bytes = readWholeFile(path_);
    if (!bytes) return false;
    parse(*bytes);
    return true;
}

bool IniFile::save() const {
    if (path_.empty()) return true;
    std::error_code error;
    fs::path target = path_;
    // Renaming over a symbolic link would replace the link itself, so the file it points to
    // becomes the target.
    if (fs::is_symlink(path_, error)) {
        target = fs::weakly_canonical(path_, error);
        if (error) return false;
    }
    return replaceFile(target, text());
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    if (!validSectionName(section) || !validKeyName(key) || hasLineBreak(value)) return false;
    if (!refresh()) return false;
    // Copied after the refresh, so it matches the file and serves both as the test for a change
    // and as the state to go back to.
    const std::vector<Line> before = lines_;
    const auto span = findSection(section);
    if (!span) {
        // Puts one blank line before a new section unless the text is empty or already ends in
        // one.
        if (!lines_.empty() && !trimBlanks(lines_.back().text).empty()) appendLine(lines_.size(), "");
        appendLine(lines_.size(), "[" + std::string(trimBlanks(section)) + "]");
        appendLine(lines_.size(), std::string(key) + "=" + std::string(value));
    } else if (const auto existing = findKey(*span, key)) {
        // Keep everything up to the old value: indentation, key spelling, blanks around "=".
        std::string& line = lines_[*existing].text;
        // With value 7, "  Port = 3" becomes "  Port = 7".
        size_t valueStart = line.find('=') + 1;
        while (valueStart < line.size() && isBlank(line[valueStart])) ++valueStart;
        line = line.substr(0, valueStart) + std::string(value);
    } else {
        size_t at = span->header + 1;
        for (size_t i = span->header + 1; i < span->end; ++i) {
            // Inserts after the last non-blank line, so blank lines before the next header stay
            // there. With the header at 4, keys at 5 and 6 and a blank at 7, the new key goes in
            // at 7.
            if (!trimBlanks(lines_[i].text).empty()) at = i + 1;
        }
        appendLine(at, std::string(key) + "=" + std::string(value));
    }
    // Writing a value that is already there leaves the file alone.
    if (lines_ == before || save()) return true;
    lines_ = before;
    return false;
}

bool IniFile::writeInt(std::string_view section, std::string_view key, int value) {
    return writeString(section, key, std::to_string(value));
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
    if (!refresh()) return false;
    const auto span = findSection(section);
    if (!span) return true;
    const std::vector<Line> before = lines_;
    bool removed = false;
    // Goes backwards so that erasing a line does not shift those still to be visited. Every repeat
    // of the key goes, as a remaining one would otherwise become the value found.
    for (size_t i = span->end; i-- > span->header + 1;) {
        const auto name = keyOf(lines_[i].text);
        if (!name || !sameName(*name, trimBlanks(key))) continue;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    // Deleting a key that is not there succeeds without a save.
    if (!removed || save()) return true;
    lines_ = before;
    return false;
}

bool IniFile::deleteSection(std::string_view section) {
    if (!refresh()) return false;
    const std::vector<Line> before = lines_;
    bool removed = false;
    // The search is repeated after each erase, because the indexes have moved and the name may
    // occur again. Comments and blank lines up to the next header go with the section.
    while (const auto span = findSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span->header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(span->end));
        removed = true;
    }
    if (!removed || save()) return true;
    lines_ = before;
    return false;
}
