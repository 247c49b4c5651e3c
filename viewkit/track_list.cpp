/*
 * Builds the text of each track line, fills list boxes and drop-downs with those lines, and draws
 * them in two columns. The fill functions store the track number under kTrackRole in each item,
 * and TrackListDelegate reads it back to look up name and weight in the song at paint time. The
 * item's own text is therefore not what gets painted. selectedTrack() goes by row, which equals
 * the track because the lines are added in track order.
 */
#include "viewkit/track_list.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>

#include "core/song_context.h"
#include "core/string_table.h"
#include "engine/engine.h"

namespace {

constexpr int kTextBlankTrack = 1454;   // "<blank>"
constexpr int kNumberColumnChars = 5;
constexpr int kTrackRole = Qt::UserRole + 1;

bool validTrack(int track) { return track >= 0 && track < kTrackCount; }

// Falls back to the row for items that carry no track under kTrackRole.
int trackOfRow(const QModelIndex& index) {
    const QVariant track = index.data(kTrackRole);
    return track.isValid() ? track.toInt() : index.row();
}

QStringList trackLines() {
    QStringList lines;
    lines.reserve(kTrackListLines);
    for (int n = 0; n < kTrackListLines; ++n) lines << trackListText(n);
    return lines;
}

}  // namespace

bool trackListTrackExists(int track) { return validTrack(track) && songContext().tracks[size_t(track)] != 0; }

QString trackListName(int track) {
    if (!trackListTrackExists(track)) return QString::fromStdString(loadText(kTextBlankTrack));
    const std::string name = engGetTrackName(songContext().tracks[size_t(track)]);
    // An existing track without a name reads the same as an empty slot; only the bold type tells
    // them apart.
    if (name.empty()) return QString::fromStdString(loadText(kTextBlankTrack));
    return QString::fromStdString(name);
}

QString trackListText(int track) {
    return QStringLiteral("%1 %2").arg(track + 1, kNumberColumnChars - 1).arg(trackListName(track));
}

void fillTrackList(QListWidget* list, int track) {
    list->clear();
    list->addItems(trackLines());
    for (int n = 0; n < kTrackListLines; ++n) list->item(n)->setData(kTrackRole, n);
    // setItemDelegate() takes no ownership, so the list is made the delegate's parent.
    list->setItemDelegate(new TrackListDelegate(list));
    if (validTrack(track))
        list->setCurrentRow(track);
    else
        list->setCurrentRow(-1);
}

void fillTrackList(QComboBox* list, int track) {
    list->clear();
    list->addItems(trackLines());
    for (int n = 0; n < kTrackListLines; ++n) list->setItemData(n, n, kTrackRole);
    list->setItemDelegate(new TrackListDelegate(list));
    list->setCurrentIndex(validTrack(track) ? track : -1);
}

int selectedTrack(const QListWidget* list, int previous) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return previous;
    return list->row(selected.front());
}

int selectedTrack(const QComboBox* list, int previous) {
    const int row = list->currentIndex();
    // With nothing chosen currentIndex() is -1, which fails the range test and gives previous.
    return validTrack(row) ? row : previous;
}

void TrackListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const int track = trackOfRow(index);
    // Without text the style draws just the background and selection; number and name follow below
    // in their own columns.
    item.text.clear();
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    QFont font = option.font;
    font.setBold(trackListTrackExists(track));
    const QFontMetrics metrics(font);
    const int column = metrics.horizontalAdvance(QLatin1Char('0')) * kNumberColumnChars;
    QRect numberBox = option.rect;
    // With a "0" 8 pixels wide the column is 40: numbers end at 32 and names start at 40.
    numberBox.setWidth(column * 4 / 5);
    QRect nameBox = option.rect.adjusted(column, 0, 0, 0);

    painter->save();
    painter->setFont(font);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(numberBox, Qt::AlignRight | Qt::AlignVCenter, QString::number(track + 1));
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, trackListName(track));
    painter->restore();
}

QSize TrackListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QFont font = option.font;
    // Measured in bold, the wider case, so a line keeps its size whether or not its track exists.
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QLatin1Char('0')) * kNumberColumnChars +
                      metrics.horizontalAdvance(trackListName(trackOfRow(index)));
    return {width + 4, metrics.height() + 2};
}
