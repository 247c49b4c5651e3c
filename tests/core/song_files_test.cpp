/*
 * Exercises opening, installing, merging, templates, saving and auto save with real files in a
 * temporary folder and a clock the tests move by hand. Songs are built through the engine, saved
 * and freed, then opened by the code under test. The outcome shows in the song context, in the
 * boxes and dialogs the host records, and in the messages one view receives. Answers are queued
 * before the call that asks, and a dialog without an answer counts as cancelled. Hooks, clock,
 * macro access and settings are shared by the process, so the fixture installs known ones and
 * removes them afterwards.
 */
#include "core/song_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "core/settings.h"
#include "core/song_items.h"
#include "engine/engine.h"
#include "engine/file_io.h"
#include "song_fixture.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- names, timebases and error texts need no song ------------------------------------------

TEST(SongFileNames, MidiFilesAreKnownByTheirExtensionInAnyCase) {
    struct Case {
        const char* path;
        bool midi;
    };
    // Only the last extension of the file name counts: "a.mid.wrk" is native, and a dot in a
    // folder name, as in "dir.mid/song", is ignored. A name without a dot has no extension, but
    // ".mid" has one.
    const Case cases[] = {
        {"a.mid", true},          {"/x/SONG.MID", true},   {"take.Mff", true},
        {"a.wrk", false},         {"a.tpl", false},        {"a.mid.wrk", false},
        {"dir.mid/song", false},  {"a.midi", false},       {"mid", false},
        {"/songs/mid", false},    {"a.mff.bak", false},    {".mid", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isMidiFileName(c.path), c.midi) << c.path;
        EXPECT_EQ(songFileTypeFor(c.path), c.midi ? kSongFileMidi : kSongFileNative) << c.path;
    }
}

TEST(SongFileNames, TimebasesOutsideTheTwelveGoToTheNearestOne) {
    struct Case {
        uint32_t given, nearest;
    };
    // Values beyond the ends go to the first or last timebase, as 0 to 48 and 1000 to 480. A tie
    // goes up: 60 is 12 away from both 48 and 72 and gives 72, and 132 lies midway between 120 and
    // 144 and gives 144.
    const Case cases[] = {
        {120, 120}, {480, 480}, {48, 48},  {96, 96},   {1000, 480}, {960, 480}, {0, 48},
        {100, 96},  {130, 120}, {60, 72},  {132, 144}, {300, 360},  {372, 384}, {432, 480},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestTimebase(c.given), c.nearest) << c.given;
}

TEST(SongFileNames, FileErrorCodesOutsideTheTableShowGeneralError) {
    struct Case {
        int code, text;
    };
    // Inside the table the text number is 69 plus the code, as 1 gives 70 and 10 gives 79. Codes 0
    // and -1 give 0, and the others fall back to 72.
    const Case cases[] = {{0, 0},   {-1, 0},   {1, 70},  {2, 71},  {4, 73}, {7, 76},
                          {10, 79}, {11, 72},  {-2, 72}, {255, 72}, {3, 72}};
    for (const Case& c : cases) EXPECT_EQ(fileErrorTextNumber(c.code), c.text) << c.code;
}

TEST(SongFileNames, AnOpenedFileMovesToTheTopOfTheRecentFiles) {
    const std::array<std::string, 4> files = {"/a.wrk", "/b.wrk", "/c.wrk", "/d.wrk"};
    using List = std::array<std::string, 4>;
    // Opening the file that is already on top leaves the list as it is.
    EXPECT_EQ(recentFilesAfterOpening(files, "/a.wrk"), files);
    // The opened file leaves its old place, so only the entries above it move down; those below
    // stay.
    EXPECT_EQ(recentFilesAfterOpening(files, "/b.wrk"), (List{"/b.wrk", "/a.wrk", "/c.wrk", "/d.wrk"}));
    EXPECT_EQ(recentFilesAfterOpening(files, "/c.wrk"), (List{"/c.wrk", "/a.wrk", "/b.wrk", "/d.wrk"}));
    EXPECT_EQ(recentFilesAfterOpening(files, "/d.wrk"), (List{"/d.wrk", "/a.wrk", "/b.wrk", "/c.wrk"}));
    // A file that is not in the list pushes everything down, and the last entry drops out.
    EXPECT_EQ(recentFilesAfterOpening(files, "/New.wrk"), (List{"/New.wrk", "/a.wrk", "/b.wrk", "/c.wrk"}));
    // Paths keep their case: a file differing only in case is another file.
    EXPECT_EQ(recentFilesAfterOpening(files, "/A.wrk"), (List{"/A.wrk", "/a.wrk", "/b.wrk", "/c.wrk"}));
    EXPECT_EQ(recentFilesAfterOpening(List{}, "/x.wrk"), (List{"/x.wrk", "", "", ""}));
}

