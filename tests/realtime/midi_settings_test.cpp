// The MIDI and timing settings dialogs through scripted answers, and the
// macro paths of their commands.

#include "realtime/midi_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "core/settings.h"
#include "core/text_forms.h"
#include "editing/undo.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "mxl/recorder.h"
#include "mxl/run.h"
#include "realtime/transport_commands.h"
#include "tests/core/song_fixture.h"
#include "tests/mxl/scoped_settings.h"

namespace {

namespace sc = settings_commands;

// Runs the settings commands from the dialog side and from the macro side against one song, with
// temporary settings and macro recording switched on.
class MidiSettingsTest : public SongFixture {
protected:
    void SetUp() override {
        SongFixture::SetUp();
        // The cancel test compares the whole file with this text, so whatever is added here has to
        // be added there too.
        settings_.emplace("[Orvane]\n");
        views.activate(views.addChild());
        clearHistory();
        // Some tests lend a table entry to another command. Clearing before registering puts the
        // regular handlers back.
        clearCommandHandlers();
        registerMidiSettingsCommands();
        // Recording stays on for the whole test, so an empty list of recorded calls means that
        // nothing was recorded, not that recording was off.
        setMacroRecording(true);
        clearRecordedMacro();
    }
    void TearDown() override {
        clearHistory();
        clearCommandHandlers();
        clearRecordedMacro();
        // The time display mode outlives the song, and one of the Time Format tests turns it on.
        setTimesAsSmpte(false);
        settings_.reset();
        SongFixture::TearDown();
    }

    // Answers are separated by newlines and used in order by dialogs and message boxes alike, so
    // "dialog TIMEBASE ok c900=11\nok" also answers the question that follows the dialog.
    void script(std::string_view answers) { ASSERT_TRUE(ui.addAnswers(answers)); }
    int32_t param(int index) { return engGetSongParam(ctx().song, index); }
    // Writes straight to the engine and leaves changeCount alone, so a test can prepare values and
    // still expect a count of 0 afterwards.
    void setParam(int index, int32_t value) { engSetSongParam(ctx().song, index, value); }

    // The values the last dialog was opened with.
    const std::map<std::string, std::string>& shown() {
        // A fatal assertion cannot be used in a function that returns a value. The check is
        // therefore non-fatal, and an empty map stands in when no dialog was opened.
        EXPECT_FALSE(ui.dialogs().empty());
        static const std::map<std::string, std::string> none;
        return ui.dialogs().empty() ? none : ui.dialogs().back().values;
    }
    std::string shownValue(const std::string& key) {
        const auto& values = shown();
        const auto it = values.find(key);
        return it == values.end() ? "<none>" : it->second;
    }

