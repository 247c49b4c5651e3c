#pragma once
// The progress box of long operations: its caption, a bar with "NN% done"
// and Cancel when the operation can be cancelled. It is modeless, so the
// operation's loop keeps running, and blocks its owner window while it is up.

#include <QDialog>
#include <QString>
#include <QWidget>

class QPushButton;

// "%3d%% done" (string 1298) filled with the percent.
QString percentDoneText(int percent);

// Dark blue left of the percent, cyan right of it; the same centred text in
// the other colour on each side, so the text changes colour where the bar ends.
class PercentBar : public QWidget {
    Q_OBJECT

public:
    explicit PercentBar(QWidget* parent = nullptr);
    void setPercent(int percent);
    int percent() const { return percent_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};

class ProgressBox : public QDialog {
    Q_OBJECT

public:
    explicit ProgressBox(QWidget* owner);

    // Shows the box with the caption, Cancel only when cancellable; a box
    // shown again starts afresh.
    void start(const QString& caption, bool cancellable);
    void setPercent(int percent);
    int percent() const;
    bool cancellable() const { return cancellable_; }
    bool cancelled() const { return cancelled_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    // Escape: Cancel, when there is one.
    void reject() override;

private:
    void cancel();

    PercentBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancellable_ = false;
    bool cancelled_ = false;
};
