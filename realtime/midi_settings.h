#pragma once
// The Settings menu's MIDI and timing dialogs: Clock, Metronome, Timebase,
// MIDI In, MIDI Thru, MIDI Out, Record Filter, Channel Table and Time
// Format. Most values are song parameters, saved with the song; the
// local-on port and the PC-speaker metronome are engine-wide and kept in
// VELMIX.INI as LocalOnPort and MetroBeep.
//
// Each dialog is a binding table in its field order, which is also the
// argument order of the macro path: Metronome, MIDI Thru, MIDI In, MIDI Out,
// Record Filter and Channel Table take their values from a call's
// arguments without a dialog. Values shown 1-based (ports, channels,
// tracks) are stored 0-based. A value is written only when it differs.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/binding.h"
#include "core/command_table.h"

namespace settings_commands {
constexpr int16_t kClock = 801;
constexpr int16_t kMetronome = 802;
constexpr int16_t kTimebase = 803;
constexpr int16_t kMidiIn = 804;
constexpr int16_t kMidiThru = 805;
constexpr int16_t kMidiOut = 806;
constexpr int16_t kRecordFilter = 807;
constexpr int16_t kChannelTable = 808;
constexpr int16_t kTimeFormat = 809;
}  // namespace settings_commands

// Runs the command's dialog and applies it (the frame's menu path).
// Other command numbers do nothing.
void runSettingsCommand(int16_t commandId);

// The table handlers of SettingsMetronome, SettingsMidiThru, SettingsMidiOut
// and SettingsMidiIn; with the engine open and the settings read, it also
// gives the engine LocalOnPort and MetroBeep (loadEngineWideSettings).
void registerMidiSettingsCommands();

// The handler of a settings command: the dialog for a call without
// arguments, else the arguments in field order (the commands without a
// macro path raise error 3). Null for other numbers. Record Filter and
// Channel Table have no MXL name; the frame or a test calls them here.
CommandHandler settingsCommandHandler(int16_t commandId);

// The dialog resource of a command ("METRO"); empty for other numbers.
std::string_view settingsDialogName(int16_t commandId);
// The dialog's fields filled from the current values, in field order; empty
// for other numbers.
std::vector<BindingEntry> settingsBindingTable(int16_t commandId);

// Engine-wide parameters 12 and 22 from LocalOnPort and MetroBeep; a stored
// value out of range counts as the setting's default.
void loadEngineWideSettings();