    // VELMIX.INI as written.
    std::string profileText() {
        std::ifstream in(profileFilePath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the text and returns the three digits after "MXL Error ", a prefix of 10 characters, or
    // "none" if no error starts that way. The stored dialogs and errors are cleared first, so what
    // is seen afterwards belongs to this run.
    std::string mxlError(std::string_view text) {
        ui.clear();
        runMxlText(text);
        for (const std::string& e : ui.errors())
            if (e.rfind("MXL Error ", 0) == 0) return e.substr(10, 3);
        return "none";
    }
    // Joins the messages with a bar. Comparing the result with one message therefore also proves
    // that exactly one box appeared.
    std::string errorBoxes() const {
        std::string all;
        for (const std::string& e : ui.errors()) all += (all.empty() ? "" : "|") + e;
        return all;
    }

    // Broadcasts wait in a queue, so they are delivered before the active view is searched for the
    // code.
    std::vector<Received> songChanges(int16_t code) {
        std::vector<Received> found;
        deliverAllPending();
        for (const Received& r : views.view(views.activeView()).received)
            if (r.code == code) found.push_back(r);
        return found;
    }

private:
    std::optional<ScopedSettings> settings_;
};

// ---- Metronome ----------------------------------------------------------------

TEST_F(MidiSettingsTest, MetronomeShowsPortsAndChannelsOneBased) {
    // Parameter 16 is shown as it is, while 17 and 18 count from zero and are shown one higher: 9
    // appears as 10 and 15 as 16.
    setParam(16, 2);
    setParam(17, 9);
    setParam(18, 15);
    setParam(19, 37);
    setParam(21, 12);
    // The speaker setting belongs to the engine as a whole, not to the song, though the dialog
    // shows it beside the song's values.
    ASSERT_TRUE(engSetGlobalParam(22, 1));
    runSettingsCommand(sc::kMetronome);
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].name, "METRO");
    EXPECT_EQ(shownValue("title"), "Metronome");
    EXPECT_EQ(shownValue("c4115"), "2");
    EXPECT_EQ(shownValue("c4116"), "10");
    EXPECT_EQ(shownValue("c4117"), "16");
    EXPECT_EQ(shownValue("c4118"), formatValue(kFormPitch, 37));
    EXPECT_EQ(shownValue("c4120"), "12");
    EXPECT_EQ(shownValue("c5776"), "1");
}

TEST_F(MidiSettingsTest, MetronomeOkWithoutChangesWritesMetroBeepButLeavesTheSongUnchanged) {
    setParam(21, 12);   // within the dialog's bounds, so OK stores every field as shown
    setParam(17, 0);
    setParam(18, 9);
    // The setting is turned on and then off, so the second pass shows that an existing MetroBeep
    // line is replaced with the new value. The digit minus '0' gives the number expected in the
    // engine.
    for (const char* speaker : {"1", "0"}) {
        script(std::string("dialog METRO ok c5776=") + speaker);
        runSettingsCommand(sc::kMetronome);
        EXPECT_NE(profileText().find(std::string("MetroBeep=") + speaker), std::string::npos) << speaker;
        EXPECT_EQ(engGetGlobalParam(22), speaker[0] - '0') << speaker;
        EXPECT_EQ(ctx().changeCount, 0) << speaker;
    }
    // The port and channel were shown as 1 and 10 and have to come back as 0 and 9. A one-sided
    // shift would move them with each OK.
    EXPECT_EQ(param(17), 0);
    EXPECT_EQ(param(18), 9);
}

TEST_F(MidiSettingsTest, MetronomeStoresChangedFieldsZeroBasedAndMarksTheSong) {
    setParam(21, 12);
    // c4116 and c4117 are one-based, so 10 and 16 are stored as 9 and 15. The 4 in c4115 is stored
    // unchanged.
    script("dialog METRO ok c4112=1 c4113=0 c4114=1 c4115=4 c4116=10 c4117=16 c4119=99 c4120=24 c4118=\"" +
           formatValue(kFormPitch, 60) + "\"");
    runSettingsCommand(sc::kMetronome);
    EXPECT_EQ(param(13), 1);
    EXPECT_EQ(param(14), 0);
    EXPECT_EQ(param(15), 1);
    EXPECT_EQ(param(16), 4);
    EXPECT_EQ(param(17), 9);
    EXPECT_EQ(param(18), 15);
    EXPECT_EQ(param(19), 60);
    EXPECT_EQ(param(20), 99);
    EXPECT_EQ(param(21), 24);
    EXPECT_GT(ctx().changeCount, 0);
}

// One field set to a value the Metronome dialog refuses, and the message it should bring.
struct RefusedField {
    const char* answer;
    const char* message;
};

TEST_F(MidiSettingsTest, MetronomeRefusesFieldsOutsideTheirRanges) {
    const RefusedField cases[] = {
        {"c4116=17", "Number must be 1..16.\nPlease try again."},
        {"c4115=17", "Number must be 0..16.\nPlease try again."},
        {"c4120=0", "Number must be 1..24.\nPlease try again."},
        {"c4118=C?", "Not a valid pitch.\nPlease try again."},   // one key, not a class
    };
    // Puts parameter 21 inside its range of 1..24, so the field under test is the one that is
    // refused.
    setParam(21, 12);
    for (const RefusedField& c : cases) {
        ui.clear();
        // The dialog comes back after the message; the second run is cancelled.
        script(std::string("dialog METRO ok ") + c.answer);
        runSettingsCommand(sc::kMetronome);
        EXPECT_EQ(errorBoxes(), c.message) << c.answer;
        EXPECT_EQ(ui.dialogs().size(), 2u) << c.answer;
        // A refusal stores none of the fields, including those that were valid.
        EXPECT_EQ(param(16), 0) << c.answer;
        EXPECT_EQ(param(21), 12) << c.answer;
        EXPECT_EQ(ctx().changeCount, 0) << c.answer;
    }
}

TEST_F(MidiSettingsTest, CancelChangesNothing) {
    // With no answers scripted, the dialogs are cancelled.
    for (int16_t command : {sc::kMetronome, sc::kMidiThru, sc::kMidiIn, sc::kMidiOut, sc::kRecordFilter,
                            sc::kChannelTable, sc::kTimebase, sc::kTimeFormat, sc::kClock}) {
        runSettingsCommand(command);
        EXPECT_EQ(ctx().changeCount, 0) << command;
    }
    // Nine commands with one dialog each; a command that reopened its dialog or opened none would
    // change the total.
    EXPECT_EQ(ui.dialogs().size(), 9u);
    // The Metronome and MIDI Thru commands write to this file on OK even without changes, so
    // cancel must return before that step.
    EXPECT_EQ(profileText(), "[Orvane]\n");
    EXPECT_TRUE(recordedMacroCalls().empty());
}

// ---- MIDI Thru ---------------------------------------------------------------------

TEST_F(MidiSettingsTest, MidiThruEnablesManualFieldsWithManualAndLocalOnWithAuto) {
    // The engine holds this port zero-based, so 6 is shown as 7.
    ASSERT_TRUE(engSetGlobalParam(12, 6));
    runSettingsCommand(sc::kMidiThru);
    EXPECT_EQ(shownValue("c5776"), "7");
    EXPECT_EQ(ui.dialogs().back().name, "MIDITHRU");
    // The group c4368 is answered with 1 for Manual and 2 for Auto, and c4369 and c4370 are those
    // two buttons. The four manual fields follow the first and the local-on port follows the
    // second.
    for (const char* field : {"c4116", "c4117", "c4118", "c4119"})
        EXPECT_EQ(shownValue(std::string(field) + ".enabledWhen"), "c4369") << field;
    EXPECT_EQ(shownValue("c5776.enabledWhen"), "c4370");
}

TEST_F(MidiSettingsTest, MidiThruManualStoresPortAndChannelZeroBased) {
    // The port 3 is stored as 2. The channel 0 goes through the same subtraction and becomes -1.
    // The last two manual fields are signed or plain numbers and are stored as typed.
    script("dialog MIDITHRU ok c4368=1 c4116=3 c4117=0 c4118=-12 c4119=127 c5776=0");
    runSettingsCommand(sc::kMidiThru);
    EXPECT_EQ(param(7), 1);
    EXPECT_EQ(param(8), 2);
    EXPECT_EQ(param(9), -1);
    EXPECT_EQ(param(10), -12);
    EXPECT_EQ(param(11), 127);
    // The file keeps the dialog's number and the engine the zero-based one, so no port is 0 in the
    // file and -1 in the engine.
    EXPECT_NE(profileText().find("LocalOnPort=0"), std::string::npos);
    EXPECT_EQ(engGetGlobalParam(12), -1);   // none
    EXPECT_GT(ctx().changeCount, 0);
}

TEST_F(MidiSettingsTest, MidiThruWithAutoFollowsTheCurrentTrack) {
    const TrackHandle second = addTrack(2);
    // Two tracks with different ports and channels, so the values show which track was followed.
    engSetTrackParam(second, kTrackPort, 4);
    engSetTrackParam(second, kTrackChannel, 6);
    const TrackHandle third = addTrack(3);
    engSetTrackParam(third, kTrackPort, 11);
    engSetTrackParam(third, kTrackChannel, 9);
    ctx().selection->currentTrack = 2;

    script("dialog MIDITHRU ok c4368=2 c5776=3");
    runSettingsCommand(sc::kMidiThru);
    // With Auto chosen the dialog's manual fields are not used: port 4 and channel 6 come from the
    // current track. Track values are already zero-based and are copied without a shift.
    EXPECT_EQ(param(7), 2);
    EXPECT_EQ(param(8), 4);
    EXPECT_EQ(param(9), 6);
    EXPECT_NE(profileText().find("LocalOnPort=3"), std::string::npos);
    EXPECT_EQ(engGetGlobalParam(12), 2);

    // The selection is moved first and the change reported after it. Parameters 8 and 9 then take
    // the third track's values without the dialog being opened again.
    ctx().selection->currentTrack = 3;
    currentTrackChanged(2, 3);
    EXPECT_EQ(param(8), 11);
    EXPECT_EQ(param(9), 9);
}

// ---- MIDI In and MIDI Out --------------------------------------------------------------

TEST_F(MidiSettingsTest, MidiInShowsAndStoresTheChannelMask) {
    // Bits 0, 2 and 15 are set, which are the check boxes c1000, c1002 and c1015. Clearing bit 0
    // and setting bit 1 turns 0x8005 into 0x8006.
    setParam(32, 0x8005);
    script("dialog MIDIIN ok c1000=0 c1001=1");
    runSettingsCommand(sc::kMidiIn);
    // The shown values are those the dialog opened with, so they can be checked after the command
    // has already changed the parameter.
    EXPECT_EQ(shownValue("c1000"), "1");
    EXPECT_EQ(shownValue("c1001"), "0");
    EXPECT_EQ(shownValue("c1002"), "1");
    EXPECT_EQ(shownValue("c1015"), "1");
    EXPECT_EQ(param(32), 0x8006);
    EXPECT_GT(ctx().changeCount, 0);
}

// OK on a full mask must rebuild the same 0xFFFF, and equal values do not mark the song.
TEST_F(MidiSettingsTest, MidiInUnchangedLeavesTheSongClean) {
    setParam(32, 0xFFFF);
    script("dialog MIDIIN ok");
    runSettingsCommand(sc::kMidiIn);
    EXPECT_EQ(param(32), 0xFFFF);
    EXPECT_EQ(ctx().changeCount, 0);
}

// The check box is on when parameter 5 is 0. Clearing it therefore stores 1.
TEST_F(MidiSettingsTest, MidiOutShowsStartOnlyAsTheInverseOfParameterFive) {
    setParam(5, 0);
    setParam(29, 7);
    script("dialog MIDIOUTLITE ok c2321=0");
    runSettingsCommand(sc::kMidiOut);
    EXPECT_EQ(shownValue("c2321"), "1");
    EXPECT_EQ(shownValue("c2323"), "7");
    EXPECT_EQ(shownValue("c2323.enabledWhen"), "c2322");
    EXPECT_EQ(param(5), 1);
    EXPECT_GT(ctx().changeCount, 0);
}

// Parameter 33 has no field of its own in these answers. OK sets it to 0 all the same, and going
// from 5 to 0 is enough to mark the song although no field was touched.
TEST_F(MidiSettingsTest, MidiOutClearsParameterThirtyThreeAsAChange) {
    setParam(5, 1);
    setParam(33, 5);
    script("dialog MIDIOUTLITE ok");
    runSettingsCommand(sc::kMidiOut);
    EXPECT_EQ(param(33), 0);
    EXPECT_EQ(param(5), 1);
    EXPECT_GT(ctx().changeCount, 0);
}

// ---- Record Filter and Channel Table ----------------------------------------------------

struct FilterCase {
    int32_t before;
    const char* answer;
    int32_t after;
};

// The first box covers bits 0 and 1, and the next five boxes one bit each from 4 to 64. Turning on
// c5393 and c5397 in an empty mask gives 4 + 64 = 68, and turning off the three between them in a
// full one gives 127 - 8 - 16 - 32 = 71.
TEST_F(MidiSettingsTest, RecordFilterRebuildsTheMask) {
    const FilterCase cases[] = {
        {127, "c5392=0", 124},           // Note is both low bits
        {127, "", 127},
        {2, "", 3},                      // one Note bit shows Note checked; OK sets both
        {0, "c5393=1 c5397=1", 68},
        {127, "c5394=0 c5395=0 c5396=0", 71},
    };
    for (const FilterCase& c : cases) {
        setParam(28, c.before);
        script(std::string("dialog RECORDFILTER ok ") + c.answer);
        runSettingsCommand(sc::kRecordFilter);
        EXPECT_EQ(param(28), c.after) << c.before << " " << c.answer;
    }
}

TEST_F(MidiSettingsTest, ChannelTableStoresTracksMinusOneAndAlwaysCountsAChange) {
    // Entry n points to track index n, which the dialog shows as n + 1.
    for (int n = 0; n < 16; ++n) ctx().channelTable[size_t(n)] = int16_t(n);
    script("dialog CHANNELTABLE ok");
    runSettingsCommand(sc::kChannelTable);
    EXPECT_EQ(shownValue("c5136"), "0");
    EXPECT_EQ(shownValue("c1000"), "1");
    EXPECT_EQ(shownValue("c1015"), "16");
    EXPECT_EQ(shownValue("c1007.enabledWhen"), "c5136");
    EXPECT_EQ(shownValue("c5152.enabledWhen"), "c5136");
    // OK counts as a change here even when the values are the same, unlike the Metronome and MIDI
    // In dialogs.
    EXPECT_GT(ctx().changeCount, 0);

    // Sets the count back to 0, or the change left by the first OK would satisfy the last check.
    clearSongChanged();
    script("dialog CHANNELTABLE ok c5136=1 c1009=256 c1000=17");
    runSettingsCommand(sc::kChannelTable);
    EXPECT_TRUE(ctx().channelTableEnabled);
    // Track 256 is the highest the dialog takes and is stored as 255. Entry 1 was not in the
    // answer and keeps its value.
    EXPECT_EQ(ctx().channelTable[9], 255);
    EXPECT_EQ(ctx().channelTable[0], 16);
    EXPECT_EQ(ctx().channelTable[1], 1);
    EXPECT_GT(ctx().changeCount, 0);
}

// Tracks are stored minus one, so a 0 let through would put -1 in the table.
TEST_F(MidiSettingsTest, ChannelTableRefusesTrackZero) {
    script("dialog CHANNELTABLE ok c1003=0");
    runSettingsCommand(sc::kChannelTable);
    EXPECT_EQ(errorBoxes(), "Number must be 1..256.\nPlease try again.");
    EXPECT_EQ(ctx().changeCount, 0);
}

// ---- Timebase -------------------------------------------------------------------------

TEST_F(MidiSettingsTest, TimebaseChangeKeepsFromAndThruAtTheirMusicalPositions) {
    ASSERT_TRUE(engSetTimebase(ctx().song, 120));
    // The ticks within the beat are 60 and 119 of 120. After the change to 480 they must be four
    // times as large, 240 and 476, while measure and beat stay the same.
    ctx().fromTime = engMbtToTicks(ctx().song, 2, 3, 60);
    ctx().thruTime = engMbtToTicks(ctx().song, 5, 1, 119);
    // Puts a step in the history, so that the change has something to lose: the question appears
    // and the step is gone afterwards.
    ASSERT_TRUE(beginUndoStep(0x1000, -1, 0, kMaxTime, 511));
    ASSERT_EQ(undoStepCount(), 1);

    // This first run has no answer and is cancelled; it just shows which choice stands for the
    // present timebase.
    runSettingsCommand(sc::kTimebase);
    EXPECT_EQ(shownValue("c900"), "3");   // the fourth choice, 120
    script("dialog TIMEBASE ok c900=11\nok");
    runSettingsCommand(sc::kTimebase);

    EXPECT_EQ(engGetTimebase(ctx().song), 480);
    EXPECT_EQ(ctx().fromTime, engMbtToTicks(ctx().song, 2, 3, 240));
    EXPECT_EQ(ctx().thruTime, engMbtToTicks(ctx().song, 5, 1, 476));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].box.text, "Cannot 'Undo' this command later.  Proceed anyway?");
    EXPECT_EQ(undoStepCount(), 0);
    // The broadcast carries the old timebase in the low 16 bits and the new one above them.
    EXPECT_EQ(songChanges(CHG_TIMEBASE), (std::vector<Received>{songChanged(CHG_TIMEBASE, 120 | 480 << 16)}));
    EXPECT_GT(ctx().changeCount, 0);
}

