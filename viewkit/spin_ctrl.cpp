/*
 * Draws a two-part spin button beside a buddy widget and emits steps while a mouse button holds
 * one half down. A press records the half and the step size, starts the rhythm and takes the first
 * step; after that a timer keeps asking the rhythm whether the next step is due. Moving off the
 * control pauses the steps, and coming back starts the rhythm again. Release, or a buddy that
 * becomes disabled, leads to end(), which clears the shared press state.
 */
#include "viewkit/spin_ctrl.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

// ---- the rhythm -------------------------------------------------------------------

void SpinRhythm::start(int64_t nowMs) {
    running_ = true;
    taken_ = 0;
    // The first step is due at the start time itself, so a take() with the same clock value
    // succeeds.
    nextMs_ = nowMs;
}

bool SpinRhythm::take(int64_t nowMs) {
    if (!running_ || nowMs < nextMs_) return false;
    // The due time advances from the previous due time, not from nowMs, so a late call does not
    // shift the rhythm. Each call grants one step at most; after a stall the overdue steps come
    // out one per call.
    nextMs_ += taken_ == 0 ? kFirstDelayMs : kRepeatMs;
    ++taken_;
    return true;
}

// ---- the control ------------------------------------------------------------------

namespace {

// How often the rhythm is asked, not how often it steps; the timer alone never causes a step.
constexpr int kServiceMs = 10;

int64_t monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

void drawRaisedBox(QPainter& p, const QRect& r, const QPalette& palette) {
    p.fillRect(r, palette.button());
    p.setPen(palette.light().color());
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette.dark().color());
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void drawTriangle(QPainter& p, const QRect& r, bool up) {
    // For a half 12 wide and 10 high, w is min(12, 20) / 2 = 6 and h is 3; the minimums keep the
    // arrow visible in a tiny control.
    const int w = std::max(3, std::min(r.width(), r.height() * 2) / 2);
    const int h = std::max(2, w / 2);
    const QPoint c = r.center();
    QPainterPath path;
    if (up) {
        path.moveTo(c.x() - w / 2, c.y() + h / 2);
        path.lineTo(c.x() + w / 2 + 1, c.y() + h / 2);
        path.lineTo(c.x(), c.y() - h / 2);
    } else {
        path.moveTo(c.x() - w / 2, c.y() - h / 2);
        path.lineTo(c.x() + w / 2 + 1, c.y() - h / 2);
        path.lineTo(c.x(), c.y() + h / 2);
    }
    path.closeSubpath();
    p.fillPath(path, Qt::black);
}

}  // namespace

SpinCtrl::SpinCtrl(QWidget* buddy, QWidget* parent, int style)
    : QWidget(parent), buddy_(buddy), style_(style), clock_(monotonicMs) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(false);
    timer_.setInterval(kServiceMs);
    connect(&timer_, &QTimer::timeout, this, &SpinCtrl::serviceRepeat);
}

SpinCtrl* SpinCtrl::attachTo(QLineEdit* field) {
    auto* spin = new SpinCtrl(field, field);
    // The filter lets the spin follow the field's size and stop when the field is disabled.
    field->installEventFilter(spin);
    const int width = spin->sizeHint().width();
    QMargins margins = field->textMargins();
    // Widens the existing right margin so that the text does not run beneath the spin, which lies
    // inside the field.
    margins.setRight(margins.right() + width);
    field->setTextMargins(margins);
    // In a field 100 wide and 24 high, a spin 12 wide gets x 87, y 1 and height 22, leaving one
    // pixel of the field on its outer sides. The resize branch of eventFilter repeats this
    // formula, so change both together.
    spin->setGeometry(field->width() - width - 1, 1, width, std::max(4, field->height() - 2));
    spin->show();
    return spin;
}

QSize SpinCtrl::sizeHint() const {
    // Three quarters of a scroll bar's width.
    const int width = std::max(10, style()->pixelMetric(QStyle::PM_ScrollBarExtent) * 3 / 4);
    return {width, 20};
}

