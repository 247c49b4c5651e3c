/*
 * Binds the handlers of the builtin groups to the entries found by name, after the core bridges
 * are installed.
 */
#include "mxl/eval_internal.h"

void installMxlBuiltins() {
    installCoreBridges();
    for (auto group : {formBuiltins(), operatorBuiltins(), perEventBuiltins(), insertBuiltins(),
                       timeBuiltins(), textBuiltins(), miscBuiltins(), midiBuiltins(),
                       libraryBuiltins(), trackBuiltins()}) {
        for (const MxlBuiltin& builtin : group) {
            const BuiltinEntry* entry = findBuiltinByName(builtin.name);
            // A name without an entry is skipped, and an entry that already has a handler keeps
            // it.
            if (entry && !entry->handler) setCommandHandler(builtin.name, builtin.handler);
        }
    }
}