TEST_F(MidiSettingsTest, TimebaseDeclinedOrUnchangedLeavesEverything) {
    ASSERT_TRUE(engSetTimebase(ctx().song, 120));
    ctx().thruTime = 1000;
    ASSERT_TRUE(beginUndoStep(0x1000, -1, 0, kMaxTime, 511));

    // A different timebase is picked, but the question is answered with cancel. The box count is
    // not cleared afterwards, so it must still be 1 after the second run.
    script("dialog TIMEBASE ok c900=0\ncancel");
    runSettingsCommand(sc::kTimebase);
    EXPECT_EQ(ui.boxes().size(), 1u);
    script("dialog TIMEBASE ok c900=3");
    runSettingsCommand(sc::kTimebase);
    EXPECT_EQ(ui.boxes().size(), 1u);   // the same timebase asks nothing

    EXPECT_EQ(engGetTimebase(ctx().song), 120);
    EXPECT_EQ(ctx().thruTime, 1000u);
    // The history is cleared only after the question is confirmed, so the step is still there.
    EXPECT_EQ(undoStepCount(), 1);
    EXPECT_TRUE(songChanges(CHG_TIMEBASE).empty());
}

// ---- Time Format ---------------------------------------------------------------------------

TEST_F(MidiSettingsTest, TimeFormatShowsTheOffsetAsHoursMinutesSecondsFrames) {
    ASSERT_TRUE(engSetSmpteFormat(ctx().song, 25));
    // The offset is kept in frames: 3723 seconds at 25 frames each, plus 4, is 93079 and is shown
    // as 01:02:03:04.
    ASSERT_TRUE(engSetSmpteOffset(ctx().song, (3600 + 2 * 60 + 3) * 25 + 4));
    runSettingsCommand(sc::kTimeFormat);
    EXPECT_EQ(shownValue("c4896"), "1");
    EXPECT_EQ(shownValue("c4912"), "01:02:03:04");
    EXPECT_EQ(shownValue("c4880"), "0");
}

