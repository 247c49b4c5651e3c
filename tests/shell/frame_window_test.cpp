// The frame window: the status line's fonts and alignment, dropped files,
// closing only while idle and with every view agreeing, the layout saved
// at exit and the views reopened at start, the Window menu's commands, the
// DOS view keys and the recent files after an open.

#include "shell/frame_window.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDropEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "core/command_dispatch.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/string_table.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "shell/colors.h"
#include "shell/frame_actions.h"
#include "shell/help_window.h"
#include "shell/menu_bar.h"
#include "shell/qt_ui_host.h"
#include "shell/status_line.h"
#include "tests/shell/qt_test_env.h"
#include "tests/shell/scratch_home.h"

namespace fs = std::filesystem;

namespace {

// Drives a shown FrameWindow through commands, events and settings, and checks the result in its
// widgets, the ini and the song context. View is a child whose answers a test sets by hand and
// which counts its placement saves. The fixture adds such views through the frame's layout, and
// run sends a command id as the menu would. A headless host records the fixture's errors, boxes
// and beeps. Some of the frame's work is posted, so tests call processPendingEvents before they
// look at its outcome. The palette tests at the end use views that really paint.
class View : public QWidget, public FrameChildView {
public:
    int kind = -1;
    std::set<int> yes;
    bool agrees = true;
    int placementSaves = 0;

    int viewKind() const override { return kind; }
    bool answersViewQuery(int question) const override { return yes.count(question) != 0; }
    void saveViewPlacementNow() override { ++placementSaves; }
    bool agreesToEnd() override { return agrees; }
};

class FrameWindowTest : public ::testing::Test {
protected:
    // The order matters: the engine is open before a song is asked of it, and the home, song and
    // host are in place before the frame is built on them.
    void SetUp() override {
        qtTestApp();
        home.emplace("frame_window_test");
        dir = home->dir();
        engOpen();
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
        // Points into the song context itself, so it is set after the context has been replaced by
        // a fresh one.
        songContext().selection = &songContext().trackViewSelection;
        setUiHost(&ui);
        resetSongFileState();
        frame = std::make_unique<FrameWindow>(kShowNormal);
        frame->resize(800, 600);
        frame->show();
    }

    void TearDown() override {
        closeHelpWindow();
        // The frame goes first, while the host, the engine and the song it may still use exist;
        // events left pending are then delivered before the rest is taken down.
        frame.reset();
        processPendingEvents();
        clearCommandHandlers();
        // Work set by a test captures that test's local variables by reference, and those are gone
        // by now, so it must not stay registered for the next test.
        clearFrameCommandWork();
        setSongFileHooks({});
        resetSongFileState();
        setUiHost(nullptr);
        engClose();
        songContext() = SongContext{};
        home.reset();
    }

    void writeIni(std::string_view text) { home->writeIni(text); }
    std::string ini() const { return home->ini(); }

    // An empty song saved under name.
    std::string saveSong(std::string_view name) {
        // Uses a song of its own and frees it once written, so the song in the song context is
        // left as it was.
        const SongHandle song = engNewSong(0);
        const std::string file = (dir / name).string();
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(engSaveSong(song, file, songFileTypeFor(file)));
        engFreeSong(song);
        return file;
    }

    QMdiSubWindow* addView(std::string_view placement, View** made = nullptr, int kind = -1,
                           std::set<int> yes = {}) {
        auto view = std::make_unique<View>();
        view->kind = kind;
        view->yes = std::move(yes);
        // Taken before the view is moved into the record. The caller only borrows this pointer: it
        // is good for as long as the frame keeps the view.
        if (made) *made = view.get();
        ViewCreateRecord record;
        record.view = std::move(view);
        record.caption = QString::fromUtf8(placement.data(), static_cast<qsizetype>(placement.size()));
        return frame->layout().createViewWithPlacement(placement, std::move(record));
    }
    QMdiSubWindow* addTrackView() { return addView("Track View", nullptr, 551, {kQueryIsTrackView}); }

