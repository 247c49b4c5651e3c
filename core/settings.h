#pragma once
// The program's settings: where the profile files live, every key the program
// reads with its default and its rule, and the routines that read and write
// them. A write that cannot be saved shows "Cannot write to profile file."
// once and returns false; what the program holds in memory stays changed.

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ini_file.h"

inline constexpr std::string_view kProgramProfileName = "VELMIX.INI";
inline constexpr std::string_view kEngineProfileName = "OMKSEQ.INI";
inline constexpr std::string_view kInstrumentMapName = "INSTRMAP.INI";

inline constexpr std::string_view kMainSection = "Orvane";
inline constexpr std::string_view kEngineSection = "Options";   // of OMKSEQ.INI
inline constexpr std::string_view kRecentFilesSection = "Recent Files List";
inline constexpr std::string_view kToolsSection = "Tools";
inline constexpr std::string_view kWindowPlacementsSection = "Window Placements";
inline constexpr std::string_view kOpenViewsSection = "Open Views";
inline constexpr std::string_view kControlBarSection = "Control Bar";
inline constexpr std::string_view kColorAssignmentsSection = "Color Assignments";
inline constexpr std::string_view kTrackViewSection = "Track View";
inline constexpr std::string_view kPianoRollSection = "Piano-roll View";
inline constexpr std::string_view kControllersSection = "Controllers View";
inline constexpr std::string_view kStaffSection = "Staff View";
inline constexpr std::string_view kTempoSection = "Tempo View";
inline constexpr std::string_view kMxlSection = "MXL View";

// ---- Where the files are --------------------------------------------------
// All paths are absolute and have no trailing "/".

// $LUMENO_HOME when set, else $XDG_CONFIG_HOME/lumeno, else ~/.config/lumeno.
std::filesystem::path userDirectory();
// $LUMENO_HOME when set, else the desktop's documents folder ($XDG_DOCUMENTS_DIR,
// then user-dirs.dirs, then ~/Documents) plus "/Lumeno".
std::filesystem::path defaultWorkDirectory();
// $LUMENO_HOME when set, else the home directory.
std::filesystem::path defaultWaveDirectory();

std::filesystem::path profileFilePath();       // VELMIX.INI in userDirectory()
std::filesystem::path engineProfilePath();     // OMKSEQ.INI beside it
std::filesystem::path instrumentMapPath();     // INSTRMAP.INI beside it

// ---- Profile access -------------------------------------------------------
// An empty file means VELMIX.INI. Writes create the file's folder if needed.

std::string readProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                              const std::filesystem::path& file = {});
// fallback when missing, unparsable or outside 0..65535.
int readProfileInt(std::string_view section, std::string_view key, int fallback,
                   const std::filesystem::path& file = {});
// The section's key names in file order.
std::vector<std::string> readProfileKeys(std::string_view section, const std::filesystem::path& file = {});
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::filesystem::path& file = {});
bool writeProfileInt(std::string_view section, std::string_view key, int value,
                     const std::filesystem::path& file = {});
bool deleteProfileKey(std::string_view section, std::string_view key, const std::filesystem::path& file = {});
bool deleteProfileSection(std::string_view section, const std::filesystem::path& file = {});

// ---- Integer settings -----------------------------------------------------

enum class SettingLimit {
    None,
    Clamp,            // into low..high
    InRange,          // low, low + step, .. high; anything else gives the default
    OneOf,            // one of allowed; anything else gives the default
    NegativeAsZero,
};

struct IntSetting {
    std::string_view section;
    std::string_view key;
    int defaultValue = 0;
    IniInt form = IniInt::Unsigned16;
    SettingLimit limit = SettingLimit::None;
    int low = 0;
    int high = 0;
    int step = 1;
    std::span<const int> allowed = {};
};

// The value the rule makes of a stored number; nothing means "use the default".
std::optional<int> limitSetting(const IntSetting& setting, int stored);
// fallback replaces the setting's own default (for defaults that depend on the song).
int readSetting(const IntSetting& setting, const IniFile& file, std::optional<int> fallback = {});
int readSetting(const IntSetting& setting, std::optional<int> fallback = {});   // from VELMIX.INI
bool writeSetting(const IntSetting& setting, int value);

