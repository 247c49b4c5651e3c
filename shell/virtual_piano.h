#pragma once
// Command 210: brings a running virtual piano to the front, or starts it
// ("vkbd" beside the program, else on PATH). A running piano owns the
// session-bus name below and answers Raise on it.

#include <functional>

#include <QString>

inline constexpr char kVirtualPianoProgram[] = "vkbd";
inline constexpr char kVirtualPianoService[] = "org.lumeno.VirtualPiano";
inline constexpr char kVirtualPianoObject[] = "/VirtualPiano";
inline constexpr char kVirtualPianoInterface[] = "org.lumeno.VirtualPiano";
inline constexpr int kVirtualPianoMessage = 1456;

// The piano's path: in programDir when executable there, else from PATH;
// empty when neither has it.
QString findVirtualPianoProgram(const QString& programDir);

// Whether a piano runs on the session bus; if so it is asked to come to the front.
bool raiseRunningVirtualPiano();

// What the command uses; empty members take the real ones.
struct VirtualPianoHooks {
    std::function<bool()> raiseRunning;
    std::function<QString()> findProgram;
    std::function<bool(const QString& program)> start;
};

// True when a piano was raised or started; otherwise message 1456.
bool runVirtualPianoCommand(const VirtualPianoHooks& hooks = {});