TEST_F(MidiSettingsTest, TimeFormatWithAChangedOffsetAndNoLockedMarkersAsksNothing) {
    ASSERT_TRUE(engSetSmpteFormat(ctx().song, 30));
    // The marker is not locked, so a new offset does not move it and there is nothing to warn
    // about.
    ASSERT_TRUE(engInsertMarker(ctx().song, "free", 480, 0));
    script("dialog TIMEFORMAT ok c4912=00:00:10:00");
    runSettingsCommand(sc::kTimeFormat);
    EXPECT_TRUE(ui.boxes().empty());
    // Ten seconds at 30 frames each.
    EXPECT_EQ(engGetSmpteOffset(ctx().song), 300);
    EXPECT_GT(ctx().changeCount, 0);
    EXPECT_EQ(songChanges(CHG_TIMEBASE).size(), 1u);
}

TEST_F(MidiSettingsTest, TimeFormatWarnsOfLockedMarkersAndCancelReopensTheDialog) {
    ASSERT_TRUE(engSetSmpteFormat(ctx().song, 30));
    ASSERT_TRUE(engInsertMarker(ctx().song, "locked", 480, kMarkerLocked));
    // The cancel belongs to the warning, not to the dialog. The dialog then opens a second time
    // and, with no answer left, is cancelled as well.
    script("dialog TIMEFORMAT ok c4912=00:00:10:00 c4896=2\ncancel");
    runSettingsCommand(sc::kTimeFormat);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].box.text, "Locked markers will be moved to reflect your new SMPTE offset.");
    EXPECT_EQ(ui.boxes()[0].box.helpTopic, 809);
    ASSERT_EQ(ui.dialogs().size(), 2u);
    // The dialog comes back with what was typed, while the song still has its old offset and
    // format: neither is stored before the warning is confirmed.
    EXPECT_EQ(ui.dialogs()[1].values.at("c4912"), "00:00:10:00");
    EXPECT_EQ(engGetSmpteOffset(ctx().song), 0);
    EXPECT_EQ(engGetSmpteFormat(ctx().song), 30);
    EXPECT_EQ(ctx().changeCount, 0);
}

