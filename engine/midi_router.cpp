// The router: the engine's MIDI output in production. Sixteen logical ports,
// each mapped to a destination of one backend; input sources handed to the
// backends that own them.

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "engine/engine.h"
#include "engine/midi_backend.h"
#include "engine/midi_devices.h"
#include "engine/midi_devices_test_hooks.h"
#include "engine/midi_out.h"
#include "engine/transport.h"

// Keeps the configured destination of each output port and the source of each input, and ties
// these ids to live backends. engStartMidiDevices opens ALSA and JACK, starts the synth if a port
// wants it, attaches ports and inputs, then installs RouterOutput, which forwards engine sends to
// the one static Router. The router's mutex is taken inside the engine's send lock, so nothing may
// take the send lock while holding it. Backends that may have threads of their own are therefore
// started and stopped outside it. Failures are gathered as texts that engMidiBackendProblems hands
// out.
int64_t monotonicMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Tries the known files in the order listed, then falls back to the first .sf2 by full path, so
// the result does not depend on directory order. Returns an empty string when there is none.
std::string findDefaultSoundFont() {
    namespace fs = std::filesystem;
    static const char* const kKnown[] = {
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/soundfonts/FluidR3_GM.sf2",
        "/usr/share/soundfonts/default.sf2",
    };
    std::error_code error;
    for (const char* path : kKnown)
        if (fs::is_regular_file(path, error)) return path;
    // Any other SoundFont in the shared folder, in name order.
    std::vector<std::string> others;
    for (const char* folder : {"/usr/share/soundfonts", "/usr/share/sounds/sf2"}) {
        // The error_code overloads keep a missing or unreadable folder from throwing; it just ends
        // the loop for that folder.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::string extension = it->path().extension().string();
            // Lower-cased so that a file ending in .SF2 counts too. The unsigned char parameter
            // matters because tolower is undefined for negative values.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (extension == ".sf2" && it->is_regular_file(error)) others.push_back(it->path().string());
        }
        error.clear();
    }
    std::sort(others.begin(), others.end());
    return others.empty() ? std::string() : others.front();
}

namespace {

constexpr std::string_view kSynthId = "synth";
constexpr std::string_view kJackId = "jack";
constexpr std::string_view kVirtualId = "virtual";
constexpr std::string_view kAllSourcesId = "all";
constexpr std::string_view kAlsaPrefix = "alsa:";

bool validPort(int port) { return port >= 0 && port < kPortCount; }
bool validInput(int input) { return input >= 0 && input < kMidiInputCount; }

// The backend kind an id belongs to; "" for one no backend serves.
std::string_view kindOf(std::string_view id) {
    if (id == kSynthId) return kSynthId;
    if (id == kJackId) return kJackId;
    if (id == kVirtualId) return kVirtualId;
    // "alsa" alone and "alsa:" followed by something are both accepted, but a bare "alsa:" names
    // nothing and falls through to the empty kind.
    if (id == "alsa" || (id.starts_with(kAlsaPrefix) && id.size() > kAlsaPrefix.size())) return "alsa";
    return {};
}

struct Route {
    std::string id;                        // configured; "" none
    MidiDeviceBackend* backend = nullptr;  // where sends go now
    std::string description;
};

// The ids in routes_ and inputs_ are settings and survive a stop. backends_ owns the devices,
// while Route::backend only borrows one, so routes must be cleared before a backend leaves
// backends_.
class Router {
public:
    // Port 0 starts on the synth; the other ports start with an empty id, which means no
    // destination.
    Router() { routes_[0].id = kSynthId; }

    std::mutex mutex;   // guards everything below; taken inside the send lock
    std::array<Route, kPortCount> routes_;
    // Only the first input listens to all sources; the remaining elements are empty strings, so
    // those inputs start with no source.
    std::array<std::string, kMidiInputCount> inputs_{std::string(kAllSourcesId)};
    std::vector<std::unique_ptr<MidiDeviceBackend>> backends_;
    // While false, attach() stores no backend in a route, so sends to device ports are dropped.
    bool running_ = false;
    std::string soundFont_;    // "" : the first one found
    std::string renderFile_;
    std::vector<std::string> problems_;
    // Texts already reported. Draining problems_ does not clear this, so a failure that repeats is
    // told once until resetMidiRouter.
    std::set<std::string> reported_;
    VirtualMidiOutput virtualOut_;
    BackendFactories factories_;

