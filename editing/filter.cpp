/*
 * Decides whether an event passes one of three program-wide filters, and lets those filters be
 * changed by macro commands or through a dialog. Matching goes by the status byte: channel events
 * are tested on include word, channel, data bytes and position, other events on an include word
 * alone. The dialog turns a filter into a binding table, runs it, writes the accepted fields back
 * and then records macro texts that rebuild the same state. The dialog runner at the end serves
 * other binding tables too, and alters the caller's table only once every field has been accepted.
 */
#include "editing/filter.h"

#include <cstdio>
#include <cstdlib>

#include "core/command_table.h"
#include "core/event.h"
#include "core/messages.h"
#include "core/pitch.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "core/ui_host.h"
#include "mxl/evaluator.h"
#include "mxl/recorder.h"

namespace {

// Text numbers for loadText; the loaded strings serve as snprintf formats in fieldError, so each
// must take exactly two integer arguments of the signedness shown.
constexpr int kTextNumberUnsigned = 23;   // "Number must be %u..%u."
constexpr int kTextNumberSigned = 24;     // "Number must be %d..%d."
constexpr int kTextFromAfterThru = 69;
constexpr char kTextNotAPitch[] = "Not a valid pitch.";
constexpr char kTextInvalidValue[] = "Invalid value.";
constexpr char kTextTryAgain[] = "Please try again.";
constexpr char kTextTitleFormat[] = "Event Filter - %s";
// Control ids that fromThruInverted looks for in whichever table is being run. A table lacking
// either one, or holding it with a kind that is not a time, skips the order check.
constexpr int16_t kFromControl = 32533;
constexpr int16_t kThruControl = 32534;

constexpr uint16_t kDefaultTickMax = 1919;   // four quarter notes at 480 ticks, less one

// Rows follow FilterRange order and each holds min, max, exclude. This table is both what a reset
// restores and what filterMacroTexts compares against, so a changed default also changes what a
// recorded ResetFilter stands for.
constexpr std::array<FilterRangeWords, kFilterRangeCount> kDefaultRanges = {{
    {0, 127, 0},      // note key
    {0, 127, 0},      // note velocity
    {0, 65535, 0},    // note duration
    {0, 127, 0},      // key aftertouch key
    {0, 127, 0},      // key aftertouch pressure
    {0, 127, 0},      // control number
    {0, 127, 0},      // control value
    {0, 127, 0},      // patch number
    {0, 127, 0},      // channel aftertouch pressure
    {0, 16383, 0},    // wheel, stored + 8192
    {0, 15, 0},       // channel
    {1, 99, 0},       // beat
    {0, kDefaultTickMax, 0},
    {0, 16384, 0},    // patch bank + 1
}};

// Spelled as the macro constants, since filterMacroTexts writes them into SetFilterKind calls. The
// order must match FilterKind and kKindCodes, because one index is used for all three.
constexpr std::array<std::string_view, kFilterKindCount> kKindNames = {
    "NOTE", "KEYAFT", "CONTROL", "PATCH", "CHANAFT", "WHEEL", "SYSX", "TEXT", "LYRIC", "WAVE",
    "MCI"};
constexpr std::array<int, kFilterKindCount> kKindCodes = {
    kCodeNote, kCodeKeyAft, kCodeControl, kCodePatch, kCodeChanAft, kCodeWheel,
    kCodeSysx, kCodeText, kCodeLyric, kCodeWave, kCodeMci};

// The kind whose include word governs a range; -1 for channel, beat, tick.
constexpr std::array<int, kFilterRangeCount> kRangeKind = {
    kFilterNote, kFilterNote, kFilterNote, kFilterKeyAft, kFilterKeyAft,
    kFilterControl, kFilterControl, kFilterPatch, kFilterChanAft, kFilterWheel,
    -1, -1, -1, kFilterPatch};

EventFilter defaultFilter(uint16_t include) {
    EventFilter f;
    f.include.fill(include);
    f.ranges = kDefaultRanges;
    return f;
}

// The initial state is built from a constexpr table, so it does not depend on the order in which
// other globals are initialized.
EventFilterBlock gFilters = {defaultFilter(1), defaultFilter(1), defaultFilter(1)};

bool validIndex(int index) { return index >= 0 && index < kFilterCount; }

// Accepts the bounds in either order, both ends included: min 100 with max 20 tests 20..100. The
// stored words themselves are never swapped.
bool inRange(const FilterRangeWords& r, uint16_t v) {
    const uint16_t low = r.min <= r.max ? r.min : r.max;
    const uint16_t high = r.min <= r.max ? r.max : r.min;
    return v >= low && v <= high;
}

// The inequality acts as an exclusive or. With 10..20 excluded, 15 gives true != true and fails,
// while 30 gives false != true and passes.
bool passes(const FilterRangeWords& r, uint16_t v) { return inRange(r, v) != (r.exclude != 0); }

// A min with the any-octave mark decides by pitch class alone, exclude or not.
bool keyPasses(const FilterRangeWords& r, uint8_t key) {
    // The mark replaces the whole range test, so max is ignored as well. A min of 132 (0x84)
    // leaves class 4: key 64 passes because 64 % 12 is 4, and key 65 does not.
    if (r.min & kFilterAnyOctave) return (r.min & 0x7F) == key % 12;
    return passes(r, key);
}

// Expects a status whose high nibble is 9 to 14; eventMatchesFilter ensures this before calling.
// Anything lower would make the kind a negative index into the include words.
bool channelEventPasses(const EventFilter& f, const EventRecord& e) {
    const uint8_t status = e.status();
    // The high nibble maps straight onto FilterKind: 0x93 gives 9 - 9 = 0, a note, and 0xE0 gives
    // 14 - 9 = 5, a wheel.
    const int kind = (status >> 4) - 9;   // Note 0 … Wheel 5
    if (f.include[kind] == 0) return false;
    const auto& r = f.ranges;
    // The channel is compared in its stored form, 0..15; only the dialog shows it as 1..16.
    if (!passes(r[kRangeChannel], status & 0x0F)) return false;

    switch (kind) {
    case kFilterNote:
        if (!keyPasses(r[kRangeNoteKey], e.data1) || !passes(r[kRangeNoteVelocity], e.data2) ||
            !passes(r[kRangeNoteDuration], e.data3))
            return false;
        break;
    case kFilterKeyAft:
        if (!keyPasses(r[kRangeKeyAftKey], e.data1) || !passes(r[kRangeKeyAftPressure], e.data2))
            return false;
        break;
    case kFilterControl:
        if (!passes(r[kRangeControlNumber], e.data1) || !passes(r[kRangeControlValue], e.data2))
            return false;
        break;
    case kFilterPatch:
        // The bank is compared one higher than patchBankOf gives it, so a result of -1 becomes 0
        // and can be matched by an unsigned range.
        if (!passes(r[kRangePatchNumber], e.data1) ||
            !passes(r[kRangePatchBank], uint16_t(patchBankOf(e) + 1)))
            return false;
        break;
    case kFilterChanAft:
        if (!passes(r[kRangeChanAftPressure], e.data1)) return false;
        break;
    default:
        // Joins the two 7-bit halves into 0..16383, the same form as the stored range: data2 64
        // with data1 0 gives 8192, which the dialog shows as 0.
        if (!passes(r[kRangeWheel], uint16_t(e.data2 * 128 + e.data1))) return false;
        break;
    }

    // Position comes last, so the tick conversion is made only for events that passed the earlier
    // tests. It uses the current song, and the measure is computed but plays no part in the
    // result.
    int32_t measure = 0, beat = 0, tick = 0;
    engTicksToMbt(songContext().song, e.time(), &measure, &beat, &tick);
    return passes(r[kRangeBeat], uint16_t(beat)) && passes(r[kRangeTick], uint16_t(tick));
}

// A zero kind byte matches nothing, so a kind without a byte in the table cannot claim events
// whose status is 0.
bool isKind(uint8_t status, uint8_t kindByte) { return kindByte != 0 && status == kindByte; }

// Special kinds: the include word of the kind, tested in the order Sysx,
// Text, Lyric, Wave, MCI; any other status passes.
bool specialEventPasses(const EventFilter& f, uint8_t status) {
    const KindTable& kinds = kindTable();
    int kind = -1;
    if (status == kStatusSysx)
        kind = kFilterSysx;
    else if (isKind(status, kinds.text))
        kind = kFilterText;
    else if (isKind(status, kinds.lyric))
        kind = kFilterLyric;
    else if (isKind(status, kinds.wave))
        kind = kFilterWave;
    else if (isKind(status, kinds.mci))
        kind = kFilterMci;
    // A status matching none of the five leaves kind at -1, and the short circuit then keeps it
    // from being used as an index.
    return kind < 0 || f.include[kind] != 0;
}

// Turns a macro's kind code into an include index by searching kKindCodes; -1 tells setFilterKind
// to ignore the call.
int kindOfCode(int code) {
    for (int k = 0; k < kFilterKindCount; ++k)
        if (kKindCodes[k] == code) return k;
    return -1;
}

// ---- dialog fields -----------------------------------------------------------

struct RangeField {
    int16_t form;
    int32_t low;    // shown bounds
    int32_t high;
    int32_t shift;  // shown = stored + shift
};

// In FilterRange order, with bounds in shown form. Stored channels 0..15 with shift 1 appear as
// 1..16, and stored wheel 0..16383 with shift -8192 appears as -8192..8191.
constexpr std::array<RangeField, kFilterRangeCount> kRangeFields = {{
    {kFormPitch, 0, 127, 0},
    {kFormUnsigned, 0, 127, 0},
    {kFormDuration, 0, 65535, 0},
    {kFormPitch, 0, 127, 0},
    {kFormUnsigned, 0, 127, 0},
    {kFormUnsigned, 0, 127, 0},
    {kFormUnsigned, 0, 127, 0},
    {kFormUnsigned, 0, 127, 0},
    {kFormUnsigned, 0, 127, 0},
    {kFormNumber, -8192, 8191, -8192},
    {kFormUnsigned, 1, 16, 1},
    {kFormUnsigned, 1, 99, 0},
    {kFormUnsigned, 0, kDefaultTickMax, 0},
    {kFormUnsigned, 0, 16384, 0},
}};

// Ranges tied to a kind have the box; channel, beat and tick carry -1 in kRangeKind and do not.
bool hasExcludeBox(int range) { return kRangeKind[range] >= 0; }

// The signature that spells the key fields: the one in effect at From,
// moved by the Key+ of the one track in scope.
int keySignatureForFields() {
    const SongContext& ctx = songContext();
    // The signature sits in the upper 16 bits of the engine's result; the narrowing cast brings
    // back its sign, which a plain shift of an unsigned word would lose.
    int signature = static_cast<int16_t>(engGetMeterAt(ctx.song, ctx.fromTime) >> 16);
    const std::vector<int16_t> scope = effectiveTracks();
    // With several tracks in scope there is no single transposition to apply, so the song's own
    // signature is kept. A zero track handle is also left alone.
    if (scope.size() == 1 && ctx.tracks[scope[0]] != 0)
        signature = transposedKeySignature(
            signature, engGetTrackParam(ctx.tracks[scope[0]], kTrackKeyPlus));
    return signature;
}

BindingEntry checkBox(int16_t control, bool on) {
    BindingEntry e;
    e.controlId = control;
    e.kind = kBindCheckBox;
    e.value = on ? 1 : 0;
    return e;
}

BindingEntry rangeField(int16_t control, int range, uint16_t stored, int signature) {
    const RangeField& field = kRangeFields[range];
    BindingEntry e;
    e.controlId = control;
    e.kind = field.form;
    e.value = int32_t(stored) + field.shift;
    // A pitch field has no use for low and high bounds here, so bound1 carries the key signature
    // instead; formContextFor takes it back out for both formatting and parsing.
    if (field.form == kFormPitch) {
        e.bound1 = static_cast<int16_t>(signature);
    } else {
        e.bound1 = static_cast<int16_t>(field.low);
        e.bound2 = static_cast<int16_t>(field.high);
    }
    return e;
}

// Undoes the display shift: channel 16 becomes 15, and wheel -8192 becomes -8192 + 8192 = 0. The
// caller must pass a value already checked against the field's bounds.
uint16_t storedValue(int range, int32_t shown) {
    return static_cast<uint16_t>(shown - kRangeFields[range].shift);
}

// ---- running a dialog on a binding table -----------------------------------------

std::string controlKey(int16_t control) { return "c" + std::to_string(control); }

// Formatting and parsing share this context, so text written by fieldText is read back by
// readField under the same song and key signature.
FormContext formContextFor(const BindingEntry& e) {
    FormContext context;
    context.song = songContext().song;
    context.mbtFlag = 1;
    if (e.kind == kFormPitch) context.keySignature = e.bound1;
    context.anyOctave = true;
    return context;
}

bool isValueForm(int kind) { return (kind >= 1 && kind <= 5) || (kind >= 8 && kind <= 13); }

// Text kinds format their string and value forms format their number; the remaining kinds, such as
// check boxes, are written as a plain decimal that readField reads with atoi.
std::string fieldText(const BindingEntry& e) {
    if (e.kind == kFormText || e.kind == kFormMultiLine) return formatText(e.kind, e.text);
    if (isValueForm(e.kind)) return formatValue(e.kind, e.value, formContextFor(e));
    return std::to_string(e.value);
}

// The message for a field that does not read, by its kind.
std::string fieldError(const BindingEntry& e) {
    std::string text;
    if (e.kind == kFormUnsigned) {
        // The format's %u takes the bounds as unsigned 16-bit numbers.
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, loadText(kTextNumberUnsigned).c_str(),
                      unsigned(uint16_t(e.bound1)), unsigned(uint16_t(e.bound2)));
        text = buffer;
    } else if (e.kind == kFormNumber) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, loadText(kTextNumberSigned).c_str(), int(e.bound1),
                      int(e.bound2));
        text = buffer;
    } else if (e.kind == kFormPitch) {
        text = kTextNotAPitch;
    } else {
        text = kTextInvalidValue;
    }
    return text;
}

