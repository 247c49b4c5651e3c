/*
 * Swaps the current song and edits the table that maps track numbers to handles, keeping the
 * shared song context, the engine and the views in step. The context holds the song, its tracks
 * and its times; the operations change it in place and broadcast what happened. Removal of a track
 * is announced before the engine frees it, so listeners can still use its handle, whereas shifts
 * and a finished load are announced once the tables are right.
 */
#include "core/song_lifecycle.h"

#include <algorithm>

#include "core/song_context.h"
#include "core/texts.h"
#include "core/ui_host.h"
#include "engine/engine.h"

namespace {

constexpr char kModule[] = "song_lifecycle";

UnsoloHook unsoloHook = nullptr;

// CHG_TRACKS_SHIFTED value: first track in the low word, +1/-1 in the high.
int32_t shiftValue(int16_t first, int16_t delta) {
    // Going through uint16_t stops sign extension from flooding the other half: first 3 with delta
    // -1 gives 0xFFFF0003.
    return static_cast<int32_t>(uint32_t(uint16_t(first)) | (uint32_t(uint16_t(delta)) << 16));
}

bool isTrackNumber(int32_t n) { return n >= 0 && n < kTrackCount; }

std::string fileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int claimSlot(TrackHandle track, void* user) {
    auto& tracks = *static_cast<std::array<TrackHandle, kTrackCount>*>(user);
    const int32_t n = engGetTrackParam(track, kTrackNumber);
    if (!isTrackNumber(n)) {
        uiHost().showUnexpected(kTextBadTrackNumber, kModule, __LINE__);
        return 1;
    }
    if (tracks[n] == 0) tracks[n] = track;   // a later claim on a taken slot is ignored
    return 1;
}

}  // namespace

void setUnsoloHook(UnsoloHook hook) { unsoloHook = hook; }

bool replaceSong() {
    SongContext& ctx = songContext();
    const SongHandle fresh = engNewSong(0);
    if (fresh == 0) {
        uiHost().showError(kTextOutOfMemory);
        return false;
    }

    broadcastSongChange(0, CHG_SONG_CLOSING, 0);
    if (unsoloHook) unsoloHook();

    // The old song is deselected before it is freed, and the hook above must run earlier still
    // because it works on that song's tracks.
    engSelectSong(0);
    engFreeSong(ctx.song);
    ctx.song = fresh;
    engSelectSong(fresh);

    ctx.tracks.fill(0);
    ctx.sysxBanks.fill(0);
    ctx.channelTableEnabled = false;
    ctx.channelTable.fill(0);
    ctx.filePath.clear();
    ctx.fileTitle.clear();
    ctx.fromTime = 0;
    ctx.thruTime = 0;
    clearSongChanged();
    return true;
}

bool installSong(const SongInstall& install) {
    if (!engIsSong(install.song)) return false;
    SongContext& ctx = songContext();

    const SongHandle previous = ctx.song;
    ctx.song = install.song;
    if (!ctx.playing) engSelectSong(install.song);
    // Installing the song already in place must not free it, or the context would hold a dead
    // handle.
    if (previous != install.song) engFreeSong(previous);

    ctx.filePath = std::string(install.path);
    ctx.fileTitle = fileNameOf(install.path);
    ctx.fromTime = install.fromTime;
    ctx.thruTime = install.thruTime;
    if (ctx.fromTime > ctx.thruTime) ctx.fromTime = ctx.thruTime;

    // claimSlot fills only slots that hold 0, so the handles of the previous song have to go
    // first.
    ctx.tracks.fill(0);
    engEnumTracks(install.song, claimSlot, &ctx.tracks);
    for (int n = 0; n < kSysxBankCount; ++n) ctx.sysxBanks[n] = engGetSysxBank(install.song, n);

    clearSongChanged();
    refreshTitle();   // the file title changed even when the count did not
    broadcastSongChange(install.except, CHG_SONG_LOADED, 0);
    return true;
}

bool insertTrack(int16_t current) {
    SongContext& ctx = songContext();
    if (ctx.playing || !isTrackNumber(current) || ctx.tracks[kTrackCount - 1] != 0) return false;

    auto& tracks = ctx.tracks;
    auto& words = ctx.trackViewSelection.selected;
    // The ranges overlap, so copying runs from the top down. The last slot was checked empty
    // above, so no track is lost by overwriting it.
    std::copy_backward(tracks.begin() + current, tracks.end() - 1, tracks.end());
    std::copy_backward(words.begin() + current, words.end() - 1, words.end());
    tracks[current] = 0;
    words[current] = 0;

    broadcastSongChange(0, CHG_TRACKS_SHIFTED, shiftValue(current, +1));
    return true;
}

bool deleteTrack(int16_t current) {
    SongContext& ctx = songContext();
    if (ctx.playing || !isTrackNumber(current)) return false;

    if (const TrackHandle track = ctx.tracks[current]) {
        broadcastSongChange(0, CHG_TRACK_REMOVED, current);
        engFreeTrack(track);
    }

    auto& tracks = ctx.tracks;
    auto& words = ctx.trackViewSelection.selected;
    // The target lies below the source, so a forward copy is right here. With the last track as
    // current the range is empty and only the clearing below has effect.
    std::copy(tracks.begin() + current + 1, tracks.end(), tracks.begin() + current);
    std::copy(words.begin() + current + 1, words.end(), words.begin() + current);
    tracks[kTrackCount - 1] = 0;
    words[kTrackCount - 1] = 0;

    broadcastSongChange(0, CHG_TRACKS_SHIFTED, shiftValue(current, -1));
    return true;
}

bool killTracks() {
    if (!scopeHasTrack()) return false;
    SongContext& ctx = songContext();
    auto& words = ctx.trackViewSelection.selected;
    for (const int16_t n : effectiveTracks()) {
        const TrackHandle track = ctx.tracks[n];
        // An empty slot has nothing to free, yet it loses its selection word and listeners are
        // told. Unlike in deleteTrack nothing moves down, so the remaining track numbers stay
        // valid.
        if (track == 0) {
            words[n] = 0;
            broadcastSongChange(0, CHG_TRACK_PARAMS, n);
            continue;
        }
        broadcastSongChange(0, CHG_TRACK_REMOVED, n);
        engFreeTrack(track);
        ctx.tracks[n] = 0;
        words[n] = 0;
    }
    return true;
}
