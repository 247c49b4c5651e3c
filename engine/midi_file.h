#pragma once
// Pieces the Standard MIDI File reader and writer share with the rest of
// the engine. Not for callers outside the engine.

#include <cstdint>

#include "engine/engine.h"

namespace engine_detail {

// The engine's own special kind "Meta": what a MIDI file holds and the song
// has no other place for (lyrics, cue points, sequencer-specific data,
// unknown metas, sysex that is not one whole F0..F7 message). Its attached
// data is a memory block: byte 0 the meta type (0x00..0x7F), or 0xF0 / 0xF7
// for raw sysex in that form; then the event's bytes after its length.
// Registered on first use; 0 when every kind byte is taken. The native song
// reader calls it before it meets events of this kind.
uint8_t midiMetaKind();

// The handler registered for a kind byte, so that a meta can be offered to
// a kind with a record whose status holds the meta type. nullptr when none.
KindHandler specialKindHandler(uint8_t status);

}  // namespace engine_detail
