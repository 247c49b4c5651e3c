/*
 * Lets the user enter one value, either in a dialog (askValue) or in a line edit laid over a cell
 * (editValueInPlace). The in-place edit runs a nested event loop: InPlaceSession::open() shows the
 * editor, run() blocks, and finish() reads the text, stores the result and leaves the loop. Keys
 * reach finish() through the filter on the editor, while clicks and other events outside come
 * through a second filter on the whole application. The caller's value or text is written only in
 * finish(), so stepping and played notes change nothing but the editor's text.
 */
#include "viewkit/value_entry.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

#include "core/command_dispatch.h"
#include "core/pitch.h"
#include "core/song_context.h"
#include "core/text_forms.h"
#include "core/value_step.h"
#include "mxl/value_prompt.h"
#include "shell/qt_ui_host.h"
#include "shell/startup.h"
#include "viewkit/midi_pitch_input.h"

namespace {

// The nested loop keeps delivering events, so a view could ask for another edit while one is
// running; this flag turns that call away.
bool gEditorOpen = false;

bool isTextKind(int kind) { return kind == kFormText || kind == kFormMultiLine; }

// The session resolves the time kind once, when it is built, so a change of time display during
// the edit does not alter how the text is read.
int effectiveKind(int kind) {
    if (kind == kFormTime) return timesAsSmpte() ? kFormSmpte : kFormMbt;
    return kind;
}

// Sees every event of the program while an editor is open.
class EventWatcher : public QObject {
public:
    explicit EventWatcher(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        seen_(watched, event);
        // Only watches: the event goes on to its receiver.
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> seen_;
};

// One in-place edit. run() may be called only after open() gave true, since it uses the editor
// made there. The value and text pointers are kept, not copied, and must outlive the session.
class InPlaceSession : public QObject {
public:
    InPlaceSession(const InPlaceEdit& setup, QWidget* owner, int32_t* value, std::string* text)
        : setup_(setup), kind_(effectiveKind(setup.kind)), owner_(owner), value_(value), text_(text),
          pitchInput_([this](int key) { pitchPlayed(key); }),
          watcher_([this](QObject* watched, QEvent* event) {
              // An outside event accepts the edit but reports no end key, so the caller does not
              // move on to another cell because of it.
              if (!done_ && outsideEvent(watched, event)) finish(true, true, kEndNone);
          }) {}

