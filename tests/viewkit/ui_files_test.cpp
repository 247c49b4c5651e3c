// Every dialog layout loads and holds a control of the right class for each
// field its command binds, in the fields' tab order.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUiLoader>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/binding.h"
#include "core/file_info.h"
#include "core/text_forms.h"
#include "editing/filter.h"
#include "editing/history_dialog.h"
#include "editing/quantize.h"
#include "editing/transforms.h"
#include "core/command_dispatch.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "mxl/value_prompt.h"
#include "realtime/midi_settings.h"
#include "realtime/transport_commands.h"
#include "tests/mxl/scoped_settings.h"
#include "tests/shell/qt_test_env.h"
#include "tests/viewkit/dialog_harness.h"
#include "viewkit/dialog_runner.h"

namespace {

// Another part of the program owns this layout and its test.
const std::set<std::string> kNotCovered = {"MIDIDEVICES"};

const QString kSourceFolder = QStringLiteral(LUMENO_TEST_DATA "/../../resources/dialogs");

// The dialogs of expectedLayouts(), named here because the cases are made
// before the program's tables exist.
const std::vector<std::string> kCoveredNames = {
    "ASKVALUE", "AUTOSAVE",    "CHANNELTABLE", "CLOCK",      "CONTFILL",   "EVTFILT",   "FILEINFO",
    "FILEOPTIONS", "FITTOTIME", "LENGTH",      "METRO",      "MIDIIN",     "MIDIOUTLITE", "MIDITHRU",
    "NEW",      "QUANTIZELITE", "RECORDFILTER", "RECORDMODE", "RETROGRADE", "SHUTTLE",   "SLIDE",
    "TIMEBASE", "TIMEFORMAT",  "TRANSPOSE",    "UNDO",       "VELOCITYSCALE",
};

enum class Want { lineEdit, multiLine, checkBox, radio, comboBox, listBox, label, button, anyWidget };

struct Control {
    int id;
    Want want;
    int group = 0;   // radio buttons: the group's first button (0 in a dialog with one group)
};

struct DialogLayout {
    std::string title;
    std::vector<Control> fields;   // in tab order
    std::vector<Control> others;   // buttons and displays, in no particular order
    bool help = false;
    std::vector<int> tabOrder = {};   // when the fields' order is not the tab order
};

Want wantedFor(const BindingEntry& e) {
    switch (e.kind) {
    case kBindCheckBox: return Want::checkBox;
    case kBindRadioGroup: return Want::radio;
    case kBindTrackList: return e.bound1 == 1 ? Want::listBox : Want::comboBox;
    case kFormMultiLine: return Want::multiLine;
    case kBindOwnControl18: return Want::anyWidget;
    default: return Want::lineEdit;
    }
}

// A binding table as controls; a radio group is one control per button.
std::vector<Control> controlsOf(std::span<const BindingEntry> table, const std::map<int, Want>& overrides = {}) {
    std::vector<Control> controls;
    for (const BindingEntry& e : table) {
        if (e.kind == kBindRadioGroup) {
            for (int id = e.bound1; id <= e.bound2; ++id) controls.push_back({id, Want::radio, e.bound1});
            continue;
        }
        const auto own = overrides.find(e.controlId);
        controls.push_back({e.controlId, own != overrides.end() ? own->second : wantedFor(e)});
    }
    return controls;
}

std::vector<Control> settingsControls(int16_t commandId) {
    std::vector<BindingEntry> table = settingsBindingTable(commandId);
    return controlsOf(table);
}

std::vector<Control> from(std::initializer_list<Control> list) { return list; }

DialogLayout layout(std::string title, std::vector<Control> fields, std::vector<Control> others = {},
                    bool help = false) {
    return {std::move(title), std::move(fields), std::move(others), help};
}

// The layouts by dialog name. Where the program has the binding table, the
// fields come from it.
std::map<std::string, DialogLayout> expectedLayouts() {
    namespace sc = settings_commands;
    std::map<std::string, DialogLayout> layouts;
    const std::vector<Control> filterButtons = {{filter_controls::kEverything, Want::button},
                                                {filter_controls::kNothing, Want::button}};
    layouts["EVTFILT"] = layout("Event Filter", controlsOf(filterBindingTable(FILTER_LIMIT)), filterButtons);
    // The table keeps the kinds' boxes first; the dialog goes row by row, each
    // kind's box before its ranges.
    const std::vector<std::vector<int>> kindRanges = {{0, 1, 2}, {3, 4}, {5, 6}, {7, 13}, {8}, {9}};
    std::vector<int>& filterTabs = layouts["EVTFILT"].tabOrder;
    for (size_t kind = 0; kind < kindRanges.size(); ++kind) {
        filterTabs.push_back(filter_controls::kFirstInclude + int(kind));
        for (int r : kindRanges[kind])
            for (int first : {filter_controls::kFirstExclude, filter_controls::kFirstMin, filter_controls::kFirstMax})
                filterTabs.push_back(first + r);
    }
    for (int r : {kRangeChannel, kRangeBeat, kRangeTick})
        for (int first : {filter_controls::kFirstMin, filter_controls::kFirstMax}) filterTabs.push_back(first + r);
    for (int kind = kFilterSysx; kind <= kFilterMci; ++kind) filterTabs.push_back(filter_controls::kFirstInclude + kind);
    layouts["QUANTIZELITE"] = layout("Quantize",
                               controlsOf(quantizeBindings(), {{quantize_controls::kResolution, Want::comboBox}}));
    layouts["SLIDE"] = layout("Slide", controlsOf(slideBindings()));
    layouts["TRANSPOSE"] = layout("Transpose", controlsOf(transposeBindings()));
    layouts["LENGTH"] = layout("Length", controlsOf(lengthBindings()));
    layouts["RETROGRADE"] = layout("Retrograde", controlsOf(retrogradeBindings()));
    layouts["VELOCITYSCALE"] = layout("Velocity Scale", controlsOf(velocityScaleBindings()));
    layouts["CONTFILL"] = layout("Insert Series of Controllers",
                           from({{32533, Want::lineEdit}, {32534, Want::lineEdit}, {111, Want::comboBox},
                                 {112, Want::lineEdit}, {113, Want::lineEdit}, {114, Want::lineEdit}}));
    layouts["FITTOTIME"] = layout("Fit to Time",
                            from({{32533, Want::lineEdit}, {32534, Want::lineEdit}, {111, Want::lineEdit},
                                  {112, Want::radio}, {113, Want::radio}}),
                            from({{114, Want::button}}));

    // File Info: the fields its request fills, the path shown as a text.
    DialogLayout info = layout("File Info", {}, from({{5776, Want::button}, {289, Want::button}}), true);
    const std::map<int, Want> infoKinds = {{702, Want::label}, {111, Want::multiLine}, {5136, Want::checkBox}};
    std::vector<std::pair<int, Want>> infoFields;
    for (const auto& [key, value] : fileInfoRequest(FileInfo{}, "song.wrk").values) {
        if (key.size() < 2 || key[0] != 'c' || key.find('.') != std::string::npos) continue;
        const int id = std::stoi(key.substr(1));
        const auto kind = infoKinds.find(id);
        (id == 702 ? info.others : info.fields).push_back({id, kind != infoKinds.end() ? kind->second : Want::lineEdit});
    }
    // The request is keyed by name; the tab order is the dialog's own.
    const std::vector<int> infoOrder = {109, 117, 108, 113, 115, 114, 111, 5136};
    std::sort(info.fields.begin(), info.fields.end(), [&](const Control& a, const Control& b) {
        return std::find(infoOrder.begin(), infoOrder.end(), a.id) < std::find(infoOrder.begin(), infoOrder.end(), b.id);
    });
    layouts["FILEINFO"] = info;

    layouts["UNDO"] = layout("Undo History", from({{std::stoi(kHistoryList + 1), Want::listBox}}),
                       from({{101, Want::button}}));
    layouts["NEW"] = layout("New", from({{702, Want::listBox}}));
    layouts["FILEOPTIONS"] = layout("File Options", from({{900, Want::radio}, {901, Want::radio}, {5776, Want::checkBox}}));
    layouts["AUTOSAVE"] = layout("Auto Save", from({{32535, Want::lineEdit}, {5776, Want::lineEdit}}));
    layouts["ASKVALUE"] = layout("Value", from({{257, Want::lineEdit}}), from({{256, Want::label}}), true);

    layouts["RECORDMODE"] = layout("Recording Mode", from({{900, Want::radio}, {901, Want::radio}, {902, Want::radio},
                                                     {32533, Want::lineEdit}, {32534, Want::lineEdit}}));
    layouts["SHUTTLE"] = layout("Auto Shuttle", from({{2080, Want::checkBox}, {1004, Want::lineEdit}, {2081, Want::checkBox},
                                                {1005, Want::lineEdit}, {2082, Want::checkBox}}));

    layouts["METRO"] = layout("Metronome", settingsControls(sc::kMetronome));
    layouts["MIDITHRU"] = layout("MIDI Thru/Mapping", settingsControls(sc::kMidiThru));
    layouts["MIDIIN"] = layout("MIDI In", settingsControls(sc::kMidiIn));
    layouts["MIDIOUTLITE"] = layout("MIDI Out", settingsControls(sc::kMidiOut));
    layouts["RECORDFILTER"] = layout("Record Filter", settingsControls(sc::kRecordFilter));
    layouts["CHANNELTABLE"] = layout("Channel-to-Track Mapping", settingsControls(sc::kChannelTable),
                               from({{5152, Want::button}}));
    layouts["TIMEBASE"] = layout("Timebase", settingsControls(sc::kTimebase));
    layouts["TIMEFORMAT"] = layout("Time Format", settingsControls(sc::kTimeFormat));
    layouts["CLOCK"] = layout("Clock", settingsControls(sc::kClock));
    return layouts;
}

// ---- loading ----------------------------------------------------------------

std::unique_ptr<QWidget> loadLayout(const std::string& name) {
    qtTestApp();
    const QString built = QStringLiteral(":/dialogs/%1.ui").arg(QString::fromStdString(name));
    QFile file(QFile::exists(built) ? built : kSourceFolder + "/" + QString::fromStdString(name) + ".ui");
    if (!file.open(QFile::ReadOnly)) return nullptr;
    QUiLoader loader;
    return std::unique_ptr<QWidget>(loader.load(&file));
}

QString controlName(int id) { return QStringLiteral("c%1").arg(id); }

bool hasClass(QWidget* w, Want want) {
    switch (want) {
    case Want::lineEdit: return qobject_cast<QLineEdit*>(w) != nullptr;
    case Want::multiLine: return qobject_cast<QPlainTextEdit*>(w) != nullptr;
    case Want::checkBox: return qobject_cast<QCheckBox*>(w) != nullptr;
    case Want::radio: return qobject_cast<QRadioButton*>(w) != nullptr;
    case Want::comboBox: return qobject_cast<QComboBox*>(w) != nullptr;
    case Want::listBox: return qobject_cast<QListWidget*>(w) != nullptr;
    case Want::label: return qobject_cast<QLabel*>(w) != nullptr;
    case Want::button: return qobject_cast<QPushButton*>(w) != nullptr;
    case Want::anyWidget: return true;
    }
    return false;
}

std::vector<std::string> layoutFiles() {
    std::vector<std::string> names;
    for (const QString& file : QDir(kSourceFolder).entryList({"*.ui"}, QDir::Files, QDir::Name))
        names.push_back(file.chopped(3).toStdString());
    return names;
}

class UiFiles : public ::testing::TestWithParam<std::string> {};

TEST(UiFilesList, EveryLayoutHasItsExpectationsAndEveryExpectationItsLayout) {
    const std::map<std::string, DialogLayout> layouts = expectedLayouts();
    const std::vector<std::string> files = layoutFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& name : files) {
        if (kNotCovered.count(name)) continue;
        EXPECT_TRUE(layouts.count(name)) << name << ".ui has no expectations";
    }
    std::vector<std::string> named;
    for (const auto& [name, layout] : layouts) {
        named.push_back(name);
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name << ".ui is missing";
    }
    EXPECT_EQ(named, kCoveredNames);
}

