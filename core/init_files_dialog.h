#pragma once
// The Initialization Files dialog without its widgets: the file chosen, the
// sorted list of its keys, the Option and Value fields and the Set and Delete
// buttons. Every change is written at once; the window moves the focus to
// the list after Set and Delete.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

enum class InitFile {
    Program,   // VELMIX.INI, section "Orvane" (radio 900)
    Engine,    // OMKSEQ.INI, section "Options" (radio 901)
};

class InitFilesDialog {
public:
    static constexpr std::string_view kProgramFileLabel = kProgramProfileName;
    // Longest list line in bytes; longer ones are cut (the fields never are).
    static constexpr size_t kMaxLineBytes = 127;

    enum class SetOutcome { Written, EmptyOption, BadOption, BadValue, NotWritten };
    enum class DeleteOutcome { Deleted, NothingSelected, BadOption, NotWritten };

    // Opens on the program's file with its first line selected.
    explicit InitFilesDialog(std::filesystem::path programFile = profileFilePath(),
                             std::filesystem::path engineFile = engineProfilePath());

    InitFile file() const { return file_; }
    // Refills the list from the other file and selects its first line.
    void chooseFile(InitFile file);

    // "key=value" lines.
    std::vector<std::string> lines() const;
    std::optional<size_t> selection() const { return selection_; }
    // Copies the line's key and its whole stored value into the fields; no
    // line (or one past the end) empties them.
    void select(std::optional<size_t> line);

    const std::string& option() const { return option_; }
    const std::string& value() const { return value_; }
    void setOption(std::string text) { option_ = std::move(text); }
    void setValue(std::string text) { value_ = std::move(text); }
    // The Option field lost the focus: the line of the typed key is selected
    // and its value copied into Value; the typed key stays as it is.
    void leaveOption();

    // Writes Option = Value (Option without blanks around it). Refused with a
    // beep, and nothing written: an empty Option, an Option with "=", a line
    // break or a leading "[" or ";", a Value with a line break. After a write
    // the list is refilled and the key's line selected.
    SetOutcome set();
    // Deletes the key named in Option and selects the line before its line
    // (the first line when it was first). A beep when no line is selected.
    DeleteOutcome remove();

private:
    struct Entry {
        std::string line;
        std::string key;
        std::string value;
    };

    const std::filesystem::path& path() const;
    std::string_view section() const;
    void fill();
    std::optional<size_t> lineOfKey(std::string_view key) const;

    std::filesystem::path programFile_;
    std::filesystem::path engineFile_;
    InitFile file_ = InitFile::Program;
    std::vector<Entry> entries_;
    std::optional<size_t> selection_;
    std::string option_;
    std::string value_;
};
