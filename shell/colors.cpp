/*
 * Keeps one process-wide set of colour assignments, the palette they index, and the colours, pens
 * and brushes derived from both. Data flows one way: an assignment picks a palette entry, and
 * rebuild() turns it into the three objects the getters hand out by reference. Everything is built
 * on first use, so the getters work even before loadColorSettings has run. The setters and
 * refreshSystemColors only rebuild; colorsChanged also tells the views.
 */
#include "shell/colors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QPointer>
#include <QScreen>

#include "core/broadcast.h"
#include "core/ini_file.h"
#include "core/settings.h"

namespace {

// An entry's position is its palette index, which is also the number saved in the settings file.
// Moving an entry would change what saved assignments mean.
struct PaletteEntry {
    std::string_view name;
    QRgb rgb;   // the fixed colours; the desktop's are read from its palette
};

constexpr PaletteEntry kPalette[kPaletteColorCount] = {
    {"Black", qRgb(0, 0, 0)},
    {"Dark Blue", qRgb(0, 0, 127)},
    {"Dark Green", qRgb(0, 85, 0)},
    {"Dark Cyan", qRgb(0, 85, 85)},
    {"Dark Red", qRgb(85, 0, 0)},
    {"Dark Magenta", qRgb(85, 0, 85)},
    {"Dark Yellow", qRgb(85, 85, 0)},
    {"Dark Grey", qRgb(85, 85, 85)},
    {"Light Grey", qRgb(192, 192, 192)},
    {"Light Blue", qRgb(0, 0, 255)},
    {"Light Green", qRgb(0, 255, 0)},
    {"Light Cyan", qRgb(0, 255, 255)},
    {"Light Red", qRgb(255, 0, 0)},
    {"Light Magenta", qRgb(255, 0, 255)},
    {"Light Yellow", qRgb(255, 255, 0)},
    {"White", qRgb(255, 255, 255)},
    {"System: Window Background", 0},
    {"System: Window Text", 0},
    {"System: Button Face", 0},
    {"System: Button Text", 0},
    {"System: Button Highlight", 0},
    {"System: Button Shadow", 0},
};

// Index of "White" in kPalette; buildPalette needs it to find the one fixed colour that stays
// white on a two-colour display.
constexpr int kWhite = 15;

// Where the desktop keeps the colours of entries 16..21.
constexpr QPalette::ColorRole kSystemRoles[kPaletteColorCount - kFirstSystemColor] = {
    QPalette::Base, QPalette::Text, QPalette::Button, QPalette::ButtonText, QPalette::Light, QPalette::Dark,
};

// The entries of kElements stand in ScreenElement order, since the enum value is the index. The
// name doubles as the settings key. Each defaultIndex must lie inside the palette, because the
// defaults enter ColorState without a check.
struct ElementEntry {
    std::string_view name;
    uint16_t defaultIndex;
};

constexpr ElementEntry kElements[kScreenElementCount] = {
    {"Window Background", 16}, {"Window Text", 17},       {"Rules", 3},
    {"Major Rules", 9},        {"Values", 13},            {"Drawing", 2},
    {"Erasing", 4},            {"Event List Note", 0},    {"Event List KeyAft", 1},
    {"Event List Control", 2}, {"Event List Patch", 6},   {"Event List ChanAft", 9},
    {"Event List Wheel", 13},  {"Event List Sysx", 4},    {"Event List Special", 5},
    {"Note that is on", 12},
};

// The two flags are separate stages: paletteRead covers the palette alone, built covers the
// objects made from it. Every value in assignments must be below kPaletteColorCount, as rebuild()
// indexes the palette without checking.
struct ColorState {
    ColorAssignments assignments = defaultColorAssignments();
    std::array<QColor, kPaletteColorCount> palette;
    bool paletteRead = false;
    int displayDepth = 0;   // 0: not asked yet
    std::array<QColor, kScreenElementCount> colors;
    std::array<QPen, kScreenElementCount> pens;
    std::array<QBrush, kScreenElementCount> brushes;
    bool built = false;
};

ColorState& state() {
    static ColorState colors;
    return colors;
}

// The enum's underlying type is unsigned, so only the upper bound needs a test. ScreenElement(16)
// gives 0, the window background.
int elementIndex(ScreenElement element) {
    const int index = int(element);
    return index < kScreenElementCount ? index : 0;
}

// Without an application or a screen the answer is 24, a depth at which buildPalette leaves the
// fixed colours unchanged.
int screenDepth() {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->depth() : 24;
}

QPalette desktopPalette() { return qGuiApp ? QGuiApplication::palette() : QPalette(); }

// Fills the palette only; pens and brushes keep their old colours until rebuild() runs. The depth
// is asked once and then kept, so a desktop palette change does not ask for it again, while
// loadColorSettings does.
void readPalette() {
    ColorState& colors = state();
    if (colors.displayDepth == 0) colors.displayDepth = screenDepth();
    colors.palette = buildPalette(colors.displayDepth, desktopPalette());
    colors.paletteRead = true;
}

void rebuild() {
    ColorState& colors = state();
    if (!colors.paletteRead) readPalette();
    for (int e = 0; e < kScreenElementCount; ++e) {
        const QColor color = colors.palette[colors.assignments[e]];
        colors.colors[e] = color;
        QPen pen(color);
        // Width 0 makes the pen cosmetic: one pixel wide whatever scaling the painter has.
        pen.setWidth(0);
        colors.pens[e] = pen;
        colors.brushes[e] = QBrush(color);
    }
    colors.built = true;
}

ColorState& built() {
    ColorState& colors = state();
    if (!colors.built) rebuild();
    return colors;
}

// The nearest colour a 15- or 16-bit display shows; deeper ones show all.
QColor nearestShown(QColor color, int depth) {
    if (depth != 15 && depth != 16) return color;
    const auto round = [](int value, int bits) {
        const int levels = (1 << bits) - 1;
        // Scales to the display's levels with rounding, then back to 0..255. With 5 bits there are
        // 31 steps: 85 gives (2635 + 127) / 255 = 10, and 10 * 255 / 31 = 82. With 6 bits the same
        // 85 gives 21 and comes back as 85.
        return (value * levels + 127) / 255 * 255 / levels;
    };
    const int greenBits = depth == 16 ? 6 : 5;
    return QColor(round(color.red(), 5), round(color.green(), greenBits), round(color.blue(), 5));
}

class DesktopPaletteWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    // A filter on the application object sees the events of every object in it, so the receiver is
    // checked as well as the type; otherwise one change could refresh many times. Returning false
    // lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            refreshSystemColors();
        }
        return false;
    }
};

