#pragma once
// The up/down arrow pair that steps the value of its buddy field. A press
// steps at once, again after 500 ms, then every 50 ms while the button is
// held over the spin; the left button steps by the small step, the right
// one by the large step.

#include <cstdint>
#include <functional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLineEdit;

// When the steps of a held press fall due, on a clock in milliseconds.
class SpinRhythm {
public:
    static constexpr int64_t kFirstDelayMs = 500;
    static constexpr int64_t kRepeatMs = 50;

    // The first step is due at once.
    void start(int64_t nowMs);
    void stop() { running_ = false; }
    bool running() const { return running_; }
    // True, once, for each step that is due by now.
    bool take(int64_t nowMs);

private:
    bool running_ = false;
    int taken_ = 0;
    int64_t nextMs_ = 0;
};

class SpinCtrl : public QWidget {
    Q_OBJECT

public:
    // The codes the buddy is sent: up, down, large step up, large step down.
    enum Code { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3 };
    // The spin leaves the focus where it is.
    static constexpr int kKeepFocus = 0x00010000;

    explicit SpinCtrl(QWidget* buddy, QWidget* parent = nullptr, int style = 0);

    // A spin inside the right end of a field, following its size.
    static SpinCtrl* attachTo(QLineEdit* field);

    QWidget* buddy() const { return buddy_; }
    using Clock = std::function<int64_t()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Steps that fell due; the spin's timer calls it while a button is held.
    void serviceRepeat();

    bool pressed() const { return rhythm_.running() || pressedHalf_ != Half::none; }

    QSize sizeHint() const override;

signals:
    void stepped(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Half { none, upper, lower };

    Half halfAt(const QPoint& point) const;
    void sendNow();
    void end();
    int64_t now() const;

    QPointer<QWidget> buddy_;
    int style_;
    Clock clock_;
    QTimer timer_;
    SpinRhythm rhythm_;
    Half pressedHalf_ = Half::none;   // the half the press is over
    bool largeStep_ = false;          // the right button
    bool outside_ = false;
};