// A limit of 0 is switched off, and reaching either active limit is enough, provided there is
// something unsaved and nothing keeps the program busy.
TEST(SongFileAutoSave, PolicyCombinesMinutesAndChangesWhenTheProgramIsFree) {
    struct Case {
        const char* what;
        AutoSaveCheck check;
        bool due;
    };
    const uint64_t minute = 60'000;
    // Fields a row leaves out keep the defaults of AutoSaveCheck, so just the playing row has to
    // name transportIdle. Five minutes are 300,000 ms: 299,999 is not yet due, 300,000 is.
    const Case cases[] = {
        {"both off", {.unsaved = true, .unsavedMs = 99 * minute, .changesSince = 99}, false},
        {"minutes not yet", {.minutes = 5, .unsaved = true, .unsavedMs = 5 * minute - 1}, false},
        {"minutes reached", {.minutes = 5, .unsaved = true, .unsavedMs = 5 * minute}, true},
        {"minutes but nothing to save", {.minutes = 5, .unsaved = false, .unsavedMs = 50 * minute}, false},
        {"changes not yet", {.changes = 10, .unsaved = true, .changesSince = 9}, false},
        {"changes reached", {.changes = 10, .unsaved = true, .changesSince = 10}, true},
        {"changes but all saved", {.changes = 10, .unsaved = false, .changesSince = 10}, false},
        {"either limit", {.minutes = 5, .changes = 10, .unsaved = true, .changesSince = 10}, true},
        {"either limit, by time",
         {.minutes = 5, .changes = 10, .unsaved = true, .unsavedMs = 6 * minute, .changesSince = 2}, true},
        {"playing", {.changes = 1, .unsaved = true, .changesSince = 3, .transportIdle = false}, false},
        {"MXL running", {.changes = 1, .unsaved = true, .changesSince = 3, .mxlRunning = true}, false},
        {"modal dialog",
         {.minutes = 1, .unsaved = true, .unsavedMs = 2 * minute, .changesSince = 3, .modalDialog = true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(autoSaveDue(c.check), c.due) << c.what;
}

// ---- the fixture: a per-user folder, a clock, a view ---------------------------------------------

struct FakeCall {
    std::vector<std::string> arguments;   // element 1 on
};
struct FakeResult {
    // Starts at a number the handlers do not return, so a slot left untouched can be told from one
    // set to 0 or 1.
    int32_t value = -99;
};
// At namespace scope so that the access functions below can reach it without a capture; SetUp
// empties it.
std::vector<int> raisedErrors;

// Stands in for the macro evaluator. The list and value pointers are really the fakes above, cast
// by callEntry and cast back here, which works as long as the handlers just pass them on.
const MacroCallAccess kFakeAccess{
    [](MxlList* call, int index) {
        // Element 1 of a call is the first argument and is stored at position 0. at() throws if a
        // handler asks for an argument that was not given.
        return reinterpret_cast<FakeCall*>(call)->arguments.at(size_t(index - 1));
    },
    [](MxlValue* slot, int32_t value) {
        reinterpret_cast<FakeResult*>(slot)->value = value;
        // Handing the slot back lets a test compare the handler's return value with the address of
        // its own result.
        return slot;
    },
    [](int code) { raisedErrors.push_back(code); },
};

// Reports an open modal dialog through the frame's disabled state; a test flips the flag between
// timer ticks.
class ModalFrame : public FrameActions {
public:
    bool modal = false;
    void fillEnablingState(EnablingState& state) const override { state.frameDisabled = modal; }
};

class SongFilesTest : public SongFixture {
protected:
    // The base fixture comes first because it provides the context and host that the later steps
    // use. The folder must be in LUMENO_HOME before the settings are loaded, or they would come
    // from the real user's profile.
    void SetUp() override {
        SongFixture::SetUp();
        // Stays empty when the variable was not set, which tells TearDown to unset it.
        if (const char* home = std::getenv("LUMENO_HOME")) savedHome = home;
        std::string pattern = (fs::temp_directory_path() / "song_files_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ::setenv("LUMENO_HOME", dir.c_str(), 1);
        loadSettings();
        resetSongFileState();
        setSongFileHooks({});
        // The functions read the members when called, so a test moves time just by adding to tick.
        // They hold a pointer to this fixture and are replaced in TearDown.
        setSongFileClock({[this] { return wall; }, [this] { return tick; }});
        // Starts without macro access; tests that use the macro path install kFakeAccess
        // themselves.
        setMacroCallAccess({});
        raisedErrors.clear();
        // Added last, so nothing sent during the set-up ends up in its list.
        view = views.addChild();
    }

    void TearDown() override {
        clearCommandHandlers();
        // Hooks set by a test refer to its local variables, which are gone by now, so they are
        // dropped before anything below could call them.
        setSongFileHooks({});
        setSongFileClock({});
        setMacroCallAccess({});
        // A test's frame object is local as well, so its pointer must not stay behind.
        setFrameActions(nullptr);
        resetSongFileState();
        std::error_code error;
        // Gives the owner full rights on the folder in case they were taken away, so that
        // remove_all can empty it.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(dir, error);
        if (savedHome) ::setenv("LUMENO_HOME", savedHome->c_str(), 1);
        else ::unsetenv("LUMENO_HOME");
        // Loaded after the variable is back, so later tests do not keep values from the removed
        // folder.
        loadSettings();
        SongFixture::TearDown();
    }

    std::string path(std::string_view name) const { return (dir / name).string(); }

    // A song built in memory and saved under name by its extension (or as type).
    std::string saveNewSong(std::string_view name, const std::function<void(SongHandle)>& build,
                            int type = -1) {
        const SongHandle song = engNewSong(0);
        // Uses EXPECT because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_NE(song, 0);
        build(song);
        const std::string file = path(name);
        // A negative type means that the extension decides. Giving a type makes it possible to put
        // MIDI contents under a native name and the other way round.
        EXPECT_TRUE(engSaveSong(song, file, type < 0 ? songFileTypeFor(file) : type)) << file;
        // Freed before the test opens the file, so whatever is seen later was read from disk.
        engFreeSong(song);
        return file;
    }

    // A song with one note on the track in slot 0 and a title naming it.
    std::string saveTitledSong(std::string_view name, std::string_view title, int type = -1) {
        return saveNewSong(name, [&](SongHandle song) { fillTitled(song, title); }, type);
    }

    // Gives the song a title, by which a test recognises it after loading, and one note at time 0.
    static void fillTitled(SongHandle song, std::string_view title) {
        writeTextItem(song, kItemTitle, title);
        const TrackHandle track = engNewTrack(song, 0);
        const EventRecord note = makeEvent(0, 0x90, 60, 100, 60);
        engInsertEvent(track, &note);
    }

    // Asks the context for its song at each call, so it follows when an open replaces the song.
    static std::string songTitle() { return readTextItem(songContext().song, kItemTitle); }

    void writeSettings(std::string_view text) {
        // The unnamed stream closes at the end of the statement, so loadSettings sees the finished
        // file. The previous profile, recent files included, is replaced.
        std::ofstream(dir / "VELMIX.INI") << text;
        loadSettings();
    }

    // Goes through markSongChanged, the way an edit does, in place of setting the count.
    void makeDirty(int changes) {
        for (int i = 0; i < changes; ++i) markSongChanged();
    }

    // Returns a reference so that a test can clear the list before the step it wants to watch.
    std::vector<Received>& got() { return views.view(view).received; }
    bool receivedCode(int16_t code) {
        return std::any_of(got().begin(), got().end(), [&](const Received& r) { return r.code == code; });
    }

    fs::path dir;
    std::optional<std::string> savedHome;
    // Seconds, used for creation times.
    int64_t wall = 1'700'000'000;
    // Milliseconds, used for elapsed time. Separate from wall, so a test can let time pass without
    // changing the date.
    uint64_t tick = 5'000'000;
    WindowId view = 0;
};

// ---- open --------------------------------------------------------------------------------------

TEST_F(SongFilesTest, OpenTakesTheLoaderByExtensionAndKeepsThePathsCase) {
    struct Case {
        const char* name;
        int savedAs;
        bool loads;
    };
    // The last two rows store one format under the other's extension. The loader is chosen by
    // name, not by content, so they must fail.
    const Case cases[] = {
        {"Upper.MID", kSongFileMidi, true},
        {"take.Mff", kSongFileMidi, true},
        {"Native.WRK", kSongFileNative, true},
        {"template.tpl", kSongFileNative, true},
        {"odd.mid.wrk", kSongFileNative, true},
        {"midi-inside.wrk", kSongFileMidi, false},   // native loader: "Not a Lumeno format file"
        {"native-inside.mid", kSongFileNative, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes from earlier rows are dropped, since each row counts its own.
        ui.clear();
        const std::string file = saveTitledSong(c.name, c.name, c.savedAs);
        EXPECT_EQ(openSong(file), c.loads);
        if (c.loads) {
            EXPECT_EQ(ctx().filePath, file);
            EXPECT_EQ(ctx().fileTitle, c.name);
            EXPECT_NE(ctx().tracks[0], 0u);
            EXPECT_TRUE(ui.errors().empty());
        } else {
            // A song from an earlier row was open at this point, so the empty path shows that a
            // failed open does not leave it in place.
            EXPECT_EQ(ctx().filePath, "");
            EXPECT_EQ(ctx().tracks[0], 0u);
            ASSERT_EQ(ui.errors().size(), 1u);
            // The text comes from the loader that was tried, so MIDI contents under .wrk are
            // reported as not being a Lumeno file.
            EXPECT_EQ(ui.errors()[0], c.savedAs == kSongFileMidi ? "Not a Lumeno format file" : "Not a MIDI File");
        }
        EXPECT_EQ(ctx().changeCount, 0);
    }
}

TEST_F(SongFilesTest, BareNameOpensWithDefaultExtensionInTheDialogDirectory) {
    saveTitledSong("tune.wrk", "the tune");
    // The name gets ".wrk" and the dialog directory in front, which is this test's folder by
    // default.
    EXPECT_TRUE(openSong("tune"));
    EXPECT_EQ(songTitle(), "the tune");
    EXPECT_EQ(ctx().filePath, path("tune.wrk"));

    // A name with a folder is taken as it stands.
    fs::create_directory(dir / "sub.v2");
    const SongHandle song = engNewSong(0);
    fillTitled(song, "in the folder");
    ASSERT_TRUE(engSaveSong(song, path("sub.v2/piece.wrk"), kSongFileNative));
    engFreeSong(song);
    // The folder name holds a dot. It must not be taken for the extension, or ".wrk" would not be
    // added to "piece".
    EXPECT_TRUE(openSong(path("sub.v2/piece")));
    EXPECT_EQ(songTitle(), "in the folder");
}

TEST_F(SongFilesTest, OpenReplacesTheSongAnnouncingClosingAndLoading) {
    const std::string file = saveTitledSong("a.wrk", "A");
    const SongHandle before = ctx().song;
    ASSERT_TRUE(openSong(file));
    // The old song is freed, so a handle kept from before is stale.
    EXPECT_FALSE(engIsSong(before));
    // Closing is the first message a view receives, ahead of the one for the loaded song.
    EXPECT_EQ(got().front(), songChanged(CHG_SONG_CLOSING, 0));
    EXPECT_TRUE(receivedCode(CHG_SONG_LOADED));
    // Each wait cursor shown during the load was taken back.
    EXPECT_EQ(ui.waitDepth(), 0);
    EXPECT_EQ(readRecentFiles()[0], file);
}

TEST_F(SongFilesTest, FailedOpenLeavesAnEmptyUntitledSongAndSaysWhy) {
    saveTitledSong("old.wrk", "old");
    // Opens a good file first, so that there is a title, a path and a track the failure has to
    // clear.
    ASSERT_TRUE(openSong(path("old.wrk")));
    EXPECT_FALSE(openSong(path("missing.wrk")));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Cannot find or open file"});
    // The context keeps a valid song even after a failure: a new empty one takes the place of the
    // old.
    EXPECT_TRUE(engIsSong(ctx().song));
    EXPECT_EQ(songTitle(), "");
    EXPECT_EQ(ctx().filePath, "");
    EXPECT_EQ(ctx().fileTitle, "");
    EXPECT_EQ(ctx().tracks[0], 0u);
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(readRecentFiles()[0], path("old.wrk"));   // a failed open is no recent file
}

// Yes saves and opens, No opens without saving, and Cancel must leave song, path, count and views
// untouched.
TEST_F(SongFilesTest, UnsavedChangesQuestionDecidesWhatHappensToTheOldSong) {
    struct Case {
        const char* answer;
        bool opened;
        bool oldSaved;
    };
    const Case cases[] = {{"yes", true, true}, {"no", true, false}, {"cancel", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Both files are written again for each answer, so the author saved by the "yes" row
        // cannot show up in the next ones.
        const std::string oldFile = saveTitledSong("old.wrk", "old");
        const std::string newFile = saveTitledSong("new.wrk", "new");
        ASSERT_TRUE(openSong(oldFile));
        writeTextItem(ctx().song, kItemAuthor, "edited");
        // The question depends on the change count; writing the author item alone is not counted.
        makeDirty(3);
        const SongHandle oldSong = ctx().song;
        // Cleared after the first open, so an empty list later means that the cancelled open sent
        // nothing.
        got().clear();
        ui.clear();
        ASSERT_TRUE(ui.addAnswers(std::string(c.answer) + "\n"));

        EXPECT_EQ(openSong(newFile), c.opened);
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].box.text, "old.wrk has changed. Save it?");
        if (c.opened) {
            EXPECT_EQ(songTitle(), "new");
        } else {
            EXPECT_EQ(ctx().song, oldSong);
            EXPECT_EQ(ctx().changeCount, 3);
            EXPECT_EQ(ctx().filePath, oldFile);
            EXPECT_TRUE(got().empty());
        }
        // Loads the file through the engine, apart from the open song, to see what is really on
        // disk. The test owns this copy and frees it.
        const SongHandle reread = engLoadSong(oldFile);
        ASSERT_NE(reread, 0);
        EXPECT_EQ(readTextItem(reread, kItemAuthor), c.oldSaved ? "edited" : "");
        engFreeSong(reread);
    }
}

TEST_F(SongFilesTest, YesOnAnUntitledSongAsksForANameAndCancellingThatKeepsTheSong) {
    const std::string file = saveTitledSong("new.wrk", "new");
    makeDirty(1);
    const SongHandle oldSong = ctx().song;
    // Only the question is answered. The save dialog that follows finds no answer and counts as
    // cancelled, which must also call off the open.
    ASSERT_TRUE(ui.addAnswers("yes\n"));
    EXPECT_FALSE(openSong(file));
    EXPECT_EQ(ui.boxes().at(0).box.text, "(Untitled) has changed. Save it?");
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].name, "SAVEFILE");
    EXPECT_EQ(ctx().song, oldSong);
    EXPECT_EQ(ctx().changeCount, 1);
}

TEST_F(SongFilesTest, OpenDialogProposesTheCurrentFileAndRemembersTheChosenFolder) {
    const std::string first = saveTitledSong("first.wrk", "first");
    // The second song lives in another folder, so that the remembered directory has to change.
    fs::create_directory(dir / "other");
    const SongHandle song = engNewSong(0);
    fillTitled(song, "second");
    ASSERT_TRUE(engSaveSong(song, path("other/second.wrk"), kSongFileNative));
    engFreeSong(song);
    std::vector<std::string> recorded;
    setSongFileHooks({.recordMacro = [&](std::string_view text) { recorded.emplace_back(text); }});
    ASSERT_TRUE(openSong(first));

    // The answer leaves out the extension; it is added before the file is opened and before the
    // macro text is recorded.
    ASSERT_TRUE(ui.addAnswers("dialog OPENFILE ok file=" + path("other/second") + "\n"));
    EXPECT_TRUE(openSong(""));
    ASSERT_EQ(ui.dialogs().size(), 1u);
    const DialogRequest& request = ui.dialogs()[0];
    EXPECT_EQ(request.values.at("file"), "first.wrk");
    EXPECT_EQ(request.values.at("directory"), dir.string());
    // Compares just the 18 characters up to the ^, which hold the patterns for all three
    // extensions together.
    EXPECT_EQ(request.values.at("filter").substr(0, 18), "*.wrk;*.mid;*.mff^");
    EXPECT_EQ(songTitle(), "second");
    EXPECT_EQ(settings().workDialogDir, path("other"));
    // One entry in all: the earlier open by path recorded nothing, the one through the dialog did.
    EXPECT_EQ(recorded, std::vector<std::string>{"(FileOpen \"" + path("other/second.wrk") + "\")"});

    // A bare name is now looked for in the remembered folder; Cancel opens nothing.
    EXPECT_TRUE(openSong("second"));
    const SongHandle kept = ctx().song;
    // No answer is left in the queue, so the dialog is cancelled.
    EXPECT_FALSE(openSong(""));
    EXPECT_EQ(ctx().song, kept);
}

// ---- installing ------------------------------------------------------------------------------------

TEST_F(SongFilesTest, InstallKeepsTheSongsOwnTimebaseAndItsRegion) {
    for (const uint16_t timebase : {48, 120, 480}) {
        SCOPED_TRACE(timebase);
        const std::string file = saveNewSong("fine.wrk", [&](SongHandle song) {
            ASSERT_TRUE(engSetTimebase(song, timebase));
            const TrackHandle track = engNewTrack(song, 0);
            const EventRecord note = makeEvent(3u * timebase + 1, 0x90, 60, 100, 1);
            engInsertEvent(track, &note);
            // At 480 the region runs from 961 to 3847; both ends must come back unrounded.
            writeRegionState(song, {.fromTime = 2u * timebase + 1, .thruTime = 8u * timebase + 7});
        });
        ASSERT_TRUE(openSong(file));
        EXPECT_EQ(engGetTimebase(ctx().song), timebase);
        EXPECT_EQ(ctx().fromTime, 2u * timebase + 1);
        EXPECT_EQ(ctx().thruTime, 8u * timebase + 7);
        EventRecord event;
        ASSERT_TRUE(engGetEvent(ctx().tracks[0], &event));
        EXPECT_EQ(event.time(), 3u * timebase + 1);
    }
}

TEST_F(SongFilesTest, InstallTakesTheRegionMaskedAndOrdered) {
    const SongHandle song = engNewSong(0);
    // Written as raw little-endian bytes. The top byte is masked off, so From becomes 0x100, which
    // is above Thru at 0x80; the ordering rule then pulls From down to 0x80.
    const Bytes region = {0x00, 0x01, 0x00, 0xAB, 0x80, 0x00, 0x00, 0x00};   // From 0xAB000100, Thru 0x80
    ASSERT_TRUE(engSetNamedItem(song, kItemRegionState, region.data(), uint32_t(region.size())));
    ASSERT_TRUE(installLoadedSong(song, "/x/a.wrk"));
    EXPECT_EQ(ctx().fromTime, 0x80u);
    EXPECT_EQ(ctx().thruTime, 0x80u);
}

TEST_F(SongFilesTest, InstallSwitchesAutoShuttleOffAndRecordsEveryKind) {
    const SongHandle song = engNewSong(0);
    // Starts from non-zero values, so the zeros checked later must come from the installation.
    for (const int index : {23, 24, 25, 26, 27, 33}) engSetSongParam(song, index, 77);
    engSetSongParam(song, 28, 3);
    engSetSongParam(song, 31, 1);
    // The channel table is left from the previous song. The new one brings no region item, so the
    // table has to be cleared and not inherited.
    ctx().channelTableEnabled = true;
    ctx().channelTable[4] = 9;
    // The context takes over this very handle, which is why it can still be asked below and is not
    // freed by the test.
    ASSERT_TRUE(installLoadedSong(song, ""));
    for (const int index : {23, 24, 25, 26, 27, 33}) EXPECT_EQ(engGetSongParam(song, index), 0) << index;
    EXPECT_EQ(engGetSongParam(song, 28), 127);
    EXPECT_EQ(engGetSongParam(song, 31), 1);   // the file options travel with the song
    EXPECT_FALSE(ctx().channelTableEnabled);
    EXPECT_EQ(ctx().channelTable[4], 0);
    EXPECT_EQ(ctx().changeCount, 0);
}

TEST_F(SongFilesTest, MidiThruFollowsTheCurrentTrackWhenItExists) {
    int followed = 0;
    setSongFileHooks({.thruFollowsCurrentTrack = [&] { ++followed; }});
    // The selected track number stays the same for both songs; only the second has a track in that
    // slot.
    ctx().trackViewSelection.currentTrack = 1;
    const SongHandle empty = engNewSong(0);
    ASSERT_TRUE(installLoadedSong(empty, ""));
    EXPECT_EQ(followed, 0);
    const SongHandle song = engNewSong(0);
    // The number puts the track into slot 1, so this time the hook runs.
    engSetTrackParam(engNewTrack(song, 0), kTrackNumber, 1);
    ASSERT_TRUE(installLoadedSong(song, ""));
    EXPECT_EQ(followed, 1);
}

// Gives the registered kind a handler; it does nothing with the event and returns 1.
int plainKindHandler(int, EventRecord*, StreamHandle) { return 1; }

TEST_F(SongFilesTest, InstallKeepsTextEvents) {
    // The engine hands out the kind number at registration, so the events have to be built with
    // the returned value.
    const uint8_t textKind = engRegisterSpecialKind("Text", plainKindHandler, 1);
    ASSERT_NE(textKind, 0);
    const SongHandle song = engNewSong(0);
    const TrackHandle track = engNewTrack(song, 0);
    for (const EventRecord& e : {makeEvent(0, textKind), makeEvent(5, 0x90, 60, 90, 10), makeEvent(9, textKind)})
        engInsertEvent(track, &e);
    ASSERT_TRUE(installLoadedSong(song, ""));
    // The two text events and the note between them are all still there.
    EXPECT_EQ(engGetEventCount(ctx().tracks[0]), 3u);
}

TEST_F(SongFilesTest, TracksClaimingSlotsOutsideTheTableAreSkippedWithABox) {
    const std::string file = saveNewSong("slots.wrk", [](SongHandle song) {
        // 300, -1 and 256 lie outside the table of slots 0 to 255, 2 is claimed twice, and 255 is
        // the last valid slot.
        for (const int32_t slot : {300, 2, -1, 2, 256, 255}) {
            const TrackHandle track = engNewTrack(song, 0);
            engSetTrackParam(track, kTrackNumber, slot);
            engSetTrackName(track, "slot " + std::to_string(slot));
        }
    });
    ASSERT_TRUE(openSong(file));
    // One box each for 300, -1 and 256; the second claim on slot 2 gives none.
    EXPECT_EQ(ui.unexpected().size(), 3u);
    EXPECT_EQ(engGetTrackName(ctx().tracks[2]), "slot 2");   // the first claim wins
    EXPECT_EQ(engGetTrackName(ctx().tracks[255]), "slot 255");
    // Just slots 2 and 255 are filled.
    EXPECT_EQ(std::count_if(ctx().tracks.begin(), ctx().tracks.end(), [](TrackHandle t) { return t != 0; }), 2);
}

TEST_F(SongFilesTest, ClipboardSongFollowsTheTimebaseOfTheInstalledSong) {
    const std::string clip = saveNewSong("clip.wrk", [](SongHandle song) {
        const TrackHandle track = engNewTrack(song, 0);
        // 120 * 4 * 2 + 60 is tick 1020, in the third measure.
        const EventRecord note = makeEvent(120 * 4 * 2 + 60, 0x90, 64, 90, 120);   // 3:1:60 at 120
        engInsertEvent(track, &note);
    });
    ASSERT_EQ(mergeIntoClipboard(clip), 1);
    // The extent ends at the start of the last event: the note's length of 120 is not added.
    EXPECT_EQ(clipboardExtent().endTime, 1020u);
    // A measure has 480 ticks here, and 1020 / 480 = 2.125 is rounded up to 3.
    EXPECT_EQ(clipboardExtent().measures, 3);

    const std::string fine = saveNewSong("fine.wrk", [](SongHandle song) { engSetTimebase(song, 480); });
    ASSERT_TRUE(openSong(fine));
    EXPECT_EQ(engGetTimebase(ctx().clipboardSong), 480);
    EventRecord event;
    ASSERT_TRUE(engGetEvent(ctx().clipboardTracks[0], &event));
    // Going from 120 to 480 multiplies by 4: the time 1020 becomes 4080 and the length 120 becomes
    // 480, while the count of measures stays the same.
    EXPECT_EQ(event.time(), 4080u);
    EXPECT_EQ(event.data3, 480);
    EXPECT_EQ(clipboardExtent().endTime, 4080u);
    EXPECT_EQ(clipboardExtent().measures, 3);
}

TEST_F(SongFilesTest, CommentsWithThePopUpMarkPostFileInfoWhenTheMainWindowIsActive) {
    struct Case {
        const char* comments;
        bool active;
        bool posted;
    };
    // Both conditions are needed: the comments start with @ and the main window is active.
    const Case cases[] = {{"@read me", true, true}, {"@read me", false, false}, {"read me", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comments) + (c.active ? " active" : " inactive"));
        std::vector<int16_t> posted;
        // The hooks refer to this row's variables and are replaced in every pass.
        setSongFileHooks({.mainWindowActive = [&] { return c.active; },
                          .postCommand = [&](int16_t command) { posted.push_back(command); }});
        const std::string file =
            saveNewSong("info.wrk", [&](SongHandle song) { writeTextItem(song, kItemComments, c.comments); });
        ASSERT_TRUE(openSong(file));
        EXPECT_EQ(posted, c.posted ? std::vector<int16_t>{116} : std::vector<int16_t>{});
    }
}

TEST_F(SongFilesTest, PreReleaseCreationTimeIsRepairedAndReported) {
    const std::string file = saveNewSong("old.wrk", [](SongHandle song) {
        FileStats stats;
        // A negative time is what counts as bad; the revision is set so that the test can see it
        // survive the repair.
        stats.creationTime = -300;
        stats.revision = 4;
        writeFileStats(song, stats);
    });
    ASSERT_TRUE(openSong(file));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].box.text.find("pre-release version of Lumeno and has a bad"), std::string::npos);
    const FileStats stats = *readFileStats(ctx().song);
    // The creation time is replaced by the present time of the test clock, and the rest of the
    // statistics is kept.
    EXPECT_EQ(stats.creationTime, wall);
    EXPECT_EQ(stats.revision, 4u);
}

