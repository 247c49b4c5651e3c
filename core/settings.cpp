/*
 * Finds the profile files, reads and writes their keys, and keeps one in-memory copy of the
 * settings taken at start. loadSettings fills that copy from the main profile, and settings() then
 * hands it out. The write routines for individual settings change the copy first and the file
 * second, so a failed write leaves the new value in force for this run. Each edit of a profile
 * goes through changeProfile, which creates the folder and reports failure. Limits are applied
 * when a number is read, not when it is written.
 */
#include "core/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "core/broadcast.h"
#include "core/pitch.h"
#include "core/messages.h"

namespace fs = std::filesystem;

namespace {

// Built on first use, so no static of another source file can reach it too early. Until
// loadSettings runs it holds the struct's defaults, with every directory string empty.
Settings& current() {
    static Settings settings;
    return settings;
}

constexpr int kTextCannotWriteProfile = 33;

void reportProfileWriteFailure() { showErrorNumber(kTextCannotWriteProfile); }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

fs::path withoutTrailingSlash(fs::path path) {
    // The size test keeps a lone "/" from becoming an empty path. "/music//" becomes "/music".
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An environment variable that holds an absolute path; relative ones are ignored.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return withoutTrailingSlash(path);
}

// Unlike the XDG variables, a relative value is accepted here and resolved against the current
// directory at each call. If that fails, the value is used as it was given.
std::optional<fs::path> lumenoHome() {
    const char* value = std::getenv("LUMENO_HOME");
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::error_code error;
    fs::path path = fs::absolute(value, error);
    return withoutTrailingSlash(error ? fs::path(value) : path);
}

fs::path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME")) return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and then leaves found null, so both
    // are tested. pw_dir points into buffer and must be copied into the path before the function
    // returns.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return withoutTrailingSlash(found->pw_dir);
    return "/";
}

fs::path configHome() {
    if (auto config = absoluteFromEnvironment("XDG_CONFIG_HOME")) return *config;
    return homeDirectory() / ".config";
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs.
std::optional<fs::path> documentsFromUserDirs() {
    std::ifstream in(configHome() / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // text is a view into line, so it is valid until the next getline. A line that starts with
        // "#" fails the key test below and is skipped.
        std::string_view text = trimBlanks(line);
        if (!text.starts_with(kKey)) continue;
        text.remove_prefix(kKey.size());
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        std::string value(text);
        // The 5 is the length of "$HOME": with a home of /home/user, "$HOME/Documents" becomes
        // "/home/user/Documents". No other variable is expanded.
        if (value.starts_with("$HOME")) value = homeDirectory().string() + value.substr(5);
        // A relative value does not end the search; a later line with the same key may still
        // supply an absolute path.
        if (fs::path(value).is_absolute()) return withoutTrailingSlash(value);
    }
    return std::nullopt;
}

fs::path documentsDirectory() {
    if (auto documents = absoluteFromEnvironment("XDG_DOCUMENTS_DIR")) return *documents;
    if (auto documents = documentsFromUserDirs()) return *documents;
    return homeDirectory() / "Documents";
}

// The main profile's path is worked out at each call, so it follows the environment as it is at
// that moment.
fs::path chosenFile(const fs::path& file) { return file.empty() ? profileFilePath() : file; }

// Runs one edit on a freshly opened profile. change receives the IniFile and returns whether the
// edit was saved; false brings up the error message here, so callers need not show one themselves.
template <typename Change>
bool changeProfile(const fs::path& file, Change change) {
    const fs::path path = chosenFile(file);
    std::error_code error;
    // The overloads that take an error code do not throw, so a folder that cannot be examined or
    // created ends in the ordinary failure path below.
    if (path.has_parent_path() && !fs::exists(path.parent_path(), error))
        fs::create_directories(path.parent_path(), error);   // a failure shows in the write
    IniFile ini(path);
    if (change(ini)) return true;
    reportProfileWriteFailure();
    return false;
}

// "~" stands for the home directory; the trailing "/" goes.
std::string directoryText(std::string_view value) {
    std::string text(value);
    // substr(1) keeps the slash after "~", so "~/songs/" becomes the home directory plus "/songs".
    // A form such as "~name" is left as it is.
    if (text == "~" || text.starts_with("~/")) text = homeDirectory().string() + text.substr(1);
    return withoutTrailingSlash(text).string();
}

// A missing key gives whenMissing, an empty one whenEmpty.
std::string readDirectory(const IniFile& file, std::string_view key, const fs::path& whenMissing,
                          const fs::path& whenEmpty) {
    const auto value = file.readString(kMainSection, key);
    if (!value) return whenMissing.string();
    if (value->empty()) return whenEmpty.string();
    return directoryText(*value);
}

bool flag(const IntSetting& setting, const IniFile& file) { return readSetting(setting, file) != 0; }

bool changeFlag(bool Settings::*field, const IntSetting& setting, bool on) {
    // Memory changes before the write, so the new value holds for this run even when the result is
    // false.
    current().*field = on;
    return writeSetting(setting, on ? 1 : 0);
}

}  // namespace

