/*
 * Runs the Qt host for boxes, cursors, status texts and file dialogs against real widgets. The
 * fixture installs one host over a visible main window, and tests reach it directly or through the
 * core's free functions. A modal call does not return until its dialog ends, so a test queues an
 * action with whenModal first and then makes the call. The action runs inside the dialog's own
 * event loop and has to close the dialog. What it saw is copied to locals and checked after the
 * call.
 */
#include "shell/qt_ui_host.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/string_table.h"
#include "shell/file_dialogs.h"
#include "shell/message_box.h"
#include "shell/ongoing_box.h"
#include "shell/progress_box.h"
#include "tests/shell/qt_test_env.h"

namespace fs = std::filesystem;

namespace {

// Runs act on the modal widget of type T once it is up. When none comes
// within seconds, whatever modal dialog is up is ended, so a broken test
// fails instead of hanging.
template <class T>
void whenModal(std::function<void(T*)> act) {
    // The timer has no parent. Both endings free it with deleteLater, because a plain delete
    // inside its own timeout would destroy the object that is still emitting.
    auto* timer = new QTimer;
    // Shared because the lambda is copied into the connection and runs long after this function
    // has returned.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // The cast gives null both when no modal widget is up and when it is of another type, so
        // polling goes on in either case.
        if (auto* wanted = qobject_cast<T*>(modal)) {
            // Stopped before act runs: act may process events, and a live timer would then run it
            // a second time.
            timer->stop();
            timer->deleteLater();
            act(wanted);
            return;
        }
        // Counted in milliseconds from the call to whenModal, not from the moment a dialog
        // appears.
        if (clock->elapsed() < 5000) return;
        timer->stop();
        timer->deleteLater();
        // Ending the dialog with 0 lets the blocked call return as if cancelled, and the test's
        // own checks then fail.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
    });
    // Nothing fires until an event loop runs, which is normally the loop of the modal call that
    // follows.
    timer->start(5);
}

// Queues one click on the button with this answer number. Call it before the box is opened, and
// once per box, since the poll ends after its first hit.
void clickWhenUp(int number) {
    whenModal<MessageBoxDialog>([number](MessageBoxDialog* box) { box->button(number)->click(); });
}

// Gives each test a new main window and a new host, with that host installed as the one the core
// talks to.
class QtUiHostTest : public testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        main_ = std::make_unique<QWidget>();
        main_->setWindowTitle("main");
        main_->show();
        // The host gets a plain pointer; main_ keeps the ownership.
        host_.setMainWindow(main_.get());
        setUiHost(&host_);
    }
    // Ends what a test left open while the host is still installed, then uninstalls it. The other
    // order would leave these core calls without the host that shows the boxes.
    void TearDown() override {
        progress(0, 0, {}, false);
        ongoingProcess({}, {}, 0);
        setUiHost(nullptr);
        // Deferred deletes run here, while main_ and host_ still exist; both are destroyed only
        // after TearDown.
        processPendingEvents();
    }

    // Declared before host_ and so destroyed after it, which keeps the host's pointer to the
    // window valid to the end.
    std::unique_ptr<QWidget> main_;
    QtUiHost host_;
};

TEST_F(QtUiHostTest, MessageBoxGivesTheButtonClicked) {
    const struct {
        int type;
        int click;
    } cases[] = {
        {kBoxYesNoCancel, kAnswerYes}, {kBoxYesNoCancel, kAnswerNo}, {kBoxYesNoCancel, kAnswerCancel},
        {kBoxAbortRetryIgnore, kAnswerIgnore}, {kBoxRetryCancel, kAnswerRetry}, {kBoxOk, kAnswerOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click);
        // The click is queued anew for each row, ahead of the call that blocks.
        clickWhenUp(c.click);
        EXPECT_EQ(host_.messageBox(buildMessageBox("Lumeno", "Go on?", c.type, 0, 0)), c.click);
    }
}

