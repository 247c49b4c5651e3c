/*
 * Draws and runs a two-state button that shows either its text or the picture the text names. A
 * left press flips the state, emits clicked() and repaints, while setChecked() changes it
 * silently. The text and the style together decide the picture, so both setters reload it before
 * repainting.
 */
#include "viewkit/chk_bit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

ChkBit::ChkBit(QWidget* parent, int style) : QWidget(parent), showsText_((style & kTextStyle) != 0) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ChkBit::setChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    update();
}

void ChkBit::setText(const QString& text) {
    text_ = text;
    loadPicture();
    update();
}

void ChkBit::setShowsText(bool on) {
    showsText_ = on;
    loadPicture();
    update();
}

void ChkBit::loadPicture() {
    // An empty pixmap stands for no picture; sizeHint() then measures the text, and paintEvent()
    // draws just the frame in picture style.
    picture_ = showsText_ || text_.isEmpty() ? QPixmap() : QPixmap(":/bitmaps/" + text_ + ".png");
}

QSize ChkBit::sizeHint() const {
    if (!showsText_ && !picture_.isNull()) return picture_.size() + QSize(4, 4);
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 12, metrics.height() + 8};
}

void ChkBit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double click does not toggle again.
    const bool secondPress = sinceLastPress_.isValid() &&
                             sinceLastPress_.elapsed() < QApplication::doubleClickInterval();
    // Restarted after the elapsed time was read; the other way round, each press would look like a
    // second one.
    sinceLastPress_.start();
    if (secondPress) {
        // Forgets the pair, so a third quick press counts as a new first one and toggles.
        sinceLastPress_.invalidate();
        return;
    }
    checked_ = !checked_;
    // Sent with the new state set but before painting, so a state the owner changes in its handler
    // is what gets drawn.
    emit clicked();
    repaint();
}

void ChkBit::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class would pass this on to mousePressEvent(); it is not called, so a double click
    // adds no toggle.
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void ChkBit::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const bool enabled = isEnabled();
    // A disabled button loses the highlight, but its edges below still show whether it is checked.
    p.fillRect(rect(), checked_ && enabled ? pal.highlight() : pal.button());

    QColor ink = checked_ ? pal.highlightedText().color() : pal.buttonText().color();
    if (!enabled) ink = pal.dark().color();
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (showsText_) {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text_);
    } else if (!picture_.isNull()) {
        // Natural size, centred; shrunk into the control when larger.
        if (picture_.width() > inner.width() || picture_.height() > inner.height()) {
            p.drawPixmap(inner, picture_);
        } else {
            QRect target(QPoint(), picture_.size());
            target.moveCenter(rect().center());
            p.drawPixmap(target, picture_);
        }
    }

    // Pressed in: dark top and left; out: light top and left.
    const QColor topLeft = checked_ ? Qt::black : Qt::white;
    const QColor bottomRight = checked_ ? Qt::white : Qt::black;
    const QRect r = rect().adjusted(1, 1, -2, -2);
    p.setPen(QPen(topLeft, checked_ ? 2 : 1));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QPen(bottomRight, 1));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
