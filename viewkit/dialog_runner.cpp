/*
 * Shows a dialog described by string pairs and returns its values in the same form. A key "c<n>"
 * holds the value of the control named c<n> in the layout, and "c<n>.<property>" describes that
 * control. runUiDialog() loads the layout and gives it to a DialogSession: prepare() matches,
 * fills and connects the controls, and run() may follow only when it succeeds. While the dialog is
 * open, an event filter handles stepping, time keys and played notes, rules link the controls, and
 * OK goes through the request's check. Problems with a layout are reported on stderr.
 */
#include "viewkit/dialog_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QUiLoader>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/binding.h"
#include "core/command_dispatch.h"
#include "core/pitch.h"
#include "core/song_context.h"
#include "core/text_forms.h"
#include "core/value_step.h"
#include "engine/engine.h"
#include "mxl/value_prompt.h"
#include "shell/qt_ui_host.h"
#include "shell/semi_static.h"
#include "shell/startup.h"
#include "viewkit/chk_bit.h"
#include "viewkit/midi_pitch_input.h"
#include "viewkit/spin_ctrl.h"
#include "viewkit/track_list.h"

namespace {

// These three are control numbers: a layout names its buttons c1, c2 and c9, and prepareButtons()
// connects those that exist.
constexpr int kOkControl = 1;
constexpr int kCancelControl = 2;
constexpr int kHelpControl = 9;
constexpr int kUnknownKind = -1;
// The largest unsigned 16-bit number, used when neither the fill rule nor a bound sets a limit.
constexpr int kLargestFill = 65535;
constexpr int kValuePromptField = 257;

// Shared by all dialogs and empty until setPositionPicker() is called; F5 in a time field then
// just selects the text.
PositionPicker gPositionPicker;

// ---- loading ------------------------------------------------------------------------

class LayoutLoader : public QUiLoader {
public:
    // QUiLoader cannot build these three classes by itself, so they are made here and the rest is
    // left to it. The object name has to be set by hand, because controls are looked up by it.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* widget = nullptr;
        if (className == QLatin1String("ChkBit"))
            widget = new ChkBit(parent);
        else if (className == QLatin1String("SpinCtrl"))
            widget = new SpinCtrl(nullptr, parent);
        else if (className == QLatin1String("SemiStatic"))
            widget = new SemiStatic(parent);
        else
            return QUiLoader::createWidget(className, parent, name);
        widget->setObjectName(name);
        return widget;
    }
};

// The object name of a widget and its key in the request are the same text, so one number leads to
// both.
QString controlName(int id) { return QStringLiteral("c%1").arg(id); }
std::string controlKey(int id) { return "c" + std::to_string(id); }

// "c123" → 123; 0 for anything else.
int controlNumber(const std::string& key) {
    // At most six digits are taken, so the number cannot overflow. Property keys such as
    // "c12.form" also give 0, which is how collectFields() passes over them, and control number 0
    // cannot be used.
    if (key.size() < 2 || key[0] != 'c' || key.size() > 7) return 0;
    int number = 0;
    for (size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return 0;
        number = number * 10 + (key[i] - '0');
    }
    return number;
}

