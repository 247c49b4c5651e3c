#pragma once
// The recent files of the File menu (section "Recent Files List", File0
// newest). Opening a song moves its path to File0 (core/song_files); the
// frame then rebuilds the menu from the settings.

#include <array>
#include <string>

// File0..File3 as the menu shows them; empty where a key is missing.
std::array<std::string, 4> recentFilesForMenu();

// Commands 112..115: opens the file the key names. An empty key, or an
// index outside 0..3, does nothing. True when a file was opened.
bool openRecentFile(int index);
