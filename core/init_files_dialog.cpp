/*
 * Keeps the state of an editor for two profile files, without any widget code. The chosen file
 * decides both path and section; a refill reads that section into a sorted list. The selection is
 * an index into this list, so every refill drops it. The two text fields are held apart from the
 * list, which lets typed text survive a refill. Writing and deleting check the fields first, then
 * change the file, refill from it and choose a new selection.
 */
#include "core/init_files_dialog.h"

#include <algorithm>

#include "core/ui_host.h"

namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Compares unsigned bytes, since with a signed char the UTF-8 bytes from 0x80 up would sort before
// ASCII. Whole lines are compared, so "=" counts too: "key1=" comes before "key=" because "1" is
// 0x31 and "=" is 0x3D.
bool lessWithoutCase(std::string_view a, std::string_view b) {
    return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
        return static_cast<unsigned char>(lowerAscii(x)) < static_cast<unsigned char>(lowerAscii(y));
    });
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Never ends inside a UTF-8 character.
std::string cutLine(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte to be dropped. With a limit of 127, a two-byte character at 126
    // and 127 goes as a whole and 126 bytes remain.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Blanks at the ends are not checked here, so callers pass a trimmed key.
bool validOption(std::string_view key) {
    return !key.empty() && key.front() != '[' && key.front() != ';' && key.find('=') == std::string_view::npos &&
           !hasLineBreak(key);
}

void refuse() { uiHost().beep(BeepKind::plain); }

}  // namespace

InitFilesDialog::InitFilesDialog(std::filesystem::path programFile, std::filesystem::path engineFile)
    : programFile_(std::move(programFile)), engineFile_(std::move(engineFile)) {
    chooseFile(InitFile::Program);
}

const std::filesystem::path& InitFilesDialog::path() const {
    return file_ == InitFile::Program ? programFile_ : engineFile_;
}

std::string_view InitFilesDialog::section() const {
    return file_ == InitFile::Program ? kMainSection : kEngineSection;
}

void InitFilesDialog::chooseFile(InitFile file) {
    // Must come before fill(), because path() and section() both depend on it.
    file_ = file;
    fill();
    select(entries_.empty() ? std::nullopt : std::optional<size_t>(0));
}

// Leaves option_ and value_ alone; set() relies on this to keep the typed text after a failed
// write.
void InitFilesDialog::fill() {
    entries_.clear();
    const IniFile ini(path());
    for (const std::string& key : ini.keyNames(section())) {
        std::string value = ini.readString(section(), key).value_or("");
        // Braced initialisers run left to right, so the line is built before value is moved from.
        entries_.push_back(Entry{cutLine(key + "=" + value, kMaxLineBytes), key, std::move(value)});
    }
    std::ranges::stable_sort(entries_, lessWithoutCase, &Entry::line);
    selection_.reset();
}

std::vector<std::string> InitFilesDialog::lines() const {
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    for (const Entry& entry : entries_) lines.push_back(entry.line);
    return lines;
}

std::optional<size_t> InitFilesDialog::lineOfKey(std::string_view key) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (sameName(entries_[i].key, key)) return i;
    }
    return std::nullopt;
}

void InitFilesDialog::select(std::optional<size_t> line) {
    if (!line || *line >= entries_.size()) {
        selection_.reset();
        option_.clear();
        value_.clear();
        return;
    }
    selection_ = line;
    option_ = entries_[*line].key;
    value_ = entries_[*line].value;
}

void InitFilesDialog::leaveOption() {
    const auto line = lineOfKey(trimBlanks(option_));
    // A key that is not listed changes nothing, so the value at hand can be stored under a new
    // key.
    if (!line) return;
    selection_ = line;
    value_ = entries_[*line].value;
}

InitFilesDialog::SetOutcome InitFilesDialog::set() {
    const std::string key(trimBlanks(option_));
    SetOutcome refused = SetOutcome::Written;
    if (key.empty()) refused = SetOutcome::EmptyOption;
    else if (!validOption(key)) refused = SetOutcome::BadOption;
    else if (hasLineBreak(value_)) refused = SetOutcome::BadValue;
    if (refused != SetOutcome::Written) {
        refuse();
        return refused;
    }
    const bool written = writeProfileString(section(), key, value_, path());
    fill();
    if (!written) {
        // The fields keep what was typed, so it can be tried again.
        selection_ = lineOfKey(key);
        return SetOutcome::NotWritten;
    }
    // Also replaces the typed key with its spelling in the list.
    select(lineOfKey(key));
    return SetOutcome::Written;
}

InitFilesDialog::DeleteOutcome InitFilesDialog::remove() {
    if (!selection_) {
        refuse();
        return DeleteOutcome::NothingSelected;
    }
    const std::string key(trimBlanks(option_));
    if (!validOption(key)) {
        refuse();
        return DeleteOutcome::BadOption;
    }
    const size_t position = lineOfKey(key).value_or(*selection_);
    const bool deleted = deleteProfileKey(section(), key, path());
    fill();
    if (!deleted) {
        select(lineOfKey(key));
        return DeleteOutcome::NotWritten;
    }
    if (entries_.empty()) select(std::nullopt);
    else select(std::min(position == 0 ? 0 : position - 1, entries_.size() - 1));
    return DeleteOutcome::Deleted;
}