TEST_F(QtUiHostTest, HelpOpensTheTopicWhileTheQuestionStaysUp) {
    std::vector<int> topics;
    host_.setHelpHook([&](int topic) { topics.push_back(topic); });
    bool openAfterHelp = false;
    whenModal<MessageBoxDialog>([&](MessageBoxDialog* box) {
        box->button(kAnswerHelp)->click();
        // Read between the two clicks: after No the box is closed and could no longer show that
        // Help left it open.
        openAfterHelp = box->isVisible();
        box->button(kAnswerNo)->click();
    });
    // askYesNo goes through the core: caption, question icon, Help, topic.
    EXPECT_EQ(askYesNo("Save the changes?", 103), kAnswerNo);
    EXPECT_TRUE(openAfterHelp);
    // Exactly one entry, the topic handed to askYesNo, so Help called the hook once and No did not
    // call it.
    EXPECT_EQ(topics, std::vector<int>{103});
}

// Whether a modal window blocks the window watched.
class BlockWatch : public QObject {
public:
    // Create the watch before the box opens. It learns of blocking only from events, so a window
    // that is already blocked would read as free.
    explicit BlockWatch(QWidget* window) { window->installEventFilter(this); }
    bool blocked = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends these two events to a window when a modal window starts and stops blocking it.
        // Returning false lets the window handle them as usual.
        if (event->type() == QEvent::WindowBlocked) blocked = true;
        if (event->type() == QEvent::WindowUnblocked) blocked = false;
        return false;
    }
};

TEST_F(QtUiHostTest, ABoxBlocksTheMainWindowButNotTheHelpWindow) {
    QWidget helpWindow;
    helpWindow.show();
    BlockWatch mainWatch(main_.get());
    BlockWatch helpWatch(&helpWindow);
    // Both flags start at the opposite of what is expected, so an action that never runs fails the
    // test.
    bool mainBlocked = false;
    bool helpBlocked = true;
    whenModal<MessageBoxDialog>([&](MessageBoxDialog* box) {
        mainBlocked = mainWatch.blocked;
        helpBlocked = helpWatch.blocked;
        box->button(kAnswerOk)->click();
    });
    showMessage("Lumeno", "Read the help.", false, 0);
    EXPECT_TRUE(mainBlocked);
    EXPECT_FALSE(helpBlocked);
    // Checked on the watch itself, after the box has closed: the block must have been lifted
    // again.
    EXPECT_FALSE(mainWatch.blocked);
}

