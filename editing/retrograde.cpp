// Retrograde: start times mirrored inside From..Thru.

#include <cstdint>

#include "editing/transforms.h"
#include "editing/undo.h"
#include "editing/work_loop.h"

namespace {
constexpr int16_t kCommandRetrograde = 512;
}

bool retrogradeEvents(const RetrogradeArgs& args) {
    if (refusedWhilePlaying()) return false;
    const WorkRange range = workRange(args.from, args.thru);
    if (!beginWorkStep(kUndoScopeTracks, kCommandRetrograde)) return false;

    // Summed in 64 bits, since two 32-bit times can overflow. From 100 and Thru 500 give 600, so
    // an event at 200 goes to 400 and one at 100 to 500.
    const int64_t mirror = int64_t(range.from) + int64_t(range.thru);
    const WorkLoop loop{range, args.useFilter ? FILTER_LIMIT : kNoEventFilter, true,
                        commandCaption(kCommandRetrograde)};
    // Only the start is mirrored; durations stay as they are.
    const WorkResult result = walkEvents(loop, [mirror](int16_t, EventRecord& e) {
        e.setTime(clampTime(mirror - e.time()));
        return true;
    });
    return finishWork(result);
}
