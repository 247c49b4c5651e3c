/*
 * Turns a request made of named text values into a Qt file dialog and its outcome back into text
 * values. The filter text is first split into descriptions and patterns, then each pair is
 * rewritten as a Qt name filter. The position in that list is the "type" number both taken from
 * the caller and returned.
 */
#include "shell/file_dialogs.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QShortcut>

#include "core/command_dispatch.h"

namespace {

// A missing key and an empty value look the same to the callers.
std::string valueOf(const DialogRequest& request, const char* key) {
    const auto it = request.values.find(key);
    return it == request.values.end() ? std::string() : it->second;
}

// A filter number from the caller; anything unreadable is the first.
int filterIndex(const std::string& text) {
    int index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // The whole text has to be a number: "2" gives 2, while "2x", "-1" and "" give 0.
    return error == std::errc() && end == text.data() + text.size() && index >= 0 ? index : 0;
}

// "*.Mid" becomes "*.Mid", "*.mid" and "*.MID", while "*.*" stays single because repeated forms
// are left out.
QStringList bothCases(const QStringList& patterns) {
    QStringList out;
    for (const QString& pattern : patterns) {
        for (const QString& form : {pattern, pattern.toLower(), pattern.toUpper()}) {
            if (!out.contains(form)) out.append(form);
        }
    }
    return out;
}

// The command is asked for when help is wanted, not when the dialog is set up. Where no button box
// is found, F1 still works.
void addHelpButton(QFileDialog& dialog, const std::function<void(int)>& help) {
    const auto showHelp = [help] {
        if (help) help(currentCommand());
    };
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        QPushButton* button = buttons->addButton(QDialogButtonBox::Help);
        QObject::connect(button, &QPushButton::clicked, &dialog, showHelp);
    }
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
    QObject::connect(f1, &QShortcut::activated, &dialog, showHelp);
}

}  // namespace

bool isFileDialogRequest(std::string_view name) { return name == kOpenFileRequest || name == kSaveFileRequest; }

// Descriptions and patterns alternate between '^' signs: "Songs^*.sng;*.mid^All^*.*" gives two
// filters, the first with two patterns. A last part without a partner is ignored.
std::vector<FileFilter> parseFileFilters(std::string_view text) {
    std::vector<FileFilter> filters;
    const QStringList parts = QString::fromUtf8(text.data(), qsizetype(text.size())).split('^');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) pattern = pattern.trimmed();
        patterns.removeAll(QString());
        // A dropped pair takes no number, so the filters after it move up by one.
        if (parts[i].isEmpty() && patterns.isEmpty()) continue;
        filters.push_back({parts[i], patterns});
    }
    return filters;
}

QString nameFilter(const FileFilter& filter) {
    const QString patterns = bothCases(filter.patterns).join(' ');
    QString description = filter.description.trimmed();
    // A description that merely repeats the patterns would show them twice, so the patterns stand
    // alone.
    if (description == filter.patterns.join(';')) return patterns;
    const qsizetype open = description.lastIndexOf(QLatin1String(" ("));
    // Removes a pattern list already in the description: "Songs (*.mid)" is cut to "Songs" and
    // then becomes "Songs (*.mid *.MID)".
    if (open > 0 && description.endsWith(')')) description.truncate(open);
    return description + QStringLiteral(" (") + patterns + ')';
}

DialogResult runFileDialog(const DialogRequest& request, QWidget* parent, const std::function<void(int)>& help) {
    const bool saving = request.name == kSaveFileRequest;
    QFileDialog dialog(parent, QString::fromStdString(valueOf(request, "title")));
    dialog.setObjectName(QString::fromStdString(request.name));
    // The same dialog on every desktop, one that matches extensions without case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const bool mustExist = !saving && valueOf(request, "mustExist") == "1";
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt does not ask before an existing file is chosen for saving; its name is returned like any
    // other.
    if (saving) dialog.setOption(QFileDialog::DontConfirmOverwrite);

    QStringList filters;
    for (const FileFilter& filter : parseFileFilters(valueOf(request, "filter"))) filters.append(nameFilter(filter));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int type = filterIndex(valueOf(request, "type"));
        if (type < filters.size()) dialog.selectNameFilter(filters[type]);
    }
    const std::string directory = valueOf(request, "directory");
    if (!directory.empty()) dialog.setDirectory(QString::fromStdString(directory));
    const std::string file = valueOf(request, "file");
    // Follows setDirectory, so that a bare name is looked up in the requested directory.
    if (!file.empty()) dialog.selectFile(QString::fromStdString(file));
    if (valueOf(request, "help") == "1") addHelpButton(dialog, help);

    DialogResult result;
    if (dialog.exec() != QDialog::Accepted) return result;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return result;
    result.result = 1;
    result.values["file"] = chosen.first().toStdString();
    // indexOf gives -1 when there are no filters, which is reported as 0.
    result.values["type"] = std::to_string(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
    return result;
}
