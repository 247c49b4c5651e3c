#pragma once
// The one Tools item of the File menu (section "Tools", key Tool0: the
// menu text, a semicolon, the command line). The tool is started without a
// shell: its command line is split into words as a shell would split them,
// and the program's own path is passed as one more argument.

#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

struct ToolEntry {
    std::string menuText;
    std::string commandLine;
    friend bool operator==(const ToolEntry&, const ToolEntry&) = default;
};

// Nothing unless the value has a semicolon with at least one character after it.
std::optional<ToolEntry> parseToolEntry(std::string_view value);
std::optional<ToolEntry> readToolEntry();

struct ToolCommand {
    QString program;
    QStringList arguments;
};
// The words of the command line (quotes group, as in a shell; nothing is
// expanded), then programPath. Nothing when the line names no program.
std::optional<ToolCommand> toolCommand(std::string_view commandLine, const QString& programPath);

// Command 199: reads the value again and starts the tool detached. False,
// after a beep, when the value is missing or malformed or the tool cannot
// be started.
bool startTool();