    bool open();
    int run(int* endKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FormContext context() const {
        FormContext c;
        c.song = songContext().song;
        // For pitches bound1 carries the key signature used in reading and writing note names.
        if (kind_ == kFormPitch) c.keySignature = setup_.bound1;
        return c;
    }
    QString formatted() const;
    void finish(bool accepted, bool fromOutside, int endKey);
    bool editorKey(QKeyEvent* event);
    bool editorCharacter(QKeyEvent* event, QChar c);
    void step(char key);
    void type(QChar c);
    bool outsideEvent(QObject* watched, QEvent* event) const;
    void pitchPlayed(int key);

    InPlaceEdit setup_;
    int kind_;
    QPointer<QWidget> owner_;
    int32_t* value_;
    std::string* text_;
    std::unique_ptr<QLineEdit> editor_;
    MidiPitchInput pitchInput_;
    EventWatcher watcher_;
    QEventLoop loop_;
    bool done_ = false;
    int result_ = 0;
    int endKey_ = kEndNone;
};

QString InPlaceSession::formatted() const {
    if (isTextKind(kind_)) return QString::fromStdString(formatText(kind_, text_ ? *text_ : std::string()));
    return QString::fromStdString(formatValue(kind_, *value_, context()));
}

bool InPlaceSession::open() {
    const QString shown = formatted();
    // A number kind that formats to nothing cannot be edited; leaving here means no editor or
    // filter has been set up yet. An empty text is fine.
    if (shown.isEmpty() && !isTextKind(kind_)) return false;
    editor_ = std::make_unique<QLineEdit>(owner_);
    editor_->setGeometry(setup_.rect);
    editor_->setFont(setup_.ownFont ? setup_.font : programFonts().normal);
    // The buffer size counts one place for the terminator: a size of 32 allows 31 characters.
    if (isTextKind(kind_) && setup_.bound2 > 0) editor_->setMaxLength(setup_.bound2 - 1);
    editor_->setText(shown);
    editor_->selectAll();
    if (kind_ == kFormPitch) pitchInput_.open();
    // The key that opened the edit replaces the old value, as if typed over the selection. A
    // character the kind refuses leaves the old value selected.
    const QChar first = setup_.firstCharacter;
    if (!first.isNull() && first.isPrint() && keyAllowed(char32_t(first.unicode()), kind_)) {
        editor_->setText(QString(first));
        editor_->setCursorPosition(1);
    }
    editor_->installEventFilter(this);
    qApp->installEventFilter(&watcher_);
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    return true;
}

int InPlaceSession::run(int* endKey) {
    // The edit may already have ended while open() showed the editor. An exit() before exec() has
    // no effect, so entering the loop then would wait with nothing left to end it.
    if (!done_) loop_.exec();
    qApp->removeEventFilter(&watcher_);
    pitchInput_.close();
    if (endKey) *endKey = endKey_;
    const QRect area = setup_.rect.adjusted(0, 0, 0, 2);
    // The filter comes off before hide(), which takes the focus away and would otherwise send a
    // FocusOut through it.
    editor_->removeEventFilter(this);
    editor_->hide();
    editor_.reset();
    if (owner_) owner_->update(area);
    return result_;
}

// The single way out of an edit. Cancelling stores nothing and gives 0. Accepting parses the text;
// a number that does not read beeps and keeps the editor open, unless the edit was ended from
// outside, in which case it closes with the old value kept. Calls after the first successful end
// are ignored.
void InPlaceSession::finish(bool accepted, bool fromOutside, int endKey) {
    if (done_) return;
    if (!accepted) {
        endKey_ = kEndNone;
        result_ = 0;
        done_ = true;
        loop_.exit();
        return;
    }
    const std::string typed = editor_->text().toStdString();
    if (isTextKind(kind_)) {
        const size_t limit = setup_.bound2 > 0 ? size_t(setup_.bound2 - 1) : typed.size();
        if (text_) *text_ = parseText(kind_, typed, limit);
        result_ = 1;
    } else {
        const ParsedValue parsed = parseValue(kind_, typed, context(), {setup_.bound1, setup_.bound2});
        if (parsed.value) {
            *value_ = *parsed.value;
            result_ = 1;
        } else {
            uiHost().beep(BeepKind::plain);
            if (!fromOutside) {
                editor_->selectAll();
                return;
            }
            result_ = 0;
        }
    }
    // An end key is reported only together with a stored value.
    endKey_ = result_ ? endKey : kEndNone;
    done_ = true;
    loop_.exit();
}

// Steps the number now in the editor, not the caller's value, so repeated steps add up. The text
// is parsed without the bounds; those go to stepValue() instead. Text kinds, unreadable text and a
// refused step just beep.
void InPlaceSession::step(char key) {
    if (isTextKind(kind_)) {
        uiHost().beep(BeepKind::plain);
        return;
    }
    const FormContext c = context();
    const ParsedValue parsed = parseValue(kind_, editor_->text().toStdString(), c);
    int32_t number = parsed.value.value_or(0);
    if (!parsed.value || !stepValue(key, kind_, setup_.bound1, setup_.bound2, &number, c.song)) {
        uiHost().beep(BeepKind::plain);
        return;
    }
    editor_->setText(QString::fromStdString(formatValue(kind_, number, c)));
    editor_->selectAll();
}

// A character the kind does not take is dropped without a beep; insert() replaces any selection.
void InPlaceSession::type(QChar c) {
    if (keyAllowed(char32_t(c.unicode()), kind_)) editor_->insert(QString(c));
}

// A played note replaces the whole text and stays selected, so the next note or typed character
// replaces it in turn.
void InPlaceSession::pitchPlayed(int key) {
    if (!editor_ || done_) return;
    editor_->setText(QString::fromStdString(formatPitch(key, setup_.bound1)));
    editor_->selectAll();
}

// True when the key is used up here.
bool InPlaceSession::editorCharacter(QKeyEvent* event, QChar c) {
    const bool multiLine = kind_ == kFormMultiLine;
    // Brackets are step keys in every kind, so they are not inserted even in text, where step()
    // beeps.
    if (c == QLatin1Char('[') || c == QLatin1Char(']')) {
        step(char(c.unicode()));
        return true;
    }
    if (c == QLatin1Char('\n')) {
        if (multiLine)
            editor_->insert(QString::fromUtf8(kLineBreakMark.data(), int(kLineBreakMark.size())));
        else
            finish(true, false, kEndLineFeed);
        return true;
    }
    // In multi-line text a minus is inserted and then ends the edit, a blank ends it without being
    // inserted, and a plus is simply inserted.
    if (multiLine) {
        if (c == QLatin1Char('-')) {
            editor_->insert(QStringLiteral("-"));
            finish(true, false, kEndMinus);
            return true;
        }
        if (c == QLatin1Char(' ')) {
            finish(true, false, kEndBlank);
            return true;
        }
        if (c == QLatin1Char('+')) {
            editor_->insert(QStringLiteral("+"));
            return true;
        }
    } else if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
        // Typed signs come from the key-downs: keypad steps, main keyboard types.
        const bool keypad = event->modifiers() & Qt::KeypadModifier;
        // A main-keyboard minus with Shift held is used up without typing anything.
        if (keypad) step(char(c.unicode()));
        else if (c == QLatin1Char('+') || !(event->modifiers() & Qt::ShiftModifier)) type(c);
        return true;
    }
    type(c);
    return true;
}

bool InPlaceSession::editorKey(QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
    case Qt::Key_Escape: finish(false, false, kEndNone); return true;
    case Qt::Key_Tab: finish(true, false, kEndTab); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl+Enter counts as a line feed: a line break mark in multi-line text, the end of the
        // edit in other kinds.
        if (event->modifiers() & Qt::ControlModifier) return editorCharacter(event, QLatin1Char('\n'));
        finish(true, false, kEndEnter);
        return true;
    case Qt::Key_Up: finish(true, false, kEndUp); return true;
    case Qt::Key_Down: finish(true, false, kEndDown); return true;
    case Qt::Key_Left:
        // Left leaves the cell only from the very start. After selectAll() on "120" the cursor is
        // at 3, so the first Left goes to the line edit.
        if (editor_->selectionStart() <= 0 && editor_->cursorPosition() == 0) {
            finish(true, false, kEndLeft);
            return true;
        }
        return false;
    case Qt::Key_Right: {
        // A selection counts from its start: with "120" all selected that is 0, so the first Right
        // only drops the selection. The next one, at 3, ends the edit.
        const int start = editor_->hasSelectedText() ? editor_->selectionStart() : editor_->cursorPosition();
        if (start >= editor_->text().size()) {
            finish(true, false, kEndRight);
            return true;
        }
        return false;
    }
    case Qt::Key_Backspace: return false;
    default: break;
    }
    // Combinations such as Ctrl+C are left to the line edit, as are keys without a single
    // printable character, such as Delete.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event->text();
    if (text.size() != 1 || !(text[0].isPrint() || text[0] == QLatin1Char('\n'))) return false;
    return editorCharacter(event, text[0]);
}

// Events for the owner or a window holding it end the edit as accepted; they
// still reach their window afterwards.
bool InPlaceSession::outsideEvent(QObject* watched, QEvent* event) const {
    if (!watched->isWidgetType() || !owner_ || !editor_) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The editor is a child of the owner, so its own events do not pass this test.
    if (widget != owner_ && !widget->isAncestorOf(owner_)) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A key the editor left passes on to its parents; only keys that
        // went to another window count.
        if (QApplication::focusWidget() == editor_.get()) return false;
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // A plus or minus sent to the owner does not end the edit.
        return text != QLatin1String("+") && text != QLatin1String("-");
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::Close:
    case QEvent::Hide: return true;
    default: return false;
    }
}

