/*
 * Reads song files whole into memory and writes them through a temporary file that takes the
 * target's place by rename. Both directions answer a plain false on failure and leave the reason
 * in one error code shared by the whole process, which the caller fetches afterwards. Success does
 * not reset that code, so it says something only after a failure or when the caller cleared it
 * first.
 */
#include "engine/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int lastFileError = kFileErrorNone;
}

int engGetLastFileError() { return lastFileError; }
void engSetLastFileError(int code) { lastFileError = code; }

namespace engine_detail {

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        engSetLastFileError(kFileErrorNotFound);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    bool ok = true;
    try {
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
        if (std::ferror(f)) {
            engSetLastFileError(kFileErrorCannotRead);
            ok = false;
        }
    } catch (const std::bad_alloc&) {
        engSetLastFileError(kFileErrorNoMemory);
        ok = false;
    }
    std::fclose(f);
    // Handed over only on success, so a failed read leaves the caller's vector as it was.
    if (ok) bytes->swap(data);
    return ok;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Placed beside path because rename cannot move a file between file systems.
    const std::string temp = path + ".tmp-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        engSetLastFileError(kFileErrorCannotWrite);
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal interrupted the call before any byte was written, so the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave path naming an
    // incomplete file. An empty vector skips the loop and counts as complete.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The new file gets the usual permissions rather than mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(name.data(), 0666 & ~mask);
    if (!complete || !closed || std::rename(name.data(), path.c_str()) != 0) {
        std::remove(name.data());
        engSetLastFileError(kFileErrorCannotWrite);
        return false;
    }
    return true;
}

}  // namespace engine_detail
