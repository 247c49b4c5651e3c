// The key filter: Qt keys as the accelerator tables name them, a key from
// each table running its command, the text-entry marker and text fields
// keeping single keys for typing, a disabled command's beep, and the few
// keys that still work while a modal dialog is open.

#include "shell/key_filter.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <vector>

#include "core/song_context.h"
#include "tests/shell/qt_test_env.h"

namespace {

// Every action exists; what ran is written down.
class RecordingFrame : public FrameActions {
public:
    // Command numbers in the order they ran. Actions without a number parameter add a fixed one,
    // such as 201 for play(), so one list can be compared across all kinds of action.
    std::vector<int> ran;
    std::vector<int> helpTopics;
    int beeps = 0;

    // With every action on offer, a refused key in these tests must come from the state of the
    // song and not from a missing action.
    bool provides(FrameAction) const override { return true; }
    void beep() override { ++beeps; }
    void openHelpTopic(int topic) override { helpTopics.push_back(topic); }
    void play() override { ran.push_back(201); }
    void goToCommand(int16_t id) override { ran.push_back(id); }
    void dosViewKey(int16_t id) override { ran.push_back(id); }
    void virtualPiano() override { ran.push_back(210); }
    void updatePatchCache() override { ran.push_back(208); }
    void undo() override { ran.push_back(501); }
    void markCommand(int16_t id) override { ran.push_back(id); }
};

// Builds the event without sending it; the tests pass it straight to the code under test.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers);
}

// The keypad modifier is not passed on but picks the key: 5 becomes Digit5 or Keypad5, and slash
// likewise has two codes. Backtab is folded into Tab with Shift kept. A key held with Meta, or one
// without an entry such as the comma, gives Key::None with no modifiers.
TEST(KeyCodes, QtKeysAsTheTablesNameThem) {
    qtTestApp();
    const struct {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        KeyCode code;
    } cases[] = {
        {Qt::Key_Clear, Qt::KeypadModifier, {Key::Clear, kNoModifier}},
        {Qt::Key_Clear, Qt::KeypadModifier | Qt::ControlModifier, {Key::Clear, kCtrl}},
        {Qt::Key_5, Qt::KeypadModifier, {Key::Keypad5, kNoModifier}},
        {Qt::Key_5, Qt::NoModifier, {Key::Digit5, kNoModifier}},
        {Qt::Key_Home, Qt::KeypadModifier | Qt::ControlModifier, {Key::Home, kCtrl}},
        {Qt::Key_Slash, Qt::NoModifier, {Key::Slash, kNoModifier}},
        {Qt::Key_Slash, Qt::KeypadModifier, {Key::KeypadSlash, kNoModifier}},
        {Qt::Key_Backslash, Qt::NoModifier, {Key::Backslash, kNoModifier}},
        {Qt::Key_R, Qt::ShiftModifier, {Key::R, kShift}},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, {Key::V, kCtrl | kShift}},
        {Qt::Key_F6, Qt::AltModifier, {Key::F6, kAlt}},
        {Qt::Key_F12, Qt::ShiftModifier, {Key::F12, kShift}},
        {Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier, {Key::Tab, kShift | kCtrl}},
        {Qt::Key_Help, Qt::NoModifier, {Key::Help, kNoModifier}},
        {Qt::Key_Space, Qt::ControlModifier, {Key::Space, kCtrl}},
        {Qt::Key_R, Qt::MetaModifier, {Key::None, kNoModifier}},
        {Qt::Key_Comma, Qt::NoModifier, {Key::None, kNoModifier}},
    };
    for (const auto& c : cases) {
        const QKeyEvent event = press(c.qtKey, c.modifiers);
        EXPECT_EQ(keyCodeFor(event), c.code) << "Qt key 0x" << std::hex << c.qtKey;
    }
}

// The application exists before the fixture's widgets.
class WithApplication : public ::testing::Test {
protected:
    // A base class constructor runs before the members of a derived fixture are built.
    // KeyFilterTest holds a QWidget by value, and Qt needs the application object before any
    // widget, so creating it in SetUp() would be too late.
    WithApplication() { qtTestApp(); }
};

