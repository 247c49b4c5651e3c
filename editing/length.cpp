// Length: distances from From and note durations scaled by a percentage.

#include <algorithm>
#include <cstdint>

#include "core/broadcast.h"
#include "core/event.h"
#include "core/muldiv.h"
#include "core/song_context.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "editing/work_loop.h"

namespace {

constexpr int16_t kCommandLength = 510;
constexpr int64_t kMaxDuration = 0xFFFF;

// From + (time - From) × percent / 100, truncated toward zero; time is at
// or after From.
uint32_t scaledTime(uint32_t from, uint32_t time, int32_t percent) {
    return clampTime(int64_t(from) + muldiv(static_cast<int32_t>(time - from), percent, 100));
}

// duration × percent / 100 to the nearest tick, within 0..65535.
uint16_t scaledDuration(uint16_t duration, int32_t percent) {
    const int64_t product = int64_t(duration) * percent;
    if (product <= 0) return 0;
    return static_cast<uint16_t>(std::min((product + 50) / 100, kMaxDuration));
}

}  // namespace

bool lengthenEvents(const LengthArgs& args) {
    if (refusedWhilePlaying()) return false;
    if (args.percent == 100 || (!args.startTimes && !args.durations)) return false;
    const WorkRange range = workRange(args.from, args.thru);
    const uint32_t undoFlags = kUndoScopeTracks | (args.startTimes ? kUndoFromThru : 0);
    if (!beginWorkStep(undoFlags, kCommandLength)) return false;

    const WorkLoop loop{range, args.useFilter ? FILTER_LIMIT : kNoEventFilter, args.startTimes,
                        commandCaption(kCommandLength)};
    const WorkResult result = walkEvents(loop, [&args, &range](int16_t, EventRecord& e) {
        const bool isNote = channelKindOf(e.status()) == kStatusNote;
        if (!args.startTimes && !isNote) return false;
        if (args.startTimes) e.setTime(scaledTime(range.from, e.time(), args.percent));
        if (args.durations && isNote) setDuration(e, scaledDuration(durationOf(e), args.percent));
        return true;
    });
    const bool written = finishWork(result);
    if (result.sortFailed || !args.startTimes) return written;

    SongContext& ctx = songContext();
    if (ctx.fromTime != range.from || ctx.thruTime != range.thru) return written;
    // A Thru scaled before From (a negative percent) stays at From.
    ctx.thruTime = std::max(scaledTime(range.from, range.thru, args.percent), range.from);
    broadcastSongChange(0, CHG_FROM_THRU, 0);
    return true;
}