// The whole text must be a number, blanks around it aside: " 12 " gives 12, while "12a", an empty
// text or a number too large for int gives nothing.
std::optional<int> readInt(const std::string& text) {
    bool ok = false;
    const int value = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Kinds that get stepping, a spin control and key filtering. Kinds 0, 6 and 7 also live in a line
// edit but are left out, so their keys go straight to the widget.
bool isValueKind(int kind) { return (kind >= 1 && kind <= 5) || (kind >= 8 && kind <= 13); }
bool isTimeKind(int kind) { return kind == kFormMbt || kind == kFormSmpte || kind == kFormTime; }
bool isLineEditKind(int kind) { return kind >= 0 && kind <= 13; }

// Has to name a widget for every kind that widgetFits() can refuse, because the caller prints the
// result with %s.
const char* kindNeeds(int kind, int bound1) {
    if (isLineEditKind(kind)) return "QLineEdit or an editable QComboBox";
    if (kind == kFormMultiLine) return "QPlainTextEdit";
    if (kind == kBindCheckBox) return "QCheckBox";
    if (kind == kBindRadioGroup) return "QRadioButton";
    if (kind == kBindTrackList) return bound1 == 1 ? "QListWidget" : "QComboBox";
    return nullptr;
}

bool isEditableDropDown(QWidget* widget) {
    auto* combo = qobject_cast<QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool widgetFits(QWidget* widget, int kind, int bound1) {
    // An editable drop-down is a field with a list of texts to choose from.
    if (isLineEditKind(kind)) return qobject_cast<QLineEdit*>(widget) || isEditableDropDown(widget);
    // Wider than the message of kindNeeds(): a multi-line text may also sit in a one-line edit,
    // and below a ChkBit may stand in for a check box.
    if (kind == kFormMultiLine) return qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QLineEdit*>(widget);
    if (kind == kBindCheckBox) return qobject_cast<QCheckBox*>(widget) || qobject_cast<ChkBit*>(widget);
    if (kind == kBindRadioGroup) return qobject_cast<QRadioButton*>(widget);
    if (kind == kBindTrackList)
        return bound1 == 1 ? qobject_cast<QListWidget*>(widget) != nullptr : qobject_cast<QComboBox*>(widget) != nullptr;
    // Other kinds, kUnknownKind among them, accept any widget; setValue() and resultOf() then go
    // by the widget's class.
    return true;
}

// The first line holding exactly the text; -1 when none does.
int lineOfText(const QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == text) return row;
    return -1;
}

// The stored text marks a line break with kLineBreakMark, the edit needs real line ends.
// multiLineValue() turns them back, so an unedited text with marks returns unchanged.
QString multiLineShown(const std::string& text) {
    return QString::fromStdString(text).replace(QString::fromUtf8(kLineBreakMark.data(), int(kLineBreakMark.size())),
                                                QStringLiteral("\n"));
}
std::string multiLineValue(const QString& text) {
    QString marked = text;
    marked.replace(QStringLiteral("\n"), QString::fromUtf8(kLineBreakMark.data(), int(kLineBreakMark.size())));
    return marked.toStdString();
}

// ---- one run of a dialog --------------------------------------------------------------

struct Field {
    int id = 0;
    int kind = kUnknownKind;
    int16_t bound1 = 0;
    int16_t bound2 = 0;
    // Can be null for a radio group, which works through buttons instead.
    QWidget* widget = nullptr;
    std::vector<QRadioButton*> buttons;   // radio group: bound1..bound2, missing ones null
    std::string initial;                  // the value the run started with
    bool byText = false;                  // a list's value is its line's text
};

struct FillRule {
    QPushButton* button = nullptr;
    std::vector<QLineEdit*> targets;
    int largest = kLargestFill;
    // Clicking the button can take the focus away, so the target that last had it is remembered to
    // start the filling there.
    QPointer<QLineEdit> lastFocused;
};

// Holds both "enabled" and "enabledWhen" of one target, so that the two cannot undo each other.
struct EnableRule {
    QWidget* target = nullptr;
    std::vector<QAbstractButton*> sources;
    bool alwaysOff = false;
};

// One showing of one dialog. The request is kept by reference and the dialog by plain pointer, so
// both must outlive the session.
class DialogSession : public QObject {
public:
    DialogSession(const DialogRequest& request, QDialog* dialog)
        : request_(request), dialog_(dialog), pitchInput_([this](int key) { pitchPlayed(key); }) {}

    bool prepare();
    DialogResult run();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A missing key and an empty value look the same here; use has() where the difference counts,
    // as for ".items".
    std::string value(const std::string& key) const {
        const auto it = request_.values.find(key);
        return it == request_.values.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return request_.values.count(key) != 0; }

    bool collectFields();
    void fill(Field& field);
    void setValue(Field& field, const std::string& text);
    void setValues(const std::string& lines);
    void connectField(Field& field);
    void prepareRules();
    void addEnableRule(QWidget* target, bool alwaysOff, const std::string& text);
    void addSetsRule(QWidget* target, const std::string& lines);
    void addFillRule(QWidget* target, int id, const std::string& text);
    void addEndRule(QWidget* target, int id, const std::string& text);
    void prepareButtons();
    void focusControl(const std::string& key);
    void pressOk();
    std::map<std::string, std::string> fieldValues() const;
    std::string resultOf(const Field& field) const;

    Field* fieldOfWidget(QObject* widget);
    FormContext contextOf(const Field& field) const;
    void step(Field& field, char key);
    bool fieldKey(Field& field, QKeyEvent* event);
    bool timeHotKey(Field& field, QKeyEvent* event);
    void showTime(Field& field, uint32_t time);
    void normaliseTime(Field& field);
    void pitchPlayed(int key);
    void fillNumbers(FillRule& rule);
    void updateEnabled();
    void showHelp() const;

    const DialogRequest& request_;
    QDialog* dialog_;
    // Complete before anything is connected. Spin controls keep a field's number and look it up
    // here.
    std::map<int, Field> fields_;
    std::vector<EnableRule> enableRules_;
    // Held by pointer because each button's click handler keeps the address of its rule, which
    // must not move when the vector grows.
    std::vector<std::unique_ptr<FillRule>> fillRules_;
    MidiPitchInput pitchInput_;
    QPointer<QLineEdit> pitchField_;   // the field the played notes go to
};

// The order counts: fields are collected before they are filled, and filled before the rules,
// whose first updateEnabled() reads the check states just set.
bool DialogSession::prepare() {
    if (!collectFields()) return false;
    // Without a title in the request the one in the layout stays.
    if (has("title")) dialog_->setWindowTitle(QString::fromStdString(value("title")));
    for (auto& [id, field] : fields_) {
        fill(field);
        connectField(field);
    }
    prepareRules();
    prepareButtons();
    return true;
}

// Every control of the request found in the layout, checked against its kind.
bool DialogSession::collectFields() {
    // A misfit does not stop the loop, so one run reports all of them before the dialog is
    // refused.
    bool fits = true;
    const std::string name = request_.name;
    for (const auto& [key, text] : request_.values) {
        const int id = controlNumber(key);
        if (id == 0) continue;
        Field field;
        field.id = id;
        field.initial = text;
        // The one-value prompt names its field's kind and bounds without the control.
        const std::string described = name == kValuePromptDialog && id == kValuePromptField ? "" : key + ".";
        // For c5 this reads "c5.form", "c5.bound1" and "c5.bound2". For the prompt's field the
        // prefix is empty, and "kind", "bound1" and "bound2" are read instead.
        if (const auto kind = readInt(value(described + "form"))) field.kind = *kind;
        if (described.empty()) field.kind = readInt(value("kind")).value_or(kUnknownKind);
        field.bound1 = int16_t(readInt(value(described + "bound1")).value_or(0));
        field.bound2 = int16_t(readInt(value(described + "bound2")).value_or(0));
        field.byText = value(key + ".byText") == "1";
        field.widget = dialog_->findChild<QWidget*>(controlName(id));
        if (field.kind == kBindRadioGroup) {
            // The bounds of a radio group are the control numbers of its first and last button,
            // and its value is the offset: with 20..22, c21 is value 1. At most 256 buttons are
            // taken.
            for (int button = field.bound1; button <= field.bound2 && button - field.bound1 < 256; ++button) {
                QWidget* widget = dialog_->findChild<QWidget*>(controlName(button));
                auto* radio = qobject_cast<QRadioButton*>(widget);
                if (!radio) {
                    std::fprintf(stderr, "lumeno: dialog %s: button c%d of the radio group c%d is %s\n", name.c_str(),
                                 button, id, widget ? "not a QRadioButton" : "missing");
                    fits = false;
                }
                // A missing button is kept as null so that the offsets of the others stay right.
                field.buttons.push_back(radio);
            }
        } else if (!field.widget) {
            std::fprintf(stderr, "lumeno: dialog %s: the layout has no control c%d\n", name.c_str(), id);
            // Unlike a misfit, a control absent from the layout is just dropped: the dialog still
            // runs and its result has no entry for that key.
            continue;
        } else if (!widgetFits(field.widget, field.kind, field.bound1)) {
            std::fprintf(stderr, "lumeno: dialog %s: control c%d is a %s, its kind %d needs a %s\n", name.c_str(), id,
                         field.widget->metaObject()->className(), field.kind, kindNeeds(field.kind, field.bound1));
            fits = false;
        }
        fields_[id] = std::move(field);
    }
    return fits;
}

// What a control holds before its value is set: a radio group's grouping,
// the lines of a list, a text's length limit.
void DialogSession::fill(Field& field) {
    const std::string key = controlKey(field.id);
    if (field.kind == kBindRadioGroup) {
        // Grouping here makes the buttons exclude each other even if the layout gives them
        // different parents. Their ids are the offsets used as the value.
        auto* group = new QButtonGroup(dialog_);
        group->setExclusive(true);
        for (size_t i = 0; i < field.buttons.size(); ++i)
            if (field.buttons[i]) group->addButton(field.buttons[i], int(i));
    }
    QWidget* w = field.widget;
    // Lines are replaced only if the request has the key; otherwise those of the layout stay. A
    // key with an empty value still counts and gives a single blank line.
    const bool ownLines = has(key + ".items");
    const QStringList lines = QString::fromStdString(value(key + ".items")).split(QLatin1Char('\n'));
    // bound2 is a buffer size that includes a closing zero: 5 allows four characters.
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && field.kind == kFormText && field.bound2 > 0)
        edit->setMaxLength(field.bound2 - 1);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (field.kind == kBindTrackList) {
            fillTrackList(list, -1);
        } else if (ownLines) {
            list->clear();
            list->addItems(lines);
        }
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (field.kind == kBindTrackList) {
            fillTrackList(combo, -1);
        } else if (ownLines) {
            combo->clear();
            combo->addItems(lines);
        }
    }
    // Comes last, because a row can be selected only once the lines are in.
    setValue(field, field.initial);
}