bool InPlaceSession::eventFilter(QObject* watched, QEvent* event) {
    if (done_ || !editor_ || watched != editor_.get()) return false;
    switch (event->type()) {
    case QEvent::KeyPress: return editorKey(static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride:
        event->accept();   // every key is the editor's while it is open
        return false;
    // Losing the focus cancels the edit. Tab does not come this way, because editorKey() uses it
    // up before the focus can move.
    case QEvent::FocusOut: finish(false, false, kEndNone); return false;
    default: return false;
    }
}

}  // namespace

int askValue(std::string_view title, std::string_view label, int32_t* value, int kind, int16_t bound1,
             int16_t bound2, int helpTopic) {
    if (!value) return 0;
    ValuePrompt prompt;
    prompt.title = title;
    prompt.label = label;
    prompt.form = kind;
    // Unsigned bounds arrive in signed 16 bits: -1 must become 65535, not a negative limit.
    prompt.low = kind == kFormUnsigned ? int32_t(uint16_t(bound1)) : bound1;
    prompt.high = kind == kFormUnsigned ? int32_t(uint16_t(bound2)) : bound2;
    prompt.helpTopic = helpTopic;
    return askPromptedValue(prompt, value) ? 1 : 0;
}

int askValue(std::string_view title, std::string_view label, std::string* text, int16_t bufferSize, int helpTopic) {
    if (!text) return 0;
    // Without a buffer size the present length of the text is the limit.
    const size_t limit = bufferSize > 0 ? size_t(bufferSize - 1) : text->size();
    DialogRequest request{kValuePromptDialog, {}};
    request.values["title"] = std::string(title);
    request.values["c256"] = std::string(label);
    request.values["c257"] = parseText(kFormText, *text, limit);
    request.values["kind"] = std::to_string(kFormText);
    request.values["bound1"] = std::to_string(0);
    request.values["bound2"] = std::to_string(bufferSize);
    request.values["help"] = std::to_string(helpTopic);
    // Lives until the function returns, so it spans the dialog; topic 0 keeps the current command.
    CurrentCommandScope help(helpTopic ? int16_t(helpTopic) : currentCommand());
    const DialogResult result = uiHost().runDialog(request);
    if (result.result != 1) return 0;
    const auto typed = result.values.find("c257");
    // If the dialog returns no field, the text stays as it was and the result is still 1.
    if (typed != result.values.end()) *text = parseText(kFormText, typed->second, limit);
    return 1;
}

int editValueInPlace(const InPlaceEdit& edit, int32_t* value, std::string* text, int* endKey) {
    // Set first, so that each early return and a failed open() report kEndNone.
    if (endKey) *endKey = kEndNone;
    if (gEditorOpen) return 0;
    // Text kinds need the text pointer, the others the value pointer; the unused one may be null.
    if (isTextKind(edit.kind) ? !text : !value) return 0;
    QWidget* owner = edit.owner ? edit.owner : QApplication::activeWindow();
    if (!owner) return 0;
    gEditorOpen = true;
    InPlaceSession session(edit, owner, value, text);
    int result = 0;
    if (session.open()) result = session.run(endKey);
    gEditorOpen = false;
    return result;
}

bool inPlaceEditorOpen() { return gEditorOpen; }