bool SpinCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && parentWidget() == buddy_ && event->type() == QEvent::Resize) {
        const int width = sizeHint().width();
        setGeometry(buddy_->width() - width - 1, 1, width, std::max(4, buddy_->height() - 2));
    }
    if (watched == buddy_ && event->type() == QEvent::EnabledChange && !buddy_->isEnabled()) end();
    // The events are only observed; the field still handles them itself.
    return false;
}

int64_t SpinCtrl::now() const { return clock_ ? clock_() : monotonicMs(); }

SpinCtrl::Half SpinCtrl::halfAt(const QPoint& point) const {
    if (!rect().contains(point)) return Half::none;
    return point.y() < height() / 2 ? Half::upper : Half::lower;
}

void SpinCtrl::sendNow() {
    if (pressedHalf_ == Half::none) return;
    const bool up = pressedHalf_ == Half::upper;
    // The left button steps by lines and the right by pages, as chosen at the press.
    emit stepped(largeStep_ ? (up ? kPageUp : kPageDown) : (up ? kLineUp : kLineDown));
}

void SpinCtrl::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton) return;
    if (pressed() || !buddy_ || !buddy_->isEnabled()) return;
    QWidget* grabber = QWidget::mouseGrabber();
    if (grabber && grabber != this) return;
    pressedHalf_ = halfAt(event->position().toPoint());
    if (pressedHalf_ == Half::none) return;
    largeStep_ = !left;
    outside_ = false;
    if (!(style_ & kKeepFocus)) buddy_->setFocus(Qt::MouseFocusReason);
    rhythm_.start(now());
    update();
    // Takes the first step at once instead of waiting for a timer tick. The focus has already
    // moved to the buddy by then, unless kKeepFocus is set.
    serviceRepeat();
    timer_.start();
}

void SpinCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!rhythm_.running()) return;
    const Half half = halfAt(event->position().toPoint());
    if (half == Half::none) {
        outside_ = true;
        update();
        return;
    }
    // While the pointer is outside, no steps are taken and the due time stands still. Starting
    // anew prevents a burst of overdue steps on return.
    if (outside_ || half != pressedHalf_) {
        // Back over the spin, or onto the other half: a step at once and the rhythm anew.
        outside_ = false;
        pressedHalf_ = half;
        rhythm_.start(now());
        update();
        serviceRepeat();
    }
}

void SpinCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // buttons() holds what is still down after this release, so with both buttons pressed the
    // stepping goes on until the second is let go.
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton)) return;
    end();
}

void SpinCtrl::serviceRepeat() {
    if (!rhythm_.running()) return;
    if (!buddy_ || !buddy_->isEnabled()) {
        end();
        return;
    }
    if (outside_) return;
    if (rhythm_.take(now())) sendNow();
}

void SpinCtrl::end() {
    // Must be read before the state is cleared. A call without a press, as when an idle buddy is
    // disabled, then leaves the focus alone.
    const bool wasPressed = pressed();
    timer_.stop();
    rhythm_.stop();
    pressedHalf_ = Half::none;
    outside_ = false;
    if (!wasPressed) return;
    if (buddy_ && buddy_->isEnabled() && !(style_ & kKeepFocus)) buddy_->setFocus(Qt::OtherFocusReason);
    update();
}

void SpinCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect upper(0, 0, width(), height() / 2);
    // The lower half takes the odd pixel: a height of 21 gives 10 and 11, the same split as in
    // halfAt().
    const QRect lower(0, height() / 2, width(), height() - height() / 2);
    drawRaisedBox(p, upper.adjusted(0, 0, -1, -1), palette());
    drawRaisedBox(p, lower.adjusted(0, 0, -1, -1), palette());
    drawTriangle(p, upper, true);
    drawTriangle(p, lower, false);
    if (pressedHalf_ != Half::none && !outside_) {
        // This mode inverts the pixels already drawn, so the pressed half shows reversed and must
        // be painted last.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.fillRect(pressedHalf_ == Half::upper ? upper : lower, Qt::black);
    }
}
