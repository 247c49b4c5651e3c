#pragma once
// The Initialization Files dialog: the keys of the program's or the
// engine's settings file, one "key=value" line each, and the fields and
// buttons that set and delete them. Every change is written at once.

#include <filesystem>
#include <memory>

#include <QDialog>

#include "core/init_files_dialog.h"

namespace Ui {
class InitFilesDialogForm;
}

void runInitFilesDialog(QWidget* parent);

class InitFilesDialogWindow : public QDialog {
    Q_OBJECT

public:
    explicit InitFilesDialogWindow(QWidget* parent, std::filesystem::path programFile = profileFilePath(),
                                   std::filesystem::path engineFile = engineProfilePath());
    ~InitFilesDialogWindow() override;

    const InitFilesDialog& model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseFile(InitFile file);
    void lineChosen(int row);
    void optionLeft();
    void set();
    void remove();
    // The list and both fields as the model has them.
    void showModel();
    void showFields();
    void takeFields();

    std::unique_ptr<Ui::InitFilesDialogForm> ui_;
    InitFilesDialog model_;
};
