/*
 * Reads the configured external tool from the settings, splits its command line and starts it
 * detached with this program's path as the last argument; a missing entry, an unusable one and a
 * failed start all end in a beep and false.
 */
#include "shell/tools_entry.h"

#include <QCoreApplication>
#include <QProcess>

#include "core/settings.h"
#include "core/ui_host.h"

std::optional<ToolEntry> parseToolEntry(std::string_view value) {
    const std::size_t semicolon = value.find(';');
    // Text must follow the first semicolon: "Editor;" is refused, while ";edit -x" passes with an
    // empty first part, and later semicolons stay in the command.
    if (semicolon == std::string_view::npos || semicolon + 1 >= value.size()) return std::nullopt;
    return ToolEntry{std::string(value.substr(0, semicolon)), std::string(value.substr(semicolon + 1))};
}

std::optional<ToolEntry> readToolEntry() {
    return parseToolEntry(readProfileString(kToolsSection, kToolKey, ""));
}

std::optional<ToolCommand> toolCommand(std::string_view commandLine, const QString& programPath) {
    QStringList words = QProcess::splitCommand(
        QString::fromUtf8(commandLine.data(), static_cast<qsizetype>(commandLine.size())));
    if (words.isEmpty() || words.front().isEmpty()) return std::nullopt;
    ToolCommand command;
    command.program = words.takeFirst();
    command.arguments = words;
    command.arguments.append(programPath);
    return command;
}

bool startTool() {
    const std::optional<ToolEntry> entry = readToolEntry();
    const std::optional<ToolCommand> command =
        entry ? toolCommand(entry->commandLine, QCoreApplication::applicationFilePath()) : std::nullopt;
    if (!command || !QProcess::startDetached(command->program, command->arguments)) {
        uiHost().beep(BeepKind::plain);
        return false;
    }
    return true;
}