// ---- Where the files are --------------------------------------------------

fs::path userDirectory() {
    if (auto home = lumenoHome()) return *home;
    return configHome() / "lumeno";
}

fs::path defaultWorkDirectory() {
    if (auto home = lumenoHome()) return *home;
    return documentsDirectory() / "Lumeno";
}

fs::path defaultWaveDirectory() {
    if (auto home = lumenoHome()) return *home;
    return homeDirectory();
}

fs::path profileFilePath() { return userDirectory() / kProgramProfileName; }
fs::path engineProfilePath() { return userDirectory() / kEngineProfileName; }
fs::path instrumentMapPath() { return userDirectory() / kInstrumentMapName; }

// ---- Profile access -------------------------------------------------------

std::string readProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                              const fs::path& file) {
    // An existing key with an empty value returns the empty string; the fallback serves a missing
    // key.
    return IniFile(chosenFile(file)).readString(section, key).value_or(std::string(fallback));
}

int readProfileInt(std::string_view section, std::string_view key, int fallback, const fs::path& file) {
    return IniFile(chosenFile(file)).readInt(section, key, IniInt::Unsigned16).value_or(fallback);
}

std::vector<std::string> readProfileKeys(std::string_view section, const fs::path& file) {
    return IniFile(chosenFile(file)).keyNames(section);
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const fs::path& file) {
    return changeProfile(file, [&](IniFile& ini) { return ini.writeString(section, key, value); });
}

bool writeProfileInt(std::string_view section, std::string_view key, int value, const fs::path& file) {
    return writeProfileString(section, key, std::to_string(value), file);
}

bool deleteProfileKey(std::string_view section, std::string_view key, const fs::path& file) {
    return changeProfile(file, [&](IniFile& ini) { return ini.deleteKey(section, key); });
}

bool deleteProfileSection(std::string_view section, const fs::path& file) {
    return changeProfile(file, [&](IniFile& ini) { return ini.deleteSection(section); });
}

// ---- Integer settings -----------------------------------------------------

std::optional<int> limitSetting(const IntSetting& setting, int stored) {
    // An empty result tells readSetting to use the default, while Clamp and NegativeAsZero repair
    // the number instead. Clamp needs low <= high, and InRange needs a step other than 0.
    switch (setting.limit) {
    case SettingLimit::None:
        return stored;
    case SettingLimit::Clamp:
        return std::clamp(stored, setting.low, setting.high);
    case SettingLimit::InRange:
        // The step is counted from low, not from 0. For kTempoXres (10..100, step 10) a stored 60
        // gives 50 % 10 = 0 and is kept; 55 gives 45 % 10 = 5 and is refused.
        if (stored < setting.low || stored > setting.high || (stored - setting.low) % setting.step != 0)
            return std::nullopt;
        return stored;
    case SettingLimit::OneOf:
        for (int allowed : setting.allowed) {
            if (allowed == stored) return stored;
        }
        return std::nullopt;
    case SettingLimit::NegativeAsZero:
        return std::max(stored, 0);
    }
    return std::nullopt;
}

int readSetting(const IntSetting& setting, const IniFile& file, std::optional<int> fallback) {
    // The default is returned without passing through limitSetting, so a caller's fallback must
    // already obey the setting's rule.
    const int byDefault = fallback.value_or(setting.defaultValue);
    const auto stored = file.readInt(setting.section, setting.key, setting.form);
    if (!stored) return byDefault;
    return limitSetting(setting, *stored).value_or(byDefault);
}

// Opens the profile anew for this one value. To read several settings, open one IniFile and use
// the other overload, as readSettings does.
int readSetting(const IntSetting& setting, std::optional<int> fallback) {
    return readSetting(setting, IniFile(profileFilePath()), fallback);
}