// Unsigned fields widen their 16-bit bounds without sign, so a bound held as -1 is 65535, matching
// the number fieldError prints. Other kinds keep the sign, which the wheel's -8192 needs.
FieldBounds boundsOf(const BindingEntry& e) {
    if (e.kind == kFormUnsigned) return {uint16_t(e.bound1), uint16_t(e.bound2)};
    return {e.bound1, e.bound2};
}

// Reads one field into e; "" when it reads, else the message to show.
std::string readField(BindingEntry& e, const std::string& text, const OwnFieldRules& rules) {
    // The dialog's own parser goes first. Whatever string it returns is final, an empty one
    // meaning accepted; only a missing result hands the field on to the handling by kind.
    if (rules.parse) {
        if (std::optional<std::string> own = rules.parse(e, text)) return *own;
    }
    if (e.kind == kFormText || e.kind == kFormMultiLine) {
        // For text kinds bound2 is one more than the length limit: 9 allows 8. Zero or less sets
        // no limit beyond the text itself.
        const size_t limit = e.bound2 > 0 ? size_t(e.bound2 - 1) : text.size();
        e.text = parseText(e.kind, text, limit);
        return {};
    }
    if (isValueForm(e.kind)) {
        const ParsedValue parsed = parseValue(e.kind, text, formContextFor(e), boundsOf(e));
        // The entry is left untouched when parsing fails, so e.value still holds its earlier
        // number while the message is built.
        if (!parsed.value) return fieldError(e);
        e.value = *parsed.value;
        return {};
    }
    if (e.kind == kBindCheckBox) {
        e.value = std::atoi(text.c_str()) != 0 ? 1 : 0;
        return {};
    }
    // Other kinds are accepted without being read, and their value stays as it was. A dialog that
    // needs them read must supply a parser.
    if (e.kind == kBindTrackList || e.kind == kBindRadioGroup) e.value = std::atoi(text.c_str());
    return {};
}

