// The New dialog as File New runs it: the templates of the work folder by
// name, Normal chosen first, and a double click on one opens it.

#include <gtest/gtest.h>

#include <QListWidget>

#include <filesystem>
#include <optional>
#include <string>

#include "core/song_files.h"
#include "core/song_items.h"
#include "tests/mxl/scoped_settings.h"
#include "tests/viewkit/dialog_harness.h"

namespace fs = std::filesystem;

namespace {

class NewDialogBehaviour : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        std::string pattern = (fs::temp_directory_path() / "new_dialog.XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so the pattern must be a
        // writable string and holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        // Names the new folder as the work folder, which is where the dialog looks for templates.
        settings_.emplace("[Orvane]\nWorkFileDir=" + work_.string() + "\n");
        resetSongFileState();
        setSongFileHooks({});
        // Saved out of alphabetical order and with mixed case, so the sorted list and its tidy
        // names must come from the dialog.
        for (const char* name : {"NORMAL.TPL", "pop.tpl", "jazz.tpl"}) saveTemplate(name);
    }
    void TearDown() override {
        resetSongFileState();
        // Held in an optional so that the settings can end here, before the folder they name is
        // removed.
        settings_.reset();
        std::error_code error;
        // With an error code a failed removal does not throw out of TearDown.
        fs::remove_all(work_, error);
        DialogFixture::TearDown();
    }

    // A template whose title is its file name.
    void saveTemplate(const std::string& fileName) {
        const SongHandle tpl = engNewSong(0);
        ASSERT_NE(tpl, 0);
        // The title marks the file. A song opened from a template has no file path, so
        // openedTemplate() can tell the templates apart by this alone.
        writeTextItem(tpl, kItemTitle, fileName);
        ASSERT_TRUE(engSaveSong(tpl, (work_ / fileName).string(), kSongFileNative));
        // The template is needed on disk only, so the song in memory is released once it is saved.
        engFreeSong(tpl);
    }
    static std::string openedTemplate() { return readTextItem(songContext().song, kItemTitle); }

    static QListWidget* templates(QDialog* d) { return control<QListWidget>(d, 702); }
    static QPoint lineOf(QListWidget* list, const QString& name) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        // A missing name gives an empty point instead of reading from an empty list. The count
        // check above has by then recorded the failure.
        return found.isEmpty() ? QPoint() : list->visualItemRect(found.front()).center();
    }

    fs::path work_;
    std::optional<ScopedSettings> settings_;
};

TEST_F(NewDialogBehaviour, DoubleClickOnATemplateOpensIt) {
    QStringList shown;
    QString chosenFirst;
    host.actions.push_back([&](QDialog* d) {
        QListWidget* list = templates(d);
        for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
        // Read before the click below changes the selection, so this is the dialog's own first
        // choice.
        chosenFirst = list->currentItem() ? list->currentItem()->text() : QString();
        const QPoint pop = lineOf(list, "Pop");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pop);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pop);
    });
    EXPECT_TRUE(newFromTemplate(""));
    EXPECT_EQ(host.shown, 1);
    // The names are shown without extension and with a capital first letter, so NORMAL.TPL appears
    // as Normal.
    EXPECT_EQ(shown, (QStringList{"Jazz", "Normal", "Pop"}));
    EXPECT_EQ(chosenFirst, "Normal");
    EXPECT_EQ(openedTemplate(), "pop.tpl");
    EXPECT_EQ(songContext().filePath, "");   // a template opens untitled
}

TEST_F(NewDialogBehaviour, OkOpensTheSelectedTemplateByItsName) {
    struct Case {
        const char* select;   // nothing: the dialog's first choice
        const char* opened;
    };
    // The case without a selection comes after Jazz was opened. It must still give Normal, so the
    // first choice does not follow the last template used.
    const Case cases[] = {{"Jazz", "jazz.tpl"}, {nullptr, "NORMAL.TPL"}, {"Pop", "pop.tpl"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        host.actions.push_back([&](QDialog* d) {
            if (c.select) QTest::mouseClick(templates(d)->viewport(), Qt::LeftButton, {}, lineOf(templates(d), c.select));
            pressOk(d);
        });
        EXPECT_TRUE(newFromTemplate(""));
        EXPECT_EQ(openedTemplate(), c.opened);
    }
    // Cancel keeps the song.
    const SongHandle kept = song();
    // No action is queued for this showing, so the dialog ends without OK and the song handle must
    // stay the same.
    EXPECT_FALSE(newFromTemplate(""));
    EXPECT_EQ(song(), kept);
}

}  // namespace
