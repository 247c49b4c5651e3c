#pragma once
// What the view kit's dialog tests share: the window host with its boxes
// recorded, and dialogs driven by scripted actions while they run.
// Header only: the test program is built from the *_test.cpp files alone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/song_context.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "shell/qt_ui_host.h"
#include "tests/shell/qt_test_env.h"
#include "viewkit/dialog_runner.h"

inline const QString kTestLayouts = QStringLiteral(LUMENO_TEST_DATA "/../viewkit/data");

// Runs every dialog through the dialog runner; each run first takes the
// next scripted action, which drives the dialog while it is up. A run
// without an action is cancelled. Boxes are recorded and answered OK.
class ScriptedHost : public QtUiHost {
public:
    using Action = std::function<void(QDialog*)>;

    ScriptedHost() {
        // Layouts of the tests' own come from their folder, the others from the program.
        setDialogRunner([](const DialogRequest& request, QWidget* parent) {
            const QString own = kTestLayouts + "/" + QString::fromStdString(request.name) + ".ui";
            if (QFileInfo::exists(own)) return runUiDialog(request, parent, own);
            return runUiDialog(request, parent);
        });
        setHelpHook([this](int topic) { helpTopics.push_back(topic); });
    }

    int messageBox(const MessageBoxSpec& box) override {
        boxes.push_back(box);
        return kAnswerOk;
    }
    void beep(BeepKind) override { ++beeps; }

    DialogResult runDialog(const DialogRequest& request) override {
        requests.push_back(request);
        Action action;
        if (!actions.empty()) {
            action = std::move(actions.front());
            actions.pop_front();
        }
        ++runs;
        auto watcher = std::make_unique<QTimer>();
        watcher->setInterval(5);
        QObject::connect(watcher.get(), &QTimer::timeout, [&, action] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            watcher->stop();
            ++shown;
            dialog->activateWindow();
            (void)QTest::qWaitForWindowActive(dialog, 1000);
            if (action) action(dialog);
            else dialog->reject();
            // An action that leaves the dialog up gets it cancelled.
            QPointer<QDialog> still(dialog);
            QTimer::singleShot(3000, [still] { if (still && still->isVisible()) still->reject(); });
        });
        watcher->start();
        return QtUiHost::runDialog(request);
    }

    std::vector<std::string> errorTexts() const {
        std::vector<std::string> texts;
        for (const MessageBoxSpec& box : boxes) texts.push_back(box.text);
        return texts;
    }

    std::deque<Action> actions;
    std::vector<MessageBoxSpec> boxes;
    std::vector<DialogRequest> requests;
    std::vector<int> helpTopics;
    int beeps = 0;
    int runs = 0;
    int shown = 0;
};

// A song in the engine and the scripted host installed.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        engOpen();
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
        ASSERT_NE(songContext().song, 0);
        songContext().selection = &songContext().trackViewSelection;
        setUiHost(&host);
    }
    void TearDown() override {
        setUiHost(nullptr);
        engClose();
        songContext() = SongContext{};
        processPendingEvents();
    }

    static SongHandle song() { return songContext().song; }

    ScriptedHost host;
};

template <class W = QLineEdit>
W* control(QDialog* dialog, int id) {
    W* widget = dialog->findChild<W*>(QStringLiteral("c%1").arg(id));
    EXPECT_NE(widget, nullptr) << "c" << id;
    return widget;
}

// The field's text replaced by typing.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

inline void pressOk(QDialog* dialog) { QTest::mouseClick(control<QPushButton>(dialog, 1), Qt::LeftButton); }
inline void pressCancel(QDialog* dialog) { QTest::mouseClick(control<QPushButton>(dialog, 2), Qt::LeftButton); }
