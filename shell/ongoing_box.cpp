/*
 * Builds the waiting box and remembers which button was pressed first. A click, or a reject such
 * as Escape, only stores a number in pressed_; nothing here closes the box, so the code that
 * opened it polls pressed() and takes the box down. A stored answer is not cleared again, so each
 * wait needs a new box.
 */
#include "shell/ongoing_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/string_table.h"
#include "core/ui_host.h"

namespace {
constexpr int kTextCancel = 1342;
}  // namespace

OngoingBox::OngoingBox(QWidget* owner, const QString& title, bool withDone)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ONGOINGPROCESS"));
    setWindowTitle(title);
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("c5776"));
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    // Room for 40 average characters, so short texts do not resize the box; a longer one widens
    // it, as the layout fixes the window to its size hint.
    text_->setMinimumWidth(text_->fontMetrics().averageCharWidth() * 40);
    QFont bold = text_->font();
    bold.setBold(true);
    text_->setFont(bold);
    layout->addWidget(text_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("c1"));
    cancel_ = new QPushButton(QString::fromStdString(loadText(kTextCancel)), this);
    cancel_->setObjectName(QStringLiteral("c2"));
    buttons->addWidget(done_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(done_, &QPushButton::clicked, this, [this] { press(kAnswerOk); });
    connect(cancel_, &QPushButton::clicked, this, [this] { press(kAnswerCancel); });
    // Done is created either way, so doneButton() is not null; when not asked for it is hidden and
    // Cancel becomes the default.
    done_->setVisible(withDone);
    done_->setEnabled(withDone);
    QPushButton* first = withDone ? done_ : cancel_;
    first->setDefault(true);
    first->setFocus(Qt::OtherFocusReason);
}

void OngoingBox::setText(const QString& text) { text_->setText(text); }

QString OngoingBox::text() const { return text_->text(); }

void OngoingBox::press(int number) {
    if (pressed_ == 0) pressed_ = number;
}

void OngoingBox::reject() { press(kAnswerCancel); }
