// The ALSA sequencer backend: a client "Lumeno" with an output port that
// sends straight to the chosen destination of each logical port, and an
// input port that anything may connect to. An input thread hands played
// messages to engReceiveMidi.

#include "engine/midi_backend.h"

#if LUMENO_HAVE_ALSA

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/engine.h"
#include "engine/transport.h"

namespace {

// Turns outgoing MIDI bytes into sequencer events and arriving events back into bytes, over one
// sequencer handle shared by both directions. start() opens the handle, makes both ports and
// starts the input thread last; close() undoes this in reverse, joining the thread before it frees
// what the thread uses. Destinations and sources are chosen by id, matched against a fresh listing
// of the other clients' ports. mutex_ covers the handle, the destination table and the connected
// source, while the input target and the send failure flag are atomics.
constexpr char kClientName[] = "Lumeno";
constexpr size_t kMaxSysexBytes = 65536;
// A port's destination meaning "whoever is connected to our output port";
// the system client's own address is never a destination.
constexpr snd_seq_addr_t kToSubscribers{SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_TIMER};

// Accepts only text that is a whole non-negative int: "128" gives 128, while "", "12a", "-1" and a
// value too large for int give nothing. The caller then treats the text as a name.
std::optional<int> numberOf(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// An ALSA port of another client, as listed.
struct AlsaPort {
    int client = 0;
    int port = 0;
    std::string clientName;
    std::string portName;
    unsigned capability = 0;
};

class AlsaBackend : public MidiDeviceBackend {
public:
    ~AlsaBackend() override { close(); }

    std::string_view kind() const override { return "alsa"; }

    bool start(std::string& problem) override {
        // The handler is set for the whole process and replaces the library's printing to stderr;
        // a failed open is reported through problem instead.
        snd_lib_error_set_handler(&AlsaBackend::quietErrors);
        const int opened = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, 0);
        if (opened < 0) {
            seq_ = nullptr;
            problem = std::string("the sequencer cannot be opened (") + snd_strerror(opened) + ")";
            return false;
        }
        snd_seq_set_client_name(seq_, kClientName);
        client_ = snd_seq_client_id(seq_);
        outPort_ = snd_seq_create_simple_port(seq_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        inPort_ = snd_seq_create_simple_port(seq_, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // Any step may fail with the earlier ones done; close() copes with such a partial set,
        // since unmade handles are still null and unmade pipe ends still -1.
        if (outPort_ < 0 || inPort_ < 0 || snd_midi_event_new(16, &encoder_) < 0 ||
            snd_midi_event_new(kMaxSysexBytes, &decoder_) < 0 || pipe(stopPipe_) != 0) {
            problem = "its ports cannot be made";
            close();
            return false;
        }
        // With status merging off, each decoded message carries its own status byte rather than
        // leaning on the one before.
        snd_midi_event_no_status(encoder_, 1);
        snd_midi_event_no_status(decoder_, 1);
        // Started last, because the thread reads seq_, decoder_ and the pipe from its first
        // moment.
        inputThread_ = std::thread([this] { readInput(); });
        return true;
    }

    void stop() override { close(); }

    std::vector<MidiDestination> destinations() override {
        std::vector<MidiDestination> list{{"alsa", ownPort(outPort_, "out") + ", to its connections"}};
        auto others = listed(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        list.insert(list.end(), others.begin(), others.end());
        return list;
    }

    std::vector<MidiDestination> sources() override {
        std::vector<MidiDestination> list{{"alsa", ownPort(inPort_, "in") + ", from its connections"}};
        auto others = listed(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
        list.insert(list.end(), others.begin(), others.end());
        return list;
    }

    // For "alsa" nothing is looked up: the port is marked as sending to whoever subscribes to the
    // output port. Other ids must match a listed port, and on failure the previous destination
    // stays.
    bool openDestination(int port, std::string_view id, std::string& description) override {
        if (port < 0 || port >= kPortCount) return false;
        if (id == "alsa") {
            std::lock_guard lock(mutex_);
            destinations_[size_t(port)] = kToSubscribers;
            description = ownPort(outPort_, "out");
            return true;
        }
        // resolve() takes mutex_ itself and the mutex is not recursive, so the lock below must
        // come after it.
        const std::optional<AlsaPort> found = resolve(id);
        if (!found) return false;
        std::lock_guard lock(mutex_);
        destinations_[size_t(port)] = snd_seq_addr_t{uint8_t(found->client), uint8_t(found->port)};
        description = describe(*found);
        return true;
    }

    // The due time is ignored and messages go out at once. The encoder is used outside mutex_,
    // which relies on the router making one send at a time.
    void send(int port, const uint8_t* bytes, size_t size, int64_t) override {
        if (size == 0 || port < 0 || port >= kPortCount) return;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (bytes[0] == 0xF0) {
            // The event only points at the caller's bytes, which suffices because the direct
            // output below is finished with them when it returns.
            snd_seq_ev_set_sysex(&event, size, const_cast<uint8_t*>(bytes));
        } else {
            // Left as it is, an incomplete message would go out as a system event.
            event.type = SND_SEQ_EVENT_NONE;
            snd_midi_event_reset_encode(encoder_);
            if (snd_midi_event_encode(encoder_, bytes, long(size), &event) <= 0 ||
                event.type == SND_SEQ_EVENT_NONE)
                return;
        }
        std::lock_guard lock(mutex_);
        const snd_seq_addr_t to = destinations_[size_t(port)];
        snd_seq_ev_set_source(&event, outPort_);
        if (to.client == kToSubscribers.client && to.port == kToSubscribers.port)
            snd_seq_ev_set_subs(&event);
        else
            snd_seq_ev_set_dest(&event, to.client, to.port);
        // Direct delivery bypasses the sequencer's queues, so no queue has to be started.
        snd_seq_ev_set_direct(&event);
        if (snd_seq_event_output_direct(seq_, &event) < 0) failedSend_.store(true);
    }

    // At most one source is connected from here at a time, so the former one is dropped first.
    // With "alsa" no connection is made, and events from any client connected to the input port
    // are accepted.
    bool openSource(int inputPort, std::string_view id) override {
        std::lock_guard lock(mutex_);
        if (connectedSource_) {
            snd_seq_disconnect_from(seq_, inPort_, connectedSource_->client, connectedSource_->port);
            connectedSource_.reset();
        }
        if (id.empty()) {
            // Input stops only if it is still going to this port; a target set since for another
            // port stays.
            if (inputTarget_.load() == inputPort) inputTarget_.store(-1);
            return true;
        }
        if (id != "alsa") {
            // mutex_ is already held here, so resolve() would deadlock.
            const std::optional<AlsaPort> found = resolveLocked(id);
            if (!found || snd_seq_connect_from(seq_, inPort_, found->client, found->port) < 0) return false;
            connectedSource_ = snd_seq_addr_t{uint8_t(found->client), uint8_t(found->port)};
        }
        inputTarget_.store(inputPort);
        return true;
    }

    std::string takeProblem() override {
        // Reading and clearing in one step means several failed sends between two calls give a
        // single report.
        if (failedSend_.exchange(false)) return "ALSA sequencer: a message could not be sent";
        return {};
    }

private:
    static void quietErrors(const char*, int, const char*, int, const char*, ...) {}

    // May run more than once, as stop() and then the destructor both call it: each handle is reset
    // once released, and a joined thread is no longer joinable.
    void close() {
        if (inputThread_.joinable()) {
            // One byte in the pipe wakes the poll in readInput(), so the join need not wait for
            // its timeout.
            const char stop = 1;
            (void)!write(stopPipe_[1], &stop, 1);
            inputThread_.join();
        }
        for (int& fd : stopPipe_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        if (encoder_) snd_midi_event_free(encoder_);
        if (decoder_) snd_midi_event_free(decoder_);
        encoder_ = decoder_ = nullptr;
        if (seq_) snd_seq_close(seq_);
        seq_ = nullptr;
    }

    // Lists ports of other clients that have every bit of capability; 0 asks for none, so it lets
    // through all exported ports. Callers hold mutex_.
    std::vector<AlsaPort> ports(unsigned capability) {
        std::vector<AlsaPort> list;
        snd_seq_client_info_t* clientInfo;
        snd_seq_port_info_t* portInfo;
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_alloca(&portInfo);
        // The queries return the next number above the one set, so -1 starts from the first; the
        // port query is restarted this way for each client.
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(seq_, clientInfo) >= 0) {
            const int client = snd_seq_client_info_get_client(clientInfo);
            if (client == SND_SEQ_CLIENT_SYSTEM || client == client_) continue;
            snd_seq_port_info_set_client(portInfo, client);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(seq_, portInfo) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(portInfo);
                if ((caps & capability) != capability || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                list.push_back({client, snd_seq_port_info_get_port(portInfo),
                                snd_seq_client_info_get_name(clientInfo), snd_seq_port_info_get_name(portInfo),
                                caps});
            }
        }
        return list;
    }

    std::string ownPort(int port, const char* name) const {
        return std::string("ALSA ") + kClientName + ":" + name + " (" + std::to_string(client_) + ":" +
               std::to_string(port) + ")";
    }

    static std::string describe(const AlsaPort& port) {
        return port.portName + " (ALSA " + std::to_string(port.client) + ":" + std::to_string(port.port) + ")";
    }

    // Listed by client name, which outlasts the client's number.
    std::vector<MidiDestination> listed(unsigned capability) {
        std::lock_guard lock(mutex_);
        std::vector<MidiDestination> list;
        for (const AlsaPort& port : ports(capability))
            list.push_back({"alsa:" + port.clientName + ":" + std::to_string(port.port), describe(port)});
        return list;
    }

    std::optional<AlsaPort> resolve(std::string_view id) {
        std::lock_guard lock(mutex_);
        return resolveLocked(id);
    }

    // "alsa:CLIENT:PORT", each a number or a name; the last ":" splits them
    // because client names may hold one.
    std::optional<AlsaPort> resolveLocked(std::string_view id) {
        if (!id.starts_with("alsa:")) return std::nullopt;
        id.remove_prefix(5);
        const size_t split = id.rfind(':');
        if (split == std::string_view::npos || split == 0 || split + 1 == id.size()) return std::nullopt;
        const std::string_view client = id.substr(0, split);
        const std::string_view port = id.substr(split + 1);
        const std::optional<int> clientNumber = numberOf(client);
        const std::optional<int> portNumber = numberOf(port);
        for (const AlsaPort& candidate : ports(0)) {
            const bool clientMatches = clientNumber ? candidate.client == *clientNumber : candidate.clientName == client;
            const bool portMatches = portNumber ? candidate.port == *portNumber : candidate.portName == port;
            if (clientMatches && portMatches) return candidate;
        }
        return std::nullopt;
    }

    // Slot 0 is the stop pipe and the sequencer's descriptors follow it. Each round gathers
    // messages under mutex_ and delivers them after releasing it, so a send made while one is
    // being handled can take the lock.
    void readInput() {
        std::vector<pollfd> fds(size_t(snd_seq_poll_descriptors_count(seq_, POLLIN)) + 1);
        fds[0] = pollfd{stopPipe_[0], POLLIN, 0};
        snd_seq_poll_descriptors(seq_, fds.data() + 1, unsigned(fds.size() - 1), POLLIN);
        std::vector<uint8_t> sysex;
        std::vector<std::vector<uint8_t>> played;
        for (;;) {
            if (poll(fds.data(), nfds_t(fds.size()), 500) < 0 && errno != EINTR) return;
            if (fds[0].revents & POLLIN) return;
            played.clear();
            {
                std::lock_guard lock(mutex_);
                // Checking for pending events first keeps the read from blocking with the mutex
                // held, which would stall senders.
                while (snd_seq_event_input_pending(seq_, 1) > 0) {
                    snd_seq_event_t* event = nullptr;
                    if (snd_seq_event_input(seq_, &event) < 0 || !event) break;
                    collect(*event, sysex, played);
                }
            }
            const int target = inputTarget_.load();
            // Events are read even without a target, so old input is dropped rather than delivered
            // once a target is set.
            if (target < 0) continue;
            const int64_t now = monotonicMicros();
            for (const auto& message : played) engReceiveMidi(target, message.data(), uint32_t(message.size()), now);
        }
    }

    // Complete messages from one event; system exclusive may come in pieces.
    void collect(const snd_seq_event_t& event, std::vector<uint8_t>& sysex,
                 std::vector<std::vector<uint8_t>>& played) {
        // Other clients may also connect to the input port, so once a source is chosen, events
        // from elsewhere are ignored.
        if (connectedSource_ && (event.source.client != connectedSource_->client ||
                                 event.source.port != connectedSource_->port))
            return;
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            const auto* data = static_cast<const uint8_t*>(event.data.ext.ptr);
            const size_t length = event.data.ext.len;
            // A piece starting with F0 begins a new message and discards any unfinished one.
            // Pieces F0 7E 7F and 09 01 F7 are thus joined and played as one six-byte message.
            if (length > 0 && data[0] == 0xF0) sysex.clear();
            if (sysex.size() + length <= kMaxSysexBytes) sysex.insert(sysex.end(), data, data + length);
            if (length > 0 && data[length - 1] == 0xF7) {
                // A tail whose beginning was never received does not start with F0 and is dropped.
                if (!sysex.empty() && sysex.front() == 0xF0) played.push_back(sysex);
                sysex.clear();
            }
            return;
        }
        uint8_t bytes[16];
        snd_midi_event_reset_decode(decoder_);
        const long size = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &event);
        // Events with no MIDI form, such as connection notices, decode to an error and add
        // nothing.
        if (size > 0) played.emplace_back(bytes, bytes + size);
    }

    snd_seq_t* seq_ = nullptr;
    int client_ = -1;
    int outPort_ = -1;
    int inPort_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    std::mutex mutex_;   // the sequencer handle is shared by the sender and the input thread
    // Zeroed entries equal kToSubscribers, as ALSA numbers both the system client and its timer
    // port 0, so a port never opened sends to the subscribers.
    std::array<snd_seq_addr_t, kPortCount> destinations_{};
    // Set only for a connection made by openSource(); empty means every sender is accepted.
    std::optional<snd_seq_addr_t> connectedSource_;
    // The input port that receives played messages, or -1 for none; atomic because the input
    // thread reads it outside mutex_.
    std::atomic<int> inputTarget_{-1};
    std::atomic<bool> failedSend_{false};
    std::thread inputThread_;
    // Read end first, polled by the input thread; close() writes to the other.
    int stopPipe_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<MidiDeviceBackend> makeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

#else

std::unique_ptr<MidiDeviceBackend> makeAlsaBackend() { return nullptr; }

#endif
