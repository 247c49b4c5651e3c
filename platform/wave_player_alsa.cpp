/*
 * Plays wave data on an ALSA device from a separate thread. The caller's thread parses the bytes,
 * opens the device and starts the playing thread, which writes the frames and waits for them to be
 * heard. Stopping raises a flag, joins the thread and only then closes the device. A sound that
 * ends by itself leaves its thread and device to be collected by the next stop.
 */
#include "platform/wave_player_alsa.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wave_format.h"

namespace {

constexpr unsigned kLatencyMicros = 100000;

snd_pcm_format_t alsaFormat(const WaveFormat& f) {
    if (f.formatTag == kWaveFormatFloat) return SND_PCM_FORMAT_FLOAT_LE;
    switch (f.bitsPerSample) {
        case 8: return SND_PCM_FORMAT_U8;
        case 16: return SND_PCM_FORMAT_S16_LE;
        // The 3LE form is 24 bits packed in three bytes, which matches the frame size parseWave
        // insists on.
        case 24: return SND_PCM_FORMAT_S24_3LE;
        default: return SND_PCM_FORMAT_S32_LE;
    }
}

class AlsaWavePlayer : public WavePlayer {
public:
    explicit AlsaWavePlayer(std::string device) : device_(std::move(device)) {}
    ~AlsaWavePlayer() override { stop(); }

    bool playFromMemory(const uint8_t* data, uint32_t size) override {
        // Must run before the lock below, since stop() takes the same non-recursive mutex.
        stop();
        const std::optional<WaveFormat> format = parseWave(data, size);
        if (!format) return false;
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
        if (snd_pcm_set_params(pcm, alsaFormat(*format), SND_PCM_ACCESS_RW_INTERLEAVED, format->channels,
                               format->sampleRate, 1, kLatencyMicros) < 0) {
            snd_pcm_close(pcm);
            return false;
        }
        std::lock_guard lock(mutex_);
        // Cleared before the thread starts, or a flag left by an earlier stop would end the new
        // sound at once.
        stopping_ = false;
        pcm_ = pcm;
        // The format is captured by value because the local one goes on return; its samples still
        // point into the caller's bytes.
        thread_ = std::thread([this, pcm, f = *format] { play(pcm, f); });
        return true;
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        thread_.join();
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

private:
    // Writes the frames in small pieces so that stop() is heard at once.
    void play(snd_pcm_t* pcm, const WaveFormat& f) {
        const snd_pcm_uframes_t total = f.sampleBytes / f.blockAlign;
        // About 20 ms of sound: 883 frames at 44100 Hz. The added 1 keeps the piece above zero at
        // rates below 50.
        const snd_pcm_uframes_t piece = f.sampleRate / 50 + 1;
        snd_pcm_uframes_t done = 0;
        while (done < total && !stopping_) {
            const snd_pcm_uframes_t want = total - done < piece ? total - done : piece;
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, f.samples + done * f.blockAlign, want);
            // A successful recovery gives 0, so done stays put and the same frames are written
            // again.
            if (written < 0) written = snd_pcm_recover(pcm, int(written), 1);
            if (written < 0) break;
            done += snd_pcm_uframes_t(written);
        }
        // Not snd_pcm_drain: it would hold stop() until the sound ends.
        snd_pcm_sframes_t delay = 0;
        while (!stopping_ && snd_pcm_delay(pcm, &delay) == 0 && delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        snd_pcm_drop(pcm);
    }

    std::string device_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    snd_pcm_t* pcm_ = nullptr;
};

// A machine without sound makes ALSA print its complaints; the probe keeps quiet.
void quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<WavePlayer> openAlsaWavePlayer(const char* device) {
    const std::string name = device && *device ? device : "default";
    snd_pcm_t* probe = nullptr;
    snd_lib_error_set_handler(quiet);
    // Non-blocking, so a busy device fails at once and does not hold up the probe.
    const int opened = snd_pcm_open(&probe, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (opened < 0) return nullptr;
    snd_pcm_close(probe);
    return std::make_unique<AlsaWavePlayer>(name);
}
