#pragma once
// The box shown while the program waits for something outside it: a title,
// one line of bold text, Cancel and, when asked for, Done. Modeless, so the
// waiting loop keeps running; it blocks its owner window while it is up.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class OngoingBox : public QDialog {
    Q_OBJECT

public:
    OngoingBox(QWidget* owner, const QString& title, bool withDone);

    void setText(const QString& text);
    QString text() const;
    // kAnswerOk (Done) or kAnswerCancel once clicked; 0 while none was.
    int pressed() const { return pressed_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    // Escape and the window's close: Cancel.
    void reject() override;

private:
    void press(int number);

    QLabel* text_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int pressed_ = 0;
};
