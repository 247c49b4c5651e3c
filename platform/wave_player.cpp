/*
 * Holds the pointer to the player in use, never null and never owned.
 */
#include "platform/wave_player.h"

namespace {
NullWavePlayer nullPlayer;
WavePlayer* current = &nullPlayer;
}  // namespace

WavePlayer& wavePlayer() { return *current; }

void setWavePlayer(WavePlayer* player) { current = player ? player : &nullPlayer; }
