#pragma once
// Replacing and installing the song, and the track-table operations that
// renumber or remove tracks. Each keeps the views informed by broadcast.

#include <cstdint>
#include <string_view>

#include "core/broadcast.h"
#include "engine/types.h"

// Run while the old song's tracks still exist, before it is freed
// (restores the mute flags a solo changed). None by default.
using UnsoloHook = void (*)();
void setUnsoloHook(UnsoloHook hook);

// Replaces the song by a new empty one. The new song is created first; if
// that fails "Out of memory." is shown, nothing else happens and the
// result is false. Otherwise CHG_SONG_CLOSING goes out while the old song
// still exists, then the old song is freed and the context starts afresh.
bool replaceSong();

struct SongInstall {
    SongHandle song = 0;
    std::string_view path;   // empty for an untitled song
    uint32_t fromTime = 0;   // the song's stored From/Thru
    uint32_t thruTime = 0;
    WindowId except = 0;     // window left out of CHG_SONG_LOADED
};

// Makes a loaded song the song (freeing the previous one unless it is the
// same), rebuilds the track and bank tables, clears the changes and
// broadcasts CHG_SONG_LOADED. False, with nothing changed, for a stale handle.
bool installSong(const SongInstall& install);

// Moves the tracks and the Track/Measure view's selection words from
// `current` on up by one and leaves `current` empty. Refused (false) while
// the transport runs or when track 256 is in use.
bool insertTrack(int16_t current);

// Frees the track at `current` (if any) and moves the ones above down.
// Refused (false) while the transport runs.
bool deleteTrack(int16_t current);

// Frees every track in the effective scope. False, doing nothing, when no
// track in scope has a handle.
bool killTracks();
