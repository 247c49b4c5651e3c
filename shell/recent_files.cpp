#include "shell/recent_files.h"

#include "core/settings.h"
#include "core/song_files.h"

std::array<std::string, 4> recentFilesForMenu() { return readRecentFiles(); }

bool openRecentFile(int index) {
    if (index < 0 || index >= 4) return false;
    // Read again: another run may have changed the list since the menu was built.
    const std::string path = readRecentFiles()[static_cast<std::size_t>(index)];
    if (path.empty()) return false;
    return openSong(path);
}