namespace setting {

inline constexpr IntSetting kBaseFontSize{.section = kMainSection, .key = "BaseFontSize", .defaultValue = 8};
// AutoSave is the default of AutoSaveSeconds, which is the default of AutoSaveMinutes.
inline constexpr IntSetting kAutoSave{.section = kMainSection, .key = "AutoSave", .defaultValue = 0};
inline constexpr IntSetting kAutoSaveSeconds{.section = kMainSection, .key = "AutoSaveSeconds", .defaultValue = 0};
inline constexpr IntSetting kAutoSaveMinutes{.section = kMainSection, .key = "AutoSaveMinutes", .defaultValue = 0};
inline constexpr IntSetting kAutoSaveChanges{.section = kMainSection, .key = "AutoSaveChanges", .defaultValue = 0};
inline constexpr IntSetting kBaseOctave{.section = kMainSection, .key = "BaseOctave", .defaultValue = 0,
                                        .form = IniInt::Signed16, .limit = SettingLimit::Clamp, .low = -8,
                                        .high = 89};
inline constexpr IntSetting kRewindAtEnd{.section = kMainSection, .key = "RewindAtEnd", .defaultValue = 1};
inline constexpr IntSetting kWinAutoActivate{.section = kMainSection, .key = "WinAutoActivate", .defaultValue = 0};
inline constexpr IntSetting kWinEat1stClick{.section = kMainSection, .key = "WinEat1stClick", .defaultValue = 1};
inline constexpr IntSetting kDosViewKeys{.section = kMainSection, .key = "DosViewKeys", .defaultValue = 0};
inline constexpr IntSetting kAskSysxAutoSend{.section = kMainSection, .key = "AskSysxAutoSend", .defaultValue = 1};
inline constexpr IntSetting kPostRedraws{.section = kMainSection, .key = "PostRedraws", .defaultValue = 1};
inline constexpr IntSetting kShareDrivers{.section = kMainSection, .key = "ShareDrivers", .defaultValue = 0};
inline constexpr IntSetting kRememberWindows{.section = kMainSection, .key = "RememberWindows", .defaultValue = 1};
inline constexpr IntSetting kSoundOnSound{.section = kMainSection, .key = "SoundOnSound", .defaultValue = 1};
inline constexpr IntSetting kCachePatches{.section = kMainSection, .key = "CachePatches", .defaultValue = 1};
inline constexpr IntSetting kAlwaysTrackViewSelection{.section = kMainSection, .key = "AlwaysTrackViewSelection",
                                                      .defaultValue = 0};
inline constexpr IntSetting kMetroBeep{.section = kMainSection, .key = "MetroBeep", .defaultValue = 1};
// Port + 1, 0 = none.
inline constexpr IntSetting kLocalOnPort{.section = kMainSection, .key = "LocalOnPort", .defaultValue = 0,
                                         .limit = SettingLimit::InRange, .low = 0, .high = 16};
inline constexpr IntSetting kMaxUndoSteps{.section = kMainSection, .key = "MaxUndoSteps", .defaultValue = 128,
                                          .form = IniInt::Signed16, .limit = SettingLimit::NegativeAsZero};
inline constexpr IntSetting kStaffViewPreScanMeasures{.section = kMainSection, .key = "StaffViewPreScanMeasures",
                                                      .defaultValue = 16, .limit = SettingLimit::Clamp, .low = 1,
                                                      .high = 1024};
inline constexpr IntSetting kStaffViewMinHiliteDur{.section = kMainSection, .key = "StaffViewMinHiliteDur",
                                                   .defaultValue = 0};

inline constexpr std::string_view kWorkFileDir = "WorkFileDir";
inline constexpr std::string_view kMxlFileDir = "MXLFileDir";
inline constexpr std::string_view kWaveFileDir = "WaveFileDir";
inline constexpr std::string_view kSysxFileDir = "SysxFileDir";
inline constexpr std::string_view kGrooveFileDir = "GrooveFileDir";

// "Open Views": 1 when that view was open at exit.
inline constexpr IntSetting kOpenTempo{.section = kOpenViewsSection, .key = "Tempo", .defaultValue = 0};
inline constexpr IntSetting kOpenMeter{.section = kOpenViewsSection, .key = "Meter", .defaultValue = 0};
inline constexpr IntSetting kOpenMarker{.section = kOpenViewsSection, .key = "Marker", .defaultValue = 0};
inline constexpr IntSetting kOpenFaders{.section = kOpenViewsSection, .key = "Faders", .defaultValue = 0};
inline constexpr IntSetting kOpenSysx{.section = kOpenViewsSection, .key = "Sysx", .defaultValue = 0};

inline constexpr IntSetting kControlBarAtBottom{.section = kControlBarSection, .key = "ControlBarAtBottom",
                                                .defaultValue = 0};
// The dock state written at exit (16 top, 17 bottom, 256 left, 257 right).
inline constexpr IntSetting kControlBarState{.section = kControlBarSection, .key = "State", .defaultValue = 16};
inline constexpr IntSetting kControlBarX{.section = kControlBarSection, .key = "X", .defaultValue = 100,
                                         .form = IniInt::Signed16};
inline constexpr IntSetting kControlBarY{.section = kControlBarSection, .key = "Y", .defaultValue = 100,
                                         .form = IniInt::Signed16};

// Track/Measure view: the position and width keys of column kinds 1..13.
struct ColumnKeys {
    std::string_view position;
    std::string_view width;
};
inline constexpr std::array<ColumnKeys, 13> kTrackViewColumns{{{"NameX", "NameCX"},
                                                                 {"StatX", "StatCX"},
                                                                 {"RepsX", "RepsCX"},
                                                                 {"KeyX", "KeyCX"},
                                                                 {"VelX", "VelCX"},
                                                                 {"TimeX", "TimeCX"},
                                                                 {"PortX", "PortCX"},
                                                                 {"ChanX", "ChanCX"},
                                                                 {"BankX", "BankCX"},
                                                                 {"PatchX", "PatchCX"},
                                                                 {"VolX", "VolCX"},
                                                                 {"PanX", "PanCX"},
                                                                 {"SizeX", "SizeCX"}}};
// The default is the total column width and the limit 0..that width; the view passes both.
inline constexpr IntSetting kTrackViewParamCX{.section = kTrackViewSection, .key = "ParamCX"};
inline constexpr IntSetting kDragDropMode{.section = kTrackViewSection, .key = "DragDropMode", .defaultValue = 1,
                                          .limit = SettingLimit::Clamp, .low = 0, .high = 2};
inline constexpr IntSetting kDragDropAsk{.section = kTrackViewSection, .key = "DragDropAsk", .defaultValue = 1};

// Defaults ppq / 4 and ppq: the view passes them.
inline constexpr IntSetting kPianoRollSnapAmount{.section = kPianoRollSection, .key = "SnapAmount"};
inline constexpr IntSetting kPianoRollSnapPPQ{.section = kPianoRollSection, .key = "SnapPPQ"};
inline constexpr IntSetting kPianoRollXres{.section = kPianoRollSection, .key = "Xres", .defaultValue = 50,
                                           .limit = SettingLimit::InRange, .low = 10, .high = 100};
inline constexpr int kPianoRollDensities[] = {1, 2, 4, 6};
inline constexpr IntSetting kPianoRollYres{.section = kPianoRollSection, .key = "Yres", .defaultValue = 1,
                                           .limit = SettingLimit::OneOf, .allowed = kPianoRollDensities};
inline constexpr IntSetting kPianoRollVelCY{.section = kPianoRollSection, .key = "VelCY", .defaultValue = 0,
                                            .limit = SettingLimit::Clamp, .low = 0, .high = 128};
// Quarter notes scanned back from the left edge; 128 suits any current processor.
inline constexpr IntSetting kPianoRollScanBack{.section = kPianoRollSection, .key = "ScanBack", .defaultValue = 128};

// 0..127 a controller, -1 channel aftertouch, -2 pitch wheel.
inline constexpr IntSetting kControllersControl{.section = kControllersSection, .key = "Control", .defaultValue = 1,
                                                .form = IniInt::Signed16, .limit = SettingLimit::InRange,
                                                .low = -2, .high = 127};
inline constexpr IntSetting kControllersXres{.section = kControllersSection, .key = "Xres", .defaultValue = 50,
                                             .limit = SettingLimit::InRange, .low = 10, .high = 100};

inline constexpr IntSetting kStaffBeamRests{.section = kStaffSection, .key = "BeamRests", .defaultValue = 0};
inline constexpr IntSetting kStaffPointSizeDisplay{.section = kStaffSection, .key = "PointSizeDisplay",
                                                   .defaultValue = 26, .limit = SettingLimit::Clamp, .low = 7,
                                                   .high = 128};
inline constexpr IntSetting kStaffSnapTo{.section = kStaffSection, .key = "SnapTo", .defaultValue = 1};
inline constexpr IntSetting kStaffResolution{.section = kStaffSection, .key = "Resolution", .defaultValue = 2,
                                             .limit = SettingLimit::Clamp, .low = 0, .high = 3};
inline constexpr IntSetting kStaffFill{.section = kStaffSection, .key = "Fill", .defaultValue = 1};
inline constexpr IntSetting kStaffTrim{.section = kStaffSection, .key = "Trim", .defaultValue = 1};

inline constexpr IntSetting kTempoXres{.section = kTempoSection, .key = "Xres", .defaultValue = 50,
                                       .limit = SettingLimit::InRange, .low = 10, .high = 100, .step = 10};
inline constexpr int kTempoYresSteps[] = {1, 10, 50, 100};
inline constexpr IntSetting kTempoYres{.section = kTempoSection, .key = "Yres", .defaultValue = 100,
                                       .limit = SettingLimit::OneOf, .allowed = kTempoYresSteps};

inline constexpr IntSetting kMaxEvalStack{.section = kMxlSection, .key = "MaxEvalStack", .defaultValue = 32};
inline constexpr IntSetting kTabSize{.section = kMxlSection, .key = "TabSize", .defaultValue = 2};
inline constexpr IntSetting kHeapInitSize{.section = kMxlSection, .key = "HeapInitSize", .defaultValue = 4096};
inline constexpr IntSetting kKissTime{.section = kMxlSection, .key = "KissTime", .defaultValue = 350};
inline constexpr IntSetting kMxlSendMIDIRaw{.section = kMxlSection, .key = "MxlSendMIDIRaw", .defaultValue = 0};
// 1: the DLL built-in also works for runs that came over D-Bus.
inline constexpr IntSetting kMxlAllowDLL{.section = kMxlSection, .key = "MxlAllowDLL", .defaultValue = 0};

}  // namespace setting