// Installs at most one watcher however often the settings are loaded. The application owns it, and
// the QPointer turns null when the application is destroyed, so a later application gets its own.
void watchDesktopPalette() {
    static QPointer<DesktopPaletteWatcher> watcher;
    QCoreApplication* app = QCoreApplication::instance();
    if (watcher || !app) return;
    watcher = new DesktopPaletteWatcher(app);
    app->installEventFilter(watcher);
}

}  // namespace

// The reference points into the static state, so the object behind it changes at the next rebuild
// and is reset by releaseColorObjects.
const QColor& elementColor(ScreenElement element) { return built().colors[elementIndex(element)]; }
const QPen& elementPen(ScreenElement element) { return built().pens[elementIndex(element)]; }
const QBrush& elementBrush(ScreenElement element) { return built().brushes[elementIndex(element)]; }
const QBrush& backgroundBrush() { return elementBrush(ScreenElement::WindowBackground); }
const QPen& rulesPen() { return elementPen(ScreenElement::Rules); }
const QPen& majorRulesPen() { return elementPen(ScreenElement::MajorRules); }

void beginViewPaint(QPainter& painter, const QRegion& area) {
    for (const QRect& part : area) painter.fillRect(part, backgroundBrush());
}

std::string_view elementName(ScreenElement element) { return kElements[elementIndex(element)].name; }

