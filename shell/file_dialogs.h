#pragma once
// The Open and Save dialogs behind the "OPENFILE" and "SAVEFILE" requests.
//
// Request values (all optional): "title"; "filter", pairs of description and
// patterns separated by "^" ("Lumeno (*.wrk)^*.wrk^MIDI File (*.mid;*.mff)^
// *.mid;*.mff"); "directory" to start in; "file", the name proposed; "type",
// the filter shown first (0 = the first); "mustExist" "1": only an existing
// file is taken; "help" "1": a Help button for the running command's topic.
// Result 1 when a file was chosen, 0 on Cancel, with the values "file" (the
// chosen path) and "type" (the filter in use, 0 = the first). The name is
// given back as typed: the callers add a missing extension by the type, and
// they ask before an existing file is replaced.

#include <functional>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/ui_host.h"

class QWidget;

inline constexpr std::string_view kOpenFileRequest = "OPENFILE";
inline constexpr std::string_view kSaveFileRequest = "SAVEFILE";

bool isFileDialogRequest(std::string_view name);

struct FileFilter {
    QString description;
    QStringList patterns;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// A last description without patterns is dropped.
std::vector<FileFilter> parseFileFilters(std::string_view text);
// "Description (*.a *.b)", with the patterns in both cases, because file
// names on this system keep their case while extensions are compared
// without it. A description's own "(...)" is replaced by that list; a
// description that only repeats its patterns is left out.
QString nameFilter(const FileFilter& filter);

DialogResult runFileDialog(const DialogRequest& request, QWidget* parent, const std::function<void(int topic)>& help);
