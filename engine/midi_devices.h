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

// What the backends that are running offer now.
std::vector<MidiDestination> engListMidiDestinations();
std::vector<MidiDestination> engListMidiSources();

inline constexpr int kMidiInputCount = 1;

// Maps logical output port 0..15 to a destination id. 1 done, 0 bad port
// or unknown id (the port keeps its destination). Port 0 goes to "synth"
// when nothing else is configured.
int engSetPortDestination(int port, std::string_view id);
std::string engGetPortDestination(int port);
// Input port 0..kMidiInputCount-1 from a source id ("" none). 1 done, 0 not.
int engSetInputSource(int inputPort, std::string_view id);
std::string engGetInputSource(int inputPort);

// The synth's SoundFont ("" : the first of the usual Debian paths). 1 the
// file exists (the synth loads it when it starts), 0 not.
int engSetSynthSoundFont(const std::string& path);
std::string engSynthSoundFont();
// Render the synth to this WAV file instead of the sound card ("" back to
// the sound card). The file is written when the devices stop. 1 done.
int engSetSynthRenderFile(const std::string& path);

// Connects our JACK output of a logical port to another JACK client's port
// ("client:port"). 1 connected, 0 not (JACK off or no such port).
int engConnectJackOutput(int port, const std::string& jackPortName);

// Problems found while starting the backends (ALSA off, no JACK server, no
// SoundFont, no audio driver). Each text is handed out once: a second call
// answers only what went wrong since.
std::vector<std::string> engMidiBackendProblems();

// Starts the backends and installs the router as the engine's MIDI output.
// 1 at least one real backend runs or none was asked for, 0 none could
// start (the virtual backend is used). Stop releases every device and
// writes a pending render file; a later start opens them again.
int engStartMidiDevices();
void engStopMidiDevices();
bool engMidiDevicesRunning();
