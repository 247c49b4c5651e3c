// The Realtime menu's other commands (Record Mode, Reject Loop Take, Auto
// Shuttle, Update Patch Cache, Panic) and the dispatch of every command
// number this folder serves.

#include <array>
#include <string>
#include <vector>

#include "core/binding.h"
#include "core/command_dispatch.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/text_forms.h"
#include "core/ui_host.h"
#include "editing/filter.h"
#include "engine/engine.h"
#include "realtime/mark_commands.h"
#include "realtime/transport_commands.h"
#include "realtime/transport_state.h"

using namespace transport_detail;

namespace {

// Runs the commands numbered in the 200s and passes 301 to 308 and 401 to 407 on to the mark and
// go-to code. The two dialog commands share one path: they build a binding table from the present
// state, let runBindingDialog edit it in place, and write the values back only when it returns
// true. Panic and the patch cache work on the engine directly and clear the status line when they
// end. Record Mode is reached through whenIdle, so it does not open during playback.
constexpr int kTextPatchCacheFull = 995;
constexpr char kTextUpdatingPatches[] = "Updating the patches on your sound card...";
constexpr char kTextZapped[] = "Zapped last Loop Record take.";
constexpr char kTextPanicNotesOff[] = "Panic: Sending Note Off Messages...";
constexpr char kTextPanicControllers[] = "Panic: Wheels, Pedals, Controllers...";
constexpr char kPanicCaption[] = "Panic Button";

void beep() { uiHost().beep(BeepKind::plain); }

std::string control(int id) { return "c" + std::to_string(id); }

// ---- Record Mode -------------------------------------------------------------------

constexpr char kRecordModeDialog[] = "RECORDMODE";
constexpr char kRecordModeCaption[] = "Recording Mode";
constexpr int16_t kSoundOnSoundButton = 900;
constexpr int16_t kAutoPunchButton = 902;
constexpr int16_t kPunchInField = 32533;
constexpr int16_t kPunchOutField = 32534;
// The values are radio indexes counted from kSoundOnSoundButton, so they must keep the order of
// the buttons: 902 is index 2, auto punch.
enum RecordModeChoice { kChoiceSoundOnSound = 0, kChoiceOverwrite = 1, kChoiceAutoPunch = 2 };

// Works on a copy of the record mode; until setRecordMode at the end, a cancelled dialog leaves
// the mode as it was.
void recordModeCommand() {
    RecordMode mode = recordMode();
    const SongContext& ctx = songContext();
    // Auto punch is tested first because the overwrite flag can be set along with it: with both
    // true the dialog shows choice 2, not 1.
    const int choice = mode.autoPunch ? kChoiceAutoPunch : mode.overwrite ? kChoiceOverwrite : kChoiceSoundOnSound;
    // While auto punch is off, the punch fields offer the current selection instead of the stored
    // punch times.
    std::vector<BindingEntry> table = {
        {kSoundOnSoundButton, kBindRadioGroup, choice, kSoundOnSoundButton, kAutoPunchButton, {}},
        {kPunchInField, kFormTime, int32_t(mode.autoPunch ? mode.punchIn : ctx.fromTime), 0, 0, {}},
        {kPunchOutField, kFormTime, int32_t(mode.autoPunch ? mode.punchOut : ctx.thruTime), 0, 0, {}},
    };
    OwnFieldRules rules;
    rules.extraValues[control(kPunchInField) + ".enabledWhen"] = control(kAutoPunchButton);
    rules.extraValues[control(kPunchOutField) + ".enabledWhen"] = control(kAutoPunchButton);
    if (!runBindingDialog(kRecordModeDialog, kRecordModeCaption, table, rules)) return;

    switch (table[0].value) {
        case kChoiceSoundOnSound:
            mode.overwrite = false;
            mode.autoPunch = false;
            writeSetting(setting::kSoundOnSound, 1);
            break;
        case kChoiceOverwrite:
            mode.overwrite = true;
            mode.autoPunch = false;
            writeSetting(setting::kSoundOnSound, 0);
            break;
        // Overwrite and the kSoundOnSound setting are left alone here, so the mode chosen before
        // auto punch is still on record beneath it.
        case kChoiceAutoPunch:
            mode.autoPunch = true;
            mode.punchIn = timeParam(table[1].value);
            mode.punchOut = timeParam(table[2].value);
            break;
        default: return;
    }
    setRecordMode(mode);
    refreshControlBar();
}

// ---- Auto Shuttle ---------------------------------------------------------------------

constexpr char kShuttleDialog[] = "SHUTTLE";
constexpr char kShuttleCaption[] = "Auto Shuttle";
constexpr int16_t kRewindToBox = 2080;
constexpr int16_t kStopAtBox = 2081;
constexpr int16_t kRestartBox = 2082;
constexpr int16_t kRewindToField = 1004;
constexpr int16_t kStopAtField = 1005;

struct ShuttleBinding {
    int16_t control;
    int16_t kind;
    int param;
};
// The row order is the link between dialog and song: the table is filled in this order and written
// back by the same index.
constexpr std::array<ShuttleBinding, 5> kShuttleBindings = {{
    {kRewindToBox, kBindCheckBox, kSongRewindToOn},
    {kRewindToField, kFormTime, kSongRewindToTime},
    {kStopAtBox, kBindCheckBox, kSongStopAtOn},
    {kStopAtField, kFormTime, kSongStopAtTime},
    {kRestartBox, kBindCheckBox, kSongRestartOn},
}};

void autoShuttleCommand() {
    std::vector<BindingEntry> table;
    for (const ShuttleBinding& b : kShuttleBindings) {
        int32_t value = songParam(b.param);
        // A check box needs exactly 0 or 1, so any nonzero parameter becomes 1; times go through
        // timeParam instead.
        value = b.kind == kBindCheckBox ? (value ? 1 : 0) : int32_t(timeParam(value));
        table.push_back({b.control, b.kind, value, 0, 0, {}});
    }
    OwnFieldRules rules;
    rules.extraValues[control(kRewindToField) + ".enabledWhen"] = control(kRewindToBox);
    rules.extraValues[control(kStopAtField) + ".enabledWhen"] = control(kStopAtBox);
    // Without the internal clock, the rewind and stop fields are disabled and the focus moves to
    // the restart box, the one control left. The disabled entries stay in the table and are
    // written back on OK with the rest.
    if (!clockInternal()) {
        for (const int16_t id : {kRewindToBox, kRewindToField, kStopAtBox, kStopAtField})
            rules.extraValues[control(id) + ".enabled"] = "0";
        rules.extraValues["focus"] = control(kRestartBox);
    }
    if (!runBindingDialog(kShuttleDialog, kShuttleCaption, table, rules)) return;
    for (size_t i = 0; i < kShuttleBindings.size(); ++i)
        engSetSongParam(songContext().song, kShuttleBindings[i].param, table[i].value);
    markSongChanged();
    refreshControlBar();
}

// ---- the others ---------------------------------------------------------------------------

void rejectLoopTakeCommand() {
    if (engRejectLoopTake())
        uiHost().setStatusText(kTextZapped);
    else
        beep();
}

struct PanicMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};
// The status bytes carry channel 0 in their low four bits; the channel is passed to the engine
// separately, as kAllChannels.
constexpr std::array<PanicMessage, 9> kPanicMessages = {{
    {0xE0, 0x00, 0x40},   // pitch wheel to centre
    {0xB0, 0x01, 0x00},   // modulation wheel 0
    {0xB0, 0x07, 0x7F},   // volume 127
    {0xB0, 0x0A, 0x40},   // pan centre
    {0xB0, 0x40, 0x00},   // sustain off
    {0xB0, 0x42, 0x00},   // sostenuto off
    {0xB0, 0x43, 0x00},   // soft pedal off
    {0xB0, 0x79, 0x00},   // reset all controllers
    {0xB0, 0x7B, 0x00},   // all notes off
}};
constexpr int kPanicKeys = 128;
constexpr int kPanicSteps = kPanicKeys + int(kPanicMessages.size());   // 137
constexpr int kAllPorts = -1;
constexpr int kAllChannels = 255;

