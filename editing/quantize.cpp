/*
 * Pulls event starts and note ends toward a grid that restarts at each measure, and offers this as
 * a menu and macro command. Both ways in share one lasting parameter table: the menu edits a copy
 * in a dialog and stores it on OK, a macro call fills the table from its arguments. The table is
 * then turned into QuantizeArgs for quantizeEvents, which opens the undo step before it walks the
 * events. For each event the start is snapped first, because the new duration depends on both the
 * new start and the grid point after it.
 */
#include "editing/quantize.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "core/event.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "editing/filter.h"
#include "editing/undo.h"
#include "editing/work_loop.h"
#include "mxl/command_arguments.h"
#include "mxl/evaluator.h"
#include "mxl/recorder.h"

namespace {

constexpr int16_t kCommandQuantize = 508;
constexpr char kMenuText[] = "&Quantize...";
constexpr char kDialogName[] = "QUANTIZELITE";
constexpr char kMacroName[] = "EditQuantize";
constexpr int kTextNumberSigned = 24;   // "Number must be %d..%d."
constexpr int kTextFirstDuration = 949;  // "Whole" … "32nd Triplet"
constexpr uint32_t kMaxResolution = 32767;
constexpr uint32_t kMaxDuration = 65535;

// Divisors of a whole note (four quarters) for the nine list entries.
constexpr std::array<uint32_t, kStandardDurationCount> kWholeDivisors = {1,  2,  4,  8, 12,
                                                                         16, 24, 32, 48};

namespace qc = quantize_controls;

std::array<BindingEntry, kQuantizeArgumentCount> initialBindings() {
    return {{
        {qc::kFrom, kFormTime, 0, 0, 0, {}},
        {qc::kThru, kFormTime, 0, 0, 0, {}},
        {qc::kUseFilter, kBindCheckBox, 0, 0, 0, {}},
        {qc::kResolution, kFormUnsigned, 0, 1, int16_t(kMaxResolution), {}},
        {qc::kStrength, kFormNumber, 100, 1, 100, {}},
        {qc::kStartTimes, kBindCheckBox, 1, 0, 0, {}},
        {qc::kDurations, kBindCheckBox, 1, 0, 0, {}},
    }};
}

std::array<BindingEntry, kQuantizeArgumentCount>& bindings() {
    // Built on first use and handed out by reference, so what one run stores is what the next one
    // starts from.
    static std::array<BindingEntry, kQuantizeArgumentCount> table = initialBindings();
    return table;
}

// A control that is not in the table reads as 0, the same as an unchecked box.
int32_t valueOf(BindingTable table, int16_t control) {
    const BindingEntry* e = findBinding(table, control);
    return e ? e->value : 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: tolower is undefined for a negative char, which a letter
               // outside ASCII can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

uint32_t ticksPerQuarter() { return engGetTickUnit(songContext().song); }

uint32_t measureStartOf(SongHandle song, uint32_t time) {
    int32_t measure = 1;
    engTicksToMbt(song, time, &measure, nullptr, nullptr);
    // Beat 1, tick 0 of the measure that holds the time.
    return engMbtToTicks(song, measure, 1, 0);
}

// The grid from origin (the start of the measure holding the time).
QuantizedTime snapToGrid(uint32_t origin, uint32_t time, uint32_t resolution, int32_t strength) {
    const int64_t r = resolution == 0 ? 1 : resolution;
    const int64_t t = time;
    const uint32_t width = uint32_t(2 * r);
    // Counts in double steps from origin, so time lies in g..g + 2r - 1 and one comparison below
    // finds its step. The subtraction is unsigned: time must not be before origin. With origin 0,
    // resolution 120 and time 200, g is 0 and the neighbours become 120 and 240.
    const int64_t g = int64_t(origin) + int64_t((time - origin) / width) * width;
    int64_t lower = g, upper = g + r, afterUpper = g + 2 * r;
    if (g + r < t) {
        lower = g + r;
        upper = g + 2 * r;
        afterUpper = g + 3 * r;
    }
    const int64_t up = upper - t;
    const int64_t down = t - lower;
    QuantizedTime q;
    int64_t move = 0;
    // A tie goes up: 180 lies 60 from both 120 and 240 and moves to 240. For time 200 the move is
    // +40, so strength 50 gives 220, while next is 360 at any strength. A time already on a grid
    // point gets a move of 0.
    if (up <= down) {
        move = up;
        q.next = afterUpper;
    } else {
        move = -down;
        q.next = upper;
    }
    // 64-bit product, truncated toward zero.
    q.time = clampTime(t + (strength == 100 ? move : move * strength / 100));
    return q;
}

// The measure last asked about and the one after it: a track's events come
// in time order and a note mostly ends in its own measure or the next, so
// most times fall into one of the two.
class MeasureStarts {
public:
    explicit MeasureStarts(SongHandle song) : song_(song) {}
    uint32_t of(uint32_t time) {
        // Order only affects speed: a time outside both measures, such as the first of another
        // track, is looked up afresh and refills all three fields.
        if (time >= start_ && time < next_) return start_;
        if (time >= next_ && time < afterNext_) return next_;
        start_ = measureStartOf(song_, time);
        next_ = engNextMeasure(song_, start_);
        afterNext_ = engNextMeasure(song_, next_);
        return start_;
    }

private:
    SongHandle song_;
    uint32_t start_ = 1;   // empty until the first time is asked about
    uint32_t next_ = 0;
    uint32_t afterNext_ = 0;
};

// Ends quantized with the start: never before the grid point after it, and
// one tick short of a whole grid step rather than exactly one.
uint16_t quantizedDuration(MeasureStarts& ends, uint32_t start, uint32_t newStart,
                           uint16_t duration, uint32_t resolution, int32_t strength,
                           int64_t nextGridPoint) {
    // The end is taken from the old start and snapped on the grid of its own measure, which may be
    // a later one than the start's.
    const uint32_t end = start + duration;
    int64_t newEnd = snapToGrid(ends.of(end), end, resolution, strength).time;
    // The grid point after the start can lie beyond the last valid time, so it is limited before
    // it serves as the lower bound for the end.
    const int64_t next = std::clamp<int64_t>(nextGridPoint, 0, kMaxTime);
    if (newEnd < next) newEnd = next;
    // With resolution 120 and strength 100, a note at 10 lasting 100 starts at 0 and its end 110
    // goes to 120; that is exactly one step, so the duration becomes 119.
    if (newEnd - newStart == int64_t(resolution)) --newEnd;
    // Strength works on the end in the snap and again in the blend below. The same note at
    // strength 50 starts at 5, its end 115 is raised to 120, the target is 115, and the duration
    // becomes 100 + 15 × 50 / 100 = 107.
    const int64_t target = newEnd - newStart;
    // Products in 64 bits, truncated toward zero as everywhere in quantizing.
    const int64_t moved = int64_t(duration) + (target - duration) * strength / 100;
    return static_cast<uint16_t>(std::clamp<int64_t>(moved, 0, kMaxDuration));
}

// ---- the two paths ----------------------------------------------------------

OwnFieldRules resolutionRules() {
    OwnFieldRules rules;
    rules.format = [](const BindingEntry& e) -> std::optional<std::string> {
        // Only the resolution has its own text form; nullopt leaves the other fields to the
        // general handling.
        if (e.controlId != qc::kResolution) return std::nullopt;
        return resolutionText(uint32_t(e.value), ticksPerQuarter());
    };
    rules.parse = [](BindingEntry& e, const std::string& text) -> std::optional<std::string> {
        if (e.controlId != qc::kResolution) return std::nullopt;
        const uint32_t ticks = parseResolutionText(text, ticksPerQuarter());
        // A 0 from the parser means neither a name nor a number in range. The entry keeps its old
        // value and the message is returned; an empty string below means the text was taken.
        if (ticks == 0) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, loadText(kTextNumberSigned).c_str(), 1,
                          int(kMaxResolution));
            return std::string(buffer);
        }
        e.value = int32_t(ticks);
        return std::string();
    };
    rules.okEnabled = [](BindingTable table) {
        return valueOf(table, qc::kStartTimes) != 0 || valueOf(table, qc::kDurations) != 0;
    };
    std::string names;
    // Only the text numbers are wanted here, so a timebase of 0 will do.
    for (int i = 0; i < kStandardDurationCount; ++i)
        names += (i == 0 ? "" : "\n") + loadText(standardDuration(i, 0).textNumber);
    rules.extraValues["c" + std::to_string(qc::kResolution) + ".items"] = names;
    // OK (c1) only while there is something to quantize.
    rules.extraValues["c1.enabledWhen"] =
        "c" + std::to_string(qc::kStartTimes) + ",c" + std::to_string(qc::kDurations);
    return rules;
}