TEST_F(SongFilesTest, AutoSendBanksAreOfferedAfterOpening) {
    struct Case {
        const char* settingsText;
        const char* answer;
        bool playThenExit;
        bool asked, sent;
    };
    // Without a question the banks are sent: when the setting is off, and when the program is to
    // play and exit. Only a cancelled question keeps them back.
    const Case cases[] = {
        {"", "ok", false, true, true},
        {"", "cancel", false, true, false},
        {"[Orvane]\nAskSysxAutoSend=0\n", "", false, false, true},
        {"", "", true, false, true},
    };
    // Two banks, of which just the first is marked for auto send; one is enough to bring the
    // question.
    const std::string file = saveNewSong("sysx.wrk", [](SongHandle song) {
        const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
        const BankHandle bank = engNewSysxBank(song, 5, bytes, 3);
        engSetSysxBankParam(bank, kBankAutoSend, 1);
        engNewSysxBank(song, 6, bytes, 3);
    });
    const std::string plain = saveTitledSong("plain.wrk", "no banks");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + c.settingsText);
        // Rewrites the profile in every row, so the switched-off setting of the third row does not
        // reach the fourth.
        writeSettings(c.settingsText);
        int sent = 0;
        setSongFileHooks({.sendAutoSysxBanks = [&] { ++sent; }, .playThenExit = [&] { return c.playThenExit; }});
        ui.clear();
        // An empty answer marks a row that expects no question, so nothing is queued.
        if (*c.answer) {
            ASSERT_TRUE(ui.addAnswers(std::string(c.answer) + "\n"));
        }
        ASSERT_TRUE(openSong(file));
        EXPECT_EQ(ui.boxes().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(ui.boxes()[0].box.text, "File has System Exclusive auto send banks.  Send them now?");
            EXPECT_EQ(ui.boxes()[0].box.helpTopic, 561);
        }
        EXPECT_EQ(sent, c.sent ? 1 : 0);

        ASSERT_TRUE(openSong(plain));
        EXPECT_EQ(sent, c.sent ? 1 : 0);   // a song without auto-send banks asks nothing
    }
}

