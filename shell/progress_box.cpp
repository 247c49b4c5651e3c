/*
 * Draws a percent bar and runs the small dialog around it. start() resets and shows the box, and
 * setPercent() only schedules a repaint, so the caller has to let events run between steps.
 * Cancelling just sets a flag and hides the box; the operation has to read cancelled() and stop by
 * itself, and the same box can be started again.
 */
#include "shell/progress_box.h"

#include <algorithm>

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/string_table.h"

namespace {

constexpr int kTextPercentDone = 1298;
constexpr int kTextCancel = 1342;
const QColor kBarDarkBlue(0, 0, 127);
const QColor kBarCyan(0, 255, 255);

}  // namespace

// The text holds "%Nd" once and "%%" for a percent sign; nothing else of
// printf is read, so no text can make it read past its arguments.
QString percentDoneText(int percent) {
    // With "%3d%% done" and 7, the width read is 3, so "%3d" gives 7 padded with two spaces, "%%"
    // gives one percent sign and the rest is copied.
    const QString format = QString::fromStdString(loadText(kTextPercentDone));
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Reading stops once the width has reached 10, so it is at most 99 and cannot overflow. In
        // "%123d" the 3 is left over where 'd' is expected, and the whole sequence is copied as
        // plain text.
        qsizetype end = i + 1;
        int width = 0;
        while (end < format.size() && format[end].isDigit() && width < 10) width = width * 10 + format[end++].digitValue();
        if (end < format.size() && format[end] == 'd') {
            out += QStringLiteral("%1").arg(percent, width);
            i = end;
        } else {
            out += format[i];
        }
    }
    return out;
}

PercentBar::PercentBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("c1308"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PercentBar::setPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == percent_) return;
    percent_ = percent;
    update();
}

QSize PercentBar::sizeHint() const {
    // 100 gives the longest text, so the hint does not change with the percent.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(percentDoneText(100)) * 3, metrics.height() * 3 / 2};
}

void PercentBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect whole = rect();
    const QString text = percentDoneText(percent_);
    // At 33 percent a bar 200 wide splits at 66. Both passes draw the whole text at the same
    // place, and the clip lets through just the part over their own fill.
    const int split = whole.width() * percent_ / 100;
    const QRect done(whole.left(), whole.top(), split, whole.height());
    const QRect rest(whole.left() + split, whole.top(), whole.width() - split, whole.height());
    const auto paintPart = [&](const QRect& part, const QColor& fill, const QColor& ink) {
        painter.save();
        painter.setClipRect(part);
        painter.fillRect(part, fill);
        painter.setPen(ink);
        painter.drawText(whole, Qt::AlignCenter, text);
        painter.restore();
    };
    paintPart(done, kBarDarkBlue, kBarCyan);
    paintPart(rest, kBarCyan, kBarDarkBlue);
}

ProgressBox::ProgressBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("PCTDONE"));
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    bar_ = new PercentBar(this);
    layout->addWidget(bar_);
    cancel_ = new QPushButton(QString::fromStdString(loadText(kTextCancel)), this);
    cancel_->setObjectName(QStringLiteral("c2"));
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &ProgressBox::cancel);
}

void ProgressBox::start(const QString& caption, bool cancellable) {
    setWindowTitle(caption);
    cancellable_ = cancellable;
    cancelled_ = false;
    // Not cancellable: no button to press, and the box keeps the focus.
    cancel_->setVisible(cancellable);
    cancel_->setEnabled(cancellable);
    bar_->setPercent(0);
    show();
    raise();
    activateWindow();
    if (cancellable) {
        cancel_->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void ProgressBox::setPercent(int percent) { bar_->setPercent(percent); }

int ProgressBox::percent() const { return bar_->percent(); }

void ProgressBox::cancel() {
    // Also reached from reject(), so Escape on a box without Cancel leaves it up.
    if (!cancellable_) return;
    cancelled_ = true;
    hide();
}

void ProgressBox::reject() { cancel(); }
