#pragma once
// The three event filters (limit, search, replace), the match test, the
// macro commands that set them and the filter dialog's binding table.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/binding.h"
#include "engine/types.h"

enum FilterIndex : int { FILTER_LIMIT = 0, FILTER_SEARCH = 1, FILTER_REPLACE = 2 };
constexpr int kFilterCount = 3;

// Include words, one per kind, in record order.
enum FilterKind : int {
    kFilterNote, kFilterKeyAft, kFilterControl, kFilterPatch, kFilterChanAft, kFilterWheel,
    kFilterSysx, kFilterText, kFilterLyric, kFilterWave, kFilterMci,
};
constexpr int kFilterKindCount = 11;

// Ranges, in record order.
enum FilterRange : int {
    kRangeNoteKey, kRangeNoteVelocity, kRangeNoteDuration, kRangeKeyAftKey,
    kRangeKeyAftPressure, kRangeControlNumber, kRangeControlValue, kRangePatchNumber,
    kRangeChanAftPressure, kRangeWheel, kRangeChannel, kRangeBeat, kRangeTick, kRangePatchBank,
};
constexpr int kFilterRangeCount = 14;

// A key range whose min has this bit set stands for one pitch class
// (min & 0x7F) in every octave.
constexpr uint16_t kFilterAnyOctave = 0x80;

// min above max means max..min.
struct FilterRangeWords {
    uint16_t min = 0;
    uint16_t max = 0;
    uint16_t exclude = 0;   // non-zero: a value passes when it lies outside
    friend bool operator==(const FilterRangeWords&, const FilterRangeWords&) = default;
};

// 53 words; the three filters lie back to back (318 bytes), so the search
// and replace records are words 53.. and 106.. of the block.
struct EventFilter {
    std::array<uint16_t, kFilterKindCount> include{};   // non-zero: the kind passes
    std::array<FilterRangeWords, kFilterRangeCount> ranges{};
    friend bool operator==(const EventFilter&, const EventFilter&) = default;
};
static_assert(sizeof(EventFilter) == 53 * 2);

using EventFilterBlock = std::array<EventFilter, kFilterCount>;
static_assert(sizeof(EventFilterBlock) == 318);

// The program-wide block; at start every kind is included and every range
// has its default.
EventFilterBlock& eventFilters();
// Index 0..2; the block's first filter for any other index.
EventFilter& eventFilter(int index);

FilterRangeWords defaultFilterRange(int range);
// The kind's constant name as MXL spells it ("NOTE" … "MCI").
std::string_view filterKindName(int kind);
// The kind code of an include word (144 … 224, 0 … 4).
int filterKindCode(int kind);
// "Limit command", "Search", "Replace"; empty for another index.
std::string_view filterName(int index);

// Non-zero when the event passes filter `index`; an index outside 0..2
// passes every event.
bool eventMatchesFilter(int index, const EventRecord& event);

// index -1: all three filters; another index outside 0..2 does nothing.
// Every range back to its default and not excluded; with includeValue other
// than -1 every include word set to it.
void resetFilter(int index, int includeValue);
// kindCode 144, 160, 176, 192, 208, 224, 0, 1, 2, 3 or 4.
void setFilterKind(int index, int kindCode, int value);
// Stores min, max and exclude = (include is zero).
void setFilterRange(int index, int range, int include, uint16_t min, uint16_t max);

// The table handlers of ResetFilter, SetFilterKind and SetFilterRange.
void registerFilterCommands();

// ---- the filter dialog ("EVTFILT") -----------------------------------------

namespace filter_controls {
// Include check boxes, one per kind in record order.
constexpr int16_t kFirstInclude = 1100;
// Range r: "exc" box kFirstExclude + r, Min kFirstMin + r, Max kFirstMax + r.
// Channel, beat and tick have no "exc" box.
constexpr int16_t kFirstExclude = 1200;
constexpr int16_t kFirstMin = 1300;
constexpr int16_t kFirstMax = 1400;
constexpr int16_t kEverything = 1501;
constexpr int16_t kNothing = 1502;
}  // namespace filter_controls

constexpr char kFilterDialogName[] = "EVTFILT";

// The dialog's caption: "Event Filter - " and the filter's name.
std::string filterDialogTitle(int index);

// The filter as dialog fields: include boxes, then for each range its "exc"
// box (where it has one), Min and Max, in record order. Values are in their
// shown form: wheel -8192..8191, channel 1..16.
std::vector<BindingEntry> filterBindingTable(int index);
// Writes fields back into the filter (the exclude words of channel, beat and
// tick stay as they are). False for an index outside 0..2.
bool storeFilterBindingTable(int index, BindingTable table);
// "&Everything" (every include word 1, 255 for the replace filter) and
// "&Nothing" (0): the filter reset, then the fields reloaded.
void filterDialogReset(int index, std::vector<BindingEntry>& table, bool everything);
// Whether a control is enabled with the fields as they stand: a kind's
// ranges follow its include box; the replace filter's kind boxes, beat,
// tick, the wheel's "exc" box and "&Nothing" are off.
bool filterControlEnabled(int index, BindingTable table, int controlId);
// The control that has the focus first (0: the dialog's own choice).
int16_t filterDialogFirstFocus(int index);

// The MXL texts that set the filter to its present state: ResetFilter with
// 1, SetFilterKind 0 for each excluded kind, SetFilterRange for every range
// of an included kind (channel, beat and tick always) that differs from
// its default.
std::vector<std::string> filterMacroTexts(int index);

// Runs the dialog for the filter; 0 when cancelled or the index is outside
// 0..2, else 1 with the record updated and its texts handed to the recorder.
int showFilterDialog(int index);

// ---- shared by the editing commands' dialogs ------------------------------

// Hands the macro recorder a complete call that repeats a command chosen
// through its dialog.
void recordMacro(std::string_view mxlText);

// How a dialog reads the controls it handles itself (or reads differently
// from their kind). format gives the control's text, or nothing for the
// kind's own; parse stores the value and gives "" or the message for a bad
// value (the dialog adds "Please try again.").
struct OwnFieldRules {
    std::function<std::optional<std::string>(const BindingEntry&)> format;
    std::function<std::optional<std::string>(BindingEntry&, const std::string& text)> parse;
    // False: OK cannot be pressed with these values (the dialog stays).
    std::function<bool(BindingTable)> okEnabled;
    // What the dialog shows besides its fields, by key ("c111.items": the
    // lines of a list).
    std::map<std::string, std::string> extraValues;
};

// Runs a dialog on a binding table through the UI host: fields filled in
// their forms, OK validated in table order (the first bad field shows its
// message and the dialog stays), values stored only when all are valid.
// 1 on OK, 0 on Cancel.
int runBindingDialog(std::string_view name, std::string_view title, BindingTable table,
                     const OwnFieldRules& rules = {});
