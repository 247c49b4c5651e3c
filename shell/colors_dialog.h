#pragma once
// The Colors dialog: every screen element with its palette colour, the views
// following each change at once; Cancel puts the colours back, OK keeps
// them and, with "Save Changes for Next Session" checked, writes them to
// "Color Assignments". Also the line that joins the chosen items of two
// lists side by side, which other dialogs with paired lists use too.

#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QLine>
#include <QPen>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "shell/colors.h"

class QAbstractItemView;
class ListBoxPairLine;

namespace Ui {
class ColorsDialog;
}

void runColorsDialog(QWidget* parent);

// Lists c1003 (elements) and c1002 (palette), check box c714, buttons c1
// (OK), c2 (Cancel) and c32537 (Defaults).
class ColorsDialog : public QDialog {
    Q_OBJECT

public:
    explicit ColorsDialog(QWidget* parent);
    ~ColorsDialog() override;

    ListBoxPairLine* pairLine() const { return line_; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void elementChosen(int element);
    void colorChosen(int index);
    void restoreDefaults();
    // Shows the element's colour without taking it as a choice.
    void showColorOf(int element);

    std::unique_ptr<Ui::ColorsDialog> ui_;
    ColorAssignments saved_{};
    ListBoxPairLine* line_ = nullptr;
    bool syncing_ = false;
};

// Where a list's line starts: the middle of its selected item in the
// dialog's coordinates, held to the list's visible part (hidden when it had
// to be held). Nothing when the list has no selection.
struct ListAnchor {
    int y = 0;
    bool hidden = false;
    friend bool operator==(const ListAnchor&, const ListAnchor&) = default;
};
std::optional<ListAnchor> listAnchor(const QAbstractItemView& list, const QWidget& dialog);

// From the left list's edge to halfway, down or up to the right anchor's
// height, on to the right list's edge; the horizontal strokes only for
// visible anchors. Nothing when a list has no selection or both anchors are
// hidden. Rectangles and result in the dialog's coordinates.
std::vector<QLine> pairLineStrokes(const QRect& left, const QRect& right, std::optional<ListAnchor> leftAnchor,
                                   std::optional<ListAnchor> rightAnchor);

// Lies over the gap between the lists and follows their selection,
// scrolling, size and position.
class ListBoxPairLine : public QWidget {
    Q_OBJECT

public:
    ListBoxPairLine(QWidget* dialog, QAbstractItemView* left, QAbstractItemView* right, QPen pen);
    std::vector<QLine> strokes() const;   // in the dialog's coordinates
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watch(QAbstractItemView* list);

    QPointer<QAbstractItemView> left_;
    QPointer<QAbstractItemView> right_;
    QPen pen_;
};
