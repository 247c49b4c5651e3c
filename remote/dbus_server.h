#pragma once
// The remote-control service on the user's D-Bus session bus: name
// org.lumeno.ORVANE, object /ORVANE, interface org.lumeno.ORVANE with
//   Connect(s topic) -> b          true for the topic "System" (any case)
//   Request(s topic, s item) -> s  an item's text, or the error
//                                  org.lumeno.ORVANE.NoData
//   Execute(s topic, s text) -> u  0x8000 run, 0x4000 busy, 0 not processed
//   Quit()                         ends runDbusServeLoop; an error elsewhere
// Calls are answered on the program's thread whenever it dispatches
// events; Execute runs the MXL text before it answers.

#include <string_view>

inline constexpr std::string_view kDbusServiceName = "org.lumeno.ORVANE";
inline constexpr std::string_view kDbusObjectPath = "/ORVANE";
inline constexpr std::string_view kDbusInterface = "org.lumeno.ORVANE";
inline constexpr std::string_view kDbusNoDataError = "org.lumeno.ORVANE.NoData";

// Registers the object and the name. Needs a QCoreApplication. False, with
// a line on stderr saying the service is off, when there is no session
// bus or the name belongs to another program. True again when started.
bool startDbusServer();
void stopDbusServer();

// For velmix-batch --serve: makes a QCoreApplication if there is none,
// starts the server and dispatches events until Quit, SIGTERM or SIGINT.
// While an MXL run is active the bus is still serviced between evaluation
// steps, so clients see Status "Busy" and a second Execute is answered
// busy. Returns 0 after a quit, 1 when the server could not start.
int runDbusServeLoop();
