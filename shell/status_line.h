#pragma once
// The one-line status line at the bottom of the frame: a command's own text
// in the bold font, menu help in the normal font, and the idle hint (press
// F1 for help) right-aligned when there is nothing else to show.

#include <string_view>

#include <QFont>

#include "shell/semi_static.h"

class StatusLine : public SemiStatic {
    Q_OBJECT

public:
    // Longest status text shown, in bytes.
    static constexpr std::size_t kMaxTextBytes = 255;

    explicit StatusLine(QWidget* parent = nullptr);

    // The program's normal and bold fonts.
    void setFonts(const QFont& normal, const QFont& bold);

    // Bold and left-aligned, cut to kMaxTextBytes; empty: the idle text.
    void setStatusText(std::string_view text);
    // A string-table text with a leading blank in the normal font; 0 an
    // empty line, -1 (or any negative number) ends menu help with the idle text.
    void showMenuHelp(int stringNumber);

    bool showingMenuHelp() const { return menuHelp_; }
    bool bold() const { return font().bold(); }

private:
    void showIdle();

    QFont normal_;
    QFont bold_;
    bool menuHelp_ = false;
};
