/*
 * Holds the one record of the open song and the small operations that keep it consistent. Changes
 * to From, Thru and the change count go into the record first; then a broadcast or the window
 * title tells the rest of the program. The track scope is worked out afresh on each call.
 */
#include "core/song_context.h"

#include <cstdio>

#include "core/broadcast.h"
#include "core/texts.h"
#include "core/ui_host.h"

SongContext& songContext() {
    static SongContext instance;
    return instance;
}

std::vector<int16_t> effectiveTracks(const TrackSelection* selection) {
    const int current = selection ? selection->currentTrack : 0;
    std::vector<int16_t> tracks;
    // Walking by number puts the current track in its ascending place and lists it once even when
    // it is also selected: current 5 with 2 and 5 selected gives 2, 5.
    for (int n = 0; n < kTrackCount; ++n)
        if (n == current || (selection && selection->selected[n] != 0))
            tracks.push_back(static_cast<int16_t>(n));
    return tracks;
}

std::vector<int16_t> effectiveTracks() { return effectiveTracks(songContext().selection); }

bool scopeHasTrack() {
    const SongContext& ctx = songContext();
    for (int16_t n : effectiveTracks())
        if (ctx.tracks[n] != 0) return true;
    return false;
}

void setFrom(uint32_t time) {
    SongContext& ctx = songContext();
    ctx.fromTime = time;
    if (ctx.fromTime > ctx.thruTime) ctx.thruTime = ctx.fromTime;
    broadcastSongChange(0, CHG_FROM_THRU, 0);
}

void setThru(uint32_t time) {
    SongContext& ctx = songContext();
    ctx.thruTime = time;
    if (ctx.fromTime > ctx.thruTime) ctx.fromTime = ctx.thruTime;
    broadcastSongChange(0, CHG_FROM_THRU, 0);
}

void markSongChanged() {
    SongContext& ctx = songContext();
    // Read before counting, because the title's mark changes at the step from 0 to 1 and needs no
    // refresh after that.
    const bool wasClean = ctx.changeCount == 0;
    // Saturates: a count that wrapped to 0 would lose the save question.
    if (ctx.changeCount < kMaxChangeCount) ++ctx.changeCount;
    if (wasClean) refreshTitle();
}

void clearSongChanged() {
    SongContext& ctx = songContext();
    if (ctx.changeCount == 0) return;
    ctx.changeCount = 0;
    refreshTitle();
}

void refreshTitle() {
    const SongContext& ctx = songContext();
    const std::string& name = ctx.fileTitle.empty() ? ctx.untitledText : ctx.fileTitle;
    const char mark = ctx.changeCount != 0 ? '*' : ' ';
    // The first call measures, so a name of any length fits; the second one's closing zero lands
    // on the string's own terminator.
    const int length = std::snprintf(nullptr, 0, kTitleFormat, kProductName, name.c_str(), mark);
    std::string title(static_cast<size_t>(length), '\0');
    std::snprintf(title.data(), title.size() + 1, kTitleFormat, kProductName, name.c_str(), mark);
    uiHost().setTitle(title);
}
