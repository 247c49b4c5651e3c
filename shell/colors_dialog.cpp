/*
 * Edits the program's live colour assignments through two lists, one of elements and one of
 * palette colours. Choosing an element moves the colour list to its colour; choosing a colour
 * assigns it and broadcasts the change at once, so OK has nothing left to apply and Cancel must
 * restore the set copied at construction. A transparent child widget draws the line between the
 * two chosen items. It stores no positions, but works them out from the lists whenever it is
 * refreshed or painted.
 */
#include "shell/colors_dialog.h"

#include <algorithm>
#include <memory>

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>

#include "core/command_dispatch.h"
#include "shell/colors.h"
#include "shell/qt_ui_host.h"
#include "ui_colors_dialog.h"

namespace {

// The help topic used when no command is running, that is, when currentCommand() gives 0.
constexpr int kColorsCommand = 815;
constexpr int kPairLineWidth = 2;

// "Save Changes for Next Session" is remembered for the program run.
bool saveForNextSession = true;

// Item i: a swatch of palette colour i, then its name in bold.
class PaletteItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row number serves as the palette index, so the list must hold the colours in palette
    // order, unsorted. Only the part right of the swatch takes the selection colour, which keeps
    // the swatch true when selected. With a character width of 8 the swatch's outline covers 16
    // pixels from left + 1, the text part starts at left + 24 and the name at left + 32.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QFont bold = option.font;
        bold.setBold(true);
        const int charWidth = QFontMetrics(bold).averageCharWidth();
        const QRect item = option.rect;
        const QRect swatch(item.left() + 1, item.top() + 1, 2 * charWidth - 1, item.height() - 3);
        const QRect textPart(item.left() + 3 * charWidth, item.top(), item.width() - 3 * charWidth, item.height());
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette& colors = option.palette;