void quantizeFromMenu() {
    if (refusedWhilePlaying()) return;
    const SongContext& ctx = songContext();
    // The dialog works on a copy, so Cancel leaves the remembered values.
    std::vector<BindingEntry> edited(bindings().begin(), bindings().end());
    // From and Thru come from the song at each opening, not from the last run. The lookups need no
    // null check because the copy holds every entry of the table.
    findBinding(edited, qc::kFrom)->value = int32_t(ctx.fromTime);
    findBinding(edited, qc::kThru)->value = int32_t(ctx.thruTime);
    BindingEntry* resolution = findBinding(edited, qc::kResolution);
    // A quarter of a quarter note, that is a sixteenth: 120 ticks at a timebase of 480.
    if (resolution->value == 0) resolution->value = int32_t((ticksPerQuarter() >> 2) & 0x0FFF);

    if (!runBindingDialog(kDialogName, dialogTitleFromMenuText(kMenuText), edited,
                          resolutionRules()))
        return;
    // Stored before the filter dialog opens, so cancelling that one still keeps these values but
    // records and runs nothing.
    std::copy(edited.begin(), edited.end(), bindings().begin());
    if (valueOf(edited, qc::kUseFilter) != 0 && !showFilterDialog(FILTER_LIMIT)) return;
    recordCommandBlock(kMacroName, bindings());
    quantizeEvents(quantizeArgsOf(bindings()));
}

