// Metronome, MIDI Thru, MIDI In, MIDI Out, Record Filter and Channel Table,
// and the two paths every settings command takes.

#include "realtime/midi_settings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "core/command_dispatch.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/text_forms.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "mxl/errors.h"
#include "mxl/evaluator.h"
#include "mxl/recorder.h"
#include "mxl/value.h"
#include "realtime/settings_dialogs.h"
#include "realtime/transport_commands.h"

namespace settings_detail {

// The builders here fill an entry in the order control id, kind, value, lower bound, upper bound,
// text. A check box needs no bounds because its value is just 0 or 1.
BindingEntry checkBox(int16_t control, bool checked) {
    return {control, kBindCheckBox, checked ? 1 : 0, 0, 0, {}};
}
// The bounds also limit the macro argument for this field, see readArguments.
BindingEntry number(int16_t control, int16_t form, int32_t value, int16_t low, int16_t high) {
    return {control, form, value, low, high, {}};
}
// The value is the index of the chosen button, and the two bounds hold the first and last control
// ids instead of a value range. Buttons 4368 to 4370 thus allow the indexes 0 to 2.
BindingEntry radioGroup(int16_t first, int16_t last, int32_t index) {
    return {first, kBindRadioGroup, index, first, last, {}};
}
BindingEntry textField(int16_t control, std::string text, int16_t size) {
    return {control, kFormText, 0, 0, size, std::move(text)};
}

// A control that is not in the table reads as 0, so an apply function cannot tell it from a field
// that holds 0.
int32_t valueOf(BindingTable table, int16_t control) {
    const BindingEntry* e = findBinding(table, control);
    return e ? e->value : 0;
}

std::string controlName(int16_t control) { return "c" + std::to_string(control); }

int32_t songParam(int index) { return engGetSongParam(songContext().song, index); }

// The result says whether a write took place. Apply functions combine these results so that the
// song is marked as changed only when a value really differs.
bool setSongParamIfDifferent(int index, int32_t value) {
    const SongHandle song = songContext().song;
    if (engGetSongParam(song, index) == value) return false;
    engSetSongParam(song, index, value);
    return true;
}

// A command without a builtin entry, or whose entry has an empty name, is not recorded, as there
// would be no name to write for the call.
void recordSettings(int16_t commandId, BindingTable table) {
    const BuiltinEntry* entry = findBuiltinByCommand(commandId);
    if (entry && !entry->name.empty()) recordCommandBlock(entry->name, table);
}

}  // namespace settings_detail

using namespace settings_detail;

