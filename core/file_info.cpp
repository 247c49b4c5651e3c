/*
 * Moves a song's descriptive texts between its stored items and a dialog, and builds the
 * statistics box. One table ties each dialog control to a struct field and a song item, and
 * reading, writing, filling the dialog and taking its answer all loop over it. The comments and
 * their check box are handled apart, because they form one item with two controls. The command
 * runs these steps in order and writes only when the answer differs from what was shown.
 */
#include "core/file_info.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "core/messages.h"
#include "core/song_context.h"
#include "core/song_files.h"
#include "engine/engine.h"

namespace {

constexpr char kStatsCaption[] = "File Statistics";
constexpr int kHelpFileInfo = 116;

// One row per plain text. A new text needs a FileInfo field and a row here; the four loops over
// kTextFields then pick it up.
struct TextField {
    const char* control;
    std::string FileInfo::*field;
    std::string_view item;
};

constexpr std::array<TextField, 6> kTextFields{{
    {"c109", &FileInfo::title, kItemTitle},
    {"c117", &FileInfo::subtitle, kItemSubtitle},
    {"c108", &FileInfo::instructions, kItemInstructions},
    {"c113", &FileInfo::author, kItemAuthor},
    {"c115", &FileInfo::copyright, kItemCopyright},
    {"c114", &FileInfo::keywords, kItemKeywords},
}};

constexpr char kCommentsControl[] = "c111";
constexpr char kPopUpControl[] = "c5136";
constexpr char kPathControl[] = "c702";

uint64_t songEventCount() {
    uint64_t events = 0;
    for (const TrackHandle track : songContext().tracks) {
        // Empty track slots hold handle 0 and are passed over, so the engine is not asked about
        // them.
        if (track != 0) events += engGetEventCount(track);
    }
    return events;
}

}  // namespace

FileInfo readFileInfo(SongHandle song) {
    FileInfo info;
    for (const TextField& f : kTextFields) info.*f.field = readTextItem(song, f.item);
    info.comments = readComments(song);
    return info;
}

void writeFileInfo(SongHandle song, const FileInfo& info) {
    writeComments(song, info.comments);
    for (const TextField& f : kTextFields) writeTextItem(song, f.item, info.*f.field);
}

DialogRequest fileInfoRequest(const FileInfo& info, const std::string& path) {
    DialogRequest request{"FILEINFO", {}};
    request.values[kPathControl] = path.empty() ? songContext().untitledText : path;
    for (const TextField& f : kTextFields) request.values[f.control] = info.*f.field;
    request.values[kCommentsControl] = info.comments.text;
    request.values[kPopUpControl] = info.comments.popUpOnOpen ? "1" : "0";
    return request;
}

FileInfo fileInfoFromValues(const DialogResult& result, const FileInfo& shown) {
    // Starts from the shown values, so a control missing from the result keeps its old text and
    // does not count as a change. A control present with an empty string does clear its field.
    FileInfo info = shown;
    const auto take = [&](const char* control, std::string* into) {
        const auto it = result.values.find(control);
        if (it != result.values.end()) *into = it->second;
    };
    for (const TextField& f : kTextFields) take(f.control, &(info.*f.field));
    take(kCommentsControl, &info.comments.text);
    const auto popUp = result.values.find(kPopUpControl);
    // Any value other than "1" switches the option off.
    if (popUp != result.values.end()) info.comments.popUpOnOpen = popUp->second == "1";
    return info;
}

int runFileInfo() {
    // Runs before the dialog opens, so it takes place even when the user cancels.
    statisticsCheckpoint(false);
    const SongContext& ctx = songContext();
    const FileInfo shown = readFileInfo(ctx.song);
    const DialogResult result = uiHost().runDialog(fileInfoRequest(shown, ctx.filePath));
    if (result.result == 0) return 0;
    const FileInfo edited = fileInfoFromValues(result, shown);
    // Compares every field, comments included. Without this test a plain OK would mark the song as
    // changed.
    if (edited == shown) return 0;
    writeFileInfo(ctx.song, edited);
    markSongChanged();
    return 1;
}

std::string creationTimeText(int64_t secondsSince1970) {
    // Fixed tables keep the names English whatever locale the program runs in, which strftime
    // would not.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    // A time that cannot be converted gives an empty string, and the box then shows "Created "
    // with nothing after it.
    if (!localtime_r(&time, &local)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

std::string fileStatsText(const FileStats& stats, uint64_t eventCount) {
    const uint32_t seconds = stats.editingSeconds;
    char times[64];
    // 3725 seconds give 01:02:05. Hours are not wrapped at 24 and simply grow wider: 360000 gives
    // 100:00:00.
    std::snprintf(times, sizeof times, "%02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return "Created " + creationTimeText(stats.creationTime) + "\n\nEditing time:  " + times +
           "\nRevision:  " + std::to_string(stats.revision) + "\nEvents:  " + std::to_string(eventCount);
}

bool showFileStats() {
    const std::optional<FileStats> stats = readFileStats(songContext().song);
    if (!stats) {
        uiHost().beep(BeepKind::plain);
        return false;
    }
    showMessage(kStatsCaption, fileStatsText(*stats, songEventCount()), false, kHelpFileInfo);
    return true;
}
