#pragma once
// What the programs install at start for wave and MCI events: the ALSA
// wave player when a PCM device opens (else the null player stays) and the
// MCI subset on it. Both are put back when the object goes.

#include <memory>

#include "platform/mci.h"
#include "platform/wave_player.h"

class SystemSound {
public:
    SystemSound();
    ~SystemSound();
    SystemSound(const SystemSound&) = delete;
    SystemSound& operator=(const SystemSound&) = delete;

    // False when no PCM device opened: waves play silently.
    bool hasAudio() const { return player_ != nullptr; }

private:
    std::unique_ptr<WavePlayer> player_;
    WaveMci mci_;
};