namespace {

namespace sc = settings_commands;

// Song parameters.
constexpr int kParamSearchback = 1;
constexpr int kParamZeroControllers = 2;
constexpr int kTransmitSpp = 4;
constexpr int kUseContinue = 5;   // 0: always Start
constexpr int kTransmitClock = 6;
constexpr int kThruMode = 7;
constexpr int kThruPort = 8;
constexpr int kThruChannel = 9;
constexpr int kThruKey = 10;
constexpr int kThruVelocity = 11;
// First of the consecutive parameters 13 to 21. applyMetronome reaches the others by adding to
// this number, so their order matters.
constexpr int kMetroPlayback = 13;
constexpr int kRecordFilterMask = 28;
constexpr int kParamLocateDelay = 29;
// Bit n stands for channel n + 1 in the low sixteen bits.
constexpr int kMidiInChannels = 32;
constexpr int kMidiOutPending = 33;

// Engine-wide parameters.
constexpr int kLocalOnPort = 12;
constexpr int kMetroSpeaker = 22;

// Serves both as the value of parameter 7 and as the index of the kAuto button: 4370 - 4368 = 2.
constexpr int kThruAuto = 2;

// Shown as stored + 1 (ports, channels, tracks); wide, so no stored value overflows.
int32_t plusOne(int32_t stored) {
    return int32_t(std::min<int64_t>(int64_t(stored) + 1, std::numeric_limits<int32_t>::max()));
}
// Undoes plusOne: a shown 1 is stored as 0, and a shown 0 is stored as -1. The lowest value stays
// as it is instead of overflowing.
int32_t minusOne(int32_t shown) {
    return int32_t(std::max<int64_t>(int64_t(shown) - 1, std::numeric_limits<int32_t>::min()));
}

// Settings checked on reading: anything else gives the default.
constexpr IntSetting kLocalOnPortSetting{.section = kMainSection, .key = "LocalOnPort", .defaultValue = 0,
                                         .limit = SettingLimit::InRange, .low = 0, .high = 16};
constexpr IntSetting kMetroBeepSetting{.section = kMainSection, .key = "MetroBeep", .defaultValue = 1,
                                       .limit = SettingLimit::InRange, .low = 0, .high = 1};

// Compares on and off, not the numbers. A stored 5 with the box checked counts as unchanged and
// stays 5.
bool setFlagIfDifferent(int index, bool on) {
    if ((songParam(index) != 0) == on) return false;
    engSetSongParam(songContext().song, index, on ? 1 : 0);
    return true;
}

// ---- Metronome --------------------------------------------------------------

namespace metro {
// Some of these ids appear in the MIDI Thru dialog too. They do not clash, since each lookup runs
// in the table of one command.
constexpr int16_t kPlayback = 4112, kRecording = 4113, kAccent = 4114, kCountIn = 4115, kPort = 4116,
                  kChannel = 4117, kKey = 4118, kVelocity = 4119, kDuration = 4120, kSpeaker = 5776;
}

std::vector<BindingEntry> readMetronome() {
    using namespace metro;
    // The order of the entries is also the order of the macro call's arguments, because
    // readArguments goes by position. Moving an entry changes the meaning of existing macros.
    return {checkBox(kPlayback, songParam(13) != 0),
            checkBox(kRecording, songParam(14) != 0),
            checkBox(kAccent, songParam(15) != 0),
            number(kCountIn, kFormUnsigned, songParam(16), 0, 16),
            number(kPort, kFormUnsigned, plusOne(songParam(17)), 1, 16),
            number(kChannel, kFormUnsigned, plusOne(songParam(18)), 1, 16),
            number(kKey, kFormPitch, songParam(19), 0, 0),   // spelled without signature
            number(kVelocity, kFormUnsigned, songParam(20), 0, 127),
            number(kDuration, kFormUnsigned, songParam(21), 1, 24),
            checkBox(kSpeaker, engGetGlobalParam(kMetroSpeaker) != 0)};
}

// The click's key is one key: a pitch class in any octave is refused.
OwnFieldRules metronomeRules() {
    OwnFieldRules rules;
    // Gives no value for the other fields, a message when the pitch is refused, and an empty
    // string once the key number has been stored in the entry.
    rules.parse = [](BindingEntry& e, const std::string& text) -> std::optional<std::string> {
        if (e.controlId != metro::kKey) return std::nullopt;
        const FormContext context{.song = songContext().song, .anyOctave = false};
        const ParsedValue parsed = parseValue(kFormPitch, text, context);
        if (!parsed.value || *parsed.value < 0 || *parsed.value > 127) return std::string("Not a valid pitch.");
        e.value = *parsed.value;
        return std::string();
    };
    return rules;
}

bool applyMetronome(BindingTable t) {
    using namespace metro;
    // Parameters 13..21 in field order; ports and channels shown 1-based.
    bool changed = setFlagIfDifferent(kMetroPlayback, valueOf(t, kPlayback) != 0);
    changed |= setFlagIfDifferent(kMetroPlayback + 1, valueOf(t, kRecording) != 0);
    changed |= setFlagIfDifferent(kMetroPlayback + 2, valueOf(t, kAccent) != 0);
    const std::array<int32_t, 6> values = {valueOf(t, kCountIn), minusOne(valueOf(t, kPort)),
                                           minusOne(valueOf(t, kChannel)), valueOf(t, kKey),
                                           valueOf(t, kVelocity), valueOf(t, kDuration)};
    // The array must follow parameters 16 to 21: index 1, the port, goes to 13 + 3 + 1 = 17.
    for (size_t i = 0; i < values.size(); ++i)
        changed |= setSongParamIfDifferent(kMetroPlayback + 3 + int(i), values[i]);
    const int speaker = valueOf(t, kSpeaker) != 0 ? 1 : 0;
    // The speaker switch belongs to the engine and the profile, not to the song, so it is written
    // on each apply and does not count towards changed.
    engSetGlobalParam(kMetroSpeaker, speaker);
    writeSetting(kMetroBeepSetting, speaker);
    if (changed) {
        markSongChanged();
        updatePatchCache();
    }
    // True even when no value differed: it means the settings were accepted, and the menu path
    // then records the command.
    return true;
}

// ---- MIDI Thru ---------------------------------------------------------------

namespace thru {
constexpr int16_t kNone = 4368, kManual = 4369, kAuto = 4370, kPort = 4116, kChannel = 4117, kKey = 4118,
                  kVelocity = 4119, kLocalOn = 5776;
}

std::vector<BindingEntry> readMidiThru() {
    using namespace thru;
    // A stored mode outside 0 to 2 is shown as None. Confirming the dialog then writes 0 over it.
    const int32_t mode = songParam(kThruMode);
    return {radioGroup(kNone, kAuto, mode >= 0 && mode <= kThruAuto ? mode : 0),
            number(kPort, kFormUnsigned, plusOne(songParam(kThruPort)), 1, 16),
            number(kChannel, kFormUnsigned, plusOne(songParam(kThruChannel)), 0, 16),
            number(kKey, kFormNumber, songParam(kThruKey), -127, 127),
            number(kVelocity, kFormNumber, songParam(kThruVelocity), -127, 127),
            number(kLocalOn, kFormUnsigned, plusOne(engGetGlobalParam(kLocalOnPort)), 0, 16)};
}

// These rules serve the dialog alone: port, channel, key and velocity follow the Manual button,
// and the local-on port follows Auto. A macro call does not go through them and sets all the
// fields in any mode.
OwnFieldRules midiThruRules() {
    using namespace thru;
    OwnFieldRules rules;
    for (int16_t field : {kPort, kChannel, kKey, kVelocity})
        rules.extraValues[controlName(field) + ".enabledWhen"] = controlName(kManual);
    rules.extraValues[controlName(kLocalOn) + ".enabledWhen"] = controlName(kAuto);
    return rules;
}

bool applyMidiThru(BindingTable t) {
    using namespace thru;
    // The whole group is one entry, filed under the id of its first button.
    const int32_t mode = valueOf(t, kNone);
    bool changed = setSongParamIfDifferent(kThruMode, mode);
    changed |= setSongParamIfDifferent(kThruPort, minusOne(valueOf(t, kPort)));
    changed |= setSongParamIfDifferent(kThruChannel, minusOne(valueOf(t, kChannel)));
    changed |= setSongParamIfDifferent(kThruKey, valueOf(t, kKey));
    changed |= setSongParamIfDifferent(kThruVelocity, valueOf(t, kVelocity));
    // The profile keeps the number as shown and the engine gets one less: 0 becomes -1 for none,
    // 16 becomes port index 15. loadEngineWideSettings makes the same shift.
    const int32_t localOn = valueOf(t, kLocalOn);   // 0: none
    engSetGlobalParam(kLocalOnPort, minusOne(localOn));
    writeSetting(kLocalOnPortSetting, localOn);
    if (changed) markSongChanged();
    // Auto thru takes the current track's values at once, not at the next track change.
    if (mode == kThruAuto) applyAutoThru(songContext().selection ? songContext().selection->currentTrack : 0);
    return true;
}

// ---- MIDI In -------------------------------------------------------------------

constexpr int16_t kFirstChannelBox = 1000;

std::vector<BindingEntry> readMidiIn() {
    // Unsigned, so that the shifts below work on plain bits even if the stored parameter is
    // negative.
    const uint32_t mask = uint32_t(songParam(kMidiInChannels));
    std::vector<BindingEntry> table;
    for (int n = 0; n < kChannelCount; ++n)
        table.push_back(checkBox(int16_t(kFirstChannelBox + n), (mask >> n) & 1));
    return table;
}

// Rebuilds the low sixteen bits from the boxes: channels 1 and 3 alone give 1 + 4 = 5. The song is
// marked only if the complete mask differs.
bool applyMidiIn(BindingTable t) {
    // Bits above the sixteen channels are kept as they are.
    uint32_t mask = uint32_t(songParam(kMidiInChannels)) & ~0xFFFFu;
    for (int n = 0; n < kChannelCount; ++n)
        if (valueOf(t, int16_t(kFirstChannelBox + n)) != 0) mask |= 1u << n;
    if (setSongParamIfDifferent(kMidiInChannels, int32_t(mask))) markSongChanged();
    return true;
}

// ---- MIDI Out ---------------------------------------------------------------------

namespace out {
constexpr int16_t kClock = 2320, kNeverContinue = 2321, kSpp = 2322, kLocateDelay = 2323,
                  kZeroControllers = 2324, kSearchback = 2325;
}

std::vector<BindingEntry> readMidiOut() {
    using namespace out;
    // The entry for kNeverContinue is the opposite of its parameter: the box is checked when
    // parameter 5 is 0.
    return {checkBox(kClock, songParam(kTransmitClock) != 0),
            checkBox(kNeverContinue, songParam(kUseContinue) == 0),
            checkBox(kSpp, songParam(kTransmitSpp) != 0),
            number(kLocateDelay, kFormUnsigned, songParam(kParamLocateDelay), 0, 36),
            checkBox(kZeroControllers, songParam(kParamZeroControllers) != 0),
            checkBox(kSearchback, songParam(kParamSearchback) != 0)};
}

OwnFieldRules midiOutRules() {
    OwnFieldRules rules;
    // The locate delay can be edited only while the song position box is checked.
    rules.extraValues[controlName(out::kLocateDelay) + ".enabledWhen"] = controlName(out::kSpp);
    return rules;
}

bool applyMidiOut(BindingTable t) {
    using namespace out;
    bool changed = setFlagIfDifferent(kTransmitClock, valueOf(t, kClock) != 0);
    // Turns the box back into the parameter, so a checked box stores 0.
    changed |= setFlagIfDifferent(kUseContinue, valueOf(t, kNeverContinue) == 0);
    changed |= setFlagIfDifferent(kTransmitSpp, valueOf(t, kSpp) != 0);
    changed |= setSongParamIfDifferent(kParamLocateDelay, valueOf(t, kLocateDelay));
    changed |= setFlagIfDifferent(kParamZeroControllers, valueOf(t, kZeroControllers) != 0);
    changed |= setFlagIfDifferent(kParamSearchback, valueOf(t, kSearchback) != 0);
    // Cleared on each apply. If it was not 0, this alone marks the song as changed, even with all
    // the fields as before.
    changed |= setSongParamIfDifferent(kMidiOutPending, 0);
    if (changed) markSongChanged();
    return true;
}

// The call's second argument is parameter 5 itself, the box its inverse.
void invertNeverContinue(BindingTable t) {
    // Used in both directions. A checked box is recorded as 0; on replay that 0 is flipped to 1
    // before applyMidiOut runs, which stores parameter 5 as 0 again.
    if (BindingEntry* e = findBinding(t, out::kNeverContinue)) e->value = e->value != 0 ? 0 : 1;
}

// ---- Record Filter -------------------------------------------------------------------

constexpr int16_t kFirstFilterBox = 5392;
// Note, Key Aftertouch, Controller, Patch, Channel Aftertouch, Pitch Wheel.
constexpr std::array<uint32_t, 6> kFilterBits = {3, 4, 8, 16, 32, 64};

std::vector<BindingEntry> readRecordFilter() {
    // The Note box covers two bits, mask 3, and shows as checked when either of them is set.
    const uint32_t mask = uint32_t(songParam(kRecordFilterMask));
    std::vector<BindingEntry> table;
    for (size_t i = 0; i < kFilterBits.size(); ++i)
        table.push_back(checkBox(int16_t(kFirstFilterBox + i), (mask & kFilterBits[i]) != 0));
    return table;
}

bool applyRecordFilter(BindingTable t) {
    // Starts from zero, so bits outside the six boxes are dropped, unlike in applyMidiIn. Note and
    // Pitch Wheel together give 3 + 64 = 67.
    uint32_t mask = 0;
    for (size_t i = 0; i < kFilterBits.size(); ++i)
        if (valueOf(t, int16_t(kFirstFilterBox + i)) != 0) mask |= kFilterBits[i];
    if (setSongParamIfDifferent(kRecordFilterMask, int32_t(mask))) markSongChanged();
    return true;
}

// ---- Channel Table ---------------------------------------------------------------------

constexpr int16_t kMappingOn = 5136;
constexpr int16_t kFirstChannelEdit = 1000;
constexpr int16_t kFillButton = 5152;

std::vector<BindingEntry> readChannelTable() {
    const SongContext& ctx = songContext();
    // The mapping switch comes first and the channels follow, so a macro call passes the switch
    // and then one track number per channel.
    std::vector<BindingEntry> table{checkBox(kMappingOn, ctx.channelTableEnabled)};
    for (int n = 0; n < kChannelCount; ++n)
        table.push_back(number(int16_t(kFirstChannelEdit + n), kFormUnsigned,
                               plusOne(ctx.channelTable[size_t(n)]), 1, kTrackCount));
    return table;
}

OwnFieldRules channelTableRules() {
    OwnFieldRules rules;
    const std::string on = controlName(kMappingOn);
    for (int n = 0; n < kChannelCount; ++n)
        rules.extraValues[controlName(int16_t(kFirstChannelEdit + n)) + ".enabledWhen"] = on;
    rules.extraValues[controlName(kFillButton) + ".enabledWhen"] = on;
    // The fill value names the first and last channel fields as a comma-separated pair, c1000 and
    // c1015 for sixteen channels.
    rules.extraValues[controlName(kFillButton) + ".fill"] =
        controlName(kFirstChannelEdit) + "," + controlName(int16_t(kFirstChannelEdit + kChannelCount - 1));
    return rules;
}

bool applyChannelTable(BindingTable t) {
    SongContext& ctx = songContext();
    ctx.channelTableEnabled = valueOf(t, kMappingOn) != 0;
    for (int n = 0; n < kChannelCount; ++n) {
        const int32_t track = valueOf(t, int16_t(kFirstChannelEdit + n));
        // The clamp comes before the subtraction and the narrowing, so the stored index stays
        // within 0 to kTrackCount - 1. A shown 5 is stored as 4, and a missing field, read as 0,
        // gives track index 0.
        ctx.channelTable[size_t(n)] = int16_t(std::clamp<int32_t>(track, 1, kTrackCount) - 1);
    }
    // The table is written without comparing old and new values, so each apply marks the song as
    // changed.
    markSongChanged();
    return true;
}

// ---- the commands --------------------------------------------------------------------------

constexpr SettingsCommand kMetronomeCommand{sc::kMetronome, "METRO", "Metronome", readMetronome,
                                            applyMetronome, metronomeRules, true};
// The closing true in these definitions is macroPath, which runFromMacro requires before it
// accepts arguments.
constexpr SettingsCommand kMidiThruCommand{sc::kMidiThru, "MIDITHRU", "MIDI Thru/Mapping", readMidiThru,
                                           applyMidiThru, midiThruRules, true};
// With no rules function, runFromMenu uses an empty set of rules.
constexpr SettingsCommand kMidiInCommand{sc::kMidiIn, "MIDIIN", "MIDI In", readMidiIn, applyMidiIn,
                                         nullptr, true};
constexpr SettingsCommand kMidiOutCommand{sc::kMidiOut, "MIDIOUTLITE", "MIDI Out", readMidiOut,
                                          applyMidiOut, midiOutRules, true};
constexpr SettingsCommand kRecordFilterCommand{sc::kRecordFilter, "RECORDFILTER", "Record Filter",
                                               readRecordFilter, applyRecordFilter, nullptr, true};
constexpr SettingsCommand kChannelTableCommand{sc::kChannelTable, "CHANNELTABLE",
                                               "Channel-to-Track Mapping", readChannelTable,
                                               applyChannelTable, channelTableRules, true};

// findSettingsCommand searches this list, so a command has to be entered here before the menu, a
// macro or the table lookups can find it.
const SettingsCommand* const kCommands[] = {
    &kClockCommand,    &kMetronomeCommand,    &kTimebaseCommand,
    &kMidiInCommand,   &kMidiThruCommand,     &kMidiOutCommand,
    &kRecordFilterCommand, &kChannelTableCommand, &kTimeFormatCommand,
};

// ---- the two paths ---------------------------------------------------------------------------

bool runFromMenu(const SettingsCommand& command) {
    // Lives until the function returns, and so spans the dialog, the apply step and the recording.
    CurrentCommandScope current(command.commandId);
    // A command with its own menu function skips everything below, including the recording.
    if (command.runMenu) return command.runMenu();
    std::vector<BindingEntry> table = command.read();
    const OwnFieldRules rules = command.rules ? command.rules() : OwnFieldRules{};
    // A dialog that does not end in acceptance returns before apply, so neither the song nor the
    // recorder sees the edited values.
    if (!runBindingDialog(command.dialog, command.caption, table, rules)) return false;
    if (!command.apply(table)) return false;
    // Must follow apply, which expects the box as shown; the recorded call needs the parameter's
    // sense.
    if (command.commandId == sc::kMidiOut) invertNeverContinue(table);
    recordSettings(command.commandId, table);
    return true;
}

// One argument per field, read with the field's bounds: outside them is
// error 14 with the argument, and nothing changes.
void readArguments(const MxlList& call, BindingTable table) {
    // The count includes the command name at element 0, hence the subtraction.
    if (call.count - 1 != int(table.size())) raiseMxlError(kMxlWrongArgCount, call.head());
    // Arguments are evaluated into a copy. If a later one raises an error, the caller's table
    // still holds its old values.
    std::vector<BindingEntry> staged(table.begin(), table.end());
    for (size_t i = 0; i < staged.size(); ++i) {
        BindingEntry& e = staged[i];
        const int element = int(i) + 1;
        switch (e.kind) {
        case kBindCheckBox: e.value = call.evalInt(element, 0, 1); break;
        // The bounds are control ids here, so their difference is the highest index.
        case kBindRadioGroup: e.value = call.evalInt(element, 0, e.bound2 - e.bound1); break;
        case kFormUnsigned: e.value = call.evalWord(element, uint16_t(e.bound1), uint16_t(e.bound2)); break;
        // Pitch entries carry the bounds 0 and 0, so the key range is given here instead.
        case kFormPitch: e.value = call.evalInt(element, 0, 127); break;
        default: e.value = call.evalInt(element, e.bound1, e.bound2); break;
        }
    }
    std::copy(staged.begin(), staged.end(), table.begin());
}

bool runFromMacro(const SettingsCommand& command, const MxlList& call) {
    if (!command.macroPath) raiseMxlError(kMxlWrongArgCount, call.head());
    // The current table supplies the kind and bounds of each field; readArguments then replaces
    // the values. This path does not call recordSettings.
    std::vector<BindingEntry> table = command.read();
    readArguments(call, table);
    // Must come before apply: the argument is the parameter itself, while applyMidiOut expects the
    // inverted box.
    if (command.commandId == sc::kMidiOut) invertNeverContinue(table);
    return command.apply(table);
}

template <int16_t Id>
MxlValue* settingsHandler(int callLength, uint16_t, MxlValue* result, MxlContext*, MxlList* arguments) {
    // The handler's parameters carry no command id, so the id is built in as a template argument,
    // one instance per command.
    const SettingsCommand* command = findSettingsCommand(Id);
    bool done = false;
    // The length counts the command name. A bare name, length 1, opens the dialog, while a longer
    // call is read as arguments.
    if (command) done = callLength <= 1 || !arguments ? runFromMenu(*command) : runFromMacro(*command, *arguments);
    if (result) *result = MxlValue::ofInt(done ? 1 : 0);
    return result;
}

struct HandlerOf {
    int16_t commandId;
    CommandHandler handler;
};
// The instances must be named at compile time, so a command added to kCommands needs a row here
// too before settingsCommandHandler can return its handler.
constexpr HandlerOf kHandlers[] = {
    {sc::kClock, settingsHandler<sc::kClock>},
    {sc::kMetronome, settingsHandler<sc::kMetronome>},
    {sc::kTimebase, settingsHandler<sc::kTimebase>},
    {sc::kMidiIn, settingsHandler<sc::kMidiIn>},
    {sc::kMidiThru, settingsHandler<sc::kMidiThru>},
    {sc::kMidiOut, settingsHandler<sc::kMidiOut>},
    {sc::kRecordFilter, settingsHandler<sc::kRecordFilter>},
    {sc::kChannelTable, settingsHandler<sc::kChannelTable>},
    {sc::kTimeFormat, settingsHandler<sc::kTimeFormat>},
};

}  // namespace

