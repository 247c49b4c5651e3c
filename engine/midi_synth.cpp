// The built-in synth: FluidSynth with a General MIDI SoundFont, played
// through FluidSynth's audio driver, or rendered to a WAV file in step with
// the messages' due times when a render file is set.

#include "engine/midi_backend.h"

#if LUMENO_HAVE_FLUIDSYNTH

#include <fluidsynth.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

namespace {

// Plays messages through FluidSynth, either live through an audio driver or into a WAV file.
// SynthBackend::start loads the SoundFont and then opens a WavRender or the first audio driver
// that works. When rendering, send first renders audio up to the message's due time and only then
// applies the message, so time in the file follows due times and not the moment of the call. stop
// must run for the file to be completed; a backend destroyed without it discards the temporary
// file. The last error FluidSynth logs is kept to explain a failed start.
constexpr double kRenderRate = 44100;
constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
// At 44100 frames a second, this adds 66150 frames after the last rendered position.
constexpr int64_t kTailMicros = 1500000;   // lets the last notes ring out
// The RIFF size field holds the data size plus 36 in 32 bits, so the limit leaves room for that
// sum.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;   // what a WAV header can count

// FluidSynth's log goes nowhere but to the last error, which explains a
// failed start.
std::mutex logMutex;
std::string lastFluidError;

void keepError(int, const char* message, void*) {
    std::lock_guard lock(logMutex);
    lastFluidError = message ? message : "";
}

void quiet(int, const char*, void*) {}

// FluidSynth's log functions are set for the whole process and not for one synth, so once is
// enough however many backends start.
void routeFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, keepError, nullptr);
        fluid_set_log_function(FLUID_ERR, keepError, nullptr);
        fluid_set_log_function(FLUID_WARN, quiet, nullptr);
        fluid_set_log_function(FLUID_INFO, quiet, nullptr);
        fluid_set_log_function(FLUID_DBG, quiet, nullptr);
    });
}

std::string takeFluidError() {
    std::lock_guard lock(logMutex);
    return std::exchange(lastFluidError, {});
}