TEST_F(MidiSettingsTest, TimeFormatMovesLockedMarkersWhenConfirmed) {
    ASSERT_TRUE(engSetSmpteFormat(ctx().song, 30));
    ASSERT_TRUE(engInsertMarker(ctx().song, "locked", 4800, kMarkerLocked));
    script("dialog TIMEFORMAT ok c4912=00:00:01:00\nok");
    runSettingsCommand(sc::kTimeFormat);
    uint32_t time = 0;
    ASSERT_TRUE(engGetMarker(ctx().song, 0, &time, nullptr));
    EXPECT_LT(time, 4800u);   // the marker keeps its SMPTE time, one second earlier in the song
    EXPECT_EQ(songChanges(CHG_MARKERS), (std::vector<Received>{songChanged(CHG_MARKERS, -1)}));
}

// The display mode is not part of the song, so switching it leaves the change count at 0. The
// timebase broadcast still goes out once.
TEST_F(MidiSettingsTest, TimeFormatUnchangedKeepsACleanSongCleanAndSetsTheDisplayMode) {
    script("dialog TIMEFORMAT ok c4880=1");
    runSettingsCommand(sc::kTimeFormat);
    EXPECT_TRUE(timesAsSmpte());
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(songChanges(CHG_TIMEBASE).size(), 1u);
}

