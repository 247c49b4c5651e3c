#pragma once
// The program's three special event kinds and their handlers: "MCICmd"
// (a command text), "Wave" (the bytes of a RIFF WAVE file) and "Text".
// Each event's data is an engine memory block: a zero-terminated text for
// MCICmd and Text, the whole wave file for Wave; reference 0 means no data.

#include <cstdint>
#include <string_view>

#include "engine/types.h"

// Handlers with the engine's protocol: (operation 1..7, record, stream),
// nonzero for success; operations outside 1..7 answer 1.
int mciKindHandler(int operation, EventRecord* record, StreamHandle stream);
int waveKindHandler(int operation, EventRecord* record, StreamHandle stream);
int textKindHandler(int operation, EventRecord* record, StreamHandle stream);

// Registers "MCICmd", "Wave" and "Text" (in that order, Text with flags 1)
// and keeps their kind bytes in the kind table. False when the engine had
// no kind byte left for one of them.
bool registerProgramKinds();

// A new text block for an MCICmd or Text event; 0 when out of memory.
uint32_t newTextData(std::string_view text);
// The text of an MCICmd or Text event's data; empty without data.
std::string_view textOfData(uint32_t data);
// The size of a Wave event's data; 0 without data.
uint32_t waveSizeOfData(uint32_t data);