bool isTimeKind(int kind) { return kind == kFormMbt || kind == kFormSmpte || kind == kFormTime; }

// Thru before From, looked at in the values as read, before anything is stored.
bool fromThruInverted(BindingTable table) {
    const BindingEntry* from = nullptr;
    const BindingEntry* thru = nullptr;
    for (const BindingEntry& e : table) {
        if (e.controlId == kFromControl && isTimeKind(e.kind)) from = &e;
        if (e.controlId == kThruControl && isTimeKind(e.kind)) thru = &e;
    }
    // Equal times are allowed. The unsigned comparison makes a negative value count as later than
    // any positive one.
    return from && thru && uint32_t(thru->value) < uint32_t(from->value);
}

// What the dialog needs to know of each field besides its text: the kind
// and the bounds, by which it steps, filters keys and reads the control.
void describeFields(BindingTable table, std::map<std::string, std::string>& values) {
    for (const BindingEntry& e : table) {
        const std::string key = controlKey(e.controlId);
        values[key + ".form"] = std::to_string(e.kind);
        values[key + ".bound1"] = std::to_string(e.bound1);
        values[key + ".bound2"] = std::to_string(e.bound2);
    }
}

}  // namespace

// ---- the records -------------------------------------------------------------------

EventFilterBlock& eventFilters() { return gFilters; }

