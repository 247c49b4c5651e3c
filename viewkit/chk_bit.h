#pragma once
// A toggle button that shows a text or a picture: a click toggles it and
// tells the owner, a double click tells the owner again without toggling.

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ChkBit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked)
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool showsText READ showsText WRITE setShowsText)

public:
    // Style bit: the window text is drawn; without it, it names a picture.
    static constexpr int kTextStyle = 0x00010000;

    explicit ChkBit(QWidget* parent = nullptr, int style = kTextStyle);

    bool isChecked() const { return checked_; }
    // Repaints when the state changes; no signal.
    void setChecked(bool checked);

    QString text() const { return text_; }
    // With the picture style the text names a picture, ":/bitmaps/NAME.png".
    void setText(const QString& text);
    bool showsText() const { return showsText_; }
    void setShowsText(bool on);

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void loadPicture();

    bool checked_ = false;
    bool showsText_;
    QString text_;
    QPixmap picture_;
    QElapsedTimer sinceLastPress_;
};