    void report(const std::string& text) {
        if (text.empty() || !reported_.insert(text).second) return;
        problems_.push_back(text);
    }

    MidiDeviceBackend* backendOf(std::string_view kind) {
        for (auto& backend : backends_)
            if (backend->kind() == kind) return backend.get();
        return nullptr;
    }

    std::string soundFontPath() const { return soundFont_.empty() ? findDefaultSoundFont() : soundFont_; }

    bool synthWanted() const {
        return std::any_of(routes_.begin(), routes_.end(), [](const Route& r) { return r.id == kSynthId; });
    }

    // Starts one backend and keeps it when it runs.
    MidiDeviceBackend* startBackend(std::unique_ptr<MidiDeviceBackend> backend, std::string_view offText) {
        if (!backend) return nullptr;
        std::string problem;
        if (!backend->start(problem)) {
            report(std::string(offText) + (problem.empty() ? "" : ": " + problem));
            return nullptr;
        }
        backends_.push_back(std::move(backend));
        // The pointer stays valid when backends_ grows, because the vector moves the unique_ptrs
        // and not the backends themselves.
        return backends_.back().get();
    }

    std::unique_ptr<MidiDeviceBackend> makeSynth() {
        // With no test factory, a throwaway backend is made to find out whether the build has a
        // synth at all: makeSynthBackend returns null if not. It is never started, so this opens
        // no device.
        if (!factories_.synth && !makeSynthBackend({})) {
            report("The built-in synth is not part of this build");
            return nullptr;
        }
        SynthOptions options{soundFontPath(), renderFile_};
        if (options.soundFont.empty()) {
            report("The built-in synth is off: no SoundFont found (install fluid-soundfont-gm or "
                   "timgm6mb-soundfont, or set SoundFont in OMKSEQ.INI)");
            return nullptr;
        }
        return factories_.synth ? factories_.synth(options) : makeSynthBackend(options);
    }

    void startSynth() {
        // One synth serves all ports set to it. After a failed start there is still none, so the
        // next attach of a synth port tries again, and report() drops the repeated text.
        if (backendOf(kSynthId)) return;
        startBackend(makeSynth(), "The built-in synth is off");
    }

    // Points the port at its configured destination; false when the
    // destination's backend runs but does not know it.
    bool attach(int port) {
        Route& route = routes_[size_t(port)];
        // The old destination is closed before anything is known about the new one. A caller that
        // gets false back has lost the old connection and must attach again to restore it.
        if (route.backend) route.backend->closeDestination(port);
        route.backend = nullptr;
        route.description.clear();
        const std::string_view kind = kindOf(route.id);
        if (route.id.empty()) return true;
        // The virtual destination needs no device, so it works whether or not the router is
        // running.
        if (kind == kVirtualId) {
            route.description = virtualOut_.portName(port);
            return true;
        }
        // While stopped, the id is only a stored setting; engStartMidiDevices attaches it later
        // through attachAll.
        if (!running_) return true;
        if (kind == kSynthId) startSynth();
        MidiDeviceBackend* backend = backendOf(kind);
        // A backend that is absent or failed to start is not an error here. The id is kept and
        // portName shows the port as off; false is left for a running backend that refuses the id.
        if (!backend) return true;
        std::string description;
        if (!backend->openDestination(port, route.id, description)) return false;
        route.backend = backend;
        route.description = std::move(description);
        return true;
    }

    void attachInput(int input) {
        const std::string& id = inputs_[size_t(input)];
        for (auto& backend : backends_) {
            const bool mine = id == kAllSourcesId || kindOf(id) == backend->kind();
            if (!mine) {
                // Backends that do not own the id get an empty one, so an input that moves from
                // one backend to another does not stay open on the first. Ids "" and "virtual"
                // belong to no device backend, so every one of them gets this call.
                backend->openSource(input, "");
                continue;
            }
            // With every input wanted, a backend without inputs just has none.
            if (id == kAllSourcesId) {
                // For all sources, the backend's own kind is passed as the id, such as "alsa", in
                // place of a single device's id.
                if (!backend->sources().empty()) backend->openSource(input, backend->kind());
                continue;
            }
            if (!backend->openSource(input, id))
                report("MIDI input " + std::to_string(input + 1) + ": " + id + " cannot be opened");
        }
    }

