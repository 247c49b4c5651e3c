/*
 * Translates Qt key presses into the program's key codes and decides, for the whole application,
 * which of them become commands. eventFilter hands a press to handleKey once; handleKey leaves
 * popups alone, sends keys in modal dialogs to dialogKey, and matches the rest against the
 * shortcut tables using state gathered from the hooks. A true result consumes the press, a false
 * one lets Qt deliver it as usual. The FrameActions object is held by reference and must outlive
 * the filter.
 */
#include "shell/key_filter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <array>
#include <utility>

namespace {

constexpr int16_t kCommandUpdatePatchCache = 208;
constexpr int16_t kCommandVirtualPiano = 210;

// Qt keys that map one to one; letters, digits and F keys are ranges.
constexpr std::array<std::pair<int, Key>, 15> kNamedKeys{{
    {Qt::Key_Space, Key::Space},
    {Qt::Key_Backspace, Key::Backspace},
    {Qt::Key_Tab, Key::Tab},
    {Qt::Key_Backtab, Key::Tab},
    {Qt::Key_Escape, Key::Escape},
    {Qt::Key_Insert, Key::Insert},
    {Qt::Key_Delete, Key::Delete},
    {Qt::Key_Home, Key::Home},
    {Qt::Key_End, Key::End},
    {Qt::Key_PageUp, Key::PageUp},
    {Qt::Key_PageDown, Key::PageDown},
    {Qt::Key_Clear, Key::Clear},
    {Qt::Key_Help, Key::Help},
    {Qt::Key_Slash, Key::Slash},
    {Qt::Key_Backslash, Key::Backslash},
}};

// Qt::Key_Return is the main Enter key; the keypad's own is Qt::Key_Enter, which keypadKey
// handles.
constexpr std::array<std::pair<int, Key>, 5> kArrowKeysAndEnter{{
    {Qt::Key_Left, Key::Left},
    {Qt::Key_Right, Key::Right},
    {Qt::Key_Up, Key::Up},
    {Qt::Key_Down, Key::Down},
    {Qt::Key_Return, Key::Enter},
}};

// Relies on Keypad0 to Keypad9 being consecutive in Key: Qt::Key_7 becomes Keypad0 + 7. Key::None
// tells keyCodeFor to try the plain names instead.
Key keypadKey(int qtKey) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<Key>(static_cast<int>(Key::Keypad0) + (qtKey - Qt::Key_0));
    switch (qtKey) {
    case Qt::Key_Slash: return Key::KeypadSlash;
    case Qt::Key_Asterisk: return Key::KeypadAsterisk;
    case Qt::Key_Minus: return Key::KeypadMinus;
    case Qt::Key_Plus: return Key::KeypadPlus;
    case Qt::Key_Enter: return Key::KeypadEnter;
    case Qt::Key_Period:
    case Qt::Key_Comma: return Key::KeypadPeriod;
    default: return Key::None;
    }
}

// The letters, digits and F1 to F12 must each be consecutive in Key for this arithmetic: Qt::Key_C
// is Key::A + 2. Anything outside the ranges and both tables gives Key::None.
Key plainKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<Key>(static_cast<int>(Key::Digit0) + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (qtKey - Qt::Key_F1));
    // Qt reports Shift+Tab as Key_Backtab; the table makes it Tab again, and Shift stays in the
    // modifiers.
    for (const auto& [qt, key] : kNamedKeys)
        if (qt == qtKey) return key;
    for (const auto& [qt, key] : kArrowKeysAndEnter)
        if (qt == qtKey) return key;
    return Key::None;
}

}   // namespace

KeyCode keyCodeFor(const QKeyEvent& event) {
    const Qt::KeyboardModifiers qtModifiers = event.modifiers();
    if (qtModifiers & Qt::MetaModifier) return {};
    Modifiers modifiers = kNoModifier;
    if (qtModifiers & Qt::ShiftModifier) modifiers |= kShift;
    if (qtModifiers & Qt::ControlModifier) modifiers |= kCtrl;
    if (qtModifiers & Qt::AltModifier) modifiers |= kAlt;
    const int qtKey = event.key();
    // Keypad keys that are characters or digits (Num Lock on) keep their
    // own names; the keypad's navigation keys (Num Lock off) are the plain ones.
    if (qtModifiers & Qt::KeypadModifier) {
        // With Num Lock on, the keypad's 7 becomes Keypad7. With it off, Qt sends Key_Home,
        // keypadKey knows nothing of it, and plainKey below returns Home.
        const Key key = keypadKey(qtKey);
        if (key != Key::None) return {key, modifiers};
    }
    // An unknown key still carries its modifiers, so callers must test the key alone and not
    // compare with an empty KeyCode.
    return {plainKey(qtKey), modifiers};
}

