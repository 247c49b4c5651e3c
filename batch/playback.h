#pragma once
// velmix-batch and the MIDI devices: listing the destinations, choosing
// port 1's for one run, JACK connections, rendering the synth to a WAV
// file, and playing the song to its end.

#include <string>

struct DeviceOptions {
    bool listPorts = false;
    bool play = false;
    std::string midiOut;       // port 1's destination for this run; empty: as configured
    std::string jackConnect;   // a JACK port for our output of port 1
    std::string renderFile;    // the synth into this WAV file
};

// Whether anything in the options needs the devices.
bool needsDevices(const DeviceOptions& options);

// Starts the devices for the run and stops them (writing a render file)
// when it ends. ok() is false, with the reason on stderr, when the options
// cannot be carried out.
class DeviceSession {
public:
    explicit DeviceSession(const DeviceOptions& options);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    bool ok() const { return ok_; }

private:
    bool started_ = false;
    bool ok_ = true;
};

// One line per destination: "ID<TAB>DESCRIPTION".
void printMidiDestinations();

// Plays the song from Now, serviced every 5 ms, until it ends or SIGINT or
// SIGTERM arrives. False, with a line on stderr, when it would not start.
bool playToEnd();