        painter->save();
        painter->setPen(Qt::black);
        painter->setBrush(paletteColor(index.row()));
        painter->drawRect(swatch);
        painter->fillRect(textPart, colors.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(colors.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(bold);
        painter->drawText(textPart.adjusted(charWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.rect = textPart;
            focus.state = option.state;
            focus.backgroundColor = colors.color(selected ? QPalette::Highlight : QPalette::Base);
            const QWidget* widget = option.widget;
            // The option may come without a widget; then there is no style to ask and the focus
            // frame is left out.
            QStyle* style = widget ? widget->style() : nullptr;
            if (style) style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        QFont bold = option.font;
        bold.setBold(true);
        const int width = option.widget ? option.widget->width() : option.rect.width();
        return {width, QFontMetrics(bold).height() + 2};
    }
};

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// mapTo needs the dialog to be an ancestor of the widget, though not its direct parent.
QRect rectIn(const QWidget& widget, const QWidget& dialog) {
    return QRect(widget.mapTo(&dialog, QPoint(0, 0)), widget.size());
}

}  // namespace

ColorsDialog::ColorsDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ColorsDialog>()) {
    ui_->setupUi(this);
    // Copied before anything can change the assignments; reject() puts this copy back.
    saved_ = colorAssignments();
    for (int e = 0; e < kScreenElementCount; ++e) ui_->c1003->addItem(fromView(elementName(ScreenElement(e))));
    ui_->c1002->setItemDelegate(new PaletteItemDelegate(ui_->c1002));
    for (int i = 0; i < kPaletteColorCount; ++i) ui_->c1002->addItem(fromView(paletteColorName(i)));
    ui_->c714->setChecked(saveForNextSession);

    QPen pen(palette().color(QPalette::ButtonText));
    pen.setWidth(kPairLineWidth);
    // Made before the signals are connected, because the slots call line_->refresh().
    line_ = new ListBoxPairLine(this, ui_->c1003, ui_->c1002, pen);

    connect(ui_->c1003, &QListWidget::currentRowChanged, this, &ColorsDialog::elementChosen);
    connect(ui_->c1002, &QListWidget::currentRowChanged, this, &ColorsDialog::colorChosen);
    connect(ui_->c1003, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(ui_->c1002, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(ui_->c1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->c2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->c32537, &QPushButton::clicked, this, &ColorsDialog::restoreDefaults);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [] {
        showDialogHelp(currentCommand() ? currentCommand() : kColorsCommand);
    });

    // Comes after the connections on purpose: the change from no row to row 0 runs elementChosen,
    // which selects that element's colour. With the default assignments that is row 16.
    ui_->c1003->setCurrentRow(0);
    ui_->c1003->setFocus(Qt::OtherFocusReason);
}

// Defined here, where Ui::ColorsDialog is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
ColorsDialog::~ColorsDialog() = default;

// The check box is remembered only on this path; after Cancel the next dialog shows the earlier
// state.
void ColorsDialog::accept() {
    saveForNextSession = ui_->c714->isChecked();
    if (saveForNextSession) saveColorSettings();
    QDialog::accept();
}

// Escape and the window's close button end up here too. setColorAssignments restores the shared
// objects, but only colorsChanged makes the views repaint with them.
void ColorsDialog::reject() {
    setColorAssignments(saved_);
    colorsChanged();
    QDialog::reject();
}

// Scrolling done in the constructor was based on sizes from before the layout, so both lists
// scroll again once shown. The line follows last, since its ends depend on the scroll positions.
void ColorsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->c1003->scrollToItem(ui_->c1003->currentItem());
    ui_->c1002->scrollToItem(ui_->c1002->currentItem());
    line_->refresh();
}

void ColorsDialog::elementChosen(int element) {
    if (element < 0) return;
    showColorOf(element);
    line_->refresh();
}

void ColorsDialog::colorChosen(int index) {
    const int element = ui_->c1003->currentRow();
    // syncing_ is set while showColorOf moves the selection; without the test, merely looking at
    // an element would assign its colour again and repaint all views. Row -1 means that nothing is
    // current.
    if (syncing_ || element < 0 || index < 0) return;
    setElementPaletteIndex(ScreenElement(element), index);
    colorsChanged();
    line_->refresh();
}

void ColorsDialog::restoreDefaults() {
    // Must precede showColorOf, which reads the assignments back. saved_ is not touched, so Cancel
    // still undoes the defaults.
    setColorAssignments(defaultColorAssignments());
    showColorOf(std::max(ui_->c1003->currentRow(), 0));
    ui_->c1003->setFocus(Qt::OtherFocusReason);
    colorsChanged();
    line_->refresh();
}

// setCurrentRow emits its signal before it returns, so the flag has to cover the whole call.
void ColorsDialog::showColorOf(int element) {
    syncing_ = true;
    ui_->c1002->setCurrentRow(colorAssignments()[size_t(element)]);
    ui_->c1002->scrollToItem(ui_->c1002->currentItem());
    syncing_ = false;
}

void runColorsDialog(QWidget* parent) {
    ColorsDialog dialog(parent);
    dialog.exec();
}

// An item's centre decides whether it counts as visible. In a viewport 100 pixels high, a centre
// at 130 is held to 99 and one at -10 to 0, both marked hidden; a centre at 95 stays as it is,
// even if the item's lower edge is cut off.
std::optional<ListAnchor> listAnchor(const QAbstractItemView& list, const QWidget& dialog) {
    const QItemSelectionModel* selection = list.selectionModel();
    if (!selection) return std::nullopt;
    QModelIndexList chosen = selection->selectedIndexes();
    if (chosen.isEmpty()) return std::nullopt;
    // selectedIndexes promises no order, and the search below needs the rows from top to bottom.
    std::sort(chosen.begin(), chosen.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // The first chosen item not scrolled above the top, else the last.
    QModelIndex anchor = chosen.back();
    for (const QModelIndex& index : chosen) {
        if (list.visualRect(index).center().y() >= 0) {
            anchor = index;
            break;
        }
    }
    const QWidget* viewport = list.viewport();
    const int y = list.visualRect(anchor).center().y();
    const int bottom = viewport->height() - 1;
    // The inner max keeps the upper limit from falling below 0 in a viewport without height, as
    // std::clamp requires.
    const int held = std::clamp(y, 0, std::max(bottom, 0));
    return ListAnchor{viewport->mapTo(&dialog, QPoint(0, held)).y(), held != y};
}

// With the left list ending at x 99 and the right one starting at 140, the edges are 100 and 139
// and the middle is 119. Anchors at 30 and 70 give (100,30)-(119,30), (119,30)-(119,70) and
// (119,70)-(139,70). If only the right anchor is hidden, the last stroke is missing and the
// vertical one ends at the held height.
std::vector<QLine> pairLineStrokes(const QRect& left, const QRect& right, std::optional<ListAnchor> leftAnchor,
                                   std::optional<ListAnchor> rightAnchor) {
    if (!leftAnchor || !rightAnchor || (leftAnchor->hidden && rightAnchor->hidden)) return {};
    const int leftEdge = left.right() + 1;
    const int rightEdge = right.left() - 1;
    const int middle = (leftEdge + rightEdge) / 2;
    std::vector<QLine> strokes;
    if (!leftAnchor->hidden) strokes.emplace_back(leftEdge, leftAnchor->y, middle, leftAnchor->y);
    strokes.emplace_back(middle, leftAnchor->y, middle, rightAnchor->y);
    if (!rightAnchor->hidden) strokes.emplace_back(middle, rightAnchor->y, rightEdge, rightAnchor->y);
    return strokes;
}

ListBoxPairLine::ListBoxPairLine(QWidget* dialog, QAbstractItemView* left, QAbstractItemView* right, QPen pen)
    : QWidget(dialog), left_(left), right_(right), pen_(std::move(pen)) {
    setObjectName(QStringLiteral("pairLine"));
    // Mouse events pass through to whatever lies beneath the line.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watch(left);
    watch(right);
    refresh();
}

// Connects to the selection model the list has at this moment, so a list must have its model
// before it is handed over.
void ListBoxPairLine::watch(QAbstractItemView* list) {
    list->installEventFilter(this);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ListBoxPairLine::refresh);
    if (QItemSelectionModel* selection = list->selectionModel()) {
        connect(selection, &QItemSelectionModel::selectionChanged, this, &ListBoxPairLine::refresh);
    }
}

// Only watches, and returns false so that the lists still handle their own events.
bool ListBoxPairLine::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: refresh(); break;
    default: break;
    }
    return false;
}

