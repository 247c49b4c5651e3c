/*
 * Checks the whole way of a command: whether it is enabled, who runs it and which number is
 * current meanwhile. Commands run either through a handler registered in the builtin table or
 * through an action of the frame, and they arrive from menus, accelerators or MXL calls, each with
 * its own checks. A recording handler and a logging frame capture every call together with the
 * current command. Handlers, frame, help flag and song context are shared state, so the fixture
 * resets them around each test. The end covers menu graying, help texts and dialog titles.
 */
#include "core/command_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/song_context.h"
#include "song_fixture.h"

namespace {

// ---- fakes ----------------------------------------------------------------------

struct HandlerCall {
    int callLength;
    uint16_t reserved;
    MxlValue* result;
    MxlContext* context;
    MxlList* arguments;
    int16_t current;   // the current command while the handler ran
};

// Lives at namespace level because a handler is a plain function with no place for test data. The
// fixture's reset empties it.
std::vector<HandlerCall> handlerCalls;
std::function<void()> insideHandler;

// Records the current command while it is still set, since it is restored once the handler
// returns. Handing back the result pointer lets a test see that runBuiltin passes the handler's
// value on.
MxlValue* recordingHandler(int callLength, uint16_t reserved, MxlValue* result,
                           MxlContext* context, MxlList* arguments) {
    handlerCalls.push_back({callLength, reserved, result, context, arguments, currentCommand()});
    if (insideHandler) insideHandler();
    return result;
}

MxlValue* throwingHandler(int, uint16_t, MxlValue*, MxlContext*, MxlList*) {
    throw std::runtime_error("the work failed");
}

// Every action it performs is logged as "name [argument] @current command".
class FakeFrame : public FrameActions {
public:
    std::vector<std::string> log;
    std::set<FrameAction> missing;                   // actions this frame does not have
    // Lets a test alter the state at the moment it is gathered, so it has an effect only where the
    // code asks this frame for its state.
    std::function<void(EnablingState&)> onFill;
    // Runs inside runMxlProgram and plays the part of the program, which may call other commands.
    std::function<void()> onRunMxlProgram;
    // Answers for every view number alike.
    ViewPresence presence = ViewPresence::Absent;

    // A fresh fake has every action, and a test takes away those it names in missing.
    bool provides(FrameAction action) const override { return missing.count(action) == 0; }
    void fillEnablingState(EnablingState& state) const override {
        if (onFill) onFill(state);
    }
    void beep() override { note("beep"); }
    void openHelpTopic(int topic) override { note("openHelpTopic " + std::to_string(topic)); }

    void exitProgram() override { note("exitProgram"); }
    void showAbout() override { note("showAbout"); }
    void openRecentFile(int index) override { note("openRecentFile " + std::to_string(index)); }
    void showFileInfo() override { note("showFileInfo"); }
    void startTool() override { note("startTool"); }
    void play() override { note("play"); }
    void record() override { note("record"); }
    void rewind() override { note("rewind"); }
    void stepRecord() override { note("stepRecord"); }
    void recordMode() override { note("recordMode"); }
    void rejectLoopTake() override { note("rejectLoopTake"); }
    void autoShuttle() override { note("autoShuttle"); }
    void updatePatchCache() override { note("updatePatchCache"); }
    void panic() override { note("panic"); }
    void virtualPiano() override { note("virtualPiano"); }
    void markCommand(int16_t n) override { note("markCommand " + std::to_string(n)); }
    void goToCommand(int16_t n) override { note("goToCommand " + std::to_string(n)); }
    void undo() override { note("undo"); }
    void redo() override { note("redo"); }
    void undoHistory() override { note("undoHistory"); }
    void runMxlProgram() override {
        note("runMxlProgram");
        if (onRunMxlProgram) onRunMxlProgram();
    }
    void openEventList() override { note("openEventList"); }
    void openPianoRoll() override { note("openPianoRoll"); }
    void openStaff() override { note("openStaff"); }
    void openControllers() override { note("openControllers"); }
    ViewPresence viewPresence(int16_t) const override { return presence; }
    void restoreView(int16_t n) override { note("restoreView " + std::to_string(n)); }
    void activateView(int16_t n) override { note("activateView " + std::to_string(n)); }
    void createView(int16_t n) override { note("createView " + std::to_string(n)); }
    void toggleAutoActivate() override { note("toggleAutoActivate"); }
    void toggleDosViewKeys() override { note("toggleDosViewKeys"); }
    void dosViewKey(int16_t n) override { note("dosViewKey " + std::to_string(n)); }
    void toggleRememberLayout() override { note("toggleRememberLayout"); }
    void insertBankPatch() override { note("insertBankPatch"); }
    void insertWaveFile() override { note("insertWaveFile"); }
    void insertTempo() override { note("insertTempo"); }
    void insertMeterKey() override { note("insertMeterKey"); }
    void insertTempoSeries() override { note("insertTempoSeries"); }
    void killTracks() override { note("killTracks"); }
    void wipeTracks() override { note("wipeTracks"); }
    void sortTracks() override { note("sortTracks"); }
    void soloTrack() override { note("soloTrack"); }
    void unsoloTracks() override { note("unsoloTracks"); }
    void tile(bool columns) override { note(columns ? "tile columns" : "tile rows"); }
    void cascade() override { note("cascade"); }
    void closeAll() override { note("closeAll"); }
    void arrangeIcons() override { note("arrangeIcons"); }
    void minimizeAll() override { note("minimizeAll"); }
    void clockSettings() override { note("clockSettings"); }
    void timebaseSettings() override { note("timebaseSettings"); }
    void recordFilterSettings() override { note("recordFilterSettings"); }
    void channelTableSettings() override { note("channelTableSettings"); }
    void timeFormatSettings() override { note("timeFormatSettings"); }
    void autoSaveSettings() override { note("autoSaveSettings"); }
    void midiDevicesSettings() override { note("midiDevicesSettings"); }
    void instrumentSettings() override { note("instrumentSettings"); }
    void initializationFiles() override { note("initializationFiles"); }
    void colorSettings() override { note("colorSettings"); }
    void help(int16_t n) override { note("help " + std::to_string(n)); }
    void defaultMdiCommand(int16_t n) override { note("defaultMdiCommand " + std::to_string(n)); }

private:
    // Reads the current command at the time of the call. An ending of @0 therefore proves that the
    // action ran outside any command, as beeps and help topics do.
    void note(const std::string& what) {
        log.push_back(what + " @" + std::to_string(currentCommand()));
    }
};

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Runs before and after each test, so neither leftovers of other tests nor this one's settings
    // leak. Removing the frame pointer in TearDown matters because the fake is a member and dies
    // with the fixture.
    void reset() {
        clearCommandHandlers();
        handlerCalls.clear();
        insideHandler = nullptr;
        setFrameActions(nullptr);
        setMenuHelpFlag(false);
        songContext() = SongContext{};
    }