// Exactly the table's entries; any other count is error 3, never a run
// with the values of before.
void quantizeFromMacro(int callLength, const MxlList& call, MxlContext& context) {
    fillCommandArguments(callLength, call, context, bindings());
    quantizeEvents(quantizeArgsOf(bindings()));
}

MxlValue* quantizeHandler(int callLength, uint16_t, MxlValue* result, MxlContext* context,
                          MxlList* arguments) {
    // The length counts the command name, so 1 is a call without arguments and opens the dialog.
    if (callLength <= 1 || !arguments)
        quantizeFromMenu();
    else
        quantizeFromMacro(callLength, *arguments, context ? *context : *arguments->context);
    if (result) *result = MxlValue::ofInt(0);
    return result;
}

}  // namespace

QuantizedTime quantizeTime(SongHandle song, uint32_t time, uint32_t resolution, int32_t strength) {
    return snapToGrid(measureStartOf(song, time), time, resolution, strength);
}

bool quantizeEvents(const QuantizeArgs& args) {
    // Tested before the undo step is opened, so a call with nothing to do leaves no step behind.
    if (!args.startTimes && !args.durations) return false;
    if (refusedWhilePlaying()) return false;
    if (!beginWorkStep(kUndoScopeTracks, kCommandQuantize)) return false;

    const SongHandle song = songContext().song;
    const uint32_t r = args.resolution == 0 ? 1 : args.resolution;
    const int32_t s = args.strength;
    const WorkLoop loop{workRange(args.from, args.thru),
                        args.useFilter ? FILTER_LIMIT : kNoEventFilter, args.startTimes,
                        dialogTitleFromMenuText(kMenuText)};
    const bool useFilter = args.useFilter;
    // Separate caches, so a long note whose end lies many measures on does not push out the
    // measure of the starts.
    MeasureStarts starts(song), ends(song);
    const WorkResult result = walkEvents(loop, [&](int16_t, EventRecord& e) {
        const bool note = channelKindOf(e.status()) == kStatusNote;
        // Without the filter only notes are quantized; with it, other kinds that pass have their
        // start times moved too.
        if (!useFilter && !note) return false;
        const EventRecord before = e;
        const uint32_t t = e.time();
        const QuantizedTime q = snapToGrid(starts.of(t), t, r, s);
        if (args.startTimes) e.setTime(q.time);
        // e.time() is already the new start here, while t still holds the old one. A duration of 0
        // is left at 0 and not stretched to the next grid point.
        if (args.durations && note && durationOf(e) != 0)
            setDuration(e, quantizedDuration(ends, t, e.time(), durationOf(e), r, s, q.next));
        // An event that ends up with the values it had is reported as unchanged.
        return !(e == before);
    });
    return finishWork(result);
}

// ---- the parameter table ---------------------------------------------------------

BindingTable quantizeBindings() { return bindings(); }

void resetQuantizeBindings() { bindings() = initialBindings(); }

QuantizeArgs quantizeArgsOf(BindingTable table) {
    QuantizeArgs a;
    a.from = uint32_t(valueOf(table, qc::kFrom));
    a.thru = uint32_t(valueOf(table, qc::kThru));
    a.useFilter = valueOf(table, qc::kUseFilter) != 0;
    a.resolution = uint32_t(valueOf(table, qc::kResolution));
    a.strength = valueOf(table, qc::kStrength);
    a.startTimes = valueOf(table, qc::kStartTimes) != 0;
    a.durations = valueOf(table, qc::kDurations) != 0;
    return a;
}

StandardDuration standardDuration(int index, uint32_t ticksPerQuarter) {
    if (index < 0 || index >= kStandardDurationCount) return {0, 0};
    // Whole ticks, truncated: at a timebase of 120 the whole note is 480 ticks and the last entry
    // 480 / 48 = 10.
    return {kTextFirstDuration + index, 4 * ticksPerQuarter / kWholeDivisors[index]};
}

uint32_t parseResolutionText(std::string_view text, uint32_t ticksPerQuarter) {
    for (int i = 0; i < kStandardDurationCount; ++i) {
        const StandardDuration d = standardDuration(i, ticksPerQuarter);
        if (equalsIgnoringCase(text, loadText(d.textNumber))) return d.ticks;
    }
    const ParsedValue parsed = parseValue(kFormUnsigned, text, {}, {1, int32_t(kMaxResolution)});
    return parsed.value ? uint32_t(*parsed.value) : 0;
}

std::string resolutionText(uint32_t resolution, uint32_t ticksPerQuarter) {
    for (int i = 0; i < kStandardDurationCount; ++i) {
        const StandardDuration d = standardDuration(i, ticksPerQuarter);
        // The first match wins if a small timebase gives two names the same tick count.
        if (d.ticks == resolution) return loadText(d.textNumber);
    }
    return std::to_string(resolution);
}

void registerQuantizeCommands() { setCommandHandler(kMacroName, quantizeHandler); }
