/*
 * Paints one piece of text with an optional sunken frame and turns left-button presses into
 * signals. The setters store a value and ask for a repaint; paintEvent then works out the rest
 * afresh, taking the cut text from shownText, its place from textArea and the choice between one
 * centred line and wrapping from wraps. The text itself is kept whole, and only what is drawn or
 * measured is cut.
 */
#include "shell/semi_static.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kBorder = 1;
constexpr int kTextMargin = 2;

}   // namespace

SemiStatic::SemiStatic(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here; nothing is erased beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

SemiStatic::Align SemiStatic::alignFromStyle(int style) {
    // Only the low four bits count: 0x12 gives 2 and so Right, while 0x10 gives 0 and falls to
    // Left.
    switch (style & 0x0F) {
    case 1: return Align::Centre;
    case 2: return Align::Right;
    default: return Align::Left;
    }
}

void SemiStatic::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    repaint();
}

QString SemiStatic::shownText() const {
    if (text_.size() <= kMaxCharacters) return text_;
    // The limit counts UTF-16 units, so when unit 128 is the first half of a pair the result has
    // 127.
    QString cut = text_.left(kMaxCharacters);
    // Never half a surrogate pair.
    if (cut.back().isHighSurrogate()) cut.chop(1);
    return cut;
}

void SemiStatic::setAlign(Align align) {
    if (align == align_) return;
    align_ = align;
    update();
}

void SemiStatic::setSunkenBorder(bool on) {
    if (on == sunken_) return;
    sunken_ = on;
    update();
}

void SemiStatic::setColors(const QColor& text, const QColor& background) {
    textColor_ = text;
    background_ = background;
    update();
}

QRect SemiStatic::textArea() const {
    // With the sunken frame the inset is 1 + 2 = 3, so a widget 100 pixels wide leaves 94 for
    // text; without it, 96. Top and bottom give way to the border only.
    const int inset = (sunken_ ? kBorder : 0) + kTextMargin;
    return rect().adjusted(inset, sunken_ ? kBorder : 0, -inset, sunken_ ? -kBorder : 0);
}

bool SemiStatic::wraps() const {
    const QString shown = shownText();
    if (shown.contains('\n')) return true;
    return QFontMetrics(font()).horizontalAdvance(shown) > textArea().width();
}

QSize SemiStatic::sizeHint() const {
    const QFontMetrics metrics(font());
    const int frame = 2 * ((sunken_ ? kBorder : 0) + kTextMargin);
    return {metrics.horizontalAdvance(shownText()) + frame, metrics.height() + frame};
}

void SemiStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colors = palette();
    painter.fillRect(rect(), background_.isValid() ? background_ : colors.color(QPalette::Button));
    if (sunken_) {
        painter.setPen(colors.color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.drawLine(0, 0, 0, height() - 1);
        // Drawn after the dark lines, so the light colour takes the two corners where they meet.
        painter.setPen(colors.color(QPalette::Light));
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
        painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    QColor ink = textColor_.isValid() ? textColor_ : colors.color(QPalette::ButtonText);
    // A disabled widget ignores the owner's text colour too.
    if (!isEnabled()) ink = colors.color(QPalette::Dark);
    painter.setPen(ink);
    painter.setFont(font());

    int flags = 0;
    switch (align_) {
    case Align::Left: flags |= Qt::AlignLeft; break;
    case Align::Centre: flags |= Qt::AlignHCenter; break;
    case Align::Right: flags |= Qt::AlignRight; break;
    }
    flags |= wraps() ? (Qt::AlignTop | Qt::TextWordWrap) : Qt::AlignVCenter;
    painter.drawText(textArea(), flags, shownText());
}

void SemiStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

void SemiStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}