std::vector<QLine> ListBoxPairLine::strokes() const {
    const QWidget* dialog = parentWidget();
    if (!left_ || !right_ || !dialog) return {};
    return pairLineStrokes(rectIn(*left_, *dialog), rectIn(*right_, *dialog), listAnchor(*left_, *dialog),
                           listAnchor(*right_, *dialog));
}

// Spans the gap from the higher top to the lower bottom of the two lists, so every stroke fits
// inside. The QPointers are null once a list is destroyed, and then the line hides. update() is
// needed because a new selection often leaves the geometry unchanged, which alone would cause no
// repaint.
void ListBoxPairLine::refresh() {
    const QWidget* dialog = parentWidget();
    if (!left_ || !right_ || !dialog) {
        hide();
        return;
    }
    const QRect left = rectIn(*left_, *dialog);
    const QRect right = rectIn(*right_, *dialog);
    const int top = std::min(left.top(), right.top());
    const int bottom = std::max(left.bottom(), right.bottom());
    setGeometry(QRect(QPoint(left.right() + 1, top), QPoint(right.left() - 1, bottom)));
    raise();
    show();
    update();
}

void ListBoxPairLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(pen_);
    // The strokes are in the dialog's coordinates; the shift makes x 100 the widget's column 0
    // when the widget stands at x 100.
    painter.translate(-pos());
    for (const QLine& stroke : strokes()) painter.drawLine(stroke);
}
