// Velocity Scale: note velocities along a straight line from a begin value
// at From to an end value at Thru, as velocities or as percentages.

#include <algorithm>
#include <cstdint>

#include "core/event.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "editing/work_loop.h"

namespace {

constexpr int16_t kCommandVelocityScale = 518;

// The line's rise above `begin` at a time; divisions truncate toward zero.
int64_t offsetAt(const VelocityScaleArgs& args, const WorkRange& range, uint32_t time) {
    const int64_t rise = int64_t(args.end) - args.begin;
    if (rise == 0) return 0;
    if (range.from == range.thru) return rise / 2;
    return rise * int64_t(time - range.from) / int64_t(range.thru - range.from);
}

}  // namespace

bool scaleVelocities(const VelocityScaleArgs& args) {
    if (refusedWhilePlaying()) return false;
    const WorkRange range = workRange(args.from, args.thru);
    if (!beginWorkStep(kUndoScopeTracks, kCommandVelocityScale)) return false;

    const WorkLoop loop{range, args.useFilter ? FILTER_LIMIT : kNoEventFilter, false,
                        commandCaption(kCommandVelocityScale)};
    const WorkResult result = walkEvents(loop, [&args, &range](int16_t, EventRecord& e) {
        if (channelKindOf(e.status()) != kStatusNote) return false;
        const int64_t level = args.begin + offsetAt(args, range, e.time());
        const int64_t v = args.percentages ? velocityOf(e) * level / 100 : level;
        setVelocity(e, static_cast<int>(std::clamp<int64_t>(v, 0, 127)));
        return true;
    });
    return finishWork(result);
}
