/*
 * Checks how screen elements get their colours: each element holds an index into a palette of 22
 * colours, some fixed and some taken from the desktop, and pens and brushes follow from that. The
 * tests set indices directly, through a settings file or through the dialog, then read back
 * colours, files and the number of messages a fake view received. The assignments and the view
 * registry are shared by the process, so the fixture resets them around each test. The last tests
 * cover the line drawn between the dialog's two lists.
 */
#include "shell/colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QListWidget>
#include <QPushButton>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/broadcast.h"
#include "core/ini_file.h"
#include "core/settings.h"
#include "shell/colors_dialog.h"
#include "tests/shell/qt_test_env.h"

namespace fs = std::filesystem;

namespace {

// The views as the broadcaster sees them: one active view that counts the
// colour changes it is told about.
class ColorsView : public MessageTarget, public ViewRegistry {
public:
    // Only a song change with the colours code and the value -1 counts; other messages pass
    // unnoticed.
    void handleMessage(uint32_t message, int32_t code, int32_t value) override {
        if (message == WM_SONGCHANGED && code == CHG_COLORS && value == -1) ++colorChanges;
    }
    // Window 1 is the one view and 0 means no window, so a walk from firstChild through
    // nextSibling visits the view once and ends.
    WindowId activeView() const override { return 1; }
    WindowId controlBar() const override { return 0; }
    WindowId firstChild() const override { return 1; }
    WindowId nextSibling(WindowId) const override { return 0; }
    bool hasOwner(WindowId) const override { return false; }
    // The registry's method is const, but the view must count messages, hence the const_cast; the
    // fixture's view is not a const object.
    MessageTarget* target(WindowId window) const override {
        return window == 1 ? const_cast<ColorsView*>(this) : nullptr;
    }

    int colorChanges = 0;
};

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class ColorsTest : public testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before the default colours are read, as some come from
        // its palette.
        qtTestApp();
        // Never the user's own settings, also when run by hand.
        if (const char* home = std::getenv("LUMENO_HOME"); home == nullptr || *home == '\0') {
            // Static, so the folder's name is made once per process; the variable stays set for
            // the tests that follow.
            static const fs::path own = fs::temp_directory_path() / ("lumeno_colors_" + std::to_string(::getpid()));
            setenv("LUMENO_HOME", own.c_str(), 1);
        }
        dir_ = fs::temp_directory_path() / ("lumeno_colors_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        setColorAssignments(defaultColorAssignments());
        setViewRegistry(&view_);
    }
    void TearDown() override {
        // The registry holds a pointer to a member of the fixture, so it is cleared before the
        // member goes away.
        setViewRegistry(nullptr);
        setColorAssignments(defaultColorAssignments());
        fs::remove_all(dir_);
    }

    fs::path writeSettings(const std::string& text) {
        const fs::path path = dir_ / "VELMIX.INI";
        std::ofstream(path) << text;
        return path;
    }

    fs::path dir_;
    ColorsView view_;
};

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

