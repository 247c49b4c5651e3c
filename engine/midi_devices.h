#pragma once
// The MIDI devices behind the sixteen logical ports: the built-in synth,
// our JACK ports, ALSA sequencer ports and the virtual loopback. Every call
// is made on the program's thread; sends go through engSendMidi.
//
// Destination and source ids:
//   "synth"            the built-in synth (FluidSynth with a GM SoundFont)
//   "jack"             our JACK MIDI output (input: our JACK MIDI input)
//   "alsa:CLIENT:PORT" an ALSA sequencer port, numbers or names as aconnect shows
//   "alsa"             our own ALSA port, to (or from) whatever is connected to it
//   "virtual"          the recording loopback used by tests
//   "all"              (input only) every input of every backend
//   ""                 nothing (the port is silent / no input)

#include <string>
#include <string_view>
#include <vector>

struct MidiDestination {
    std::string id;
    std::string description;
};

// What the backends that are running offer now; the synth and the virtual
// loopback are always there.
std::vector<MidiDestination> engListMidiDestinations();
std::vector<MidiDestination> engListMidiSources();

inline constexpr int kMidiInputCount = 1;

// Maps logical output port 0..15 to a destination id. 1 done, 0 bad port,
// an id of no known form, or one its running backend does not have (the
// port keeps its destination). With the devices stopped any well-formed id
// is kept for the next start. Port 0 goes to "synth" when nothing else is
// configured; the synth starts once some port uses it.
int engSetPortDestination(int port, std::string_view id);
std::string engGetPortDestination(int port);
// Input port 0..kMidiInputCount-1 from a source id ("all" at first, ""
// none). 1 done, 0 not.
int engSetInputSource(int inputPort, std::string_view id);
std::string engGetInputSource(int inputPort);

// The synth's SoundFont ("" : the first of the usual Debian paths). 1 the
// file exists (the synth loads it when it starts), 0 not.
int engSetSynthSoundFont(const std::string& path);
std::string engSynthSoundFont();
// Render the synth to this WAV file instead of the sound card ("" back to
// the sound card). The file starts at the first message and follows the
// messages' due times (not the wall clock); it appears, complete, when the
// devices stop or the render file changes. A running synth restarts. 1 done.
int engSetSynthRenderFile(const std::string& path);

// Connects our JACK output of a logical port to another JACK client's port
// ("client:port"). 1 connected, 0 not (JACK off or no such port).
int engConnectJackOutput(int port, const std::string& jackPortName);

// Problems of the backends (ALSA off, no JACK server, no SoundFont, no
// audio driver, a JACK server gone). Each text is handed out once in the
// program's life: a second call answers only what went wrong since.
std::vector<std::string> engMidiBackendProblems();

// Starts the backends and installs the router as the engine's MIDI output.
// 1 when at least one device runs, 0 when none could start (ports mapped to
// "virtual" still record). Stop releases every device and finishes a render
// file; sends are then dropped until a later start opens them again. These
// two are what releasing and reacquiring the devices call.
int engStartMidiDevices();
void engStopMidiDevices();
bool engMidiDevicesRunning();
