// Arming and ending a recording, and turning the recorded takes into track
// data: overwrite ranges, merging, the Channel Table split and their one
// undo step per stop.

#include <set>

#include "core/broadcast.h"
#include "core/messages.h"
#include "core/song_context.h"
#include "core/texts.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "realtime/transport_commands.h"
#include "realtime/transport_state.h"

namespace transport_detail {

namespace {

constexpr char kTextSplitting[] = "Channel Table enabled: Splitting to tracks...";

void setParam(TrackHandle track, int index, int32_t value) {
    if (track) engSetTrackParam(track, index, value);
}

void disarm() {
    engSetRecordArmed(0);
    engSetPunch(0, 0, 0);
}

// beginUndoStep does not say whether it kept a step or went on without one;
// a longer history, or a full one, means it kept one.
bool stepAdded(int countBefore) {
    const int count = undoStepCount();
    return undoLimit() > 0 && (count > countBefore || count == undoLimit());
}

// Events of a track from the first at or after `from` to the last at or
// before `thru`; nothing when the range is empty.
void deleteTimeRange(TrackHandle track, uint32_t from, uint32_t thru) {
    if (!track || from > thru) return;
    engDeleteRange(track, engFindTime(track, from), engFindTimeAfter(track, thru));
}

void broadcastTrack(int32_t value) {
    broadcastSongChange(0, CHG_EVENTS, value);
    broadcastSongChange(0, CHG_TRACK_PARAMS, value);
}

// The channel table's tracks, each once, those outside 0..255 left out.
std::set<int16_t> channelTableTracks() {
    std::set<int16_t> tracks;
    for (const int16_t track : songContext().channelTable)
        if (track >= 0 && track < kTrackCount) tracks.insert(track);
    return tracks;
}

// The slot's track, made when empty; 0 when out of memory.
TrackHandle ensureSplitTrack(int16_t slot, int channel) {
    SongContext& ctx = songContext();
    if (ctx.tracks[size_t(slot)]) return ctx.tracks[size_t(slot)];
    const TrackHandle track = engNewTrack(ctx.song, 0);
    if (!track) return 0;
    engSetTrackParam(track, kTrackNumber, slot);
    engSetTrackParam(track, kTrackChannel, channel);
    ctx.tracks[size_t(slot)] = track;
    return track;
}

// Each event to the track its channel names, after the events of its time.
void splitByChannel(TrackHandle take) {
    UiHost& host = uiHost();
    host.setStatusText(kTextSplitting);
    const SongContext& ctx = songContext();
    EventRecord event;
    for (engSeek(take, 0, 0); engGetEventCopy(take, &event); engNext(take)) {
        const int channel = event.status() & 0x0F;
        const int16_t slot = ctx.channelTable[size_t(channel)];
        TrackHandle target = slot >= 0 && slot < kTrackCount ? ensureSplitTrack(slot, channel) : 0;
        bool placed = false;
        if (target) {
            engSeek(target, 0, engFindTimeAfter(target, event.time()));
            placed = engInsertEvent(target, &event) != 0;
        }
        if (!placed) {
            engCallKind(kKindFree, &event, 0);
            // A slot outside the table's range has nowhere to go; that is no memory failure.
            if (slot >= 0 && slot < kTrackCount) {
                showError(kTextOutOfMemory);
                break;
            }
        }
    }
    engFreeTrack(take);
    host.setStatusText("");
}

void mergeTake(TrackHandle take, int16_t target) {
    SongContext& ctx = songContext();
    const TrackHandle merged =
        engMergeTrack(ctx.song, ctx.tracks[size_t(target)], 1, take, 1, engGetEventCount(take), 0);
    // A failed merge changed nothing: the target stays as it was.
    engFreeTrack(take);
    if (!merged) {
        showError(kTextOutOfMemory);
        return;
    }
    ctx.tracks[size_t(target)] = merged;
    engSetTrackParam(merged, kTrackMuted, 0);
    engSetTrackParam(merged, kTrackArchived, 0);
    engSetTrackParam(merged, kTrackNumber, target);
}

void collectTake(TrackHandle take) {
    const SongContext& ctx = songContext();
    const bool channelTable = ctx.channelTableEnabled;
    const int32_t target = engGetTrackParam(take, kTrackNumber);
    // The Channel Table names the tracks itself; otherwise the take must name one.
    if (!channelTable && (target < 0 || target >= kTrackCount)) {
        engFreeTrack(take);
        return;
    }
    const bool autoPunch = recordMode().autoPunch;
    if (engGetTrackParam(take, kTrackOverwrite) && !autoPunch) {
        if (!recordStep()) {
            engFreeTrack(take);
            return;
        }
        const uint32_t start = timeParam(engGetTrackParam(take, kTrackOverwriteStart));
        const uint32_t end = timeParam(engGetTrackParam(take, kTrackOverwriteEnd));
        if (channelTable) {
            for (const int16_t track : channelTableTracks()) deleteTimeRange(trackAt(track), start, end);
        } else {
            deleteTimeRange(trackAt(target), start, end);
        }
    }
    const int32_t changed = channelTable ? -1 : target;
    if (engGetEventCount(take) == 0) {
        engFreeTrack(take);
    } else if (!recordStep()) {
        engFreeTrack(take);
        return;
    } else if (channelTable) {
        splitByChannel(take);
        for (const int16_t track : channelTableTracks()) {
            const TrackHandle handle = trackAt(track);
            setParam(handle, kTrackMuted, 0);
            setParam(handle, kTrackArchived, 0);
            setParam(handle, kTrackNumber, track);
        }
    } else {
        mergeTake(take, int16_t(target));
    }
    broadcastTrack(changed);
}

}  // namespace

bool recordStep() {
    TransportState& s = state();
    if (s.recordStepMade) return true;
    if (!beginUndoStep(kUndoAllTracks, -1, 0, kMaxTime, kCommandRecord)) return false;
    s.recordStepMade = true;
    return true;
}

void routeRecording(int16_t track) {
    state().recordTrack = track;
    const TrackHandle handle = trackAt(track);
    int32_t port = handle ? engGetTrackParam(handle, kTrackPort) : 0;
    int32_t channel = handle ? engGetTrackParam(handle, kTrackChannel) : 0;
    if (port < 0 || port > 15) port = 0;
    // No forced channel, or the Channel Table on: the played channels stay
    // (the table splits by them).
    if (channel < 0 || channel > 15 || songContext().channelTableEnabled) channel = -1;
    engSetRecordTarget(port, channel);
    // The takes name the track they go to.
    engSetRecordTargetTrack(track);
    setParam(engGetRecordTake(), kTrackNumber, track);
}

void startRecording(int16_t track) {
    SongContext& ctx = songContext();
    const RecordMode& mode = recordMode();
    if (ctx.recording || (mode.autoPunch && ctx.playing)) return;
    TransportState& s = state();
    const TrackHandle target = trackAt(track);
    engSetRecordArmed(1);

    bool punchStep = false;
    bool silenced = false;
    if (mode.autoPunch) {
        engSetPunch(1, mode.punchIn, mode.punchOut);
        const int before = undoStepCount();
        if (!beginUndoStep(kUndoOneTrack, track, mode.punchIn, mode.punchOut, kCommandRecord)) {
            disarm();
            return;
        }
        punchStep = stepAdded(before);
        s.recordStepMade = true;
        if (target) {
            deleteTimeRange(target, mode.punchIn, mode.punchOut);
            broadcastTrack(track);
        }
    } else {
        engSetPunch(0, 0, 0);
        if (mode.overwrite && target) {
            s.muteBefore = engGetTrackParam(target, kTrackMuted);
            engSetTrackParam(target, kTrackMuted, 1);
            silenced = true;
        }
    }
    auto fail = [&] {
        disarm();
        if (silenced) setParam(trackAt(track), kTrackMuted, s.muteBefore);
    };

    uint32_t overwriteStart = engGetNow(ctx.song);
    if (!ctx.playing) {
        RecordInfo info;
        if (!startTransport(&info)) {
            fail();
            collectRecordedTakes(true);
            if (punchStep) {
                undoLast();
                dropNewestStep();
            }
            s.recordStepMade = false;
            refreshControlBar();
            return;
        }
        overwriteStart = timeParam(info.startTime);
    }
    const TrackHandle take = engGetRecordTake();
    if (!take) {
        fail();
        return;
    }
    routeRecording(track);
    if (!mode.autoPunch) {
        engSetTrackParam(take, kTrackOverwrite, mode.overwrite ? 1 : 0);
        if (mode.overwrite) {
            const bool loop = loopRecording();
            engSetTrackParam(take, kTrackOverwriteStart,
                             int32_t(loop ? timeParam(songParam(kSongRewindToTime)) : overwriteStart));
            engSetTrackParam(take, kTrackOverwriteEnd,
                             int32_t(loop ? timeParam(songParam(kSongStopAtTime)) : kMaxTime));
        }
    }
    ctx.recording = true;
    refreshControlBar();
}

void endRecording(bool disarmToo) {
    SongContext& ctx = songContext();
    const RecordMode& mode = recordMode();
    if (!mode.autoPunch && mode.overwrite) {
        const uint32_t now = engGetNow(ctx.song);
        setParam(trackAt(state().recordTrack), kTrackMuted, 0);
        if (!loopRecording()) setParam(engGetRecordTake(), kTrackOverwriteEnd, int32_t(now));
    }
    if (disarmToo) {
        disarm();
        ctx.recording = false;
        refreshControlBar();
    }
}

}  // namespace transport_detail

void collectRecordedTakes(bool /*final*/) {
    using namespace transport_detail;
    engEnumRecordedTakes([](TrackHandle take) { collectTake(take); });
    state().recordStepMade = false;
}