TEST_F(MidiSettingsTest, TimeFormatRefusesAnOffsetThatNamesNoFrame) {
    ASSERT_TRUE(engSetSmpteFormat(ctx().song, 25));
    // The texts fail for different reasons: too few parts, frame 25 where the last of a second is
    // 24, minute 61, letters, and one part too many.
    for (const char* text : {"1:2", "00:00:00:25", "00:61:00:00", "a:b:c:d", "0:0:0:0:0"}) {
        ui.clear();
        script(std::string("dialog TIMEFORMAT ok c4912=") + text);
        runSettingsCommand(sc::kTimeFormat);
        EXPECT_EQ(errorBoxes(), "Invalid value.\nPlease try again.") << text;
        ASSERT_EQ(ui.dialogs().size(), 2u) << text;
        // The second dialog starts in the refused field and keeps the text as typed.
        EXPECT_EQ(ui.dialogs()[1].values.at("focus"), "c4912") << text;
        EXPECT_EQ(ui.dialogs()[1].values.at("c4912"), text) << text;
        EXPECT_EQ(engGetSmpteOffset(ctx().song), 0) << text;
    }
}

// ---- Clock ---------------------------------------------------------------------------------------

TEST_F(MidiSettingsTest, ClockSetsTheEnginesSourceAndMarksTheSongChanged) {
    // The button number is not the engine's source number: button 2 stands for source 3.
    const std::pair<const char*, int> cases[] = {{"2", 3}, {"1", 1}, {"0", 0}};
    for (const auto& [button, source] : cases) {
        clearSongChanged();
        script(std::string("dialog CLOCK ok c900=") + button);
        runSettingsCommand(sc::kClock);
        EXPECT_EQ(engGetClockSource(), source) << button;
        EXPECT_GT(ctx().changeCount, 0) << button;
    }
    // Checks the way back, from source 3 to button 2.
    ASSERT_TRUE(engSetClockSource(3));
    runSettingsCommand(sc::kClock);
    EXPECT_EQ(ui.dialogs().back().name, "CLOCK");
    EXPECT_EQ(shownValue("c900"), "2");
    // The clock source belongs to the engine and TearDown does not touch it, so the test puts it
    // back itself.
    ASSERT_TRUE(engSetClockSource(0));
}

// Lines of the settings file and the two engine values they should give.
struct EngineWideCase {
    const char* profile;
    int32_t localOnPort;
    int32_t speaker;
};

// The file counts ports from 1 with 0 for none, so 5 gives 4 and 0 gives -1. Outside 0..16 the
// port falls back to -1, and a speaker value that is missing or not 0 or 1 gives 1. The case with
// 17 follows one that leaves 15, so its -1 shows that the default is really set.
TEST_F(MidiSettingsTest, EngineWideValuesComeFromTheProfileWithinTheirRanges) {
    const EngineWideCase cases[] = {
        {"LocalOnPort=5\nMetroBeep=0\n", 4, 0},
        {"LocalOnPort=0\nMetroBeep=1\n", -1, 1},
        {"LocalOnPort=16\n", 15, 1},
        {"LocalOnPort=17\nMetroBeep=2\n", -1, 1},   // out of range: the defaults
        {"LocalOnPort=-3\nMetroBeep=-1\n", -1, 1},
    };
    for (const EngineWideCase& c : cases) {
        // Lies over the fixture's settings for the length of one case.
        ScopedSettings profile(std::string("[Orvane]\n") + c.profile);
        loadEngineWideSettings();
        EXPECT_EQ(engGetGlobalParam(12), c.localOnPort) << c.profile;
        EXPECT_EQ(engGetGlobalParam(22), c.speaker) << c.profile;
    }
}

