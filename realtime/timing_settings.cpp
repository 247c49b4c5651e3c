// Timebase, Time Format and Clock.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "core/broadcast.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "core/ui_host.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "realtime/midi_settings.h"
#include "realtime/settings_dialogs.h"

using namespace settings_detail;

namespace {

// Supplies the read and apply functions behind three settings dialogs, tied together by the
// SettingsCommand records at the end. Reading turns the song's or engine's present values into a
// binding table; applying checks the edited table, writes it to the engine and marks the song
// changed where needed. Timebase converts the stored selection and drops the undo history, while
// Time Format may move locked markers. Time Format also has its own menu loop, because it can turn
// down the typed offset or ask a question after OK.
constexpr char kProceedWithoutUndo[] = "Cannot 'Undo' this command later.  Proceed anyway?";
constexpr int kProceedHelpTopic = 1014;
constexpr char kInvalidValue[] = "Invalid value.\nPlease try again.";
constexpr int kTextLockedMarkersMove = 96;

// ---- Timebase -----------------------------------------------------------------

constexpr int16_t kFirstTimebase = 900;
// The dialog's value is an index into this list, so the order must match the radio buttons from
// kFirstTimebase on: index 3 is 120.
constexpr std::array<uint16_t, 12> kTimebases = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480};

// Shown when the song's timebase is none of the choices.
int lastTimebaseChoice = 3;

// Reading also updates lastTimebaseChoice. A song at a timebase outside the list leaves it alone,
// so the dialog then shows the previous choice, at first 120.
std::vector<BindingEntry> readTimebase() {
    const uint16_t timebase = engGetTimebase(songContext().song);
    for (size_t i = 0; i < kTimebases.size(); ++i)
        if (kTimebases[i] == timebase) lastTimebaseChoice = int(i);
    return {radioGroup(kFirstTimebase, int16_t(kFirstTimebase + kTimebases.size() - 1), lastTimebaseChoice)};
}

// False covers a choice out of range, an unchanged timebase, a declined question and an engine
// failure; in each case song, clipboard and history stay as they were. The choice itself is
// remembered once it is in range.
bool applyTimebase(BindingTable t) {
    const int32_t choice = valueOf(t, kFirstTimebase);
    if (choice < 0 || choice >= int32_t(kTimebases.size())) return false;
    lastTimebaseChoice = choice;
    SongContext& ctx = songContext();
    const uint16_t old = engGetTimebase(ctx.song);
    const uint16_t chosen = kTimebases[size_t(choice)];
    if (old == chosen || old == 0) return false;
    if (askOkCancel(kProceedWithoutUndo, kProceedHelpTopic, kBoxIconExclamation) != kAnswerOk) return false;

    WaitCursor wait;
    // The song is converted first, because its failure must end the command before the clipboard,
    // selection or history is touched.
    if (!engSetTimebase(ctx.song, chosen)) return false;
    // The clipboard song has to share the song's tick length, or pasted events would land at the
    // wrong times; 0 means there is no clipboard song.
    if (ctx.clipboardSong != 0) engSetTimebase(ctx.clipboardSong, chosen);
    // The selection is kept in ticks, so it needs the same conversion: tick 240 at timebase 120 is
    // the beat that 960 names at 480.
    ctx.fromTime = engRescaleTicks(ctx.fromTime, old, chosen);
    ctx.thruTime = engRescaleTicks(ctx.thruTime, old, chosen);
    // The steps hold copies in the old timebase; they cannot be exchanged any more.
    clearHistory();
    markSongChanged();
    // The old timebase goes in the low 16 bits and the new one in the high 16: from 120 to 480 the
    // value is 120 + 480 * 65536 = 31457400.
    broadcastSongChange(0, CHG_TIMEBASE, int32_t(uint32_t(old) | uint32_t(chosen) << 16));
    return true;
}

// ---- Time Format ------------------------------------------------------------------

constexpr int16_t kFirstFormat = 4896;
constexpr int16_t kOffset = 4912;
constexpr int16_t kShowSmpte = 4880;
constexpr int16_t kOffsetSize = 13;   // 12 characters
constexpr std::array<int, 4> kFormats = {24, 25, 29, 30};
// Runs parallel to kFormats: format 29 at index 2 has the rate 2997, that is 29.97 frames per
// second.
constexpr std::array<int, 4> kRates = {2400, 2500, 2997, 3000};   // hundredths of a frame per second

