#pragma once
// What the settings commands share: one record per command, the two paths
// of its handler, and small helpers over song parameters and bindings.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/binding.h"
#include "editing/filter.h"

namespace settings_detail {

struct SettingsCommand {
    int16_t commandId;
    std::string_view dialog;
    std::string_view caption;
    std::vector<BindingEntry> (*read)();      // the fields from the present values
    bool (*apply)(BindingTable table);        // false: nothing was applied
    OwnFieldRules (*rules)() = nullptr;
    bool macroPath = false;                   // takes the fields as call arguments
    // The menu path's own run, for dialogs that ask after OK; null: the
    // dialog, then apply.
    bool (*runMenu)() = nullptr;
};

// The record of a command number; null for others.
const SettingsCommand* findSettingsCommand(int16_t commandId);

// Timebase, Time Format and Clock (timing_settings.cpp).
extern const SettingsCommand kTimebaseCommand;
extern const SettingsCommand kTimeFormatCommand;
extern const SettingsCommand kClockCommand;

// ---- bindings -------------------------------------------------------------

BindingEntry checkBox(int16_t control, bool checked);
BindingEntry number(int16_t control, int16_t form, int32_t value, int16_t low, int16_t high);
BindingEntry radioGroup(int16_t first, int16_t last, int32_t index);
BindingEntry textField(int16_t control, std::string text, int16_t size);
// The value of the entry for a control; 0 when the table has none.
int32_t valueOf(BindingTable table, int16_t control);
std::string controlName(int16_t control);

// ---- parameters -----------------------------------------------------------

int32_t songParam(int index);
// Writes a song parameter when it differs; true when it did.
bool setSongParamIfDifferent(int index, int32_t value);

// Hands the recorder the call that repeats the command, when MXL has a
// name for it.
void recordSettings(int16_t commandId, BindingTable table);

}  // namespace settings_detail
