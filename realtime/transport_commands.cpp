/*
 * Carries out Play, Record and Rewind and keeps SongContext::playing and ::recording in step with
 * the engine. A start goes through startTransport, and the engine calls waitCallback while it
 * waits. An end comes from stopTransport or, when the engine stops by itself, from
 * serviceTransport, which has to be called regularly during playback. Both ends disarm the engine
 * and clear the two flags before takes are collected and views are told. The record mode, wait-box
 * title and window hooks are shared through state().
 */
#include "realtime/transport_commands.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/broadcast.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "platform/wave_player.h"
#include "realtime/transport_state.h"

namespace transport_detail {

// A function-local static, built on the first call, so the windows can set their hooks before the
// transport is first used.
TransportState& state() {
    static TransportState s;
    return s;
}

int32_t songParam(int index) { return engGetSongParam(songContext().song, index); }

bool clockInternal() { return engGetClockSource() == 0; }

bool loopRecording() {
    return songParam(kSongRestartOn) && songParam(kSongRewindToOn) && songParam(kSongStopAtOn) && clockInternal();
}

// The range check comes before the cast, which would turn -1 into a huge index. applyAutoThru and
// currentTrackChanged test for the 0 and skip such a slot.
TrackHandle trackAt(int32_t track) {
    if (track < 0 || track >= kTrackCount) return 0;
    return songContext().tracks[size_t(track)];
}

// Clamped as 64 bits before the narrowing, so a negative parameter such as -5 becomes 0 instead of
// wrapping to a huge unsigned time.
uint32_t timeParam(int64_t value) { return uint32_t(std::clamp<int64_t>(value, 0, kMaxTime)); }

void refreshControlBar() {
    // An unset hook has to be skipped: calling an empty std::function throws.
    if (state().hooks.controlBarRefresh) state().hooks.controlBarRefresh();
}

void notifyViews(bool started) {
    if (state().hooks.notify) state().hooks.notify(started);
}

void pollNow() { broadcastSongChange(0, CHG_POLL_NOW, 0); }

void stopWaveSound() { wavePlayer().stop(); }

void resetPunch() {
    // Changes a copy and stores it whole, so overwrite keeps its value; recordMode() first loads
    // it from the setting if nobody has yet.
    RecordMode mode = recordMode();
    mode.autoPunch = false;
    mode.punchIn = 0;
    mode.punchOut = 0;
    setRecordMode(mode);
}

// The song parameters and the clock are reset where songs are installed;
// the punch, which no song holds, is reset here too in case no one told us.
void followSong() {
    TransportState& s = state();
    if (s.song == songContext().song) return;
    // Remembering the handle makes the reset happen once per change of song; punch times set
    // afterwards survive the next command on the same song.
    s.song = songContext().song;
    resetPunch();
}

}  // namespace transport_detail

using namespace transport_detail;