// Gives the live record, so writes through the reference take effect at once in matching. The
// fallback to the first filter means a caller cannot tell a bad index from index 0.
EventFilter& eventFilter(int index) { return gFilters[validIndex(index) ? index : 0]; }

FilterRangeWords defaultFilterRange(int range) {
    if (range < 0 || range >= kFilterRangeCount) return {};
    return kDefaultRanges[range];
}

std::string_view filterKindName(int kind) {
    return kind >= 0 && kind < kFilterKindCount ? kKindNames[kind] : std::string_view{};
}

int filterKindCode(int kind) { return kind >= 0 && kind < kFilterKindCount ? kKindCodes[kind] : -1; }

std::string_view filterName(int index) {
    switch (index) {
    case FILTER_LIMIT: return "Limit command";
    case FILTER_SEARCH: return "Search";
    case FILTER_REPLACE: return "Replace";
    default: return {};
    }
}

bool eventMatchesFilter(int index, const EventRecord& event) {
    if (!validIndex(index)) return true;
    const EventFilter& f = gFilters[index];
    const uint8_t status = event.status();
    const uint8_t kind = status & 0xF0;
    // Masking off the channel first lets one comparison cover all sixteen channels of each kind.
    // This test is also what guarantees channelEventPasses an include index of 0..5.
    if (kind >= kStatusNote && kind <= kStatusWheel) return channelEventPasses(f, event);
    return specialEventPasses(f, status);
}

