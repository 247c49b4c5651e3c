#pragma once
// Wave sounds played from memory. The program has one player; tests and
// builds without audio use the null player, which plays nothing.

#include <cstdint>

class WavePlayer {
public:
    virtual ~WavePlayer() = default;
    // Starts the bytes of a whole RIFF WAVE file and returns at once; the
    // sound plays on by itself. The player may read the bytes until it
    // finishes or stop() is called, so their owner stops it before freeing
    // them. Playing stops any sound already playing. False: not played.
    virtual bool playFromMemory(const uint8_t* data, uint32_t size) = 0;
    // Stops whatever sound is playing; nothing when none is.
    virtual void stop() = 0;
};

class NullWavePlayer : public WavePlayer {
public:
    bool playFromMemory(const uint8_t*, uint32_t) override { return true; }
    void stop() override {}
};

// The player in use: the null player until one is installed.
WavePlayer& wavePlayer();
void setWavePlayer(WavePlayer* player);   // nullptr: back to the null player
