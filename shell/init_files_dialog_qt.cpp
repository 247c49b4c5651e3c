/*
 * Connects the form's widgets to an InitFilesDialog model that holds the chosen file, its lines,
 * the selection and both field texts. An action first copies the fields into the model with
 * takeFields, lets the model act, and then shows the model's state again through showModel or
 * showFields. List signals are blocked during such a refresh, so that it does not come back as a
 * choice by the user.
 */
#include "shell/init_files_dialog_qt.h"

#include <QFocusEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>

#include "core/command_dispatch.h"
#include "shell/qt_ui_host.h"
#include "ui_init_files_dialog_qt.h"

namespace {

constexpr int kInitFilesCommand = 814;

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Help on the command now running, or on 814 when there is none.
void showHelp() { showDialogHelp(currentCommand() ? currentCommand() : kInitFilesCommand); }

}  // namespace

void runInitFilesDialog(QWidget* parent) {
    InitFilesDialogWindow dialog(parent);
    dialog.exec();
}

InitFilesDialogWindow::InitFilesDialogWindow(QWidget* parent, std::filesystem::path programFile,
                                             std::filesystem::path engineFile)
    : QDialog(parent),
      ui_(std::make_unique<Ui::InitFilesDialogForm>()),
      model_(std::move(programFile), std::move(engineFile)) {
    // Creates the widgets, so it must come before any use of ui_ members.
    ui_->setupUi(this);
    ui_->c900->setText(fromUtf8(InitFilesDialog::kProgramFileLabel));
    ui_->c702->installEventFilter(this);

    // Switching radio buttons sends toggled from both; only the one turned on chooses a file.
    connect(ui_->c900, &QRadioButton::toggled, this, [this](bool on) {
        if (on) chooseFile(InitFile::Program);
    });
    connect(ui_->c901, &QRadioButton::toggled, this, [this](bool on) {
        if (on) chooseFile(InitFile::Engine);
    });
    connect(ui_->c5776, &QListWidget::currentRowChanged, this, &InitFilesDialogWindow::lineChosen);
    connect(ui_->c716, &QPushButton::clicked, this, &InitFilesDialogWindow::set);
    connect(ui_->c288, &QPushButton::clicked, this, &InitFilesDialogWindow::remove);
    connect(ui_->c1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->c32536, &QPushButton::clicked, this, showHelp);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, showHelp);

    showModel();
}

// Defined here because the unique_ptr needs the complete form type to delete it, and the header
// only declares that type.
InitFilesDialogWindow::~InitFilesDialogWindow() = default;

bool InitFilesDialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->c702 && event->type() == QEvent::FocusOut) {
        // Leaving for another window is not leaving the field.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) optionLeft();
    }
    // The event is passed on in either case, so the field still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void InitFilesDialogWindow::chooseFile(InitFile file) {
    // Showing the same file again would overwrite what has been typed in the fields.
    if (file == model_.file()) return;
    model_.chooseFile(file);
    showModel();
}

void InitFilesDialogWindow::showModel() {
    QListWidget* list = ui_->c5776;
    // clear() and the first added lines can change the current row, which would reach lineChosen
    // and alter the model's selection halfway through the fill.
    const QSignalBlocker quiet(list);
    list->setUpdatesEnabled(false);
    list->clear();
    for (const std::string& line : model_.lines()) list->addItem(fromUtf8(line));
    list->setUpdatesEnabled(true);
    showFields();
}

void InitFilesDialogWindow::showFields() {
    {
        const QSignalBlocker quiet(ui_->c5776);
        const auto selection = model_.selection();
        // Row -1 means no current line; it stands for the model's empty selection, as it does in
        // lineChosen.
        ui_->c5776->setCurrentRow(selection ? int(*selection) : -1);
        if (!selection) ui_->c5776->clearSelection();
    }
    ui_->c702->setText(fromUtf8(model_.option()));
    ui_->c1552->setText(fromUtf8(model_.value()));
}

void InitFilesDialogWindow::takeFields() {
    model_.setOption(ui_->c702->text().toStdString());
    model_.setValue(ui_->c1552->text().toStdString());
}

void InitFilesDialogWindow::lineChosen(int row) {
    model_.select(row < 0 ? std::nullopt : std::optional<size_t>(size_t(row)));
    showFields();
}

// The model must have the typed text before leaveOption runs; otherwise it would act on the old
// text and showFields would put that back over the typing.
void InitFilesDialogWindow::optionLeft() {
    takeFields();
    model_.leaveOption();
    showFields();
}

void InitFilesDialogWindow::set() {
    takeFields();
    const auto outcome = model_.set();
    // After the other outcomes nothing is redrawn, so the typed text stays. The focus moves to the
    // list only when the write succeeded.
    if (outcome == InitFilesDialog::SetOutcome::Written || outcome == InitFilesDialog::SetOutcome::NotWritten) {
        showModel();
    }
    if (outcome == InitFilesDialog::SetOutcome::Written) ui_->c5776->setFocus(Qt::OtherFocusReason);
}

// Works like set(): the list is rebuilt after a deletion or a failed write, and only a deletion
// moves the focus.
void InitFilesDialogWindow::remove() {
    takeFields();
    const auto outcome = model_.remove();
    if (outcome == InitFilesDialog::DeleteOutcome::Deleted || outcome == InitFilesDialog::DeleteOutcome::NotWritten) {
        showModel();
    }
    if (outcome == InitFilesDialog::DeleteOutcome::Deleted) ui_->c5776->setFocus(Qt::OtherFocusReason);
}
