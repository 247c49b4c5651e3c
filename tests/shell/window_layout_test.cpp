// Window layout: placements read and written with the show-command rules,
// a second view of a kind at the default position, views found by their
// answers, restoring several views at start, captions, tiling geometry,
// the frame's own layout, and the views as the broadcaster's windows.

#include "shell/window_layout.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "core/broadcast.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "engine/engine.h"
#include "tests/shell/qt_test_env.h"
#include "tests/shell/scratch_home.h"

namespace fs = std::filesystem;

namespace {

// Fills three roles at once: the widget placed inside an MDI sub-window, the view the layout puts
// its questions to, and the target that song broadcasts reach. Tests set the public fields after
// opening, so one class can stand for any kind of view.
class FakeView : public QWidget, public FrameChildView, public MessageTarget {
public:
    int kind = -1;
    std::set<int> yes;
    // Not owned. While it is null, activating the view falls back to the track view's selection in
    // the song context.
    TrackSelection* own = nullptr;
    // Code and value pairs in order of arrival.
    std::vector<std::pair<int32_t, int32_t>> received;

    int viewKind() const override { return kind; }
    bool answersViewQuery(int question) const override { return yes.count(question) != 0; }
    TrackSelection* viewSelection() override { return own; }
    void handleMessage(uint32_t message, int32_t code, int32_t value) override {
        // Other messages are dropped, so the tests can compare exact counts of song changes.
        if (message == WM_SONGCHANGED) received.emplace_back(code, value);
    }
};

// A per-test settings folder and a shown MDI area with its layout.
class WindowLayoutTest : public ::testing::Test {
protected:
    // The order matters: Qt needs its application object before any widget exists, and the engine
    // must be open before it can make a song.
    void SetUp() override {
        qtTestApp();
        home.emplace("window_layout_test");
        dir = home->dir();
        engOpen();
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
        // This points into the global context itself, so it has to follow the assignment that
        // resets that context.
        songContext().selection = &songContext().trackViewSelection;
        mdi = std::make_unique<QMdiArea>();
        mdi->resize(800, 600);
        mdi->show();
        layout = new WindowLayout(mdi.get());
    }

    // A test's registry is a local object and has gone by the time this runs, so the global
    // pointer is cleared before the area and its views are destroyed. The engine and the settings
    // folder go later, because events left over from that destruction are handled in between.
    void TearDown() override {
        setViewRegistry(nullptr);
        mdi.reset();
        processPendingEvents();
        engClose();
        songContext() = SongContext{};
        home.reset();
    }

    void writeIni(std::string_view text) { home->writeIni(text); }

    std::string placementText(std::string_view name) {
        return readProfileString(kWindowPlacementsSection, name, "");
    }

    // Opens a fake view the way a real one is opened, through the layout, and returns its
    // sub-window. The kind of -1 is shared by every view opened without one, so such views differ
    // only in their placement name.
    QMdiSubWindow* open(std::string_view name, FakeView** made = nullptr, int kind = -1) {
        auto view = std::make_unique<FakeView>();
        view->kind = kind;
        // The raw pointer must be taken before the view is moved into the record. It is good only
        // as long as the window lives.
        if (made) *made = view.get();
        ViewCreateRecord record;
        record.view = std::move(view);
        // The length is passed explicitly because a string_view need not end in a null character.
        record.caption = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        return layout->createViewWithPlacement(name, std::move(record));
    }

