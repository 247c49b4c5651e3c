// Snapshot steps and single-event steps: what each saves and how it puts
// the song back.

#include "editing/undo_steps.h"

#include <utility>
#include <vector>

#include "core/broadcast.h"
#include "core/messages.h"
#include "core/progress.h"
#include "editing/undo.h"
#include "engine/engine.h"

namespace {

// Measures 1 up to the end of the map.
constexpr int kWholeMeterMap = 0xFFFF;

// The low four bits are one number, not separate flags: 3 means the clipboard slots, not scope
// plus all. Flags 0x0304 give 4, the single track, whatever the higher bits say. Zero or an
// unlisted number gives no slots, so the step saves no tracks.
std::vector<int16_t> trackSet(uint32_t flags, int16_t track) {
    const SongContext& ctx = songContext();
    std::vector<int16_t> slots;
    switch (flags & kUndoTrackSetMask) {
    case kUndoScopeTracks:
        // walkEvents takes its tracks from the same function, so a command using that walk changes
        // tracks this set has saved, as long as the scope stays the same in between.
        return effectiveTracks();
    case kUndoAllTracks:
        for (int n = 0; n < kTrackCount; ++n) slots.push_back(int16_t(n));
        break;
    case kUndoClipboardTracks:
        for (int n = 0; n < kTrackCount; ++n)
            if (ctx.clipboardTracks[size_t(n)]) slots.push_back(int16_t(n));
        break;
    case kUndoOneTrack:
        // A track number outside the table gives an empty set, which keeps fill from indexing past
        // its arrays.
        if (track >= 0 && track < kTrackCount) slots.push_back(track);
        break;
    default:
        break;
    }
    return slots;
}

bool savesSelection(uint32_t flags) { return flags & (kUndoSelection | kUndoSelectionAlso); }

void broadcastEvents(int16_t track) { broadcastSongChange(0, CHG_EVENTS, track); }

// Answers 0 for a slot number out of range, so callers need one test for that and for an empty
// slot.
TrackHandle trackIn(int16_t slot) {
    if (slot < 0 || slot >= kTrackCount) return 0;
    return songContext().tracks[size_t(slot)];
}

}  // namespace

void freeRecordData(EventRecord& record) {
    // Bytes 4..7 are an attached-data id only for a registered kind.
    if (!engIsSpecialKind(record.status()) || record.attached() == 0) return;
    engCallKind(kKindFree, &record, 0);
    // With the id cleared, a second call on the same record returns early instead of freeing
    // twice.
    record.setAttached(0);
}

// ---- snapshot steps ----------------------------------------------------------------

SnapshotStep::~SnapshotStep() {
    // After an exchange this song holds the tracks that came out of the user's song, and those are
    // what is freed.
    if (song_) engFreeSong(song_);   // and with it every saved copy
}

// Has to succeed before the first undo. On a failure halfway, the clones made so far stay in song_
// and go with it in the destructor.
bool SnapshotStep::fill(int16_t track) {
    const SongContext& ctx = songContext();
    song_ = engNewSong(0);
    if (!song_) return false;
    // Real times in the step's maps then mean what they mean in the song.
    engSetTimebase(song_, engGetTimebase(ctx.song));
    for (int16_t n : trackSet(flags_, track)) {
        // Marked before the slot is looked at, so an empty slot is saved as empty. Undo then takes
        // out a track the command put there.
        saved_.set(size_t(n));
        const TrackHandle source = ctx.tracks[size_t(n)];
        if (!source) continue;
        tracks_[size_t(n)] = engCloneTrack(song_, source, 1);
        // A 0 left here would later read as "the slot was empty", and undo would remove the track.
        if (!tracks_[size_t(n)]) return false;
    }
    if ((flags_ & kUndoMeters) && !engCopyMeters(ctx.song, song_, 1, kWholeMeterMap, 0, 0, nullptr))
        return false;
    if ((flags_ & kUndoTempos) && !engCopyTempos(ctx.song, song_, 0, kMaxTime, 0, 0, nullptr))
        return false;
    if ((flags_ & kUndoMarkers) && !engCopyMarkers(ctx.song, song_, 0, kMaxTime, 0, 0, nullptr))
        return false;
    if (flags_ & kUndoNow) engSetNow(song_, engGetNow(ctx.song));
    if (flags_ & kUndoFromThru) {
        // From, Thru and the selection live in the song context, not in the engine song, so the
        // step keeps them in its own members.
        fromTime_ = ctx.fromTime;
        thruTime_ = ctx.thruTime;
    }
    if (savesSelection(flags_)) selection_ = ctx.trackViewSelection;
    return true;
}

