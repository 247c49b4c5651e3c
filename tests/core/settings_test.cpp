/*
 * Runs the settings layer against a real profile file in a throw-away folder. Text goes in through
 * putProfile or IniFile::fromText, the reading functions turn it into values, and the writing
 * functions are checked twice, in the shared settings object and in what lands on disk. Tables of
 * cases drive the larger tests, so a new rule often needs just a new row. The fixture points
 * LUMENO_HOME at the folder and installs a host that records message boxes. Because loaded
 * settings outlive a test, tearing down has to load once more from an empty folder before the
 * folder goes.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "core/broadcast.h"
#include "core/pitch.h"
#include "core/ui_host.h"

namespace fs = std::filesystem;

namespace {

// Puts environment variables back as they were.
class EnvironmentGuard {
public:
    // A variable that is not set is saved as nullopt, which differs from one set to empty text:
    // the destructor unsets the first and restores the second as empty.
    explicit EnvironmentGuard(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The text is copied into a std::string because the pointer from getenv may become
            // invalid at the next setenv or unsetenv.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    // Runs when the fixture object is destroyed, which is after TearDown, so TearDown still works
    // with the test's own variables.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            // The last argument 1 makes setenv overwrite; with 0 a value set by the test would
            // stay.
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh per-user folder in LUMENO_HOME and a quiet headless host.
class SettingsTest : public ::testing::Test {
protected:
    // Everything that looks up the per-user folder depends on LUMENO_HOME, so it is set here
    // before a test body can load or write anything.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settings_test.XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so pattern must
        // be a writable string and dir can take its value only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ::setenv("LUMENO_HOME", dir.c_str(), 1);
        // The host is a member of the fixture, so TearDown has to take this pointer out again
        // before the object dies.
        setUiHost(&host);
    }
    // The order matters: the test's profile goes first, the defaults are loaded while the
    // variables still point here, and the folder is removed last.
    void TearDown() override {
        // With an error_code the filesystem calls report instead of throwing, so the remaining
        // steps still run if one of them fails.
        std::error_code error;
        fs::remove_all(dir, error);
        // An empty folder gives loadSettings no profile to read, so every setting falls to its
        // default. Tests that redirect the per-user folder keep it below dir, so their profile is
        // gone by now as well.
        fs::create_directory(dir, error);
        loadSettings();   // defaults back, for the modules that were given settings
        fs::remove_all(dir, error);
        setUiHost(nullptr);
    }

    // Replaces the whole file on each call, since opening an ofstream truncates. The stream closes
    // on return, so the bytes are on disk before a following loadSettings reads them.
    void putProfile(std::string_view bytes) {
        std::ofstream out(dir / "VELMIX.INI", std::ios::binary);
        out << bytes;
    }
    // Returns the raw bytes, which lets a test compare comment lines, order and line ends that a
    // parsed IniFile would hide. A missing file gives an empty string.
    std::string profile() const {
        std::ifstream in(dir / "VELMIX.INI", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Parses the file anew on each call, so it shows what was written and not what the settings
    // object holds in memory.
    std::optional<std::string> stored(std::string_view section, std::string_view key) const {
        return IniFile(dir / "VELMIX.INI").readString(section, key);
    }

    // Built with the fixture, before SetUp changes LUMENO_HOME, so it saves the values of the
    // surrounding process.
    EnvironmentGuard environment{"LUMENO_HOME", "HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"};
    HeadlessUiHost host{true};
    fs::path dir;
};

// ---- locations ------------------------------------------------------------------

TEST_F(SettingsTest, LumenoHomeHoldsEveryPerUserFile) {
    ::setenv("LUMENO_HOME", (dir.string() + "//").c_str(), 1);
    // The doubled slash set above has to be stripped: as paths, "/tmp/x//" and "/tmp/x" are not
    // equal, because a trailing separator counts as an extra empty element.
    EXPECT_EQ(userDirectory(), dir);
    EXPECT_EQ(defaultWorkDirectory(), dir);
    EXPECT_EQ(defaultWaveDirectory(), dir);
    EXPECT_EQ(profileFilePath(), dir / "VELMIX.INI");
    EXPECT_EQ(engineProfilePath(), dir / "OMKSEQ.INI");
    EXPECT_EQ(instrumentMapPath(), dir / "INSTRMAP.INI");
}

// Adds one stronger source after another: the plain fallback, the desktop's user-dirs.dirs file,
// then the variables. The environment carries over from step to step, so the steps cannot be
// reordered freely.
TEST_F(SettingsTest, WithoutLumenoHomeTheDesktopFoldersCount) {
    const fs::path home = dir / "home";
    fs::create_directories(home / ".config");
    ::unsetenv("LUMENO_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(userDirectory(), home / ".config" / "lumeno");
    EXPECT_EQ(profileFilePath(), home / ".config" / "lumeno" / "VELMIX.INI");
    // No Documents folder is created by the test, so the path must come back without the folder
    // having to be there.
    EXPECT_EQ(defaultWorkDirectory(), home / "Documents" / "Lumeno");
    // Waves default to the home directory itself, without a Lumeno folder below it.
    EXPECT_EQ(defaultWaveDirectory(), home);

    {
        // The inner block closes the stream, so the file is complete before the next lookup.
        std::ofstream out(home / ".config" / "user-dirs.dirs");
        out << "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    }
    // The comment line and the desktop entry are passed over, and $HOME in the value is replaced:
    // "$HOME/Papers" becomes home / "Papers".
    EXPECT_EQ(defaultWorkDirectory(), home / "Papers" / "Lumeno");

    ::setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
    // user-dirs.dirs still names Papers here, so this shows that the variable wins over the file.
    EXPECT_EQ(defaultWorkDirectory(), dir / "docs" / "Lumeno");

    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    EXPECT_EQ(userDirectory(), dir / "config" / "lumeno");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);   // not absolute: ignored
    // A relative value is treated like a missing one, so the result returns to the folder below
    // HOME.
    EXPECT_EQ(userDirectory(), home / ".config" / "lumeno");
}

// ---- defaults and rules -------------------------------------------------------

// Section, key and default as the settings are documented.
struct DocumentedSetting {
    // Points at the constant itself, so its own section and key can be compared with the texts of
    // the row.
    const IntSetting* setting;
    std::string_view section;
    std::string_view key;
    int defaultValue;
};

// Checks each row three ways: key missing, key stored as 2, and key stored as 2 with a default
// given by the caller. Comparing the section and key separately catches a misspelt name that the
// default alone would hide.
TEST_F(SettingsTest, EveryIntegerSettingHasItsDocumentedKeyAndDefault) {
    using namespace setting;
    const DocumentedSetting table[] = {
        {&kBaseFontSize, "Orvane", "BaseFontSize", 8},
        {&kAutoSave, "Orvane", "AutoSave", 0},
        {&kAutoSaveSeconds, "Orvane", "AutoSaveSeconds", 0},
        {&kAutoSaveMinutes, "Orvane", "AutoSaveMinutes", 0},
        {&kAutoSaveChanges, "Orvane", "AutoSaveChanges", 0},
        {&kBaseOctave, "Orvane", "BaseOctave", 0},
        {&kRewindAtEnd, "Orvane", "RewindAtEnd", 1},
        {&kWinAutoActivate, "Orvane", "WinAutoActivate", 0},
        {&kWinEat1stClick, "Orvane", "WinEat1stClick", 1},
        {&kDosViewKeys, "Orvane", "DosViewKeys", 0},
        {&kAskSysxAutoSend, "Orvane", "AskSysxAutoSend", 1},
        {&kPostRedraws, "Orvane", "PostRedraws", 1},
        {&kShareDrivers, "Orvane", "ShareDrivers", 0},
        {&kRememberWindows, "Orvane", "RememberWindows", 1},
        {&kSoundOnSound, "Orvane", "SoundOnSound", 1},
        {&kCachePatches, "Orvane", "CachePatches", 1},
        {&kAlwaysTrackViewSelection, "Orvane", "AlwaysTrackViewSelection", 0},
        {&kMetroBeep, "Orvane", "MetroBeep", 1},
        {&kLocalOnPort, "Orvane", "LocalOnPort", 0},
        {&kMaxUndoSteps, "Orvane", "MaxUndoSteps", 128},
        {&kStaffViewPreScanMeasures, "Orvane", "StaffViewPreScanMeasures", 16},
        {&kStaffViewMinHiliteDur, "Orvane", "StaffViewMinHiliteDur", 0},
        {&kOpenTempo, "Open Views", "Tempo", 0},
        {&kOpenMeter, "Open Views", "Meter", 0},
        {&kOpenMarker, "Open Views", "Marker", 0},
        {&kOpenFaders, "Open Views", "Faders", 0},
        {&kOpenSysx, "Open Views", "Sysx", 0},
        {&kControlBarAtBottom, "Control Bar", "ControlBarAtBottom", 0},
        {&kControlBarX, "Control Bar", "X", 100},
        {&kControlBarY, "Control Bar", "Y", 100},
        {&kDragDropMode, "Track View", "DragDropMode", 1},
        {&kDragDropAsk, "Track View", "DragDropAsk", 1},
        {&kPianoRollXres, "Piano-roll View", "Xres", 50},
        {&kPianoRollYres, "Piano-roll View", "Yres", 1},
        {&kPianoRollVelCY, "Piano-roll View", "VelCY", 0},
        {&kControllersControl, "Controllers View", "Control", 1},
        {&kControllersXres, "Controllers View", "Xres", 50},
        {&kStaffBeamRests, "Staff View", "BeamRests", 0},
        {&kStaffPointSizeDisplay, "Staff View", "PointSizeDisplay", 26},
        {&kStaffSnapTo, "Staff View", "SnapTo", 1},
        {&kStaffResolution, "Staff View", "Resolution", 2},
        {&kStaffFill, "Staff View", "Fill", 1},
        {&kStaffTrim, "Staff View", "Trim", 1},
        {&kTempoXres, "Tempo View", "Xres", 50},
        {&kTempoYres, "Tempo View", "Yres", 100},
        {&kMaxEvalStack, "MXL View", "MaxEvalStack", 32},
        {&kTabSize, "MXL View", "TabSize", 2},
        {&kHeapInitSize, "MXL View", "HeapInitSize", 4096},
        {&kKissTime, "MXL View", "KissTime", 350},
        {&kMxlSendMIDIRaw, "MXL View", "MxlSendMIDIRaw", 0},
        {&kMxlAllowDLL, "MXL View", "MxlAllowDLL", 0},
    };
    // Every section present but empty, as after a first start.
    putProfile("[Orvane]\n[Open Views]\n[Control Bar]\n[Track View]\n[Piano-roll View]\n[Controllers View]\n"
               "[Staff View]\n[Tempo View]\n[MXL View]\n");
    // Read from disk once and shared by all rows, since nothing in the loop changes it.
    const IniFile empty(dir / "VELMIX.INI");
    for (const DocumentedSetting& row : table) {
        SCOPED_TRACE(std::string(row.section) + " / " + std::string(row.key));
        EXPECT_EQ(row.setting->section, row.section);
        EXPECT_EQ(row.setting->key, row.key);
        EXPECT_EQ(readSetting(*row.setting, empty), row.defaultValue);
        // And the key is the one that is read.
        const IniFile one = IniFile::fromText("[" + std::string(row.section) + "]\n" + std::string(row.key) + "=2\n");
        // The stored 2 passes through the setting's own rule. Where limitSetting returns no value
        // the number is refused, and the row's default is expected in its place.
        EXPECT_EQ(readSetting(*row.setting, one), limitSetting(*row.setting, 2).value_or(row.defaultValue));
        // 77 is no row's default, so a built-in default used instead of the caller's would show
        // up.
        EXPECT_EQ(readSetting(*row.setting, one, 77), limitSetting(*row.setting, 2).value_or(77));
    }
}

// What the start-up settings hold for a key missing and for a key stored.
struct StartSetting {
    std::string_view key;
    int whenMissing;
    std::string_view storedText;
    int whenStored;
    // A plain function pointer, which the captureless lambdas convert to. Flags are returned as
    // int so that one table can hold both numbers and switches.
    int (*get)(const Settings&);
};

// In each row the stored number differs from the default, so a key that is not read, or is read
// into another field, fails its row.
TEST_F(SettingsTest, StartUpSettingsReadEveryKeyOfTheMainSection) {
    const StartSetting table[] = {
        {"BaseFontSize", 8, "10", 10, [](const Settings& s) { return s.baseFontSize; }},
        {"AutoSaveMinutes", 0, "15", 15, [](const Settings& s) { return s.autoSaveMinutes; }},
        {"AutoSaveChanges", 0, "50", 50, [](const Settings& s) { return s.autoSaveChanges; }},
        {"BaseOctave", 0, "-2", -2, [](const Settings& s) { return s.baseOctave; }},
        {"RewindAtEnd", 1, "0", 0, [](const Settings& s) { return int(s.rewindAtEnd); }},
        {"WinAutoActivate", 0, "1", 1, [](const Settings& s) { return int(s.winAutoActivate); }},
        {"WinEat1stClick", 1, "0", 0, [](const Settings& s) { return int(s.winEat1stClick); }},
        {"DosViewKeys", 0, "1", 1, [](const Settings& s) { return int(s.dosViewKeys); }},
        {"AskSysxAutoSend", 1, "0", 0, [](const Settings& s) { return int(s.askSysxAutoSend); }},
        {"PostRedraws", 1, "0", 0, [](const Settings& s) { return int(s.postRedraws); }},
        {"ShareDrivers", 0, "1", 1, [](const Settings& s) { return int(s.shareDrivers); }},
        {"RememberWindows", 1, "0", 0, [](const Settings& s) { return int(s.rememberWindows); }},
        {"SoundOnSound", 1, "0", 0, [](const Settings& s) { return int(s.soundOnSound); }},
        {"CachePatches", 1, "0", 0, [](const Settings& s) { return int(s.cachePatches); }},
        {"AlwaysTrackViewSelection", 0, "1", 1, [](const Settings& s) { return int(s.alwaysTrackViewSelection); }},
        {"MetroBeep", 1, "0", 0, [](const Settings& s) { return int(s.metroBeep); }},
        {"LocalOnPort", 0, "3", 3, [](const Settings& s) { return s.localOnPort; }},
        {"MaxUndoSteps", 128, "20", 20, [](const Settings& s) { return s.maxUndoSteps; }},
        {"StaffViewPreScanMeasures", 16, "4", 4, [](const Settings& s) { return s.staffViewPreScanMeasures; }},
        {"StaffViewMinHiliteDur", 0, "30", 30, [](const Settings& s) { return s.staffViewMinHiliteDur; }},
    };
    // The section is there but holds no keys; the result is computed once and compared in every
    // row.
    const Settings defaults = readSettings(IniFile::fromText("[Orvane]\n"));
    for (const StartSetting& row : table) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.get(defaults), row.whenMissing);
        // The section is written in lower case here, so each row also shows that section names are
        // matched without regard to case.
        const Settings read =
            readSettings(IniFile::fromText("[orvane]\n" + std::string(row.key) + "=" + std::string(row.storedText)));
        EXPECT_EQ(row.get(read), row.whenStored);
    }
    // Flags are on for any non-zero number.
    EXPECT_FALSE(readSettings(IniFile::fromText("[Orvane]\nCachePatches=0\n")).cachePatches);
    EXPECT_TRUE(readSettings(IniFile::fromText("[Orvane]\nShareDrivers=7\n")).shareDrivers);
}

TEST_F(SettingsTest, MxlSettingsComeFromTheirSection) {
    // Empty text has not even the section heading, and the defaults must still come out.
    const Settings defaults = readSettings(IniFile::fromText(""));
    EXPECT_EQ(defaults.maxEvalStack, 32);
    EXPECT_EQ(defaults.tabSize, 2);
    EXPECT_EQ(defaults.heapInitSize, 4096);
    EXPECT_EQ(defaults.kissTime, 350);
    EXPECT_FALSE(defaults.mxlSendMidiRaw);
    EXPECT_FALSE(defaults.mxlAllowDll);
    // MxlAllowDLL stands in both sections with different values. The later 0 under [Orvane] must
    // not win, because the key counts only in its own section.
    const Settings read = readSettings(IniFile::fromText(
        "[MXL View]\nMaxEvalStack=8\nTabSize=4\nHeapInitSize=8192\nKissTime=100\nMxlSendMIDIRaw=1\nMxlAllowDLL=1\n"
        "[Orvane]\nMxlAllowDLL=0\n"));
    EXPECT_EQ(read.maxEvalStack, 8);
    EXPECT_EQ(read.tabSize, 4);
    EXPECT_EQ(read.heapInitSize, 8192);
    EXPECT_EQ(read.kissTime, 100);
    EXPECT_TRUE(read.mxlSendMidiRaw);
    EXPECT_TRUE(read.mxlAllowDll);
}

struct LimitCase {
    // Held by value, unlike the pointer in the table of defaults, because the colour rows come
    // from a function call and not from a named constant.
    IntSetting setting;
    std::string_view stored;
    int expected;
};

// A number outside a setting's range has one of two outcomes, depending on the setting: it is
// moved to the nearest limit, as with kBaseOctave 100 giving 89, or it is dropped for the default,
// as with kLocalOnPort 17 giving 0. Text that is no number gives the default.
TEST_F(SettingsTest, StoredValuesAreLimitedByEachSettingsRule) {
    using namespace setting;
    // Limits are tested on both sides: 89 and -8 stay, 100 and -20 move to them. Step rules differ
    // too: 55 is accepted by kPianoRollXres but not by kTempoXres. For the colour rows 3 is the
    // default, so 21 is kept while 22 and -1 give 3.
    const LimitCase cases[] = {
        {kBaseOctave, "100", 89},
        {kBaseOctave, "-20", -8},
        {kBaseOctave, "89", 89},
        {kBaseOctave, "-8", -8},
        {kBaseOctave, "40000", 0},        // outside 16 bits: the default, not a clamp
        {kBaseOctave, "five", 0},
        {kMaxUndoSteps, "-5", 0},
        {kMaxUndoSteps, "0", 0},
        {kMaxUndoSteps, "300", 300},
        {kMaxUndoSteps, "lots", 128},
        {kAutoSaveMinutes, "-1", 0},      // read unsigned
        {kAutoSaveMinutes, "65535", 65535},
        {kStaffViewPreScanMeasures, "0", 1},
        {kStaffViewPreScanMeasures, "5000", 1024},
        {kLocalOnPort, "16", 16},
        {kLocalOnPort, "17", 0},
        {kControlBarX, "-20", -20},
        {kControlBarY, "-32768", -32768},
        {kControlBarY, "70000", 100},
        {kDragDropMode, "3", 2},
        {kPianoRollXres, "9", 50},
        {kPianoRollXres, "55", 55},
        {kPianoRollYres, "6", 6},
        {kPianoRollYres, "3", 1},
        {kPianoRollVelCY, "200", 128},
        {kControllersControl, "-2", -2},
        {kControllersControl, "-3", 1},
        {kControllersControl, "128", 1},
        {kStaffPointSizeDisplay, "5", 7},
        {kStaffPointSizeDisplay, "200", 128},
        {kStaffResolution, "7", 3},
        {kTempoXres, "30", 30},
        {kTempoXres, "55", 50},
        {kTempoXres, "110", 50},
        {kTempoYres, "10", 10},
        {kTempoYres, "20", 100},
        {colorAssignmentSetting("Rules", 3), "21", 21},
        {colorAssignmentSetting("Rules", 3), "22", 3},
        {colorAssignmentSetting("Rules", 3), "-1", 3},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(std::string(c.setting.key) + "=" + std::string(c.stored));
        // Builds a one-key profile from the setting's own names, so a row needs only the stored
        // text and the result.
        const IniFile file = IniFile::fromText("[" + std::string(c.setting.section) + "]\n" +
                                               std::string(c.setting.key) + "=" + std::string(c.stored) + "\n");
        EXPECT_EQ(readSetting(c.setting, file), c.expected);
    }
}

struct AutoSaveCase {
    std::string_view lines;
    int minutes;
};

// The names are tried in the order AutoSaveMinutes, AutoSaveSeconds, AutoSave, and the first
// readable number is taken unchanged: AutoSaveSeconds=7 gives 7 minutes. A negative number is
// unreadable, so AutoSaveSeconds=-1 with AutoSave=4 gives 4.
TEST_F(SettingsTest, AutoSaveMinutesFallsBackThroughTheOlderNames) {
    const AutoSaveCase cases[] = {
        {"", 0},
        {"AutoSave=5\n", 5},
        {"AutoSaveSeconds=7\nAutoSave=5\n", 7},
        {"AutoSaveMinutes=9\nAutoSaveSeconds=7\nAutoSave=5\n", 9},
        {"AutoSaveMinutes=0\nAutoSave=5\n", 0},       // a stored 0 is a value
        {"AutoSaveMinutes=soon\nAutoSave=5\n", 5},    // unreadable counts as missing
        {"AutoSaveSeconds=-1\nAutoSave=4\n", 4},
    };
    for (const AutoSaveCase& c : cases) {
        const Settings s = readSettings(IniFile::fromText("[Orvane]\n" + std::string(c.lines)));
        EXPECT_EQ(s.autoSaveMinutes, c.minutes) << c.lines;
    }
}

struct DirectoryCase {
    std::string_view line;
    // A pointer to member, so that one table can check different directory fields.
    std::string Settings::*field;
    fs::path expected;
};

// LUMENO_HOME is unset because with it the per-user, work and wave folders would all be the same
// path, and a fallback to the wrong one would go unnoticed.
TEST_F(SettingsTest, DirectoriesFallBackToTheirFolders) {
    const fs::path home = dir / "home";
    ::unsetenv("LUMENO_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::setenv("HOME", home.c_str(), 1);
    const fs::path user = home / ".config" / "lumeno";
    const fs::path work = home / "Documents" / "Lumeno";

    // Besides the fallbacks, the rows cover a trailing slash, which is dropped, and a leading ~,
    // which becomes the home directory. A dialog directory starts as a copy of the matching file
    // directory.
    const DirectoryCase cases[] = {
        {"", &Settings::workFileDir, work},
        {"WorkFileDir=", &Settings::workFileDir, work},
        {"WorkFileDir=/music/songs/", &Settings::workFileDir, "/music/songs"},
        {"WorkFileDir=~/songs", &Settings::workFileDir, home / "songs"},
        {"", &Settings::workDialogDir, work},
        {"WorkFileDir=/music", &Settings::workDialogDir, "/music"},
        {"", &Settings::mxlFileDir, user},
        {"MXLFileDir=", &Settings::mxlFileDir, user},
        {"MXLFileDir=/macros", &Settings::mxlFileDir, "/macros"},
        {"MXLFileDir=/macros", &Settings::mxlDialogDir, "/macros"},
        {"", &Settings::waveFileDir, home},           // missing: the home directory
        {"WaveFileDir=", &Settings::waveFileDir, user},  // empty: the program's folder
        {"WaveFileDir=/samples", &Settings::waveFileDir, "/samples"},
        {"", &Settings::sysxFileDir, user},
        {"SysxFileDir=/sysx", &Settings::sysxFileDir, "/sysx"},
        {"", &Settings::grooveFileDir, user},
        {"GrooveFileDir=", &Settings::grooveFileDir, user},
    };
    for (const DirectoryCase& c : cases) {
        const Settings s = readSettings(IniFile::fromText("[Orvane]\n" + std::string(c.line) + "\n"));
        // The member access binds tighter than .*, so this reads the field that c.field points to.
        EXPECT_EQ(s.*c.field, c.expected.string()) << c.line;
    }
}

// Loads twice to show that the values reach the modules that keep their own copy, and that a
// second load replaces the first.
TEST_F(SettingsTest, LoadingPassesSettingsOnAndKeepsThem) {
    putProfile("[Orvane]\nPostRedraws=0\nBaseOctave=-2\nMaxUndoSteps=-1\n");
    const Settings& loaded = loadSettings();
    // Compares addresses: loadSettings returns the shared object itself, not a copy.
    EXPECT_EQ(&loaded, &settings());
    EXPECT_FALSE(postRedraws());
    EXPECT_EQ(baseOctave(), -2);
    // The stored -1 is raised to the lower limit 0.
    EXPECT_EQ(settings().maxUndoSteps, 0);

    putProfile("[Orvane]\nBaseOctave=300\n");
    loadSettings();
    // The second profile has no PostRedraws, so the flag must return to its default; a load that
    // kept earlier values would leave it off.
    EXPECT_TRUE(postRedraws());
    EXPECT_EQ(baseOctave(), 89);

    setWorkDialogDir("/last/songs");
    setMxlDialogDir("/last/macros");
    EXPECT_EQ(settings().workDialogDir, "/last/songs");
    EXPECT_EQ(settings().mxlDialogDir, "/last/macros");
    EXPECT_NE(settings().workFileDir, "/last/songs");   // the configured copy stays
}

// ---- writing ------------------------------------------------------------------

struct WriterCase {
    const char* name;
    // Performs one write with fixed arguments and returns whether the file could be written.
    bool (*write)();
    std::vector<std::pair<std::string_view, std::string_view>> keys;   // in "Orvane"
    // Checks the change in the shared settings object, without a new load.
    bool (*inMemory)(const Settings&);
};

// Each case starts from the same small profile and a fresh load, so no case depends on an earlier
// one.
TEST_F(SettingsTest, WritersChangeMemoryAndFile) {
    // The two auto-activate rows write a pair of keys with opposite values: switching
    // WinAutoActivate on stores WinEat1stClick as 0, and switching it off stores 1.
    const WriterCase cases[] = {
        {"auto activate on", [] { return writeAutoActivate(true); },
         {{"WinAutoActivate", "1"}, {"WinEat1stClick", "0"}},
         [](const Settings& s) { return s.winAutoActivate && !s.winEat1stClick; }},
        {"auto activate off", [] { return writeAutoActivate(false); },
         {{"WinAutoActivate", "0"}, {"WinEat1stClick", "1"}},
         [](const Settings& s) { return !s.winAutoActivate && s.winEat1stClick; }},
        {"auto save", [] { return writeAutoSave(15, 200); },
         {{"AutoSaveMinutes", "15"}, {"AutoSaveChanges", "200"}},
         [](const Settings& s) { return s.autoSaveMinutes == 15 && s.autoSaveChanges == 200; }},
        {"DOS view keys", [] { return writeDosViewKeys(true); }, {{"DosViewKeys", "1"}},
         [](const Settings& s) { return s.dosViewKeys; }},
        {"remember windows", [] { return writeRememberWindows(false); }, {{"RememberWindows", "0"}},
         [](const Settings& s) { return !s.rememberWindows; }},
        {"sound on sound", [] { return writeSoundOnSound(false); }, {{"SoundOnSound", "0"}},
         [](const Settings& s) { return !s.soundOnSound; }},
        {"metronome beep", [] { return writeMetroBeep(false); }, {{"MetroBeep", "0"}},
         [](const Settings& s) { return !s.metroBeep; }},
        {"local on port", [] { return writeLocalOnPort(4); }, {{"LocalOnPort", "4"}},
         [](const Settings& s) { return s.localOnPort == 4; }},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        putProfile("; mine\n[Orvane]\nBaseFontSize=9\n");
        loadSettings();
        // Stops here on failure, since the checks below would only repeat it.
        ASSERT_TRUE(c.write());
        for (const auto& [key, value] : c.keys) EXPECT_EQ(stored("Orvane", key), std::string(value)) << key;
        EXPECT_TRUE(c.inMemory(settings()));
        // A key that was not written keeps its value, and the comment line checked next survives
        // too: a write edits the file in place of building a new one.
        EXPECT_EQ(stored("Orvane", "BaseFontSize"), "9");
        EXPECT_TRUE(profile().starts_with("; mine\n"));
    }
    // The host is not cleared between cases, so this one check covers all the writes above.
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(SettingsTest, FactoryLayoutForgetsPlacementsAndOpenViewsOnly) {
    putProfile("[Orvane]\nRememberWindows=1\n[Window Placements]\nMain Window=1 0 0 800 600\n"
               "[Open Views]\nTempo=1\n[Recent Files List]\nFile0=/songs/a.wrk\n");
    ASSERT_TRUE(forgetWindowLayout());
    // Comparing the complete text shows that the two section headings vanish with their keys and
    // that the remaining sections keep their order and content.
    EXPECT_EQ(profile(), "[Orvane]\nRememberWindows=1\n[Recent Files List]\nFile0=/songs/a.wrk\n");
}

// Covers the text form in both directions and the round trip through the profile.
TEST_F(SettingsTest, WindowPlacementsAreFiveNumbers) {
    struct Case {
        std::string_view text;
        std::optional<WindowPlacement> expected;
    };
    // Numbers may be separated by blanks or tabs, and text after the fifth is ignored. Each must
    // fit 16 signed bits, so -32768 is accepted and 40000 is not. Too few numbers or a word among
    // them gives no placement at all, not a partly filled one.
    const Case cases[] = {
        {"1 10 20 300 400", WindowPlacement{1, 10, 20, 300, 400}},
        {"  3 -5 0\t640 480 and more", WindowPlacement{3, -5, 0, 640, 480}},
        {"7 -32768 -32768 10 10", WindowPlacement{7, -32768, -32768, 10, 10}},
        {"1 2 3 4", std::nullopt},
        {"1 2 x 4 5", std::nullopt},
        {"1 2 3 4 40000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseWindowPlacement(c.text), c.expected) << c.text;

    const WindowPlacement placement{8, -4, 12, 500, 300};
    EXPECT_EQ(formatWindowPlacement(placement), "8 -4 12 500 300");
    // No profile exists yet, so a missing file reads as a missing placement.
    EXPECT_EQ(readWindowPlacement("NV.1"), std::nullopt);
    ASSERT_TRUE(writeWindowPlacement("NV.1", placement));
    EXPECT_EQ(stored("Window Placements", "NV.1"), "8 -4 12 500 300");
    // Written as "NV.1" and found as "nv.1": key names are matched without regard to case.
    EXPECT_EQ(readWindowPlacement("nv.1"), placement);
}

TEST_F(SettingsTest, RecentFilesRoundTrip) {
    // Without a profile the list still has its four places, all empty.
    EXPECT_EQ(readRecentFiles(), (RecentFiles{"", "", "", ""}));
    // The gap in the third place must survive; closing it up would move the last file to File2.
    const RecentFiles files{"/songs/new.wrk", "/songs/older.mid", "", "/songs/oldest.wrk"};
    ASSERT_TRUE(writeRecentFiles(files));
    EXPECT_EQ(stored("Recent Files List", "File3"), "/songs/oldest.wrk");
    EXPECT_EQ(readRecentFiles(), files);
}

TEST_F(SettingsTest, ProfileRoutinesDefaultToTheProgramFile) {
    putProfile("[Orvane]\nName=value\nCount=12\nNegative=-1\n");
    // The key is stored as "Name" and asked for as "name".
    EXPECT_EQ(readProfileString(kMainSection, "name", "none"), "value");
    EXPECT_EQ(readProfileString(kMainSection, "missing", "none"), "none");
    EXPECT_EQ(readProfileInt(kMainSection, "Count", 3), 12);
    EXPECT_EQ(readProfileInt(kMainSection, "Negative", 3), 3);   // read unsigned
    // Keys come back in file order with their stored spelling.
    EXPECT_EQ(readProfileKeys(kMainSection), (std::vector<std::string>{"Name", "Count", "Negative"}));

    // The remaining calls pass a path as their last argument; leaving it out selects the program's
    // own profile.
    const fs::path engine = engineProfilePath();
    ASSERT_TRUE(writeProfileInt(kEngineSection, "Buffers", 8, engine));
    EXPECT_EQ(readProfileInt(kEngineSection, "Buffers", 0, engine), 8);
    EXPECT_EQ(readProfileInt(kEngineSection, "Buffers", 0), 0);   // not in VELMIX.INI
    ASSERT_TRUE(deleteProfileKey(kEngineSection, "buffers", engine));
    // After the delete, which also ignored case, the caller's default 5 appears in place of the
    // stored 8.
    EXPECT_EQ(readProfileInt(kEngineSection, "Buffers", 5, engine), 5);
}

// Two folder levels are missing, so the write has to create both before it can create the file.
TEST_F(SettingsTest, WritingCreatesThePerUserFolder) {
    const fs::path fresh = dir / "new" / "lumeno";
    ::setenv("LUMENO_HOME", fresh.c_str(), 1);
    ASSERT_TRUE(writeSetting(setting::kStaffTrim, 0));
    EXPECT_EQ(IniFile(fresh / "VELMIX.INI").readString("Staff View", "Trim"), "0");
}

// A failed write leaves the new value in memory, returns false and shows one box. There is one box
// per failed call, so three writes give three.
TEST_F(SettingsTest, FailedWriteShowsMessage33OnceAndKeepsTheChangeInMemory) {
    struct Case {
        const char* name;
        // Takes the folder as an argument because a function pointer cannot carry a lambda's
        // captures.
        void (*obstruct)(const fs::path& dir);
    };
    // Both obstacles put the wrong kind of entry at a needed path. That stops root too, which file
    // permissions would not.
    const Case cases[] = {
        {"profile path is a folder", [](const fs::path& d) { fs::create_directory(d / "VELMIX.INI"); }},
        {"per-user folder is a file",
         [](const fs::path& d) {
             std::ofstream(d / "plain") << "x";
             ::setenv("LUMENO_HOME", (d / "plain").c_str(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings metroBeep back to its default of on, so that the second case also sees it change
        // to false.
        loadSettings();
        c.obstruct(dir);
        // Drops the boxes of the previous case, so the counts below start from zero.
        host.clear();

        EXPECT_FALSE(writeMetroBeep(false));
        // The value changed although the file did not.
        EXPECT_FALSE(settings().metroBeep);
        ASSERT_EQ(host.boxes().size(), 1u);
        EXPECT_EQ(host.boxes()[0].box.caption, "Error");
        EXPECT_EQ(host.boxes()[0].box.text, "Cannot write to profile file.");

        EXPECT_FALSE(writeWindowPlacement("Main Window", WindowPlacement{1, 0, 0, 640, 480}));
        EXPECT_FALSE(writeSetting(setting::kStaffFill, 0));
        EXPECT_EQ(host.errors().size(), 3u);

        ::setenv("LUMENO_HOME", dir.c_str(), 1);
        // Clears both obstacles so that the next case and TearDown find a usable folder.
        // remove_all accepts a file, a folder or a missing path, so the two lines suit either
        // case.
        fs::remove_all(dir / "VELMIX.INI");
        fs::remove_all(dir / "plain");
    }
}

}  // namespace
