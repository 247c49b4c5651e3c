#pragma once
// A clickable line of text: the status line and the control bar's displays.
// It shows at most 128 characters in its font, aligned left, centred or
// right and centred vertically; a text too wide for it, or one holding a
// line break, is word-wrapped from the top instead. A left click and a
// double click are signalled to whoever placed it.

#include <QColor>
#include <QString>
#include <QWidget>

class SemiStatic : public QWidget {
    Q_OBJECT

public:
    enum class Align { Left, Centre, Right };

    static constexpr int kMaxCharacters = 128;

    explicit SemiStatic(QWidget* parent = nullptr);

    // The low four bits of a style word: 1 centred, 2 right, else left.
    static Align alignFromStyle(int style);

    // Repaints at once.
    void setText(const QString& text);
    QString text() const { return text_; }
    // What is drawn: the text cut to kMaxCharacters.
    QString shownText() const;

    void setAlign(Align align);
    Align align() const { return align_; }

    // The sunken frame: a dark line top and left, a light one bottom and right.
    void setSunkenBorder(bool on);
    bool sunkenBorder() const { return sunken_; }

    // The colours the owner gives; invalid ones take the palette's button colours.
    void setColors(const QColor& text, const QColor& background);

    // Whether the shown text is word-wrapped rather than centred vertically.
    bool wraps() const;

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRect textArea() const;

    QString text_;
    Align align_ = Align::Left;
    bool sunken_ = false;
    QColor textColor_;
    QColor background_;
};
