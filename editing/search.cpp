/*
 * Finds the next event that passes the Search filter and moves the song's Now there. Both commands
 * end in runSearch, which scans from Now to the end and, if the user agrees, wraps round to the
 * part before it. The scan takes the earliest match over the tracks in scope. The time of the last
 * hit is kept between calls, so that a repeated search can step past it.
 */
#include "editing/search.h"

#include "core/broadcast.h"
#include "core/command_table.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/song_context.h"
#include "editing/filter.h"
#include "engine/engine.h"
#include "mxl/errors.h"
#include "mxl/evaluator.h"
#include "mxl/run.h"

namespace {

constexpr char kTextWrapQuestion[] =
    "No event found matching your search criteria.  Try from the beginning?";
constexpr char kTextNothingFound[] = "No event matching your search criteria was found.";

// Holds kMaxTime after a search that was declined or found nothing.
uint32_t gLastSearchTime = 0;

MxlValue* finish(MxlValue* result, int value) {
    if (result) *result = MxlValue::ofInt(value);
    return result;
}

// The menu path passes no argument list; an MXL call always has one.
bool fromMacro(const MxlList* arguments) { return arguments != nullptr && isMxlRunning(); }

MxlValue* gotoSearchCommand(int callLength, uint16_t, MxlValue* result, MxlContext*,
                            MxlList* arguments) {
    // The length counts the command name, so "(GotoSearch 1)" has length 2.
    if (callLength > 2 && fromMacro(arguments)) raiseMxlError(kMxlWrongArgCount, "GotoSearch");
    if (callLength <= 1) {
        if (showFilterDialog(FILTER_SEARCH) == 0) return finish(result, 0);
        // Recorded with an argument so that replaying it skips the dialog; the argument's value is
        // not read.
        if (!fromMacro(arguments)) recordMacro("(GotoSearch 1)");
    }
    return finish(result, runSearch(false));
}

MxlValue* gotoSearchNextCommand(int callLength, uint16_t, MxlValue* result, MxlContext*,
                                MxlList* arguments) {
    if (callLength > 1 && fromMacro(arguments))
        raiseMxlError(kMxlWrongArgCount, "GotoSearchNext");
    if (!fromMacro(arguments)) recordMacro("(GotoSearchNext)");
    return finish(result, runSearch(true));
}

}  // namespace

uint32_t lastSearchTime() { return gLastSearchTime; }
void setLastSearchTime(uint32_t time) { gLastSearchTime = time; }

uint32_t scanForSearchMatch(uint32_t start, uint32_t limit) {
    const SongContext& ctx = songContext();
    // kMaxTime doubles as "nothing found".
    uint32_t best = kMaxTime;
    for (int16_t t : effectiveTracks()) {
        const TrackHandle track = ctx.tracks[t];
        if (track == 0) continue;
        engSeek(track, 0, engFindTime(track, start));
        EventRecord event;
        while (engGetEvent(track, &event)) {
            const uint32_t time = event.time();
            // A track's events come in time order, so it can be left once it reaches the limit or
            // the best match of an earlier track.
            if (time >= limit || time >= best) break;
            if (eventMatchesFilter(FILTER_SEARCH, event)) {
                best = time;
                break;   // every later event of this track is at or after it
            }
            engNext(track);
        }
    }
    return best;
}

int runSearch(bool next) {
    const SongHandle song = songContext().song;
    const uint32_t now = engGetNow(song);
    // Only if Now still stands on the last hit does the search start one tick later; otherwise it
    // would find the same event again. After the user has moved Now, an event exactly there
    // counts.
    const uint32_t start = next && gLastSearchTime == now && now < kMaxTime ? now + 1 : now;
    gLastSearchTime = start;

    uint32_t found = kMaxTime;
    {
        WaitCursor wait;
        found = scanForSearchMatch(start, kMaxTime);
    }
    if (found == kMaxTime) {
        if (askYesNo(kTextWrapQuestion) != kAnswerYes) {
            gLastSearchTime = kMaxTime;
            return 0;
        }
        {
            WaitCursor wait;
            // Covers only the times before start, since the first scan took in the rest.
            found = scanForSearchMatch(0, start);
        }
        if (found == kMaxTime) {
            showError(kTextNothingFound);
            gLastSearchTime = kMaxTime;
            return 0;
        }
    }
    // Now and the remembered time are set to the same value, the equality that the next
    // GotoSearchNext tests.
    gLastSearchTime = found;
    engSetNow(song, found);
    broadcastSongChange(0, CHG_POLL_NOW, 0);
    return 1;
}

void registerSearchCommands() {
    setCommandHandler("GotoSearch", gotoSearchCommand);
    setCommandHandler("GotoSearchNext", gotoSearchNextCommand);
}
