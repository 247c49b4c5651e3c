// error, beep, include and delay.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/ui_host.h"
#include "mxl/eval_internal.h"
#include "mxl/program_files.h"

namespace {

// How long delay sleeps between two looks at the user break.
constexpr std::chrono::milliseconds kBreakLookInterval{10};

// The report shows the argument's source text as written, unevaluated.
MxlValue programError(const MxlList& list) {
    if (list.count == 1) raiseMxlError(kMxlProgramError);
    if (list.count != 2) raiseMxlError(kMxlWrongArgCount, list.head());
    raiseMxlError(kMxlProgramError, list.element(1));
}

MxlValue beep(const MxlList&) {
    uiHost().beep(BeepKind::plain);
    return MxlValue();
}

// The file's expressions, one after the other, in the scope of the call;
// the file is a plain list of expressions, not a program of three parts.
MxlValue include(const MxlList& list) {
    const MxlValue name = list.evalAs(MxlType::String, 1);
    std::string text;
    if (!readMxlProgramFile(name.text(), &text)) raiseMxlError(kMxlIncludeFailed, name.text());
    uint32_t position = 0;
    while (std::optional<std::string> expression = readNextExpression(text, position, false)) {
        MxlNode node = MxlNode::of(*expression);
        evalElement(node, *list.context);
    }
    return MxlValue();
}

// Sleeps on the monotonic clock, so neither a clock change nor a wrap can
// shorten or stretch the wait; the user break is seen within one interval.
MxlValue delay(const MxlList& list) {
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds amount{list.evalDword(1, 0, 0xFFFFFFFF)};
    const Clock::time_point target = Clock::now() + amount;
    for (Clock::time_point now = Clock::now(); now < target; now = Clock::now()) {
        pollMxlBreak();
        const auto left = target - now;
        std::this_thread::sleep_for(left < kBreakLookInterval ? left : Clock::duration(kBreakLookInterval));
    }
    return MxlValue();
}

constexpr MxlBuiltin kMisc[] = {
    {"error", mxlHandler<programError>},
    {"beep", mxlHandler<beep>},
    {"include", mxlHandler<include>},
    {"delay", mxlHandler<delay>},
};

}  // namespace

std::span<const MxlBuiltin> miscBuiltins() { return kMisc; }