    // As a file manager drops: the drag enters the client area, then drops there.
    void dropOnFrame(QMimeData& data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame->centralWidget(), &enter);
        // A failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame->centralWidget(), &drop);
    }

    void run(int16_t commandId) { frameCommand(commandId, CommandSource::Menu, frame->actions()); }

    fs::path dir;
    std::optional<ScratchHome> home;
    HeadlessUiHost ui{true};
    // Declared last, so that if it is still set when the fixture is destroyed it goes before the
    // host and the home.
    std::unique_ptr<FrameWindow> frame;
};

// ---- the status line ------------------------------------------------------------------------

TEST_F(FrameWindowTest, StatusTextIsBoldAndLeftAndEmptyTextIsTheIdleHint) {
    StatusLine* line = frame->statusLine();
    EXPECT_EQ(line->text().toStdString(), loadText(1414));
    frame->setStatusText("Saving AUTOSAVE.WRK");
    EXPECT_EQ(line->text(), "Saving AUTOSAVE.WRK");
    EXPECT_TRUE(line->bold());
    EXPECT_EQ(line->align(), SemiStatic::Align::Left);
    // Empty text does not blank the line: it brings back text 1414, and with it the plain,
    // right-aligned look.
    frame->setStatusText({});
    EXPECT_EQ(line->text().toStdString(), loadText(1414));
    EXPECT_FALSE(line->bold());
    EXPECT_EQ(line->align(), SemiStatic::Align::Right);

    // Help for id 0 is an empty text, which differs from an empty status: the line stays blank
    // until kMenuHelpEnd brings the idle hint back.
    frame->showMenuHelp(0);
    EXPECT_EQ(line->text(), "");
    EXPECT_TRUE(line->showingMenuHelp());
    frame->showMenuHelp(kMenuHelpEnd);
    EXPECT_EQ(line->text().toStdString(), loadText(1414));
}

TEST(FrameWithQtHost, TheHostsStatusTextsAndTitleShowOnTheFrame) {
    qtTestApp();
    QtUiHost host;
    setUiHost(&host);
    {
        // The inner block destroys the frame while the host is still set, which gives the call
        // after it a host with no frame.
        FrameWindow frame(kShowNormal);
        uiHost().setStatusText("Auto-saving");
        EXPECT_EQ(frame.statusLine()->text(), "Auto-saving");
        EXPECT_TRUE(frame.statusLine()->bold());
        uiHost().setTitle("Lumeno - SONG.WRK*");
        EXPECT_EQ(frame.windowTitle(), "Lumeno - SONG.WRK*");
    }
    uiHost().setStatusText("after the frame");   // nowhere to go, and no harm
    setUiHost(nullptr);
}

TEST_F(FrameWindowTest, ALongStatusTextIsCutWithoutSplittingACharacter) {
    // 254 bytes of ASCII, then a two-byte character that would end at byte 256.
    const std::string text = std::string(254, 'a') + "\xC3\xA9" + "tail";
    // The two-byte character would take bytes 255 and 256. It is dropped whole, along with the
    // tail, so 254 bytes remain and not 255 with half a character at the end.
    frame->setStatusText(text);
    const QByteArray shown = frame->statusLine()->text().toUtf8();
    EXPECT_EQ(shown.size(), 254);
    // What is drawn is at most 128 characters.
    EXPECT_EQ(frame->statusLine()->shownText().size(), SemiStatic::kMaxCharacters);
}

TEST_F(FrameWindowTest, TheStatusLineSitsInItsStripBelowTheViews) {
    const FrameGeometry g = frame->clientLayout();
    EXPECT_EQ(frame->mdiArea()->geometry(), g.mdi);
    EXPECT_EQ(frame->statusLine()->geometry(), g.statusLine);
    EXPECT_GT(g.statusLine.top(), g.mdi.bottom());
    EXPECT_EQ(g.mdi.width(), frame->centralWidget()->width());
}