// Apart from radio groups, the widget's class decides how the value is shown. A text that is not a
// number counts as -1, which clears a check box and selects no line in a list.
void DialogSession::setValue(Field& field, const std::string& text) {
    int number = readInt(text).value_or(-1);
    if (field.kind == kBindRadioGroup) {
        // Qt does not let setChecked(false) clear the checked button of an exclusive group;
        // checking another one does that. A number outside the group therefore leaves the choice
        // as it was.
        for (size_t i = 0; i < field.buttons.size(); ++i)
            if (field.buttons[i]) field.buttons[i]->setChecked(int(i) == number);
        return;
    }
    QWidget* w = field.widget;
    // A one-line edit shows line breaks as their mark; a multi-line one breaks the lines.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(QString::fromStdString(text));
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        multi->setPlainText(multiLineShown(text));
    } else if (auto* box = qobject_cast<QAbstractButton*>(w); box && box->isCheckable()) {
        // Covers check boxes, radio buttons and checkable push buttons. ChkBit is a plain QWidget
        // and needs its own branch.
        box->setChecked(number > 0);
    } else if (auto* bit = qobject_cast<ChkBit*>(w)) {
        bit->setChecked(number > 0);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // The text replaces the number, so "12" is looked up as a line reading 12, not as row 12.
        if (field.byText) number = lineOfText(list, QString::fromStdString(text));
        list->setCurrentRow(number >= 0 && number < list->count() ? number : -1);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (field.byText) number = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
        // An editable drop-down takes the text as it is, whether or not it is among its lines. A
        // track list goes by index even then.
        if (combo->isEditable() && field.kind != kBindTrackList) combo->setEditText(QString::fromStdString(text));
        else combo->setCurrentIndex(number >= 0 && number < combo->count() ? number : -1);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(QString::fromStdString(text));
    } else if (auto* semi = qobject_cast<SemiStatic*>(w)) {
        semi->setText(QString::fromStdString(text));
    }
}