// Both parameters use -1 specially: as index it selects all filters, as includeValue it resets the
// ranges but leaves the include words alone.
void resetFilter(int index, int includeValue) {
    if (index != -1 && !validIndex(index)) return;
    for (int i = 0; i < kFilterCount; ++i) {
        if (index != -1 && index != i) continue;
        gFilters[i].ranges = kDefaultRanges;
        if (includeValue != -1) gFilters[i].include.fill(static_cast<uint16_t>(includeValue));
    }
}

// Here -1 is an ordinary value, unlike in resetFilter: it is stored as 65535 and so includes the
// kind. An unknown code or index changes nothing.
void setFilterKind(int index, int kindCode, int value) {
    const int kind = kindOfCode(kindCode);
    if (!validIndex(index) || kind < 0) return;
    gFilters[index].include[kind] = static_cast<uint16_t>(value);
}

void setFilterRange(int index, int range, int include, uint16_t min, uint16_t max) {
    if (!validIndex(index) || range < 0 || range >= kFilterRangeCount) return;
    // The macro argument says include while the record says exclude, hence the inversion: include
    // 1 stores 0. Min and max are stored as given, without clamping or ordering, since inRange
    // accepts either order.
    gFilters[index].ranges[range] = {min, max, uint16_t(include == 0 ? 1 : 0)};
}

// ---- the dialog ---------------------------------------------------------------------------

std::string filterDialogTitle(int index) {
    char buffer[64];
    // The name is copied to a std::string because %s needs a terminated string, which a
    // string_view does not promise.
    std::snprintf(buffer, sizeof buffer, kTextTitleFormat, std::string(filterName(index)).c_str());
    return buffer;
}

// Builds 50 entries: 11 include boxes, 28 min and max fields, and 11 exclude boxes. Their order is
// also the order in which fields are validated, so it decides which bad field is reported first.
std::vector<BindingEntry> filterBindingTable(int index) {
    using namespace filter_controls;
    std::vector<BindingEntry> table;
    if (!validIndex(index)) return table;
    const EventFilter& f = gFilters[index];
    // A box keeps only zero or non-zero, so an include word of 255 goes into the table as 1. That
    // loss matters for the replace filter, whose words are therefore not written back from the
    // boxes.
    for (int k = 0; k < kFilterKindCount; ++k)
        table.push_back(checkBox(int16_t(kFirstInclude + k), f.include[k] != 0));
    const int signature = keySignatureForFields();
    for (int r = 0; r < kFilterRangeCount; ++r) {
        const FilterRangeWords& words = f.ranges[r];
        if (hasExcludeBox(r)) table.push_back(checkBox(int16_t(kFirstExclude + r), words.exclude != 0));
        table.push_back(rangeField(int16_t(kFirstMin + r), r, words.min, signature));
        table.push_back(rangeField(int16_t(kFirstMax + r), r, words.max, signature));
    }
    return table;
}

