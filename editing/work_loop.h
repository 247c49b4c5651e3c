#pragma once
// The walk of the editing commands that rewrite events in place: every
// event between From and Thru on the tracks in scope, ascending track
// numbers, with a progress box and a re-sort of the tracks whose times
// changed.

#include <cstdint>
#include <string>
#include <utility>

#include "core/progress.h"
#include "core/song_context.h"
#include "editing/filter.h"
#include "engine/engine.h"

constexpr int kNoEventFilter = -1;
// Progress is drawn when (count & mask) is 0, count being the events read.
constexpr uint32_t kWorkProgressMask = 0x2FF;

struct WorkRange {
    uint32_t from = 0;   // ticks, Thru inclusive
    uint32_t thru = 0;
};

struct WorkLoop {
    WorkRange range;
    int filterIndex = kNoEventFilter;   // events the filter rejects are read, counted, left alone
    bool sortChanged = false;           // the change moves times
    std::string caption;                // of the progress box
    uint32_t progressMask = kWorkProgressMask;
};

struct WorkResult {
    bool written = false;      // some event was written back
    bool sortFailed = false;   // a changed track could not be re-sorted (out of memory)
    uint64_t eventsRead = 0;
};

// Events between From and Thru over the tracks in scope that hold a track.
uint64_t countEventsInScope(WorkRange range);

// change(track, event) rewrites the event it is given and answers whether
// it is to be written back; it is called for the events the filter passes.
template <class Change>
WorkResult walkEvents(const WorkLoop& loop, Change&& change) {
    const SongContext& ctx = songContext();
    const int64_t total = static_cast<int64_t>(countEventsInScope(loop.range));
    WaitCursor wait;
    ProgressScope progress(loop.caption, false);
    WorkResult result;
    for (int16_t n : effectiveTracks()) {
        const TrackHandle track = ctx.tracks[n];
        if (track == 0) continue;
        engSeek(track, 0, engFindTime(track, loop.range.from));
        bool trackWritten = false;
        EventRecord event;
        while (engGetEvent(track, &event) && event.time() <= loop.range.thru) {
            if ((++result.eventsRead & loop.progressMask) == 0)
                progress.update(static_cast<int64_t>(result.eventsRead), total);
            const bool passes =
                loop.filterIndex == kNoEventFilter || eventMatchesFilter(loop.filterIndex, event);
            if (passes && change(n, event)) {
                engPutEvent(track, &event);
                trackWritten = true;
            }
            engNext(track);
        }
        if (trackWritten && loop.sortChanged && !engSortTrack(track)) result.sortFailed = true;
        result.written = result.written || trackWritten;
    }
    return result;
}

// ---- shared by the commands that use the walk --------------------------------

// Tick times are 24 bits: a computed time is clamped into 0..kMaxTime.
constexpr uint32_t clampTime(int64_t time) {
    return time < 0 ? 0u : time > int64_t(kMaxTime) ? kMaxTime : static_cast<uint32_t>(time);
}
// From and Thru as the walk takes them: each clamped to kMaxTime.
constexpr WorkRange workRange(uint32_t from, uint32_t thru) {
    return {clampTime(from), clampTime(thru)};
}

// True, after "You cannot do that during playback or recording.", while
// the transport runs.
bool refusedWhilePlaying();

// The command's undo step over all times, named after the running command
// (commandId when none runs); false when it was refused and nothing may
// change.
bool beginWorkStep(uint32_t undoFlags, int16_t commandId);

// The command's menu text without its accelerator mark and dots: the
// caption of its progress box and dialog.
std::string commandCaption(int16_t commandId);

// Ends the walk: when a sort failed, "Out of memory." and the song is put
// back through the step just recorded; otherwise CHG_EVENTS (-1) when an
// event was written. True when the song stays changed.
bool finishWork(const WorkResult& result);
