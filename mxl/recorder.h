#pragma once
// The macro recorder. Every command the user runs from a menu, a key or a
// dialog hands it the MXL call that repeats the command; the recorder keeps
// the calls, in order, as a program that runs them again. Calls arriving
// while an MXL run is in progress are ignored: they come from the program
// being run, not from the user.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/binding.h"

// A complete call, "(FileOpen \"/music/a.wrk\")".
void recordMacroText(std::string_view call);
// The call written from a fixed format and its values:
// recordMacroText("(TrackLoop %d %d)", loops, track).
[[gnu::format(printf, 1, 2)]] void recordMacroText(const char* format, ...);

// A command confirmed in its dialog: its table name followed by the values
// of its binding table in the order of the entries, each written the way a
// macro call hands it back to the command.
void recordCommandBlock(std::string_view commandName, std::span<const BindingEntry> table);

// The call recordCommandBlock records; empty when an entry holds a value a
// macro call cannot carry (a text with a double quote or a line break, a
// number outside what the entry's kind reads back, or a kind that takes no
// macro argument). Such a command is not recorded.
std::string commandBlockCall(std::string_view commandName, std::span<const BindingEntry> table);

// Recording is on from start-up; off, calls are dropped.
void setMacroRecording(bool on);
bool macroRecording();

// The calls recorded, oldest first. The program that repeats them is kept
// shorter than a program file may be: the oldest calls give way.
const std::vector<std::string>& recordedMacroCalls();
// "(do\n  CALL\n  CALL\n)\n": one expression, so the calls all run in one
// run's first part.
std::string recordedMacroProgram();
void clearRecordedMacro();

// Told of every call as it is kept (the MXL view shows them). Empty: none.
void setMacroRecordListener(std::function<void(std::string_view call)> listener);