TEST_P(UiFiles, LoadsAsADialogWithItsCaptionAndButtons) {
    const DialogLayout layout = expectedLayouts().at(GetParam());
    const std::unique_ptr<QWidget> dialog = loadLayout(GetParam());
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(qobject_cast<QDialog*>(dialog.get()), nullptr);
    EXPECT_EQ(dialog->objectName().toStdString(), GetParam());
    EXPECT_EQ(dialog->windowTitle().toStdString(), layout.title);

    auto* ok = dialog->findChild<QPushButton*>("c1");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_NE(dialog->findChild<QPushButton*>("c2"), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("c9") != nullptr, layout.help);
}

TEST_P(UiFiles, HoldsAControlOfTheRightClassForEveryField) {
    const DialogLayout layout = expectedLayouts().at(GetParam());
    const std::unique_ptr<QWidget> dialog = loadLayout(GetParam());
    ASSERT_NE(dialog, nullptr);
    for (const std::vector<Control>* list : {&layout.fields, &layout.others}) {
        for (const Control& c : *list) {
            const QList<QWidget*> found = dialog->findChildren<QWidget*>(controlName(c.id));
            ASSERT_EQ(found.size(), 1) << "c" << c.id;
            EXPECT_TRUE(hasClass(found[0], c.want)) << "c" << c.id << " is a " << found[0]->metaObject()->className();
        }
    }
}

