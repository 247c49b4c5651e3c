/*
 * Shows a modal message box with measured text, an optional icon and a row of equal buttons, and
 * returns the number of the chosen answer. The constructor lays everything out once at fixed
 * positions. A button's number is kept in its object name, and the lookups for the default button,
 * Escape and the final result go through that name. Clicks and letter keys end the dialog with the
 * button's number, except Help, which calls the hook and leaves the box open.
 */
#include "shell/message_box.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "core/command_dispatch.h"

namespace {

// Measures in pixels at the desktop's font.
constexpr int kTextWrapWidth = 352;
constexpr int kMargin = 18;
constexpr int kMinContentHeight = 70;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 8;
constexpr int kBelowButtons = 10;

// none shares the information icon just to give the switch a result; layOut creates no icon for
// it.
QStyle::StandardPixmap standardIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::stop: return QStyle::SP_MessageBoxCritical;
    case BoxIcon::question: return QStyle::SP_MessageBoxQuestion;
    case BoxIcon::exclamation: return QStyle::SP_MessageBoxWarning;
    case BoxIcon::information:
    case BoxIcon::none: break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// button() and reject() compare these names, so creating and finding a button must both go through
// this function.
QString controlName(int number) { return QStringLiteral("c%1").arg(number); }

// The key of the letter after a single "&" ("&&" is an ampersand); 0 for none.
int mnemonicKey(const QString& text) {
    // In "Save && &Quit" the pair is stepped over and Q is returned. An "&" at the very end has no
    // letter and is ignored. The upper-case code of a Latin letter equals its Qt::Key value, so it
    // compares directly with a key event.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return text[i + 1].toUpper().unicode();
        ++i;
    }
    return 0;
}

