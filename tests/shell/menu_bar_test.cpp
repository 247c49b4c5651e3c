// The frame's menu bar: graying by the enabling rules as a drop-down opens
// (during playback, with an empty clipboard, for work not yet built), check
// marks, the status-line help of the highlighted item, F1 on an item, the
// recent files, the Tools item and the Window menu's list of views.

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/command_table.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/string_table.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "shell/frame_actions.h"
#include "shell/frame_window.h"
#include "shell/help_window.h"
#include "shell/menu_bar.h"
#include "shell/status_line.h"
#include "tests/shell/qt_test_env.h"
#include "tests/shell/scratch_home.h"

namespace fs = std::filesystem;

namespace {

// A handler that hands back the result pointer it was given and does nothing else. Registering it
// is enough to make a command count as built, so that the test can look at the other graying rules
// alone.
MxlValue* doNothing(int, uint16_t, MxlValue* result, MxlContext*, MxlList*) { return result; }

// A bare widget that only reports the kind number it was made with. The View menu compares that
// number with its command numbers, so KindView(556) puts the check mark on item 556.
class KindView : public QWidget, public FrameChildView {
public:
    explicit KindView(int kind) : kind_(kind) {}
    int viewKind() const override { return kind_; }

private:
    int kind_;
};

class MenuBarTest : public ::testing::Test {
protected:
    // Brings up a whole frame for each test. The order counts: Qt needs its application object
    // before any widget, and the engine, song and UI host are in place before the frame is built.
    void SetUp() override {
        qtTestApp();
        home.emplace("menu_bar_test");
        dir = home->dir();
        engOpen();
        // The song context is global, so it starts again from its defaults here and a song or
        // clipboard from another test cannot leak in.
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
        // The pointer leads to a member of the same global object. It has to be set after the
        // assignment that replaces the whole object, which would otherwise overwrite it.
        songContext().selection = &songContext().trackViewSelection;
        setUiHost(&ui);
        frame = std::make_unique<FrameWindow>(kShowNormal);
        frame->resize(800, 600);
    }

    // Takes things down with the frame first. Events still pending after that run while the
    // command handlers, the host and the engine are there; only then are the global tables and
    // pointers cleared.
    void TearDown() override {
        closeHelpWindow();
        frame.reset();
        processPendingEvents();
        setMenuHelpFlag(false);
        clearCommandHandlers();
        clearFrameCommandWork();
        // The host is a member of this fixture and dies with it, so the global pointer must be
        // dropped before that.
        setUiHost(nullptr);
        engClose();
        songContext() = SongContext{};
        home.reset();
    }

    void writeIni(std::string_view text) { home->writeIni(text); }
    std::string ini() const { return home->ini(); }

    MenuBar& menus() { return frame->menus(); }
    QAction* item(int16_t id) { return menus().action(id); }
    // Finds a sub-menu by its exact text, ampersand included, so "&New" matches and "New" does
    // not. Gives nullptr when the drop-down has no such sub-menu.
    QMenu* subMenu(int position, const char* title) {
        for (QAction* a : menus().dropDown(position)->actions())
            if (a->menu() && a->text() == title) return a->menu();
        return nullptr;
    }
    // The title must exist in that drop-down, because the result of the search is used without a
    // check.
    QAction* subMenuAction(int position, const char* title) { return subMenu(position, title)->menuAction(); }
    // Opening a drop-down prepares it.
    void open(int position) { menus().prepare(menus().dropDown(position)); }

    QString status() const { return frame->statusLine()->text(); }

    // Opens a view the way the frame does, through the layout, which takes over the widget with
    // the moved record. Every view made here uses the placement name "NV.1", whatever its kind.
    QMdiSubWindow* addKindView(int kind, const QString& caption) {
        ViewCreateRecord record;
        record.view = std::make_unique<KindView>(kind);
        record.caption = caption;
        return frame->layout().createViewWithPlacement("NV.1", std::move(record));
    }

