// The current track, the song's changed mark, and inserting and deleting
// track slots.

#include "core/messages.h"
#include "core/song_context.h"
#include "core/song_lifecycle.h"
#include "mxl/eval_internal.h"

namespace {

constexpr char kTextCannotUndo[] = "Cannot 'Undo' this command later.  Proceed anyway?";

int16_t currentTrackNumber() {
    const TrackSelection* selection = songContext().selection;
    return selection ? selection->currentTrack : 0;
}

bool isTrackNumber(int16_t track) { return track >= 0 && track < kTrackCount; }

MxlValue setCurrentTrack(const MxlList& list) {
    const int16_t track = list.evalInt(1, 0, kTrackCount - 1);
    TrackSelection& selection = songContext().trackViewSelection;
    const int16_t previous = selection.currentTrack;
    if (MxlCurrentTrackHook hook = mxlCurrentTrackHook())
        hook(track);
    else
        selection.currentTrack = track;
    return MxlValue::ofInt(previous);
}

MxlValue getCurrentTrack(const MxlList&) { return MxlValue::ofInt(currentTrackNumber()); }

MxlValue clearFileChanged(const MxlList&) {
    clearSongChanged();
    return MxlValue();
}

// The tracks above the current one move up: undo steps would name the
// wrong tracks, so the history goes first.
MxlValue trackInsert(const MxlList&) {
    const SongContext& song = songContext();
    const int16_t current = currentTrackNumber();
    if (song.playing || song.tracks[kTrackCount - 1] != 0 || !isTrackNumber(current))
        return MxlValue::ofInt(0);
    clearMxlUndoHistory();
    return MxlValue::ofInt(insertTrack(current) ? 1 : 0);
}

// With `ask` non-zero the user confirms first; either way the undo history
// goes, as the tracks above move down.
MxlValue trackDelete(const MxlList& list) {
    const int16_t ask = list.evalInt(1, -32767, 32767);
    const SongContext& song = songContext();
    const int16_t current = currentTrackNumber();
    if (song.playing || !isTrackNumber(current)) return MxlValue::ofInt(0);
    if (song.tracks[current] != 0 && ask != 0 && askOkCancel(kTextCannotUndo) != kAnswerOk)
        return MxlValue::ofInt(0);
    clearMxlUndoHistory();
    return MxlValue::ofInt(deleteTrack(current) ? 1 : 0);
}

constexpr MxlBuiltin kTracks[] = {
    {"SetCurrentTrack", mxlHandler<setCurrentTrack>},
    {"GetCurrentTrack", mxlHandler<getCurrentTrack>},
    {"ClearFileChanged", mxlHandler<clearFileChanged>},
    {"TrackInsert", mxlHandler<trackInsert>},
    {"TrackDelete", mxlHandler<trackDelete>},
};

}  // namespace

std::span<const MxlBuiltin> trackBuiltins() { return kTracks; }