// A screen element's palette index, 0..21, keyed by the element's name.
IntSetting colorAssignmentSetting(std::string_view elementName, int defaultIndex);

// ---- Window placements, recent files, tools --------------------------------

inline constexpr std::array<std::string_view, 12> kPlacementNames{
    "Main Window", "FILEINFO", "Track View", "Tempo View", "Meter View", "Markers View",
    "Sysx View",   "Faders View", "NV.1",    "CV.1",       "SV.1",       "EV.1"};

struct WindowPlacement {
    int showCommand = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};
// "%d %d %d %d %d"; nothing unless all five numbers are there (anything after them is ignored).
std::optional<WindowPlacement> parseWindowPlacement(std::string_view text);
std::string formatWindowPlacement(const WindowPlacement& placement);
std::optional<WindowPlacement> readWindowPlacement(std::string_view name);
bool writeWindowPlacement(std::string_view name, const WindowPlacement& placement);

// File0 (newest) .. File3; empty where the key is missing.
using RecentFiles = std::array<std::string, 4>;
RecentFiles readRecentFiles();
bool writeRecentFiles(const RecentFiles& files);

inline constexpr std::string_view kToolKey = "Tool0";   // menu text ";" command line

// ---- The settings read at start ---------------------------------------------

struct Settings {
    int baseFontSize = setting::kBaseFontSize.defaultValue;
    int autoSaveMinutes = setting::kAutoSaveMinutes.defaultValue;
    int autoSaveChanges = setting::kAutoSaveChanges.defaultValue;
    int baseOctave = setting::kBaseOctave.defaultValue;
    bool rewindAtEnd = true;
    bool winAutoActivate = false;
    bool winEat1stClick = true;
    bool dosViewKeys = false;
    bool askSysxAutoSend = true;
    bool postRedraws = true;
    bool shareDrivers = false;
    bool rememberWindows = true;
    bool soundOnSound = true;
    bool cachePatches = true;
    bool alwaysTrackViewSelection = false;
    bool metroBeep = true;
    int localOnPort = setting::kLocalOnPort.defaultValue;
    int maxUndoSteps = setting::kMaxUndoSteps.defaultValue;
    int staffViewPreScanMeasures = setting::kStaffViewPreScanMeasures.defaultValue;
    int staffViewMinHiliteDur = setting::kStaffViewMinHiliteDur.defaultValue;

