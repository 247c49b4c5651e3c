/*
 * Builds a two-track song in memory through the engine's insert calls, each step running only
 * while the ones before it succeeded. addEvent places an event by its time, and makeDemoSong frees
 * the whole song after a failure, so the caller gets a finished song or 0.
 */
#include "batch/demo_song.h"

#include "core/event.h"
#include "engine/engine.h"
#include "realtime/kind_handlers.h"

namespace {

// Seeks to the place found for the event's time first, so events can be added out of order:
// fillBass adds its controller for time 0 after the notes.
bool addEvent(TrackHandle track, const EventRecord& e) {
    engSeek(track, 0, engFindTimeAfter(track, e.time()));
    return engInsertEvent(track, &e) != 0;
}

bool fillMelody(TrackHandle track, uint16_t tpq) {
    const uint8_t keys[] = {60, 62, 64, 65, 67, 65, 64, 62, 60};
    bool ok = addEvent(track, makeEvent(0, 0xC0, 0, 0, 0xFFFF));
    // One note a beat, each sounding seven eighths of it: at 120 ticks a beat the third starts at
    // 240 and lasts 105.
    for (uint32_t i = 0; ok && i < sizeof keys; ++i)
        ok = addEvent(track, makeEvent(i * tpq, 0x90, keys[i], 96, uint16_t(tpq - tpq / 8)));
    return ok;
}

bool fillBass(TrackHandle track, uint16_t tpq) {
    bool ok = true;
    for (uint32_t bar = 0; ok && bar < 3; ++bar)
        ok = addEvent(track, makeEvent(bar * 4 * tpq, 0x91, bar == 1 ? 41 : 36, 80, uint16_t(4 * tpq - 1)));
    return ok && addEvent(track, makeEvent(0, 0xB1, 7, 100));
}

// A Text event, when the program's kinds are registered.
bool addText(TrackHandle track, uint32_t time, std::string_view text) {
    const uint8_t status = kindByte(kCodeText);
    if (!status) return true;
    EventRecord e = makeEvent(time, status);
    e.setAttached(newTextData(text));
    if (e.attached() && addEvent(track, e)) return true;
    // The event did not get into the track, so its attached text is freed here.
    engCallKind(kKindFree, &e, 0);
    return false;
}

}  // namespace

SongHandle makeDemoSong() {
    SongHandle song = engNewSong(0);
    if (!song) return 0;
    const uint16_t tpq = engGetTimebase(song);
    TrackHandle melody = engNewTrack(song, 0);
    TrackHandle bass = engNewTrack(song, 0);
    bool ok = melody && bass;
    if (ok) {
        engSetTrackName(melody, "Melody");
        engSetTrackParam(bass, kTrackNumber, 1);
        engSetTrackName(bass, "Bass");
        ok = fillMelody(melody, tpq) && fillBass(bass, tpq) && addText(melody, 0, "Intro \"A\"") && engInsertTempo(song, 4 * tpq, 9000) &&
             engInsertMeter(song, 3, makeMeterWord(3, 2, 1)) && engInsertMarker(song, "Verse", 0, 0) &&
             engInsertMarker(song, "Bridge", 8 * tpq, 0);
    }
    if (!ok) {
        engFreeSong(song);
        return 0;
    }
    return song;
}