// Entries are looked up by control id, so order does not matter and a missing entry leaves its
// word unchanged. Values are taken as valid; the checking happens in runBindingDialog.
bool storeFilterBindingTable(int index, BindingTable table) {
    using namespace filter_controls;
    if (!validIndex(index)) return false;
    EventFilter& f = gFilters[index];
    // The replace filter's kind boxes are disabled: its include words stay.
    if (index != FILTER_REPLACE) {
        for (int k = 0; k < kFilterKindCount; ++k)
            if (const BindingEntry* e = findBinding(table, kFirstInclude + k))
                f.include[k] = e->value != 0 ? 1 : 0;
    }
    for (int r = 0; r < kFilterRangeCount; ++r) {
        if (hasExcludeBox(r))
            if (const BindingEntry* e = findBinding(table, kFirstExclude + r))
                f.ranges[r].exclude = e->value != 0 ? 1 : 0;
        if (const BindingEntry* e = findBinding(table, kFirstMin + r))
            f.ranges[r].min = storedValue(r, e->value);
        if (const BindingEntry* e = findBinding(table, kFirstMax + r))
            f.ranges[r].max = storedValue(r, e->value);
    }
    return true;
}

void filterDialogReset(int index, std::vector<BindingEntry>& table, bool everything) {
    if (!validIndex(index)) return;
    // This changes the live filter, not just the table, so a caller that only wants the field
    // contents must save and restore the record, as resetFieldLines does.
    resetFilter(index, everything ? (index == FILTER_REPLACE ? 255 : 1) : 0);
    table = filterBindingTable(index);
}

bool filterControlEnabled(int index, BindingTable table, int controlId) {
    using namespace filter_controls;
    const bool replace = index == FILTER_REPLACE;
    if (controlId >= kFirstInclude && controlId < kFirstInclude + kFilterKindCount) return !replace;
    if (controlId == kNothing) return !replace;
    if (controlId == kEverything) return true;

    // Recovers the range from the control id: 1310 lies in the Min block and gives 10, the
    // channel. The blocks start 100 apart and span 14 ids, so at most one matches.
    int range = -1;
    for (int16_t first : {kFirstExclude, kFirstMin, kFirstMax})
        if (controlId >= first && controlId < first + kFilterRangeCount) range = controlId - first;
    if (range < 0) return true;
    if (replace && (range == kRangeBeat || range == kRangeTick)) return false;
    if (replace && controlId == kFirstExclude + kRangeWheel) return false;
    const int kind = kRangeKind[range];
    if (kind < 0) return true;
    // The replace filter's kind boxes are off, so its ranges stay usable.
    if (replace) return true;
    const BindingEntry* box = findBinding(table, kFirstInclude + kind);
    // A table without the include box counts as enabled, so a partial table does not lock its
    // range fields.
    return box == nullptr || box->value != 0;
}

int16_t filterDialogFirstFocus(int index) {
    return index == FILTER_REPLACE ? int16_t(filter_controls::kFirstMin + kRangeNoteKey) : 0;
}

std::vector<std::string> filterMacroTexts(int index) {
    std::vector<std::string> texts;
    if (!validIndex(index)) return texts;
    const EventFilter& f = gFilters[index];
    char buffer[96];
    // The reset comes first, so the lines after it need to state only differences from the
    // defaults and playback does not depend on the filter's earlier state.
    std::snprintf(buffer, sizeof buffer, "(ResetFilter %d %d)", index, 1);
    texts.emplace_back(buffer);
    for (int k = 0; k < kFilterKindCount; ++k) {
        if (f.include[k] != 0) continue;
        std::snprintf(buffer, sizeof buffer, "(SetFilterKind %d %s %d)", index,
                      std::string(kKindNames[k]).c_str(), 0);
        texts.emplace_back(buffer);
    }
    for (int r = 0; r < kFilterRangeCount; ++r) {
        const int kind = kRangeKind[r];
        // An excluded kind is rejected before its ranges are looked at, so its ranges are left out
        // of the recording and return to their defaults on playback.
        if (kind >= 0 && f.include[kind] == 0) continue;
        const FilterRangeWords& words = f.ranges[r];
        if (words == kDefaultRanges[r]) continue;
        // Writes the include sense that setFilterRange turns back into exclude. A limit filter
        // with note velocity 64..127 gives "(SetFilterRange 0 1 1 64 127)".
        std::snprintf(buffer, sizeof buffer, "(SetFilterRange %d %d %d %u %u)", index, r,
                      words.exclude == 0 ? 1 : 0, unsigned(words.min), unsigned(words.max));
        texts.emplace_back(buffer);
    }
    return texts;
}