TEST_F(QtUiHostTest, TheSplashLeavesTheTopWhileABoxIsUp) {
    QWidget splash(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    splash.show();
    host_.setSplash(&splash);
    bool onTopDuringBox = true;
    bool splashShownDuringBox = false;
    whenModal<MessageBoxDialog>([&](MessageBoxDialog* box) {
        // Changing the flags of a shown window hides it in Qt, so the test checks visibility along
        // with the flag, both during the box and after it.
        onTopDuringBox = splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        splashShownDuringBox = splash.isVisible();
        box->button(kAnswerOk)->click();
    });
    showError("Cannot open the file.");
    EXPECT_FALSE(onTopDuringBox);
    EXPECT_TRUE(splashShownDuringBox);
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(splash.isVisible());
    // The splash lives on this test's stack and is gone before TearDown, so the host must let go
    // of it here.
    host_.setSplash(nullptr);
}

TEST_F(QtUiHostTest, ABoxThatCannotBeBuiltAnswersNothing) {
    // No dialog comes up for type 9, so the call returns at once and no whenModal is queued.
    EXPECT_EQ(host_.messageBox(buildMessageBox("Lumeno", "?", 9, 0, 0)), kAnswerNone);
}

// Qt keeps override cursors on a stack. With the cross at the bottom and two waits pushed, the
// first pop still shows the wait and the second uncovers the cross. The third must not take the
// cross away.
TEST_F(QtUiHostTest, TheWaitCursorNestsAndLeavesOtherCursorsAlone) {
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);   // someone else's
    host_.pushWaitCursor();
    host_.pushWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    host_.popWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    host_.popWaitCursor();
    host_.popWaitCursor();   // one too many
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Removes the test's own cursor. Null afterwards proves that the host left nothing on the
    // stack.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QtUiHostTest, ABoxDuringTheWaitShowsTheArrow) {
    // Lives to the end of the test body, so it is released while the host is still installed.
    WaitCursor waiting;
    Qt::CursorShape duringBox = Qt::WaitCursor;
    whenModal<MessageBoxDialog>([&](MessageBoxDialog* box) {
        duringBox = QGuiApplication::overrideCursor()->shape();
        box->button(kAnswerOk)->click();
    });
    showMessage("Lumeno", "Done.", false, 0);
    EXPECT_EQ(duringBox, Qt::ArrowCursor);
    // The arrow lasts only as long as the box; the wait that was running before shows again.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST_F(QtUiHostTest, StatusAndTitleGoToTheirSinks) {
    std::vector<QString> status;
    QString title;
    host_.setStatusSink([&](const QString& text) { status.push_back(text); });
    host_.setTitleSink([&](const QString& text) { title = text; });
    host_.setStatusText("Recording...");
    host_.setStatusText("");
    // 254 bytes, then a two-byte character that would pass 255: it goes.
    host_.setStatusText(std::string(254, 'x') + "\xC3\xA9" + "tail");
    host_.setTitle("Lumeno - song.wrk*");
    // Three entries, so the empty text is passed on like the others and clears the status.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0], "Recording...");
    EXPECT_TRUE(status[1].isEmpty());
    // The limit counts bytes: 254 + 2 is 256, and cutting at 255 would leave half a character. The
    // text ends before it, and "tail" is lost as well.
    EXPECT_EQ(status[2], QString(254, 'x'));
    EXPECT_EQ(title, "Lumeno - song.wrk*");
}

TEST_F(QtUiHostTest, ProgressShowsThePercentClampedAndCancelStopsTheLoop) {
    // A result of 1 tells the caller to carry on, 0 that the user has cancelled.
    ASSERT_EQ(progress(25, 100, "Transpose", true), 1);
    ProgressBox* box = host_.progressBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Transpose");
    EXPECT_EQ(box->percent(), 25);
    EXPECT_EQ(percentDoneText(box->percent()), " 25% done");
    EXPECT_TRUE(box->cancelButton()->isVisible());

    // Amounts outside the range are clamped: 150 of 100 shows 100, and -5 of 100 shows 0.
    progress(150, 100, "Transpose", true);
    EXPECT_EQ(box->percent(), 100);
    progress(-5, 100, "Transpose", true);
    EXPECT_EQ(box->percent(), 0);

    // Posted to the event loop, so the click arrives while the loop below is at work, as a user's
    // click would.
    QTimer::singleShot(0, box->cancelButton(), &QPushButton::click);
    int result = 1;
    // The bound of 1000 rounds makes a cancel that goes unnoticed end with result 1 and fail, not
    // run on for ever.
    for (int done = 0; done < 1000 && result == 1; ++done) {
        result = progress(done, 1000, "Transpose", true);
        QTest::qWait(1);
    }
    EXPECT_EQ(result, 0);
    // The cancelled box is gone from the host and from the core, so box is not used past this
    // point.
    EXPECT_EQ(host_.progressBox(), nullptr);
    EXPECT_FALSE(progressBoxOpen());
}

TEST_F(QtUiHostTest, AProgressBoxWithoutCancelCannotBeCancelled) {
    ProgressScope scope("Sending banks", false);
    ASSERT_TRUE(scope.update(1, 4));
    ProgressBox* box = host_.progressBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->cancelButton()->isVisible());
    EXPECT_FALSE(box->cancelButton()->isEnabled());
    // Escape rejects an ordinary QDialog. Here the next update must still return true and the box
    // must stay.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(scope.update(2, 4));
    EXPECT_TRUE(box->isVisible());
}

