// Slide: events move by measures (keeping beat and tick) or by ticks.

#include <algorithm>
#include <cstdint>

#include "core/broadcast.h"
#include "core/song_context.h"
#include "editing/transforms.h"
#include "editing/undo.h"
#include "editing/work_loop.h"

namespace {

// Reduces the request to one signed tick distance, measured at From, and adds it to the time of
// each event the loop hands over. The refusals and a zero distance return before the undo step is
// recorded, and that step precedes the first write. From and Thru follow only once the loop has
// succeeded.
constexpr int16_t kCommandSlide = 511;

// The distance in ticks; measures count from From's own measure, and a
// slide back past measure 1 stops there.
int64_t slideDistance(uint32_t from, int32_t amount, SlideUnit unit) {
    if (unit == SlideUnit::ticks) return amount;
    int32_t measure = 1, beat = 1, tick = 0;
    const SongHandle song = songContext().song;
    // With From in measure 3, an amount of -2 gives measure 1, and so does -5, because 5 is not
    // less than 3.
    engTicksToMbt(song, from, &measure, &beat, &tick);
    if (amount > 0)
        measure += amount;
    else if (-int64_t(amount) < measure)
        measure += amount;
    else
        measure = 1;
    return int64_t(engMbtToTicks(song, measure, beat, tick)) - int64_t(from);
}

}  // namespace

bool slideEvents(const SlideArgs& args) {
    if (refusedWhilePlaying() || args.amount == 0) return false;
    const WorkRange range = workRange(args.from, args.thru);
    // Stops From at 0 while the events keep their spacing: From 100 with -250 ticks gives -100.
    const int64_t d = std::max(slideDistance(range.from, args.amount, args.unit), -int64_t(range.from));
    if (d == 0) return false;
    if (!beginWorkStep(kUndoScopeTracks | kUndoFromThru, kCommandSlide)) return false;

    const WorkLoop loop{range, args.useFilter ? FILTER_LIMIT : kNoEventFilter, true,
                        commandCaption(kCommandSlide)};
    const WorkResult result = walkEvents(loop, [d](int16_t, EventRecord& e) {
        e.setTime(clampTime(int64_t(e.time()) + d));
        return true;
    });
    const bool written = finishWork(result);
    if (result.sortFailed) return false;

    SongContext& ctx = songContext();
    // A range other than the song's own leaves From and Thru alone.
    if (ctx.fromTime != range.from || ctx.thruTime != range.thru) return written;
    ctx.fromTime = clampTime(int64_t(range.from) + d);
    ctx.thruTime = clampTime(int64_t(range.thru) + d);
    broadcastSongChange(0, CHG_FROM_THRU, 0);
    return true;
}
