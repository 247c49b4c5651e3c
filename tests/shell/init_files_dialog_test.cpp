/*
 * Drives a settings dialog for two INI files through its own widgets, checking what it shows and
 * what it leaves on disk. The fixture writes both files into a folder of its own, opens the dialog
 * on them and keeps pointers to its list and two text fields. Tests fill the fields or move the
 * current row, click buttons by object name, then read the list and the files back. The dialog
 * stays open during these checks, so edits must reach the disk at once. The UI host is installed
 * before the dialog opens and outlasts it, as it records the beeps of refused actions.
 */
#include "shell/init_files_dialog_qt.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/ui_host.h"
#include "tests/shell/qt_test_env.h"

namespace fs = std::filesystem;

namespace {

// Reads from disk on each call, so a comparison sees what the dialog really wrote and not what it
// holds in memory. A file that can't be opened gives an empty string.
std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class InitFilesDialogTest : public testing::Test {
protected:
    void SetUp() override {
        qtTestApp();
        setUiHost(&ui_);
        // The process number in the name keeps test programs running at the same time from sharing
        // files.
        dir_ = fs::temp_directory_path() / ("lumeno_init_files_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        program_ = dir_ / "VELMIX.INI";
        engine_ = dir_ / "OMKSEQ.INI";
        // The options stand out of alphabetical order and a second section follows. The sorted
        // three-line list the tests expect therefore shows both the sorting and the leaving out of
        // Tool0. The temporary stream closes at the end of the statement, before the dialog reads
        // the file.
        std::ofstream(program_) << "[Orvane]\nRewindAtEnd=0\nBaseOctave=2\nAutoSave=5\n[Tools]\nTool0=x;y\n";
        std::ofstream(engine_) << "[Options]\nMidiIn=1\n";
        open();
    }
    // The dialog goes first, while its host and its files still exist. The list and field pointers
    // belong to it and must not be used after the reset.
    void TearDown() override {
        dialog_.reset();
        setUiHost(nullptr);
        fs::remove_all(dir_);
    }

    void open() {
        dialog_ = std::make_unique<InitFilesDialogWindow>(nullptr, program_, engine_);
        dialog_->show();
        list_ = dialog_->findChild<QListWidget*>("c5776");
        option_ = dialog_->findChild<QLineEdit*>("c702");
        value_ = dialog_->findChild<QLineEdit*>("c1552");
        ASSERT_NE(list_, nullptr);
        ASSERT_NE(option_, nullptr);
        ASSERT_NE(value_, nullptr);
    }
    QStringList lines() const {
        QStringList shown;
        for (int i = 0; i < list_->count(); ++i) shown.append(list_->item(i)->text());
        return shown;
    }
    QString selectedLine() const { return list_->currentItem() ? list_->currentItem()->text() : QString(); }
    // QPushButton::click() runs the connected slots before it returns, so results can be checked
    // on the next line. The name must be that of a push button in the dialog, because the lookup
    // result is used directly.
    void click(const char* name) { dialog_->findChild<QPushButton*>(name)->click(); }
    // Only fills the fields; nothing is stored until a test clicks c716.
    void type(const QString& option, const QString& value) {
        option_->setText(option);
        value_->setText(value);
    }

    HeadlessUiHost ui_{true};
    fs::path dir_;
    fs::path program_;
    fs::path engine_;
    std::unique_ptr<InitFilesDialogWindow> dialog_;
    QListWidget* list_ = nullptr;
    QLineEdit* option_ = nullptr;
    QLineEdit* value_ = nullptr;
};

TEST_F(InitFilesDialogTest, OpensOnTheProgramFileWithItsFirstLineChosen) {
    EXPECT_EQ(dialog_->windowTitle(), "Initialization File Settings");
    auto* programFile = dialog_->findChild<QRadioButton*>("c900");
    ASSERT_NE(programFile, nullptr);
    EXPECT_EQ(programFile->text(), "VELMIX.INI");
    EXPECT_TRUE(programFile->isChecked());
    EXPECT_EQ(lines(), (QStringList{"AutoSave=5", "BaseOctave=2", "RewindAtEnd=0"}));
    EXPECT_EQ(selectedLine(), "AutoSave=5");
    EXPECT_EQ(option_->text(), "AutoSave");
    EXPECT_EQ(value_->text(), "5");
}

TEST_F(InitFilesDialogTest, ChoosingALineFillsTheFieldsAtTheFirstEquals) {
    type("Tempo", "a=b=c");
    click("c716");
    EXPECT_EQ(selectedLine(), "Tempo=a=b=c");
    // Moving to row 0 first replaces the typed text in the fields. Coming back then has to split
    // "Tempo=a=b=c" anew, at the first equals sign, into "Tempo" and "a=b=c"; otherwise the check
    // could pass on leftover text.
    list_->setCurrentRow(0);
    list_->setCurrentRow(lines().indexOf("Tempo=a=b=c"));
    EXPECT_EQ(option_->text(), "Tempo");
    EXPECT_EQ(value_->text(), "a=b=c");
}

TEST_F(InitFilesDialogTest, SetWritesAtOnceAndChoosesTheLine) {
    type("MaxUndoSteps", "64");
    click("c716");
    EXPECT_NE(fileText(program_).find("MaxUndoSteps=64"), std::string::npos);
    // The new option takes its sorted place between BaseOctave and RewindAtEnd instead of going to
    // the end.
    EXPECT_EQ(lines(), (QStringList{"AutoSave=5", "BaseOctave=2", "MaxUndoSteps=64", "RewindAtEnd=0"}));
    EXPECT_EQ(selectedLine(), "MaxUndoSteps=64");
    EXPECT_EQ(option_->text(), "MaxUndoSteps");
    EXPECT_EQ(value_->text(), "64");
    EXPECT_TRUE(ui_.beeps().empty());
}

// An option name is refused when it is empty or blank, holds an equals sign, or starts like a
// section header or a comment. Written out, "a=b" with value 1 would read back as option "a" with
// value "b=1".
TEST_F(InitFilesDialogTest, ABadOptionIsRefusedWithABeepAndNothingWritten) {
    const std::string before = fileText(program_);
    const struct {
        const char* option;
        const char* value;
    } cases[] = {
        {"", "1"}, {"   ", "1"}, {"a=b", "1"}, {"[Tools]", "1"}, {";note", "1"},
    };
    size_t beeps = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        type(QString::fromUtf8(c.option), QString::fromUtf8(c.value));
        click("c716");
        // The host keeps adding up its beeps, so the expected count grows by exactly one per case.
        EXPECT_EQ(ui_.beeps().size(), ++beeps);
        EXPECT_EQ(fileText(program_), before);
        EXPECT_EQ(option_->text(), QString::fromUtf8(c.option));   // kept for mending
        EXPECT_EQ(lines().size(), 3);
    }
}

TEST_F(InitFilesDialogTest, DeleteChoosesTheLineBefore) {
    // Rows follow the sorted list: 0 is AutoSave, 1 BaseOctave, 2 RewindAtEnd. Deleting row 2 must
    // leave row 1 chosen, with its text in the fields.
    list_->setCurrentRow(2);   // RewindAtEnd
    click("c288");
    EXPECT_EQ(fileText(program_).find("RewindAtEnd"), std::string::npos);
    EXPECT_EQ(lines(), (QStringList{"AutoSave=5", "BaseOctave=2"}));
    EXPECT_EQ(selectedLine(), "BaseOctave=2");
    EXPECT_EQ(option_->text(), "BaseOctave");
    EXPECT_EQ(value_->text(), "2");
    EXPECT_NE(fileText(program_).find("Tool0=x;y"), std::string::npos);   // other sections stay
}

TEST_F(InitFilesDialogTest, DeleteWithNothingChosenBeepsAndChangesNothing) {
    // Row -1 leaves the list without a current item, which must also empty the Option field.
    list_->setCurrentRow(-1);
    EXPECT_TRUE(option_->text().isEmpty());
    const std::string before = fileText(program_);
    click("c288");
    EXPECT_EQ(ui_.beeps().size(), 1u);
    EXPECT_EQ(fileText(program_), before);
    EXPECT_EQ(lines().size(), 3);
}

TEST_F(InitFilesDialogTest, TheOtherFileShowsItsOwnSection) {
    dialog_->findChild<QRadioButton*>("c901")->setChecked(true);
    EXPECT_EQ(lines(), QStringList{"MidiIn=1"});
    EXPECT_EQ(option_->text(), "MidiIn");
    type("MidiOut", "2");
    click("c716");
    // The new line must directly follow MidiIn inside [Options]. The next check makes sure that
    // the program file did not receive it.
    EXPECT_NE(fileText(engine_).find("[Options]\nMidiIn=1\nMidiOut=2"), std::string::npos);
    EXPECT_EQ(fileText(program_).find("MidiOut"), std::string::npos);
    dialog_->findChild<QRadioButton*>("c900")->setChecked(true);
    EXPECT_EQ(lines().size(), 3);
    EXPECT_EQ(selectedLine(), "AutoSave=5");
}

TEST_F(InitFilesDialogTest, LeavingTheOptionFieldFindsItsLine) {
    dialog_->activateWindow();
    // Focus changes reach the fields only in an active window, so the test can't go on without
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    option_->setFocus();
    processPendingEvents();
    // The spelling differs in case from the stored "BaseOctave". On leaving the field the line is
    // still found and its value 2 replaces "typed", while the option text stays as it was entered.
    option_->setText("baseoctave");
    value_->setText("typed");
    value_->setFocus();   // the Option field loses the focus
    processPendingEvents();
    EXPECT_EQ(selectedLine(), "BaseOctave=2");
    EXPECT_EQ(option_->text(), "baseoctave");
    EXPECT_EQ(value_->text(), "2");
}

}  // namespace