// A button that puts values into other controls: "c<n>=<value>" lines.
void DialogSession::setValues(const std::string& lines) {
    for (const QString& line : QString::fromStdString(lines).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so the value may contain more of them. A line without a
        // usable control number gives 0, which is not in fields_ and ends in the message below.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const int id = equals > 0 ? controlNumber(line.left(equals).trimmed().toStdString()) : 0;
        const auto field = fields_.find(id);
        if (field == fields_.end()) {
            std::fprintf(stderr, "lumeno: dialog %s: \"%s\" does not set a control of the dialog\n",
                         request_.name.c_str(), qPrintable(line));
            continue;
        }
        setValue(field->second, line.mid(equals + 1).toStdString());
    }
    updateEnabled();
}

void DialogSession::connectField(Field& field) {
    // Editable drop-downs are not line edits themselves, so they get neither the key filter nor a
    // spin control.
    if (auto* edit = qobject_cast<QLineEdit*>(field.widget); edit && isValueKind(field.kind)) {
        edit->installEventFilter(this);
        SpinCtrl* spin = SpinCtrl::attachTo(edit);
        const int id = field.id;
        connect(spin, &SpinCtrl::stepped, this, [this, id](int code) {
            // Codes 0 to 3 of the spin control become the step keys that the keyboard also sends
            // to step(); other codes are ignored.
            static constexpr char kKeys[] = {'+', '-', ']', '['};
            if (code >= 0 && code < 4) step(fields_.at(id), kKeys[code]);
        });
    }
    if (field.kind == kBindCheckBox && field.widget) field.widget->installEventFilter(this);
    if (field.kind == kBindTrackList && field.bound1 == 1) {
        // A double click on a track counts as OK, the request's check included.
        if (auto* list = qobject_cast<QListWidget*>(field.widget))
            connect(list, &QListWidget::itemDoubleClicked, this, &DialogSession::pressOk);
    }
    // Buttons have no signal for a double click, so eventFilter() has to watch for it.
    for (QRadioButton* radio : field.buttons)
        if (radio) radio->installEventFilter(this);
}

void DialogSession::prepareRules() {
    for (const auto& [key, text] : request_.values) {
        const size_t dot = key.find('.');
        if (dot == std::string::npos) continue;
        const int id = controlNumber(key.substr(0, dot));
        const std::string what = key.substr(dot + 1);
        // The target is looked up in the layout, not in fields_, so a rule can also be set on a
        // control that has no value of its own. Properties without a rule, such as "form" or
        // "items", pass through without effect.
        QWidget* target = id ? dialog_->findChild<QWidget*>(controlName(id)) : nullptr;
        if (!target) continue;
        if (what == "enabled" || what == "enabledWhen") addEnableRule(target, what == "enabled", text);
        else if (what == "sets") addSetsRule(target, text);
        else if (what == "fill") addFillRule(target, id, text);
        else if (what == "ends") addEndRule(target, id, text);
    }
    updateEnabled();
}