    void attachAll() {
        for (int port = 0; port < kPortCount; ++port)
            if (!attach(port))
                report("Port " + std::to_string(port + 1) + ": " + routes_[size_t(port)].id +
                       " cannot be opened");
        for (int input = 0; input < kMidiInputCount; ++input) attachInput(input);
    }

    void send(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) {
        std::lock_guard lock(mutex);
        if (!validPort(port)) return;
        // This runs for every message, under both the send lock and the router's mutex, so
        // anything slow done under that mutex delays playback.
        Route& route = routes_[size_t(port)];
        if (route.backend) {
            route.backend->send(port, bytes, size, dueMicros);
            return;
        }
        // A port with no backend drops the message, unless it is set to the virtual destination,
        // which records it.
        if (kindOf(route.id) != kVirtualId) return;
        if (dueMicros < 0)
            virtualOut_.send(port, bytes, size);
        else
            virtualOut_.sendAt(port, bytes, size, dueMicros);
    }

    // The largest of the backends the ports use now.
    int64_t lookahead() {
        std::lock_guard lock(mutex);
        // The scheduler gets one figure for all ports, so it must suit the backend that needs the
        // most notice. With backends asking for 0 and 20000, the result is 20000. Ports without a
        // backend add nothing.
        int64_t longest = 0;
        for (const Route& route : routes_)
            if (route.backend) longest = std::max(longest, route.backend->lookaheadMicros());
        return longest;
    }

    std::string portName(int port) {
        std::lock_guard lock(mutex);
        if (!validPort(port)) return {};
        const Route& route = routes_[size_t(port)];
        if (!route.description.empty()) return route.description;
        // An empty description means nothing is attached, so the name is made from the configured
        // id, such as "JACK MIDI (off)".
        return describeOff(route.id);
    }

    static std::string describeOff(const std::string& id) {
        if (id.empty()) return "None";
        if (id == kSynthId) return "Built-in synth (off)";
        if (id == kJackId) return "JACK MIDI (off)";
        return id + " (off)";
    }
};

Router& router() {
    static Router instance;
    return instance;
}

// Installed as the engine's output; the state lives in the router so that it
// outlasts a test putting in its own backend.
class RouterOutput : public MidiOutputBackend {
public:
    void send(int port, const uint8_t* bytes, size_t size) override { router().send(port, bytes, size, -1); }
    void sendAt(int port, const uint8_t* bytes, size_t size, int64_t dueMicros) override {
        router().send(port, bytes, size, dueMicros);
    }
    std::string portName(int port) const override { return router().portName(port); }
    int64_t lookaheadMicros() const override { return router().lookahead(); }
};

void collectProblems(Router& r) {
    for (auto& backend : r.backends_) r.report(backend->takeProblem());
}

}  // namespace

std::vector<MidiDestination> engListMidiDestinations() {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    std::vector<MidiDestination> list;
    // The synth starts only when a port asks for it, so it is offered here even when it is not
    // running. Once it runs, it lists itself through destinations() below, and this entry would be
    // a duplicate.
    if (!r.backendOf(kSynthId)) list.push_back({std::string(kSynthId), "Built-in synth"});
    for (auto& backend : r.backends_) {
        auto offered = backend->destinations();
        list.insert(list.end(), offered.begin(), offered.end());
    }
    list.push_back({std::string(kVirtualId), "Virtual loopback"});
    return list;
}

std::vector<MidiDestination> engListMidiSources() {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    std::vector<MidiDestination> list{{std::string(kAllSourcesId), "All MIDI inputs"}};
    for (auto& backend : r.backends_) {
        auto offered = backend->sources();
        list.insert(list.end(), offered.begin(), offered.end());
    }
    list.push_back({std::string(kVirtualId), "Virtual loopback"});
    return list;
}

