#pragma once
// A command's binding table: at once its dialog's fields, its macro
// argument list and its memory of the last values.

#include <cstdint>
#include <span>
#include <string>

enum BindingKind : int16_t {
    // 0..13 are the text forms (core/text_forms.h).
    kBindTrackList = 14,     // value: track 0..255; bound1 1 = list box, 0 = drop-down
    kBindCheckBox = 15,      // value: 0 or 1
    kBindRadioGroup = 16,    // value: index from bound1; bound1..bound2 the button ids
    kBindOwnControl17 = 17,  // 6, 7, 17 and 18: the dialog handles the control itself
    kBindOwnControl18 = 18,
};

struct BindingEntry {
    int16_t controlId = 0;
    int16_t kind = 0;
    int32_t value = 0;
    int16_t bound1 = 0;
    int16_t bound2 = 0;   // kind 0: the text's buffer size (at most bound2 - 1 characters)
    std::string text;     // kind 0 (and 17): the text itself
};

using BindingTable = std::span<BindingEntry>;

// The first entry with that control number, or a radio group whose
// bound1..bound2 holds it; nullptr when none.
inline BindingEntry* findBinding(BindingTable table, int controlId) {
    for (BindingEntry& e : table) {
        if (e.controlId == controlId) return &e;
        if (e.kind == kBindRadioGroup && controlId >= e.bound1 && controlId <= e.bound2) return &e;
    }
    return nullptr;
}