TEST_F(FrameWindowTest, ADockedControlBarTakesItsSideOfTheClientArea) {
    auto* bar = new QWidget(frame->centralWidget());
    bar->resize(800, 40);
    frame->setControlBar(bar, ControlBarDock::Top);
    EXPECT_EQ(bar->geometry().top(), 0);
    // The bar is 40 high and docked at the top, so the views begin at y = 40.
    EXPECT_EQ(frame->mdiArea()->geometry().top(), 40);
    frame->setControlBarDock(ControlBarDock::Bottom);
    EXPECT_EQ(frame->mdiArea()->geometry().top(), 0);
    // QRect::bottom() is the last row inside the rectangle (top + height - 1), so the bar begins
    // one row further down.
    EXPECT_EQ(bar->geometry().top(), frame->mdiArea()->geometry().bottom() + 1);
    frame->setControlBarDock(ControlBarDock::Floating);
    EXPECT_EQ(frame->mdiArea()->geometry(), frame->clientLayout().mdi);
}

TEST_F(FrameWindowTest, StartedAsAnIconTheFirstRestoreShowsTheControlBar) {
    FrameWindow iconic(kShowMinimisedNoActivate);
    // Declared after its parent and so destroyed before it; the other way round the parent would
    // try to delete an object on the stack.
    QWidget bar(&iconic, Qt::Tool);
    iconic.setControlBar(&bar, ControlBarDock::Floating);
    iconic.showMinimized();
    EXPECT_FALSE(bar.isVisible());
    // The test never shows the bar itself, so it can only become visible through the frame's
    // restore.
    iconic.showNormal();
    EXPECT_TRUE(bar.isVisible());
    // A frame that started normally leaves its bar to its owner.
    QWidget otherBar(frame.get(), Qt::Tool);
    frame->setControlBar(&otherBar, ControlBarDock::Floating);
    frame->showMinimized();
    frame->showNormal();
    EXPECT_FALSE(otherBar.isVisible());
}

// ---- dropped files ---------------------------------------------------------------------------

TEST_F(FrameWindowTest, TwoDroppedFilesAreRefusedAndNothingOpens) {
    const std::string a = saveSong("a.wrk");
    const std::string b = saveSong("b.wrk");
    const SongHandle before = songContext().song;
    // Called directly, without a drop, to check the refusal by itself; a later test takes the same
    // two-file case through real drop events.
    frame->openDroppedFiles({QString::fromStdString(a), QString::fromStdString(b)});
    ASSERT_EQ(ui.errors().size(), 1u);
    EXPECT_EQ(ui.errors()[0], loadText(1088));
    EXPECT_EQ(songContext().song, before);
    EXPECT_TRUE(songContext().filePath.empty());
}

TEST_F(FrameWindowTest, OneDroppedFileOpens) {
    const std::string a = saveSong("a.wrk");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
    dropOnFrame(data);
    EXPECT_TRUE(songContext().filePath.empty());   // after the drop has finished
    // The file is opened by an event posted from the drop, so the path is still empty before this
    // call and set after it.
    processPendingEvents();
    EXPECT_EQ(songContext().filePath, a);
    EXPECT_TRUE(ui.errors().empty());
}

TEST_F(FrameWindowTest, TwoFilesInOneDropShowTheMessage) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(saveSong("a.wrk"))),
                  QUrl::fromLocalFile(QString::fromStdString(saveSong("b.wrk")))});
    dropOnFrame(data);
    processPendingEvents();
    EXPECT_EQ(ui.errors(), std::vector<std::string>{loadText(1088)});
    EXPECT_TRUE(songContext().filePath.empty());
}

// ---- closing -----------------------------------------------------------------------------------

TEST_F(FrameWindowTest, ClosingNeedsTheTransportIdleAndEveryViewsAgreement) {
    View* view = nullptr;
    addView("NV.1", &view);
    // Each refusal has a single cause: first the transport plays while the view agrees, then the
    // transport is idle and the view does not agree.
    songContext().playing = true;
    EXPECT_FALSE(frame->close());
    songContext().playing = false;
    view->agrees = false;
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    view->agrees = true;
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(ui.boxes().empty());   // nothing unsaved, nothing asked
}