void DialogSession::addEnableRule(QWidget* target, bool alwaysOff, const std::string& text) {
    // Reuses the target's rule if the other key has made one, so it does not matter which of the
    // two comes first.
    auto rule = std::find_if(enableRules_.begin(), enableRules_.end(),
                             [&](const EnableRule& r) { return r.target == target; });
    if (rule == enableRules_.end()) rule = enableRules_.insert(enableRules_.end(), EnableRule{target, {}, false});
    if (alwaysOff) {
        // Only "0" switches the control off for good; other texts leave it to the sources.
        rule->alwaysOff = text == "0";
        return;
    }
    for (const QString& source : QString::fromStdString(text).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        auto* button = dialog_->findChild<QAbstractButton*>(source.trimmed());
        if (!button) {
            std::fprintf(stderr, "lumeno: dialog %s: %s is enabled by %s, which is not a button\n",
                         request_.name.c_str(), qPrintable(target->objectName()), qPrintable(source));
            // An unknown source is left out. If none remains the rule has no condition, and the
            // control is enabled.
            continue;
        }
        rule->sources.push_back(button);
        connect(button, &QAbstractButton::toggled, this, &DialogSession::updateEnabled);
    }
}

void DialogSession::addSetsRule(QWidget* target, const std::string& lines) {
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (!button) return;
    connect(button, &QAbstractButton::clicked, this, [this, lines] { setValues(lines); });
}

void DialogSession::addFillRule(QWidget* target, int id, const std::string& text) {
    // Accepts texts such as "c10,c14" or "c10-c14 max 99".
    static const QRegularExpression syntax(QStringLiteral(R"(^\s*c(\d+)\s*[,-]\s*c(\d+)(?:\s+max\s+(\d+))?\s*$)"));
    const QRegularExpressionMatch m = syntax.match(QString::fromStdString(text));
    auto* button = qobject_cast<QPushButton*>(target);
    if (!m.hasMatch() || !button) {
        std::fprintf(stderr, "lumeno: dialog %s: c%d.fill \"%s\" is not a button filling c<first>,c<last>\n",
                     request_.name.c_str(), id, text.c_str());
        return;
    }
    auto rule = std::make_unique<FillRule>();
    rule->button = button;
    const int first = m.captured(1).toInt();
    const int last = m.captured(2).toInt();
    // The range may have gaps: numbers without a line edit are skipped. At most 256 numbers are
    // tried, and a reversed range gives no targets, which makes the button do nothing.
    for (int n = first; n <= last && n - first < 256; ++n) {
        auto* edit = dialog_->findChild<QLineEdit*>(controlName(n));
        if (!edit) continue;
        rule->targets.push_back(edit);
        // Needed to learn which target has the focus. An edit that connectField() has already
        // registered is not filtered twice, since Qt just moves the filter to the front.
        edit->installEventFilter(this);
    }
    // The limit comes from "max" if given, else from bound2 of the first control, else it stays at
    // kLargestFill.
    if (!m.captured(3).isEmpty()) {
        rule->largest = std::clamp(m.captured(3).toInt(), 1, kLargestFill);
    } else if (const auto bound = readInt(value(controlKey(first) + ".bound2"))) {
        // The bound is read as an unsigned 16-bit number, so -1 means 65535; 0 is raised to 1.
        rule->largest = std::max(1, int(uint16_t(*bound)));
    }
    // Moving the unique_ptr into fillRules_ does not move the rule, so the handler's pointer stays
    // good as long as the session lives.
    FillRule* raw = rule.get();
    connect(button, &QPushButton::clicked, this, [this, raw] { fillNumbers(*raw); });
    fillRules_.push_back(std::move(rule));
}

void DialogSession::addEndRule(QWidget* target, int id, const std::string& text) {
    const std::optional<int> result = readInt(text);
    auto* button = qobject_cast<QAbstractButton*>(target);
    auto* list = qobject_cast<QListWidget*>(target);
    if (!result || (!button && !list)) {
        std::fprintf(stderr, "lumeno: dialog %s: c%d.ends \"%s\" is not a button or list ending with a result\n",
                     request_.name.c_str(), id, text.c_str());
        return;
    }
    const int code = *result;
    // Ends the dialog directly, without the check that pressOk() makes. A code of 0 counts as
    // Cancel in run(); others return the field values as OK does.
    if (button) connect(button, &QAbstractButton::clicked, dialog_, [this, code] { dialog_->done(code); });
    if (list) connect(list, &QListWidget::itemDoubleClicked, dialog_, [this, code] { dialog_->done(code); });
}

void DialogSession::updateEnabled() {
    for (const EnableRule& rule : enableRules_) {
        // One checked source is enough. A rule without sources is on unless alwaysOff is set,
        // which beats any source.
        bool on = rule.sources.empty() ||
                  std::any_of(rule.sources.begin(), rule.sources.end(), [](QAbstractButton* b) { return b->isChecked(); });
        rule.target->setEnabled(on && !rule.alwaysOff);
    }
}