// ---- the macro paths -------------------------------------------------------------------------------

struct MacroCase {
    const char* text;
    const char* error;
};

// A wrong number of arguments gives 003 and a value outside its range gives 014. The numbers are
// those of the dialog, so ports count from 1 and the MIDI Thru button from 0 to 2.
TEST_F(MidiSettingsTest, BuiltInsTakeExactlyTheirFieldsWithinTheirBounds) {
    const MacroCase cases[] = {
        {"(SettingsMetronome 1 0 1 2 3 4 60 100 12 1)", "none"},
        {"(SettingsMetronome 1 0 1 2 3 4 60 100 12)", "003"},
        {"(SettingsMetronome 1 0 1 17 3 4 60 100 12 1)", "014"},   // count-in 0..16
        {"(SettingsMetronome 1 0 1 2 0 4 60 100 12 1)", "014"},    // port 1..16
        {"(SettingsMetronome 1 0 1 2 3 4 128 100 12 1)", "014"},   // one key 0..127
        {"(SettingsMetronome 1 0 1 2 3 4 60 100 25 1)", "014"},
        {"(SettingsMetronome 2 0 1 2 3 4 60 100 12 1)", "014"},    // a check box is 0 or 1
        {"(SettingsMidiThru 1 5 6 -3 4 0)", "none"},
        {"(SettingsMidiThru 3 5 6 -3 4 0)", "014"},                // three buttons
        {"(SettingsMidiThru 1 5 6 -128 4 0)", "014"},
        {"(SettingsMidiThru 1 5 6 -3 4 17)", "014"},
        {"(SettingsMidiThru 1 5 6 -3 4)", "003"},
        {"(SettingsMidiOut 1 1 0 5 0 0)", "none"},
        {"(SettingsMidiOut 1 1 0 37 0 0)", "014"},
        {"(SettingsMidiIn 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1)", "none"},
        {"(SettingsMidiIn 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1)", "003"},
    };
    for (const MacroCase& c : cases) EXPECT_EQ(mxlError(c.text), c.error) << c.text;
    EXPECT_TRUE(ui.dialogs().empty());
    // Recording is on, yet calls made by a macro are not recorded; that is left to the dialogs.
    EXPECT_TRUE(recordedMacroCalls().empty());
}

TEST_F(MidiSettingsTest, BuiltInsSetTheValuesInFieldOrder) {
    // Macro arguments are converted like dialog fields: the fifth and sixth, 3 and 4, arrive as 2
    // and 3, while the count-in before them is stored as given.
    EXPECT_EQ(mxlError("(SettingsMetronome 1 0 1 2 3 4 60 100 12 0)"), "none");
    EXPECT_EQ(param(13), 1);
    EXPECT_EQ(param(16), 2);
    EXPECT_EQ(param(17), 2);
    EXPECT_EQ(param(18), 3);
    EXPECT_EQ(param(19), 60);
    EXPECT_EQ(param(21), 12);
    EXPECT_NE(profileText().find("MetroBeep=0"), std::string::npos);
    EXPECT_EQ(engGetGlobalParam(22), 0);

    // The channel 0 becomes -1 here too, and the last argument is written to the file as 2 but
    // held by the engine as 1.
    EXPECT_EQ(mxlError("(SettingsMidiThru 1 5 0 -3 4 2)"), "none");
    EXPECT_EQ(engGetGlobalParam(12), 1);
    EXPECT_EQ(param(7), 1);
    EXPECT_EQ(param(8), 4);
    EXPECT_EQ(param(9), -1);
    EXPECT_EQ(param(10), -3);
    EXPECT_NE(profileText().find("LocalOnPort=2"), std::string::npos);

    // The second argument is parameter 5 itself, not the dialog's inverse.
    EXPECT_EQ(mxlError("(SettingsMidiOut 1 1 0 5 0 1)"), "none");
    EXPECT_EQ(param(6), 1);
    EXPECT_EQ(param(5), 1);
    EXPECT_EQ(param(4), 0);
    EXPECT_EQ(param(29), 5);
    EXPECT_EQ(param(1), 1);

    // The first, tenth and last arguments set bits 0, 9 and 15, which together make 0x8201.
    EXPECT_EQ(mxlError("(SettingsMidiIn 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0 1)"), "none");
    EXPECT_EQ(param(32), 0x8201);
    EXPECT_TRUE(ui.dialogs().empty());
}