class KeyFilterTest : public WithApplication {
protected:
    void SetUp() override {
        // The song context is shared by the whole program, so it is reset here and again in
        // TearDown to keep a test's playing flag from reaching the next one.
        songContext() = SongContext{};
        frameWindow.resize(300, 200);
        // The frame window owns both child widgets and deletes them, so the fixture keeps plain
        // pointers.
        child = new QWidget(&frameWindow);
        field = new QLineEdit(&frameWindow);
        filter = std::make_unique<KeyFilter>(&frameWindow, frame, hooks());
    }

    void TearDown() override {
        // The filter was given the frame window and the recording frame, so it is destroyed before
        // them. The marker is cleared as well in case a test stopped while it was set.
        filter.reset();
        clearTextEntryMarker(this);
        songContext() = SongContext{};
    }

    // The hooks capture the fixture and read its flags when called, not when the filter is built.
    // A test can therefore flip dosViewKeys or patchesNeedCaching halfway and see the effect on
    // the next key.
    KeyFilter::Hooks hooks() {
        KeyFilter::Hooks h;
        h.dosViewKeys = [this] { return dosViewKeys; };
        h.patchesNeedCaching = [this] { return patchesNeedCaching; };
        h.viewKey = [this](ViewSystemKey key) { viewKeys.push_back(key); };
        return h;
    }

    // Calls the filter directly, without the event loop or keyboard focus. True means that the
    // filter took the key; false leaves it to the receiver.
    bool key(QObject* receiver, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QKeyEvent event = press(qtKey, modifiers);
        return filter->handleKey(receiver, event);
    }

    RecordingFrame frame;
    QWidget frameWindow;
    QWidget* child = nullptr;
    QLineEdit* field = nullptr;
    std::unique_ptr<KeyFilter> filter;
    bool dosViewKeys = false;
    bool patchesNeedCaching = false;
    std::vector<ViewSystemKey> viewKeys;
};

TEST_F(KeyFilterTest, AKeyFromEachTableRunsItsCommand) {
    EXPECT_TRUE(key(child, Qt::Key_F5));                        // basic: GoTo Time
    EXPECT_TRUE(key(child, Qt::Key_Space));                     // non-text: Play
    EXPECT_TRUE(key(child, Qt::Key_Clear, Qt::KeypadModifier)); // basic: Un-Select All
    // F6 must be left alone while the hook says no. The same key then runs 567 once the flag is
    // set, so the expected list has four entries for five presses.
    EXPECT_FALSE(key(child, Qt::Key_F6));                       // DOS view keys are off
    dosViewKeys = true;
    EXPECT_TRUE(key(child, Qt::Key_F6));
    EXPECT_EQ(frame.ran, (std::vector<int>{401, 201, 308, 567}));
    EXPECT_EQ(frame.beeps, 0);
}

// Ctrl+F4 and Ctrl+F6 go out through the viewKey hook and must not turn up as frame commands.
TEST_F(KeyFilterTest, ViewSystemKeysGoToTheActiveView) {
    EXPECT_TRUE(key(child, Qt::Key_F4, Qt::ControlModifier));
    EXPECT_TRUE(key(child, Qt::Key_F6, Qt::ControlModifier));
    EXPECT_EQ(viewKeys, (std::vector<ViewSystemKey>{ViewSystemKey::Close, ViewSystemKey::Next}));
    EXPECT_TRUE(frame.ran.empty());
}

TEST_F(KeyFilterTest, TextEntryKeepsSingleKeysForTyping) {
    // The marker is set with the fixture as its owner, and the same owner is passed when clearing
    // it.
    setTextEntryMarker(this);
    EXPECT_FALSE(key(child, Qt::Key_Space));
    EXPECT_FALSE(key(child, Qt::Key_R));
    EXPECT_TRUE(key(child, Qt::Key_F5));   // the basic table still works
    clearTextEntryMarker(this);
    // A text field of Qt's own counts as the marker.
    EXPECT_FALSE(key(field, Qt::Key_Space));
    EXPECT_FALSE(key(field, Qt::Key_Z, Qt::ControlModifier));
    // A read-only field takes no typing, so Space plays again. With F5 from above, the commands
    // run are 401 and then 201.
    field->setReadOnly(true);
    EXPECT_TRUE(key(field, Qt::Key_Space));
    EXPECT_EQ(frame.ran, (std::vector<int>{401, 201}));
}