// Playback or wave sound is stopped first, since a song still running could start new notes behind
// the note-offs.
void panicCommand() {
    if (songContext().playing)
        stopTransport();
    else
        stopWaveSound();
    UiHost& host = uiHost();
    host.setStatusText(kTextPanicNotesOff);
    {
        ProgressScope box(kPanicCaption, true);
        bool cancelled = false;
        for (int key = 0; key < kPanicKeys && !cancelled; ++key) {
            // The box is updated at keys 0, 16, 32 and so on up to 112. A cancel noticed at key 32
            // means keys 0 to 31 have had their note-off and 32 has not.
            if (key % 16 == 0 && !box.update(key, kPanicSteps)) cancelled = true;
            if (!cancelled) engSendShortMsg(kAllPorts, kAllChannels, 0x80, uint8_t(key), 0);
        }
        if (!cancelled) {
            host.setStatusText(kTextPanicControllers);
            for (size_t i = 0; i < kPanicMessages.size(); ++i) {
                const PanicMessage& m = kPanicMessages[i];
                engSendShortMsg(kAllPorts, kAllChannels, m.status, m.data1, m.data2);
                // Progress runs on from the keys, from 129 after the first message to 137 after
                // the last. A cancel here takes effect after the message just sent.
                if (!box.update(kPanicKeys + int(i) + 1, kPanicSteps)) break;
            }
        }
    }
    host.setStatusText("");
}

// Record Mode needs the transport idle.
void whenIdle(void (*command)()) {
    // endRecording reads the mode again when a take ends. If overwrite were switched off in
    // between, it would skip unmuting the track that startRecording had muted.
    if (songContext().playing) {
        beep();
        return;
    }
    command();
}

}  // namespace

// Does nothing when caching is switched off or the engine has no patches to load for the song. A
// failed load is reported, and the status line is cleared either way.
void updatePatchCache() {
    const SongHandle song = songContext().song;
    if (!readSetting(setting::kCachePatches) || !engPatchesNeedCaching(song)) return;
    WaitCursor wait;
    UiHost& host = uiHost();
    host.setStatusText(kTextUpdatingPatches);
    if (!engCachePatches(song)) showErrorNumber(kTextPatchCacheFull);
    host.setStatusText("");
}

// followSong comes before any dispatch, so the commands start from its result. A number with no
// case, such as 204, does nothing more.
void runTransportCommand(int16_t commandId) {
    followSong();
    if (commandId >= 301 && commandId <= 308) return markCommand(commandId);
    if (commandId >= 401 && commandId <= 407) return goToCommand(commandId);
    switch (commandId) {
        case 201: return playCommand();
        case 202: return recordCommand();
        case 203: return rewindCommand();
        case 205: return whenIdle(recordModeCommand);
        case 206: return rejectLoopTakeCommand();
        case 207: return autoShuttleCommand();
        case 208: return updatePatchCache();
        case 209: return panicCommand();
        default: return;
    }
}