// Writes the lowest byte first whatever the machine's byte order: 44100 in four bytes becomes 44
// AC 00 00.
void putLittle(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Builds the 44-byte header for 16-bit stereo. One second of audio is 44100 * 4 = 176400 data
// bytes, which gives a RIFF size of 176436.
std::array<uint8_t, 44> wavHeader(uint64_t dataBytes) {
    std::array<uint8_t, 44> h{};
    const uint32_t data = uint32_t(std::min(dataBytes, kMaxDataBytes));
    std::copy_n("RIFF", 4, h.begin());
    putLittle(&h[4], 36 + data, 4);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    putLittle(&h[16], 16, 4);
    putLittle(&h[20], 1, 2);   // PCM
    putLittle(&h[22], kChannels, 2);
    putLittle(&h[24], uint32_t(kRenderRate), 4);
    putLittle(&h[28], uint32_t(kRenderRate) * kBytesPerFrame, 4);
    putLittle(&h[32], kBytesPerFrame, 2);
    putLittle(&h[34], 16, 2);
    std::copy_n("data", 4, h.begin() + 36);
    putLittle(&h[40], data, 4);
    return h;
}

// Rendered audio goes to a temporary file beside the target, which takes
// the target's name once complete.
class WavRender {
public:
    bool open(const std::string& target, std::string& problem) {
        target_ = target;
        // Made with the user's umask, as the finished file should be.
        static std::atomic<unsigned> serial{0};
        temporary_ = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        // O_EXCL makes the open fail if the name already exists, so no other file is overwritten.
        // The process id and the serial keep simultaneous renders to one target apart.
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || !(file_ = fdopen(fd, "wb"))) {
            if (fd >= 0) ::close(fd);
            problem = "the render file " + target + " cannot be written";
            return false;
        }
        // Reserves the space with a length of zero; finish() writes over it once the length is
        // known.
        const auto header = wavHeader(0);
        return std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    }

    // Renders up to the time; earlier times are not rendered again.
    void renderUntil(fluid_synth_t* synth, int64_t micros) {
        // The first time given becomes the start of the file, so the wait before the first message
        // is not rendered as silence.
        if (originMicros_ < 0) originMicros_ = micros;
        // Counted from the origin each time and not added up step by step, so rounding errors do
        // not build up. Half a second after the origin gives frame 22050.
        const int64_t frame = (micros - originMicros_) * int64_t(kRenderRate) / 1000000;
        std::array<int16_t, 1024 * kChannels> block;
        while (int64_t(framesWritten_) < frame && !full_) {
            const int count = int(std::min<int64_t>(frame - int64_t(framesWritten_), 1024));
            // A block that would pass the limit is not written at all, and full_ stops rendering
            // for good. That happens after about 6.7 hours of audio.
            if ((framesWritten_ + uint64_t(count)) * kBytesPerFrame > kMaxDataBytes) {
                full_ = true;
                break;
            }
            // Both channels go into one buffer, left from index 0 and right from index 1, each in
            // steps of 2, which is the interleaved order WAV needs.
            fluid_synth_write_s16(synth, count, block.data(), 0, 2, block.data(), 1, 2);
            // A failed write is only remembered. framesWritten_ still advances, so the loop ends
            // and times stay in step; finish() then reports it and drops the file.
            if (std::fwrite(block.data(), kBytesPerFrame, size_t(count), file_) != size_t(count)) failed_ = true;
            framesWritten_ += uint64_t(count);
        }
    }

    int64_t renderedUntil() const {
        return originMicros_ < 0 ? -1 : originMicros_ + int64_t(framesWritten_) * 1000000 / int64_t(kRenderRate);
    }

    // The tail, the header, and the rename. "" or the problem.
    std::string finish(fluid_synth_t* synth) {
        if (!file_) return {};
        // Needs the synth alive, so stop() calls this before close(). If no message ever came,
        // there is no origin and no tail, and the file is just a header.
        if (originMicros_ >= 0) renderUntil(synth, renderedUntil() + kTailMicros);
        const auto header = wavHeader(framesWritten_ * kBytesPerFrame);
        bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header.data(), 1, header.size(), file_) == header.size();
        // The call stands before "&& ok" in this line and the next two so that it runs even after
        // an earlier failure; fclose above all must run to release the file.
        ok = std::fflush(file_) == 0 && ok;
        ok = fsync(fileno(file_)) == 0 && ok;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        std::error_code error;
        // Renamed only after fsync, so the target name never points to data that has not been
        // written out. The temporary file lies beside the target, which keeps both on one file
        // system, as rename requires.
        if (ok) std::filesystem::rename(temporary_, target_, error);
        if (ok && !error) return full_ ? "the render file " + target_ + " was cut at 4 GB" : std::string();
        std::filesystem::remove(temporary_, error);
        return "the render file " + target_ + " could not be written";
    }

    // Reached with an open file only when finish() did not run, for example when start() fails
    // later on. The target is left untouched.
    ~WavRender() {
        if (!file_) return;
        std::fclose(file_);
        std::error_code error;
        std::filesystem::remove(temporary_, error);
    }

private:
    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    int64_t originMicros_ = -1;   // the time of the file's start
    uint64_t framesWritten_ = 0;
    bool full_ = false;
    bool failed_ = false;
};

class SynthBackend : public MidiDeviceBackend {
public:
    explicit SynthBackend(SynthOptions options) : options_(std::move(options)) {}
    ~SynthBackend() override { close(); }

    std::string_view kind() const override { return "synth"; }

    bool start(std::string& problem) override {
        routeFluidLog();
        settings_ = new_fluid_settings();
        if (!settings_) return fail(problem, "FluidSynth cannot start");
        fluid_settings_setnum(settings_, "synth.gain", 0.5);
        // Must match the rate that renderUntil counts with and the header states, or the file
        // would play at the wrong speed and pitch.
        if (rendering()) fluid_settings_setnum(settings_, "synth.sample-rate", kRenderRate);
        synth_ = new_fluid_synth(settings_);
        if (!synth_) return fail(problem, "FluidSynth cannot start");
        if (fluid_synth_sfload(synth_, options_.soundFont.c_str(), 1) == FLUID_FAILED)
            return fail(problem, "the SoundFont " + options_.soundFont + " cannot be loaded");
        if (rendering()) {
            render_ = std::make_unique<WavRender>();
            if (!render_->open(options_.renderFile, problem)) return fail(problem, problem);
            return true;
        }
        // The desktop's sound server first, then the sound card itself.
        for (const char* driver : {"pipewire", "pulseaudio", "alsa"}) {
            // Fails for a driver this FluidSynth does not offer, and the next one is tried.
            if (fluid_settings_setstr(settings_, "audio.driver", driver) == FLUID_FAILED) continue;
            audio_ = new_fluid_audio_driver(settings_, synth_);
            if (audio_) return true;
        }
        return fail(problem, "no audio output could be opened (PipeWire, PulseAudio or ALSA)");
    }

