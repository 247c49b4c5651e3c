#pragma once
// The program's own message box: the text beside its icon, one row of
// buttons below, the focus on the default button. Help and F1 open the help
// topic and leave the box open; every other button closes it with its number.
// A button's mnemonic letter answers pressed alone as well as with Alt.

#include <functional>
#include <vector>

#include <QDialog>

#include "core/ui_host.h"

class QPushButton;

class MessageBoxDialog : public QDialog {
    Q_OBJECT

public:
    using HelpHook = std::function<void(int topic)>;

    MessageBoxDialog(const MessageBoxSpec& box, HelpHook help, QWidget* parent = nullptr);

    // The button of that number ("c<number>"); nullptr when the box has none.
    QPushButton* button(int number) const;
    // The box's own topic, else the running command's.
    int helpTopic() const { return helpTopic_; }

protected:
    // F1 opens the help; a mnemonic letter alone presses its button.
    void keyPressEvent(QKeyEvent* event) override;
    // Escape and the close button: Cancel where the box has it, OK in a box
    // that offers nothing else; other boxes must be answered.
    void reject() override;

private:
    void layOut(const MessageBoxSpec& box);
    void showHelp();
    // The one button whose mnemonic is that key; nullptr when none or several.
    QPushButton* buttonForLetter(int key) const;
    bool offers(int number) const;

    HelpHook help_;
    int helpTopic_ = 0;
    std::vector<QPushButton*> buttons_;
};

// Shows the box modally over owner and gives the number of the button
// pressed; 0 when the box has no buttons or there is no application.
int runMessageBox(const MessageBoxSpec& box, QWidget* owner, const MessageBoxDialog::HelpHook& help);