TEST_F(QtUiHostTest, TheProgressScopeClosesTheBoxAndFreesTheMainWindow) {
    BlockWatch mainWatch(main_.get());
    {
        // The inner block makes the scope's destructor close the box before the checks below.
        ProgressScope scope("Quantize", true);
        scope.update(1, 2);
        EXPECT_NE(host_.progressBox(), nullptr);
        EXPECT_TRUE(mainWatch.blocked);
    }
    // Lets queued deletes and window events run before the main window is checked.
    processPendingEvents();
    EXPECT_EQ(host_.progressBox(), nullptr);
    EXPECT_FALSE(mainWatch.blocked);
}

TEST_F(QtUiHostTest, TheOngoingBoxBlocksTheMainWindowWhileItIsUp) {
    BlockWatch mainWatch(main_.get());
    ongoingProcess("Waiting", "For the device", 0);
    EXPECT_TRUE(mainWatch.blocked);
    // An empty caption and text close the box.
    ongoingProcess({}, {}, 0);
    processPendingEvents();
    EXPECT_FALSE(mainWatch.blocked);
}

TEST_F(QtUiHostTest, TheOngoingBoxWaitsForDoneOrCancel) {
    EXPECT_EQ(ongoingProcess("Step Record", "Play a note", kOngoingWithDone), 0);
    OngoingBox* box = host_.ongoingBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Step Record");
    EXPECT_EQ(box->text(), "Play a note");
    EXPECT_TRUE(box->doneButton()->isVisible());
    EXPECT_TRUE(box->doneButton()->isDefault());
    // The caller polls with the same function that opened the box; 0 means no answer yet.
    EXPECT_EQ(ongoingProcess("Step Record", "", kOngoingWithDone), 0);
    EXPECT_EQ(box->text(), "Play a note");   // an empty text keeps the line

    // The click is only noted. The next poll hands out the answer and takes the box down, and the
    // closing call after it gives the same answer again.
    box->doneButton()->click();
    EXPECT_EQ(ongoingProcess("Step Record", "", kOngoingWithDone), kAnswerOk);
    EXPECT_EQ(host_.ongoingBox(), nullptr);
    EXPECT_EQ(ongoingProcess({}, {}, 0), kAnswerOk);
}

TEST_F(QtUiHostTest, WithoutDoneCancelIsTheDefaultAndEscapeCancels) {
    EXPECT_EQ(ongoingProcess("Waiting", "For the device", 0), 0);
    OngoingBox* box = host_.ongoingBox();
    ASSERT_NE(box, nullptr);
    // The flags are 0 here, without kOngoingWithDone, so Cancel takes over as the default button.
    EXPECT_FALSE(box->doneButton()->isVisible());
    EXPECT_FALSE(box->doneButton()->isEnabled());
    EXPECT_TRUE(box->cancelButton()->isDefault());
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(ongoingProcess("Waiting", "", 0), kAnswerCancel);
}

TEST_F(QtUiHostTest, OtherDialogsGoToTheRunnerWithTheOwner) {
    DialogRequest seen;
    QWidget* seenParent = nullptr;
    host_.setDialogRunner([&](const DialogRequest& request, QWidget* parent) {
        // Copied, because the request given to runDialog below is a temporary that is gone by the
        // time of the checks.
        seen = request;
        seenParent = parent;
        return DialogResult{1, {{"c702", "3"}}};
    });
    const DialogResult result = host_.runDialog({"EVTFILT", {{"c702", "1"}}});
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values.at("c702"), "3");
    EXPECT_EQ(seen.name, "EVTFILT");
    EXPECT_EQ(seen.values.at("c702"), "1");
    // The runner gets the main window as parent, though the request does not mention it.
    EXPECT_EQ(seenParent, main_.get());
}