    void stop() override {
        if (render_) {
            // The problem is stored and not returned, so the owner has to call takeProblem() after
            // stop() to learn of it.
            const std::string problem = render_->finish(synth_);
            if (!problem.empty()) problem_ = problem;
        }
        close();
    }

    std::vector<MidiDestination> destinations() override { return {{"synth", description()}}; }
    std::vector<MidiDestination> sources() override { return {}; }

    // The port is ignored here and in send(), so all ports share one synth and its channels:
    // channel 3 on two ports is the same instrument.
    bool openDestination(int, std::string_view id, std::string& text) override {
        if (id != "synth") return false;
        text = description();
        return true;
    }

    void send(int, const uint8_t* bytes, size_t size, int64_t dueMicros) override {
        if (size == 0) return;
        // Rendering up to the due time comes before play(), so the message takes effect at its own
        // place in the file. A message due earlier than what is already rendered sounds at the
        // current end. Live playback ignores the due time and plays at once.
        if (render_) render_->renderUntil(synth_, std::max(dueMicros < 0 ? monotonicMicros() : dueMicros,
                                                           render_->renderedUntil()));
        play(bytes, size);
    }

    // There are no inputs, so only the empty id, which asks for no source, succeeds.
    bool openSource(int, std::string_view id) override { return id.empty(); }

    std::string takeProblem() override { return std::exchange(problem_, {}); }

private:
    bool rendering() const { return !options_.renderFile.empty(); }

    std::string description() const {
        const std::string font = std::filesystem::path(options_.soundFont).filename().string();
        return "Built-in synth (" + font + (rendering() ? ", to " + options_.renderFile : "") + ")";
    }

    // Releases whatever start() had created so far. start() may pass the same string as both
    // problem and text, which works because the new text is built before it is assigned.
    bool fail(std::string& problem, const std::string& text) {
        const std::string detail = takeFluidError();
        problem = detail.empty() ? text : text + " (" + detail + ")";
        close();
        return false;
    }

    void play(const uint8_t* bytes, size_t size) {
        const uint8_t status = bytes[0];
        if (status == 0xF0) {
            // fluid_synth_sysex expects the data without the F0 and F7 around it. For F0 7E 7F 09
            // 01 F7, end is 5 and four bytes are passed on; F0 F7 alone holds no data and is
            // skipped.
            const size_t end = bytes[size - 1] == 0xF7 ? size - 1 : size;
            if (end > 1)
                fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes + 1), int(end - 1), nullptr,
                                  nullptr, nullptr, 0);
            return;
        }
        // Messages without a channel, and data that does not begin with a status byte, are
        // ignored.
        if (status < 0x80 || status >= 0xF0) return;
        const int channel = status & 0x0F;
        // Data bytes missing from a short message count as 0, so bytes past size are never read.
        const int data1 = size > 1 ? bytes[1] & 0x7F : 0;
        const int data2 = size > 2 ? bytes[2] & 0x7F : 0;
        switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth_, channel, data1); break;
        // In MIDI, a note-on with velocity 0 means note-off.
        case 0x90:
            if (data2 == 0)
                fluid_synth_noteoff(synth_, channel, data1);
            else
                fluid_synth_noteon(synth_, channel, data1, data2);
            break;
        case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); break;
        case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); break;
        case 0xC0: fluid_synth_program_change(synth_, channel, data1); break;
        case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); break;
        // Joins two 7-bit halves, low one first: data bytes 0 and 64 give 8192, the centre
        // position.
        case 0xE0: fluid_synth_pitch_bend(synth_, channel, data1 | (data2 << 7)); break;
        }
    }

    // The audio driver pulls sound from the synth and the synth uses the settings, so they are
    // deleted in that order. The pointers are then cleared because the destructor calls this again
    // after stop() or a failed start.
    void close() {
        render_.reset();
        if (audio_) delete_fluid_audio_driver(audio_);
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
        audio_ = nullptr;
        synth_ = nullptr;
        settings_ = nullptr;
    }

    SynthOptions options_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* audio_ = nullptr;
    std::unique_ptr<WavRender> render_;
    std::string problem_;
};

}  // namespace

std::unique_ptr<MidiDeviceBackend> makeSynthBackend(const SynthOptions& options) {
    return std::make_unique<SynthBackend>(options);
}

#else

// Without FluidSynth the null result tells the router's makeSynth that this build has no synth.
std::unique_ptr<MidiDeviceBackend> makeSynthBackend(const SynthOptions&) { return nullptr; }

#endif