TEST_F(SongFilesTest, EveryLoadResetsTheViewsAndDiscardsTheUndoHistory) {
    std::vector<std::string> calls;
    setSongFileHooks({.discardUndoHistory = [&] { calls.push_back("undo"); },
                      .resetViews = [&] { calls.push_back("views"); },
                      .recentFilesChanged = [&] { calls.push_back("recent"); },
                      .updatePatchCache = [&] { calls.push_back("patches"); }});
    const std::string file = saveTitledSong("a.wrk", "A");
    ASSERT_TRUE(openSong(file));
    // The order is part of the check: the undo history goes first and the views are reset last.
    EXPECT_EQ(calls, (std::vector<std::string>{"undo", "recent", "patches", "views"}));
    calls.clear();
    EXPECT_FALSE(openSong(path("gone.wrk")));
    // A failed open replaces the song as well, so the same steps run, except for the recent files.
    EXPECT_EQ(calls, (std::vector<std::string>{"undo", "patches", "views"}));
}

// ---- statistics --------------------------------------------------------------------------------------

TEST_F(SongFilesTest, EditingTimeCountsOnlyTheTimeSpentWithEachSong) {
    const auto withStats = [](uint32_t editing) {
        // Captures by value because the builder runs after withStats has returned.
        return [editing](SongHandle song) {
            FileStats stats;
            stats.creationTime = 1000;
            stats.editingSeconds = editing;
            stats.revision = 1;
            writeFileStats(song, stats);
        };
    };
    const std::string first = saveNewSong("first.wrk", withStats(0));
    const std::string second = saveNewSong("second.wrk", withStats(50));

    ASSERT_TRUE(openSong(first));
    // These 100 seconds belong to the first song and must not be added to the second.
    tick += 100'000;
    ASSERT_TRUE(openSong(second));
    tick += 30'400;
    statisticsCheckpoint(false);
    // 50 stored seconds plus 30 whole ones out of 30,400 ms.
    EXPECT_EQ(readFileStats(ctx().song)->editingSeconds, 80u);
    // The 400 ms left over are not lost: they count with the next 600.
    tick += 600;
    statisticsCheckpoint(false);
    // 400 ms kept back plus 600 ms make one more second.
    EXPECT_EQ(readFileStats(ctx().song)->editingSeconds, 81u);
    EXPECT_EQ(readFileStats(ctx().song)->creationTime, 1000);
}