namespace {

// The fields as "&Everything" or "&Nothing" leave them, as "c<id>=<text>"
// lines. The filter itself changes only on OK.
std::string resetFieldLines(int index, bool everything) {
    // filterDialogReset works on the live filter, so the record is copied beforehand and put back
    // once the table has been built. Cancelling the dialog then leaves no trace of this preview.
    const EventFilter kept = gFilters[index];
    std::vector<BindingEntry> table;
    filterDialogReset(index, table, everything);
    gFilters[index] = kept;
    std::string lines;
    for (const BindingEntry& e : table) lines += controlKey(e.controlId) + "=" + fieldText(e) + "\n";
    return lines;
}

// What the dialog does live: a kind's ranges follow its include box, the
// reset buttons reload the fields, and the replace filter keeps its kind
// boxes, beat, tick, the wheel's "exc" box and "&Nothing" off.
std::map<std::string, std::string> filterDialogRules(int index) {
    using namespace filter_controls;
    std::map<std::string, std::string> rules;
    // Both reset results are worked out before the dialog opens, so the host can refill the fields
    // on a button press without calling back here.
    rules[controlKey(kEverything) + ".sets"] = resetFieldLines(index, true);
    rules[controlKey(kNothing) + ".sets"] = resetFieldLines(index, false);
    const bool replace = index == FILTER_REPLACE;
    std::vector<BindingEntry> table = filterBindingTable(index);
    for (int r = 0; r < kFilterRangeCount; ++r) {
        for (int first : {kFirstExclude, kFirstMin, kFirstMax}) {
            if (first == kFirstExclude && !hasExcludeBox(r)) continue;
            const std::string key = controlKey(int16_t(first + r));
            // For the replace filter the enabled state is fixed and can be settled now. The other
            // filters name the include box to follow, since the user can toggle it while the
            // dialog is up.
            if (replace) {
                if (!filterControlEnabled(index, table, first + r)) rules[key + ".enabled"] = "0";
            } else if (kRangeKind[r] >= 0) {
                rules[key + ".enabledWhen"] = controlKey(int16_t(kFirstInclude + kRangeKind[r]));
            }
        }
    }
    if (!replace) return rules;
    for (int k = 0; k < kFilterKindCount; ++k) rules[controlKey(int16_t(kFirstInclude + k)) + ".enabled"] = "0";
    rules[controlKey(kNothing) + ".enabled"] = "0";
    rules["focus"] = controlKey(filterDialogFirstFocus(index));
    return rules;
}

// The replace filter's kind boxes are off, so only "&Everything" can have
// checked one: that includes the kind with its own value.
void takeReplaceEverything(BindingTable table) {
    // Must run after storeFilterBindingTable, which skips these words for the replace filter.
    // Kinds already included keep their own value; only those at zero become 255.
    EventFilter& f = gFilters[FILTER_REPLACE];
    for (int k = 0; k < kFilterKindCount; ++k) {
        const BindingEntry* e = findBinding(table, filter_controls::kFirstInclude + k);
        if (e && e->value != 0 && f.include[k] == 0) f.include[k] = 255;
    }
}

}  // namespace

// The filter is written only after OK, and the macro texts are made last because they are read
// from the stored filter rather than from the table.
int showFilterDialog(int index) {
    if (!validIndex(index)) return 0;
    std::vector<BindingEntry> table = filterBindingTable(index);
    OwnFieldRules rules;
    rules.extraValues = filterDialogRules(index);
    if (runBindingDialog(kFilterDialogName, filterDialogTitle(index), table, rules) == 0) return 0;
    storeFilterBindingTable(index, table);
    if (index == FILTER_REPLACE) takeReplaceEverything(table);
    for (const std::string& text : filterMacroTexts(index)) recordMacro(text);
    return 1;
}

// ---- recording and dialogs ----------------------------------------------------------------

void recordMacro(std::string_view mxlText) { recordMacroText(mxlText); }

namespace {

// Reads every field of the table from the values into staged, in table
// order; refused at the first field that does not read, when OK could not
// have been pressed, or when From is after Thru.
DialogCheck checkFields(BindingTable table, const OwnFieldRules& rules,
                        const std::map<std::string, std::string>& values,
                        std::vector<BindingEntry>& staged) {
    // Works on a copy, so a failure halfway through leaves the caller's table whole. A field with
    // no text in the values keeps the value it had in the table.
    staged.assign(table.begin(), table.end());
    for (BindingEntry& e : staged) {
        const auto text = values.find(controlKey(e.controlId));
        if (text == values.end()) continue;
        const std::string error = readField(e, text->second, rules);
        if (!error.empty()) return {true, error + "\n" + kTextTryAgain, controlKey(e.controlId)};
    }
    // Refuses with neither message nor focus: the dialog simply stays up. It looks at the staged
    // values, so it runs only after every field has been read.
    if (rules.okEnabled && !rules.okEnabled(staged)) return {true, {}, {}};
    if (fromThruInverted(staged)) return {true, loadText(kTextFromAfterThru), controlKey(kFromControl)};
    return {};
}

}  // namespace

