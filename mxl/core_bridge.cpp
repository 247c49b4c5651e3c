// What core's command handlers need from the evaluator to read their
// arguments: core sees the evaluator's types only as opaque pointers.

#include "core/song_files.h"
#include "mxl/errors.h"
#include "mxl/eval_internal.h"
#include "mxl/evaluator.h"
#include "mxl/value.h"

void installCoreBridges() {
    MacroCallAccess access;
    access.textArgument = [](MxlList* call, int index) { return call->evalStringCopy(index); };
    access.intResult = [](MxlValue* slot, int32_t value) {
        *slot = MxlValue::ofInt(value);
        return slot;
    };
    access.raiseError = [](int code) { raiseMxlError(code); };
    setMacroCallAccess(access);
}