TEST_P(UiFiles, TabsThroughTheFieldsInTheirOrder) {
    const DialogLayout layout = expectedLayouts().at(GetParam());
    const std::unique_ptr<QWidget> dialog = loadLayout(GetParam());
    ASSERT_NE(dialog, nullptr);
    std::vector<int> order = layout.tabOrder;
    if (order.empty())
        for (const Control& c : layout.fields) order.push_back(c.id);
    EXPECT_EQ(order.size(), layout.fields.size());
    std::vector<QWidget*> fields;
    for (int id : order)
        if (QWidget* w = dialog->findChild<QWidget*>(controlName(id))) fields.push_back(w);
    ASSERT_EQ(fields.size(), order.size());
    if (fields.empty()) return;

    std::vector<QWidget*> visited{fields[0]};
    for (QWidget* w = fields[0]->nextInFocusChain(); w != fields[0]; w = w->nextInFocusChain())
        if (std::find(fields.begin(), fields.end(), w) != fields.end()) visited.push_back(w);
    std::vector<std::string> names, expected;
    for (QWidget* w : visited) names.push_back(w->objectName().toStdString());
    for (QWidget* w : fields) expected.push_back(w->objectName().toStdString());
    EXPECT_EQ(names, expected);
}

// Buttons of one group share a parent that holds no other radio button, so
// that checking one unchecks exactly the others of its group.
TEST_P(UiFiles, RadioGroupsAreExclusiveAmongThemselves) {
    const DialogLayout layout = expectedLayouts().at(GetParam());
    const std::unique_ptr<QWidget> dialog = loadLayout(GetParam());
    ASSERT_NE(dialog, nullptr);
    std::map<int, std::set<QRadioButton*>> groups;
    for (const Control& c : layout.fields)
        if (c.want == Want::radio) groups[c.group].insert(dialog->findChild<QRadioButton*>(controlName(c.id)));
    for (const auto& [group, buttons] : groups) {
        ASSERT_FALSE(buttons.count(nullptr)) << "group " << group;
        QWidget* parent = (*buttons.begin())->parentWidget();
        std::set<QRadioButton*> siblings;
        for (QRadioButton* b : parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) siblings.insert(b);
        EXPECT_EQ(siblings, buttons) << "group " << group;
        for (QRadioButton* b : buttons) EXPECT_TRUE(b->autoExclusive()) << b->objectName().toStdString();
    }
}