// The table is a view of the caller's entries: on OK the new values appear there, and on cancel
// nothing has been written.
int runBindingDialog(std::string_view name, std::string_view title, BindingTable table,
                     const OwnFieldRules& rules) {
    // The extra values go in first, so the title, the field descriptions and the field texts
    // replace any extra value with the same key.
    DialogRequest request{std::string(name), rules.extraValues};
    request.values["title"] = std::string(title);
    describeFields(table, request.values);
    for (const BindingEntry& e : table) {
        std::optional<std::string> own = rules.format ? rules.format(e) : std::nullopt;
        request.values[controlKey(e.controlId)] = own ? *own : fieldText(e);
    }
    std::vector<BindingEntry> staged;
    // Repeats until the dialog is cancelled or everything reads; each pass starts from the texts
    // of the last one.
    for (;;) {
        // A dialog kept up by the host reads its values the same way on OK;
        // a field it does not give back is read as it was filled.
        request.check = [table, rules, filled = request.values](const std::map<std::string, std::string>& values) {
            std::map<std::string, std::string> read = filled;
            for (const auto& [control, value] : values) read[control] = value;
            std::vector<BindingEntry> scratch;
            return checkFields(table, rules, read, scratch);
        };
        const DialogResult result = uiHost().runDialog(request);
        if (result.result == 0) return 0;
        // Merging the returned texts before checking keeps what the user typed on screen after a
        // refusal, instead of going back to the original values.
        for (const auto& [control, value] : result.values) request.values[control] = value;

        // The table changes only when every field reads and From is not after Thru.
        const DialogCheck check = checkFields(table, rules, request.values, staged);
        if (!check.refused) {
            // The staged list was made from this same table, so the sizes agree and the copy fits
            // the view exactly.
            std::copy(staged.begin(), staged.end(), table.begin());
            return 1;
        }
        if (!check.message.empty()) showError(check.message);
        // Moves the focus to the offending control for the next pass, replacing any first focus
        // given in the extra values.
        if (!check.focus.empty()) request.values["focus"] = check.focus;
    }
}

// ---- macro commands -------------------------------------------------------------------------

namespace {

// These commands report 0 whether or not they changed anything, and a null result pointer is
// accepted and handed back.
MxlValue* defaultResult(MxlValue* result) {
    if (result) *result = MxlValue::ofInt(0);
    return result;
}

MxlValue* resetFilterCommand(int, uint16_t, MxlValue* result, MxlContext*, MxlList* args) {
    // The count includes the command name at position 0, so two arguments make 3. With any other
    // count the call does nothing but give the default result.
    if (!args || args->count != 3) return defaultResult(result);
    // The lower limit lets -1 through for both arguments, which resetFilter needs for its special
    // cases.
    const int index = args->evalInt(1, -32767, 32767);
    const int include = args->evalInt(2, -32767, 32767);
    resetFilter(index, include);
    return defaultResult(result);
}

MxlValue* setFilterKindCommand(int, uint16_t, MxlValue* result, MxlContext*, MxlList* args) {
    if (!args || args->count != 4) return defaultResult(result);
    const int index = args->evalInt(1, -32767, 32767);
    const int code = args->evalInt(2, -32767, 32767);
    const int value = args->evalInt(3, -32767, 32767);
    setFilterKind(index, code, value);
    return defaultResult(result);
}

MxlValue* setFilterRangeCommand(int, uint16_t, MxlValue* result, MxlContext*, MxlList* args) {
    if (!args || args->count != 6) return defaultResult(result);
    const int index = args->evalInt(1, -32767, 32767);
    const int range = args->evalInt(2, -32767, 32767);
    const int include = args->evalInt(3, -32767, 32767);
    // The bounds are read as unsigned words because a range may reach 65535, as the note duration
    // default does, beyond the 32767 limit used for the other arguments.
    const uint16_t min = args->evalWord(4, 0, 65535);
    const uint16_t max = args->evalWord(5, 0, 65535);
    setFilterRange(index, range, include, min, max);
    return defaultResult(result);
}

}  // namespace

// The names must match those written by filterMacroTexts, or recorded dialogs would not play back
// through these handlers.
void registerFilterCommands() {
    setCommandHandler("ResetFilter", resetFilterCommand);
    setCommandHandler("SetFilterKind", setFilterKindCommand);
    setCommandHandler("SetFilterRange", setFilterRangeCommand);
}