namespace {

constexpr int kTextEngineWouldNotStop = 1006;
constexpr int kWaitCountIn = 1;
constexpr int kWaitMidiSync = 2;
constexpr int kWaitSmpte = 3;
constexpr int kWaitChasing = 4;

std::string smpteWaitText() {
    // Format 29 selects the drop-frame text; 30 and any number not listed get the nondrop one.
    switch (engGetSmpteFormat(songContext().song)) {
        case 24: return "Waiting for 24 Frame SMPTE/MTC";
        case 25: return "Waiting for 25 Frame SMPTE/MTC";
        case 29: return "Waiting for 30 Drop-frame SMPTE/MTC";
        default: return "Waiting for 30 Frame (Nondrop) SMPTE/MTC";
    }
}

// Shows the line under the title, or only lets the user act when the line
// is empty; true once Cancel was pressed.
bool waitShows(const std::string& title, const std::string& text) {
    // An empty title means this start has shown no box yet, so there is nothing to cancel and the
    // wait goes on. Otherwise the title is kept, both for later calls that have no text of their
    // own and to tell closeWaitBox that a box is up.
    if (title.empty()) return false;
    state().waitTitle = title;
    return ongoingProcess(title, text, 0) == kAnswerCancel;
}

// The engine waits before playback really starts; 1 cancels the start.
int waitCallback(int kind, uint32_t a, uint32_t b) {
    TransportState& s = state();
    switch (kind) {
        case kWaitCountIn:
            // Only a new beat rewrites the line. b counts from 0 and startTransport sets
            // lastCountInBeat to -1, so the first call with b = 0 shows "1"; another call with b =
            // 0 passes an empty line and only looks for Cancel.
            if (int(b) != s.lastCountInBeat) {
                s.lastCountInBeat = int(b);
                return waitShows("Count-in", std::to_string(uint64_t(b) + 1)) ? 1 : 0;
            }
            return waitShows(s.waitTitle, "") ? 1 : 0;
        case kWaitMidiSync: return waitShows("MIDI Sync", "Waiting for MIDI Sync") ? 1 : 0;
        case kWaitSmpte: return waitShows("SMPTE/MTC Sync", smpteWaitText()) ? 1 : 0;
        case kWaitChasing: {
            char line[64];
            // Each word carries two fields, high byte first, and b comes before a: b = 0x0102 with
            // a = 0x0304 gives "Chasing to 01:02:03:04."
            std::snprintf(line, sizeof line, "Chasing to %02u:%02u:%02u:%02u.", (b >> 8) & 0xFF, b & 0xFF,
                          (a >> 8) & 0xFF, a & 0xFF);
            return waitShows("SMPTE/MTC Sync", line) ? 1 : 0;
        }
        default: return waitShows(s.waitTitle, "") ? 1 : 0;
    }
}

void closeWaitBox() {
    // Nothing is sent when the start never waited. Clearing the title keeps it from leaking into
    // the next start, where waitShows would take it for an open box.
    if (!state().waitTitle.empty()) ongoingProcess("", "", 0);
    state().waitTitle.clear();
}

// The engine keeps its armed state from one start to the next: once the
// transport has stopped, a later Play must not record.
void disarmAfterStop() {
    engSetRecordArmed(0);
    engSetPunch(0, 0, 0);
}

void writeFaders() {
    if (state().hooks.fadersWrite) state().hooks.fadersWrite();
}

// What Play does when the transport is idle; false when it did not start.
bool playFromNow() {
    const SongHandle song = songContext().song;
    stopWaveSound();
    if (readSetting(setting::kRewindAtEnd) && engGetNow(song) >= engGetEndTime(song)) engSetNow(song, 0);
    return startTransport(nullptr) != 0;
}

// After an automatic stop. A loop of zero length does not restart, nor does
// a song that would start at its end again (it would stop at once, forever).
void applyAutoShuttle() {
    const SongHandle song = songContext().song;
    const bool internal = clockInternal();
    // Rewinds first, because the end checks below must see the Now from which a restart would
    // play.
    if (songParam(kSongRewindToOn) && internal) engRewindTransport();
    if (!songParam(kSongRestartOn)) return;
    // Both times are compared after clamping: Rewind To at -5 and Stop At at 0 both become 0 and
    // count as a loop of zero length.
    const bool zeroLoop = internal && songParam(kSongRewindToOn) && songParam(kSongStopAtOn) &&
                          timeParam(songParam(kSongRewindToTime)) == timeParam(songParam(kSongStopAtTime));
    if (zeroLoop) return;
    if (readSetting(setting::kRewindAtEnd) && engGetNow(song) >= engGetEndTime(song)) engSetNow(song, 0);
    // Now is read again after the possible move to 0. A song whose end time is 0 still fails here
    // (0 >= 0) and stays stopped.
    if (engGetNow(song) >= engGetEndTime(song)) return;
    startTransport(nullptr);
}

void rewind() {
    // Does nothing when idle. The rewind below happens whether or not Rewind To is on, and the
    // song is selected before it because engRewindTransport takes no song argument.
    stopTransport();
    engSelectSong(songContext().song);
    engRewindTransport();
    pollNow();
    if (songParam(kSongRestartOn) && state().hooks.shiftDown && state().hooks.shiftDown()) startTransport(nullptr);
}

void record() {
    SongContext& ctx = songContext();
    const int16_t current = ctx.selection ? ctx.selection->currentTrack : 0;
    // With auto punch, Record acts on the whole transport: it stops a recording, only beeps during
    // plain playback, and otherwise starts one. Without it, Record is a toggle that ends the
    // recording through endRecording, not stopTransport, and can punch in during playback.
    if (recordMode().autoPunch) {
        if (ctx.recording)
            stopTransport();
        else if (ctx.playing)
            uiHost().beep(BeepKind::plain);
        else
            startRecording(current);
    } else if (ctx.recording) {
        endRecording(true);
    } else {
        startRecording(current);
    }
    refreshControlBar();
}

}  // namespace