TEST(UiFileInfo, HidesItsPrintButton) {
    const std::unique_ptr<QWidget> dialog = loadLayout("FILEINFO");
    ASSERT_NE(dialog, nullptr);
    QWidget* print = dialog->findChild<QWidget*>("c289");
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isHidden());
}

TEST_P(UiFiles, LabelsWithAMnemonicNameTheirField) {
    const std::unique_ptr<QWidget> dialog = loadLayout(GetParam());
    ASSERT_NE(dialog, nullptr);
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->text().contains('&')) continue;
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
    }
}

// ---- the commands' own requests ------------------------------------------------

// Every dialog the commands run, as they ask for it: the request a command
// hands its UI host, caught by a headless host that cancels it.
class CommandRequests : public ::testing::Test {
protected:
    void SetUp() override {
        engOpen();
        songContext() = SongContext{};
        songContext().song = engNewSong(0);
        songContext().selection = &songContext().trackViewSelection;
        setUiHost(&host);
        registerQuantizeCommands();
        registerTransformCommands();
        registerMidiSettingsCommands();
    }
    void TearDown() override {
        clearCommandHandlers();
        clearHistory();
        setUiHost(nullptr);
        engClose();
        songContext() = SongContext{};
    }

    void menuCommand(std::string_view name) {
        const BuiltinEntry* entry = findBuiltinByName(name);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_NE(entry->handler, nullptr) << name;
        runBuiltin(*entry, 1, nullptr, nullptr, nullptr);
    }

