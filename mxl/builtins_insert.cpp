// insert: a new channel event, into the visited track during a per-event
// pass, else into the current track.

#include "core/broadcast.h"
#include "core/event.h"
#include "core/song_context.h"
#include "mxl/eval_internal.h"

namespace {

constexpr int kFirstByKind = 4;   // elements before: head, time, channel, kind

// The record's data from the elements after the kind; `n` counts the head.
EventRecord eventByKind(const MxlList& list, uint8_t kind) {
    EventRecord e;
    const int n = list.count;
    auto needs = [n](int count) {
        if (n != count) raiseMxlError(kMxlWrongArgCount);
    };
    switch (kind) {
    case kCodeNote:
        needs(7);
        e.data1 = static_cast<uint8_t>(list.evalInt(4, 0, 127));
        e.data2 = static_cast<uint8_t>(list.evalInt(5, 0, 127));
        e.data3 = list.evalWord(6, 0, 65535);
        return e;
    case kCodeKeyAft:
    case kCodeControl:
        needs(6);
        e.data1 = static_cast<uint8_t>(list.evalInt(4, 0, 127));
        e.data2 = static_cast<uint8_t>(list.evalInt(5, 0, 127));
        return e;
    case kCodePatch:
        if (n != 5 && n != 6) raiseMxlError(kMxlWrongArgCount);
        e.data1 = static_cast<uint8_t>(list.evalInt(4, 0, 127));
        setPatchBank(e, n == 6 ? list.evalInt(5, -1, 16383) : -1);
        return e;
    case kCodeChanAft:
        needs(5);
        e.data1 = static_cast<uint8_t>(list.evalInt(4, 0, 127));
        return e;
    case kCodeWheel:
        needs(5);
        setWheelValue(e, list.evalInt(4, kWheelMin, kWheelMax));
        return e;
    default: raiseMxlError(kMxlOutOfRange, "Event.Kind");
    }
}

// The track in a slot, made when the slot is empty as opening a view on it
// would; 0 when it cannot be made.
TrackHandle trackInSlot(int16_t slot) {
    SongContext& song = songContext();
    if (song.tracks[slot] != 0) return song.tracks[slot];
    const TrackHandle track = engNewTrack(song.song, 0);
    if (track == 0) return 0;
    song.tracks[slot] = track;
    engSetTrackParam(track, kTrackNumber, slot);
    engSetTrackParam(track, kTrackMuted, 0);
    engSetTrackParam(track, kTrackChannel, 0);
    broadcastSongChange(0, CHG_TRACK_PARAMS, slot);
    return track;
}

int16_t currentTrackNumber() {
    const TrackSelection* selection = songContext().selection;
    return selection ? selection->currentTrack : 0;
}

// At the end of the visited track: the pass does not reach it, and the
// track's re-sort at its end puts it in place.
void insertIntoPass(const EventRecord& e, const MxlList& list) {
    const MxlPerEvent& pass = mxlPerEvent();
    engSeek(pass.trackHandle, 0, engGetEventCount(pass.trackHandle));
    const int inserted = engInsertEvent(pass.trackHandle, &e);
    engSeek(pass.trackHandle, 0, pass.position);
    if (!inserted) raiseMxlError(kMxlOutOfMemory, list.head());
}

void insertIntoCurrentTrack(const EventRecord& e, const MxlList& list) {
    const int16_t slot = currentTrackNumber();
    if (slot < 0 || slot >= kTrackCount) raiseMxlError(kMxlOutOfRange, list.head());
    const TrackHandle track = trackInSlot(slot);
    if (track == 0) raiseMxlError(kMxlOutOfMemory, "Creating stream");
    engSeek(track, 0, engFindTime(track, e.time()));
    if (!engInsertEvent(track, &e)) raiseMxlError(kMxlOutOfMemory, list.head());
    broadcastSongChange(0, CHG_EVENTS, slot);
}

MxlValue insertEvent(const MxlList& list) {
    if (list.count < kFirstByKind) raiseMxlError(kMxlWrongArgCount);
    const uint32_t time = list.evalDword(1, 0, kMaxTime);
    const int16_t channel = list.evalInt(2, 0, 15);
    const auto kind = static_cast<uint8_t>(list.evalInt(3, -32767, 32767));
    EventRecord e = eventByKind(list, kind);
    e.setTime(time);
    e.setStatus(makeChannelStatus(kind, channel));
    if (mxlPerEvent().active)
        insertIntoPass(e, list);
    else
        insertIntoCurrentTrack(e, list);
    return MxlValue();
}

constexpr MxlBuiltin kInsert[] = {
    {"insert", mxlHandler<insertEvent>},
};

}  // namespace

std::span<const MxlBuiltin> insertBuiltins() { return kInsert; }