// The argument says whether the checkpoint may count a revision; it does so only if the song has
// unsaved changes as well.
TEST_F(SongFilesTest, CheckpointCreatesStatisticsAndCountsRevisionsOfChangedSongs) {
    // The song has no statistics yet, so this creates them with revision 1 and no editing time.
    statisticsCheckpoint(true);
    FileStats stats = *readFileStats(ctx().song);
    EXPECT_EQ(stats.creationTime, wall);
    EXPECT_EQ(stats.editingSeconds, 0u);
    EXPECT_EQ(stats.revision, 1u);

    tick += 2'000;
    statisticsCheckpoint(true);   // no unsaved changes: no revision
    EXPECT_EQ(readFileStats(ctx().song)->revision, 1u);
    makeDirty(1);
    statisticsCheckpoint(false);
    // The song is changed, but the checkpoint was called with false.
    EXPECT_EQ(readFileStats(ctx().song)->revision, 1u);
    statisticsCheckpoint(true);
    stats = *readFileStats(ctx().song);
    EXPECT_EQ(stats.revision, 2u);
    EXPECT_EQ(stats.editingSeconds, 2u);
}

// ---- templates -----------------------------------------------------------------------------------------

TEST_F(SongFilesTest, TemplateListIgnoresCaseAndKeepsRealFileNames) {
    // "tpl" has no dot and so no extension, "notes.txt" has another one, and the folder created
    // next is no file; none of the three may appear.
    for (const char* name : {"Pop.TPL", "normal.tpl", "jazz.Tpl", "ROCK.tpl", "notes.txt", "tpl"})
        std::ofstream(dir / name) << "x";
    fs::create_directory(dir / "folder.tpl");
    // Names are shown with a capital first letter and the rest in lower case, sorted by that form.
    // The file name keeps its spelling on disk, which a case-sensitive file system needs for
    // opening it.
    const std::vector<TemplateEntry> expected = {
        {"Jazz", "jazz.Tpl"}, {"Normal", "normal.tpl"}, {"Pop", "Pop.TPL"}, {"Rock", "ROCK.tpl"}};
    EXPECT_EQ(templateList(), expected);
    EXPECT_EQ(findTemplate("POP").fileName, "Pop.TPL");
    // The name may be given with its extension too.
    EXPECT_EQ(findTemplate("rock.TPL").fileName, "ROCK.tpl");
    EXPECT_EQ(findTemplate("Normal").fileName, "normal.tpl");
    // An unknown name gives the name with ".tpl" added, so that the later open can report it as
    // missing.
    EXPECT_EQ(findTemplate("Ballad").fileName, "Ballad.tpl");
}

TEST_F(SongFilesTest, WithoutANormalTemplateTheListStartsWithOne) {
    std::ofstream(dir / "Zed.tpl") << "x";
    // The entry is made up, as no such file exists; it is the one the list puts in front when
    // Normal is missing.
    const std::vector<TemplateEntry> expected = {{"Normal", "NORMAL.TPL"}, {"Zed", "Zed.tpl"}};
    EXPECT_EQ(templateList(), expected);
}

TEST_F(SongFilesTest, TemplateOpensUntitledAndStaysOutOfTheRecentFiles) {
    saveTitledSong("Pop.TPL", "pop template");
    ASSERT_TRUE(newFromTemplate("pop"));
    EXPECT_EQ(songTitle(), "pop template");
    // With no path kept, a later save has to ask for a name and does not write over the template.
    EXPECT_EQ(ctx().filePath, "");
    EXPECT_EQ(ctx().fileTitle, "");
    EXPECT_EQ(readRecentFiles()[0], "");
}

TEST_F(SongFilesTest, MissingNormalTemplateAtStartUpIsQuiet) {
    // The result is still false, but no box appears and an empty, unchanged song is in place.
    EXPECT_FALSE(openStartupSong(""));
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_TRUE(engIsSong(ctx().song));
    EXPECT_EQ(ctx().filePath, "");
    EXPECT_EQ(ctx().changeCount, 0);
    EXPECT_EQ(ctx().tracks[0], 0u);

    // Any other missing template is reported.
    EXPECT_FALSE(newFromTemplate("Ghost"));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Cannot find or open file"});
}

TEST_F(SongFilesTest, StartUpOpensTheNormalTemplateOrTheNamedFile) {
    saveTitledSong("NORMAL.TPL", "normal");
    EXPECT_TRUE(openStartupSong(""));
    EXPECT_EQ(songTitle(), "normal");
    EXPECT_EQ(ctx().filePath, "");
    const std::string file = saveTitledSong("given.mid", "given", kSongFileMidi);
    // A named file keeps its path, unlike the template opened above.
    EXPECT_TRUE(openStartupSong(file));
    EXPECT_EQ(ctx().filePath, file);
}