    // Runs the request in the program's runner; true when its dialog came up.
    static bool shownByRunner(const DialogRequest& request) {
        qtTestApp();
        bool shown = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (!dialog || !dialog->isVisible() || dialog->objectName().toStdString() != request.name) continue;
                shown = true;
                dialog->reject();
            }
        });
        runUiDialog(request, nullptr);
        return shown;
    }

    HeadlessUiHost host{true};
};

TEST_F(CommandRequests, EveryCommandsDialogRunsInItsLayout) {
    for (int index : {FILTER_LIMIT, FILTER_SEARCH, FILTER_REPLACE}) showFilterDialog(index);
    for (const char* name : {"EditQuantize", "EditSlide", "EditTranspose", "EditLength", "EditRetrograde",
                             "EditVelocityScale"})
        menuCommand(name);
    for (int16_t command = 801; command <= 809; ++command) runSettingsCommand(command);
    for (int16_t command : {205, 207}) runTransportCommand(command);
    runHistoryDialog();
    fileOptions();
    autoSaveSettings();
    int32_t value = 5;
    askPromptedValue({.title = "Value", .label = "&Number:", .form = 1, .low = 1, .high = 10}, &value);
    std::vector<DialogRequest> requests = host.dialogs();
    requests.push_back(fileInfoRequest(FileInfo{}, "song.wrk"));

    std::set<std::string> names;
    for (const DialogRequest& request : requests) {
        names.insert(request.name);
        EXPECT_TRUE(shownByRunner(request)) << request.name;
    }
    EXPECT_EQ(names.size(), 23u);
}

// ---- the settings dialogs in the runner ------------------------------------------

class SettingsDialogs : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        settings_.emplace("[Orvane]\n");
    }
    void TearDown() override {
        settings_.reset();
        DialogFixture::TearDown();
    }
    static int32_t param(int index) { return engGetSongParam(song(), index); }

private:
    std::optional<ScopedSettings> settings_;
};

TEST_F(SettingsDialogs, MidiThruWithAutoLeavesOnlyTheLocalOnPortEditable) {
    host.actions.push_back([](QDialog* d) {
        const auto manualFieldsEnabled = [d](bool enabled) {
            for (int id = 4116; id <= 4119; ++id) EXPECT_EQ(control(d, id)->isEnabled(), enabled) << "c" << id;
            EXPECT_EQ(control(d, 5776)->isEnabled(), !enabled);
        };
        QTest::mouseClick(control<QRadioButton>(d, 4370), Qt::LeftButton);
        manualFieldsEnabled(false);
        QTest::mouseClick(control<QRadioButton>(d, 4369), Qt::LeftButton);
        manualFieldsEnabled(true);
        QTest::mouseClick(control<QRadioButton>(d, 4370), Qt::LeftButton);
        typeInto(control(d, 5776), "4");
        pressOk(d);
    });
    runSettingsCommand(settings_commands::kMidiThru);
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(param(7), 2);
    EXPECT_EQ(readSetting(IntSetting{.section = kMainSection, .key = "LocalOnPort"}), 4);
}

TEST_F(SettingsDialogs, MidiOutLocateDelayFollowsItsCheckBox) {
    engSetSongParam(song(), 4, 0);
    host.actions.push_back([](QDialog* d) {
        EXPECT_FALSE(control(d, 2323)->isEnabled());
        QTest::mouseClick(control<QCheckBox>(d, 2322), Qt::LeftButton);
        EXPECT_TRUE(control(d, 2323)->isEnabled());
        typeInto(control(d, 2323), "12");
        pressOk(d);
    });
    runSettingsCommand(settings_commands::kMidiOut);
    EXPECT_EQ(param(4), 1);
    EXPECT_EQ(param(29), 12);
}

TEST_F(SettingsDialogs, RecordFilterWithOnlyNoteUnchecked) {
    engSetSongParam(song(), 28, 127);
    host.actions.push_back([](QDialog* d) {
        // On the box itself: the control is as wide as its group.
        QCheckBox* note = control<QCheckBox>(d, 5392);
        QTest::mouseClick(note, Qt::LeftButton, {}, QPoint(4, note->height() / 2));
        pressOk(d);
    });
    runSettingsCommand(settings_commands::kRecordFilter);
    EXPECT_EQ(param(28), 124);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, UiFiles, ::testing::ValuesIn(kCoveredNames),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