void DialogSession::prepareButtons() {
    if (auto* ok = dialog_->findChild<QPushButton*>(controlName(kOkControl))) {
        // As the default button it is also pressed by Enter.
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &DialogSession::pressOk);
    }
    if (auto* cancel = dialog_->findChild<QPushButton*>(controlName(kCancelControl)))
        connect(cancel, &QPushButton::clicked, dialog_, &QDialog::reject);
    if (auto* help = dialog_->findChild<QPushButton*>(controlName(kHelpControl)))
        connect(help, &QPushButton::clicked, this, &DialogSession::showHelp);
    // F1 works even if the layout has no help button.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), dialog_);
    connect(f1, &QShortcut::activated, this, &DialogSession::showHelp);
}

void DialogSession::showHelp() const {
    // A missing, unreadable or zero topic falls back to the current command.
    const int topic = readInt(value("help")).value_or(0);
    showDialogHelp(topic != 0 ? topic : currentCommand());
}

// A refused OK keeps the dialog up with the typed values: the message is
// shown and the control it names gets the focus.
void DialogSession::pressOk() {
    if (request_.check) {
        // The check sees the same strings that run() would return.
        const DialogCheck check = request_.check(fieldValues());
        if (check.refused) {
            if (!check.message.empty()) uiHost().showError(check.message);
            focusControl(check.focus);
            return;
        }
    }
    dialog_->accept();
}

void DialogSession::focusControl(const std::string& key) {
    const int id = controlNumber(key);
    QWidget* target = id ? dialog_->findChild<QWidget*>(controlName(id)) : nullptr;
    // An empty or unknown key, or a disabled control, leaves the focus where it is.
    if (!target || !target->isEnabled()) return;
    target->setFocus(Qt::OtherFocusReason);
    // Selected so that typing replaces the old text.
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
    if (auto* combo = qobject_cast<QComboBox*>(target); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
}

DialogResult DialogSession::run() {
    // Set before show(), because Qt ignores a change of modality on a visible window.
    dialog_->setModal(true);
    dialog_->show();
    focusControl(value("focus"));
    DialogResult result;
    // OK is 1 and Cancel 0; a button or list with its own end gives its result.
    result.result = dialog_->exec();
    // The dialog can end while a pitch field still has the focus, so the input is closed here as
    // well.
    pitchInput_.close();
    // After Cancel the values stay empty, so the caller must look at result first.
    if (result.result == 0) return result;
    result.values = fieldValues();
    return result;
}

std::map<std::string, std::string> DialogSession::fieldValues() const {
    std::map<std::string, std::string> values;
    for (const auto& [id, field] : fields_) values[controlKey(id)] = resultOf(field);
    return values;
}

// Reverses setValue(). Where nothing is chosen, the value the run started with is returned instead
// of an invalid number.
std::string DialogSession::resultOf(const Field& field) const {
    const int previous = readInt(field.initial).value_or(0);
    if (field.kind == kBindRadioGroup) {
        for (size_t i = 0; i < field.buttons.size(); ++i)
            if (field.buttons[i] && field.buttons[i]->isChecked()) return std::to_string(i);
        return field.initial;
    }
    QWidget* w = field.widget;
    // Numbers, times and pitches go back as the text shown, not as parsed values.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) return multiLineValue(multi->toPlainText());
    if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked() ? "1" : "0";
    if (auto* bit = qobject_cast<ChkBit*>(w)) return bit->isChecked() ? "1" : "0";
    if (auto* radio = qobject_cast<QRadioButton*>(w)) return radio->isChecked() ? "1" : "0";
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (field.kind == kBindTrackList) return std::to_string(selectedTrack(list, previous));
        if (list->currentRow() < 0) return field.initial;
        return field.byText ? list->currentItem()->text().toStdString() : std::to_string(list->currentRow());
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (field.kind == kBindTrackList) return std::to_string(selectedTrack(combo, previous));
        // An editable drop-down returns its text even if that matches a line; other lists return a
        // row number unless byText is set.
        if (combo->isEditable() || (field.byText && combo->currentIndex() >= 0)) return combo->currentText().toStdString();
        return combo->currentIndex() >= 0 ? std::to_string(combo->currentIndex()) : field.initial;
    }
    return field.initial;
}

// ---- field behaviour -------------------------------------------------------------------

Field* DialogSession::fieldOfWidget(QObject* widget) {
    for (auto& [id, field] : fields_) {
        if (field.widget == widget) return &field;
        for (QRadioButton* radio : field.buttons)
            if (radio == widget) return &field;
    }
    return nullptr;
}

FormContext DialogSession::contextOf(const Field& field) const {
    FormContext context;
    context.song = songContext().song;
    // For a pitch, bound1 is the key signature that decides how the note is spelled, not a lower
    // limit.
    if (field.kind == kFormPitch) context.keySignature = field.bound1;
    return context;
}

