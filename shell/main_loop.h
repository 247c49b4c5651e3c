#pragma once
// The main loop: QApplication::exec with the Now poll each time the event
// queue drains and, while the transport plays, a 5 ms timer that services
// the transport and polls Now (timers also fire in menus and modal dialogs).

#include <functional>

// What the loop drives. Empty members use the transport commands.
struct TransportService {
    std::function<bool()> playing;
    std::function<void()> service;
    std::function<int()> deliverMidiInput;   // called when idle
};

inline constexpr int kServiceIntervalMs = 5;
inline constexpr int kIdleInputIntervalMs = 10;

// The engine cannot wake a sleeping event loop when MIDI is played in. While
// one of these exists and the transport is idle, the input is handed over
// every 10 ms; keep one alive while live MIDI input is open.
class IdleInputPolling {
public:
    IdleInputPolling();
    ~IdleInputPolling();
    IdleInputPolling(const IdleInputPolling&) = delete;
    IdleInputPolling& operator=(const IdleInputPolling&) = delete;
};
bool idleInputPolling();

// Installs the polling on the application's event dispatcher; again
// replaces what was installed. Needs a QCoreApplication.
void installMainLoop(TransportService transport = {});
void removeMainLoop();
// The loop's status: QCoreApplication::exec's result.
int runMainLoop();

// SIGINT and SIGTERM end the main loop as a quit does, so the shutdown still
// saves the layout and lets the devices go. Remove puts the old handlers back.
void installTerminationSignals();
void removeTerminationSignals();

// Whether the service timer runs now, and how often it fired so far.
bool serviceTimerActive();
long serviceTimerTicks();

// The Now poll: CHG_POLL_NOW to the views.
void pollNow();

// Devices given up while the program is inactive (ShareDrivers) and taken
// back when it is active again; the engine-lost path when that fails.
void applicationActiveChanged(bool active);
bool devicesReleased();

// The engine's device calls: release 0 = released; reacquire 0 or 2 = back,
// 1 = cannot resume. Empty members use the engine.
struct DeviceEntry {
    std::function<int()> release;
    std::function<int()> reacquire;
};
void setDeviceEntry(DeviceEntry entry);
