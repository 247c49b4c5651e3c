#pragma once
// The evaluator's own records: the read text as a tree of elements, the
// scope with its variables, and the state of the one run.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "mxl/evaluator.h"
#include "mxl/reader.h"
#include "mxl/run.h"

struct MxlVariable {
    std::string name;
    MxlValue value;
    bool constant = false;
    std::unique_ptr<MxlVariable> next;   // the rest of the bucket's chain
};

struct MxlContext {
    static constexpr size_t kBuckets = 64;
    // Heap bytes of the scope record: the parent and the bucket heads.
    static constexpr uint32_t kRecordBytes = 2 + kBuckets * 2;

    MxlContext* parent = nullptr;
    std::array<std::unique_ptr<MxlVariable>, kBuckets> buckets;

    static size_t bucketOf(std::string_view name);
    MxlVariable* findHere(std::string_view name) const;
    MxlVariable* find(std::string_view name) const;   // this scope, then outward
    ~MxlContext();
};

// An element of read text. A list is split into its elements the first
// time it is evaluated and keeps them; splitting depends on the text alone,
// so a list evaluated again behaves as if split again.
struct MxlNode {
    std::string_view text;
    bool isList = false;

    // A list, once split: its elements, head first, the head's table entry,
    // and the error the list raises before its handler would run (unknown
    // head, wrong count, no work), 0 for none.
    bool split = false;
    uint8_t callError = 0;
    bool refusedInPass = false;   // the head may not run inside a per-event pass
    const BuiltinEntry* entry = nullptr;
    std::vector<MxlNode> elements;

    // An atom, once classified: a time name and what it reads as literally.
    bool classified = false;
    uint8_t timeName = 0;
    LiteralRead literal;

    // The variable the atom named at the last look-up, valid while nothing
    // was declared or removed since.
    const MxlContext* lookupContext = nullptr;
    MxlVariable* variable = nullptr;
    uint64_t lookupGeneration = 0;

    static MxlNode of(std::string_view text);
};

struct MxlRunState {
    bool running = false;
    MxlOrigin origin = MxlOrigin::Local;
    MxlPerEvent perEvent;
    int framesInUse = 0;
    int maxFrames = 32;
    uintptr_t stackLimit = 0;       // lowest machine stack address evaluation may reach
    uint64_t generation = 1;        // counts declarations, removals and runs; never reset
    MxlContext* global = nullptr;
};
inline MxlRunState mxlRunState;
inline MxlRunState& mxlRun() { return mxlRunState; }

MxlVariable* findVariable(MxlNode& atom, const MxlContext& context);
void assignToNodeSlowly(MxlNode& name, MxlValue value, MxlContext& context);

// The variable an atom names, through the atom's kept look-up.
inline MxlVariable* lookupVariable(MxlNode& atom, const MxlContext& context) {
    if (atom.lookupGeneration == mxlRunState.generation && atom.lookupContext == &context)
        return atom.variable;
    return findVariable(atom, context);
}

// assignVariable through the node's kept look-up of the name.
inline void assignToNode(MxlNode& name, MxlValue value, MxlContext& context) {
    MxlVariable* variable = lookupVariable(name, context);
    if (variable && !variable->constant && value.isNumber() &&
        variable->value.type() == value.type()) {
        variable->value = std::move(value);
        return;
    }
    assignToNodeSlowly(name, std::move(value), context);
}

// The user break check outside evaluation steps (waits): a requested break,
// or the window side's poll asked at once.
void pollMxlBreak();

// What the run's hooks do (run.h); nothing without them.
void clearMxlUndoHistory();
MxlCurrentTrackHook mxlCurrentTrackHook();

// The machine stack guard: evaluation stops with error 13 this many bytes
// above the end of the thread's stack.
constexpr uintptr_t kMxlStackReserve = 64 * 1024;
void armStackGuard(uintptr_t reserve = kMxlStackReserve);

// ---- built-in handlers -------------------------------------------------------

using MxlBuiltinFn = MxlValue (*)(const MxlList& list);

// A command handler that runs an evaluator built-in.
template <MxlBuiltinFn F>
MxlValue* mxlHandler(int, uint16_t, MxlValue* result, MxlContext*, MxlList* list) {
    *result = F(*list);
    return result;
}

struct MxlBuiltin {
    std::string_view name;
    CommandHandler handler;
};

// The evaluator's built-ins by group: each group is a table of names and
// handlers in its own file, declared here and listed in installMxlBuiltins.
// The names must be entries of the built-in table (core/command_table.h),
// which also holds their argument counts.
std::span<const MxlBuiltin> formBuiltins();
std::span<const MxlBuiltin> operatorBuiltins();
std::span<const MxlBuiltin> perEventBuiltins();
std::span<const MxlBuiltin> insertBuiltins();
std::span<const MxlBuiltin> timeBuiltins();
std::span<const MxlBuiltin> textBuiltins();
std::span<const MxlBuiltin> miscBuiltins();
std::span<const MxlBuiltin> midiBuiltins();
std::span<const MxlBuiltin> libraryBuiltins();
std::span<const MxlBuiltin> trackBuiltins();

// Gives every built-in table entry of the evaluator without a handler its
// handler; entries that already have one keep it.
void installMxlBuiltins();
// Lets core's command handlers read arguments and set results.
void installCoreBridges();

// ---- the per-event pass ---------------------------------------------------------

// Runs the body once for every event of the effective tracks from From to
// Thru, then broadcasts CHG_EVENTS.
void runPerEventPass(MxlNode& body, MxlContext& context);
// After an error inside a pass: the visited track is re-sorted and the
// change broadcast.
void endPerEventPassAfterError();
