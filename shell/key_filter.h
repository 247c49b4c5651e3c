#pragma once
// The main window's keyboard shortcuts as a filter on the application: the
// three accelerator tables and the active view's system keys while the
// frame has the keys, and in modal dialogs only F1 (help on the current
// command), Ctrl+K (the virtual piano) and Ctrl+U (update the patch cache).
// A shortcut of a disabled command beeps.

#include <functional>

#include <QObject>
#include <QPointer>

#include "core/accelerators.h"

class QKeyEvent;
class QWidget;

struct KeyCode {
    Key key = Key::None;
    Modifiers modifiers = kNoModifier;
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// Key::None for keys no table knows, and for keys held with the Meta
// (Super) key, which belong to the desktop.
KeyCode keyCodeFor(const QKeyEvent& event);

// Whether a widget takes typed text by itself (line edits, text editors,
// spin boxes, editable combo boxes): it counts as the text-entry marker.
bool takesTypedText(const QWidget* widget);

class KeyFilter : public QObject {
    Q_OBJECT

public:
    // Every hook may be empty.
    struct Hooks {
        std::function<bool()> dosViewKeys;
        std::function<EnablingState()> enablingState;
        // With CachePatches on, whether the engine says the patches need caching.
        std::function<bool()> patchesNeedCaching;
        std::function<void(ViewSystemKey key)> viewKey;
    };

    // Keys reach the frame's commands while the frame, or a window it owns,
    // is active and no dialog is modal.
    KeyFilter(QWidget* frame, FrameActions& actions, Hooks hooks, QObject* parent = nullptr);
    ~KeyFilter() override;

    // Installs the filter on the application; removed with the object.
    void install();

    // What the filter does with one key press; true when it took the key.
    bool handleKey(QObject* receiver, const QKeyEvent& event);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool frameHasKeys(const QWidget* receiver) const;
    bool dialogKey(const KeyCode& code);
    void postCommand(int16_t commandId);

    QPointer<QWidget> frame_;
    FrameActions& actions_;
    Hooks hooks_;
    bool installed_ = false;
};