// A disabled command still uses up its key: the result is true, but there is a beep instead of an
// action. With playing set, F5 is refused while Space goes through, so the refusal depends on the
// command and not on playing as such.
TEST_F(KeyFilterTest, ADisabledCommandBeepsAndDoesNothing) {
    songContext().playing = true;
    EXPECT_TRUE(key(child, Qt::Key_F5));                           // GoTo Time only when idle
    EXPECT_TRUE(key(child, Qt::Key_Z, Qt::ControlModifier));       // nothing to undo
    EXPECT_EQ(frame.beeps, 2);
    EXPECT_TRUE(frame.ran.empty());
    EXPECT_TRUE(key(child, Qt::Key_Space));                        // Play stops while playing
    EXPECT_EQ(frame.ran, (std::vector<int>{201}));
}

TEST_F(KeyFilterTest, KeysOfOtherWindowsAreLeftAlone) {
    // This window has no parent and so doesn't belong to the frame. The tool window further down
    // is a top-level window too, but the frame window is its parent, and that decides who gets the
    // key.
    QWidget elsewhere;
    QWidget* inside = new QWidget(&elsewhere);
    EXPECT_FALSE(key(inside, Qt::Key_Space));
    // A window the frame owns (the floating control bar) has the keys.
    QWidget* owned = new QWidget(&frameWindow, Qt::Tool);
    EXPECT_TRUE(key(owned, Qt::Key_Space));
    EXPECT_EQ(frame.ran, (std::vector<int>{201}));
}

TEST_F(KeyFilterTest, AModalDialogKeepsOnlyHelpPianoAndPatchCache) {
    QDialog dialog(&frameWindow);
    dialog.setModal(true);
    dialog.show();
    // The rest of the test means nothing unless Qt really regards the dialog as modal.
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    QWidget* inDialog = new QWidget(&dialog);

    EXPECT_FALSE(key(inDialog, Qt::Key_Space));
    EXPECT_FALSE(key(inDialog, Qt::Key_F5));
    EXPECT_FALSE(key(inDialog, Qt::Key_F1));   // no current command: nothing to explain
    {
        // The scope names 513 as the current command until the block ends. The help topic is
        // delivered only later, after the scope has closed, so the number has to be taken when F1
        // is pressed.
        CurrentCommandScope transpose(513);
        EXPECT_TRUE(key(inDialog, Qt::Key_F1));
        EXPECT_FALSE(key(inDialog, Qt::Key_F1, Qt::ShiftModifier));
    }
    // The modifiers must match exactly: Ctrl+K is taken, but adding Shift makes it a different key
    // that the dialog keeps.
    EXPECT_TRUE(key(inDialog, Qt::Key_K, Qt::ControlModifier));
    EXPECT_FALSE(key(inDialog, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(key(inDialog, Qt::Key_U, Qt::ControlModifier));   // no patches to cache
    patchesNeedCaching = true;
    EXPECT_TRUE(key(inDialog, Qt::Key_U, Qt::ControlModifier));
    // Posted: they run once the key has been handled.
    EXPECT_TRUE(frame.ran.empty());
    EXPECT_TRUE(frame.helpTopics.empty());
    // Running the events carries out the posted calls. The lists then hold topic 513, and 210
    // before 208, in the order the keys were pressed.
    processPendingEvents();
    EXPECT_EQ(frame.helpTopics, (std::vector<int>{513}));
    EXPECT_EQ(frame.ran, (std::vector<int>{210, 208}));
    dialog.hide();
}

TEST_F(KeyFilterTest, KeyPressesReachTheFilterOnceThroughTheApplication) {
    // Only here is the filter installed, so the press travels through Qt's own delivery instead of
    // the key() helper. A press handled twice on its way would show up as two entries of 401.
    filter->install();
    frameWindow.show();
    QApplication::setActiveWindow(&frameWindow);
    child->setFocusPolicy(Qt::StrongFocus);
    child->setFocus();
    // Some platforms never give a test window the keyboard focus. The test is then skipped, since
    // a failure would say nothing about the filter.
    if (QApplication::focusWidget() != child) GTEST_SKIP() << "no keyboard focus on this platform";
    QTest::keyClick(child, Qt::Key_F5);
    EXPECT_EQ(frame.ran, (std::vector<int>{401}));
    frameWindow.hide();
}

}   // namespace
