// The MIDI Devices command and the device choices in OMKSEQ.INI.
//
// OMKSEQ.INI, section "MIDI Devices":
//   Out1..Out16  destination id of each logical port ("synth", "jack",
//                "alsa:CLIENT:PORT", "virtual", empty for none). Missing:
//                Out1 is "synth", the others none.
//   In1          input source id ("all", "jack", "alsa", "alsa:CLIENT:PORT",
//                "virtual", empty for none). Missing: "all".
//   SoundFont    the synth's SoundFont; missing or empty: the first of the
//                usual Debian paths.
//   RenderFile   render the synth into this WAV file instead of playing it.
// A value that is not a valid choice is ignored and the default stays.

#include "realtime/midi_devices_command.h"

#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/broadcast.h"
#include "core/ini_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/texts.h"
#include "core/ui_host.h"
#include "engine/engine.h"
#include "engine/midi_devices.h"

namespace {

constexpr char kDialogName[] = "MIDIDEVICES";
constexpr std::string_view kSection = "MIDI Devices";
constexpr char kNoneItem[] = "None";

std::string outputKey(int port) { return "Out" + std::to_string(port + 1); }
std::string inputKey(int input) { return "In" + std::to_string(input + 1); }
std::string controlName(int control) { return "c" + std::to_string(control); }

// One list of the dialog: its lines and the id behind each.
struct ChoiceList {
    std::vector<MidiDestination> choices;   // description is the line shown

    std::string items() const {
        std::string text;
        for (const MidiDestination& c : choices) text += (text.empty() ? "" : "\n") + c.description;
        return text;
    }
    std::string lineOf(const std::string& id) const {
        for (const MidiDestination& c : choices)
            if (c.id == id) return c.description;
        return {};
    }
    // The id of a line; anything else is taken as an id itself, which the
    // devices then accept or refuse.
    std::string idOf(const std::string& value) const {
        for (const MidiDestination& c : choices)
            if (c.description == value) return c.id;
        return value;
    }
};

// "None", what the devices offer, and the present choice even when its
// device is not there now.
ChoiceList choiceList(const std::vector<MidiDestination>& offered, const std::string& current,
                      const std::string& currentName) {
    ChoiceList list;
    list.choices.push_back({"", kNoneItem});
    list.choices.insert(list.choices.end(), offered.begin(), offered.end());
    if (!current.empty() && list.lineOf(current).empty()) list.choices.push_back({current, currentName});
    return list;
}

struct DialogLists {
    std::vector<ChoiceList> outputs;
    ChoiceList input;
};

DialogLists buildLists() {
    DialogLists lists;
    const std::vector<MidiDestination> destinations = engListMidiDestinations();
    for (int port = 0; port < kPortCount; ++port) {
        const std::string current = engGetPortDestination(port);
        lists.outputs.push_back(choiceList(destinations, current, current + " (not available)"));
    }
    const std::string input = engGetInputSource(0);
    lists.input = choiceList(engListMidiSources(), input, input + " (not available)");
    return lists;
}

DialogRequest buildRequest(const DialogLists& lists) {
    DialogRequest request{kDialogName, {}};
    for (int port = 0; port < kPortCount; ++port) {
        const std::string name = controlName(kFirstOutputControl + port);
        const ChoiceList& list = lists.outputs[size_t(port)];
        request.values[name] = list.lineOf(engGetPortDestination(port));
        request.values[name + ".items"] = list.items();
    }
    const std::string name = controlName(kInputControl);
    request.values[name] = lists.input.lineOf(engGetInputSource(0));
    request.values[name + ".items"] = lists.input.items();
    return request;
}

std::optional<std::string> chosen(const DialogResult& result, int control, const ChoiceList& list) {
    const auto value = result.values.find(controlName(control));
    if (value == result.values.end()) return std::nullopt;
    return list.idOf(value->second);
}

// A failed write is shown once by the settings module.
void saveChoice(const std::string& key, const std::string& id) {
    writeProfileString(kSection, key, id, engineProfilePath());
}

// Applies what the dialog ended with; true when something changed.
bool applyChoices(const DialogResult& result, const DialogLists& lists) {
    bool changed = false;
    for (int port = 0; port < kPortCount; ++port) {
        const auto id = chosen(result, kFirstOutputControl + port, lists.outputs[size_t(port)]);
        if (!id || *id == engGetPortDestination(port)) continue;
        if (!engSetPortDestination(port, *id)) {
            showError("Port " + std::to_string(port + 1) + ": the MIDI device " + *id + " cannot be opened.");
            continue;
        }
        saveChoice(outputKey(port), *id);
        changed = true;
    }
    const auto input = chosen(result, kInputControl, lists.input);
    if (!input || *input == engGetInputSource(0)) return changed;
    if (!engSetInputSource(0, *input)) {
        showError("MIDI In: the MIDI input " + *input + " cannot be opened.");
        return changed;
    }
    saveChoice(inputKey(0), *input);
    return true;
}

void reportProblems() {
    for (const std::string& problem : engMidiBackendProblems()) std::fprintf(stderr, "Lumeno: %s\n", problem.c_str());
}

}  // namespace

int runMidiDevicesCommand() {
    try {
        const DialogLists lists = buildLists();
        const DialogResult result = uiHost().runDialog(buildRequest(lists));
        if (result.result != kAnswerOk) return 2;
        const bool changed = applyChoices(result, lists);
        // The user has just chosen: what went wrong is shown, not only logged.
        for (const std::string& problem : engMidiBackendProblems()) showError(problem);
        if (!changed) return 2;
    } catch (const std::bad_alloc&) {
        showError(kTextOutOfMemory);
        return 0;
    }
    // The song itself did not change: what it had unsaved stays, no more.
    SongContext& ctx = songContext();
    const bool hadChanges = ctx.changeCount != 0;
    broadcastSongChange(0, CHG_TRACK_PARAMS, -1);
    broadcastSongChange(0, CHG_EVENTS, -1);
    if (!hadChanges && ctx.changeCount != 0) clearSongChanged();
    return 3;
}

void loadMidiDeviceSettings() {
    const IniFile profile(engineProfilePath());
    for (int port = 0; port < kPortCount; ++port)
        if (const auto id = profile.readString(kSection, outputKey(port))) engSetPortDestination(port, *id);
    if (const auto id = profile.readString(kSection, inputKey(0))) engSetInputSource(0, *id);
    if (const auto font = profile.readString(kSection, "SoundFont"); font && !font->empty())
        if (!engSetSynthSoundFont(*font))
            std::fprintf(stderr, "Lumeno: the SoundFont %s is not there; the usual one is used\n", font->c_str());
    if (const auto render = profile.readString(kSection, "RenderFile")) engSetSynthRenderFile(*render);
}

int openMidiDevices() {
    const int result = engStartMidiDevices();
    reportProblems();
    return result;
}