    // Affects accelerator commands and gathered states. A command from the menu runs without
    // asking for the state.
    void whilePlaying() {
        frame.onFill = [](EnablingState& s) { s.playing = true; };
    }

    FakeFrame frame;
};

using Strings = std::vector<std::string>;

// ---- current command ---------------------------------------------------------------

TEST_F(DispatchTest, CurrentCommandScopesNestAndUnwind) {
    EXPECT_EQ(currentCommand(), 0);
    {
        // Each scope restores the number it found and not simply 0: the inner one gives back 516
        // even when an exception leaves it, and the outer one gives back 0.
        CurrentCommandScope outer(516);
        EXPECT_EQ(currentCommand(), 516);
        try {
            CurrentCommandScope inner(504);
            EXPECT_EQ(currentCommand(), 504);
            throw std::runtime_error("out");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(currentCommand(), 516);
    }
    EXPECT_EQ(currentCommand(), 0);
}

// ---- enabling rules ------------------------------------------------------------------

struct EnablingCase {
    const char* name;
    int16_t commandId;
    // Fields a case does not name keep their defaults, which mean idle, an empty clipboard,
    // nothing to undo and every command built.
    EnablingState state;
    bool enabled;
};

class EnablingRules : public ::testing::TestWithParam<EnablingCase> {};

TEST_P(EnablingRules, Apply) {
    const EnablingCase& c = GetParam();
    EXPECT_EQ(commandEnabled(c.commandId, c.state), c.enabled);
}

// Refuses a single number, so the case for 664 can show that its neighbour is unaffected.
bool onlyCommand665Missing(int16_t n) { return n != 665; }

// Cases come in pairs or groups around one condition, so a failing name points to the rule that
// moved. For instance, 506 is enabled once the clipboard has content, yet playback refuses the
// paste even then. A missing implementation outweighs every other condition, including the
// exception that keeps 210 available under a dialog.
INSTANTIATE_TEST_SUITE_P(
    States, EnablingRules,
    ::testing::Values(
        // A modal dialog leaves only the virtual piano.
        EnablingCase{"ModalOpenRefused", 102, {.frameDisabled = true}, false},
        EnablingCase{"ModalPlayRefused", 201, {.frameDisabled = true}, false},
        EnablingCase{"ModalHelpRefused", 851, {.frameDisabled = true}, false},
        EnablingCase{"ModalVirtualPiano", 210, {.frameDisabled = true, .playing = true}, true},
        // No command.
        EnablingCase{"Zero", 0, {}, false},
        EnablingCase{"MinusOne", -1, {}, false},
        // Idle only.
        EnablingCase{"OpenIdle", 102, {}, true},
        EnablingCase{"OpenPlaying", 102, {.playing = true}, false},
        EnablingCase{"ExitPlaying", 110, {.playing = true}, false},
        EnablingCase{"RecentFilePlaying", 115, {.playing = true}, false},
        EnablingCase{"StepRecordPlaying", 204, {.playing = true}, false},
        EnablingCase{"GoToTimePlaying", 401, {.playing = true}, false},
        EnablingCase{"CopyPlaying", 504, {.playing = true}, false},
        EnablingCase{"RetrogradePlaying", 512, {.playing = true}, false},
        EnablingCase{"RunMxlPlaying", 516, {.playing = true}, false},
        EnablingCase{"VelocityScalePlaying", 518, {.playing = true}, false},
        EnablingCase{"ArchivePlaying", 653, {.playing = true}, false},
        EnablingCase{"MidiInPlaying", 804, {.playing = true}, false},
        EnablingCase{"ColorsPlaying", 815, {.playing = true}, false},
        EnablingCase{"DeleteTrackPlaying", 871, {.playing = true}, false},
        EnablingCase{"DeleteTrackIdle", 871, {}, true},
        // Neighbours of the idle-only numbers stay available while playing.
        EnablingCase{"GoToFromPlaying", 402, {.playing = true}, true},
        EnablingCase{"TransposePlaying", 513, {.playing = true}, true},
        EnablingCase{"TrackNamePlaying", 651, {.playing = true}, true},
        EnablingCase{"MidiThruPlaying", 805, {.playing = true}, true},
        EnablingCase{"InstrumentsPlaying", 812, {.playing = true}, true},
        // Reject Loop Take.
        EnablingCase{"RejectIdleArmed", 206, {.autoShuttleArmed = true}, false},
        EnablingCase{"RejectPlayingArmed", 206, {.playing = true, .autoShuttleArmed = true}, true},
        EnablingCase{"RejectPlayingUnarmed", 206, {.playing = true}, false},
        // Update Patch Cache.
        EnablingCase{"PatchCacheNeeded", 208, {.playing = true, .patchesNeedCaching = true}, true},
        EnablingCase{"PatchCacheNotNeeded", 208, {}, false},
        // Undo, Redo, History.
        EnablingCase{"UndoPlaying", 501, {.playing = true, .canUndo = true}, true},
        EnablingCase{"UndoNothing", 501, {.canRedo = true}, false},
        EnablingCase{"RedoAvailable", 502, {.canRedo = true}, true},
        EnablingCase{"RedoNothing", 502, {.canUndo = true}, false},
        EnablingCase{"HistoryRedoOnly", 503, {.canRedo = true}, true},
        EnablingCase{"HistoryPlaying", 503, {.playing = true, .canUndo = true}, false},
        EnablingCase{"HistoryNothing", 503, {}, false},
        // Paste.
        EnablingCase{"PasteClipboard", 506, {.clipboardEmpty = false}, true},
        EnablingCase{"PasteEmptyClipboard", 507, {}, false},
        EnablingCase{"PastePlaying", 507, {.playing = true, .clipboardEmpty = false}, false},
        // Clone.
        EnablingCase{"CloneTrack", 665, {.currentTrackExists = true}, true},
        EnablingCase{"CloneNoTrack", 665, {.scopeHasData = true}, false},
        EnablingCase{"ClonePlaying", 665, {.playing = true, .currentTrackExists = true}, false},
        // Kill, Wipe, Sort.
        EnablingCase{"KillData", 666, {.scopeHasData = true}, true},
        EnablingCase{"WipeNoData", 667, {.currentTrackExists = false}, false},
        EnablingCase{"SortPlaying", 668, {.playing = true, .scopeHasData = true}, false},
        // Solo and Un-Solo.
        EnablingCase{"UnSoloActive", 670, {.playing = true, .soloActive = true}, true},
        EnablingCase{"UnSoloInactive", 670, {}, false},
        EnablingCase{"SoloAlways", 669, {.playing = true}, true},
        // Everything else.
        EnablingCase{"PlayPlaying", 201, {.playing = true}, true},
        EnablingCase{"AboutPlaying", 111, {.playing = true}, true},
        EnablingCase{"FromNowPlaying", 303, {.playing = true}, true},
        EnablingCase{"TempoViewPlaying", 556, {.playing = true}, true},
        EnablingCase{"WindowListPlaying", 750, {.playing = true}, true},
        EnablingCase{"HelpPlaying", 859, {.playing = true}, true},
        // Work that does not exist yet.
        EnablingCase{"NotBuilt", 665, {.currentTrackExists = true, .isBuilt = onlyCommand665Missing},
                     false},
        EnablingCase{"NotBuiltModalPiano", 210,
                     {.frameDisabled = true, .isBuilt = [](int16_t) { return false; }}, false},
        EnablingCase{"BuiltNeighbour", 664, {.isBuilt = onlyCommand665Missing}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- state gathering -------------------------------------------------------------------

class SongEnablingTest : public SongFixture {};

// Starts with a bare context, where each condition is false and the clipboard is empty, and then
// changes the sources one by one.
TEST_F(SongEnablingTest, ReadsTheSongContext) {
    EnablingState s = songEnablingState();
    EXPECT_FALSE(s.playing);
    EXPECT_TRUE(s.clipboardEmpty);
    EXPECT_FALSE(s.currentTrackExists);
    EXPECT_FALSE(s.scopeHasData);
    EXPECT_FALSE(s.autoShuttleArmed);

    ctx().playing = true;
    ctx().clipboardSong = engNewSong(0);
    // Number 2 is current but no such track exists yet, while track 8 exists and is selected. This
    // separates the two conditions: the scope has data although the current track is missing,
    // until addTrack(2) below supplies it.
    ctx().trackViewSelection.currentTrack = 2;
    addTrack(8);
    ctx().trackViewSelection.selected[8] = 1;
    s = songEnablingState();
    EXPECT_TRUE(s.playing);
    EXPECT_FALSE(s.clipboardEmpty);
    EXPECT_FALSE(s.currentTrackExists);
    EXPECT_TRUE(s.scopeHasData);

    addTrack(2);
    EXPECT_TRUE(songEnablingState().currentTrackExists);
}

TEST_F(SongEnablingTest, AutoShuttleNeedsAllThreeParameters) {
    // Two of the three parameters are not enough, and clearing any tested one again disarms it:
    // with 23 back at 0 the flag falls although 24 and 25 are still set.
    engSetSongParam(ctx().song, 23, 1);
    engSetSongParam(ctx().song, 24, 1);
    EXPECT_FALSE(songEnablingState().autoShuttleArmed);
    engSetSongParam(ctx().song, 25, 1);
    EXPECT_TRUE(songEnablingState().autoShuttleArmed);
    engSetSongParam(ctx().song, 23, 0);
    EXPECT_FALSE(songEnablingState().autoShuttleArmed);
}

TEST_F(DispatchTest, CurrentStateAddsTheFramesPartAndItsBuiltCommands) {
    frame.onFill = [](EnablingState& s) { s.canUndo = true; };
    frame.missing = {FrameAction::Play};
    setCommandHandler("FileOpen", recordingHandler);
    setFrameActions(&frame);

    // The state merges the frame's own fields with a built check. Command 102 passes through its
    // handler, 101 has none, 201 lacks the frame action, and 501 needs both the action and the
    // canUndo that the frame filled in.
    const EnablingState s = currentEnablingState();
    EXPECT_TRUE(s.canUndo);
    EXPECT_TRUE(commandEnabled(102, s));
    EXPECT_FALSE(commandEnabled(101, s));   // no handler
    EXPECT_FALSE(commandEnabled(201, s));   // the frame cannot play
    EXPECT_TRUE(commandEnabled(202, s));
    EXPECT_TRUE(commandEnabled(501, s));
}

TEST_F(DispatchTest, WithoutFrameOnlyRegisteredHandlersAreBuilt) {
    setCommandHandler("FileOpen", recordingHandler);
    // An explicit null means no frame, so commands such as 201 and 111, which only a frame can
    // perform, count as not built.
    const EnablingState s = currentEnablingState(nullptr);
    EXPECT_TRUE(commandEnabled(102, s));
    EXPECT_FALSE(commandEnabled(201, s));
    EXPECT_FALSE(commandEnabled(111, s));
}

TEST_F(DispatchTest, CommandBuiltAsksTheTableOrTheFrame) {
    // Number 750 has no action of its own and falls to DefaultMdi, so taking that away makes it
    // unbuilt. Number 110 keeps its action and stays built.
    frame.missing = {FrameAction::About, FrameAction::DefaultMdi};
    // Registers by command number, where other tests use the entry name.
    setCommandHandler(int16_t{653}, recordingHandler);
    EXPECT_TRUE(commandBuilt(653, &frame));
    EXPECT_FALSE(commandBuilt(654, &frame));   // a table command: the frame cannot stand in
    EXPECT_TRUE(commandBuilt(201, &frame));
    EXPECT_FALSE(commandBuilt(111, &frame));
    EXPECT_TRUE(commandBuilt(110, &frame));
    EXPECT_FALSE(commandBuilt(750, &frame));
    EXPECT_FALSE(commandBuilt(0, &frame));
    EXPECT_TRUE(commandBuilt(653, nullptr));
    EXPECT_FALSE(commandBuilt(201, nullptr));
}

// ---- MXL checks --------------------------------------------------------------------------

struct MxlCheckCase {
    const char* name;
    const char* entry;
    // Counts the arguments alone: Play passes with 0 and fails with 1.
    int argumentCount;
    bool perEventActive;
    // Tells whether a handler is put in place before the check. An entry that the frame runs needs
    // none.
    bool registered;
    EnablingState state;
    int error;
};

class MxlChecks : public ::testing::TestWithParam<MxlCheckCase> {
protected:
    // This fixture does not share DispatchTest's reset, so it clears the handler table itself.
    void TearDown() override { clearCommandHandlers(); }
};

TEST_P(MxlChecks, GiveTheErrorToRaise) {
    const MxlCheckCase& c = GetParam();
    clearCommandHandlers();
    if (c.registered) {
        ASSERT_TRUE(setCommandHandler(c.entry, recordingHandler));
    }
    const BuiltinEntry* entry = findBuiltinByName(c.entry);
    ASSERT_NE(entry, nullptr);
    // Gives the first error in a fixed order: argument count, then missing work, then use inside a
    // per-event body, then a disabled command. A result of 0 allows the call.
    EXPECT_EQ(checkMxlCall(*entry, c.argumentCount, c.perEventActive, c.state), c.error);
}

bool nothingBuilt(int16_t) { return false; }

// Several rows break more than one rule to fix the order. While with three arguments, in a
// per-event body and during playback, gives 3 for the count, and FileOpen in such a body during
// playback gives 16 and not 24. Entries without a command number, such as if, skip the per-event
// and enabling rules, so they return 0 even when nothing counts as built.
INSTANTIATE_TEST_SUITE_P(
    Calls, MxlChecks,
    ::testing::Values(
        MxlCheckCase{"FixedCountShort", "while", 1, false, true, {}, 3},
        MxlCheckCase{"FixedCountExact", "while", 2, false, true, {}, 0},
        MxlCheckCase{"ZeroCountGivenOne", "FileSave", 1, false, true, {}, 3},
        MxlCheckCase{"AnyCount", "FileOpen", 5, false, true, {}, 0},
        MxlCheckCase{"PlayTakesNone", "Play", 1, false, false, {}, 3},
        MxlCheckCase{"CountBeforeEverything", "while", 3, true, false, {.playing = true}, 3},
        MxlCheckCase{"LanguageWithoutHandler", "while", 2, false, false, {}, 18},
        MxlCheckCase{"NoWorkBeforePerEvent", "TrackSelect", 2, true, false, {}, 18},
        MxlCheckCase{"PlayNeedsNoHandler", "Play", 0, false, false, {}, 0},
        MxlCheckCase{"CommandInPerEventBody", "FileOpen", 0, true, true, {}, 16},
        MxlCheckCase{"PlayInPerEventBody", "Play", 0, true, false, {}, 16},
        MxlCheckCase{"PerEventBeforeDisabled", "FileOpen", 1, true, true, {.playing = true}, 16},
        MxlCheckCase{"LanguageInPerEventBody", "if", 3, true, true, {}, 0},
        MxlCheckCase{"CommandZeroInPerEventBody", "TrackSelect", 2, true, true, {}, 0},
        MxlCheckCase{"DisabledWhilePlaying", "FileOpen", 1, false, true, {.playing = true}, 24},
        MxlCheckCase{"EnabledWhilePlaying", "EditTranspose", 1, false, true, {.playing = true}, 0},
        MxlCheckCase{"PasteWithEmptyClipboard", "EditPaste", 0, false, true, {}, 24},
        MxlCheckCase{"NotBuilt", "EditCopy", 0, false, false, {.isBuilt = nothingBuilt}, 24},
        MxlCheckCase{"LanguageIgnoresBuilt", "if", 2, false, true, {.isBuilt = nothingBuilt}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, SingleChecksAnswerOnlyForThemselves) {
    const BuiltinEntry& open = *findBuiltinByName("FileOpen");
    const BuiltinEntry& save = *findBuiltinByName("FileSave");
    EXPECT_EQ(checkArgumentCount(save, 0), 0);
    EXPECT_EQ(checkArgumentCount(save, 2), kMxlErrorWrongArgCount);
    EXPECT_EQ(checkHasWork(open), 0);   // a command without handler is disabled, not missing
    EXPECT_EQ(checkHasWork(*findBuiltinByName("do")), kMxlErrorMiscellaneous);
    EXPECT_EQ(checkCommandAllowed(open, false, {.playing = true}), kMxlErrorCommandDisabled);
    EXPECT_EQ(checkCommandAllowed(open, true, {}), kMxlErrorNotInPerEventBody);
    // Entries without a command number pass here whatever the state is, even in a per-event body
    // with the frame disabled.
    EXPECT_EQ(checkCommandAllowed(*findBuiltinByName("do"), true, {.frameDisabled = true}), 0);
}

TEST_F(DispatchTest, UnregisteredCommandIsDisabledForMxl) {
    setFrameActions(&frame);
    // A command entry without a handler gives the disabled error, whereas a language entry such as
    // do gives the miscellaneous one. Registering the handler is enough to clear it.
    EXPECT_EQ(checkMxlCall(*findBuiltinByName("EditCopy"), 0, false, currentEnablingState()),
              kMxlErrorCommandDisabled);
    setCommandHandler("EditCopy", recordingHandler);
    EXPECT_EQ(checkMxlCall(*findBuiltinByName("EditCopy"), 0, false, currentEnablingState()), 0);
}

// ---- running an entry for MXL ---------------------------------------------------------------

TEST_F(DispatchTest, RunBuiltinPassesTheCallAndMakesTheCommandCurrent) {
    setCommandHandler("FileOpen", recordingHandler);
    // Three separate variables supply distinct addresses. The handler only records the pointers,
    // so what they point to is never read as MXL data.
    int resultSlot = 0, scope = 0, elements = 0;
    auto* result = reinterpret_cast<MxlValue*>(&resultSlot);
    auto* context = reinterpret_cast<MxlContext*>(&scope);
    auto* arguments = reinterpret_cast<MxlList*>(&elements);

    EXPECT_EQ(runBuiltin(*findBuiltinByName("FileOpen"), 2, result, context, arguments), result);
    ASSERT_EQ(handlerCalls.size(), 1u);
    const HandlerCall& call = handlerCalls[0];
    EXPECT_EQ(call.callLength, 2);
    EXPECT_EQ(call.reserved, 0);
    EXPECT_EQ(call.result, result);
    EXPECT_EQ(call.context, context);
    EXPECT_EQ(call.arguments, arguments);
    // The handler sees 102 as current, and the number is back at 0 once runBuiltin returns.
    EXPECT_EQ(call.current, 102);
    EXPECT_EQ(currentCommand(), 0);
}

TEST_F(DispatchTest, LanguageBuiltinLeavesTheCurrentCommand) {
    setCommandHandler("format", recordingHandler);
    // The entry format has no command number, so running it must leave 516 in place. Setting 0
    // instead would make the rest of a running program lose its command.
    CurrentCommandScope running(516);
    runBuiltin(*findBuiltinByName("format"), 3, nullptr, nullptr, nullptr);
    ASSERT_EQ(handlerCalls.size(), 1u);
    EXPECT_EQ(handlerCalls[0].current, 516);
    EXPECT_EQ(currentCommand(), 516);
}

TEST_F(DispatchTest, PlayFromMxlRunsTheFramesCommandAndGivesNil) {
    setFrameActions(&frame);
    int resultSlot = 0;
    // The frame runs Play, so the result slot goes unused and the return value is null even though
    // a slot was offered.
    EXPECT_EQ(runBuiltin(*findBuiltinByName("Play"), 1, reinterpret_cast<MxlValue*>(&resultSlot),
                         nullptr, nullptr),
              nullptr);
    EXPECT_EQ(frame.log, (Strings{"play @201"}));
    EXPECT_EQ(currentCommand(), 0);
}

TEST_F(DispatchTest, PlayFromMxlWithoutFrameDoesNothing) {
    // With no frame installed the call neither fails nor leaves a current command behind.
    EXPECT_EQ(runBuiltin(*findBuiltinByName("Play"), 1, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(currentCommand(), 0);
}

TEST_F(DispatchTest, CommandInsideAnMxlProgramGivesTheProgramBackItsNumber) {
    setFrameActions(&frame);
    setCommandHandler("EditCopy", recordingHandler);
    // The numbers nest: 516 is set by frameCommand, 504 while EditCopy runs, 516 again when
    // runBuiltin returns, and 0 at the end. The check inside the lambda sees the middle step,
    // which is gone once frameCommand has returned.
    frame.onRunMxlProgram = [] {
        runBuiltin(*findBuiltinByName("EditCopy"), 1, nullptr, nullptr, nullptr);
        EXPECT_EQ(currentCommand(), 516);
    };
    frameCommand(516, CommandSource::Menu, frame);
    ASSERT_EQ(handlerCalls.size(), 1u);
    EXPECT_EQ(handlerCalls[0].current, 504);
    EXPECT_EQ(currentCommand(), 0);
}

TEST_F(DispatchTest, ThrowingHandlerStillResetsTheCurrentCommand) {
    setCommandHandler("FileOpen", throwingHandler);
    // The exception must pass through to the caller, and the current command must still be
    // restored on the way. The second call checks the same for the path through the frame.
    EXPECT_THROW(runBuiltin(*findBuiltinByName("FileOpen"), 1, nullptr, nullptr, nullptr),
                 std::runtime_error);
    EXPECT_EQ(currentCommand(), 0);
    EXPECT_THROW(frameCommand(102, CommandSource::Menu, frame), std::runtime_error);
    EXPECT_EQ(currentCommand(), 0);
}

// ---- the frame's command procedure ---------------------------------------------------------

TEST_F(DispatchTest, TableCommandsRunTheirHandlerOnTheMenuPath) {
    std::vector<int16_t> numbers;
    for (const BuiltinEntry& entry : builtinTable()) {
        // Leaves out entries without a command number, which no menu can call, and those that the
        // frame performs itself.
        if (entry.commandId == 0 || entry.runByFrame) continue;
        ASSERT_TRUE(setCommandHandler(entry.name, recordingHandler));
        numbers.push_back(entry.commandId);
    }
    for (int16_t n : numbers) {
        SCOPED_TRACE(n);
        handlerCalls.clear();
        // The menu source skips the enabling check, so every entry runs here, even a paste while
        // the clipboard is empty.
        frameCommand(n, CommandSource::Menu, frame);
        ASSERT_EQ(handlerCalls.size(), 1u);
        const HandlerCall& call = handlerCalls[0];
        // On the menu path the handler gets a call length of 1 and null pointers, so a handler
        // must not assume a context or arguments.
        EXPECT_EQ(call.callLength, 1);
        EXPECT_EQ(call.result, nullptr);
        EXPECT_EQ(call.context, nullptr);
        EXPECT_EQ(call.arguments, nullptr);
        EXPECT_EQ(call.current, n);
        EXPECT_EQ(currentCommand(), 0);
    }
    // An empty log shows that no table command reached a frame action and that none was refused
    // with a beep.
    EXPECT_TRUE(frame.log.empty());
}

TEST_F(DispatchTest, FrameRoutesAndTableAgree) {
    // Two separate sources decide who runs a number: the routing function and the builtin table.
    // Scanning 1 to 999 catches a number added to one and not the other, which would otherwise
    // leave a command without its handler or bypass it.
    for (int n = 1; n < 1000; ++n) {
        const int16_t id = static_cast<int16_t>(n);
        const BuiltinEntry* entry = findBuiltinByCommand(id);
        const bool tableRuns = entry && !entry->runByFrame;
        EXPECT_EQ(frameActionFor(id) == FrameAction::TableHandler, tableRuns) << n;
    }
    EXPECT_EQ(frameActionFor(201), FrameAction::Play);
    EXPECT_EQ(frameActionFor(202), FrameAction::Record);
    EXPECT_EQ(frameActionFor(203), FrameAction::Rewind);
}

struct RouteCase {
    int16_t commandId;
    // The complete log entry, including the command that was current during the action.
    const char* logged;
};

TEST_F(DispatchTest, FrameCommandsReachTheirAction) {
    // Ranges are tested at their ends where one action serves several numbers. Recent files pass
    // an index counted from 112, so 115 gives 3, while mark, go-to, view-key and help actions pass
    // the command number itself.
    const RouteCase cases[] = {
        {110, "exitProgram @110"},          {111, "showAbout @111"},
        {112, "openRecentFile 0 @112"},     {115, "openRecentFile 3 @115"},
        {116, "showFileInfo @116"},         {199, "startTool @199"},
        {201, "play @201"},                 {202, "record @202"},
        {203, "rewind @203"},               {204, "stepRecord @204"},
        {205, "recordMode @205"},           {206, "rejectLoopTake @206"},
        {207, "autoShuttle @207"},          {208, "updatePatchCache @208"},
        {209, "panic @209"},                {210, "virtualPiano @210"},
        {301, "markCommand 301 @301"},      {308, "markCommand 308 @308"},
        {401, "goToCommand 401 @401"},      {407, "goToCommand 407 @407"},
        {501, "undo @501"},                 {502, "redo @502"},
        {503, "undoHistory @503"},          {516, "runMxlProgram @516"},
        {552, "openEventList @552"},        {553, "openPianoRoll @553"},
        {554, "openStaff @554"},            {555, "openControllers @555"},
        {565, "toggleAutoActivate @565"},   {566, "toggleDosViewKeys @566"},
        {567, "dosViewKey 567 @567"},       {570, "dosViewKey 570 @570"},
        {571, "toggleRememberLayout @571"}, {601, "insertBankPatch @601"},
        {602, "insertWaveFile @602"},       {603, "insertTempo @603"},
        {604, "insertMeterKey @604"},       {606, "insertTempoSeries @606"},
        {666, "killTracks @666"},           {667, "wipeTracks @667"},
        {668, "sortTracks @668"},           {669, "soloTrack @669"},
        {670, "unsoloTracks @670"},         {720, "tile rows @720"},
        {721, "tile columns @721"},         {722, "cascade @722"},
        {723, "closeAll @723"},             {724, "arrangeIcons @724"},
        {725, "minimizeAll @725"},          {801, "clockSettings @801"},
        {803, "timebaseSettings @803"},     {807, "recordFilterSettings @807"},
        {808, "channelTableSettings @808"}, {809, "timeFormatSettings @809"},
        {810, "autoSaveSettings @810"},     {811, "midiDevicesSettings @811"},
        {812, "instrumentSettings @812"},   {814, "initializationFiles @814"},
        {815, "colorSettings @815"},        {851, "help 851 @851"},
        {859, "help 859 @859"},
        // Unknown numbers go to the MDI default, outside every command.
        {750, "defaultMdiCommand 750 @0"},  {799, "defaultMdiCommand 799 @0"},
        {517, "defaultMdiCommand 517 @0"},  {560, "defaultMdiCommand 560 @0"},
        {870, "defaultMdiCommand 870 @0"},
    };
    for (const RouteCase& c : cases) {
        frame.log.clear();
        frameCommand(c.commandId, CommandSource::Menu, frame);
        // Comparing the whole log also shows that a command causes exactly one action.
        EXPECT_EQ(frame.log, (Strings{c.logged})) << c.commandId;
        EXPECT_EQ(currentCommand(), 0);
    }
}

TEST_F(DispatchTest, SingleInstanceViewIsRestoredActivatedOrCreated) {
    const std::pair<ViewPresence, const char*> cases[] = {
        {ViewPresence::Iconic, "restoreView"},
        {ViewPresence::Shown, "activateView"},
        {ViewPresence::Absent, "createView"},
    };
    // The state of the window picks the action: an iconic one is restored, a visible one activated
    // and a missing one created. Number 560 is absent from the list because it goes to the MDI
    // default.
    for (const auto& [presence, action] : cases)
        for (int16_t n : {556, 557, 558, 559, 561}) {
            frame.presence = presence;
            frame.log.clear();
            frameCommand(n, CommandSource::Menu, frame);
            const std::string number = std::to_string(n);
            EXPECT_EQ(frame.log, (Strings{std::string(action) + " " + number + " @" + number}));
        }
}

TEST_F(DispatchTest, MenuHelpFlagOpensTheTopicInstead) {
    setCommandHandler("FileOpen", recordingHandler);
    // While playing, 102 from an accelerator would beep. Getting the help topic instead shows that
    // the flag is looked at before the enabling rules.
    whilePlaying();
    setMenuHelpFlag(true);
    frameCommand(102, CommandSource::Accelerator, frame);
    EXPECT_EQ(frame.log, (Strings{"openHelpTopic 102 @0"}));
    EXPECT_TRUE(handlerCalls.empty());
    // The flag serves for one command only, so the second call below runs the handler as usual.
    EXPECT_FALSE(menuHelpFlag());

    // Playback is switched off again for the second call.
    frame.onFill = nullptr;
    frameCommand(102, CommandSource::Menu, frame);
    EXPECT_EQ(handlerCalls.size(), 1u);
}

TEST_F(DispatchTest, DisabledAcceleratorCommandBeeps) {
    setCommandHandler("FileOpen", recordingHandler);
    whilePlaying();
    frameCommand(102, CommandSource::Accelerator, frame);
    // The refusal happens before the command becomes current, hence @0. The same number in the
    // same state then runs from the menu, so the source alone makes the difference.
    EXPECT_EQ(frame.log, (Strings{"beep @0"}));
    EXPECT_TRUE(handlerCalls.empty());
    // From the menu the frame trusts the graying.
    frameCommand(102, CommandSource::Menu, frame);
    EXPECT_EQ(handlerCalls.size(), 1u);
}

TEST_F(DispatchTest, EnabledAcceleratorCommandRuns) {
    // Needs no setup, because the fake frame has every action and the idle state allows 201.
    frameCommand(201, CommandSource::Accelerator, frame);
    EXPECT_EQ(frame.log, (Strings{"play @201"}));
}

TEST_F(DispatchTest, CommandWithoutItsWorkBeeps) {
    frame.missing = {FrameAction::Undo, FrameAction::DefaultMdi};
    // One number for each way of lacking work: 102 has no handler, 501 no frame action and 750 no
    // MDI default. The beep comes even from the menu, which skips the enabling rules but not this
    // check.
    for (int16_t n : {102, 501, 750}) {
        frame.log.clear();
        frameCommand(n, CommandSource::Menu, frame);
        EXPECT_EQ(frame.log, (Strings{"beep @0"})) << n;
    }
}

// ---- menus -------------------------------------------------------------------------------------

MenuItem command(int16_t n) { return MenuItem{n, {}}; }
// Has neither a number nor items, and that is how a separator differs from a command and from a
// submenu.
MenuItem separator() { return MenuItem{}; }
MenuItem subMenu(std::vector<MenuItem> items) { return MenuItem{0, std::move(items)}; }

TEST_F(DispatchTest, SubMenuIsEnabledWhenOneItemIs) {
    // Both commands are idle-only, so playback grays the whole submenu. One built item is enough
    // to keep it open.
    const MenuItem fit = subMenu({command(514), command(515)});
    EXPECT_TRUE(menuItemEnabled(fit, {}));
    EXPECT_FALSE(menuItemEnabled(fit, {.playing = true}));
    EXPECT_TRUE(menuItemEnabled(fit, {.isBuilt = [](int16_t n) { return n == 515; }}));
    EXPECT_FALSE(menuItemEnabled(fit, {.isBuilt = [](int16_t) { return false; }}));

    // Name is available while playing, Archive and Loop are not.
    const MenuItem parameter = subMenu({command(651), command(653), command(654)});
    EXPECT_TRUE(menuItemEnabled(parameter, {.playing = true}));

    // The rule applies at every depth: the inner submenu decides, and the separators around it add
    // nothing.
    const MenuItem nested = subMenu({separator(), subMenu({command(514)}), separator()});
    EXPECT_TRUE(menuItemEnabled(nested, {}));
    EXPECT_FALSE(menuItemEnabled(nested, {.playing = true}));

    // A separator counts as disabled, so a submenu holding only separators is disabled too.
    EXPECT_FALSE(menuItemEnabled(separator(), {}));
    EXPECT_FALSE(menuItemEnabled(subMenu({separator()}), {}));
}

TEST_F(DispatchTest, CommandItemFollowsTheRules) {
    // A single item follows commandEnabled directly: 201 stays available during playback and 104
    // does not.
    EXPECT_TRUE(menuItemEnabled(command(201), {.playing = true}));
    EXPECT_FALSE(menuItemEnabled(command(104), {.playing = true}));
}

TEST_F(DispatchTest, ViewSystemMenuCloseOnlyWhenIdle) {
    // Closing a view from its system menu is refused during playback, like the idle-only commands.
    EXPECT_TRUE(viewSystemMenuCloseEnabled({}));
    EXPECT_FALSE(viewSystemMenuCloseEnabled({.playing = true}));
}

TEST_F(DispatchTest, DropDownHelpFollowsTheMenuBar) {
    // The array index is the position in the menu bar. With the second argument true, each menu
    // sits one place further right, so position 3 gives 550 where it would otherwise give 600.
    const int texts[] = {100, 500, 550, 600, 200, 300, 400, 650, 800, 700, 850};
    for (int position = 0; position < 11; ++position) {
        EXPECT_EQ(dropDownHelpText(position, false), texts[position]) << position;
        EXPECT_EQ(dropDownHelpText(position + 1, true), texts[position]) << position;
    }
    // The extra place at the left has no text of its own. Positions before the first or after the
    // last menu also get the empty line and must not index out of range.
    EXPECT_EQ(dropDownHelpText(0, true), kMenuHelpEmptyLine);
    EXPECT_EQ(dropDownHelpText(11, false), kMenuHelpEmptyLine);
    EXPECT_EQ(dropDownHelpText(12, true), kMenuHelpEmptyLine);
    EXPECT_EQ(dropDownHelpText(-1, false), kMenuHelpEmptyLine);
}

TEST_F(DispatchTest, CommandHelpIsTheCommandsOwnText) {
    // A command's number is also the number of its text, except where the empty line is given. The
    // rows stand on both sides of each border: 749 and 800 have texts while 750 and 799 do not,
    // and neither 0 nor a negative number has one.
    const std::pair<int16_t, int> cases[] = {
        {101, 101}, {513, 513}, {749, 749}, {750, kMenuHelpEmptyLine},
        {799, kMenuHelpEmptyLine}, {800, 800}, {0, kMenuHelpEmptyLine}, {-1, kMenuHelpEmptyLine},
    };
    for (const auto& [command, text] : cases) EXPECT_EQ(commandHelpText(command), text) << command;
}

TEST_F(DispatchTest, DialogTitleIsTheBareMenuText) {
    // The text ends at a tab or backspace, which introduces the key name. Then each ampersand
    // goes, along with trailing blanks and dots: the first row shrinks to "Open...    " and then
    // to "Open". Blanks inside the title stay.
    const std::pair<const char*, const char*> cases[] = {
        {"&Open...    \bCtrl+O", "Open"},
        {"&Save       \bCtrl+S", "Save"},
        {"Save &As...", "Save As"},
        {"Cu&t...\tCtrl+X", "Cut"},
        {"Paste To &One Track...\tCtrl+Shift+V", "Paste To One Track"},
        {"Series of &Controllers...", "Series of Controllers"},
        {"S&olo\b/", "Solo"},
        {"&Un-Solo\b\\", "Un-Solo"},
        {"Mar&kers", "Markers"},
        {"&About Lumeno...", "About Lumeno"},
        {"", ""},
    };
    for (const auto& [menu, title] : cases) EXPECT_EQ(dialogTitleFromMenuText(menu), title) << menu;
}

TEST_F(DispatchTest, DialogTitleIsCutAt64BytesBetweenCharacters) {
    // The limit counts bytes and not characters, so 70 plain letters shrink to 64.
    EXPECT_EQ(dialogTitleFromMenuText(std::string(70, 'x')), std::string(64, 'x'));
    // "é" is two bytes and would straddle the cut.
    const std::string text = std::string(63, 'x') + "\xC3\xA9" + "yz";
    // The two bytes would fill places 64 and 65. Keeping only the first would leave broken UTF-8,
    // so the whole character goes and 63 bytes remain.
    EXPECT_EQ(dialogTitleFromMenuText(text), std::string(63, 'x'));
    // "&" does not count.
    EXPECT_EQ(dialogTitleFromMenuText("&" + std::string(64, 'x')), std::string(64, 'x'));
}

}   // namespace
