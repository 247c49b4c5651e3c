/*
 * Shows a command's bold text, menu help or the idle hint by switching the base widget's font,
 * alignment and text together, with the text set last because setText repaints at once and must
 * find the other two in place.
 */
#include "shell/status_line.h"

#include "core/string_table.h"

namespace {

constexpr int kIdleText = 1414;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}   // namespace

StatusLine::StatusLine(QWidget* parent) : SemiStatic(parent) {
    setObjectName("StatusLine");
    setSunkenBorder(true);
    normal_ = font();
    bold_ = font();
    bold_.setBold(true);
    showIdle();
}

void StatusLine::setFonts(const QFont& normal, const QFont& bold) {
    // Read before the fonts are replaced, so the line stays bold or normal as the text now shown
    // requires.
    const bool wasBold = font().bold();
    normal_ = normal;
    bold_ = bold;
    setFont(wasBold ? bold_ : normal_);
}

void StatusLine::setStatusText(std::string_view text) {
    menuHelp_ = false;
    if (text.empty()) {
        showIdle();
        return;
    }
    setFont(bold_);
    setAlign(Align::Left);
    setText(fromUtf8(cutUtf8Text(text, kMaxTextBytes)));
}

void StatusLine::showMenuHelp(int stringNumber) {
    if (stringNumber < 0) {
        menuHelp_ = false;
        showIdle();
        return;
    }
    menuHelp_ = true;
    setFont(normal_);
    setAlign(Align::Left);
    setText(stringNumber == 0 ? QString() : ' ' + fromUtf8(loadText(stringNumber)));
}

void StatusLine::showIdle() {
    setFont(normal_);
    setAlign(Align::Right);
    setText(fromUtf8(loadText(kIdleText)));
}
