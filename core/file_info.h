#pragma once
// File Info (command 116): the song's descriptive texts and comments as the
// FILEINFO dialog shows them, and the statistics box.

#include <cstdint>
#include <string>

#include "core/song_items.h"
#include "core/ui_host.h"

struct FileInfo {
    std::string title;
    std::string subtitle;
    std::string instructions;
    std::string author;
    std::string copyright;
    std::string keywords;
    Comments comments;
    friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

FileInfo readFileInfo(SongHandle song);
// Stores every item; one that cannot be stored (out of memory) is skipped.
void writeFileInfo(SongHandle song, const FileInfo& info);

// The dialog's controls: 702 the path (or "(Untitled)"), edits 109 Title,
// 117 Subtitle, 108 Instructions, 113 Author, 115 Copyright, 114 Keywords,
// 111 Comments (lines separated by "\n"), check box 5136 Pop Up on Open ("1"/"0").
DialogRequest fileInfoRequest(const FileInfo& info, const std::string& path);
FileInfo fileInfoFromValues(const DialogResult& result, const FileInfo& shown);

// Command 116: a statistics checkpoint, then the dialog. OK with changes
// stores them and counts as a song change (result 1); OK without changes
// ends as Cancel (0).
int runFileInfo();

// "Wed Jun 30 21:49:08 1993": local time, English names, day padded with a blank.
std::string creationTimeText(int64_t secondsSince1970);
// The text of the File Statistics box.
std::string fileStatsText(const FileStats& stats, uint64_t eventCount);
// The Stats button: the box, or a beep when the song has no statistics.
bool showFileStats();