// Shared by the spin control, the keypad and the bracket keys. The shown text is parsed, moved by
// stepValue() within the bounds and written back in the form's own notation. If stepValue()
// refuses, the text is left untouched.
void DialogSession::step(Field& field, char key) {
    auto* edit = qobject_cast<QLineEdit*>(field.widget);
    if (!edit || !edit->isEnabled()) return;
    const FormContext context = contextOf(field);
    // An unreadable text steps from 0.
    int32_t number = parseValue(field.kind, edit->text().toStdString(), context).value.value_or(0);
    if (!stepValue(key, field.kind, field.bound1, field.bound2, &number, context.song)) return;
    edit->setText(QString::fromStdString(formatValue(field.kind, number, context)));
}

// The widget must be a line edit. That holds for calls from the event filter, because
// connectField() registers value fields only if they are one.
void DialogSession::showTime(Field& field, uint32_t time) {
    auto* edit = qobject_cast<QLineEdit*>(field.widget);
    edit->setText(QString::fromStdString(formatValue(field.kind, int32_t(time), contextOf(field))));
    edit->selectAll();
}

// A time that reads is shown in its normal form; a mistyped one stays as typed.
void DialogSession::normaliseTime(Field& field) {
    auto* edit = qobject_cast<QLineEdit*>(field.widget);
    const FormContext context = contextOf(field);
    const ParsedValue parsed = parseValue(field.kind, edit->text().toStdString(), context);
    if (parsed.value) edit->setText(QString::fromStdString(formatValue(field.kind, *parsed.value, context)));
}

bool DialogSession::timeHotKey(Field& field, QKeyEvent* event) {
    const SongContext& ctx = songContext();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_F5: {
        auto* edit = qobject_cast<QLineEdit*>(field.widget);
        // Without a picker, or when nothing was picked, the time stays and is only selected; F5 is
        // used up either way.
        const std::optional<uint32_t> picked = gPositionPicker ? gPositionPicker(dialog_) : std::nullopt;
        if (picked) showTime(field, std::min(*picked, kMaxTime));
        else edit->selectAll();
        return true;
    }
    // F9 puts in the start of the current range and F10 its end; with Ctrl they give 0 and the end
    // of the song.
    case Qt::Key_F9: showTime(field, ctrl ? 0 : ctx.fromTime); return true;
    case Qt::Key_F10: showTime(field, ctrl ? std::min(engGetEndTime(ctx.song), kMaxTime) : ctx.thruTime); return true;
    default: return false;
    }
}

// True when the key is used up here.
bool DialogSession::fieldKey(Field& field, QKeyEvent* event) {
    if (isTimeKind(field.kind) && timeHotKey(field, event)) return true;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int key = event->key();
    auto* edit = qobject_cast<QLineEdit*>(field.widget);
    // Tested before the main keyboard's plus and minus, which have the same key codes but type the
    // sign instead of stepping.
    if (keypad && (key == Qt::Key_Plus || key == Qt::Key_Minus)) {
        step(field, key == Qt::Key_Plus ? '+' : '-');
        return true;
    }
    // Leaves shortcuts such as copy and paste to the edit.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // The main keyboard's "=" (or "+") key types "+", its "-" key "-", where the form takes them.
    if (key == Qt::Key_Equal || key == Qt::Key_Plus || key == Qt::Key_Minus) {
        const char typed = key == Qt::Key_Minus ? '-' : '+';
        // Inserted by hand because "=" has to come out as "+". A sign the form does not take is
        // swallowed.
        if (keyAllowed(char32_t(typed), field.kind)) edit->insert(QString(QLatin1Char(typed)));
        return true;
    }
    const QString text = event->text();
    // Arrows, Backspace, Tab and the like carry no printable character and go on to the widget.
    if (text.size() != 1 || !text[0].isPrint()) return false;
    const char16_t c = text[0].unicode();
    // Brackets step in every value field, so they cannot be typed there.
    if (c == '[' || c == ']') {
        step(field, char(c));
        return true;
    }
    if (field.kind == kFormTempo && (c == '(' || c == ')' || c == '{' || c == '}')) {
        step(field, char(c));
        return true;
    }
    // Using up a key the form does not take is what keeps it out of the text.
    return !keyAllowed(char32_t(c), field.kind);
}

void DialogSession::pitchPlayed(int key) {
    // A note can arrive when no pitch field has the focus; it is then dropped.
    if (!pitchField_) return;
    Field* field = fieldOfWidget(pitchField_);
    if (!field) return;
    pitchField_->setText(QString::fromStdString(formatPitch(key, field->bound1)));
    pitchField_->selectAll();
}