// A snapshot is never exchanged during playback or recording.
bool SnapshotStep::canUndo() const { return !songContext().playing; }
bool SnapshotStep::canRedo() const { return !songContext().playing; }

// Undo and redo are the same swap: the first run puts the saved state in the song and the newer
// one in the step, the next run reverses that. Tracks go first because their moves can fail; the
// broadcasts wait until everything is in place.
bool SnapshotStep::exchange() {
    WaitCursor wait;
    if (!exchangeTracks()) {
        // Slots may have been swapped and put back, and removals announced, before the failure, so
        // listeners are told here too.
        broadcastSongChange(0, CHG_EVENTS, -1);
        showError(kTextOutOfMemory);
        return false;
    }
    SongContext& ctx = songContext();
    // Exchanging maps moves no memory, so nothing below can fail.
    if (flags_ & kUndoTempos) engSwapTempos(ctx.song, song_);
    if (flags_ & kUndoMeters) engSwapMeters(ctx.song, song_);
    if (flags_ & kUndoMarkers) engSwapMarkers(ctx.song, song_);
    if (flags_ & kUndoFromThru) {
        std::swap(ctx.fromTime, fromTime_);
        std::swap(ctx.thruTime, thruTime_);
    }
    if (flags_ & kUndoNow) {
        // Read before the song's value is overwritten, or the step would get its own value back.
        const uint32_t songNow = engGetNow(ctx.song);
        engSetNow(ctx.song, engGetNow(song_));
        engSetNow(song_, songNow);
    }
    if (savesSelection(flags_)) std::swap(ctx.trackViewSelection, selection_);
    broadcastChanges();
    return true;
}

bool SnapshotStep::exchangeTracks() {
    SongContext& ctx = songContext();
    for (int n = 0; n < kTrackCount; ++n) {
        if (!saved_[size_t(n)]) continue;
        const TrackHandle mine = tracks_[size_t(n)];
        const TrackHandle theirs = ctx.tracks[size_t(n)];
        if (!mine && !theirs) continue;
        // Sent while the slot still holds the track that is about to leave it.
        if (!mine) broadcastSongChange(0, CHG_TRACK_REMOVED, n);
        if (mine && !engMoveTrack(ctx.song, mine)) {
            exchangeBack(n);
            return false;
        }
        if (theirs && !engMoveTrack(song_, theirs)) {
            // The first move of this slot has already succeeded, so it is reversed here;
            // exchangeBack(n) stops short of slot n.
            if (mine) engMoveTrack(song_, mine);
            exchangeBack(n);
            return false;
        }
        // The handles are written after both moves succeeded, so on a failure slot n's entries
        // still describe the old state.
        ctx.tracks[size_t(n)] = mine;
        tracks_[size_t(n)] = theirs;
    }
    return true;
}

// Puts the slots before lastSlot back after a failed exchange. The moves
// return tracks to lists they just left, whose room is still there.
void SnapshotStep::exchangeBack(int lastSlot) {
    SongContext& ctx = songContext();
    for (int n = 0; n < lastSlot; ++n) {
        if (!saved_[size_t(n)]) continue;
        // The slots below lastSlot are already swapped: this handle came from the step and the
        // next from the song. A failure at slot 5 restores the saved slots among 0 to 4.
        TrackHandle& inSong = ctx.tracks[size_t(n)];
        TrackHandle& inStep = tracks_[size_t(n)];
        if (inSong) engMoveTrack(song_, inSong);
        if (inStep) engMoveTrack(ctx.song, inStep);
        std::swap(inSong, inStep);
    }
}

