#pragma once
// The built-in table: every name MXL can call, with its argument count, its
// handler and the menu command it stands for. The table is fixed; the
// modules that do the work register their handlers at start-up, and an
// entry without a handler has no work behind it yet.

#include <cstdint>
#include <span>
#include <string_view>

// The evaluator's own types (mxl/). Core only passes them through.
struct MxlValue;     // a result slot: type tag and 32-bit value
struct MxlContext;   // the scope a handler evaluates its arguments in
struct MxlList;      // the elements of the call, name included

// callLength: elements of the call including the name, so the arguments
//   are callLength - 1. The menu path passes 1.
// reserved: always 0.
// result: the slot to fill and return. Null on the menu path, where no one
//   reads a result.
// context, arguments: null on the menu path.
// A call length of 0 or 1 takes the interactive path (dialog, recorder,
// work routine); a longer call takes its values from the arguments and
// shows nothing. Program commands give an integer: non-zero when done,
// 0 when cancelled or failed.
using CommandHandler = MxlValue* (*)(int callLength, uint16_t reserved, MxlValue* result,
                                     MxlContext* context, MxlList* arguments);

constexpr int16_t kAnyArgCount = -1;

struct BuiltinEntry {
    std::string_view name;    // compared exactly, case matters
    int16_t argCount;         // arguments after the name; kAnyArgCount: the handler checks
    CommandHandler handler;   // null until its module registers one
    int16_t commandId;        // menu command number; 0 for a language built-in
    bool runByFrame;          // Play, Record, Rewind: no handler ever, the frame runs the command
};

std::span<const BuiltinEntry> builtinTable();

// Null when nothing matches. Names are looked up in table order, first
// match; command number 0 finds nothing.
const BuiltinEntry* findBuiltinByName(std::string_view name);
const BuiltinEntry* findBuiltinByCommand(int16_t commandId);

// Registers the handler of the first entry with that name or command
// number; null takes it back. False when nothing matches or the entry is
// run by the frame.
bool setCommandHandler(std::string_view name, CommandHandler handler);
bool setCommandHandler(int16_t commandId, CommandHandler handler);

// Every entry back to no handler.
void clearCommandHandlers();