// ---- record mode ----------------------------------------------------------------

const RecordMode& recordMode() {
    TransportState& s = state();
    // The setting is read once, on first use. setRecordMode also marks the mode as loaded, so a
    // mode set earlier is not overwritten from the setting here.
    if (!s.modeLoaded) {
        s.mode.overwrite = readSetting(setting::kSoundOnSound) == 0;
        s.modeLoaded = true;
    }
    return s.mode;
}

void setRecordMode(const RecordMode& mode) {
    state().mode = mode;
    state().modeLoaded = true;
}

void transportSongLoaded() {
    const SongHandle song = songContext().song;
    // Storing the handle keeps followSong from resetting again at the next command, which would
    // drop punch times set since the load.
    state().song = song;
    resetPunch();
    for (const int index : {kSongStopAtOn, kSongRewindToOn, kSongRestartOn, kSongRewindToTime, kSongStopAtTime})
        engSetSongParam(song, index, 0);
    engSetSongParam(song, kSongRecordFilter, 127);
    engSetClockSource(0);
    const SongContext& ctx = songContext();
    applyAutoThru(ctx.selection ? ctx.selection->currentTrack : 0);
}

void addTransportSongFileHooks(SongFileHooks& hooks) {
    // The capture moves the old hook out before the new one is assigned, so the wrapper calls its
    // predecessor and not itself. The reset runs ahead of that predecessor, the patch cache after
    // it.
    hooks.updatePatchCache = [previous = std::move(hooks.updatePatchCache)] {
        transportSongLoaded();
        if (previous) previous();
        updatePatchCache();
    };
    hooks.thruFollowsCurrentTrack = [previous = std::move(hooks.thruFollowsCurrentTrack)] {
        if (previous) previous();
        const SongContext& ctx = songContext();
        applyAutoThru(ctx.selection ? ctx.selection->currentTrack : 0);
    };
}

void applyAutoThru(int16_t track) {
    const SongHandle song = songContext().song;
    const TrackHandle handle = trackAt(track);
    if (engGetSongParam(song, kSongThruMode) != 2 || !handle) return;
    engSetSongParam(song, kSongThruPort, engGetTrackParam(handle, kTrackPort));
    engSetSongParam(song, kSongThruChannel, engGetTrackParam(handle, kTrackChannel));
    engSetSongParam(song, kSongThruKey, engGetTrackParam(handle, kTrackKeyPlus));
    engSetSongParam(song, kSongThruVelocity, engGetTrackParam(handle, kTrackVelPlus));
}

// ---- the transport -------------------------------------------------------------------

int startTransport(RecordInfo* recordInfo) {
    SongContext& ctx = songContext();
    followSong();
    if (ctx.playing) return 1;
    stopWaveSound();
    engSelectSong(ctx.song);
    engTransportReset(0);
    state().lastCountInBeat = -1;
    // waitCallback runs inside this call, while ctx.playing is still false; the flag turns true
    // only once the engine reports a successful start.
    ctx.playing = engStartTransport(recordInfo, waitCallback) != 0;
    closeWaitBox();
    refreshControlBar();
    pollNow();
    // After a failed start the views get no notice, as they were never told of a start; what was
    // recorded is collected as final.
    if (ctx.playing)
        notifyViews(true);
    else
        collectRecordedTakes(true);
    return ctx.playing ? 1 : 0;
}