    fs::path dir;
    // Optional so that SetUp can create it after the application object and TearDown can release
    // it last.
    std::optional<ScratchHome> home;
    std::unique_ptr<QMdiArea> mdi;
    WindowLayout* layout = nullptr;
};

// ---- placement text and rules ------------------------------------------------------

TEST(PlacementText, ReadsTheNumbersThatParseAndKeepsDefaultsForTheRest) {
    const WindowPlacement defaults{1, kUseDefault, kUseDefault, 400, 300};
    // Reading goes left to right and ends at the first token that fails, so later numbers are
    // never shifted into earlier fields. "1 10abc 5 5 5" yields 1 and 10, then stops, leaving y
    // and the size at their defaults. A number too big for its field stops it in the same way, as
    // 99999999999 does for x.
    const struct {
        const char* text;
        WindowPlacement expected;
    } cases[] = {
        {"3 10 20 640 480", {3, 10, 20, 640, 480}},
        {"  7   5  6 ", {7, 5, 6, 400, 300}},
        {"2", {2, kUseDefault, kUseDefault, 400, 300}},
        {"", defaults},
        {"x 1 2 3 4", defaults},
        {"1 10abc 5 5 5", {1, 10, kUseDefault, 400, 300}},
        {"1 -20 -30 100 90 and more", {1, -20, -30, 100, 90}},
        {"1 99999999999 2 3 4", {1, kUseDefault, kUseDefault, 400, 300}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsePlacementText(c.text, defaults), c.expected) << c.text;
    // Only the first 80 characters are read.
    const std::string padded = "1" + std::string(78, ' ') + "5 6";
    // The 1 and 78 spaces fill 79 characters, so the 5 is the 80th and is read as x. The 6 lies
    // beyond the limit and y keeps its default.
    EXPECT_EQ(parsePlacementText(padded, defaults), (WindowPlacement{1, 5, kUseDefault, 400, 300}));
}

TEST(PlacementText, ShowCommandsDecideMinimisedMaximisedAndActivation) {
    // The three flags are minimised, maximised and activated. Commands 2 and 7 both minimise but
    // only 2 activates. Values without a rule of their own, such as 0 and -3, give a normal window
    // that is not activated.
    const struct {
        int command;
        ShowRule rule;
    } cases[] = {
        {1, {false, false, true}}, {2, {true, false, true}},   {3, {false, true, true}},
        {7, {true, false, false}}, {8, {false, false, false}}, {0, {false, false, false}},
        {-3, {false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(showRuleFor(c.command), c.rule) << c.command;
}

TEST(PlacementText, SavedShowCommandFollowsStateAndActivity) {
    EXPECT_EQ(savedShowCommand(ViewState::Normal, true), 1);
    EXPECT_EQ(savedShowCommand(ViewState::Normal, false), 8);
    EXPECT_EQ(savedShowCommand(ViewState::Minimised, true), 2);
    EXPECT_EQ(savedShowCommand(ViewState::Minimised, false), 7);
    EXPECT_EQ(savedShowCommand(ViewState::Maximised, true), 3);
    // Maximised has a single command, so whether the view was active is lost: an inactive
    // maximised view is saved as 3, and 3 activates when it is read back.
    EXPECT_EQ(savedShowCommand(ViewState::Maximised, false), 3);
}

TEST(PlacementText, ViewClassesOfThePlacementNames) {
    EXPECT_EQ(viewClassForPlacement("Tempo View"), "TEMPO.1");
    EXPECT_EQ(viewClassForPlacement("Track View"), "TV.1");
    EXPECT_EQ(viewClassForPlacement("Markers View"), "MV.1");
    // A name without a special mapping is its own class and comes back unchanged.
    EXPECT_EQ(viewClassForPlacement("NV.1"), "NV.1");
}

// ---- tiling and the frame's layout -------------------------------------------------

TEST(Tiling, RowsStackWindowsAndColumnsPutThemSideBySide) {
    const QRect area(0, 0, 800, 600);
    EXPECT_EQ(tileRects(area, 2, false), (std::vector<QRect>{{0, 0, 800, 300}, {0, 300, 800, 300}}));
    EXPECT_EQ(tileRects(area, 2, true), (std::vector<QRect>{{0, 0, 400, 600}, {400, 0, 400, 600}}));
    EXPECT_EQ(tileRects(area, 3, false),
              (std::vector<QRect>{{0, 0, 800, 200}, {0, 200, 800, 200}, {0, 400, 800, 200}}));
    // Integer division gives 800 / 3 = 266, so the three columns cover 798 pixels and the last two
    // on the right stay free.
    EXPECT_EQ(tileRects(area, 3, true),
              (std::vector<QRect>{{0, 0, 266, 600}, {266, 0, 266, 600}, {532, 0, 266, 600}}));
    EXPECT_EQ(tileRects(area, 1, true), (std::vector<QRect>{area}));
}

TEST(Tiling, TheLastColumnTakesTheWindowsLeftOver) {
    // Five in columns: two columns of a 2 x 2 grid, the last with three.
    const std::vector<QRect> rects = tileRects(QRect(0, 0, 600, 600), 5, true);
    // Rectangles come column by column: 0 and 1 fill the first column at 600 / 2 = 300 high, 2 to
    // 4 the second at 600 / 3 = 200 high. The fatal assertion guards the indexing below.
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[0], QRect(0, 0, 300, 300));
    EXPECT_EQ(rects[1], QRect(0, 300, 300, 300));
    EXPECT_EQ(rects[2], QRect(300, 0, 300, 200));
    EXPECT_EQ(rects[4], QRect(300, 400, 300, 200));
    // Six: columns give three columns of two, rows two columns of three.
    EXPECT_EQ(tileRects(QRect(0, 0, 600, 600), 6, true)[1], QRect(0, 300, 200, 300));
    EXPECT_EQ(tileRects(QRect(0, 0, 600, 600), 6, false)[1], QRect(0, 200, 300, 200));
    // No windows gives an empty list, with no division by a count of zero.
    EXPECT_TRUE(tileRects(QRect(0, 0, 600, 600), 0, true).empty());
}

TEST(FrameLayout, StatusStripAndDockedControlBarShareTheClientArea) {
    FrameMetrics m;
    m.menuHeight = 20;   // strip 25
    m.characterWidth = 6;
    m.controlBar = QSize(800, 40);
    const QSize client(800, 600);

    FrameGeometry floating = computeFrameGeometry(client, m);
    // The height is 600 less the strip of 25. With the bar not docked, its size takes nothing from
    // the MDI area.
    EXPECT_EQ(floating.mdi, QRect(0, 0, 800, 575));
    // Inset by one character width on each side: x is 6 and the width 800 - 2 * 6 = 788. It starts
    // 2 pixels below the strip's top at 575 and is as high as the menu.
    EXPECT_EQ(floating.statusLine, QRect(6, 577, 788, 20));
    EXPECT_TRUE(floating.controlBar.isEmpty());

    m.dock = ControlBarDock::Top;
    FrameGeometry top = computeFrameGeometry(client, m);
    EXPECT_EQ(top.controlBar, QRect(0, 0, 800, 40));
    // The bar's 40 comes off in addition to the strip: 600 - 25 - 40 = 535.
    EXPECT_EQ(top.mdi, QRect(0, 40, 800, 535));

    m.dock = ControlBarDock::Bottom;
    FrameGeometry bottom = computeFrameGeometry(client, m);
    EXPECT_EQ(bottom.mdi, QRect(0, 0, 800, 535));
    // A bar docked at the bottom sits above the status strip, from 535 to 575, not at the client's
    // lower edge.
    EXPECT_EQ(bottom.controlBar, QRect(0, 535, 800, 40));

    m.controlBar = QSize(100, 900);   // taller than the client: clipped
    m.dock = ControlBarDock::Right;
    FrameGeometry right = computeFrameGeometry(client, m);
    EXPECT_EQ(right.mdi, QRect(0, 0, 700, 575));
    // The 900 is cut to the client's 600, not to the 575 of the MDI area, so a bar docked at the
    // side also runs down beside the strip.
    EXPECT_EQ(right.controlBar, QRect(700, 0, 100, 600));
    m.dock = ControlBarDock::Left;
    EXPECT_EQ(computeFrameGeometry(client, m).mdi, QRect(100, 0, 700, 575));
}

// ---- captions -------------------------------------------------------------------------

TEST_F(WindowLayoutTest, CaptionsNameTheTrackAndItsName) {
    EXPECT_EQ(viewCaption("Event List", -1), "Event List - multiple tracks");
    // Track indexes count from zero and captions from one. With no track stored at the index, the
    // caption ends after the number.
    EXPECT_EQ(viewCaption("Piano Roll", 2), "Piano Roll - Track 3");
    const TrackHandle track = engNewTrack(songContext().song, 0);
    songContext().tracks[4] = track;
    EXPECT_EQ(viewCaption("Piano Roll", 4), "Piano Roll - Track 5");
    engSetTrackName(track, "Bass");
    EXPECT_EQ(viewCaption("Piano Roll", 4), "Piano Roll - Track 5: Bass");
    engSetTrackName(track, std::string(60, 'n'));
    // A long name is cut: of the 60 characters, 39 remain.
    EXPECT_EQ(viewCaption("Staff", 4), "Staff - Track 5: " + std::string(39, 'n'));
    // An index past the track table is treated like -1.
    EXPECT_EQ(viewCaption("Staff", 256), "Staff - multiple tracks");
}

// ---- placements of views ----------------------------------------------------------------

TEST_F(WindowLayoutTest, AViewOpensAtItsStoredPlacement) {
    writeIni("[Window Placements]\nNV.1=1 30 40 320 200\n");
    QMdiSubWindow* roll = open("NV.1");
    EXPECT_EQ(roll->geometry(), QRect(30, 40, 320, 200));
    EXPECT_EQ(layout->activeView(), roll);
    EXPECT_EQ(roll->objectName(), "NV.1");
}

// Only the position falls back to the default; the stored size still applies. Without this the
// second view would cover the first exactly.
TEST_F(WindowLayoutTest, ASecondViewOfAKindTakesTheDefaultPosition) {
    writeIni("[Window Placements]\nNV.1=1 0 0 320 200\n");
    QMdiSubWindow* first = open("NV.1");
    QMdiSubWindow* second = open("NV.1");
    EXPECT_EQ(first->pos(), QPoint(0, 0));
    EXPECT_NE(second->pos(), first->pos());
    EXPECT_EQ(second->size(), QSize(320, 200));
    // Another kind keeps its own stored position.
    writeIni("[Window Placements]\nNV.1=1 0 0 320 200\nEV.1=1 0 0 300 100\n");
    // What counts is the placement name, not the coordinates or viewKind(): all three fakes report
    // kind -1, and EV.1 may still open on top of NV.1 at the origin.
    EXPECT_EQ(open("EV.1")->pos(), QPoint(0, 0));
}

TEST_F(WindowLayoutTest, APlacementOutOfSightOrOfNoSizeTakesTheDefaults) {
    writeIni("[Window Placements]\nNV.1=1 5000 5000 300 200\nCV.1=1 10 10 0 -5\n");
    QMdiSubWindow* far = open("NV.1");
    // The viewport is the part of the area in which sub-windows are seen, so touching it is enough
    // for the user to reach the view.
    EXPECT_TRUE(far->geometry().intersects(mdi->viewport()->rect()));
    QMdiSubWindow* empty = open("CV.1");
    EXPECT_GT(empty->width(), 0);
    EXPECT_GT(empty->height(), 0);
}

TEST_F(WindowLayoutTest, ShowCommandsOfStoredPlacements) {
    writeIni("[Window Placements]\nTrack View=1 0 0 300 200\nNV.1=7 10 10 300 200\nCV.1=3 10 10 300 200\n"
             "SV.1=8 20 20 300 200\n");
    // Opened first so that an active normal view exists. Each step below depends on which view the
    // previous one left active.
    QMdiSubWindow* track = open("Track View");
    QMdiSubWindow* icon = open("NV.1");
    EXPECT_TRUE(icon->isMinimized());
    EXPECT_EQ(layout->activeView(), track);
    QMdiSubWindow* big = open("CV.1");
    EXPECT_TRUE(big->isMaximized());
    EXPECT_EQ(layout->activeView(), big);
    // Normal and not activated: the maximised view stays in front.
    QMdiSubWindow* quiet = open("SV.1");
    EXPECT_EQ(layout->activeView(), big);
    EXPECT_TRUE(big->isMaximized());
    EXPECT_TRUE(quiet->isVisible());
    // A view opened while the active one is maximised comes up maximised.
    QMdiSubWindow* next = open("EV.1");
    // EV.1 has no stored placement here, so its maximised state can only come from the view that
    // was active before it.
    EXPECT_EQ(layout->activeView(), next);
    EXPECT_TRUE(next->isMaximized());
}

TEST_F(WindowLayoutTest, SavingWritesTheNormalRectangleWithTheShowCommandRules) {
    QMdiSubWindow* a = open("NV.1");
    a->setGeometry(10, 20, 300, 200);
    QMdiSubWindow* b = open("EV.1");
    b->setGeometry(50, 60, 250, 150);
    mdi->setActiveSubWindow(b);
    layout->saveViewPlacement(a, "NV.1");
    layout->saveViewPlacement(b, "EV.1");
    // Saved as 8 because b is the active view; b itself gets 1.
    EXPECT_EQ(placementText("NV.1"), "8 10 20 300 200");
    EXPECT_EQ(placementText("EV.1"), "1 50 60 250 150");

    b->showMaximized();
    layout->saveViewPlacement(b, "EV.1");
    // The window now fills the area, yet the rectangle written is the one it will return to when
    // restored.
    EXPECT_EQ(placementText("EV.1"), "3 50 60 250 150");
    b->showNormal();
    a->showMinimized();
    // Activated explicitly so the minimised view is saved as 2. Once b takes over, the same view
    // is saved as 7.
    mdi->setActiveSubWindow(a);
    layout->saveViewPlacement(a, "NV.1");
    EXPECT_EQ(placementText("NV.1"), "2 10 20 300 200");
    mdi->setActiveSubWindow(b);
    layout->saveViewPlacement(a, "NV.1");
    EXPECT_EQ(placementText("NV.1"), "7 10 20 300 200");
}

TEST_F(WindowLayoutTest, NothingIsSavedWithRememberWindowsOff) {
    writeIni("[Orvane]\nRememberWindows=0\n[Window Placements]\nNV.1=1 1 2 300 200\n");
    QMdiSubWindow* a = open("NV.1");
    a->setGeometry(100, 100, 200, 200);
    layout->saveViewPlacement(a, "NV.1");
    // The view was opened from this entry and then moved, so unchanged text shows that the save
    // was skipped.
    EXPECT_EQ(placementText("NV.1"), "1 1 2 300 200");
}

// ---- finding views, restoring, selection ------------------------------------------------

TEST_F(WindowLayoutTest, ViewsAreFoundByTheirAnswers) {
    FakeView* list = nullptr;
    FakeView* roll = nullptr;
    open("Track View")->widget();
    QMdiSubWindow* listWindow = open("EV.1", &list, 552);
    // Set after the view was opened, which works because views are asked at the time of the
    // search.
    list->yes = {kQueryIsEventList};
    QMdiSubWindow* rollWindow = open("NV.1", &roll, 553);
    roll->yes = {kQueryIsPianoRoll};
    EXPECT_EQ(layout->findViewByQuery(kQueryIsEventList), listWindow);
    EXPECT_EQ(layout->findViewByQuery(kQueryIsPianoRoll), rollWindow);
    EXPECT_EQ(layout->findViewByQuery(kQuerySelectsMeasures), nullptr);
    EXPECT_EQ(layout->findViewByKind(553), rollWindow);
    EXPECT_EQ(layout->findViewByKind(556), nullptr);
    // A child that is not a song view answers nothing.
    mdi->addSubWindow(new QWidget)->show();
    EXPECT_EQ(layout->findViewByQuery(kQueryIsEventList), listWindow);
}

// While restoring, a view whose show command activates is remembered instead of simply the last
// one opened. Tempo and Markers have 8 and do not ask; Meter has 1 and wins although Markers opens
// after it.
TEST_F(WindowLayoutTest, RestoringActivatesTheLastViewThatAskedOrElseTheTrackView) {
    writeIni("[Window Placements]\nTempo View=8 0 0 200 200\nMeter View=1 10 10 200 200\n"
             "Markers View=8 20 20 200 200\n");
    FakeView* track = nullptr;
    QMdiSubWindow* trackWindow = open("Track View", &track, 551);
    track->yes = {kQueryIsTrackView};
    layout->beginRestoring();
    open("Tempo View");
    QMdiSubWindow* meter = open("Meter View");
    open("Markers View");
    layout->finishRestoring();
    EXPECT_EQ(layout->activeView(), meter);

    // Clearing the active view makes sure the result comes from finishRestoring. Only Tempo opens
    // in this round and does not ask, so the track view is chosen, and Meter's request from the
    // first round is not carried over.
    mdi->setActiveSubWindow(nullptr);
    layout->beginRestoring();
    open("Tempo View");
    layout->finishRestoring();
    EXPECT_EQ(layout->activeView(), trackWindow);
}

TEST_F(WindowLayoutTest, TheSelectionFollowsTheActiveView) {
    TrackSelection own;
    FakeView* roll = nullptr;
    QMdiSubWindow* rollWindow = open("NV.1", &roll);
    // The view was already activated once on opening, with no selection of its own. The layout
    // sees this pointer at the next activation.
    roll->own = &own;
    QMdiSubWindow* plain = open("EV.1");
    mdi->setActiveSubWindow(rollWindow);
    EXPECT_EQ(songContext().selection, &own);
    mdi->setActiveSubWindow(plain);
    EXPECT_EQ(songContext().selection, &songContext().trackViewSelection);
    // The pointer view is the one that was last deactivated, not the active one.
    EXPECT_EQ(layout->pointerView(), rollWindow);

    writeIni("[Orvane]\nAlwaysTrackViewSelection=1\n");
    // The setting is looked up on activation, so a change takes effect without recreating the
    // layout, and it overrides the view's own selection.
    mdi->setActiveSubWindow(rollWindow);
    EXPECT_EQ(songContext().selection, &songContext().trackViewSelection);
}

TEST_F(WindowLayoutTest, AutoActivateAndTheEatenFirstClick) {
    QMdiSubWindow* first = open("NV.1");
    QMdiSubWindow* second = open("EV.1");
    ASSERT_EQ(layout->activeView(), second);

    // Auto Activate: the mouse coming over a view activates it.
    layout->setAutoActivate(true);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(first, &enter);
    EXPECT_EQ(layout->activeView(), first);
    EXPECT_EQ(layout->pointerView(), second);   // the view it deactivated
    layout->setAutoActivate(false);
    // With the option off, the same event leaves both the active view and the pointer view as they
    // were.
    QCoreApplication::sendEvent(second, &enter);
    EXPECT_EQ(layout->activeView(), first);
    EXPECT_EQ(layout->pointerView(), second);

    // A click into an inactive view only activates it; into the active one it arrives.
    int presses = 0;
    // Counts the presses that get as far as the view's widget. It returns false so that counting
    // does not swallow them. Qt drops a filter object when it is destroyed, so it need not be
    // removed by hand.
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*count;
            return false;
        }
    } counter(&presses);
    second->widget()->installEventFilter(&counter);
    auto click = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(second->widget(), &press);
    };
    layout->setEatFirstClick(true);
    click();
    EXPECT_EQ(layout->activeView(), second);
    // The press activated the view but was stopped before the widget. The second click finds the
    // view active and gets through.
    EXPECT_EQ(presses, 0);
    click();
    EXPECT_EQ(presses, 1);
    // Makes the second view inactive again, so the next click tests the option being off and not
    // an already active view.
    mdi->setActiveSubWindow(first);
    layout->setEatFirstClick(false);
    click();
    EXPECT_EQ(presses, 2);
}

TEST_F(WindowLayoutTest, AViewsSystemMenuGraysCloseDuringPlayback) {
    QMdiSubWindow* roll = open("NV.1");
    QMenu* menu = roll->systemMenu();
    ASSERT_NE(menu, nullptr);
    // Relies on Close being the last entry of the sub-window's system menu.
    QAction* close = menu->actions().back();
    songContext().playing = true;
    // The entry is refreshed when the menu is about to open, not when playback changes. Emitting
    // the signal by hand stands in for opening it.
    emit menu->aboutToShow();
    EXPECT_FALSE(close->isEnabled());
    songContext().playing = false;
    emit menu->aboutToShow();
    EXPECT_TRUE(close->isEnabled());
}

// ---- the broadcaster's windows -----------------------------------------------------------

TEST_F(WindowLayoutTest, BroadcastsReachTheViewsAndAClosedViewIsGone) {
    MdiViewRegistry registry(*layout);
    setViewRegistry(&registry);
    setPostRedraws(false);
    FakeView* a = nullptr;
    FakeView* b = nullptr;
    QMdiSubWindow* first = open("NV.1", &a);
    QMdiSubWindow* second = open("EV.1", &b);
    // Taken while the window exists, because the id is needed again after the window is deleted.
    const WindowId firstId = MdiViewRegistry::idOf(first);
    EXPECT_NE(firstId, 0u);
    EXPECT_EQ(registry.activeView(), MdiViewRegistry::idOf(second));
    EXPECT_EQ(registry.firstChild(), MdiViewRegistry::idOf(second));   // the top one first
    EXPECT_EQ(registry.nextSibling(registry.firstChild()), firstId);
    // Zero ends the walk, which goes from the top window downwards.
    EXPECT_EQ(registry.nextSibling(firstId), 0u);

    broadcastSongChange(0, CHG_EVENTS, 3);
    EXPECT_EQ(a->received.size(), 1u);
    EXPECT_EQ(b->received.size(), 1u);

    // Destroys the fake view along with its window, so a must not be read from here on.
    delete first;
    // The stale id finds nothing, and the next broadcast therefore skips the dead view and still
    // reaches b.
    EXPECT_EQ(registry.target(firstId), nullptr);
    broadcastSongChange(0, CHG_EVENTS, 4);
    EXPECT_EQ(b->received.size(), 2u);
    // This switch outlives the fixture, so it is put back for later tests. A fatal assertion added
    // above would return early and leave it off.
    setPostRedraws(true);
}

}   // namespace
