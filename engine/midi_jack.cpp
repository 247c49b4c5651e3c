// The JACK MIDI backend: a client "Lumeno" with one MIDI output port per
// logical port that uses it and one MIDI input port. Senders hand messages
// to the process thread through lock-free ring buffers; a timed message is
// written at the frame of the cycle that covers its due time, provided it
// arrives before that cycle begins: the lookahead asks for one period and a
// margin ahead.

#include "engine/midi_backend.h"

std::string& jackClientName() {
    static std::string name = "Lumeno";
    return name;
}

#if LUMENO_HAVE_JACK

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/byte_ring.h"
#include "engine/engine.h"
#include "engine/transport.h"

namespace {

constexpr char kInputPortName[] = "midi_in";
constexpr size_t kRingBytes = size_t(1) << 20;
// Beyond one period: a scheduler thread without real-time priority waking
// late, and the jitter between JACK's clock and ours.
constexpr int64_t kLookaheadMarginMicros = 2000;

// What precedes each message's bytes in a ring.
struct QueuedHeader {
    int64_t dueMicros;
    uint32_t size;
    int32_t port;
};

class JackBackend : public MidiDeviceBackend {
public:
    ~JackBackend() override { close(); }

    std::string_view kind() const override { return "jack"; }

    bool start(std::string& problem) override {
        // libjack prints to stderr on its own; the router reports what matters.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        jack_status_t status{};
        client_ = jack_client_open(jackClientName().c_str(), JackNoStartServer, &status);
        if (!client_) {
            problem = (status & JackServerFailed) ? "no JACK server is running" : "the JACK server refused the client";
            return false;
        }
        immediate_ = std::make_unique<ByteRing>(kRingBytes);
        timed_ = std::make_unique<ByteRing>(kRingBytes);
        input_ = jack_port_register(client_, kInputPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!input_) {
            problem = "its ports could not be made";
            close();
            return false;
        }
        sampleRate_ = jack_get_sample_rate(client_);
        periodChanged(jack_get_buffer_size(client_));
        jack_set_process_callback(client_, &JackBackend::processEntry, this);
        jack_set_buffer_size_callback(client_, &JackBackend::bufferSizeEntry, this);
        jack_on_shutdown(client_, &JackBackend::shutdownEntry, this);
        if (jack_activate(client_) != 0) {
            problem = "the client could not be activated";
            close();
            return false;
        }
        return true;
    }

    void stop() override { close(); }

    std::vector<MidiDestination> destinations() override {
        return {{"jack", std::string("JACK MIDI (") + jack_get_client_name(client_) + ")"}};
    }

    std::vector<MidiDestination> sources() override {
        return {{"jack", std::string("JACK MIDI (") + jack_port_name(input_) + ")"}};
    }

    bool openDestination(int port, std::string_view id, std::string& description) override {
        if (id != "jack") return false;
        jack_port_t* output = outputPort(port);
        if (!output) return false;
        description = std::string("JACK MIDI (") + jack_port_name(output) + ")";
        return true;
    }

    // Ports stay registered while the client lives: the process thread may be
    // writing to one at any moment.
    void closeDestination(int) override {}

    void send(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) override {
        if (lost_.load(std::memory_order_relaxed) || size == 0 || port < 0 || port >= kPortCount) return;
        ByteRing& ring = dueMicros < 0 ? *immediate_ : *timed_;
        const QueuedHeader header{dueMicros, uint32_t(size), port};
        // One write, so the process thread never sees a header without its bytes.
        const auto* headerBytes = reinterpret_cast<const uint8_t*>(&header);
        if (!ring.write({{headerBytes, sizeof header}, {bytes, size}})) dropped_.store(true, std::memory_order_relaxed);
    }

    bool openSource(int inputPort, std::string_view id) override {
        if (id.empty()) {
            int expected = inputPort;
            inputTarget_.compare_exchange_strong(expected, -1);
            return true;
        }
        if (id != "jack") return false;
        inputTarget_.store(inputPort);
        return true;
    }

