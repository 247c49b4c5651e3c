#pragma once
// The MIDI Devices command: the device each of the sixteen logical ports
// plays to and where MIDI input comes from, remembered in OMKSEQ.INI.

// Dialog "MIDIDEVICES": one list per output port and one for the input.
inline constexpr int kFirstOutputControl = 1001;   // c1001..c1016: ports 1..16
inline constexpr int kInputControl = 1101;

// Runs the dialog and applies the choice. 0: out of memory (shown);
// 1: the devices cannot be opened again (the caller runs its engine-lost
// path); 2: cancelled or nothing changed; 3: devices changed, CHG_TRACK_PARAMS
// and CHG_EVENTS broadcast, the song's unchanged state kept.
int runMidiDevicesCommand();

// Reads the choices from OMKSEQ.INI and puts them in force without opening
// any device; a value that is not a valid choice leaves that port's default.
void loadMidiDeviceSettings();

// Opens the devices with the choices in force and tells each problem once
// on stderr. 1 when at least one device runs.
int openMidiDevices();