// Numbers the targets upwards from the one last focused, or from the first if none was. Targets
// before it keep their text.
void DialogSession::fillNumbers(FillRule& rule) {
    if (rule.targets.empty()) return;
    QLineEdit* from = rule.lastFocused ? rule.lastFocused.data() : rule.targets.front();
    bool ok = false;
    const int number = from->text().trimmed().toInt(&ok);
    if (!ok) {
        // A start that is not a number fills nothing and puts the user back in that field.
        uiHost().beep(BeepKind::plain);
        from->setFocus(Qt::OtherFocusReason);
        return;
    }
    const auto position = std::find(rule.targets.begin(), rule.targets.end(), from) - rule.targets.begin();
    const int count = int(rule.targets.size());
    // The run must end at or below the largest number.
    const int start = std::max(1, std::min(number, rule.largest - (count - 1 - int(position))));
    for (int i = int(position); i < count; ++i) rule.targets[size_t(i)]->setText(QString::number(start + i - position));
    from->setFocus(Qt::OtherFocusReason);
}

bool DialogSession::eventFilter(QObject* watched, QEvent* event) {
    // Comes before the field lookup, because a target of a fill rule need not be a field of the
    // request.
    if (event->type() == QEvent::FocusIn) {
        for (auto& rule : fillRules_)
            for (QLineEdit* target : rule->targets)
                if (target == watched) rule->lastFocused = target;
    }
    Field* field = fieldOfWidget(watched);
    if (!field) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (field->kind == kBindCheckBox) {
            // Plus checks the box and minus clears it, whatever its state. The character is
            // compared, so both the keypad and the main keyboard work.
            if (key->text() == QLatin1String("+") || key->text() == QLatin1String("-")) {
                const bool on = key->text() == QLatin1String("+");
                if (auto* box = qobject_cast<QCheckBox*>(field->widget)) box->setChecked(on);
                if (auto* bit = qobject_cast<ChkBit*>(field->widget)) bit->setChecked(on);
                return true;
            }
            return false;
        }
        if (isValueKind(field->kind)) return fieldKey(*field, key);
        return false;
    }
    case QEvent::FocusIn:
        // Played notes are listened for while a pitch field has the focus. If the input cannot be
        // opened, the field still works by typing.
        if (field->kind == kFormPitch && pitchInput_.open()) pitchField_ = qobject_cast<QLineEdit*>(field->widget);
        return false;
    case QEvent::FocusOut:
        // Done on leaving the field, so the text does not change while it is being typed.
        if (isTimeKind(field->kind)) normaliseTime(*field);
        if (field->kind == kFormPitch && pitchField_ == field->widget) {
            pitchInput_.close();
            pitchField_ = nullptr;
        }
        return false;
    case QEvent::MouseButtonDblClick:
        if (field->kind == kBindRadioGroup) {
            static_cast<QRadioButton*>(watched)->setChecked(true);
            // Queued so that the button finishes handling the double click before the dialog
            // closes or a refusal opens a message.
            QMetaObject::invokeMethod(this, &DialogSession::pressOk, Qt::QueuedConnection);
        }
        return false;
    default: return false;
    }
}

}  // namespace

// Returns null after reporting the problem. Otherwise the caller owns the dialog, even if a parent
// was given.
QDialog* loadDialogLayout(const QString& path, QWidget* parent) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lumeno: the dialog layout %s cannot be read\n", qPrintable(path));
        return nullptr;
    }
    LayoutLoader loader;
    QWidget* top = loader.load(&file, parent);
    auto* dialog = qobject_cast<QDialog*>(top);
    if (!dialog) {
        // A null top means that loading failed, and the loader's own text is printed; otherwise
        // the layout loaded but its top widget is of another class, and it is deleted here.
        std::fprintf(stderr, "lumeno: the dialog layout %s %s\n", qPrintable(path),
                     top ? "does not hold a QDialog at the top" : qPrintable(loader.errorString()));
        delete top;
        return nullptr;
    }
    return dialog;
}

DialogResult runUiDialog(const DialogRequest& request, QWidget* parent, const QString& layoutPath) {
    std::unique_ptr<QDialog> dialog(loadDialogLayout(layoutPath, parent));
    if (!dialog) {
        // The caller gets an empty result, and the beep tells the user that nothing will open.
        uiHost().beep(BeepKind::exclamation);
        return {};
    }
    dialog->setFont(programFonts().normal);
    // Declared after the dialog and so destroyed before it, which the session's pointers into the
    // dialog need.
    DialogSession session(request, dialog.get());
    if (!session.prepare()) {
        std::fprintf(stderr, "lumeno: the dialog %s is not shown\n", request.name.c_str());
        uiHost().beep(BeepKind::exclamation);
        return {};
    }
    return session.run();
}

DialogResult runUiDialog(const DialogRequest& request, QWidget* parent) {
    // The request's name picks a layout from the program's resources: "Count" would load
    // ":/dialogs/Count.ui".
    return runUiDialog(request, parent, QStringLiteral(":/dialogs/%1.ui").arg(QString::fromStdString(request.name)));
}

// Replaces the earlier picker for all dialogs; an empty one switches picking off.
void setPositionPicker(PositionPicker picker) { gPositionPicker = std::move(picker); }