const SettingsCommand* settings_detail::findSettingsCommand(int16_t commandId) {
    for (const SettingsCommand* c : kCommands)
        if (c->commandId == commandId) return c;
    return nullptr;
}

void runSettingsCommand(int16_t commandId) {
    // An unknown id does nothing, and the outcome of the dialog is not passed on.
    if (const SettingsCommand* command = findSettingsCommand(commandId)) runFromMenu(*command);
}

void registerMidiSettingsCommands() {
    setCommandHandler("SettingsMetronome", settingsCommandHandler(sc::kMetronome));
    setCommandHandler("SettingsMidiThru", settingsCommandHandler(sc::kMidiThru));
    setCommandHandler("SettingsMidiOut", settingsCommandHandler(sc::kMidiOut));
    setCommandHandler("SettingsMidiIn", settingsCommandHandler(sc::kMidiIn));
    // Brings the two profile values into the engine at registration, since they are not song
    // parameters.
    loadEngineWideSettings();
}

CommandHandler settingsCommandHandler(int16_t commandId) {
    for (const HandlerOf& h : kHandlers)
        if (h.commandId == commandId) return h.handler;
    return nullptr;
}

std::string_view settingsDialogName(int16_t commandId) {
    const SettingsCommand* command = findSettingsCommand(commandId);
    return command ? command->dialog : std::string_view{};
}

std::vector<BindingEntry> settingsBindingTable(int16_t commandId) {
    const SettingsCommand* command = findSettingsCommand(commandId);
    // Reads the current values afresh on each call; an unknown id gives an empty table.
    return command ? command->read() : std::vector<BindingEntry>{};
}

void loadEngineWideSettings() {
    // The profile counts ports from 1 with 0 for none, so the default 0 becomes -1 in the engine
    // and 1 becomes port index 0.
    engSetGlobalParam(kLocalOnPort, readSetting(kLocalOnPortSetting) - 1);
    engSetGlobalParam(kMetroSpeaker, readSetting(kMetroBeepSetting));
}