void stopTransport() {
    SongContext& ctx = songContext();
    if (!ctx.playing) return;
    if (ctx.recording) endRecording(false);
    // A refused stop is reported, but the steps below still run and the program's flags still go
    // to stopped.
    if (engStop() == 0) showErrorNumber(kTextEngineWouldNotStop);
    disarmAfterStop();
    state().exitAfterPlay = false;
    // Cleared before the hooks and the collecting below, so code called from there finds the
    // transport stopped, and a nested stopTransport returns at once.
    ctx.recording = false;
    ctx.playing = false;
    refreshControlBar();
    stopWaveSound();
    collectRecordedTakes(false);
    writeFaders();
    // Comes before the notice and the poll, so a view that then asks the engine for Now gets the
    // position after the rewind.
    if (songParam(kSongRewindToOn) && clockInternal()) engRewindTransport();
    notifyViews(false);
    pollNow();
}

void serviceTransport() {
    SongContext& ctx = songContext();
    if (!ctx.playing) return;
    // 1 reports that the engine stopped by itself. The steps then match those of stopTransport
    // without engStop, and the rewind is left to applyAutoShuttle.
    if (engPollTransport() != 1) return;
    if (ctx.recording) endRecording(false);
    disarmAfterStop();
    ctx.recording = false;
    ctx.playing = false;
    collectRecordedTakes(false);
    writeFaders();
    // The views hear of the stop before a restart tells them of the start.
    notifyViews(false);
    if (state().exitAfterPlay && ctx.changeCount == 0 && state().hooks.closeMainWindow) {
        // Dropped before the hook runs, so the close is requested once. If the song has counted
        // changes, or no hook is set, auto shuttle applies instead.
        state().exitAfterPlay = false;
        state().hooks.closeMainWindow();
    } else {
        applyAutoShuttle();
    }
    refreshControlBar();
    pollNow();
}

bool transportPlaying() { return songContext().playing; }

void currentTrackChanged(int16_t oldTrack, int16_t newTrack) {
    const SongContext& ctx = songContext();
    // With auto punch on, the recording stays on its track. Otherwise it moves during playback,
    // and in overwrite the mute moves along so that the track being recorded over is silent.
    if (ctx.playing && !recordMode().autoPunch) {
        if (recordMode().overwrite && ctx.recording) {
            if (const TrackHandle old = trackAt(oldTrack)) engSetTrackParam(old, kTrackMuted, 0);
            if (const TrackHandle current = trackAt(newTrack)) engSetTrackParam(current, kTrackMuted, 1);
        }
        routeRecording(newTrack);
    }
    applyAutoThru(newTrack);
}

void setExitAfterPlay(bool on) { state().exitAfterPlay = on; }
bool exitAfterPlay() { return state().exitAfterPlay; }

void setCloseMainWindowHook(std::function<void()> hook) { state().hooks.closeMainWindow = std::move(hook); }
void setTransportNotifyHook(std::function<void(bool started)> hook) { state().hooks.notify = std::move(hook); }
void setFadersWriteHook(std::function<void()> hook) { state().hooks.fadersWrite = std::move(hook); }
void setControlBarRefreshHook(std::function<void()> hook) { state().hooks.controlBarRefresh = std::move(hook); }
void setCurrentViewSelectsMeasuresHook(std::function<bool()> hook) {
    state().hooks.viewSelectsMeasures = std::move(hook);
}
void setShiftDownHook(std::function<bool()> hook) { state().hooks.shiftDown = std::move(hook); }

// ---- the Realtime menu's transport commands -------------------------------------------

namespace transport_detail {

void playCommand() {
    followSong();
    if (songContext().playing)
        stopTransport();
    else
        playFromNow();
}

void recordCommand() {
    // Has to precede record(), which branches on autoPunch: a punch left from another song would
    // pick the wrong branch.
    followSong();
    record();
}

void rewindCommand() {
    followSong();
    rewind();
}

}  // namespace transport_detail