TEST_F(FrameWindowTest, ClosingWithUnsavedChangesAsksFirst) {
    markSongChanged();
    ASSERT_TRUE(ui.addAnswers("cancel\n"));
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(ui.boxes().size(), 1u);
    // The cancelled close left the song marked as changed, so the next close asks again and needs
    // an answer of its own. That makes two boxes in all.
    ASSERT_TRUE(ui.addAnswers("no\n"));
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(ui.boxes().size(), 2u);
}

// ---- the layout at exit and at start -------------------------------------------------------------

TEST_F(FrameWindowTest, ExitSavesEveryViewTheOpenViewsAndTheMainWindow) {
    View* tempo = nullptr;
    View* roll = nullptr;
    addView("Tempo View", &tempo, 556);
    addView("NV.1", &roll, 553);
    frame->saveLayoutAtExit();
    EXPECT_EQ(tempo->placementSaves, 1);
    EXPECT_EQ(roll->placementSaves, 1);
    // The tempo view is the only one of these three that is open, so it alone reads back as 1. The
    // piano roll has its placement saved but is not among the settings read here.
    EXPECT_EQ(readSetting(setting::kOpenTempo), 1);
    EXPECT_EQ(readSetting(setting::kOpenMeter), 0);
    EXPECT_EQ(readSetting(setting::kOpenSysx), 0);
    const std::optional<WindowPlacement> main = readWindowPlacement("Main Window");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->showCommand, kShowNormal);
    EXPECT_EQ(main->width, frame->normalGeometry().width());
}

TEST_F(FrameWindowTest, ExitSavesNothingWithRememberWindowsOffOrTheMainWindowWhenIconic) {
    writeIni("[Orvane]\nRememberWindows=0\n");
    View* tempo = nullptr;
    addView("Tempo View", &tempo, 556);
    frame->saveLayoutAtExit();
    EXPECT_EQ(tempo->placementSaves, 0);
    // With remembering off the section is not even written, which differs from writing it with
    // zeros.
    EXPECT_EQ(ini().find("Open Views"), std::string::npos);

    writeIni("[Orvane]\nRememberWindows=1\n");
    frame->showMinimized();
    frame->saveLayoutAtExit();
    // An iconic frame still has its views saved; only its own placement is left out.
    EXPECT_EQ(tempo->placementSaves, 1);
    EXPECT_FALSE(readWindowPlacement("Main Window"));
}

TEST_F(FrameWindowTest, StartReopensTheViewsLeftOpen) {
    writeIni("[Open Views]\nTempo=1\nMeter=0\nSysx=1\n");
    addTrackView();
    std::vector<int> opened;
    // Puts the test's own work behind the command id, so the list shows which commands
    // restoreOpenViews has run and in what order.
    setFrameCommandWork(556, [&] {
        opened.push_back(556);
        addView("Tempo View", nullptr, 556);
    });
    setFrameCommandWork(557, [&] { opened.push_back(557); });
    frame->restoreOpenViews();
    EXPECT_EQ(opened, std::vector<int>{556});   // Sysx has no view to open yet
    // A view that is marked open but has no work behind its command is passed over in silence.
    EXPECT_TRUE(ui.beeps().empty());
    EXPECT_EQ(frameChildView(frame->layout().activeView())->viewKind(), 556);

    // Meter has work registered above and is marked open here, so RememberWindows=0 is all that
    // keeps it closed, and the list stays as it was.
    writeIni("[Orvane]\nRememberWindows=0\n[Open Views]\nMeter=1\n");
    frame->restoreOpenViews();
    EXPECT_EQ(opened, std::vector<int>{556});
}

// ---- the Window menu -------------------------------------------------------------------------------