// The value is written without a limit check. One outside the rule is stored as given and
// corrected or replaced at the next read.
bool writeSetting(const IntSetting& setting, int value) { return writeProfileInt(setting.section, setting.key, value); }

// The result holds views, not copies: the text behind elementName must outlive the returned
// IntSetting.
IntSetting colorAssignmentSetting(std::string_view elementName, int defaultIndex) {
    return IntSetting{.section = kColorAssignmentsSection,
                      .key = elementName,
                      .defaultValue = defaultIndex,
                      .limit = SettingLimit::InRange,
                      .low = 0,
                      .high = 21};
}

// ---- Window placements, recent files --------------------------------------

std::optional<WindowPlacement> parseWindowPlacement(std::string_view text) {
    // Filled completely before the function returns a placement; the first number that fails to
    // parse abandons the whole text.
    int numbers[5];
    for (int& number : numbers) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        const size_t end = text.find_first_of(" \t");
        // Signed, because left and top can be negative. When no blank follows, end is npos and
        // substr takes all the remaining text.
        const auto value = parseIniInt(text.substr(0, end), IniInt::Signed16);
        if (!value) return std::nullopt;
        number = *value;
        // The blank at end stays in text and is stripped at the start of the next turn. After the
        // last number text becomes empty, so a sixth turn is not needed and a missing number meets
        // an empty field.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    return WindowPlacement{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
}

std::string formatWindowPlacement(const WindowPlacement& p) {
    // The order must match the one in which parseWindowPlacement fills its fields.
    return std::to_string(p.showCommand) + " " + std::to_string(p.left) + " " + std::to_string(p.top) + " " +
           std::to_string(p.width) + " " + std::to_string(p.height);
}

std::optional<WindowPlacement> readWindowPlacement(std::string_view name) {
    return parseWindowPlacement(readProfileString(kWindowPlacementsSection, name, ""));
}

bool writeWindowPlacement(std::string_view name, const WindowPlacement& placement) {
    return writeProfileString(kWindowPlacementsSection, name, formatWindowPlacement(placement));
}

namespace {
// Indexed in step with RecentFiles, so both arrays must have the same length and order.
constexpr std::array<std::string_view, 4> kRecentFileKeys{"File0", "File1", "File2", "File3"};
}

RecentFiles readRecentFiles() {
    const IniFile file(profileFilePath());
    RecentFiles files;
    for (size_t i = 0; i < files.size(); ++i)
        files[i] = file.readString(kRecentFilesSection, kRecentFileKeys[i]).value_or("");
    return files;
}

bool writeRecentFiles(const RecentFiles& files) {
    bool ok = true;
    // The write stands before "&& ok" so that it still runs after an earlier failure; reversed,
    // one failure would skip the remaining keys.
    for (size_t i = 0; i < files.size(); ++i)
        ok = writeProfileString(kRecentFilesSection, kRecentFileKeys[i], files[i]) && ok;
    return ok;
}

// ---- The settings read at start ---------------------------------------------