// Shift and Caps Lock give the same letter; Alt is Qt's own mnemonic, and
// Ctrl or Meta make it some other key.
bool isLetterAlone(const QKeyEvent& event) {
    return (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

}  // namespace

// A box without its own help topic takes the command current at construction, so a later change of
// command does not alter its help. Without a parent, or when system modal, the box blocks the
// whole application.
MessageBoxDialog::MessageBoxDialog(const MessageBoxSpec& box, HelpHook help, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      help_(std::move(help)),
      helpTopic_(box.helpTopic ? box.helpTopic : currentCommand()) {
    setObjectName(QStringLiteral("messageBox"));
    setWindowTitle(QString::fromStdString(box.caption));
    // Over its owner only, so the help window opened from the box stays usable.
    setWindowModality(parent && !box.systemModal ? Qt::WindowModal : Qt::ApplicationModal);
    layOut(box);
}

void MessageBoxDialog::layOut(const MessageBoxSpec& box) {
    const QFontMetrics metrics(font());
    const QString text = QString::fromStdString(box.text);
    // The rectangle is limited in width but practically unlimited in height, so a long text wraps
    // and is measured in full.
    const QRect measured =
        metrics.boundingRect(QRect(0, 0, kTextWrapWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text);
    // Some slack beyond the measured size, as the label does its own wrapping and an exact fit
    // could break a line earlier or cut the last one.
    const int textWidth = measured.width() + 3 * metrics.averageCharWidth();
    const int textHeight = measured.height() + metrics.height();
    // A text height of 32 gives 32 + 36 = 68, which is raised to 70; taller texts set the height
    // themselves.
    const int contentHeight = std::max(textHeight + 2 * kMargin, kMinContentHeight);
    int width = textWidth + 2 * kMargin;
    int textLeft = kMargin;

    if (box.icon != BoxIcon::none) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        auto* icon = new QLabel(this);
        icon->setObjectName(controlName(2704));
        icon->setPixmap(style()->standardIcon(standardIcon(box.icon), nullptr, this).pixmap(size, size));
        icon->setGeometry(kMargin, (contentHeight - size) / 2, size, size);
        // Margin, icon, margin: a 32-pixel icon puts the text at 18 + 32 + 18 = 68, and the box
        // widens by the same amount.
        textLeft = size + 2 * kMargin;
        width += size + 2 * kMargin;
    }

    // Outside text: never read as markup.
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(textLeft, (contentHeight - textHeight) / 2, textWidth, textHeight);

    // The buttons are all created before any is placed, because the widest and the tallest set the
    // common size.
    int buttonWidth = kButtonWidth;
    int buttonHeight = kButtonHeight;
    for (const BoxButton& entry : box.buttons) {
        auto* button = new QPushButton(QString::fromStdString(entry.text), this);
        button->setObjectName(controlName(entry.number));
        buttonWidth = std::max(buttonWidth, button->sizeHint().width());
        buttonHeight = std::max(buttonHeight, button->sizeHint().height());
        const int number = entry.number;
        // Help must not end the box, so it calls showHelp where the others call done with their
        // number.
        if (number == kAnswerHelp) {
            connect(button, &QPushButton::clicked, this, &MessageBoxDialog::showHelp);
        } else {
            connect(button, &QPushButton::clicked, this, [this, number] { done(number); });
        }
        buttons_.push_back(button);
    }
    const int count = int(buttons_.size());
    const int rowWidth = count * (buttonWidth + kButtonGap) - kButtonGap;
    // The row has to fit to the right of the text's left edge, though it is centred over the full
    // width. With width 200, text at 68 and three 80-pixel buttons the row is 256, so the width
    // becomes 68 + 256 + 16 = 340 and the row starts at 42.
    if (width - textLeft < rowWidth) width = textLeft + rowWidth + 2 * kButtonGap;
    int x = (width - rowWidth) / 2;
    for (QPushButton* button : buttons_) {
        button->setGeometry(x, contentHeight, buttonWidth, buttonHeight);
        x += buttonWidth + kButtonGap;
    }
    setFixedSize(width, contentHeight + buttonHeight + kBelowButtons);

    // A default number that no button has is ignored here.
    if (QPushButton* chosen = button(box.defaultButton)) {
        chosen->setDefault(true);
        chosen->setFocus(Qt::OtherFocusReason);
    }
}

QPushButton* MessageBoxDialog::button(int number) const {
    const QString name = controlName(number);
    for (QPushButton* button : buttons_) {
        if (button->objectName() == name) return button;
    }
    return nullptr;
}

bool MessageBoxDialog::offers(int number) const { return button(number) != nullptr; }

void MessageBoxDialog::showHelp() {
    if (help_) help_(helpTopic_);
}

// F1 and single letters are handled first; the rest, such as Enter and Escape, goes to QDialog,
// which turns Escape into reject().
void MessageBoxDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        showHelp();
        return;
    }
    if (isLetterAlone(*event)) {
        // A held key presses once: a held H must not keep opening the help.
        if (QPushButton* pressed = buttonForLetter(event->key())) {
            // Repeats are swallowed as well, so they do not reach QDialog.
            if (!event->isAutoRepeat()) pressed->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// Disabled buttons are passed over before the check for duplicates, so a letter shared with a
// disabled button still works for the enabled one.
QPushButton* MessageBoxDialog::buttonForLetter(int key) const {
    if (key == 0) return nullptr;
    QPushButton* found = nullptr;
    for (QPushButton* button : buttons_) {
        if (!button->isEnabled() || mnemonicKey(button->text()) != key) continue;
        if (found) return nullptr;   // a letter two buttons share answers neither
        found = button;
    }
    return found;
}

// Escape and the window's close button both come here. Cancel is the answer when offered;
// otherwise OK is, provided there is no other choice than OK and Help. A Yes/No box stays open,
// since closing it would answer nothing.
void MessageBoxDialog::reject() {
    if (offers(kAnswerCancel)) {
        done(kAnswerCancel);
        return;
    }
    const bool onlyOk = std::all_of(buttons_.begin(), buttons_.end(), [](QPushButton* button) {
        return button->objectName() == controlName(kAnswerOk) || button->objectName() == controlName(kAnswerHelp);
    });
    if (onlyOk && offers(kAnswerOk)) done(kAnswerOk);
}

// Widgets need a QApplication, so without one, or without buttons to end the box, nothing is shown
// and kAnswerNone is returned.
int runMessageBox(const MessageBoxSpec& box, QWidget* owner, const MessageBoxDialog::HelpHook& help) {
    if (box.buttons.empty() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return kAnswerNone;
    }
    MessageBoxDialog dialog(box, help, owner);
    const int answer = dialog.exec();
    // exec can also return when something other than a button ends the dialog; a result that
    // matches no button becomes kAnswerNone.
    return dialog.button(answer) != nullptr && answer != kAnswerHelp ? answer : kAnswerNone;
}