    // Configured directories.
    std::string workFileDir;
    std::string mxlFileDir;
    std::string waveFileDir;
    std::string sysxFileDir;
    std::string grooveFileDir;
    // Where the song and MXL file dialogs start: the configured directory at
    // first, then the directory of the last file chosen.
    std::string workDialogDir;
    std::string mxlDialogDir;

    int maxEvalStack = setting::kMaxEvalStack.defaultValue;
    int tabSize = setting::kTabSize.defaultValue;
    int heapInitSize = setting::kHeapInitSize.defaultValue;
    int kissTime = setting::kKissTime.defaultValue;
    bool mxlSendMidiRaw = false;
    bool mxlAllowDll = false;
};

// Every rule applied; nothing is kept or passed on.
Settings readSettings(const IniFile& file);
// Reads VELMIX.INI, keeps the result as settings() and passes PostRedraws and
// BaseOctave to the modules that hold them.
const Settings& loadSettings();
const Settings& settings();

void setWorkDialogDir(std::string directory);
void setMxlDialogDir(std::string directory);

// Change the setting in memory and write it. Auto Activate also writes
// WinEat1stClick as its inverse.
bool writeAutoSave(int minutes, int changes);
bool writeAutoActivate(bool on);
bool writeDosViewKeys(bool on);
bool writeRememberWindows(bool on);
bool writeSoundOnSound(bool on);
bool writeMetroBeep(bool on);
bool writeLocalOnPort(int portPlusOne);
// The factory layout: forgets "Window Placements" and "Open Views".
bool forgetWindowLayout();