TEST_F(FrameWindowTest, TileInRowsStacksTheViewsAndInColumnsSetsThemSideBySide) {
    QMdiSubWindow* track = addTrackView();
    QMdiSubWindow* roll = addView("NV.1");
    QMdiSubWindow* list = addView("EV.1");
    QMdiSubWindow* icon = addView("CV.1");
    // An icon takes no share of the area. Four views exist but three are tiled, hence the division
    // by 3 below: an area 500 high gives rows of 166.
    icon->showMinimized();
    // Tiling moves every open view, so one that is not first in the tiling is made active to show
    // that the active view is kept.
    frame->mdiArea()->setActiveSubWindow(roll);
    const QRect area = frame->mdiArea()->viewport()->rect();

    run(720);
    // The Track/Measure view first, then the others from the top down.
    EXPECT_EQ(track->geometry(), QRect(0, 0, area.width(), area.height() / 3));
    for (QMdiSubWindow* w : {roll, list}) {
        EXPECT_EQ(w->width(), area.width());
        EXPECT_EQ(w->height(), area.height() / 3);
    }
    // Which of the two comes first is left open; they only must not lie on top of each other.
    EXPECT_NE(roll->y(), list->y());
    EXPECT_TRUE(icon->isMinimized());
    EXPECT_EQ(frame->layout().activeView(), roll);

    run(721);
    EXPECT_EQ(track->geometry(), QRect(0, 0, area.width() / 3, area.height()));
    for (QMdiSubWindow* w : {roll, list}) {
        EXPECT_EQ(w->height(), area.height());
        EXPECT_EQ(w->width(), area.width() / 3);
    }
    EXPECT_NE(roll->x(), list->x());
    EXPECT_EQ(frame->layout().activeView(), roll);
}

TEST_F(FrameWindowTest, TilingRestoresAMaximisedView) {
    addTrackView();
    QMdiSubWindow* roll = addView("NV.1");
    roll->showMaximized();
    run(721);
    // In columns a tiled view has the full height as well, so the height alone would not tell it
    // from a maximised one.
    EXPECT_FALSE(roll->isMaximized());
    EXPECT_EQ(roll->height(), frame->mdiArea()->viewport()->height());
}

TEST_F(FrameWindowTest, CloseAllAndMinimizeAllSpareTheTrackView) {
    QMdiSubWindow* track = addTrackView();
    QMdiSubWindow* roll = addView("NV.1");
    addView("EV.1");
    run(725);
    EXPECT_FALSE(roll->isMinimized());   // posted to each view
    processPendingEvents();
    EXPECT_TRUE(roll->isMinimized());
    EXPECT_FALSE(track->isMinimized());

    // The roll is already an icon at this point and must be closed all the same.
    run(723);
    processPendingEvents();
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(frame->mdiArea()->subWindowList().front(), track);
}

TEST_F(FrameWindowTest, HelpOnTheActiveViewUsesItsKind) {
    addView("NV.1", nullptr, 553);
    run(851);
    ASSERT_NE(helpBrowser(), nullptr);
    // Closed so that the null check below speaks for the second view and does not find the first
    // one's browser.
    closeHelpWindow();
    addView("EV.1", nullptr, -1);   // no topic: nothing opens
    run(851);
    EXPECT_EQ(helpBrowser(), nullptr);
}

// ---- DOS view keys -----------------------------------------------------------------------------------

TEST_F(FrameWindowTest, DosViewKeysSwitchBetweenTrackListAndPianoRollViews) {
    int listsOpened = 0;
    // Counts and really adds a view, because the second press of the key must find an event list
    // to bring forward.
    setFrameCommandWork(552, [&] {
        ++listsOpened;
        addView("EV.1", nullptr, 552, {kQueryIsEventList});
    });
    setFrameCommandWork(553, [&] { addView("NV.1", nullptr, 553, {kQueryIsPianoRoll}); });
    QMdiSubWindow* track = addTrackView();
    addView("NV.1", nullptr, 553, {kQueryIsPianoRoll});
    // A second roll, so that closing only the first match would leave one behind for the query to
    // find.
    addView("NV.1", nullptr, 553, {kQueryIsPianoRoll});

    run(569);   // Ctrl+F6: an event list, piano rolls closed
    processPendingEvents();
    EXPECT_EQ(listsOpened, 1);
    EXPECT_EQ(frame->layout().findViewByQuery(kQueryIsPianoRoll), nullptr);
    ASSERT_NE(frame->layout().findViewByQuery(kQueryIsEventList), nullptr);

    run(569);   // the list is there: it is brought forward, not opened again
    EXPECT_EQ(listsOpened, 1);

    run(567);   // F6: the Track/Measure view, lists and rolls closed
    processPendingEvents();
    EXPECT_EQ(frame->layout().activeView(), track);
    // Only the Track/Measure view is left, so the event list opened above has been closed too.
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), 1);
}