TEST_F(QtUiHostTest, WithoutARunnerTheDialogIsCancelledAndSaysSo) {
    testing::internal::CaptureStderr();
    const DialogResult result = host_.runDialog({"QUANTIZE", {}});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.result, 0);
    EXPECT_TRUE(result.values.empty());
    // The complaint has to name the dialog that could not be shown.
    EXPECT_NE(said.find("QUANTIZE"), std::string::npos) << said;
}

TEST_F(QtUiHostTest, DialogHelpReachesTheHook) {
    std::vector<int> topics;
    host_.setHelpHook([&](int topic) { topics.push_back(topic); });
    showDialogHelp(814);
    // The hook stays set in host_; only uninstalling the host keeps 815 out of the list.
    setUiHost(nullptr);
    showDialogHelp(815);   // no Qt host installed: nothing
    EXPECT_EQ(topics, std::vector<int>{814});
}

// ---- file dialogs -----------------------------------------------------------

struct FilterCase {
    int text;
    std::vector<const char*> filters;
};

TEST(FileFilters, StringTableFiltersBecomeQtNameFilters) {
    qtTestApp();
    // The first filter of 1238 has no description, so its name filter is the bare pattern list
    // without brackets. Patterns come out in both letter cases.
    const FilterCase cases[] = {
        {1261, {"Lumeno (*.wrk *.WRK)", "MIDI File (*.mid *.MID *.mff *.MFF)", "Template (*.tpl *.TPL)"}},
        {1238, {"*.wrk *.WRK *.mid *.MID *.mff *.MFF", "Lumeno (*.wrk *.WRK)",
                "MIDI File (*.mid *.MID *.mff *.MFF)", "Template (*.tpl *.TPL)"}},
        {1257, {"MXL (*.MXL *.mxl)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto filters = parseFileFilters(textOf(c.text));
        // Ends the test on a different count, since the loop below indexes the expected list by
        // the same number.
        ASSERT_EQ(filters.size(), c.filters.size());
        for (size_t i = 0; i < filters.size(); ++i) EXPECT_EQ(nameFilter(filters[i]), c.filters[i]);
    }
}

TEST(FileFilters, ALastDescriptionWithoutPatternsIsDropped) {
    qtTestApp();
    // Descriptions and pattern lists alternate between the ^ signs. "Orphan" is a third field with
    // no patterns after it, so one filter remains.
    EXPECT_EQ(parseFileFilters("Songs^*.wrk^Orphan").size(), 1u);
    EXPECT_TRUE(parseFileFilters("").empty());
    // Patterns are split at the semicolons and trimmed; the blank one in the middle is dropped,
    // which leaves two.
    const auto filters = parseFileFilters("Any^ *.a ; ;*.b ");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].patterns, (QStringList{"*.a", "*.b"}));
}

class FileDialogTest : public QtUiHostTest {
protected:
    void SetUp() override {
        QtUiHostTest::SetUp();
        // The process number keeps test programs that run side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("lumeno_file_dialogs_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // dialog lists the folder.
        std::ofstream(dir_ / "song.wrk") << "x";
        std::ofstream(dir_ / "OTHER.MID") << "x";
    }
    void TearDown() override {
        // The host is taken down first and the folder after it, so no dialog still shows the
        // folder when it is removed.
        QtUiHostTest::TearDown();
        fs::remove_all(dir_);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(FileDialogTest, OpenStartsWhereAskedAndGivesThePathChosen) {
    QString title;
    QString directory;
    QStringList filters;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        dialog->selectFile("song.wrk");
        // The call is virtual, so QFileDialog's own handling of the selection still runs.
        static_cast<QDialog*>(dialog)->accept();   // QFileDialog hides its own
    });
    const DialogResult result = host_.runDialog(
        {"OPENFILE", {{"title", "Open"}, {"filter", std::string(textOf(1238))}, {"directory", dir_.string()}, {"file", ""}}});
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values.at("file"), path("song.wrk"));
    // No type was passed in; the answer is the first filter, counted from 0.
    EXPECT_EQ(result.values.at("type"), "0");
    EXPECT_EQ(title, "Open");
    EXPECT_EQ(directory.toStdString(), dir_.string());
    EXPECT_EQ(filters.size(), 4);
}