TEST_F(SongFilesTest, NewDialogOffersTheTemplatesAndTakesASingleOneAtOnce) {
    std::vector<std::string> recorded;
    setSongFileHooks({.recordMacro = [&](std::string_view text) { recorded.emplace_back(text); }});
    // Only the (missing) Normal template: no dialog, and nothing to complain about.
    EXPECT_FALSE(newFromTemplate(""));
    EXPECT_TRUE(ui.dialogs().empty());
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(recorded, std::vector<std::string>{"(FileNew \"Normal\")"});

    saveTitledSong("NORMAL.TPL", "normal");
    saveTitledSong("pop.tpl", "pop");
    recorded.clear();
    // Two answers for the two dialogs to come. The second names its dialog in lower case, which is
    // matched as well.
    ASSERT_TRUE(ui.addAnswers("dialog NEW ok c702=Pop\ndialog new cancel\n"));
    EXPECT_TRUE(newFromTemplate(""));
    ASSERT_EQ(ui.dialogs().size(), 1u);
    // Normal is preselected, and the items come as one text with line breaks between them.
    EXPECT_EQ(ui.dialogs()[0].values.at("c702"), "Normal");
    EXPECT_EQ(ui.dialogs()[0].values.at("c702.items"), "Normal\nPop");
    EXPECT_EQ(songTitle(), "pop");
    EXPECT_EQ(recorded, std::vector<std::string>{"(FileNew \"Pop\")"});

    const SongHandle kept = ctx().song;
    EXPECT_FALSE(newFromTemplate(""));
    EXPECT_EQ(ctx().song, kept);
}

// ---- merge and extract ---------------------------------------------------------------------------------

TEST_F(SongFilesTest, MergeReturnsZeroWhenNothingWasLoaded) {
    const SongHandle song = ctx().song;
    // Gives the open song a state that a failed merge must leave alone.
    makeDirty(2);
    EXPECT_EQ(mergeIntoClipboard(path("nothing.wrk")), 0);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Cannot find or open file"});
    EXPECT_EQ(ctx().clipboardSong, 0);
    EXPECT_EQ(ctx().song, song);
    EXPECT_EQ(ctx().changeCount, 2);
    EXPECT_EQ(mergeIntoClipboard(""), 0);   // the dialog, cancelled
    // Merging uses the open dialog under its own title.
    EXPECT_EQ(ui.dialogs().at(0).values.at("title"), "Merge");
}

TEST_F(SongFilesTest, MergeFillsTheClipboardSongBySlotAndLeavesTheSongAlone) {
    addTrack(0);
    makeDirty(1);
    const SongHandle song = ctx().song;
    const std::string file = saveNewSong("parts.wrk", [](SongHandle clip) {
        // A timebase other than the song's 120, so the merge has to convert the times.
        engSetTimebase(clip, 240);
        for (int n = 0; n < 2; ++n) {
            const TrackHandle track = engNewTrack(clip, 0);
            engSetTrackParam(track, kTrackNumber, n);
            // The notes are at 960 and 1920 in timebase 240, which is 480 and 960 in timebase 120.
            const EventRecord note = makeEvent(240 * 4 * uint32_t(n + 1), 0x90, 60 + n, 90, 240);
            engInsertEvent(track, &note);
        }
    });
    ASSERT_EQ(mergeIntoClipboard(file), 1);
    ASSERT_NE(ctx().clipboardSong, 0);
    EXPECT_EQ(engGetTimebase(ctx().clipboardSong), 120);   // the song's
    EXPECT_NE(ctx().clipboardTracks[0], 0u);
    EXPECT_NE(ctx().clipboardTracks[1], 0u);
    EXPECT_EQ(clipboardExtent().endTime, 960u);   // 3:1:0 at 120
    // 960 / 480 is exactly 2. A note at the very start of the third measure does not add one.
    EXPECT_EQ(clipboardExtent().measures, 2);
    EXPECT_EQ(ctx().song, song);
    // The clipboard is no part of the song, so its change count stays.
    EXPECT_EQ(ctx().changeCount, 1);

    // A second merge replaces the clipboard song.
    const SongHandle first = ctx().clipboardSong;
    // The new file has one track with a note at time 0: slot 1 must be emptied again and the
    // extent shrinks to nothing.
    ASSERT_EQ(mergeIntoClipboard(saveTitledSong("one.wrk", "one")), 1);
    EXPECT_FALSE(engIsSong(first));
    EXPECT_EQ(ctx().clipboardTracks[1], 0u);
    EXPECT_EQ(clipboardExtent().measures, 0);
}

TEST_F(SongFilesTest, ExtractSavesTheClipboardSong) {
    // With no clipboard song there is a beep, a result of 0, and no file.
    EXPECT_EQ(fileExtract(path("empty.wrk")), 0);
    EXPECT_EQ(ui.beeps().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "empty.wrk"));

    ASSERT_EQ(mergeIntoClipboard(saveTitledSong("part.wrk", "part")), 1);
    EXPECT_EQ(fileExtract(path("out.mid")), 1);
    // Reading with the MIDI loader shows that the extension chose the format.
    const SongHandle back = engLoadMidiFile(path("out.mid"));
    ASSERT_NE(back, 0);
    engFreeSong(back);
    EXPECT_EQ(ctx().filePath, "");   // the song keeps its own name
}

// ---- saving -------------------------------------------------------------------------------------------

TEST_F(SongFilesTest, SaveStateStoresSlotsRegionAndStatisticsAndTellsTheViews) {
    // 300 minutes do not fit the stored field, which is limited to 255; wrapping would have given
    // 44.
    writeSettings("[Orvane]\nAutoSaveMinutes=300\n");
    const TrackHandle t3 = addTrack(3);
    // A wrong number on purpose: saving must write the slot the track sits in, which is 3.
    engSetTrackParam(t3, kTrackNumber, 99);
    ctx().fromTime = 100;
    ctx().thruTime = 900;
    ctx().channelTableEnabled = true;
    // Only the low byte is stored, so 0x0103 comes back as 3.
    ctx().channelTable[0] = 0x0103;
    makeDirty(1);

    saveSongState();
    EXPECT_EQ(engGetTrackParam(t3, kTrackNumber), 3);
    const RegionState region = readRegionState(ctx().song);
    EXPECT_EQ(region.fromTime, 100u);
    EXPECT_EQ(region.thruTime, 900u);
    EXPECT_EQ(region.autoSaveMinutes, 255);
    EXPECT_TRUE(region.channelTableEnabled);
    EXPECT_EQ(region.channelTable[0], 3);
    EXPECT_EQ(readFileStats(ctx().song)->revision, 1u);   // created
    EXPECT_EQ(got(), std::vector<Received>{(Received{kViewMessageSongSaving, 0, 0})});
    saveSongState();
    // Storing the state does not clear the change count, so the second call finds a changed song
    // and counts a revision.
    EXPECT_EQ(readFileStats(ctx().song)->revision, 2u);
}

