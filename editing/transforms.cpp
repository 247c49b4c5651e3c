// The command side of the transforms: parameter tables, the menu path
// (dialog, filter dialog, recorder) and the macro path (arguments into the
// table), and what their work routines share.

#include "editing/transforms.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/broadcast.h"
#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "core/messages.h"
#include "core/song_context.h"
#include "core/text_forms.h"
#include "editing/filter.h"
#include "editing/undo.h"
#include "editing/work_loop.h"
#include "mxl/command_arguments.h"
#include "mxl/errors.h"
#include "mxl/evaluator.h"
#include "mxl/recorder.h"

namespace {

// Connects each transform's macro name to its work routine. A TransformCommand constant names the
// dialog, parameter table and run function, and one handler template serves those constants,
// choosing the menu or macro path by the call length. Both paths write their values into the same
// remembered table before the run function reads it by index. Interpolate has handlers of its own,
// because its parameters live in the Search and Replace filters. The work routines use the helpers
// at the end in a fixed order: beginWorkStep before the first write, finishWork after the loop.
constexpr int kTextDuringPlayback = 57;

constexpr int16_t kCommandInterpolate = 509;
constexpr int16_t kCommandLength = 510;
constexpr int16_t kCommandSlide = 511;
constexpr int16_t kCommandRetrograde = 512;
constexpr int16_t kCommandTranspose = 513;
constexpr int16_t kCommandVelocityScale = 518;

struct MenuText {
    int16_t commandId;
    std::string_view text;
};
// Looked up by commandCaption; a command without an entry here gets an empty caption.
constexpr MenuText kMenuTexts[] = {
    {kCommandInterpolate, "&Interpolate..."}, {kCommandLength, "&Length..."},
    {kCommandSlide, "&Slide..."},             {kCommandRetrograde, "&Retrograde..."},
    {kCommandTranspose, "Tra&nspose..."},     {kCommandVelocityScale, "&Velocity Scale..."},
};

// ---- parameter tables ---------------------------------------------------------

BindingEntry timeEntry(int16_t control) { return {control, kFormTime, 0, 0, 0, {}}; }
BindingEntry checkBox(int16_t control, int32_t value) {
    return {control, kBindCheckBox, value, 0, 0, {}};
}
BindingEntry number(int16_t control, int16_t form, int32_t value, int16_t low, int16_t high) {
    return {control, form, value, low, high, {}};
}

constexpr int16_t kParam1 = kControlFirstParameter;
constexpr int16_t kParam2 = kControlFirstParameter + 1;
constexpr int16_t kParam3 = kControlFirstParameter + 2;

// The order is a contract: runSlide reads the amount from entry 3 and the unit from entry 4, and
// macro arguments arrive in the same order. For the radio group the two range fields hold its
// first and last control, and value 0 selects measures.
std::array<BindingEntry, 5> initialSlide() {
    return {timeEntry(kControlFrom), timeEntry(kControlThru), checkBox(kControlUseFilter, 0),
            number(kParam1, kFormNumber, 0, -32767, 32767),
            BindingEntry{kControlSlideMeasures, kBindRadioGroup, 0, kControlSlideMeasures,
                         kControlSlideTicks, {}}};
}
std::array<BindingEntry, 5> initialTranspose() {
    return {timeEntry(kControlFrom), timeEntry(kControlThru), checkBox(kControlUseFilter, 0),
            number(kParam1, kFormTransposition, 0, -127, 127), checkBox(kParam2, 0)};
}
// Entry 3 is the percentage, at least 1; entries 4 and 5 switch start times and durations. At the
// first values only start times are scaled, and 100 percent keeps them.
std::array<BindingEntry, 6> initialLength() {
    return {timeEntry(kControlFrom), timeEntry(kControlThru), checkBox(kControlUseFilter, 0),
            number(kParam1, kFormNumber, 100, 1, 32767), checkBox(kParam2, 1),
            checkBox(kParam3, 0)};
}
std::array<BindingEntry, 3> initialRetrograde() {
    return {timeEntry(kControlFrom), timeEntry(kControlThru), checkBox(kControlUseFilter, 0)};
}
// Entries 3 and 4 are the values at From and Thru. With entry 5 off they are velocities rather
// than percentages, so the first values ask for velocity 100 throughout.
std::array<BindingEntry, 6> initialVelocityScale() {
    return {timeEntry(kControlFrom), timeEntry(kControlThru), checkBox(kControlUseFilter, 0),
            number(kParam1, kFormNumber, 100, 0, 32767),
            number(kParam2, kFormNumber, 100, 0, 32767), checkBox(kParam3, 0)};
}

struct Tables {
    std::array<BindingEntry, 5> slide = initialSlide();
    std::array<BindingEntry, 5> transpose = initialTranspose();
    std::array<BindingEntry, 6> length = initialLength();
    std::array<BindingEntry, 3> retrograde = initialRetrograde();
    std::array<BindingEntry, 6> velocityScale = initialVelocityScale();
};
// The binding functions hand out views of these arrays, not copies, so whatever a path writes is
// still there for the next call.
Tables& tables() {
    static Tables instance;
    return instance;
}

// Entries 0..2 of every table: From, Thru, use filter.
uint32_t fromOf(BindingTable t) { return static_cast<uint32_t>(t[0].value); }
// Times sit in a signed field; one of 2^31 or more is negative there and regains its value through
// this cast.
uint32_t thruOf(BindingTable t) { return static_cast<uint32_t>(t[1].value); }
bool useFilterOf(BindingTable t) { return t[2].value != 0; }
int32_t valueOf(BindingTable t, size_t i) { return t[i].value; }

// ---- work routines on table values -------------------------------------------

void runSlide(BindingTable t) {
    // Only the value 1 means ticks; any other value a macro passes counts as measures.
    slideEvents({fromOf(t), thruOf(t), useFilterOf(t), valueOf(t, 3),
                 valueOf(t, 4) == 1 ? SlideUnit::ticks : SlideUnit::measures});
}
void runTranspose(BindingTable t) {
    transposeEvents({fromOf(t), thruOf(t), useFilterOf(t), valueOf(t, 3), valueOf(t, 4) != 0});
}
void runLength(BindingTable t) {
    lengthenEvents(
        {fromOf(t), thruOf(t), useFilterOf(t), valueOf(t, 3), valueOf(t, 4) != 0, valueOf(t, 5) != 0});
}
void runRetrograde(BindingTable t) { retrogradeEvents({fromOf(t), thruOf(t), useFilterOf(t)}); }
void runVelocityScale(BindingTable t) {
    scaleVelocities(
        {fromOf(t), thruOf(t), useFilterOf(t), valueOf(t, 3), valueOf(t, 4), valueOf(t, 5) != 0});
}

// ---- the two paths ------------------------------------------------------------

struct TransformCommand {
    // Used both to register the handler and to record the macro block, so a recorded call names
    // the command that made it.
    std::string_view macroName;
    int16_t commandId;
    std::string_view dialog;
    BindingTable (*table)();
    // Gives no answer back, so neither path can tell whether the song changed.
    void (*run)(BindingTable);
    bool duringPlayback = false;   // only Transpose: keys, not times
};

constexpr TransformCommand kSlide{"EditSlide", kCommandSlide, "SLIDE", slideBindings, runSlide};
constexpr TransformCommand kTranspose{"EditTranspose", kCommandTranspose, "TRANSPOSE",
                                      transposeBindings, runTranspose, true};
constexpr TransformCommand kLength{"EditLength", kCommandLength, "LENGTH", lengthBindings,
                                   runLength};
constexpr TransformCommand kRetrograde{"EditRetrograde", kCommandRetrograde, "RETROGRADE",
                                       retrogradeBindings, runRetrograde};
constexpr TransformCommand kVelocityScale{"EditVelocityScale", kCommandVelocityScale,
                                          "VELOCITYSCALE", velocityScaleBindings,
                                          runVelocityScale};

void runFromMenu(const TransformCommand& command) {
    // Refuses before a dialog opens, so the user does not fill one in for nothing.
    if (!command.duringPlayback && refusedWhilePlaying()) return;
    BindingTable table = command.table();
    const SongContext& ctx = songContext();
    // From and Thru are taken from the song each time, replacing those of the last run or macro;
    // the other entries open with their remembered values.
    table[0].value = static_cast<int32_t>(ctx.fromTime);
    table[1].value = static_cast<int32_t>(ctx.thruTime);
    // The dialog works on a copy: Cancel leaves the other remembered values.
    std::vector<BindingEntry> edited(table.begin(), table.end());
    if (!runBindingDialog(command.dialog, commandCaption(command.commandId), edited)) return;
    std::copy(edited.begin(), edited.end(), table.begin());
    // Cancelling here abandons the command, but the values from the first dialog have already been
    // copied into the table and stay remembered.
    if (useFilterOf(table) && !showFilterDialog(FILTER_LIMIT)) return;
    // Recorded only after the last dialog is accepted, and before the work, so the block is
    // written even if the routine then changes nothing.
    recordCommandBlock(command.macroName, table);
    command.run(table);
}

void runFromMacro(const TransformCommand& command, int callLength, const MxlList& call,
                  MxlContext& context) {
    const BindingTable table = command.table();
    // Fills the live table, so a macro's values also become the next dialog's starting values,
    // apart from From and Thru. No filter dialog opens on this path; the Limit filter applies as
    // it stands.
    fillCommandArguments(callLength, call, context, table);
    command.run(table);
}

MxlValue* defaultResult(MxlValue* result) {
    if (result) *result = MxlValue::ofInt(0);
    return result;
}

// The handler signature has no room for a command description, so each command gets its own
// instance with the description as template argument.
template <const TransformCommand& C>
MxlValue* transformHandler(int callLength, uint16_t, MxlValue* result, MxlContext* context,
                           MxlList* arguments) {
    // The length counts the command name itself: 1 is a bare call, and 2 is a call with one
    // argument.
    if (callLength <= 1 || !arguments || !context)
        runFromMenu(C);
    else
        runFromMacro(C, callLength, *arguments, *context);
    return defaultResult(result);
}

// ---- Interpolate --------------------------------------------------------------

constexpr char kInterpolateMacroText[] = "(EditInterpolate 1)";

void interpolateFromMenu() {
    if (refusedWhilePlaying()) return;
    // Cancel in the Replace dialog leads back to the Search dialog; only Cancel in the Search
    // dialog leaves the command.
    for (;;) {
        if (!showFilterDialog(FILTER_SEARCH)) return;
        EventFilter& search = eventFilter(FILTER_SEARCH);
        EventFilter& replace = eventFilter(FILTER_REPLACE);
        // Replace takes over the event kinds chosen for Search on each pass, before its dialog
        // opens, so both filters start from the same kinds.
        for (int kind = kFilterNote; kind <= kFilterWheel; ++kind)
            replace.include[kind] = search.include[kind];
        if (showFilterDialog(FILTER_REPLACE)) break;
    }
    // The argument makes the call length 2, so playing the macro back takes the path without
    // dialogs. The filter settings are not part of this text.
    recordMacroText(kInterpolateMacroText);
    const SongContext& ctx = songContext();
    interpolateEvents(ctx.fromTime, ctx.thruTime);
}

// One argument, which only marks the macro path.
MxlValue* interpolateHandler(int callLength, uint16_t, MxlValue* result, MxlContext*,
                             MxlList* arguments) {
    if (callLength <= 1 || !arguments) {
        interpolateFromMenu();
        return defaultResult(result);
    }
    // The argument's value is never read; the range comes from the song's From and Thru.
    if (callLength != 2) raiseMxlError(kMxlWrongArgCount, arguments->head());
    const SongContext& ctx = songContext();
    interpolateEvents(ctx.fromTime, ctx.thruTime);
    return defaultResult(result);
}

}  // namespace

