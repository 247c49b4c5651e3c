/*
 * Opens the engine's MIDI input for one holder at a time and turns each batch of incoming events
 * into at most one key for the handler. The shared gOpenInput marks the holder across the program,
 * and gPolling is created and dropped together with it.
 */
#include "viewkit/midi_pitch_input.h"

#include <memory>
#include <utility>

#include "core/song_context.h"
#include "engine/engine.h"
#include "shell/main_loop.h"

namespace {

MidiPitchInput* gOpenInput = nullptr;
// The engine cannot wake the sleeping event loop when a note comes in, so
// the loop fetches the input itself while one is open.
std::unique_ptr<IdleInputPolling> gPolling;

bool isNoteOn(const EventRecord& e) { return (e.status() & 0xF0) == 0x90; }

}  // namespace

MidiPitchInput::MidiPitchInput(KeyHandler onKey) : onKey_(std::move(onKey)) {}

MidiPitchInput::~MidiPitchInput() { close(); }

bool MidiPitchInput::open() {
    if (isOpen()) return true;
    const SongContext& ctx = songContext();
    if (gOpenInput || ctx.playing || ctx.recording) return false;
    // Track 0 means the engine refused and is also the closed state, so a failed open leaves
    // nothing to undo.
    track_ = engOpenMidiInput(ctx.song, this);
    if (track_ == 0) return false;
    gOpenInput = this;
    gPolling = std::make_unique<IdleInputPolling>();
    return true;
}

void MidiPitchInput::close() {
    if (!isOpen()) return;
    engCloseMidiInput();
    engFreeTrack(track_);
    track_ = 0;
    if (gOpenInput != this) return;
    gOpenInput = nullptr;
    gPolling.reset();
}

void MidiPitchInput::midiInput(uint32_t eventCount, TrackHandle inputTrack) {
    if (!isOpen() || inputTrack != track_) return;
    // The key must be read before the acknowledgement empties the input. The handler comes last,
    // so nothing here touches the track after it.
    const int key = newestNoteOnKey(inputTrack, eventCount);
    engMidiInputAck(0);
    if (key >= 0 && onKey_) onKey_(key);
}

bool MidiPitchInput::anyOpen() { return gOpenInput != nullptr; }

int newestNoteOnKey(TrackHandle track, uint32_t count) {
    const uint32_t held = engGetEventCount(track);
    // With count 5 but 3 events held, positions 2, 1 and 0 are tried; an unreadable one is
    // skipped.
    for (uint32_t position = count < held ? count : held; position-- > 0;) {
        EventRecord e;
        if (!engSeek(track, 0, position) || !engGetEvent(track, &e)) continue;
        if (isNoteOn(e)) return e.data1 & 0x7F;
    }
    return -1;
}
