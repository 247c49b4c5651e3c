#pragma once
// The main window's keyboard shortcuts: three tables and the view keys,
// matched without any window. The window side maps its own key events to
// these codes and acts on the match.

#include <cstdint>
#include <span>

#include "core/command_dispatch.h"

// Keys by what they are, not by where they sit: Slash and Backslash are
// the characters; Clear is keypad 5 without Num Lock; the keypad's
// navigation keys without Num Lock are the plain Home, End, ... keys.
enum class Key : uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Space, Backspace, Tab, Enter, Escape,
    Insert, Delete, Home, End, PageUp, PageDown, Left, Right, Up, Down,
    Clear, Help, Slash, Backslash,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadSlash, KeypadAsterisk, KeypadMinus, KeypadPlus, KeypadEnter, KeypadPeriod,
};

using Modifiers = uint8_t;
constexpr Modifiers kNoModifier = 0;
constexpr Modifiers kShift = 1;
constexpr Modifiers kCtrl = 2;
constexpr Modifiers kAlt = 4;

struct Accelerator {
    Key key;
    Modifiers modifiers;   // must match exactly...
    bool eitherShift;      // ...except Shift, for keys that stand for a character
    int16_t commandId;
};

// Tried in this order; the first that knows the key ends the search.
std::span<const Accelerator> dosViewAccelerators();   // only while DosViewKeys is on
std::span<const Accelerator> basicAccelerators();
std::span<const Accelerator> nonTextAccelerators();   // not while a text field has the focus

// The active view's system-menu keys, between the first table and the others.
enum class ViewSystemKey : uint8_t { Close, Next, Previous };

struct KeyState {
    bool dosViewKeys = false;
    bool textEntry = false;   // the text-entry marker is set
    EnablingState enabling;
};

struct KeyMatch {
    enum class Kind : uint8_t {
        None,         // not a shortcut: the key goes on as typed
        Command,      // run commandId from an accelerator
        Beep,         // commandId is disabled: beep, nothing else
        ViewSystem,   // viewKey to the active view
    };
    Kind kind = Kind::None;
    int16_t commandId = 0;
    ViewSystemKey viewKey = ViewSystemKey::Close;
    friend bool operator==(const KeyMatch&, const KeyMatch&) = default;
};

// While a modal dialog is open (the frame is disabled) nothing matches: the
// dialog has the keys.
KeyMatch matchKey(Key key, Modifiers modifiers, const KeyState& state);

// Set by a view while one of its own text fields has the focus, so that
// single-key shortcuts do not take typed characters. Clearing is done by
// the field that set it; another field's clear does nothing.
void setTextEntryMarker(const void* field);
void clearTextEntryMarker(const void* field);
bool textEntryMarkerSet();