// A format not in the list gets the last index, 3, so the result can always index kFormats and
// kRates.
int formatIndex(int format) {
    for (size_t i = 0; i < kFormats.size(); ++i)
        if (kFormats[i] == format) return int(i);
    return int(kFormats.size()) - 1;
}

std::string offsetText(SongHandle song, int32_t frames) {
    int32_t h = 0, m = 0, s = 0, f = 0;
    engFramesToHmsf(song, frames, &h, &m, &s, &f);
    // Large enough for any values: four numbers of up to 11 characters, three colons and the
    // terminator make 48.
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", int(h), int(m), int(s), int(f));
    return text;
}

// "hh:mm:ss:ff" as frames at a format; nothing when it names no frame there.
std::optional<int32_t> offsetFrames(SongHandle song, int format, std::string_view text) {
    std::array<int32_t, 4> parts{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    // All four parts are required, but leading zeros are not: "1:2:3:4" gives 1, 2, 3 and 4, while
    // "01:02:03" fails at the missing third colon. Spaces are accepted only around the whole text,
    // since from_chars does not skip them.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (p == end || *p != ':') return std::nullopt;
            ++p;
        }
        const auto [next, error] = std::from_chars(p, end, parts[i]);
        if (error != std::errc() || next == p) return std::nullopt;
        p = next;
    }
    if (p != end) return std::nullopt;
    // The label is read in the chosen format, which the song does not have yet.
    const int current = engGetSmpteFormat(song);
    engSetSmpteFormat(song, format);
    const int32_t frames = engHmsfToFrames(song, parts[0], parts[1], parts[2], parts[3], 0);
    // Put back before the result is tested, so a refused offset also leaves the song in its own
    // format.
    engSetSmpteFormat(song, current);
    if (frames < 0) return std::nullopt;
    return frames;
}

bool anyLockedMarker(SongHandle song) {
    for (int i = 0; i < engGetMarkerCount(song); ++i) {
        uint16_t flags = 0;
        if (engGetMarker(song, i, nullptr, &flags) && (flags & kMarkerLocked)) return true;
    }
    return false;
}

std::vector<BindingEntry> readTimeFormat() {
    const SongHandle song = songContext().song;
    return {radioGroup(kFirstFormat, int16_t(kFirstFormat + kFormats.size() - 1),
                       formatIndex(engGetSmpteFormat(song))),
            textField(kOffset, offsetText(song, engGetSmpteOffset(song)), kOffsetSize),
            checkBox(kShowSmpte, timesAsSmpte())};
}

void applyTimeFormat(int format, int32_t offset, bool showSmpte) {
    SongContext& ctx = songContext();
    // Taken before anything is written, since markSongChanged below would hide whether the song
    // already had changes.
    const bool hadChanges = ctx.changeCount != 0;
    const int oldFormat = engGetSmpteFormat(ctx.song);
    const int32_t oldOffset = engGetSmpteOffset(ctx.song);
    const bool formatChanged = format != oldFormat;
    const bool offsetChanged = offset != oldOffset;
    if (formatChanged) engSetSmpteFormat(ctx.song, format);
    if (offsetChanged) engSetSmpteOffset(ctx.song, offset);
    if (formatChanged || offsetChanged) {
        markSongChanged();
        // Both the old and the new rate and offset are needed to work out where locked markers go.
        // From format 24 to 25 with offset 0 the call gets 2400, 0, 2500, 0.
        const int moved = engMoveLockedMarkers(ctx.song, kRates[size_t(formatIndex(oldFormat))], oldOffset,
                                               kRates[size_t(formatIndex(format))], offset);
        if (moved > 0) broadcastSongChange(0, CHG_MARKERS, -1);
    }
    setTimesAsSmpte(showSmpte);
    // Same old and new timebase: a redisplay.
    const uint32_t timebase = engGetTimebase(ctx.song);
    broadcastSongChange(0, CHG_TIMEBASE, int32_t(timebase | timebase << 16));
    // Switching only the display between SMPTE and the other form must not make an unmodified song
    // count as changed; earlier changes keep their mark.
    if (!formatChanged && !offsetChanged && !hadChanges) clearSongChanged();
}