int engSetPortDestination(int port, std::string_view id) {
    if (!validPort(port)) return 0;
    // An empty id is allowed and disconnects the port; an id of unknown kind is refused before
    // anything changes.
    if (!id.empty() && kindOf(id).empty()) return 0;
    Router& r = router();
    std::lock_guard lock(r.mutex);
    Route& route = r.routes_[size_t(port)];
    const std::string previous = route.id;
    route.id = std::string(id);
    if (r.attach(port)) return 1;
    // attach() has already closed the old destination, so the previous id is put back and attached
    // again, and a refused change leaves the port as it was.
    route.id = previous;
    r.attach(port);
    return 0;
}

std::string engGetPortDestination(int port) {
    if (!validPort(port)) return {};
    Router& r = router();
    std::lock_guard lock(r.mutex);
    return r.routes_[size_t(port)].id;
}

int engSetInputSource(int inputPort, std::string_view id) {
    if (!validInput(inputPort)) return 0;
    if (!id.empty() && id != kAllSourcesId && kindOf(id).empty()) return 0;
    Router& r = router();
    std::lock_guard lock(r.mutex);
    r.inputs_[size_t(inputPort)] = std::string(id);
    // A source that cannot be opened still returns 1: the setting is kept and the failure appears
    // in engMidiBackendProblems. While stopped, the id is only stored for the next start.
    if (r.running_) r.attachInput(inputPort);
    return 1;
}

std::string engGetInputSource(int inputPort) {
    if (!validInput(inputPort)) return {};
    Router& r = router();
    std::lock_guard lock(r.mutex);
    return r.inputs_[size_t(inputPort)];
}

int engSetSynthSoundFont(const std::string& path) {
    std::error_code error;
    if (!path.empty() && !std::filesystem::is_regular_file(path, error)) return 0;
    Router& r = router();
    std::lock_guard lock(r.mutex);
    // Only stored. makeSynth reads it the next time a synth is created, so one that is already
    // running keeps its SoundFont. An empty path goes back to the search.
    r.soundFont_ = path;
    return 1;
}

std::string engSynthSoundFont() {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    return r.soundFontPath();
}

int engSetSynthRenderFile(const std::string& path) {
    Router& r = router();
    std::unique_ptr<MidiDeviceBackend> old;
    {
        std::lock_guard lock(r.mutex);
        // Setting the same path again must not restart the synth, as that would end the render in
        // progress.
        if (r.renderFile_ == path) return 1;
        r.renderFile_ = path;
        auto found = std::find_if(r.backends_.begin(), r.backends_.end(),
                                  [](const auto& b) { return b->kind() == kSynthId; });
        if (found == r.backends_.end()) return 1;
        // The running synth gives way to one with the new output.
        for (Route& route : r.routes_)
            if (route.backend == found->get()) route.backend = nullptr;
        // Ownership moves out while the lock is held, after the routes have let go of the pointer,
        // so a send in the meantime finds no backend and does not touch the synth being stopped.
        old = std::move(*found);
        r.backends_.erase(found);
    }
    // Stopping a rendering synth writes the tail and syncs the file to disk. Done under the lock,
    // that would hold up sends on all ports.
    old->stop();
    std::lock_guard lock(r.mutex);
    r.report(old->takeProblem());
    // The first synth port attached here creates the new synth with the new render file; the
    // others find it running.
    for (int port = 0; port < kPortCount; ++port)
        if (r.routes_[size_t(port)].id == kSynthId) r.attach(port);
    return 1;
}

int engConnectJackOutput(int port, const std::string& jackPortName) {
    if (!validPort(port) || jackPortName.empty()) return 0;
    Router& r = router();
    MidiDeviceBackend* jack = nullptr;
    {
        std::lock_guard lock(r.mutex);
        jack = r.backendOf(kJackId);
    }
    // Backends come and go only on the program's thread, which is this one;
    // the JACK server may need our process thread, which may be in a send.
    return jack && jack->connectOutput(port, jackPortName) ? 1 : 0;
}

std::vector<std::string> engMidiBackendProblems() {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    // Backends keep their own problems until asked, so they are collected first and the caller
    // gets them in the same call.
    collectProblems(r);
    return std::exchange(r.problems_, {});
}

