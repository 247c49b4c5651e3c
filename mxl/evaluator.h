#pragma once
// Evaluating MXL: what built-ins and command handlers use to read their
// arguments, assign and declare variables, and raise errors.

#include <cstdint>
#include <string>
#include <string_view>

#include "mxl/errors.h"
#include "mxl/value.h"

struct MxlNode;      // an element of the text being run
struct MxlContext;   // the scope: variables by name

// The call being evaluated, as handlers receive it: its elements, head
// first, and the scope to evaluate them in. Every evaluation below raises
// the MXL error named with it and does not return then.
struct MxlList {
    MxlNode* elements = nullptr;
    int count = 0;                 // head included
    std::string_view text;         // the list's own text
    MxlContext* context = nullptr;

    std::string_view element(int i) const;   // the source text of element i
    std::string_view head() const { return element(0); }

    MxlValue eval(int i) const;
    // Error 10 with the element when the value cannot take the type.
    MxlValue evalAs(MxlType type, int i) const;
    // Converted, then checked against low..high (signed for int and long,
    // unsigned for word and dword): error 14 with the element outside it.
    int16_t evalInt(int i, int32_t low, int32_t high) const;
    uint16_t evalWord(int i, uint32_t low, uint32_t high) const;
    int32_t evalLong(int i, int32_t low, int32_t high) const;
    uint32_t evalDword(int i, uint32_t low, uint32_t high) const;
    // Error 10 unless the value is a string.
    std::string evalStringCopy(int i) const;

    // `=` on the variable named by element i (the name's look-up is kept
    // between evaluations of the same text).
    void assign(int i, MxlValue value) const;
};

// The value of an element's text: a list, a variable, a time name or a literal.
MxlValue evalElement(std::string_view element, MxlContext& context);
MxlValue evalElement(MxlNode& element, MxlContext& context);

// Variables by name (case-sensitive), searched from the scope outward.
// Assigning converts to the variable's type; a name that is no variable
// may be Now, From or Thru. Errors 5, 6, 10.
void assignVariable(std::string_view name, MxlValue value, MxlContext& context);
// A new variable in that very scope: error 11 when the scope has the name,
// error 7 when the heap is full.
void defineVariable(MxlContext& context, std::string_view name, MxlValue value, bool constant);
// The variable's value (a fresh copy for a string); false when there is none.
bool readVariable(std::string_view name, const MxlContext& context, MxlValue* value);
// Removes the variable, constant or not; false when there is none.
bool undefineVariable(std::string_view name, MxlContext& context);

// The run's per-event pass, for the built-ins that work on the visited event.
struct MxlPerEvent {
    bool active = false;
    int16_t track = 256;            // 256 once the pass is over its tracks
    uint32_t trackHandle = 0;
    uint32_t position = 0;          // of the visited event
    uint32_t end = 0;               // first position past the range
    bool deleted = false;           // the body deleted the visited event
};
MxlPerEvent& mxlPerEvent();
