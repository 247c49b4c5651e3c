// The language's own forms: conditions and loops, sequences, declarations,
// assignment and removal of variables, exit.

#include "mxl/eval_internal.h"

namespace {

// Narrower than a 16-bit int by one value: -32768 raises error 14 even though the type can hold
// it.
constexpr int32_t kConditionLow = -32767;
constexpr int32_t kConditionHigh = 32767;

// Shared by the tests of if and while and by both the selector and the case values of switch, so
// all of them follow the same conversion and range.
int16_t condition(const MxlList& list, int i) { return list.evalInt(i, kConditionLow, kConditionHigh); }

MxlValue formIf(const MxlList& list) {
    // The head counts as an element: 3 is a form without an else branch, 4 one with it.
    if (list.count != 3 && list.count != 4) raiseMxlError(kMxlWrongArgCount, list.head());
    if (condition(list, 1) != 0) return list.eval(2);
    return list.count == 4 ? list.eval(3) : MxlValue();
}

MxlValue formWhile(const MxlList& list) {
    while (condition(list, 1) != 0) list.eval(2);
    // The values of the body are dropped, so a loop yields an empty value however often it ran.
    return MxlValue();
}

// Pairs of case value and expression after the selector; no default.
MxlValue formSwitch(const MxlList& list) {
    if (list.count < 2) raiseMxlError(kMxlWrongArgCount, list.head());
    const int16_t selector = condition(list, 1);
    // Case values are evaluated one by one until the first match, so later ones have no side
    // effects. With selector 2 and the pairs 1 a 2 b (count 6), i = 2 compares 1, i = 4 compares
    // 2, and element 5 is returned. A last case value without an expression is never looked at.
    for (int i = 2; i + 1 < list.count; i += 2)
        if (condition(list, i) == selector) return list.eval(i + 1);
    return MxlValue();
}

MxlValue formDo(const MxlList& list) {
    MxlValue last;
    for (int i = 1; i < list.count; ++i) last = list.eval(i);
    return last;
}

// Leaving the program travels as an MXL error, which unwinds nested forms at once; raiseMxlError
// does not return, so no value is needed here.
MxlValue formExit(const MxlList&) { raiseMxlError(kMxlProgramExit); }

// The value a name reads as after an assignment or declaration.
MxlValue readBack(MxlNode& name, MxlContext& context) {
    // A name without a variable, such as Now, can still be assigned, so its value then comes from
    // ordinary evaluation.
    if (MxlVariable* variable = lookupVariable(name, context)) return variable->value;
    return evalElement(name, context);
}

template <MxlType T>
MxlValue declare(const MxlList& list) {
    if (list.count != 2 && list.count != 3) raiseMxlError(kMxlWrongArgCount, list.head());
    MxlValue initial;
    // The initial value is evaluated before the variable exists, so in a nested scope an
    // initialiser may still read an outer variable of the same name.
    if (list.count == 3)
        initial = list.evalAs(T, 2);
    else if (T == MxlType::String)
        initial = MxlValue::ofString("");
    else
        initial = MxlValue::number(T, 0);
    defineVariable(*list.context, list.element(1), std::move(initial), false);
    return readBack(list.elements[1], *list.context);
}

MxlValue formUndef(const MxlList& list) {
    if (!undefineVariable(list.element(1), *list.context))
        raiseMxlError(kMxlUndefUndefined, list.element(1));
    return MxlValue();
}

MxlValue formAssign(const MxlList& list) {
    // Assigning converts to the variable's type, so the form returns what was stored, not what
    // element 2 gave.
    list.assign(1, list.eval(2));
    return readBack(list.elements[1], *list.context);
}

constexpr MxlBuiltin kForms[] = {
    {"if", mxlHandler<formIf>},
    {"do", mxlHandler<formDo>},
    {"switch", mxlHandler<formSwitch>},
    {"while", mxlHandler<formWhile>},
    {"=", mxlHandler<formAssign>},
    {"int", mxlHandler<declare<MxlType::Int>>},
    {"word", mxlHandler<declare<MxlType::Word>>},
    {"long", mxlHandler<declare<MxlType::Long>>},
    {"dword", mxlHandler<declare<MxlType::Dword>>},
    {"string", mxlHandler<declare<MxlType::String>>},
    {"undef", mxlHandler<formUndef>},
    {"exit", mxlHandler<formExit>},
};

}  // namespace

std::span<const MxlBuiltin> formBuiltins() { return kForms; }