    fs::path dir;
    // Optional so that SetUp can create the home after the application object, and TearDown can
    // end it as the last step, after the frame and the engine.
    std::optional<ScratchHome> home;
    // Answers message boxes without a screen: a test queues replies with addAnswers() and reads
    // what was asked from boxes(). Declared before the frame, so it also outlives it if the
    // members are destroyed in their own order.
    HeadlessUiHost ui{true};
    std::unique_ptr<FrameWindow> frame;
};

// ---- graying ---------------------------------------------------------------------------

TEST_F(MenuBarTest, PlaybackGraysTheCommandsThatNeedTheTransportIdle) {
    // The File commands need their handlers first. Without them their items could be gray for want
    // of work, and the test could not tell that from graying by playback.
    registerSongFileCommands();
    open(kFileMenu);
    open(kRealtimeMenu);
    // Position 6 is the GoTo drop-down, which holds 401 and 402.
    open(6);
    EXPECT_TRUE(item(102)->isEnabled());
    EXPECT_TRUE(item(110)->isEnabled());
    EXPECT_TRUE(item(401)->isEnabled());

    // Setting the flag changes no item by itself. The enabling rules are applied when a drop-down
    // is prepared, so all three are opened again before the items are looked at.
    songContext().playing = true;
    open(kFileMenu);
    open(kRealtimeMenu);
    open(6);
    EXPECT_FALSE(item(102)->isEnabled());
    EXPECT_FALSE(item(110)->isEnabled());
    EXPECT_FALSE(item(401)->isEnabled());
    EXPECT_TRUE(item(201)->isEnabled());   // Play stops
    EXPECT_TRUE(item(402)->isEnabled());
    EXPECT_TRUE(item(210)->isEnabled());
}

TEST_F(MenuBarTest, PasteNeedsSomethingOnTheClipboard) {
    // Both paste commands get a handler so that the clipboard alone decides whether they are gray.
    setCommandHandler(506, doNothing);
    setCommandHandler(507, doNothing);
    open(kEditMenu);
    EXPECT_FALSE(item(506)->isEnabled());
    EXPECT_FALSE(item(507)->isEnabled());
    // A newly made song is enough: the rule looks at whether there is a clipboard song, and
    // nothing has been put into this one.
    songContext().clipboardSong = engNewSong(0);
    open(kEditMenu);
    EXPECT_TRUE(item(506)->isEnabled());
    EXPECT_TRUE(item(507)->isEnabled());
    // Playback wins over a filled clipboard: the song set above is still there, yet 506 turns
    // gray.
    songContext().playing = true;
    open(kEditMenu);
    EXPECT_FALSE(item(506)->isEnabled());
    // Nothing to undo or redo: Undo, Redo and History gray.
    EXPECT_FALSE(item(501)->isEnabled());
    EXPECT_FALSE(item(502)->isEnabled());
    EXPECT_FALSE(item(503)->isEnabled());
}

TEST_F(MenuBarTest, WorkNotYetBuiltStaysGrayAndASubMenuOfGrayItemsWithIt) {
    open(kViewMenu);
    // The sub-menu's own entry in the View menu follows its items. None of the New commands has
    // work set, so New is gray as a whole, while Options can be opened.
    EXPECT_FALSE(subMenuAction(kViewMenu, "&New")->isEnabled());
    EXPECT_TRUE(subMenuAction(kViewMenu, "&Options")->isEnabled());
    EXPECT_FALSE(item(556)->isEnabled());
    open(kTrackMenu);
    EXPECT_FALSE(item(666)->isEnabled());

    // One built item is enough to enable the sub-menu: with work for 553, New can be opened
    // although 552 inside it stays gray.
    setFrameCommandWork(553, [] {});
    open(kViewMenu);
    // Opening the View menu settles only the entry that leads to New. The items inside belong to a
    // menu of their own, which is prepared separately, as it would be when it opens.
    menus().prepare(subMenu(kViewMenu, "&New"));
    EXPECT_TRUE(subMenuAction(kViewMenu, "&New")->isEnabled());
    EXPECT_TRUE(item(553)->isEnabled());
    EXPECT_FALSE(item(552)->isEnabled());
}

TEST_F(MenuBarTest, CheckMarksShowOptionsViewsAndSongStates) {
    QMenu* options = subMenu(kViewMenu, "&Options");
    // The sub-menu is prepared directly; the View drop-down need not be opened for its check marks
    // to be set.
    menus().prepare(options);
    EXPECT_FALSE(item(565)->isChecked());
    EXPECT_FALSE(item(566)->isChecked());
    EXPECT_TRUE(item(571)->isChecked());   // RememberWindows is on by default
    // The file is changed behind the menu's back, and the next prepare shows the new values: 565
    // follows WinAutoActivate, 566 DosViewKeys and 571 RememberWindows.
    writeIni("[Orvane]\nWinAutoActivate=1\nDosViewKeys=1\nRememberWindows=0\n");
    menus().prepare(options);
    EXPECT_TRUE(item(565)->isChecked());
    EXPECT_TRUE(item(566)->isChecked());
    EXPECT_FALSE(item(571)->isChecked());

    open(kViewMenu);
    EXPECT_FALSE(item(556)->isChecked());
    // An open view of kind 556 checks the item with the same number and leaves 557 alone. No work
    // is set for 556 here, so the mark does not depend on the item being enabled.
    addKindView(556, "Tempo");
    open(kViewMenu);
    EXPECT_TRUE(item(556)->isChecked());
    EXPECT_FALSE(item(557)->isChecked());

    open(kSettingsMenu);
    EXPECT_FALSE(item(808)->isChecked());
    songContext().channelTableEnabled = true;
    open(kSettingsMenu);
    EXPECT_TRUE(item(808)->isChecked());

    // Work for both solo commands takes "not yet built" out of the picture, so what changes below
    // comes from the solo state.
    setFrameCommandWork(669, [] {});
    setFrameCommandWork(670, [] {});
    open(kTrackMenu);
    EXPECT_FALSE(item(669)->isChecked());
    EXPECT_FALSE(item(670)->isEnabled());
    // One query drives two different signs: the check mark on 669 and the enabling of 670, which
    // has nothing to do while no track is soloed.
    setSoloActiveQuery([] { return true; });
    open(kTrackMenu);
    EXPECT_TRUE(item(669)->isChecked());
    EXPECT_TRUE(item(670)->isEnabled());

    open(kRealtimeMenu);
    EXPECT_FALSE(item(207)->isChecked());
    // Item 207 mirrors a parameter kept in the song itself, so the engine is told directly and the
    // menu picks it up at its next opening.
    engSetSongParam(songContext().song, 24, 1);
    open(kRealtimeMenu);
    EXPECT_TRUE(item(207)->isChecked());
}

TEST_F(MenuBarTest, UndoAndRedoTakeTheHistorysTexts) {
    open(kEditMenu);
    // The expected words come from the undo module and pass through the same conversion as the
    // menu's, so the test holds whatever wording the history gives.
    EXPECT_EQ(item(501)->text(), qtMenuText(undoMenuText()));
    EXPECT_EQ(item(502)->text(), qtMenuText(redoMenuText()));
}

TEST_F(MenuBarTest, KeysAreShownAsTextNeverInstalledAsShortcuts) {
    // The key filter runs them, so that a grayed command can beep.
    std::vector<QMenu*> menus;
    // The local list hides the fixture's menus(), hence the explicit this->.
    for (int position = 0; position <= kHelpMenu; ++position) menus.push_back(this->menus().dropDown(position));
    int withHint = 0;
    // Counts by index because the loop body appends each sub-menu it finds to the same vector.
    // That can move the vector's storage, which would break iterators; the growing size brings the
    // sub-menus into the walk.
    for (std::size_t i = 0; i < menus.size(); ++i)
        for (QAction* a : menus[i]->actions()) {
            EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
            if (a->text().contains('\t')) ++withHint;
            if (a->menu()) menus.push_back(a->menu());
        }
    EXPECT_EQ(item(102)->text(), "&Open...\tCtrl+O");
    // A lower bound, so that the shortcut check above cannot pass merely because the menus carry
    // no key hints.
    EXPECT_GE(withHint, 30);
}

// ---- status-line help ----------------------------------------------------------------------

TEST_F(MenuBarTest, HoveringShowsTheItemsTextInTheNormalFont) {
    // QAction::hover() sends the hovered signal without a menu on the screen, so no popup is
    // needed here.
    item(102)->hover();
    // Menu help is shown with one blank in front of the text; the idle line further down comes
    // without it.
    EXPECT_EQ(status().toStdString(), " " + loadText(102));
    EXPECT_FALSE(frame->statusLine()->bold());
    EXPECT_EQ(frame->statusLine()->align(), SemiStatic::Align::Left);
    EXPECT_TRUE(frame->statusLine()->showingMenuHelp());

    // A separator and a sub-menu show an empty line.
    QAction* separator = nullptr;
    // Keeps the last separator it meets; any one would do.
    for (QAction* a : menus().dropDown(kFileMenu)->actions())
        if (a->isSeparator()) separator = a;
    ASSERT_NE(separator, nullptr);
    separator->hover();
    EXPECT_EQ(status(), "");
    // Puts a text back on the line first, so that the empty line after the sub-menu is a real
    // change and not left over from the separator.
    item(102)->hover();
    subMenuAction(kEditMenu, "&Fit")->hover();
    EXPECT_EQ(status(), "");
    // Items of a sub-menu show their own texts.
    item(514)->hover();
    EXPECT_EQ(status().toStdString(), " " + loadText(514));
}

TEST_F(MenuBarTest, HighlightingADropDownShowsItsTextAndClosingBringsBackTheIdleLine) {
    QMenuBar* bar = frame->menuBar();
    // The bar's actions stand in the order of the drop-down positions, so the position constant
    // picks the right one. The signal is sent by hand instead of moving a mouse.
    emit bar->hovered(bar->actions().at(kEditMenu));
    EXPECT_EQ(status().toStdString(), " " + loadText(500));
    emit bar->hovered(bar->actions().at(kHelpMenu));
    EXPECT_EQ(status().toStdString(), " " + loadText(850));

    // No menu was really open, so its closing is signalled by hand. Events are processed before
    // the check, which lets a restore that was put off take effect.
    emit menus().dropDown(kHelpMenu)->aboutToHide();
    processPendingEvents();
    EXPECT_EQ(status().toStdString(), loadText(1414));
    EXPECT_EQ(frame->statusLine()->align(), SemiStatic::Align::Right);
    EXPECT_FALSE(frame->statusLine()->showingMenuHelp());
}

TEST_F(MenuBarTest, FOneOnAHighlightedItemOpensItsTopicInsteadOfRunningIt) {
    QMenu* file = menus().dropDown(kFileMenu);
    // The menu is really shown here, because the key has to arrive at an open popup with a
    // highlighted item.
    file->popup(QPoint(10, 10));
    processPendingEvents();
    file->setActiveAction(item(116));
    QTest::keyClick(file, Qt::Key_F1);
    processPendingEvents();
    // F1 makes the chosen item ask for help instead of running. The flag for that must be down
    // again afterwards, or the next command would be taken for a help request.
    EXPECT_FALSE(menuHelpFlag());
    EXPECT_TRUE(ui.dialogs().empty());   // File Info did not run
    ASSERT_NE(helpBrowser(), nullptr);
    // The page is compared only if the help has one for this command; the window must open in
    // either case.
    if (!helpTopicUrl(116).isEmpty()) {
        EXPECT_EQ(helpBrowser()->source(), helpTopicUrl(116));
    }
    file->hide();
}

TEST_F(MenuBarTest, FOneOnAGrayedItemStillOpensItsTopic) {
    registerSongFileCommands();
    songContext().playing = true;
    QMenu* file = menus().dropDown(kFileMenu);
    // A style that lets a grayed item be highlighted.
    std::unique_ptr<QStyle> style(QStyleFactory::create("Windows"));
    ASSERT_NE(style, nullptr);
    // QWidget::setStyle does not take ownership, so the style must outlive its use by the menu.
    file->setStyle(style.get());
    file->popup(QPoint(10, 10));
    processPendingEvents();
    ASSERT_FALSE(item(102)->isEnabled());
    file->setActiveAction(item(102));
    QTest::keyClick(file, Qt::Key_F1);
    processPendingEvents();
    // The flag would otherwise wait for the next command and swallow it.
    EXPECT_FALSE(menuHelpFlag());
    EXPECT_NE(helpBrowser(), nullptr);
    // The menu has closed by itself; the test never hides it.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Gives the menu its normal style back before the local style object is destroyed at the end
    // of the test.
    file->setStyle(nullptr);
}

// ---- what the menus hold -------------------------------------------------------------------

TEST_F(MenuBarTest, RecentFilesFollowTheFileMenusItemsOnce) {
    // The empty File1 leaves a gap that must not be closed up: File2 keeps command 114 and the
    // digit 3. The ampersand in its path is doubled so that Qt shows it and makes no mnemonic of
    // it.
    writeIni("[Recent Files List]\nFile0=/songs/one.wrk\nFile1=\nFile2=/songs/R&B.wrk\nFile3=/songs/four.mid\n");
    frame->rebuildRecentFilesMenu();
    // The second call must replace what the first added. Appending would give a second separator
    // and every file twice.
    frame->rebuildRecentFilesMenu();
    QList<QAction*> actions = menus().dropDown(kFileMenu)->actions();
    int separatorsAfterExit = 0;
    std::vector<std::pair<int, QString>> recent;
    bool afterExit = false;
    for (QAction* a : actions) {
        // Exit is the landmark: everything behind it must be the one separator or a recent file.
        if (MenuBar::commandOf(a) == kCommandExit) afterExit = true;
        else if (afterExit && a->isSeparator()) ++separatorsAfterExit;
        else if (afterExit) recent.emplace_back(MenuBar::commandOf(a), a->text());
    }
    EXPECT_EQ(separatorsAfterExit, 1);
    const std::vector<std::pair<int, QString>> expected = {
        {112, "&1 /songs/one.wrk"}, {114, "&3 /songs/R&&B.wrk"}, {115, "&4 /songs/four.mid"}};
    EXPECT_EQ(recent, expected);
}

TEST_F(MenuBarTest, TheToolsItemComesBeforeExitWhenItsValueHasACommandLine) {
    // The value is a text and a command line with a semicolon between them. Without the semicolon,
    // or with nothing after it, there is no item; an empty text in front is allowed.
    const struct {
        const char* value;
        bool item;
    } cases[] = {
        {"&Notes;gedit --new", true},
        {"Notes gedit", false},
        {"Notes;", false},
        {";gedit", true},
    };
    for (const auto& c : cases) {
        writeIni(std::string("[Tools]\nTool0=") + c.value + "\n");
        frame->rebuildToolItem();
        QAction* tool = item(kCommandTool);
        EXPECT_EQ(tool != nullptr, c.item) << c.value;
        if (!tool) continue;
        const QList<QAction*> file = menus().dropDown(kFileMenu)->actions();
        // Directly in front of Exit: the two indexes differ by one.
        EXPECT_EQ(file.indexOf(tool) + 1, file.indexOf(item(kCommandExit))) << c.value;
    }
    // The item from the last case, ";gedit", is still there: it borrows its text from the command
    // line.
    EXPECT_EQ(item(kCommandTool)->text(), "gedit");   // no text of its own
    writeIni("[Tools]\nTool0=&Notes;gedit --new\n");
    frame->rebuildToolItem();
    EXPECT_EQ(item(kCommandTool)->text(), "&Notes");
    // A dialog title leaves the mnemonic mark out.
    EXPECT_EQ(menuText(kCommandTool), "Notes");
}

TEST_F(MenuBarTest, TheWindowMenuListsTheViewsAndChoosingOneActivatesIt) {
    QMdiSubWindow* first = addKindView(553, "Piano Roll - Track 1");
    QMdiSubWindow* second = addKindView(552, "Event List - multiple tracks");
    ASSERT_EQ(frame->layout().activeView(), second);
    open(kWindowMenu);
    // Opened twice on purpose: the list is made anew each time, so two views still give only 750
    // and 751 and no 752.
    open(kWindowMenu);
    QAction* one = item(750);
    QAction* two = item(751);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(item(752), nullptr);
    EXPECT_EQ(one->text(), "&1 Piano Roll - Track 1");
    EXPECT_FALSE(one->isChecked());
    EXPECT_TRUE(two->isChecked());
    // The listed views have no help text, so the status line goes empty.
    item(750)->hover();
    EXPECT_EQ(status(), "");
    one->trigger();
    EXPECT_EQ(frame->layout().activeView(), second);   // after the menu has closed
    processPendingEvents();
    EXPECT_EQ(frame->layout().activeView(), first);
}

TEST_F(MenuBarTest, AChosenOptionIsWrittenToTheSettingsFile) {
    item(565)->trigger();
    processPendingEvents();
    EXPECT_TRUE(settings().winAutoActivate);
    EXPECT_NE(ini().find("WinAutoActivate=1"), std::string::npos);
    // Item 565 writes two keys that are opposites of each other: WinAutoActivate=1 goes with
    // WinEat1stClick=0, and switching it off below gives 0 and 1.
    EXPECT_NE(ini().find("WinEat1stClick=0"), std::string::npos);
    item(565)->trigger();
    item(566)->trigger();
    processPendingEvents();
    EXPECT_NE(ini().find("WinAutoActivate=0"), std::string::npos);
    EXPECT_NE(ini().find("WinEat1stClick=1"), std::string::npos);
    EXPECT_NE(ini().find("DosViewKeys=1"), std::string::npos);
}

TEST_F(MenuBarTest, RememberLayoutOffAskedWhetherToForgetThePlacements) {
    const char* layout = "[Window Placements]\nNV.1=1 1 2 300 200\n[Open Views]\nTempo=1\n";
    writeIni(layout);
    // The reply must be queued beforehand, because the box is asked and answered inside the
    // command.
    ASSERT_TRUE(ui.addAnswers("no\n"));
    frameCommand(571, CommandSource::Menu, frame->actions());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].box.text, "Restore to 'factory default' layout?");
    EXPECT_EQ(ui.boxes()[0].box.helpTopic, 571);
    // "No" keeps the stored layout but not the option: remembering is switched off either way.
    EXPECT_FALSE(settings().rememberWindows);
    EXPECT_NE(ini().find("RememberWindows=0"), std::string::npos);
    EXPECT_NE(ini().find("NV.1=1 1 2 300 200"), std::string::npos);
    EXPECT_NE(ini().find("[Open Views]"), std::string::npos);

    // Turning it on asks nothing; off again with Yes forgets the layout.
    frameCommand(571, CommandSource::Menu, frame->actions());
    EXPECT_EQ(ui.boxes().size(), 1u);
    ASSERT_TRUE(ui.addAnswers("yes\n"));
    frameCommand(571, CommandSource::Menu, frame->actions());
    EXPECT_EQ(ui.boxes().size(), 2u);
    // With Yes both sections go, headings included, and not just the entries in them.
    EXPECT_EQ(ini().find("[Window Placements]"), std::string::npos);
    EXPECT_EQ(ini().find("[Open Views]"), std::string::npos);
}

}   // namespace