// ---- shared with the work routines --------------------------------------------

uint64_t countEventsInScope(WorkRange range) {
    const SongContext& ctx = songContext();
    uint64_t total = 0;
    for (int16_t n : effectiveTracks()) {
        const TrackHandle track = ctx.tracks[n];
        if (track == 0) continue;
        // The count is the difference of two positions: first 5 and end 9 add 4. The comparison
        // below keeps the unsigned subtraction from wrapping when end lies before first.
        const uint32_t first = engFindTime(track, range.from);
        const uint32_t end = engFindTimeAfter(track, range.thru);
        if (end > first) total += end - first;
    }
    return total;
}

bool refusedWhilePlaying() {
    if (!songContext().playing) return false;
    showErrorNumber(kTextDuringPlayback);
    return true;
}

// True means the work may go on, not that a step exists: beginUndoStep also answers true when the
// undo limit is 0 or the user agrees to proceed without undo.
bool beginWorkStep(uint32_t undoFlags, int16_t commandId) {
    // A command that runs another's work names the step after itself.
    const int16_t running = currentCommand();
    return beginUndoStep(undoFlags, -1, 0, kMaxTime, running != 0 ? running : commandId);
}

std::string commandCaption(int16_t commandId) {
    for (const MenuText& m : kMenuTexts)
        if (m.commandId == commandId) return dialogTitleFromMenuText(m.text);
    return {};
}