// ---- recent files --------------------------------------------------------------------------------------

TEST_F(FrameWindowTest, OpeningTheThirdRecentFileMovesItToTheTopAndKeepsTheFourth) {
    // Must be a real file, since the command opens it; the other three names in the list are never
    // opened.
    const std::string song = saveSong("third.wrk");
    writeIni("[Recent Files List]\nFile0=/songs/zero.wrk\nFile1=/songs/one.wrk\nFile2=" + song +
             "\nFile3=/songs/three.wrk\n");
    SongFileHooks hooks;
    // Opening a file changes the list in the ini, and this hook carries the change into the menu.
    // Without it item 112 would still show the old first file.
    hooks.recentFilesChanged = [this] { frame->rebuildRecentFilesMenu(); };
    setSongFileHooks(hooks);
    frame->rebuildRecentFilesMenu();

    // The recent files start at command 112, so 114 is the third, File2. It moves to the front,
    // zero and one each slide down a place, and three keeps the fourth.
    run(114);
    const RecentFiles files = readRecentFiles();
    EXPECT_EQ(files, (RecentFiles{song, "/songs/zero.wrk", "/songs/one.wrk", "/songs/three.wrk"}));
    EXPECT_EQ(songContext().filePath, song);
    QAction* first = frame->menus().action(112);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "&1 " + literalMenuText(QString::fromStdString(song)));
}

TEST_F(FrameWindowTest, AnEmptyRecentFileKeyDoesNothing) {
    writeIni("[Recent Files List]\nFile0=/songs/zero.wrk\n");
    const SongHandle before = songContext().song;
    // 113 stands for File1, which the ini does not have.
    run(113);
    EXPECT_EQ(songContext().song, before);
    EXPECT_TRUE(ui.errors().empty());
}

// ---- the desktop palette --------------------------------------------------------------------------

// A view as every view paints: the background from the colour table.
class PaintingView : public View {
public:
    int paints = 0;
    QColor paintedBackground;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        beginViewPaint(painter, event->region());
        paintedBackground = backgroundBrush().color();
        // Counted last, so a test that sees the count rise can rely on paintedBackground belonging
        // to that paint.
        ++paints;
    }
};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not stop the painting.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class FramePaletteTest : public FrameWindowTest {
protected:
    void SetUp() override {
        FrameWindowTest::SetUp();
        // The palette belongs to the whole application, so it is kept here and put back in
        // TearDown; otherwise later tests would run with this test's colours.
        savedPalette = QApplication::palette();
        loadColorSettings(dir / "VELMIX.INI");   // from here the table follows the desktop
    }
    void TearDown() override {
        QApplication::setPalette(savedPalette);
        // Delivers the change back to the old palette while the frame and its views still exist.
        processPendingEvents();
        FrameWindowTest::TearDown();
    }

    PaintingView* addPaintingView(std::string_view placement) {
        auto view = std::make_unique<PaintingView>();
        // Taken before the view is moved into the record; the window owns the view afterwards, and
        // the caller must not delete it.
        PaintingView* made = view.get();
        ViewCreateRecord record;
        record.view = std::move(view);
        QMdiSubWindow* window = frame->layout().createViewWithPlacement(placement, std::move(record));
        EXPECT_NE(window, nullptr);
        if (window) window->resize(300, 200);
        return made;
    }

    // A frame whose every colour is its own, as a style of its own would
    // leave it: Qt then passes no palette change down to the views.
    void giveTheFrameItsOwnPalette() {
        QPalette own = QApplication::palette();
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto g = QPalette::ColorGroup(group);
                const auto r = QPalette::ColorRole(role);
                // Setting a brush to the value it already has looks idle, but it marks the role as
                // set explicitly, and Qt does not replace such roles with inherited ones.
                own.setBrush(g, r, own.brush(g, r));
            }
        frame->setPalette(own);
    }

    // Changes only the Base role, the one the tests expect the window background to follow, and
    // keeps the rest of the present palette.
    static void setDesktopBase(const QColor& base) {
        QPalette desktop = QApplication::palette();
        desktop.setColor(QPalette::Base, base);
        QApplication::setPalette(desktop);
    }

    // Paints follow an update after a short delay of the platform's; true
    // once count has reached at least n, then a little longer so that any
    // paint beyond it would be seen.
    static bool paintedAtLeast(const int& count, int n) {
        // count is a reference because it changes during this wait, while qWaitFor runs the event
        // loop.
        const bool reached = QTest::qWaitFor([&] { return count >= n; });
        QTest::qWait(kSettleMs);
        return reached;
    }

    static constexpr int kSettleMs = 40;

    QPalette savedPalette;
};