Settings readSettings(const IniFile& file) {
    using namespace setting;
    Settings s;
    s.baseFontSize = readSetting(kBaseFontSize, file);
    // The three reads must stay in this order, as each result is the next one's fallback. With
    // AutoSave=5 and the other two keys missing, autoSaveMinutes is 5; adding AutoSaveSeconds=3
    // makes it 3. No unit is converted.
    const int autoSave = readSetting(kAutoSave, file);
    const int autoSaveSeconds = readSetting(kAutoSaveSeconds, file, autoSave);
    s.autoSaveMinutes = readSetting(kAutoSaveMinutes, file, autoSaveSeconds);
    s.autoSaveChanges = readSetting(kAutoSaveChanges, file);
    s.baseOctave = readSetting(kBaseOctave, file);
    s.rewindAtEnd = flag(kRewindAtEnd, file);
    s.winAutoActivate = flag(kWinAutoActivate, file);
    s.winEat1stClick = flag(kWinEat1stClick, file);
    s.dosViewKeys = flag(kDosViewKeys, file);
    s.askSysxAutoSend = flag(kAskSysxAutoSend, file);
    s.postRedraws = flag(kPostRedraws, file);
    s.shareDrivers = flag(kShareDrivers, file);
    s.rememberWindows = flag(kRememberWindows, file);
    s.soundOnSound = flag(kSoundOnSound, file);
    s.cachePatches = flag(kCachePatches, file);
    s.alwaysTrackViewSelection = flag(kAlwaysTrackViewSelection, file);
    s.metroBeep = flag(kMetroBeep, file);
    s.localOnPort = readSetting(kLocalOnPort, file);
    s.maxUndoSteps = readSetting(kMaxUndoSteps, file);
    s.staffViewPreScanMeasures = readSetting(kStaffViewPreScanMeasures, file);
    s.staffViewMinHiliteDur = readSetting(kStaffViewMinHiliteDur, file);

    const fs::path programDir = userDirectory();
    s.workFileDir = readDirectory(file, kWorkFileDir, defaultWorkDirectory(), defaultWorkDirectory());
    s.mxlFileDir = readDirectory(file, kMxlFileDir, programDir, programDir);
    // The one directory whose two defaults differ: a missing key gives the wave default, an empty
    // one the program's folder.
    s.waveFileDir = readDirectory(file, kWaveFileDir, defaultWaveDirectory(), programDir);
    s.sysxFileDir = readDirectory(file, kSysxFileDir, programDir, programDir);
    s.grooveFileDir = readDirectory(file, kGrooveFileDir, programDir, programDir);
    // Copied after the configured directories are final. From here on the dialog directories
    // change on their own.
    s.workDialogDir = s.workFileDir;
    s.mxlDialogDir = s.mxlFileDir;

    s.maxEvalStack = readSetting(kMaxEvalStack, file);
    s.tabSize = readSetting(kTabSize, file);
    s.heapInitSize = readSetting(kHeapInitSize, file);
    s.kissTime = readSetting(kKissTime, file);
    s.mxlSendMidiRaw = flag(kMxlSendMIDIRaw, file);
    s.mxlAllowDll = flag(kMxlAllowDLL, file);
    return s;
}

const Settings& loadSettings() {
    Settings& s = current();
    // Assigns into the existing object, so references handed out earlier stay valid and see the
    // new values. It also resets both dialog directories to the configured ones.
    s = readSettings(IniFile(profileFilePath()));
    setPostRedraws(s.postRedraws);
    setBaseOctave(s.baseOctave);
    return s;
}

const Settings& settings() { return current(); }

// Held in memory only; nothing is written to the profile, and the next loadSettings replaces it.
void setWorkDialogDir(std::string directory) { current().workDialogDir = std::move(directory); }
void setMxlDialogDir(std::string directory) { current().mxlDialogDir = std::move(directory); }

bool writeAutoSave(int minutes, int changes) {
    current().autoSaveMinutes = minutes;
    current().autoSaveChanges = changes;
    // Both results are stored before they are combined, so a failure to write the minutes does not
    // prevent the write of the changes.
    const bool minutesWritten = writeSetting(setting::kAutoSaveMinutes, minutes);
    const bool changesWritten = writeSetting(setting::kAutoSaveChanges, changes);
    return minutesWritten && changesWritten;
}

// Turning it on stores WinAutoActivate=1 and WinEat1stClick=0; turning it off stores 0 and 1. The
// pair is two separate writes, and false means at least one was not saved.
bool writeAutoActivate(bool on) {
    const bool activateWritten = changeFlag(&Settings::winAutoActivate, setting::kWinAutoActivate, on);
    const bool eatWritten = changeFlag(&Settings::winEat1stClick, setting::kWinEat1stClick, !on);
    return activateWritten && eatWritten;
}

bool writeDosViewKeys(bool on) { return changeFlag(&Settings::dosViewKeys, setting::kDosViewKeys, on); }
bool writeRememberWindows(bool on) { return changeFlag(&Settings::rememberWindows, setting::kRememberWindows, on); }
bool writeSoundOnSound(bool on) { return changeFlag(&Settings::soundOnSound, setting::kSoundOnSound, on); }
bool writeMetroBeep(bool on) { return changeFlag(&Settings::metroBeep, setting::kMetroBeep, on); }

// Takes the port already shifted by one: port 0 is passed as 1, and 0 means none.
bool writeLocalOnPort(int portPlusOne) {
    current().localOnPort = portPlusOne;
    return writeSetting(setting::kLocalOnPort, portPlusOne);
}

bool forgetWindowLayout() {
    // Both sections are attempted even if the first deletion fails. The settings in memory,
    // rememberWindows among them, are not touched.
    const bool placementsGone = deleteProfileSection(kWindowPlacementsSection);
    const bool viewsGone = deleteProfileSection(kOpenViewsSection);
    return placementsGone && viewsGone;
}
