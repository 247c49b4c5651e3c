#include "viewkit/track_list.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include "core/song_context.h"
#include "engine/engine.h"
#include "tests/shell/qt_test_env.h"

namespace {

class TrackListTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        engOpen();
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
        const TrackHandle drums = engNewTrack(songContext().song, 0);
        engSetTrackName(drums, "Drums");
        songContext().tracks[9] = drums;
        songContext().tracks[10] = engNewTrack(songContext().song, 0);   // a track without a name
    }
    void TearDown() override {
        engClose();
        songContext() = SongContext{};
    }
};

TEST_F(TrackListTest, LinesShowTheNumberFromOneAndTheName) {
    EXPECT_EQ(trackListText(9), "  10 Drums");
    EXPECT_EQ(trackListText(0), "   1 <blank>");
    EXPECT_EQ(trackListText(255), " 256 <blank>");
    EXPECT_EQ(trackListName(10), "<blank>");
    EXPECT_TRUE(trackListTrackExists(10));
    EXPECT_FALSE(trackListTrackExists(0));
    EXPECT_FALSE(trackListTrackExists(-1));
    EXPECT_FALSE(trackListTrackExists(256));
}

TEST_F(TrackListTest, ListsHoldEveryTrackAndKeepTheValueWithoutASelection) {
    QListWidget list;
    fillTrackList(&list, 9);
    ASSERT_EQ(list.count(), kTrackListLines);
    EXPECT_EQ(list.currentRow(), 9);
    EXPECT_EQ(selectedTrack(&list, 3), 9);
    list.clearSelection();
    EXPECT_EQ(selectedTrack(&list, 3), 3);

    QComboBox dropDown;
    fillTrackList(&dropDown, 300);   // outside: nothing selected
    ASSERT_EQ(dropDown.count(), kTrackListLines);
    EXPECT_EQ(selectedTrack(&dropDown, 4), 4);
    dropDown.setCurrentIndex(255);
    EXPECT_EQ(selectedTrack(&dropDown, 4), 255);
}

TEST_F(TrackListTest, ExistingTracksAreDrawnBold) {
    QListWidget list;
    fillTrackList(&list, -1);
    auto* delegate = qobject_cast<TrackListDelegate*>(list.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto paintRow = [&](int row) {
        QImage picture(200, 20, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        option.rect = picture.rect();
        option.font = list.font();
        option.palette = list.palette();
        delegate->paint(&painter, option, list.model()->index(row, 0));
        return picture;
    };
    // Track 11 has no name: the same line, bold only while the track is there.
    const QImage existing = paintRow(10);
    songContext().tracks[10] = 0;
    const QImage empty = paintRow(10);
    EXPECT_NE(existing, empty);
    const auto ink = [](const QImage& picture) {
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_GT(ink(existing), ink(empty));
}

}  // namespace