// Record Filter and Channel Table have no MXL name; their handlers are
// reached here through an entry of the table lent for the test.
TEST_F(MidiSettingsTest, RecordFilterAndChannelTableTakeArgumentsTheSameWay) {
    // The lent entry now takes the six fields of Record Filter. The first is Note with its two
    // bits, so 0 followed by five ones gives 124.
    ASSERT_TRUE(setCommandHandler("SettingsMidiIn", settingsCommandHandler(sc::kRecordFilter)));
    EXPECT_EQ(mxlError("(SettingsMidiIn 0 1 1 1 1 1)"), "none");
    EXPECT_EQ(param(28), 124);
    EXPECT_EQ(mxlError("(SettingsMidiIn 0 1 1 1 1 2)"), "014");
    EXPECT_EQ(mxlError("(SettingsMidiIn 0 1 1 1 1)"), "003");
    // Neither refused call may leave a partly rebuilt mask.
    EXPECT_EQ(param(28), 124);

    ASSERT_TRUE(setCommandHandler("SettingsMidiIn", settingsCommandHandler(sc::kChannelTable)));
    // The first argument switches the table on and the other sixteen are tracks, so the 256 lands
    // in entry 9 as 255.
    EXPECT_EQ(mxlError("(SettingsMidiIn 1 1 2 3 4 5 6 7 8 9 256 11 12 13 14 15 16)"), "none");
    EXPECT_TRUE(ctx().channelTableEnabled);
    EXPECT_EQ(ctx().channelTable[9], 255);
    // One value above the range and one below it; entry 9 keeps 255 after both.
    EXPECT_EQ(mxlError("(SettingsMidiIn 1 1 2 3 4 5 6 7 8 9 257 11 12 13 14 15 16)"), "014");
    EXPECT_EQ(mxlError("(SettingsMidiIn 1 0 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16)"), "014");
    EXPECT_EQ(ctx().channelTable[9], 255);
    EXPECT_TRUE(ui.dialogs().empty());
}

TEST_F(MidiSettingsTest, CommandsWithoutAMacroPathRefuseArguments) {
    // The Timebase command has no list of arguments, so a single one is already too many and gives
    // 003.
    ASSERT_TRUE(setCommandHandler("SettingsMidiIn", settingsCommandHandler(sc::kTimebase)));
    EXPECT_EQ(mxlError("(SettingsMidiIn 3)"), "003");
    // An id that is not a settings command gets a null handler, so callers have to check the
    // result before registering it.
    EXPECT_EQ(settingsCommandHandler(810), nullptr);
}

// The recorded call repeats what the dialog did.
TEST_F(MidiSettingsTest, TheRecordedCallRepeatsTheDialog) {
    setParam(21, 12);
    // Four dialogs, answered in the order in which the commands run below. The cleared c2321 is
    // the inverse of parameter 5, so the recorded call must hold the parameter's own 1, not the
    // dialog's 0.
    script("dialog METRO ok c4113=1 c4116=7 c4118=\"" + formatValue(kFormPitch, 64) +
           "\"\n"
           "dialog MIDITHRU ok c4368=1 c4116=2 c4117=3 c5776=5\n"
           "dialog MIDIOUTLITE ok c2320=1 c2321=0 c2323=9\n"
           "dialog MIDIIN ok c1003=1");
    for (int16_t command : {sc::kMetronome, sc::kMidiThru, sc::kMidiOut, sc::kMidiIn})
        runSettingsCommand(command);
    ASSERT_EQ(recordedMacroCalls().size(), 4u);
    // Takes the song's parameters as the dialogs left them, to compare with the replay.
    std::vector<int32_t> after;
    for (int i = 0; i < kSongParamCount; ++i) after.push_back(param(i));

    // Copied first, so that running the calls cannot disturb the list being walked.
    const std::vector<std::string> calls = recordedMacroCalls();
    // The replay starts from a new song, so a value can match only if it came from a call or is
    // the default. The context is pointed at it before the calls run, as they work on the
    // context's song.
    const SongHandle fresh = engNewSong(0);
    engFreeSong(ctx().song);
    ctx().song = fresh;
    for (const std::string& call : calls) EXPECT_EQ(mxlError(call), "none") << call;
    for (int i = 0; i < kSongParamCount; ++i) {
        if (i == 3) continue;   // the engine's modified flag
        EXPECT_EQ(param(i), after[size_t(i)]) << "parameter " << i;
    }
}

// The table sizes equal the argument counts of the macro calls: 10 for the Metronome, 6 for MIDI
// Thru and 17 for the Channel Table. An unknown id gives an empty name and an empty table.
TEST_F(MidiSettingsTest, DialogNamesAndTablesByCommand) {
    EXPECT_EQ(settingsDialogName(sc::kMetronome), "METRO");
    EXPECT_EQ(settingsDialogName(sc::kTimeFormat), "TIMEFORMAT");
    EXPECT_EQ(settingsDialogName(811), "");
    EXPECT_EQ(settingsBindingTable(sc::kMetronome).size(), 10u);
    EXPECT_EQ(settingsBindingTable(sc::kMidiThru).size(), 6u);
    EXPECT_EQ(settingsBindingTable(sc::kChannelTable).size(), 17u);
    EXPECT_TRUE(settingsBindingTable(811).empty());
}

}  // namespace