namespace {

// A started backend, or the text of why it did not start.
struct Opened {
    std::unique_ptr<MidiDeviceBackend> backend;
    std::string problem;
};

// Does the work of startBackend without touching the router, so it can run with no lock held. A
// null backend gives neither a backend nor a problem.
Opened openBackend(std::unique_ptr<MidiDeviceBackend> backend, std::string_view offText) {
    Opened opened;
    if (!backend) return opened;
    std::string problem;
    if (backend->start(problem))
        opened.backend = std::move(backend);
    else
        opened.problem = std::string(offText) + (problem.empty() ? "" : ": " + problem);
    return opened;
}

}  // namespace

int engStartMidiDevices() {
    Router& r = router();
    BackendFactories factories;
    {
        std::lock_guard lock(r.mutex);
        if (r.running_) return r.backends_.empty() ? 0 : 1;
        // Copied so that the factories can be called after the lock is released.
        factories = r.factories_;
    }
    // Opened outside the router's lock: an input thread that starts with its
    // device may echo what it receives through a send.
    Opened opened[] = {
        openBackend(factories.alsa ? factories.alsa() : makeAlsaBackend(), "The ALSA sequencer is off"),
        openBackend(factories.jack ? factories.jack() : makeJackBackend(), "JACK MIDI is off"),
    };
    {
        std::lock_guard lock(r.mutex);
        // Must be set before attachAll, because attach() gives no port a backend while it is
        // false.
        r.running_ = true;
        for (Opened& o : opened) {
            r.report(o.problem);
            if (o.backend) r.backends_.push_back(std::move(o.backend));
        }
        if (r.synthWanted()) r.startSynth();
        r.attachAll();
    }
    // Outside the router's lock: sends take the send lock first, then it.
    engSetMidiOutput(std::make_unique<RouterOutput>());
    std::lock_guard lock(r.mutex);
    return r.backends_.empty() ? 0 : 1;
}

void engStopMidiDevices() {
    Router& r = router();
    std::vector<std::unique_ptr<MidiDeviceBackend>> stopping;
    {
        std::lock_guard lock(r.mutex);
        if (!r.running_) return;
        // With this false and the routes cleared, new sends no longer reach the backends about to
        // be stopped.
        r.running_ = false;
        for (Route& route : r.routes_) {
            route.backend = nullptr;
            route.description.clear();
        }
        // Collected before the move, since collectProblems only sees what is in backends_.
        collectProblems(r);
        stopping = std::move(r.backends_);
        r.backends_.clear();
    }
    // Outside the lock: a backend's input thread may be inside a send.
    for (auto& backend : stopping) backend->stop();
    // Asked a second time because stopping can itself fail: the synth sets its render problem only
    // in stop().
    std::lock_guard lock(r.mutex);
    for (auto& backend : stopping) r.report(backend->takeProblem());
    // Nothing is opened here, as running_ is false. It gives virtual ports their description back;
    // the others then read as off.
    for (int port = 0; port < kPortCount; ++port) r.attach(port);
}

bool engMidiDevicesRunning() {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    return r.running_;
}

// ---- test hooks ---------------------------------------------------------------

void setMidiBackendFactories(const BackendFactories& factories) {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    r.factories_ = factories;
}

void injectVirtualMidiInput(const uint8_t* bytes, uint32_t size, int64_t micros) {
    Router& r = router();
    std::vector<int> inputs;
    {
        std::lock_guard lock(r.mutex);
        for (int input = 0; input < kMidiInputCount; ++input) {
            const std::string& id = r.inputs_[size_t(input)];
            if (id == kVirtualId || id == kAllSourcesId) inputs.push_back(input);
        }
    }
    // Called after the lock is released, because a received message may be echoed through a send,
    // which takes the same mutex.
    for (int input : inputs) engReceiveMidi(input, bytes, size, micros);
}

std::vector<SentMidiMessage> routerVirtualSent() {
    Router& r = router();
    std::lock_guard lock(r.mutex);
    return r.virtualOut_.sent();
}

void resetMidiRouter() {
    // Comes first and without the lock, which it takes itself. The problems it may report are
    // cleared below with the rest.
    engStopMidiDevices();
    Router& r = router();
    std::lock_guard lock(r.mutex);
    r.routes_ = {};
    r.routes_[0].id = kSynthId;
    r.inputs_ = {std::string(kAllSourcesId)};
    r.soundFont_.clear();
    r.renderFile_.clear();
    r.problems_.clear();
    r.reported_.clear();
    r.virtualOut_.clear();
    r.factories_ = {};
}
