/*
 * Turns a key press into a command, a beep, a view action or no match by searching small fixed
 * tables. matchKey tries the tables in a set order and the first hit decides, even if its command
 * is disabled, so the order settles which meaning a shared key gets. commandMatch makes the result
 * for the three accelerator tables, while view keys skip the enabling test. The text-entry marker
 * is separate state: matchKey does not read it and relies on the caller to pass textEntry in
 * KeyState.
 */
#include "core/accelerators.h"

namespace {

constexpr Modifiers kCtrlShift = kCtrl | kShift;

constexpr Accelerator exact(Key key, Modifiers modifiers, int16_t commandId) {
    return {key, modifiers, false, commandId};
}

// Letters of either case and character keys that some layouts reach with Shift.
constexpr Accelerator character(Key key, int16_t commandId) {
    // The stored modifiers must leave out Shift, because matches strips it from the pressed key
    // before comparing.
    return {key, kNoModifier, true, commandId};
}

// Searched before the view keys, so with dosViewKeys on Ctrl+F6 gives 569 and not the next view.
// Ctrl+Shift+F6 has no entry here and still reaches the previous view.
constexpr Accelerator kDosView[] = {
    exact(Key::F6, kNoModifier, 567),
    exact(Key::F6, kShift, 568),
    exact(Key::F6, kCtrl, 569),
    exact(Key::F6, kAlt, 570),
};

// Active during text entry too, so no key that types a character may be added here without a
// modifier. Several keys may share a command, as F3 and Alt+F5 do with 409.
constexpr Accelerator kBasic[] = {
    exact(Key::O, kCtrl, 102),
    exact(Key::S, kCtrl, 103),
    exact(Key::U, kCtrl, 208),
    exact(Key::K, kCtrl, 210),
    exact(Key::Clear, kNoModifier, 308),
    exact(Key::Clear, kCtrl, 307),
    exact(Key::F1, kNoModifier, 851),
    exact(Key::Help, kNoModifier, 851),
    exact(Key::F1, kCtrl, 516),
    exact(Key::F1, kAlt, 501),
    exact(Key::F2, kNoModifier, 504),
    exact(Key::F2, kCtrl, 505),
    exact(Key::F2, kShift, 506),
    exact(Key::F2, kCtrlShift, 507),
    exact(Key::F3, kNoModifier, 409),
    exact(Key::F5, kAlt, 409),
    exact(Key::F3, kShift, 204),
    exact(Key::F4, kAlt, 110),
    exact(Key::F5, kNoModifier, 401),
    exact(Key::F7, kNoModifier, 402),
    exact(Key::F8, kNoModifier, 403),
    exact(Key::F9, kNoModifier, 303),
    exact(Key::F9, kCtrl, 305),
    exact(Key::F10, kNoModifier, 304),
    exact(Key::F10, kCtrl, 306),
    exact(Key::F12, kNoModifier, 104),
    exact(Key::F12, kCtrl, 102),
    exact(Key::F12, kShift, 103),
};

// Plain characters and the usual editing chords, which a focused text field needs for itself. Some
// commands stay reachable there through kBasic: 504 is on Ctrl+C here and on F2 there.
constexpr Accelerator kNonText[] = {
    character(Key::Slash, 669),
    character(Key::Backslash, 670),
    exact(Key::A, kCtrl, 502),
    exact(Key::C, kCtrl, 504),
    exact(Key::V, kCtrl, 506),
    exact(Key::X, kCtrl, 505),
    exact(Key::Z, kCtrl, 501),
    character(Key::R, 202),
    exact(Key::V, kCtrlShift, 507),
    exact(Key::Backspace, kAlt, 501),
    exact(Key::Delete, kShift, 505),
    exact(Key::Insert, kCtrl, 504),
    exact(Key::Insert, kShift, 506),
    exact(Key::Insert, kCtrlShift, 507),
    exact(Key::End, kCtrl, 405),
    exact(Key::Home, kCtrl, 404),
    exact(Key::PageDown, kCtrl, 407),
    exact(Key::PageUp, kCtrl, 406),
    exact(Key::Space, kNoModifier, 201),
    exact(Key::Space, kCtrl, 206),
    character(Key::W, 203),
};

struct ViewKey {
    Key key;
    Modifiers modifiers;
    ViewSystemKey viewKey;
};

// Ctrl+Tab beside Ctrl+F6, as in every MDI program on Linux.
constexpr ViewKey kViewKeys[] = {
    {Key::F4, kCtrl, ViewSystemKey::Close},
    {Key::F6, kCtrl, ViewSystemKey::Next},
    {Key::F6, kCtrlShift, ViewSystemKey::Previous},
    {Key::Tab, kCtrl, ViewSystemKey::Next},
    {Key::Tab, kCtrlShift, ViewSystemKey::Previous},
};

// Only compared, never dereferenced or owned.
const void* textField = nullptr;

bool matches(const Accelerator& a, Key key, Modifiers modifiers) {
    if (a.key != key) return false;
    // Shift+R becomes plain R and matches; Ctrl+R keeps its Ctrl bit and does not.
    if (a.eitherShift) modifiers &= static_cast<Modifiers>(~kShift);
    return a.modifiers == modifiers;
}

const Accelerator* find(std::span<const Accelerator> table, Key key, Modifiers modifiers) {
    for (const Accelerator& a : table)
        if (matches(a, key, modifiers)) return &a;
    return nullptr;
}

KeyMatch commandMatch(const Accelerator& a, const EnablingState& enabling) {
    KeyMatch match;
    // A disabled command still counts as a hit, so the key beeps and is not offered to later
    // tables.
    match.kind = commandEnabled(a.commandId, enabling) ? KeyMatch::Kind::Command
                                                       : KeyMatch::Kind::Beep;
    match.commandId = a.commandId;
    return match;
}

}   // namespace

std::span<const Accelerator> dosViewAccelerators() { return kDosView; }
std::span<const Accelerator> basicAccelerators() { return kBasic; }
std::span<const Accelerator> nonTextAccelerators() { return kNonText; }

KeyMatch matchKey(Key key, Modifiers modifiers, const KeyState& state) {
    // Other bits would make the exact comparisons below fail.
    modifiers &= kShift | kCtrl | kAlt;
    if (state.enabling.frameDisabled || key == Key::None) return {};
    if (state.dosViewKeys)
        if (const Accelerator* a = find(kDosView, key, modifiers))
            return commandMatch(*a, state.enabling);
    for (const ViewKey& v : kViewKeys)
        if (v.key == key && v.modifiers == modifiers) {
            KeyMatch match;
            match.kind = KeyMatch::Kind::ViewSystem;
            match.viewKey = v.viewKey;
            return match;
        }
    if (const Accelerator* a = find(kBasic, key, modifiers)) return commandMatch(*a, state.enabling);
    if (!state.textEntry)
        if (const Accelerator* a = find(kNonText, key, modifiers))
            return commandMatch(*a, state.enabling);
    return {};
}

void setTextEntryMarker(const void* field) { textField = field; }

void clearTextEntryMarker(const void* field) {
    // When focus moves from one field to another, the new field may set the marker before the old
    // one clears it; the comparison keeps the newer marker.
    if (textField == field) textField = nullptr;
}

bool textEntryMarkerSet() { return textField != nullptr; }