TEST_F(FramePaletteTest, WithAPaletteOfItsOwnTheFrameStillRepaintsEveryViewOncePerDesktopChange) {
    giveTheFrameItsOwnPalette();
    PaintingView* roll = addPaintingView("NV.1");
    PaintingView* list = addPaintingView("EV.1");
    PaintCounter frameCounter;
    PaintCounter statusCounter;
    frame->installEventFilter(&frameCounter);
    // A filter on the frame sees only the frame's own events, so the status line, a widget of its
    // own, needs a second counter.
    frame->statusLine()->installEventFilter(&statusCounter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(paintedAtLeast(roll->paints, 1));
    ASSERT_TRUE(paintedAtLeast(list->paints, 1));
    // Drops the paints from the first showing, so the counts below come from palette changes
    // alone.
    roll->paints = list->paints = frameCounter.paints = statusCounter.paints = 0;

    const QColor first(12, 34, 56);
    const QColor second(200, 180, 160);
    int change = 0;
    for (const QColor& base : {first, second}) {
        SCOPED_TRACE(base.name().toStdString());
        ++change;
        setDesktopBase(base);
        // Checked before any waiting: the colour table has to be up to date before the paints that
        // read it arrive.
        EXPECT_EQ(elementColor(ScreenElement::WindowBackground), base);
        EXPECT_TRUE(paintedAtLeast(roll->paints, change));
        for (const PaintingView* view : {roll, list}) {
            // The counts run on over both colours, so they must be 1 after the first and 2 after
            // the second. A double repaint would give 2 already at the first.
            EXPECT_EQ(view->paints, change);
            EXPECT_EQ(view->paintedBackground, base);
        }
        // Only the roll is waited for; the settling time in paintedAtLeast gives the list, the
        // frame and the status line their chance to paint as well.
        EXPECT_EQ(frameCounter.paints, change);
        EXPECT_EQ(statusCounter.paints, change);
    }
}

TEST_F(FramePaletteTest, ADesktopPaletteChangeRepaintsTheViewsInTheNewColours) {
    PaintingView* roll = addPaintingView("NV.1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    ASSERT_TRUE(paintedAtLeast(roll->paints, 1));
    roll->paints = 0;
    const QColor base(1, 2, 3);
    setDesktopBase(base);
    EXPECT_EQ(elementColor(ScreenElement::WindowBackground), base);
    // At least one paint and not exactly one: this frame has no palette of its own, so Qt passes
    // the change down to the views too.
    EXPECT_TRUE(paintedAtLeast(roll->paints, 1));
    EXPECT_EQ(roll->paintedBackground, base);
}

}   // namespace
