/*
 * Holds the fixed list of names MXL can call and lets other code attach the functions that do the
 * work. Two private searches return a writable entry, by exact name or by command number; the
 * public functions wrap them, giving const access for reading and sending both kinds of
 * registration through one shared check. The array is the only state, and of its fields only the
 * handler changes at run time. Handlers start as null, so they have to be set before a call can be
 * carried out.
 */
#include "core/command_table.h"

#include <array>

namespace {

constexpr int16_t kAny = kAnyArgCount;

// The builders are constexpr so that the table is filled before any run-time initialiser starts; a
// handler set from another module's static initialiser is not overwritten later.
constexpr BuiltinEntry language(std::string_view name, int16_t argCount) {
    return {name, argCount, nullptr, 0, false};
}

// Each commandId has to be non-zero and used once in the table, because findByCommand stops at the
// first match and treats 0 as no command.
constexpr BuiltinEntry command(std::string_view name, int16_t argCount, int16_t commandId) {
    return {name, argCount, nullptr, commandId, false};
}

constexpr BuiltinEntry frameCommand(std::string_view name, int16_t commandId) {
    return {name, 0, nullptr, commandId, true};
}

// Kept in this order: MXL looks names up in it.
std::array<BuiltinEntry, 113> table = {{
    language("if", kAny),
    language("do", kAny),
    language("switch", kAny),
    language("while", 2),
    language("forEachEvent", 1),
    language("=", 2),
    language("<", 2),
    language(">", 2),
    language("<=", 2),
    language(">=", 2),
    language("==", 2),
    language("!=", 2),
    language("&&", 2),
    language("||", 2),
    language("+", 2),
    language("-", 2),
    language("*", 2),
    language("/", 2),
    language("%", 2),
    language("+=", 2),
    language("-=", 2),
    language("*=", 2),
    language("/=", 2),
    language("%=", 2),
    language("random", 2),
    language("++", 1),
    language("--", 1),
    language("index", 0),
    language("delete", 0),
    language("insert", kAny),
    language("meas", 1),
    language("beat", 1),
    language("tick", 1),
    language("makeTime", 3),
    language("SetTempo", 2),
    language("GetTempo", 1),
    language("DeleteTempo", 1),
    language("SetMeterAndKey", 4),
    language("GetMeterTop", 1),
    language("GetMeterBottom", 1),
    language("GetKeySig", 1),
    language("DeleteMeterAndKey", 1),
    language("int", kAny),
    language("word", kAny),
    language("long", kAny),
    language("dword", kAny),
    language("string", kAny),
    language("undef", 1),
    language("message", kAny),
    language("pause", kAny),
    language("format", kAny),
    language("getInt", 4),
    language("getWord", 4),
    language("getTime", 2),
    language("error", kAny),
    language("exit", 0),
    language("beep", 0),
    language("include", 1),
    language("delay", 1),
    language("sendMIDI", kAny),
    language("DLL", kAny),
    language("SetCurrentTrack", 1),
    language("GetCurrentTrack", 0),
    language("ClearFileChanged", 0),
    language("TrackDelete", 1),
    language("TrackInsert", 0),
    command("FileNew", kAny, 101),
    command("FileOpen", kAny, 102),
    command("FileSave", 0, 103),
    command("FileSaveAs", kAny, 104),
    command("FileMerge", kAny, 105),
    command("FileExtract", kAny, 106),
    command("EditCopy", kAny, 504),
    command("EditCut", kAny, 505),
    command("EditPaste", kAny, 506),
    command("EditPasteToTrack", kAny, 507),
    command("EditQuantize", kAny, 508),
    command("EditSlide", kAny, 511),
    command("EditTranspose", kAny, 513),
    command("EditLength", kAny, 510),
    command("EditControlFill", kAny, 605),
    language("ResetFilter", 2),
    language("SetFilterKind", 3),
    language("SetFilterRange", 5),
    frameCommand("Play", 201),
    frameCommand("Record", 202),
    frameCommand("Rewind", 203),
    command("GotoSearch", kAny, 408),
    command("GotoSearchNext", kAny, 409),
    command("TrackName", kAny, 651),
    command("TrackLoop", kAny, 654),
    command("TrackActive", kAny, 652),
    command("TrackKey+", kAny, 656),
    command("TrackVel+", kAny, 657),
    command("TrackTime+", kAny, 655),
    command("TrackPort", kAny, 659),
    command("TrackChannel", kAny, 660),
    command("TrackBank", kAny, 661),
    command("TrackPatch", kAny, 662),
    command("TrackVolume", kAny, 663),
    command("TrackPan", kAny, 664),
    command("TrackClone", kAny, 665),
    language("TrackSelect", kAny),
    command("SettingsMetronome", kAny, 802),
    command("SettingsMidiThru", kAny, 805),
    command("SettingsMidiOut", kAny, 806),
    command("SettingsMidiIn", kAny, 804),
    // Commands whose recorded texts must replay.
    command("TrackArchive", kAny, 653),
    command("EditRetrograde", kAny, 512),
    command("EditVelocityScale", kAny, 518),
    command("EditInterpolate", kAny, 509),
    command("EditFitToTime", kAny, 514),
    command("EditFitImprov", kAny, 515),
}};

// Compares whole strings from the top, so "+" does not match "+=". The pointer stays good for the
// program's life, as the array never moves or grows.
BuiltinEntry* findByName(std::string_view name) {
    for (BuiltinEntry& entry : table)
        if (entry.name == name) return &entry;
    return nullptr;
}

BuiltinEntry* findByCommand(int16_t commandId) {
    // Language entries carry number 0; without this test a search for 0 would return the first of
    // them, "if".
    if (commandId == 0) return nullptr;
    for (BuiltinEntry& entry : table)
        if (entry.commandId == commandId) return &entry;
    return nullptr;
}

bool setHandler(BuiltinEntry* entry, CommandHandler handler) {
    // A failed search arrives here as null, so both public setters pass their result on unchecked.
    // Command 201 (Play) gives false even when the handler is null.
    if (!entry || entry->runByFrame) return false;
    entry->handler = handler;
    return true;
}

}   // namespace

// The view covers the whole array, whose size is written by hand: a new entry needs the count
// raised too, and a count too high leaves blank entries at the end.
std::span<const BuiltinEntry> builtinTable() { return table; }

const BuiltinEntry* findBuiltinByName(std::string_view name) { return findByName(name); }

const BuiltinEntry* findBuiltinByCommand(int16_t commandId) { return findByCommand(commandId); }

bool setCommandHandler(std::string_view name, CommandHandler handler) {
    return setHandler(findByName(name), handler);
}

// Reaches only entries with a menu number: 504 sets EditCopy, while "if" or "TrackSelect" must be
// set by name.
bool setCommandHandler(int16_t commandId, CommandHandler handler) {
    return setHandler(findByCommand(commandId), handler);
}

// Needs no test of runByFrame, since those entries already hold null.
void clearCommandHandlers() {
    for (BuiltinEntry& entry : table) entry.handler = nullptr;
}
