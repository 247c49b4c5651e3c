#pragma once
// A private JACK server with the dummy driver, and a second client with a
// MIDI input and output port, for the JACK tests and the latency bench.
// Every wait is bounded; the server is stopped when the owner goes away
// and dies with the test process. JACK names a client's socket after the
// client alone, whatever its server, so clients of tests that run side by
// side carry the process id in their names.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/byte_ring.h"

// The server the tests and the bench run: 48 kHz, 256 frames a period.
inline constexpr int kJackTestRate = 48000;
inline constexpr int kJackTestPeriod = 256;
inline constexpr int64_t kJackTestPeriodMicros = int64_t(kJackTestPeriod) * 1000000 / kJackTestRate;
// A busy machine moves JACK's estimate of a cycle's start by up to about a
// millisecond between the clients that read it.
inline constexpr int64_t kJackTestMarginMicros = 1500;

inline bool jackdInstalled() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / "jackd";
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

class JackTestServer {
public:
    JackTestServer(int rate, int periodFrames)
        : name_("lumeno-test-" + std::to_string(getpid())), periodFrames_(periodFrames), rate_(rate) {
        if (!jackdInstalled()) {
            problem_ = "jackd is not installed";
            return;
        }
        // Servers started side by side by parallel tests sometimes give up at
        // once; a fresh start a moment later comes up.
        for (int attempt = 0; attempt < 3; ++attempt) {
            launch();
            if (pid_ > 0 && waitUntilAnswering(std::chrono::seconds(15))) break;
            stop();
            problem_ = "jackd did not answer";
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt + 1)));
        }
        if (pid_ > 0) problem_.clear();
        if (pid_ > 0) setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    ~JackTestServer() { stop(); }
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& problem() const { return problem_; }
    const std::string& name() const { return name_; }
    int periodFrames() const { return periodFrames_; }
    int rate() const { return rate_; }

    jack_client_t* openClient(const char* clientName) const {
        jack_status_t status{};
        return jack_client_open(clientName, jack_options_t(JackNoStartServer | JackServerName), &status,
                                name_.c_str());
    }

private:
    void launch() {
        const std::string rate = std::to_string(rate_);
        const std::string period = std::to_string(periodFrames_);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        // Synchronous, so a client slowed by a busy machine delays the cycle
        // instead of losing its output.
        execlp("jackd", "jackd", "-n", name_.c_str(), "--no-realtime", "-S", "-t", "10000", "-d", "dummy", "-r", rate.c_str(), "-p",
               period.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    bool waitUntilAnswering(std::chrono::seconds limit) {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (jack_client_t* probe = openClient(("probe-" + std::to_string(getpid())).c_str())) {
                jack_client_close(probe);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        unsetenv("JACK_DEFAULT_SERVER");
    }

    std::string name_;
    std::string problem_;
    int periodFrames_;
    int rate_;
    pid_t pid_ = -1;
};

// A client "receiver" that keeps what reaches its input port with the frame
// time it arrived at, and plays what it is given through its output port.
class JackReceiver {
public:
    struct Received {
        jack_nframes_t frame = 0;
        int64_t micros = 0;   // monotonic, in the terms of the cycle it arrived in
        uint32_t size = 0;
        std::array<uint8_t, 4> bytes{};
    };
    static constexpr size_t kCapacity = 1 << 16;

    explicit JackReceiver(const JackTestServer& server) {
        received_.resize(kCapacity);
        client_ = server.openClient(("receiver-" + std::to_string(getpid())).c_str());
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackReceiver::processEntry, this);
        if (!in_ || !out_ || jack_activate(client_) != 0) close();
    }
    ~JackReceiver() { close(); }

    bool ready() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    size_t count() const { return count_.load(std::memory_order_acquire); }
    const Received& at(size_t i) const { return received_[i]; }

    // A three-byte message, played at the start of the next cycle.
    void play(const std::array<uint8_t, 3>& bytes) {
        toPlay_.write({{bytes.data(), bytes.size()}});
    }

    // Waits, bounded, until n messages have arrived.
    bool waitFor(size_t n, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static int64_t monotonicMinusJackTime() {
        int64_t best = 0;
        int64_t narrowest = INT64_MAX;
        for (int i = 0; i < 3; ++i) {
            const int64_t before = int64_t(jack_get_time());
            const int64_t monotonic = monotonicNow();
            const int64_t after = int64_t(jack_get_time());
            if (after - before >= narrowest) continue;
            narrowest = after - before;
            best = monotonic - (before + after) / 2;
        }
        return best;
    }

    static int64_t monotonicNow() {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    void close() {
        if (!client_) return;
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    static int processEntry(jack_nframes_t frames, void* self) {
        static_cast<JackReceiver*>(self)->process(frames);
        return 0;
    }

    void process(jack_nframes_t frames) {
        jack_nframes_t first = 0;
        jack_time_t startUsecs = 0;
        jack_time_t nextUsecs = 0;
        float periodUsecs = 0;
        jack_get_cycle_times(client_, &first, &startUsecs, &nextUsecs, &periodUsecs);
        const int64_t clockOffset = monotonicMinusJackTime();
        // The cycle as JACK times it, which a busy machine stretches.
        const int64_t span = int64_t(nextUsecs - startUsecs);
        void* in = jack_port_get_buffer(in_, frames);
        const jack_nframes_t events = jack_midi_get_event_count(in);
        size_t n = count_.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < events && n < kCapacity; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0) continue;
            Received& r = received_[n++];
            r.frame = first + event.time;
            r.micros = int64_t(startUsecs) + clockOffset + int64_t(event.time) * span / int64_t(frames);
            r.size = uint32_t(event.size);
            std::memcpy(r.bytes.data(), event.buffer, std::min<size_t>(event.size, r.bytes.size()));
        }
        count_.store(n, std::memory_order_release);

        void* out = jack_port_get_buffer(out_, frames);
        jack_midi_clear_buffer(out);
        std::array<uint8_t, 3> message;
        while (toPlay_.readSpace() >= message.size()) {
            toPlay_.read(0, message.data(), message.size());
            jack_midi_event_write(out, 0, message.data(), message.size());
        }
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    ByteRing toPlay_{4096};
    std::vector<Received> received_;
    std::atomic<size_t> count_{0};
};