TEST_F(FileDialogTest, SaveShowsTheTypeAskedAndGivesTheNameAsTyped) {
    QString shownFilter;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        shownFilter = dialog->selectedNameFilter();
        dialog->selectFile("OTHER.MID");   // exists: the caller asks about replacing it
        // If the dialog asked about replacing the file itself, nothing would answer that box: the
        // poll has already stopped.
        static_cast<QDialog*>(dialog)->accept();   // QFileDialog hides its own
    });
    const DialogResult result = host_.runDialog({"SAVEFILE",
                                                 {{"title", "Save As"},
                                                  {"filter", std::string(textOf(1261))},
                                                  {"directory", dir_.string()},
                                                  {"file", "song.wrk"},
                                                  {"type", "1"}}});
    EXPECT_EQ(shownFilter, "MIDI File (*.mid *.MID *.mff *.MFF)");
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.values.at("file"), path("OTHER.MID"));
    // Type 1 is the second filter, and it comes back as it was given.
    EXPECT_EQ(result.values.at("type"), "1");
}

TEST_F(FileDialogTest, ATypeOutOfRangeShowsTheFirstFilter) {
    QString shownFilter;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        shownFilter = dialog->selectedNameFilter();
        dialog->reject();
    });
    // "99x" is neither a clean number nor a filter's index, so the dialog falls back to filter 0.
    // Rejecting it gives result 0 and no values.
    const DialogResult result =
        host_.runDialog({"SAVEFILE", {{"filter", std::string(textOf(1261))}, {"directory", dir_.string()}, {"type", "99x"}}});
    EXPECT_EQ(shownFilter, "Lumeno (*.wrk *.WRK)");
    EXPECT_EQ(result.result, 0);
    EXPECT_TRUE(result.values.empty());
}

TEST_F(FileDialogTest, MustExistRefusesAMissingFile) {
    std::ofstream(dir_ / "tools.mxl") << "x";
    bool missingTaken = true;
    bool existingTaken = false;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        // Without a button box or an Open button both flags keep their starting values, and the
        // checks below fail.
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (open) {
            dialog->selectFile("missing.mxl");
            missingTaken = open->isEnabled();
            dialog->selectFile("tools.mxl");
            existingTaken = open->isEnabled();
        }
        // Outside the if, so the dialog closes and runDialog returns even when no button was
        // found.
        dialog->reject();
    });
    const DialogResult result = host_.runDialog(
        {"OPENFILE", {{"filter", std::string(textOf(1257))}, {"directory", dir_.string()}, {"mustExist", "1"}}});
    EXPECT_FALSE(missingTaken);
    EXPECT_TRUE(existingTaken);
    EXPECT_EQ(result.result, 0);
}

TEST_F(FileDialogTest, HelpInTheFileDialogOpensTheRunningCommand) {
    std::vector<int> topics;
    host_.setHelpHook([&](int topic) { topics.push_back(topic); });
    // Makes 853 the running command while the dialog is up; its Help button reports that number as
    // the topic.
    CurrentCommandScope running(853);
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QPushButton* help = buttons ? buttons->button(QDialogButtonBox::Help) : nullptr;
        if (help) help->click();
        dialog->reject();
    });
    host_.runDialog({"OPENFILE", {{"directory", dir_.string()}, {"help", "1"}}});
    EXPECT_EQ(topics, std::vector<int>{853});
}

}  // namespace
