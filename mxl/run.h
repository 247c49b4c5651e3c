#pragma once
// Running MXL programs: one run at a time, each a first expression run
// once, an optional second run for every event of the selected tracks
// between From and Thru, and an optional third run once after that.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where a run's text came from. Remote runs (D-Bus) may not call into
// shared libraries unless MxlAllowDLL is 1.
enum class MxlOrigin : uint8_t { Local, Remote };

// 0 when the run did not take place (another run is in progress, or the
// undo step could not be recorded), 1 when it did, whether it ended
// normally or by an MXL error. The result receives the texts of the first
// and third parts' values, or "#ERROR#" after an error. The buffer form
// keeps to `size` bytes with the terminating zero.
int runMxlText(std::string_view text, std::string* result = nullptr,
               MxlOrigin origin = MxlOrigin::Local);
int runMxlText(std::string_view text, char* buffer, size_t size,
               MxlOrigin origin = MxlOrigin::Local);
bool isMxlRunning();
// The origin of the run in progress; Local between runs.
MxlOrigin mxlRunOrigin();

// Records the undo step of a run (command 516 over every track, ticks
// 0..0xFFFFFF) before it starts; false refuses the run. None: every run
// goes ahead without one.
using MxlUndoHook = bool (*)(uint16_t commandId, int16_t track, uint32_t from, uint32_t thru);
void setMxlUndoHook(MxlUndoHook hook);

// Clears the undo history (TrackInsert and TrackDelete renumber tracks, so
// no step could be taken back after them). None: nothing to clear.
using MxlClearUndoHook = void (*)();
void setMxlClearUndoHook(MxlClearUndoHook hook);

// Makes a track current as clicking it in the Track/Measure view does
// (SetCurrentTrack). None: the view's selection record is changed alone.
using MxlCurrentTrackHook = void (*)(int16_t track);
void setMxlCurrentTrackHook(MxlCurrentTrackHook hook);

// The user break: Escape seen at an evaluation step shows an OK/Cancel box;
// Cancel stops the run with error 22. requestMxlBreak makes the next step
// see it (tests, velmix-batch); the window side installs a poll that says
// whether Escape is pending, asked every kMxlBreakPollInterval steps.
constexpr uint32_t kMxlBreakPollInterval = 1024;
void requestMxlBreak();
using MxlBreakPoll = bool (*)();
void setMxlBreakPoll(MxlBreakPoll poll);

// The pseudo-random generator of `random`, program-wide; 1 at start.
void setMxlRandomState(uint32_t state);
uint32_t mxlRandomState();