void SnapshotStep::broadcastChanges() const {
    if (saved_.any()) broadcastSongChange(0, CHG_EVENTS, -1);
    if (flags_ & kUndoTempos) broadcastSongChange(0, CHG_TEMPO, -1);
    if (flags_ & kUndoMeters) broadcastSongChange(0, CHG_METER, -1);
    if (flags_ & kUndoMarkers) broadcastSongChange(0, CHG_MARKERS, -1);
    if (flags_ & kUndoFromThru) broadcastSongChange(0, CHG_FROM_THRU, 0);
    if (savesSelection(flags_)) broadcastSongChange(0, CHG_TRACK_PARAMS, -1);
}

// ---- event steps ---------------------------------------------------------------------

bool HeldEvent::take() {
    const TrackHandle handle = trackIn(track);
    // take needs an existing event, while put also accepts the position just past the last one.
    // With three events, take allows 0 to 2 and put 0 to 3.
    if (!handle || position >= engGetEventCount(handle)) return false;
    engSeek(handle, 0, position);
    EventRecord copy;
    // Copied before the delete, so running out of memory leaves the track untouched.
    if (!engGetEventCopy(handle, &copy)) {
        showError(kTextOutOfMemory);
        return false;
    }
    engDeleteEvent(handle);
    record = copy;
    ownsData = true;
    return true;
}

bool HeldEvent::put() {
    const TrackHandle handle = trackIn(track);
    if (!handle || position > engGetEventCount(handle)) return false;
    engSeek(handle, 0, position);
    // On failure ownsData stays true, and the data is still freed with the step.
    if (!engInsertEvent(handle, &record)) {
        showError(kTextOutOfMemory);
        return false;
    }
    // Without this the step's destructor would free data the track is using.
    ownsData = false;
    return true;
}

void HeldEvent::freeData() {
    if (ownsData) freeRecordData(record);
    ownsData = false;
}

// Starts with an empty record and no ownership, since the event belongs to the track. The first
// undo fills the record that redo puts back.
InsertEventStep::InsertEventStep(int16_t track, uint32_t position, int nameId, int64_t created)
    : UndoStep(nameId, created), event_{track, position, {}, false} {}

bool InsertEventStep::undo() {
    if (!event_.take()) return false;
    broadcastEvents(event_.track);
    return true;
}

bool InsertEventStep::redo() {
    if (!event_.put()) return false;
    broadcastEvents(event_.track);
    return true;
}

// The mirror of the insert step: it owns the copy from the start, so dropping the step before any
// undo frees the data.
DeleteEventStep::DeleteEventStep(int16_t track, uint32_t position, const EventRecord& record,
                                 int nameId, int64_t created)
    : UndoStep(nameId, created), event_{track, position, record, true} {}

bool DeleteEventStep::undo() {
    if (!event_.put()) return false;
    broadcastEvents(event_.track);
    return true;
}

bool DeleteEventStep::redo() {
    if (!event_.take()) return false;
    broadcastEvents(event_.track);
    return true;
}

// The ownsData flags are copied along with the records, so the caller must not free the same data
// afterwards.
ModifyEventStep::ModifyEventStep(const HeldEvent& oldEvent, const HeldEvent& newEvent, int nameId,
                                 int64_t created)
    : UndoStep(nameId, created), oldEvent_(oldEvent), newEvent_(newEvent) {}

ModifyEventStep::~ModifyEventStep() {
    oldEvent_.freeData();
    newEvent_.freeData();
}

// Takes `out` from its place and puts `in` at its own; a failure puts
// `out` back.
bool ModifyEventStep::replace(HeldEvent& out, HeldEvent& in) {
    // The order matters, because in's position counts the track without out. Moving A in A B C D
    // to follow C has old position 0 and new position 2: redo takes 0, leaving B C D, and puts at
    // 2, giving B C A D. Undo takes 2 and puts at 0.
    if (!out.take()) return false;
    if (!in.put()) {
        out.put();
        return false;
    }
    broadcastEvents(out.track);
    if (in.track != out.track) broadcastEvents(in.track);
    return true;
}