bool finishWork(const WorkResult& result) {
    if (result.sortFailed) {
        showErrorNumber(1);   // "Out of memory."
        // With a limit of 0 this work recorded no step, and undoing would hit an older one. After
        // the undo the step could still be redone, so it is dropped to keep Redo from bringing the
        // failed work back.
        if (undoLimit() > 0 && undoLast()) dropNewestStep();
        return false;
    }
    // Sent once after the whole loop, and not at all when no event was written.
    if (result.written) broadcastSongChange(0, CHG_EVENTS, -1);
    return result.written;
}

// ---- tables and registration ------------------------------------------------------

BindingTable slideBindings() { return tables().slide; }
BindingTable transposeBindings() { return tables().transpose; }
BindingTable lengthBindings() { return tables().length; }
BindingTable retrogradeBindings() { return tables().retrograde; }
BindingTable velocityScaleBindings() { return tables().velocityScale; }
// Assigns into the existing object, so views already handed out stay valid and show the first
// values.
void resetTransformBindings() { tables() = Tables{}; }

void registerTransformCommands() {
    setCommandHandler(kSlide.macroName, transformHandler<kSlide>);
    setCommandHandler(kTranspose.macroName, transformHandler<kTranspose>);
    setCommandHandler(kLength.macroName, transformHandler<kLength>);
    setCommandHandler(kRetrograde.macroName, transformHandler<kRetrograde>);
    setCommandHandler(kVelocityScale.macroName, transformHandler<kVelocityScale>);
    setCommandHandler("EditInterpolate", interpolateHandler);
}