TEST_F(ColorsTest, EveryElementStartsWithItsDefaultColour) {
    // The two window colours are compared with the desktop's palette as it is now, so the test
    // does not depend on the theme.
    const QPalette desktop = QGuiApplication::palette();
    const struct {
        ScreenElement element;
        const char* name;
        QColor color;
    } cases[] = {
        {ScreenElement::WindowBackground, "Window Background", desktop.color(QPalette::Base)},
        {ScreenElement::WindowText, "Window Text", desktop.color(QPalette::Text)},
        {ScreenElement::Rules, "Rules", rgb(0, 85, 85)},
        {ScreenElement::MajorRules, "Major Rules", rgb(0, 0, 255)},
        {ScreenElement::Values, "Values", rgb(255, 0, 255)},
        {ScreenElement::Drawing, "Drawing", rgb(0, 85, 0)},
        {ScreenElement::Erasing, "Erasing", rgb(85, 0, 0)},
        {ScreenElement::EventListNote, "Event List Note", rgb(0, 0, 0)},
        {ScreenElement::EventListKeyAft, "Event List KeyAft", rgb(0, 0, 127)},
        {ScreenElement::EventListControl, "Event List Control", rgb(0, 85, 0)},
        {ScreenElement::EventListPatch, "Event List Patch", rgb(85, 85, 0)},
        {ScreenElement::EventListChanAft, "Event List ChanAft", rgb(0, 0, 255)},
        {ScreenElement::EventListWheel, "Event List Wheel", rgb(255, 0, 255)},
        {ScreenElement::EventListSysx, "Event List Sysx", rgb(85, 0, 0)},
        {ScreenElement::EventListSpecial, "Event List Special", rgb(85, 0, 85)},
        {ScreenElement::NoteOn, "Note that is on", rgb(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elementName(c.element), c.name);
        EXPECT_EQ(elementColor(c.element), c.color);
        EXPECT_EQ(elementBrush(c.element).color(), c.color);
        EXPECT_EQ(elementPen(c.element).color(), c.color);
    }
}

TEST_F(ColorsTest, TheSharedObjectsFollowTheAssignments) {
    // A width of 0 is Qt's cosmetic pen: one pixel wide whatever the painter's scale.
    EXPECT_EQ(rulesPen().width(), 0);
    EXPECT_EQ(rulesPen().style(), Qt::SolidLine);
    EXPECT_EQ(backgroundBrush().style(), Qt::SolidPattern);
    setElementPaletteIndex(ScreenElement::Rules, 12);
    setElementPaletteIndex(ScreenElement::MajorRules, 0);
    setElementPaletteIndex(ScreenElement::WindowBackground, 15);
    EXPECT_EQ(rulesPen().color(), rgb(255, 0, 0));
    EXPECT_EQ(majorRulesPen().color(), rgb(0, 0, 0));
    EXPECT_EQ(backgroundBrush().color(), rgb(255, 255, 255));
    setElementPaletteIndex(ScreenElement::Rules, 22);   // outside the palette: the default
    EXPECT_EQ(colorAssignments()[size_t(ScreenElement::Rules)], 3);
}

TEST_F(ColorsTest, AViewPaintStartsWithTheBackgroundOnTheAreaOnly) {
    setElementPaletteIndex(ScreenElement::WindowBackground, 14);
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // The region has two strips, x 0 to 4 and 15 to 19, so a fill of its bounding rectangle
        // would also colour the pixel at x 10.
        beginViewPaint(painter, QRegion(0, 0, 5, 10) + QRegion(15, 0, 5, 10));
    }
    EXPECT_EQ(image.pixelColor(0, 0), rgb(255, 255, 0));
    EXPECT_EQ(image.pixelColor(19, 9), rgb(255, 255, 0));
    EXPECT_EQ(image.pixelColor(10, 5), QColor(Qt::black));
}

TEST_F(ColorsTest, AnElementOutsideTheTableReadsAsTheBackground) {
    // Yellow makes it visible that the fallback below follows the background's current assignment
    // and not a fixed colour.
    setElementPaletteIndex(ScreenElement::WindowBackground, 14);
    EXPECT_EQ(elementColor(ScreenElement(200)), rgb(255, 255, 0));
    EXPECT_EQ(elementName(ScreenElement(16)), "Window Background");
    EXPECT_EQ(paletteColorName(22), "");
    EXPECT_EQ(paletteColor(-1), QColor(Qt::black));
}

TEST_F(ColorsTest, ReleasedObjectsAreBuiltAgainWhenRead) {
    setElementPaletteIndex(ScreenElement::Values, 10);
    // Drops the built objects but not the assignments: Values still has index 10 afterwards and
    // gives green.
    releaseColorObjects();
    EXPECT_EQ(elementColor(ScreenElement::Values), rgb(0, 255, 0));
    EXPECT_EQ(rulesPen().color(), rgb(0, 85, 85));
}