// The table and rules live outside the loop, so a repeated dialog keeps the user's entries and,
// after a bad offset, puts the focus on that field.
bool runTimeFormat() {
    const SongHandle song = songContext().song;
    std::vector<BindingEntry> table = readTimeFormat();
    OwnFieldRules rules;
    for (;;) {
        if (!runBindingDialog(kTimeFormatCommand.dialog, kTimeFormatCommand.caption, table, rules)) return false;
        const int format = kFormats[size_t(std::clamp<int32_t>(valueOf(table, kFirstFormat), 0, 3))];
        const BindingEntry* text = findBinding(table, kOffset);
        const std::optional<int32_t> offset = offsetFrames(song, format, text ? text->text : "");
        if (!offset) {
            showError(kInvalidValue);
            rules.extraValues["focus"] = controlName(kOffset);
            continue;
        }
        // Cancel goes back to the dialog with the values as the user left them.
        if (*offset != engGetSmpteOffset(song) && anyLockedMarker(song) &&
            askUser(kBoxOkCancel | kBoxIconExclamation, kTimeFormatCommand.commandId,
                    kTextLockedMarkersMove) != kAnswerOk)
            continue;
        applyTimeFormat(format, *offset, valueOf(table, kShowSmpte) != 0);
        // Reached only after the values are applied, so cancelled or refused rounds record
        // nothing.
        recordSettings(kTimeFormatCommand.commandId, table);
        return true;
    }
}

// The same parsing and applying as runTimeFormat, but without messages or the question about
// locked markers: a bad offset just returns false.
bool applyTimeFormatTable(BindingTable t) {
    const SongHandle song = songContext().song;
    const int format = kFormats[size_t(std::clamp<int32_t>(valueOf(t, kFirstFormat), 0, 3))];
    const BindingEntry* text = findBinding(t, kOffset);
    const std::optional<int32_t> offset = offsetFrames(song, format, text ? text->text : "");
    if (!offset) return false;
    applyTimeFormat(format, *offset, valueOf(t, kShowSmpte) != 0);
    return true;
}

// ---- Clock --------------------------------------------------------------------

constexpr int16_t kFirstSource = 900;
// Index and engine number differ for the last entry: choosing index 2 sets source 3.
constexpr std::array<int, 3> kSources = {0, 1, 3};   // internal, MIDI sync, SMPTE/MTC

std::vector<BindingEntry> readClock() {
    const int source = engGetClockSource();
    // A source not in kSources is shown as index 0, internal.
    int index = 0;
    for (size_t i = 0; i < kSources.size(); ++i)
        if (kSources[i] == source) index = int(i);
    return {radioGroup(kFirstSource, int16_t(kFirstSource + kSources.size() - 1), index)};
}

// An index out of range is refused before the engine is touched. Any valid choice is written and
// marks the song changed, even when it equals the present source.
bool applyClock(BindingTable t) {
    const int32_t index = valueOf(t, kFirstSource);
    if (index < 0 || index >= int32_t(kSources.size())) return false;
    engSetClockSource(kSources[size_t(index)]);
    markSongChanged();
    return true;
}

}  // namespace

namespace settings_detail {

const SettingsCommand kTimebaseCommand{settings_commands::kTimebase, "TIMEBASE", "Timebase", readTimebase,
                                       applyTimebase};
// runTimeFormat uses this record before its definition, through the extern declaration in the
// header. The rules and macro path are spelled out at their defaults only to reach the last field,
// runMenu; the other two records leave it null and so take the plain path of dialog, then apply.
const SettingsCommand kTimeFormatCommand{settings_commands::kTimeFormat, "TIMEFORMAT", "Time Format",
                                         readTimeFormat, applyTimeFormatTable, nullptr, false, runTimeFormat};
const SettingsCommand kClockCommand{settings_commands::kClock, "CLOCK", "Clock", readClock, applyClock};

}  // namespace settings_detail