    bool connectOutput(int port, const std::string& name) override {
        jack_port_t* output = outputPort(port);
        if (!output) return false;
        const int result = jack_connect(client_, jack_port_name(output), name.c_str());
        return result == 0 || result == EEXIST;
    }

    int64_t lookaheadMicros() const override { return lookahead_.load(std::memory_order_relaxed); }

    std::string takeProblem() override {
        if (lost_.load() && !lostReported_) {
            lostReported_ = true;
            return "JACK MIDI stopped: the JACK server went away";
        }
        if (dropped_.exchange(false)) return "JACK MIDI: messages were dropped (queue full)";
        if (tooLarge_.exchange(false)) return "JACK MIDI: a message too large for a JACK cycle was dropped";
        return {};
    }

private:
    jack_port_t* outputPort(int port) {
        if (!client_ || port < 0 || port >= kPortCount) return nullptr;
        jack_port_t* output = outputs_[size_t(port)].load();
        if (output) return output;
        const std::string name = "midi_out_" + std::to_string(port + 1);
        output = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        outputs_[size_t(port)].store(output);
        return output;
    }

    void close() {
        if (client_) {
            letQueuedOut();
            jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
        for (auto& output : outputs_) output.store(nullptr);
        input_ = nullptr;
        immediate_.reset();
        timed_.reset();
    }

    // What was handed over ahead of its time (a stop's note-offs among it)
    // goes out before the client closes; the wait is bounded for messages
    // due far ahead and for a server that stalls.
    void letQueuedOut() const {
        if (!immediate_ || !timed_) return;
        const int64_t deadline = monotonicMicros() + lookahead_.load() + 200'000;
        while ((immediate_->readSpace() > 0 || timed_->readSpace() > 0) && !lost_.load() &&
               monotonicMicros() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void periodChanged(jack_nframes_t frames) {
        const int64_t rate = std::max<int64_t>(jack_get_sample_rate(client_), 1);
        lookahead_.store((int64_t(frames) * 1'000'000 + rate - 1) / rate + kLookaheadMarginMicros);
    }

    static int bufferSizeEntry(jack_nframes_t frames, void* self) {
        static_cast<JackBackend*>(self)->periodChanged(frames);
        return 0;
    }

    static int processEntry(jack_nframes_t frames, void* self) {
        static_cast<JackBackend*>(self)->process(frames);
        return 0;
    }

    static void shutdownEntry(void* self) { static_cast<JackBackend*>(self)->lost_.store(true); }

    // The cycle in monotonic microseconds.
    struct Cycle {
        jack_nframes_t firstFrame = 0;
        jack_nframes_t frames = 0;
        int64_t startMicros = 0;
        int64_t endMicros = 0;
        int64_t clockOffset = 0;   // monotonic minus JACK time
    };

    void process(jack_nframes_t frames) {
        Cycle cycle;
        cycle.frames = frames;
        jack_time_t startUsecs = 0;
        jack_time_t nextUsecs = 0;
        float periodUsecs = 0;
        if (jack_get_cycle_times(client_, &cycle.firstFrame, &startUsecs, &nextUsecs, &periodUsecs) != 0) {
            cycle.firstFrame = jack_last_frame_time(client_);
            startUsecs = jack_frames_to_time(client_, cycle.firstFrame);
            nextUsecs = jack_frames_to_time(client_, cycle.firstFrame + frames);
        }
        cycle.clockOffset = clockOffset();
        cycle.startMicros = int64_t(startUsecs) + cycle.clockOffset;
        cycle.endMicros = int64_t(nextUsecs) + cycle.clockOffset;

        std::array<void*, kPortCount> buffers{};
        for (size_t i = 0; i < buffers.size(); ++i) {
            jack_port_t* output = outputs_[i].load(std::memory_order_acquire);
            if (!output) continue;
            buffers[i] = jack_port_get_buffer(output, frames);
            jack_midi_clear_buffer(buffers[i]);
        }
        std::array<jack_nframes_t, kPortCount> lastFrame{};
        drain(*immediate_, cycle, buffers, lastFrame);
        drain(*timed_, cycle, buffers, lastFrame);
        readInput(cycle);
    }

    // Monotonic minus JACK time, from the reading least disturbed by a
    // preemption between the two clocks.
    static int64_t clockOffset() {
        int64_t best = 0;
        int64_t narrowest = INT64_MAX;
        for (int i = 0; i < 3; ++i) {
            const int64_t before = int64_t(jack_get_time());
            const int64_t monotonic = monotonicMicros();
            const int64_t after = int64_t(jack_get_time());
            if (after - before >= narrowest) continue;
            narrowest = after - before;
            best = monotonic - (before + after) / 2;
        }
        return best;
    }

    // Within the cycle as JACK times it: a busy server stretches a cycle
    // beyond its nominal length, and its frames spread over all of it.
    jack_nframes_t frameOf(int64_t dueMicros, const Cycle& cycle) const {
        if (dueMicros <= cycle.startMicros) return 0;
        const int64_t span = cycle.endMicros - cycle.startMicros;
        const int64_t frame = span > 0 ? (dueMicros - cycle.startMicros) * int64_t(cycle.frames) / span
                                       : (dueMicros - cycle.startMicros) * int64_t(sampleRate_) / 1000000;
        return jack_nframes_t(std::clamp<int64_t>(frame, 0, int64_t(cycle.frames) - 1));
    }

    void drain(ByteRing& ring, const Cycle& cycle, std::array<void*, kPortCount>& buffers,
               std::array<jack_nframes_t, kPortCount>& lastFrame) {
        QueuedHeader header{};
        while (ring.readSpace() >= sizeof header) {
            ring.peek(&header, sizeof header);
            if (header.dueMicros >= cycle.endMicros) return;   // for a later cycle
            void* buffer = buffers[size_t(header.port)];
            const size_t port = size_t(header.port);
            if (!buffer) {
                ring.discard(sizeof header + header.size);
                continue;
            }
            if (header.size > jack_midi_max_event_size(buffer)) {
                if (jack_midi_get_event_count(buffer) > 0) return;   // may fit in an empty cycle
                tooLarge_.store(true, std::memory_order_relaxed);
                ring.discard(sizeof header + header.size);
                continue;
            }
            const jack_nframes_t frame =
                std::max(header.dueMicros < 0 ? 0 : frameOf(header.dueMicros, cycle), lastFrame[port]);
            jack_midi_data_t* place = jack_midi_event_reserve(buffer, frame, header.size);
            if (!place) return;   // this cycle's buffer is full
            lastFrame[port] = frame;
            ring.read(sizeof header, place, header.size);
        }
    }

    void readInput(const Cycle& cycle) {
        const int target = inputTarget_.load(std::memory_order_relaxed);
        if (target < 0 || !input_) return;
        void* buffer = jack_port_get_buffer(input_, cycle.frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
            const int64_t micros =
                int64_t(jack_frames_to_time(client_, cycle.firstFrame + event.time)) + cycle.clockOffset;
            engReceiveMidi(target, event.buffer, uint32_t(event.size), micros);
        }
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* input_ = nullptr;
    std::array<std::atomic<jack_port_t*>, kPortCount> outputs_{};
    std::unique_ptr<ByteRing> immediate_;   // sends due at once
    std::unique_ptr<ByteRing> timed_;       // sends in the order of their due times
    jack_nframes_t sampleRate_ = 48000;
    std::atomic<int> inputTarget_{-1};
    std::atomic<int64_t> lookahead_{0};
    std::atomic<bool> lost_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<bool> tooLarge_{false};
    bool lostReported_ = false;
};

}  // namespace

std::unique_ptr<MidiDeviceBackend> makeJackBackend() { return std::make_unique<JackBackend>(); }

#else

std::unique_ptr<MidiDeviceBackend> makeJackBackend() { return nullptr; }

#endif