// Spaces around a number are accepted, while an index above 21, a negative one, a fraction, text
// or nothing gives the default 13. As 7 is loaded just before 25, the cases also show that the
// fallback is the default and not the value from the load before.
TEST_F(ColorsTest, SettingsOutsideThePaletteKeepTheDefault) {
    const struct {
        const char* stored;
        int index;
    } cases[] = {
        {"12", 12}, {"0", 0}, {"21", 21}, {" 7 ", 7}, {"25", 13}, {"22", 13},
        {"-1", 13}, {"65535", 13}, {"abc", 13}, {"", 13}, {"1.5", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const fs::path file = writeSettings(std::string("[Color Assignments]\nValues=") + c.stored + "\n");
        loadColorSettings(file);
        EXPECT_EQ(colorAssignments()[size_t(ScreenElement::Values)], c.index);
        EXPECT_EQ(colorAssignments()[size_t(ScreenElement::Rules)], 3);   // missing: its default
    }
    loadColorSettings(writeSettings("[color assignments]\nvalues=12\n"));   // names without case
    EXPECT_EQ(elementColor(ScreenElement::Values), rgb(255, 0, 0));
}

TEST_F(ColorsTest, SavedAssignmentsReadBackTheSame) {
    ColorAssignments chosen{};
    // The step 5 shares no factor with the 22 colours, so the 16 elements get different indices
    // and a swap would show. Element 0 gets 3, element 4 gets 23 % 22 = 1 and element 15 gets 78 %
    // 22 = 12.
    for (int e = 0; e < kScreenElementCount; ++e) chosen[size_t(e)] = uint16_t((e * 5 + 3) % kPaletteColorCount);
    setColorAssignments(chosen);
    const fs::path file = writeSettings("; kept\n[Orvane]\nBaseFontSize=10\n");
    ASSERT_TRUE(saveColorSettings(file));
    // Puts other values in memory, so that the match can only come from the file.
    setColorAssignments(defaultColorAssignments());
    loadColorSettings(file);
    EXPECT_EQ(colorAssignments(), chosen);

    const IniFile ini(file);
    EXPECT_EQ(ini.readString("Color Assignments", "Note that is on"), std::to_string(chosen[15]));
    EXPECT_EQ(ini.readString("Orvane", "BaseFontSize"), "10");
    EXPECT_EQ(fileText(file).rfind("; kept\n", 0), 0u);
}

TEST_F(ColorsTest, ATwoColourDisplayDrawsEveryFixedColourButWhiteBlack) {
    QPalette desktop;
    desktop.setColor(QPalette::Base, rgb(1, 2, 3));
    desktop.setColor(QPalette::Dark, rgb(4, 5, 6));
    const auto mono = buildPalette(1, desktop);
    // Index 15 is white and stays so; 16 and 21 come from the desktop and keep their colour even
    // at one bit.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(mono[size_t(i)], QColor(Qt::black)) << i;
    EXPECT_EQ(mono[15], QColor(Qt::white));
    EXPECT_EQ(mono[16], rgb(1, 2, 3));
    EXPECT_EQ(mono[21], rgb(4, 5, 6));

    const auto full = buildPalette(24, desktop);
    EXPECT_EQ(full[1], rgb(0, 0, 127));
    EXPECT_EQ(full[8], rgb(192, 192, 192));
    // 16 bits: five bits of red and blue, six of green.
    const auto shallow = buildPalette(16, desktop);
    EXPECT_EQ(shallow[15], QColor(Qt::white));
    // 127 in five bits is 15 of 31, and 15 * 255 / 31 gives 123. Green 85 in six bits is 21 of 63,
    // which gives exactly 85 again.
    EXPECT_EQ(shallow[1].blue(), 123);
    EXPECT_EQ(shallow[3].green(), 85);
}

TEST_F(ColorsTest, TheDesktopPaletteIsFollowed) {
    loadColorSettings(writeSettings(""));
    const QPalette before = QGuiApplication::palette();
    QPalette changed = before;
    changed.setColor(QPalette::Base, rgb(10, 20, 30));
    changed.setColor(QPalette::ButtonText, rgb(40, 50, 60));
    QApplication::setPalette(changed);
    processPendingEvents();
    EXPECT_EQ(backgroundBrush().color(), rgb(10, 20, 30));
    EXPECT_EQ(paletteColor(19), rgb(40, 50, 60));
    EXPECT_EQ(view_.colorChanges, 0);   // the desktop tells the views itself
    QApplication::setPalette(before);
    processPendingEvents();
    EXPECT_EQ(backgroundBrush().color(), before.color(QPalette::Base));
}

TEST_F(ColorsTest, ColorsChangedTellsTheViews) {
    colorsChanged();
    EXPECT_EQ(view_.colorChanges, 1);
}

// ---- the dialog ---------------------------------------------------------------

class ColorsDialogTest : public ColorsTest {
protected:
    void SetUp() override {
        ColorsTest::SetUp();
        fs::remove(profileFilePath());
        dialog_ = std::make_unique<ColorsDialog>(nullptr);
        dialog_->show();
        elements_ = dialog_->findChild<QListWidget*>("c1003");
        colors_ = dialog_->findChild<QListWidget*>("c1002");
        save_ = dialog_->findChild<QCheckBox*>("c714");
        ASSERT_NE(elements_, nullptr);
        ASSERT_NE(colors_, nullptr);
        ASSERT_NE(save_, nullptr);
    }
    void TearDown() override {
        // The dialog goes first, while the view registry and the assignments are still those of
        // the test.
        dialog_.reset();
        ColorsTest::TearDown();
    }
    void click(const char* name) { dialog_->findChild<QPushButton*>(name)->click(); }
    int shownColor() const { return colors_->currentRow(); }

    std::unique_ptr<ColorsDialog> dialog_;
    // The dialog owns these widgets, so the pointers end with it and must be fetched again when a
    // test builds a new dialog.
    QListWidget* elements_ = nullptr;
    QListWidget* colors_ = nullptr;
    QCheckBox* save_ = nullptr;
};

TEST_F(ColorsDialogTest, OpensOnTheFirstElementWithItsColour) {
    EXPECT_EQ(elements_->count(), kScreenElementCount);
    EXPECT_EQ(colors_->count(), kPaletteColorCount);
    EXPECT_EQ(elements_->item(15)->text(), "Note that is on");
    EXPECT_EQ(colors_->item(16)->text(), "System: Window Background");
    EXPECT_EQ(elements_->currentRow(), 0);
    EXPECT_EQ(shownColor(), 16);
    // Moving to another element also moves the colour list, from row 16 to 13, and this must not
    // count as choosing a colour.
    elements_->setCurrentRow(int(ScreenElement::Values));
    EXPECT_EQ(shownColor(), 13);
    EXPECT_EQ(view_.colorChanges, 0);   // looking changes nothing
}

TEST_F(ColorsDialogTest, AChosenColourShowsAtOnce) {
    elements_->setCurrentRow(int(ScreenElement::Values));
    colors_->setCurrentRow(12);
    EXPECT_EQ(elementColor(ScreenElement::Values), rgb(255, 0, 0));
    EXPECT_EQ(view_.colorChanges, 1);
    elements_->setCurrentRow(int(ScreenElement::Rules));
    colors_->setCurrentRow(0);
    EXPECT_EQ(rulesPen().color(), rgb(0, 0, 0));
    EXPECT_EQ(view_.colorChanges, 2);
}

TEST_F(ColorsDialogTest, CancelPutsEveryColourBackAndTellsTheViews) {
    elements_->setCurrentRow(int(ScreenElement::Values));
    colors_->setCurrentRow(12);
    elements_->setCurrentRow(int(ScreenElement::NoteOn));
    colors_->setCurrentRow(1);
    click("c32537");   // Defaults counts as a change too
    // Taken after the choices and Defaults, so that the check sees just the one message that
    // Cancel sends.
    const int before = view_.colorChanges;
    click("c2");
    EXPECT_EQ(colorAssignments(), defaultColorAssignments());
    EXPECT_EQ(view_.colorChanges, before + 1);
    EXPECT_FALSE(fs::exists(profileFilePath()));
}

// Cancel sends its message in any case, so a view may be told of a change when no colour differs.
TEST_F(ColorsDialogTest, CancelWithNothingChangedStillTellsTheViews) {
    click("c2");
    EXPECT_EQ(view_.colorChanges, 1);
}

TEST_F(ColorsDialogTest, OkWritesTheAssignmentsWhenAskedTo) {
    EXPECT_TRUE(save_->isChecked());
    elements_->setCurrentRow(int(ScreenElement::Values));
    colors_->setCurrentRow(12);
    click("c1");
    EXPECT_FALSE(dialog_->isVisible());
    const IniFile ini(profileFilePath());
    EXPECT_EQ(ini.readString("Color Assignments", "Values"), "12");
    // Every element is written, also one left at its default, so the section has one key for each
    // of the 16.
    EXPECT_EQ(ini.readString("Color Assignments", "Window Background"), "16");
    EXPECT_EQ(ini.keyNames("Color Assignments").size(), size_t(kScreenElementCount));
}

TEST_F(ColorsDialogTest, DefaultsThenOkUncheckedChangesThisRunOnly) {
    ColorAssignments changed = defaultColorAssignments();
    changed[size_t(ScreenElement::Drawing)] = 7;
    setColorAssignments(changed);
    // A second dialog is built, as the first opened before Drawing got 7. It replaces the old one,
    // so the list pointers are fetched anew, and the check box is looked up by name further on.
    dialog_ = std::make_unique<ColorsDialog>(nullptr);
    dialog_->show();
    elements_ = dialog_->findChild<QListWidget*>("c1003");
    colors_ = dialog_->findChild<QListWidget*>("c1002");
    elements_->setCurrentRow(int(ScreenElement::Drawing));
    EXPECT_EQ(shownColor(), 7);
    click("c32537");
    EXPECT_EQ(shownColor(), 2);
    EXPECT_EQ(colorAssignments(), defaultColorAssignments());
    dialog_->findChild<QCheckBox*>("c714")->setChecked(false);
    click("c1");
    EXPECT_EQ(colorAssignments(), defaultColorAssignments());
    EXPECT_FALSE(fs::exists(profileFilePath()));
    // The box keeps its state for the run.
    ColorsDialog again(nullptr);
    EXPECT_FALSE(again.findChild<QCheckBox*>("c714")->isChecked());
    // Ticks the box again and accepts, since its state is kept for the process and another test
    // expects it ticked. Any file this writes is removed by the next SetUp.
    again.findChild<QCheckBox*>("c714")->setChecked(true);
    again.accept();
}

TEST_F(ColorsDialogTest, DoubleClickIsOk) {
    elements_->setCurrentRow(int(ScreenElement::Erasing));
    colors_->setCurrentRow(5);
    // Sends the list's signal itself instead of playing mouse events, so the test needs no
    // position on the screen.
    emit colors_->itemDoubleClicked(colors_->currentItem());
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(elementColor(ScreenElement::Erasing), rgb(85, 0, 85));
}

TEST_F(ColorsDialogTest, TheLineJoinsTheTwoChoices) {
    processPendingEvents();
    const auto strokes = dialog_->pairLine()->strokes();
    ASSERT_EQ(strokes.size(), 3u);
    // The strokes are in the dialog's coordinates, so both lists are mapped into them first.
    // QRect::right() is the last column inside, hence the + 1 for the first one outside.
    const QRect left(elements_->mapTo(dialog_.get(), QPoint()), elements_->size());
    const QRect right(colors_->mapTo(dialog_.get(), QPoint()), colors_->size());
    EXPECT_EQ(strokes[0].x1(), left.right() + 1);
    EXPECT_EQ(strokes[2].x2(), right.left() - 1);
    EXPECT_EQ(strokes[0].y1(), strokes[1].y1());
    EXPECT_EQ(strokes[1].y2(), strokes[2].y1());
    EXPECT_GT(strokes[1].y2(), strokes[1].y1());   // colour 16 lies lower than element 0
}

// ---- the line between two lists ------------------------------------------------

TEST(ListBoxPairLine, StrokesForVisibleAndHiddenAnchors) {
    const QRect left(10, 20, 100, 200);    // right edge 109
    const QRect right(150, 30, 100, 200);  // left edge 150
    using A = ListAnchor;
    // The vertical stroke lies midway: (110 + 149) / 2 = 129, rounded down. The outer ends are
    // just clear of the lists, at 109 + 1 and 150 - 1.
    const std::vector<QLine> both{{110, 50, 129, 50}, {129, 50, 129, 90}, {129, 90, 149, 90}};
    EXPECT_EQ(pairLineStrokes(left, right, A{50, false}, A{90, false}), both);
    // A hidden anchor loses its own horizontal stroke, but the vertical one still reaches its
    // height, here 219.
    const std::vector<QLine> leftHidden{{129, 219, 129, 90}, {129, 90, 149, 90}};
    EXPECT_EQ(pairLineStrokes(left, right, A{219, true}, A{90, false}), leftHidden);
    const std::vector<QLine> rightHidden{{110, 50, 129, 50}, {129, 50, 129, 30}};
    EXPECT_EQ(pairLineStrokes(left, right, A{50, false}, A{30, true}), rightHidden);
    EXPECT_TRUE(pairLineStrokes(left, right, A{20, true}, A{229, true}).empty());
    EXPECT_TRUE(pairLineStrokes(left, right, std::nullopt, A{90, false}).empty());
    EXPECT_TRUE(pairLineStrokes(left, right, A{50, false}, std::nullopt).empty());
}

TEST(ListBoxPairLine, AnAnchorScrolledAwayIsHeldAtTheEdgeAndHidden) {
    qtTestApp();
    QWidget dialog;
    auto* list = new QListWidget(&dialog);
    list->setGeometry(0, 0, 120, 100);
    for (int i = 0; i < 200; ++i) list->addItem(QString::number(i));
    dialog.show();
    processPendingEvents();
    // Nothing is chosen yet, so there is no anchor at all, which differs from a hidden one.
    EXPECT_FALSE(listAnchor(*list, dialog).has_value());

    list->setCurrentRow(0);
    const auto top = listAnchor(*list, dialog);
    ASSERT_TRUE(top.has_value());
    EXPECT_FALSE(top->hidden);

    list->setCurrentRow(199);
    // Choosing row 199 scrolls down to it, so the list is scrolled back and the chosen row lies
    // far below the view.
    list->scrollToTop();
    const auto below = listAnchor(*list, dialog);
    ASSERT_TRUE(below.has_value());
    EXPECT_TRUE(below->hidden);
    const QWidget* viewport = list->viewport();
    EXPECT_EQ(below->y, viewport->mapTo(&dialog, QPoint(0, viewport->height() - 1)).y());
}

TEST(ListBoxPairLine, SeveralChosenItemsAnchorAtTheFirstOneInView) {
    qtTestApp();
    QWidget dialog;
    auto* list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setGeometry(0, 0, 120, 100);
    for (int i = 0; i < 200; ++i) list->addItem(QString::number(i));
    dialog.show();
    processPendingEvents();
    list->item(2)->setSelected(true);
    list->item(150)->setSelected(true);
    list->item(160)->setSelected(true);
    // Item 2 ends up above the view, though it is the first one chosen, so 150 is the first in
    // view and must give the anchor, at its middle.
    list->scrollToItem(list->item(150), QAbstractItemView::PositionAtTop);
    processPendingEvents();
    const auto anchor = listAnchor(*list, dialog);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_FALSE(anchor->hidden);
    EXPECT_EQ(anchor->y, list->viewport()->mapTo(&dialog, list->visualItemRect(list->item(150)).center()).y());
}

}  // namespace
