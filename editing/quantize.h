#pragma once
// Quantize: moves note starts and/or ends toward a grid of equal steps that
// restarts at every measure, by a strength percentage.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/binding.h"
#include "engine/types.h"

struct QuantizedTime {
    uint32_t time = 0;   // the time moved toward the chosen grid point, 0..kMaxTime
    int64_t next = 0;    // the grid point after the chosen one (not clamped)
};

// The grid is measureStart + k × resolution; a time halfway between two
// points goes to the later one. strength 100 lands on the point, 50 goes
// half way (truncated toward zero).
QuantizedTime quantizeTime(SongHandle song, uint32_t time, uint32_t resolution, int32_t strength);

struct QuantizeArgs {
    uint32_t from = 0;
    uint32_t thru = 0;
    bool useFilter = false;    // every kind the limit filter passes; else notes only
    uint32_t resolution = 0;   // ticks; 0 counts as 1
    int32_t strength = 100;    // percent
    bool startTimes = true;
    bool durations = true;     // note ends, never before the grid point after the start
};

// One undo step over the tracks in scope, then every event between From
// and Thru; CHG_EVENTS (-1) when an event changed. False when nothing was
// to be done or the step was refused.
bool quantizeEvents(const QuantizeArgs& args);

// ---- the command -----------------------------------------------------------

// Controls of the dialog "QUANTIZELITE".
namespace quantize_controls {
constexpr int16_t kFrom = 32533;
constexpr int16_t kThru = 32534;
constexpr int16_t kUseFilter = 110;
constexpr int16_t kResolution = 111;   // a combo box of the standard durations
constexpr int16_t kStrength = 112;
constexpr int16_t kStartTimes = 113;
constexpr int16_t kDurations = 114;
}  // namespace quantize_controls

constexpr int kQuantizeArgumentCount = 7;

// The parameter table in argument order; it keeps the values last used.
BindingTable quantizeBindings();
void resetQuantizeBindings();
QuantizeArgs quantizeArgsOf(BindingTable table);

// The resolution list: nine names with their tick counts for a timebase.
constexpr int kStandardDurationCount = 9;
struct StandardDuration {
    int textNumber;
    uint32_t ticks;
};
StandardDuration standardDuration(int index, uint32_t ticksPerQuarter);
// The tick count of a name (compared without case) or of a number
// 1..32767; 0 when the text is neither.
uint32_t parseResolutionText(std::string_view text, uint32_t ticksPerQuarter);
// The name whose tick count equals the resolution, else the number.
std::string resolutionText(uint32_t resolution, uint32_t ticksPerQuarter);

// The table handler of EditQuantize (508).
void registerQuantizeCommands();
