/*
 * Works out new values for the song's From, Thru and Now times and puts them in force through
 * setFrom, setThru and setNow. A time comes from a dialog, from Now, from a measure boundary or
 * from the song's end. The shared song context supplies the present marks, the play state and the
 * track selection. Text for the recorder is sent after the time is set, so a cancelled dialog
 * leaves neither a change nor a recorded line.
 */
#include "realtime/mark_commands.h"

#include "core/broadcast.h"
#include "core/song_context.h"
#include "core/text_forms.h"
#include "engine/engine.h"
#include "mxl/recorder.h"
#include "mxl/value_prompt.h"
#include "realtime/transport_commands.h"
#include "realtime/transport_state.h"

using namespace transport_detail;

namespace {

SongHandle song() { return songContext().song; }
uint32_t now() { return engGetNow(song()); }
unsigned long asLong(uint32_t time) { return static_cast<unsigned long>(time); }

// Without a hook the answer is no, and commands 303 and 304 then use Now unrounded.
bool selectsMeasures() {
    const auto& hook = state().hooks.viewSelectsMeasures;
    return hook && hook();
}

// The time dialog: true with *time set on OK.
bool askTime(const char* title, uint32_t* time) {
    int32_t value = int32_t(timeParam(*time));
    const ValuePrompt prompt{.title = title, .label = "Time:", .form = kFormTime, .low = 0,
                             .high = int32_t(kMaxTime)};
    // On cancel *time keeps its old value, and the caller returns before it sets or records
    // anything.
    if (!askPromptedValue(prompt, &value)) return false;
    *time = timeParam(value);
    return true;
}

// Goes through the measure number and back, to beat 1, tick 0 of that measure.
uint32_t measureStart(uint32_t time) { return engMbtToTicks(song(), engTicksToMeasure(song(), time), 1, 0); }

// One tick before the next measure starts: the last tick of time's measure.
uint32_t measureEnd(uint32_t time) {
    const uint32_t next = engNextMeasure(song(), time);
    // If the next measure starts at 1920 the result is 1919. If no later start comes back, time
    // itself is the end; the comparison also keeps the unsigned subtraction from wrapping at 0.
    return next > time ? next - 1 : time;
}

// Select All and Un-Select All act on the Track/Measure view's selection
// only, and the selection is no change to the song.
void selectTracksWithData(int16_t selected) {
    SongContext& ctx = songContext();
    // In another view the selection stays as it is, but commands 307 and 308 still go on to set
    // From and Thru.
    if (ctx.selection != &ctx.trackViewSelection) return;
    for (int t = 0; t < kTrackCount; ++t)
        if (ctx.tracks[size_t(t)]) ctx.trackViewSelection.selected[size_t(t)] = selected;
    // The broadcast can raise the change count. A count that was 0 is put back to 0, while a count
    // of, say, 3 is left alone, so real unsaved changes stay marked.
    const int16_t before = ctx.changeCount;
    broadcastSongChange(0, CHG_SELECTION, -1);
    if (before == 0 && ctx.changeCount != 0) {
        ctx.changeCount = 0;
        refreshTitle();
    }
}

void setNow(uint32_t time) {
    engSetNow(song(), time);
    pollNow();
}

}  // namespace

void markCommand(int16_t commandId) {
    const SongContext& ctx = songContext();
    switch (commandId) {
        case 301: {
            uint32_t from = ctx.fromTime;
            if (!askTime("From", &from)) return;
            setFrom(from);
            recordMacroText("(= From %lu)", asLong(from));
            return;
        }
        case 302: {
            uint32_t thru = ctx.thruTime;
            if (!askTime("Thru", &thru)) return;
            setThru(thru);
            recordMacroText("(= Thru %lu)", asLong(thru));
            return;
        }
        case 303: {
            // With measure selection, Now at 2000 in a measure of ticks 1920 to 3839 gives From
            // 1920 here and Thru 3839 in command 304.
            const uint32_t from = selectsMeasures() ? measureStart(now()) : now();
            setFrom(from);
            recordMacroText("(= From %lu)", asLong(from));
            return;
        }
        case 304: {
            const uint32_t thru = selectsMeasures() ? measureEnd(now()) : now();
            setThru(thru);
            recordMacroText("(= Thru %lu)", asLong(thru));
            return;
        }
        case 305:
            setFrom(0);
            recordMacroText("(= From 0)");
            return;
        case 306:
            setThru(engGetEndTime(song()));
            // Records the word End instead of the tick number, so the line does not carry this
            // song's length.
            recordMacroText("(= Thru End)");
            return;
        case 307:
            selectTracksWithData(1);
            setFrom(0);
            setThru(engGetEndTime(song()));
            recordMacroText("(= From 0)");
            recordMacroText("(= Thru End)");
            return;
        case 308: {
            selectTracksWithData(0);
            const uint32_t at = now();
            setFrom(at);
            setThru(at);
            recordMacroText("(= From %lu)", asLong(at));
            recordMacroText("(= Thru %lu)", asLong(at));
            return;
        }
        default: return;
    }
}

void goToCommand(int16_t commandId) {
    const SongContext& ctx = songContext();
    if (commandId == 401) {
        // Go To is refused during playback before its dialog opens; the other commands stop the
        // transport instead.
        if (ctx.playing) return;
        uint32_t time = now();
        if (!askTime("Go To", &time)) return;
        setNow(time);
        recordMacroText("(= Now %lu)", asLong(time));
        return;
    }
    // Must come before the switch: 406 and 407 read Now there, and it has to be the stopped
    // position.
    stopTransport();
    switch (commandId) {
        case 402:
            setNow(ctx.fromTime);
            recordMacroText("(= Now From)");
            return;
        case 403:
            setNow(ctx.thruTime);
            recordMacroText("(= Now Thru)");
            return;
        case 404:
            // The rewind call takes no song argument, so the song is selected first.
            engSelectSong(song());
            engRewindTransport();
            pollNow();
            recordMacroText("(= Now 0)");
            return;
        case 405:
            setNow(engGetEndTime(song()));
            recordMacroText("(= Now End)");
            return;
        case 406: setNow(engPrevMeasure(song(), now())); return;
        case 407: setNow(engNextMeasure(song(), now())); return;
        default: return;
    }
}