bool takesTypedText(const QWidget* widget) {
    if (!widget) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(widget)) return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

KeyFilter::KeyFilter(QWidget* frame, FrameActions& actions, Hooks hooks, QObject* parent)
    : QObject(parent), frame_(frame), actions_(actions), hooks_(std::move(hooks)) {}

KeyFilter::~KeyFilter() {
    // The application object may already be gone when the filter is destroyed.
    if (installed_ && qApp) qApp->removeEventFilter(this);
}

// Needs an existing application object. Further calls do nothing.
void KeyFilter::install() {
    if (installed_) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

bool KeyFilter::frameHasKeys(const QWidget* receiver) const {
    // frame_ is a QPointer and turns null when the frame is deleted; no key is taken for it after
    // that.
    if (!frame_ || !receiver) return false;
    // The frame or a window it owns (the floating control bar).
    for (const QWidget* w = receiver->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == frame_) return true;
    return false;
}

// Runs the command from the event loop, after the key press has been dealt with. With this object
// as context, the call is dropped if the filter is destroyed first.
void KeyFilter::postCommand(int16_t commandId) {
    QTimer::singleShot(0, this, [this, commandId] {
        frameCommand(commandId, CommandSource::Menu, actions_);
    });
}

bool KeyFilter::dialogKey(const KeyCode& code) {
    const bool shift = (code.modifiers & kShift) != 0;
    const bool ctrl = (code.modifiers & kCtrl) != 0;
    if (code.key == Key::F1 && !ctrl && !shift) {
        // Read now and captured, since the current command may be another one when the timer
        // fires. With no current command F1 is left to the dialog.
        const int16_t command = currentCommand();
        if (command == 0) return false;
        QTimer::singleShot(0, this, [this, command] { actions_.openHelpTopic(command); });
        return true;
    }
    if (code.key == Key::K && ctrl && !shift) {
        postCommand(kCommandVirtualPiano);
        return true;
    }
    // The hook is tested before it is called because calling an empty std::function throws. When
    // no caching is needed, the press goes on to the dialog.
    if (code.key == Key::U && ctrl && !shift && hooks_.patchesNeedCaching && hooks_.patchesNeedCaching()) {
        postCommand(kCommandUpdatePatchCache);
        return true;
    }
    return false;
}

bool KeyFilter::handleKey(QObject* receiver, const QKeyEvent& event) {
    // Open menus handle their own keys.
    if (QApplication::activePopupWidget()) return false;
    const KeyCode code = keyCodeFor(event);
    if (code.key == Key::None) return false;
    // Under a modal dialog the frame's tables are never consulted.
    if (QApplication::activeModalWidget()) return dialogKey(code);

    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!frameHasKeys(widget)) return false;
    // Gathered afresh for each press, since the view, the focus and the enabled commands change
    // between presses. Without an enablingState hook the state comes from currentEnablingState.
    KeyState state;
    state.dosViewKeys = hooks_.dosViewKeys && hooks_.dosViewKeys();
    state.textEntry = textEntryMarkerSet() || takesTypedText(widget);
    state.enabling = hooks_.enablingState ? hooks_.enablingState() : currentEnablingState(&actions_);
    const KeyMatch match = matchKey(code.key, code.modifiers, state);
    switch (match.kind) {
    case KeyMatch::Kind::None: return false;
    // Runs at once inside the event filter, unlike the posted commands of dialogKey.
    case KeyMatch::Kind::Command: frameCommand(match.commandId, CommandSource::Accelerator, actions_); return true;
    // A beep also consumes the press, so the focus widget does not act on it.
    case KeyMatch::Kind::Beep: actions_.beep(); return true;
    case KeyMatch::Kind::ViewSystem:
        if (hooks_.viewKey) hooks_.viewKey(match.viewKey);
        return true;
    }
    return false;
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    // A key the focus widget passes on to its parents comes by again; it was
    // already decided on the first pass.
    const QWidget* focus = QApplication::focusWidget();
    // If a line edit ignores a key, Qt offers it to the parent next; that parent is not the focus
    // widget, so the press is not matched twice. Without a focus widget, the isWidgetType test
    // keeps out the window object that Qt delivers to first.
    const bool firstReceiver = focus ? watched == focus : watched->isWidgetType();
    if (!firstReceiver) return false;
    return handleKey(watched, *static_cast<QKeyEvent*>(event));
}
