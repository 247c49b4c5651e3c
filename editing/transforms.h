#pragma once
// Slide, Transpose, Length, Retrograde, Velocity Scale and Interpolate:
// work routines that rewrite the events between From and Thru on the
// tracks in scope, and the commands that run them from the menu and from
// MXL.
//
// Every routine records one undo step first (nothing changes when it is
// refused) and broadcasts CHG_EVENTS with -1 when it wrote an event. All
// but Transpose are refused while the transport runs. Each answers whether
// it changed the song.

#include <cstdint>

#include "core/binding.h"

// ---- work routines ----------------------------------------------------------

enum class SlideUnit : int32_t { measures = 0, ticks = 1 };

struct SlideArgs {
    uint32_t from = 0;
    uint32_t thru = 0;
    bool useFilter = false;
    int32_t amount = 0;
    SlideUnit unit = SlideUnit::measures;
};
// Moves the events by `amount` measures (same beat and tick) or ticks,
// never before time 0. From and Thru move along when they are the
// arguments' times.
bool slideEvents(const SlideArgs& args);

struct TransposeArgs {
    uint32_t from = 0;
    uint32_t thru = 0;
    bool useFilter = false;
    int32_t amount = 0;     // semitones, or scale steps when diatonic
    bool diatonic = false;  // steps of the key signature's scale at each event
};
// Keys of Note and KeyAft events; a key beyond 0..127 folds back into the
// range with the same pitch class.
bool transposeEvents(const TransposeArgs& args);
// A key beyond 0..127 brought back with its pitch class: below 0 into
// 0..11, above 127 into 116..127.
int foldKey(int key);
// The key `steps` steps along the scale of a key signature (-7..7, sharps
// positive), the key first spelled in that signature; any accidental the
// key had is dropped. Not folded.
int diatonicKey(int key, int steps, int keySignature);

struct LengthArgs {
    uint32_t from = 0;
    uint32_t thru = 0;
    bool useFilter = false;
    int32_t percent = 100;
    bool startTimes = true;   // distances from From
    bool durations = false;   // note durations, rounded to the nearest tick
};
bool lengthenEvents(const LengthArgs& args);

struct RetrogradeArgs {
    uint32_t from = 0;
    uint32_t thru = 0;
    bool useFilter = false;
};
// Mirrors start times inside From..Thru; durations stay.
bool retrogradeEvents(const RetrogradeArgs& args);

struct VelocityScaleArgs {
    uint32_t from = 0;
    uint32_t thru = 0;
    bool useFilter = false;
    int32_t begin = 100;       // at From
    int32_t end = 100;         // at Thru, in a straight line between
    bool percentages = false;  // percent of each velocity, else the velocity itself
};
// Note velocities, limited to 0..127.
bool scaleVelocities(const VelocityScaleArgs& args);

// Maps every event between From and Thru that passes the Search filter
// onto the Replace filter's ranges; "No event matching ..." when none
// passes.
bool interpolateEvents(uint32_t from, uint32_t thru);

// ---- commands -----------------------------------------------------------------

// The parameter tables, in macro argument order. They keep the values last
// used for the program run.
BindingTable slideBindings();
BindingTable transposeBindings();
BindingTable lengthBindings();
BindingTable retrogradeBindings();
BindingTable velocityScaleBindings();
// Back to their first values.
void resetTransformBindings();

// Control numbers of the dialogs ("SLIDE", "TRANSPOSE", "LENGTH",
// "RETROGRADE", "VELOCITYSCALE").
constexpr int16_t kControlFrom = 32533;
constexpr int16_t kControlThru = 32534;
constexpr int16_t kControlUseFilter = 110;
constexpr int16_t kControlFirstParameter = 111;   // the command's own entries follow in order
constexpr int16_t kControlSlideMeasures = 112;    // the unit radio group, 112..113
constexpr int16_t kControlSlideTicks = 113;

// The table handlers of EditSlide, EditTranspose, EditLength,
// EditRetrograde, EditVelocityScale and EditInterpolate.
void registerTransformCommands();
