#pragma once
// The lists of the song's 256 tracks in dialogs: a list box or a drop-down,
// one line per track with its number (from 1) and its name, or "<blank>"
// for an empty slot; tracks that exist are shown in bold.

#include <QString>
#include <QStyledItemDelegate>

class QComboBox;
class QListWidget;

constexpr int kTrackListLines = 256;

// The line's text: the number right-aligned in four places, then the name.
QString trackListText(int track);
// The name shown for a track: its own, or "<blank>".
QString trackListName(int track);
bool trackListTrackExists(int track);

// Fills the list with the 256 lines and selects track (none when outside
// 0..255). The lines are drawn by TrackListDelegate.
void fillTrackList(QListWidget* list, int track);
void fillTrackList(QComboBox* list, int track);

// The selected track; the previous value when no line is selected.
int selectedTrack(const QListWidget* list, int previous);
int selectedTrack(const QComboBox* list, int previous);

class TrackListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
