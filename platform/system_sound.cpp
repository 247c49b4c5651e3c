/*
 * Installs the wave player, if one opens, and the MCI commands, and uninstalls both before its
 * members go.
 */
#include "platform/system_sound.h"

#ifdef LUMENO_HAVE_ALSA_PCM
#include "platform/wave_player_alsa.h"
#endif

SystemSound::SystemSound() {
#ifdef LUMENO_HAVE_ALSA_PCM
    player_ = openAlsaWavePlayer();
    if (player_) setWavePlayer(player_.get());
#endif
    setMci(&mci_);
}

SystemSound::~SystemSound() {
    setMci(nullptr);
    wavePlayer().stop();
    setWavePlayer(nullptr);
}