TEST_F(SongFilesTest, SaveAsWritesByExtension) {
    struct Case {
        const char* name;
        const char* written;
        int format;       // song parameter 31
        const char* head;  // first bytes of the file
        int midiFormat;   // format word of a MIDI file, -1 for a native one
    };
    // A name without an extension gets ".wrk". Parameter 31 selects format 0 or 1 for a MIDI file
    // and has no influence on the first bytes of a native one.
    const Case cases[] = {
        {"a.wrk", "a.wrk", 0, "\x89LMN", -1},
        {"b.tpl", "b.tpl", 1, "\x89LMN", -1},
        {"c", "c.wrk", 1, "\x89LMN", -1},
        {"d.MID", "d.MID", 0, "MThd", 0},
        {"e.mff", "e.mff", 1, "MThd", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillTitled(ctx().song, c.name);
        engSetSongParam(ctx().song, 31, c.format);
        makeDirty(2);
        ASSERT_TRUE(saveSongAs(path(c.name), false));
        EXPECT_EQ(ctx().filePath, path(c.written));
        EXPECT_EQ(ctx().fileTitle, c.written);
        EXPECT_EQ(ctx().changeCount, 0);

        std::ifstream in(dir / c.written, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Makes sure that the bytes looked at below exist.
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(0, 4), c.head);
        if (c.midiFormat >= 0) {
            // A MIDI file starts with "MThd", a four-byte length and the big-endian format word,
            // so byte 9 is the low byte of the format.
            EXPECT_EQ(bytes[9], char(c.midiFormat));
        }
    }
}

TEST_F(SongFilesTest, SaveKeepsTheFileItCameFromAndItsRegion) {
    const std::string file = saveTitledSong("kept.wrk", "kept");
    ASSERT_TRUE(openSong(file));
    // Through setFrom and setThru the region changes but the count does not, hence the explicit
    // change below.
    setFrom(240);
    setThru(480);
    makeDirty(1);
    EXPECT_EQ(fileSave(), 1);
    EXPECT_EQ(ctx().changeCount, 0);
    // Read back through the engine to see the region in the file and not the one in the context.
    const SongHandle back = engLoadSong(file);
    ASSERT_NE(back, 0);
    EXPECT_EQ(readRegionState(back).fromTime, 240u);
    EXPECT_EQ(readRegionState(back).thruTime, 480u);
    engFreeSong(back);
}

TEST_F(SongFilesTest, SaveAsAsksBeforeReplacingAndRefusesReadOnlyFiles) {
    const std::string existing = saveTitledSong("taken.wrk", "old contents");
    fillTitled(ctx().song, "new contents");
    makeDirty(1);
    // Four answers for two calls: the first chooses the file and says no to replacing it, the
    // second chooses it again and says yes.
    ASSERT_TRUE(ui.addAnswers("dialog SAVEFILE ok file=taken.wrk\nno\n"
                              "dialog SAVEFILE ok file=taken type=0\nyes\n"));
    EXPECT_EQ(fileSaveAs(""), 0);
    // The question shows the full path although just a bare name was typed.
    EXPECT_EQ(ui.boxes().at(0).box.text, existing + "\nThis file already exists.\n\nReplace existing file?");
    EXPECT_EQ(ctx().changeCount, 1);
    EXPECT_EQ(fileSaveAs(""), 1);
    SongHandle back = engLoadSong(existing);
    EXPECT_EQ(readTextItem(back, kItemTitle), "new contents");
    engFreeSong(back);

    ui.clear();
    fs::permissions(existing, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    makeDirty(1);
    EXPECT_FALSE(saveSongAs(existing, false));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Cannot modify file '" + existing + "' (might be read-only)"});
    // The refused save leaves the song marked as changed.
    EXPECT_EQ(ctx().changeCount, 1);
}

TEST_F(SongFilesTest, SaveDialogAddsTheExtensionOfTheChosenType) {
    struct Case {
        const char* type;
        const char* written;
    };
    const Case cases[] = {{"0", "song.wrk"}, {"1", "song.mid"}, {"2", "song.tpl"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ui.addAnswers(std::string("dialog SAVEFILE ok file=song type=") + c.type + "\n"));
        EXPECT_EQ(fileSaveAs(""), 1);
        EXPECT_EQ(ctx().filePath, path(c.written));
    }
    // The last dialog was opened while song.mid was the current file, so it proposed the MIDI
    // type.
    EXPECT_EQ(ui.dialogs().back().values.at("type"), "1");   // the type of song.mid, saved before
}

TEST_F(SongFilesTest, WriteFailureShowsItsFileError) {
    makeDirty(1);
    EXPECT_FALSE(saveSongAs(path("no-such-folder/x.wrk"), false));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Cannot write file -- disk may be full"});
    EXPECT_EQ(ctx().changeCount, 1);
    // Path and count change only after a successful write, so the song still counts as unsaved and
    // untitled.
    EXPECT_EQ(ctx().filePath, "");
}

TEST_F(SongFilesTest, FileOptionsSetTheMidiFormatAndCountAsAChange) {
    // c900 is stored as song parameter 31 and c5776 as parameter 30.
    ASSERT_TRUE(ui.addAnswers("dialog FILEOPTIONS ok c900=1 c5776=1\ndialog FILEOPTIONS cancel c900=0\n"));
    EXPECT_TRUE(fileOptions());
    EXPECT_EQ(engGetSongParam(ctx().song, 31), 1);
    EXPECT_EQ(engGetSongParam(ctx().song, 30), 1);
    EXPECT_EQ(ctx().changeCount, 1);
    EXPECT_FALSE(fileOptions());
    // The second dialog opens with the values set by the first; its own answer of 0 is dropped
    // with the cancel.
    EXPECT_EQ(ui.dialogs().back().values.at("c900"), "1");
    EXPECT_EQ(engGetSongParam(ctx().song, 31), 1);
    EXPECT_EQ(ctx().changeCount, 1);
}

// ---- auto save ------------------------------------------------------------------------------------------

TEST_F(SongFilesTest, AutoSaveWritesTheWorkFileAndRestartsTheCount) {
    makeDirty(5);
    // Auto save must neither write to this path nor replace it.
    ctx().filePath = "/elsewhere/song.wrk";
    EXPECT_TRUE(autoSave());
    EXPECT_EQ(autoSavePath(), path("AUTOSAVE.WRK"));
    EXPECT_TRUE(fs::exists(dir / "AUTOSAVE.WRK"));
    // The count goes down to 1 and not to 0: the song is still unsaved as far as its own file is
    // concerned.
    EXPECT_EQ(ctx().changeCount, 1);
    EXPECT_EQ(ctx().filePath, "/elsewhere/song.wrk");
    // The text is shown while saving and then cleared.
    EXPECT_EQ(ui.statusTexts(), (std::vector<std::string>{"Auto-save in progress...", ""}));
    EXPECT_EQ(ui.waitDepth(), 0);
}

// The minutes run only while there is something new to save, and a busy program delays a save that
// is due without losing it.
TEST_F(SongFilesTest, AutoSaveTimerSavesByMinutesOnlyWhenTheProgramIsFree) {
    writeSettings("[Orvane]\nAutoSaveMinutes=2\n");
    ModalFrame frame;
    setFrameActions(&frame);
    bool mxl = false;
    setSongFileHooks({.isMxlRunning = [&] { return mxl; }});

    EXPECT_FALSE(autoSaveTick());
    tick += 10 * 60'000;          // a long quiet time does not count
    EXPECT_FALSE(autoSaveTick());
    makeDirty(3);
    tick += 60'000;
    // One minute with unsaved changes; the ten quiet minutes before are left out.
    EXPECT_FALSE(autoSaveTick());
    tick += 60'000;
    // Two minutes are now up, and each of the three obstacles is tried alone: playback, a running
    // macro, a modal dialog.
    ctx().playing = true;
    EXPECT_FALSE(autoSaveTick());
    ctx().playing = false;
    mxl = true;
    EXPECT_FALSE(autoSaveTick());
    mxl = false;
    frame.modal = true;
    EXPECT_FALSE(autoSaveTick());
    frame.modal = false;
    // No time has passed since the refused ticks; the save happens at the first free one.
    EXPECT_TRUE(autoSaveTick());
    EXPECT_EQ(ctx().changeCount, 1);

    // Nothing new: no save however long; a new change starts the minutes again.
    tick += 10 * 60'000;
    // The count is still 1 after the auto save, so the timer has to compare it with the last saved
    // state and not with zero.
    EXPECT_FALSE(autoSaveTick());
    makeDirty(1);
    tick += 60'000;
    EXPECT_FALSE(autoSaveTick());
    tick += 60'000;
    EXPECT_TRUE(autoSaveTick());
}

TEST_F(SongFilesTest, AutoSaveTimerSavesByChangesCountedSinceTheLastSave) {
    writeSettings("[Orvane]\nAutoSaveChanges=3\n");
    makeDirty(2);
    EXPECT_FALSE(autoSaveTick());
    makeDirty(1);
    EXPECT_TRUE(autoSaveTick());
    EXPECT_EQ(ctx().changeCount, 1);
    // The count is now 3, which equals the limit, but 1 of it is left from the auto save, so just
    // two changes are new.
    makeDirty(2);
    EXPECT_FALSE(autoSaveTick());   // two since the auto save
    makeDirty(1);
    EXPECT_TRUE(autoSaveTick());

    // A real save starts the count from nothing.
    ASSERT_TRUE(saveSongAs(path("real.wrk"), false));
    // After a real save the count starts at 0, so two changes are two, and the third brings the
    // save.
    makeDirty(2);
    EXPECT_FALSE(autoSaveTick());
    makeDirty(1);
    EXPECT_TRUE(autoSaveTick());
}

TEST_F(SongFilesTest, FailedAutoSaveReportsOnceAndTriesAgainLater) {
    writeSettings("[Orvane]\nAutoSaveMinutes=1\nWorkFileDir=" + path("work") + "\n");
    // A file stands where the work folder should be, so the write fails.
    std::ofstream(dir / "work") << "a file where the folder should be";
    makeDirty(2);
    EXPECT_FALSE(autoSaveTick());   // the minutes start when the timer first sees the changes
    EXPECT_TRUE(ui.errors().empty());
    tick += 60'000;
    EXPECT_FALSE(autoSaveTick());
    EXPECT_EQ(ui.errors().size(), 1u);
    // Five more ticks within the next five seconds: a failed save must not be repeated, and its
    // box shown, at every one.
    for (int i = 0; i < 5; ++i) {
        tick += 1'000;
        EXPECT_FALSE(autoSaveTick());
    }
    EXPECT_EQ(ui.errors().size(), 1u);
    tick += 60'000;
    // Another full minute has passed since the failure, so it is tried and reported again.
    EXPECT_FALSE(autoSaveTick());
    EXPECT_EQ(ui.errors().size(), 2u);
    // Nothing was saved, so both changes still count.
    EXPECT_EQ(ctx().changeCount, 2);
}

TEST_F(SongFilesTest, FailedAutoSaveByChangesWaitsForAsManyChangesAgain) {
    writeSettings("[Orvane]\nAutoSaveChanges=2\nWorkFileDir=" + path("work") + "\n");
    std::ofstream(dir / "work") << "a file where the folder should be";
    makeDirty(2);
    EXPECT_FALSE(autoSaveTick());
    // No new change since the failure, so there is no second attempt.
    EXPECT_FALSE(autoSaveTick());
    makeDirty(1);
    EXPECT_FALSE(autoSaveTick());
    EXPECT_EQ(ui.errors().size(), 1u);
    makeDirty(1);
    // Two changes after the failure reach the limit again; the one before was not enough.
    EXPECT_FALSE(autoSaveTick());
    EXPECT_EQ(ui.errors().size(), 2u);
}

TEST_F(SongFilesTest, AutoSaveSettingsDialogWritesBothSettings) {
    // The second answer, 70000, is more than 16 bits can hold. The dialog then returns false and
    // leaves the settings as they were.
    ASSERT_TRUE(ui.addAnswers("dialog AUTOSAVE ok c32535=15 c5776=40\ndialog AUTOSAVE ok c32535=70000\n"));
    EXPECT_TRUE(autoSaveSettings());
    EXPECT_EQ(settings().autoSaveMinutes, 15);
    EXPECT_EQ(settings().autoSaveChanges, 40);
    EXPECT_EQ(readProfileInt("Orvane", "AutoSaveMinutes", 0), 15);
    EXPECT_FALSE(autoSaveSettings());
    EXPECT_EQ(settings().autoSaveMinutes, 15);
}

// ---- the table handlers -----------------------------------------------------------------------------------

MxlValue* callEntry(std::string_view name, FakeCall* call, FakeResult* result) {
    const BuiltinEntry* entry = findBuiltinByName(name);
    EXPECT_NE(entry, nullptr);
    EXPECT_NE(entry->handler, nullptr) << name;
    // The length counts the function name too, so one argument gives 2 and the menu path gives 1.
    const int length = call ? int(call->arguments.size()) + 1 : 1;
    return entry->handler(length, 0, reinterpret_cast<MxlValue*>(result), nullptr,
                          reinterpret_cast<MxlList*>(call));
}

TEST_F(SongFilesTest, HandlersTakeTheirPathFromTheMacroArgument) {
    registerSongFileCommands();
    setMacroCallAccess(kFakeAccess);
    const std::string file = saveTitledSong("macro.MID", "macro", kSongFileMidi);

    FakeCall open{{file}};
    FakeResult result;
    // The handler returns the slot it was given, now holding the result.
    EXPECT_EQ(callEntry("FileOpen", &open, &result), reinterpret_cast<MxlValue*>(&result));
    EXPECT_EQ(result.value, 1);
    EXPECT_EQ(ctx().filePath, file);
    EXPECT_TRUE(ui.dialogs().empty());

    FakeCall missing{{path("absent.wrk")}};
    callEntry("FileMerge", &missing, &result);
    // A failed merge is a result of 0, not a raised error.
    EXPECT_EQ(result.value, 0);

    FakeCall saveAs{{path("copy")}};
    callEntry("FileSaveAs", &saveAs, &result);
    EXPECT_EQ(result.value, 1);
    EXPECT_TRUE(fs::exists(dir / "copy.wrk"));

    FakeCall empty{{""}};
    // Set back to the marker, so that the 0 below must have been written by this call.
    result.value = -99;
    callEntry("FileOpen", &empty, &result);
    EXPECT_EQ(result.value, 0);
    EXPECT_TRUE(ui.dialogs().empty());   // an empty name shows no dialog on the macro path
}

TEST_F(SongFilesTest, HandlersRaiseWrongArgumentCountForLongerCalls) {
    registerSongFileCommands();
    setMacroCallAccess(kFakeAccess);
    for (const char* name : {"FileNew", "FileOpen", "FileSaveAs", "FileMerge", "FileExtract", "FileSave"}) {
        raisedErrors.clear();
        FakeCall call{{"a", "b"}};
        FakeResult result;
        // FileSave takes no argument, so one is already too many; the others accept one and get
        // two.
        if (std::string_view(name) == "FileSave") call.arguments = {"a"};
        EXPECT_EQ(callEntry(name, &call, &result), nullptr) << name;
        // Code 3 is raised once, no slot is returned, and the slot keeps its marker, so nothing
        // was carried out.
        EXPECT_EQ(raisedErrors, std::vector<int>{3}) << name;
        EXPECT_EQ(result.value, -99) << name;
    }
}

TEST_F(SongFilesTest, MenuPathOfEachHandlerGoesThroughItsDialog) {
    registerSongFileCommands();
    saveTitledSong("NORMAL.TPL", "normal");
    // With a second template FileNew has a choice to offer; with a single one it would not show
    // the dialog.
    saveTitledSong("other.tpl", "other");
    // The answer waits for the dialog it names. The three other dialogs find none and are
    // cancelled.
    ASSERT_TRUE(ui.addAnswers("dialog SAVEFILE ok file=menu.wrk\n"));
    for (const char* name : {"FileNew", "FileOpen", "FileSaveAs", "FileMerge"}) callEntry(name, nullptr, nullptr);
    std::vector<std::string> names;
    for (const DialogRequest& d : ui.dialogs()) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"NEW", "OPENFILE", "SAVEFILE", "OPENFILE"}));
    EXPECT_EQ(ctx().filePath, path("menu.wrk"));
    EXPECT_EQ(ui.dialogs()[2].values.at("title"), "Save As");
}

TEST_F(SongFilesTest, WithoutTheEvaluatorTheMacroPathDoesNothing) {
    registerSongFileCommands();
    const SongHandle song = ctx().song;
    FakeCall open{{saveTitledSong("x.wrk", "x")}};
    FakeResult result;
    // The set-up left the macro access empty, so the argument cannot be read: the handler returns
    // null and leaves song and slot alone.
    EXPECT_EQ(callEntry("FileOpen", &open, &result), nullptr);
    EXPECT_EQ(ctx().song, song);
    EXPECT_EQ(result.value, -99);
}

}  // namespace
