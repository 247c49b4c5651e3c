#pragma once
// The colours every view paints with: 22 palette colours (16 fixed, 6 from
// the desktop), the 16 screen elements each assigned one of them, and a
// shared colour, pen and brush per element, rebuilt whenever an assignment
// or the desktop's palette changes. Callers use the shared objects and never
// keep copies across a change.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <QBrush>
#include <QColor>
#include <QPalette>
#include <QPen>

class QPainter;
class QRegion;

enum class ScreenElement : uint8_t {
    WindowBackground,
    WindowText,
    Rules,
    MajorRules,
    Values,
    Drawing,
    Erasing,
    EventListNote,
    EventListKeyAft,
    EventListControl,
    EventListPatch,
    EventListChanAft,
    EventListWheel,
    EventListSysx,
    EventListSpecial,
    NoteOn,
};

inline constexpr int kScreenElementCount = 16;
inline constexpr int kPaletteColorCount = 22;
inline constexpr int kFirstSystemColor = 16;   // 16..21 follow the desktop

// Palette index of every element, in element order.
using ColorAssignments = std::array<uint16_t, kScreenElementCount>;

// ---- the elements -------------------------------------------------------------
// An element number outside the table reads as the window background.

const QColor& elementColor(ScreenElement element);
const QPen& elementPen(ScreenElement element);       // solid, cosmetic (width 0)
const QBrush& elementBrush(ScreenElement element);   // solid
const QBrush& backgroundBrush();                      // of the window background
const QPen& rulesPen();
const QPen& majorRulesPen();
// A view's painting starts here: the area to paint gets the background.
void beginViewPaint(QPainter& painter, const QRegion& area);

// Also the element's key in "Color Assignments".
std::string_view elementName(ScreenElement element);
ColorAssignments defaultColorAssignments();
ColorAssignments colorAssignments();
// An index outside the palette gives the element its default. Rebuilds the
// shared objects without telling the views (see colorsChanged).
void setColorAssignments(const ColorAssignments& assignments);
void setElementPaletteIndex(ScreenElement element, int index);

// ---- the palette -------------------------------------------------------------

std::string_view paletteColorName(int index);   // "" outside the palette
QColor paletteColor(int index);                 // black outside the palette
// The palette on a display of that depth (bits per pixel) with those desktop
// colours: on a two-colour display every fixed colour but White is black.
std::array<QColor, kPaletteColorCount> buildPalette(int displayDepth, const QPalette& desktop);

// ---- life ----------------------------------------------------------------------

// Start-up: the assignments from "Color Assignments" (values 0..21, anything
// else keeps the default), the palette for the primary screen and the
// desktop, and from then on the desktop palette followed. An empty file is
// VELMIX.INI.
void loadColorSettings(const std::filesystem::path& file = {});
// Every element's index under its name in "Color Assignments"; false at the
// first write that fails (which has shown its message).
bool saveColorSettings(const std::filesystem::path& file = {});
// The desktop's colours again (entries 16..21) and the objects rebuilt; the
// views are not told, the desktop tells them itself. Runs by itself on an
// application palette change once loadColorSettings has run.
void refreshSystemColors();
// Rebuilds the shared objects and tells every view (CHG_COLORS, -1).
void colorsChanged();
// Shutdown: drops the shared objects. Reading them afterwards builds them again.
void releaseColorObjects();