ColorAssignments defaultColorAssignments() {
    ColorAssignments assignments{};
    for (int e = 0; e < kScreenElementCount; ++e) assignments[e] = kElements[e].defaultIndex;
    return assignments;
}

ColorAssignments colorAssignments() { return state().assignments; }

void setColorAssignments(const ColorAssignments& assignments) {
    ColorState& colors = state();
    for (int e = 0; e < kScreenElementCount; ++e) {
        colors.assignments[e] = assignments[e] < kPaletteColorCount ? assignments[e] : kElements[e].defaultIndex;
    }
    rebuild();
}

// Changes one entry in a copy and passes the whole set on, so the check and the rebuild stay in
// setColorAssignments.
void setElementPaletteIndex(ScreenElement element, int index) {
    ColorAssignments assignments = colorAssignments();
    const int e = elementIndex(element);
    assignments[e] = index >= 0 && index < kPaletteColorCount ? uint16_t(index) : kElements[e].defaultIndex;
    setColorAssignments(assignments);
}

std::string_view paletteColorName(int index) {
    return index >= 0 && index < kPaletteColorCount ? kPalette[index].name : std::string_view();
}

QColor paletteColor(int index) {
    if (index < 0 || index >= kPaletteColorCount) return Qt::black;
    ColorState& colors = state();
    if (!colors.paletteRead) readPalette();
    return colors.palette[index];
}

// Depends only on its arguments and the tables, not on the shared state. The desktop's colours are
// taken as they are, without fitting them to the depth, and from the Active group even when no
// window is active.
std::array<QColor, kPaletteColorCount> buildPalette(int displayDepth, const QPalette& desktop) {
    std::array<QColor, kPaletteColorCount> palette;
    const bool twoColors = displayDepth == 1;
    for (int i = 0; i < kFirstSystemColor; ++i) {
        const QColor fixed = QColor::fromRgb(kPalette[i].rgb);
        palette[i] = twoColors ? (i == kWhite ? fixed : QColor(Qt::black)) : nearestShown(fixed, displayDepth);
    }
    for (int i = kFirstSystemColor; i < kPaletteColorCount; ++i) {
        palette[i] = desktop.color(QPalette::Active, kSystemRoles[i - kFirstSystemColor]);
    }
    return palette;
}

void loadColorSettings(const std::filesystem::path& file) {
    const IniFile ini(file.empty() ? profileFilePath() : file);
    ColorAssignments assignments{};
    for (int e = 0; e < kScreenElementCount; ++e) {
        const IntSetting setting = colorAssignmentSetting(kElements[e].name, kElements[e].defaultIndex);
        assignments[e] = uint16_t(readSetting(setting, ini));
    }
    ColorState& colors = state();
    // The depth is set before the palette is read, and the palette before the assignments, because
    // setColorAssignments rebuilds from whatever palette is there.
    colors.displayDepth = screenDepth();
    readPalette();
    setColorAssignments(assignments);
    watchDesktopPalette();
}

// Stops at the first failure, so the elements before it have already been written.
bool saveColorSettings(const std::filesystem::path& file) {
    const ColorAssignments assignments = colorAssignments();
    for (int e = 0; e < kScreenElementCount; ++e) {
        if (!writeProfileInt(kColorAssignmentsSection, kElements[e].name, assignments[e], file)) return false;
    }
    return true;
}

void refreshSystemColors() {
    readPalette();
    rebuild();
}

void colorsChanged() {
    // The rebuild comes first, so that a view repainting in answer to the broadcast finds the new
    // objects.
    rebuild();
    broadcastSongChange(0, CHG_COLORS, -1);
}

// Assignments and palette stay, so a later getter rebuilds the same colours without asking the
// desktop again.
void releaseColorObjects() {
    ColorState& colors = state();
    colors.colors = {};
    colors.pens = {};
    colors.brushes = {};
    colors.built = false;
}
