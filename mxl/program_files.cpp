/*
 * Turns a program name into a path, reads that file whole and hands the text to runMxlText. In
 * runMxlFile an empty name goes through the Open dialog and any other through mxlFileLocation; the
 * outcome of readMxlFile then decides between a message, silence and the run. readMxlProgramFile
 * shares the look-up and the reading but neither shows a message nor runs anything. Two folder
 * settings are involved: one where plain names are looked up, and one where the dialog starts,
 * which follows the last file loaded.
 */
#include "mxl/program_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>

#include "core/messages.h"
#include "core/settings.h"
#include "core/string_table.h"
#include "core/ui_host.h"
#include "mxl/run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTextCannotLoad = 3;
constexpr int kTextNoMemory = 1;
constexpr int kTextTooLarge = 1071;
constexpr int kTextFilter = 1257;
constexpr int kTextDefaultExtension = 1277;
// The file chooser the window side and the answer scripts know.
constexpr char kOpenFileDialog[] = "OPENFILE";

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string inDirectory(std::string_view directory, std::string_view name) {
    // Without a directory the name stays relative to the working directory; putting a slash before
    // it would point to the root.
    if (directory.empty()) return std::string(name);
    std::string path(directory);
    if (path.back() != '/') path += '/';
    return path + std::string(name);
}

// AUTOEXEC.MXL in any case; of several spellings the first in byte order,
// which is the upper-case one when it is there, so the choice does not
// depend on the order of the folder.
std::string startupProgramPath(const std::string& directory) {
    std::optional<std::string> chosen;
    std::error_code error;
    // The error-code forms do not throw: a folder that cannot be listed just ends the loop, with
    // whatever was chosen so far.
    for (fs::directory_iterator it(directory.empty() ? "." : directory, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!equalsNoCase(name, kStartupProgramName) || (chosen && *chosen <= name)) continue;
        std::error_code statusError;
        // A folder that happens to have the name is passed over; a symbolic link to a regular file
        // counts.
        if (it->is_regular_file(statusError)) chosen = std::move(name);
    }
    // With no match the standard name is still returned, so that opening it fails and the caller
    // deals with the missing file.
    return inDirectory(directory, chosen ? *chosen : std::string(kStartupProgramName));
}

std::string directoryOf(const std::string& path) {
    std::error_code error;
    // Made absolute so that the remembered folder does not depend on the working directory.
    // Normalising resolves dots in the text alone: /a/b/../x.mxl gives /a.
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().parent_path().string();
}

// The Open dialog of Run MXL Program; nothing on Cancel.
std::optional<std::string> chooseMxlFile() {
    DialogRequest request{kOpenFileDialog, {}};
    request.values["title"] = "Open";
    request.values["filter"] = std::string(textOf(kTextFilter));
    request.values["directory"] = settings().mxlDialogDir;
    request.values["file"] = "";
    request.values["extension"] = loadText(kTextDefaultExtension);
    request.values["mustExist"] = "1";
    request.values["hideReadOnly"] = "1";
    request.values["help"] = "1";
    const DialogResult result = uiHost().runDialog(request);
    if (result.result == 0) return std::nullopt;
    const auto file = result.values.find("file");
    // A confirmed dialog without a file name is treated like Cancel.
    if (file == result.values.end() || file->second.empty()) return std::nullopt;
    std::string path = file->second;
    // A bare name is meant relative to the folder the dialog was opened with, not to the working
    // directory.
    if (path.find('/') == std::string::npos) path = inDirectory(settings().mxlDialogDir, path);
    return withMxlExtension(path);
}

// Closes the descriptor on every way out of readMxlFile. Copying is disabled because two owners
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

MxlFileLocation mxlFileLocation(std::string_view name) {
    // Tested before the leading dot, so ./x.mxl is an ordinary path. Without a slash, any name
    // that begins with a dot leads to the start-up program.
    if (name.find('/') != std::string_view::npos) return {std::string(name), false};
    const std::string& directory = settings().mxlFileDir;
    if (!name.empty() && name.front() == '.') return {startupProgramPath(directory), true};
    return {inDirectory(directory, name), false};
}

std::string withMxlExtension(std::string_view path) {
    // Only the last part of the path is searched for a dot: /my.dir/song gets the extension, while
    // a name ending in a dot counts as having one.
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string result(path);
    if (name.find('.') == std::string_view::npos) result += "." + loadText(kTextDefaultExtension);
    return result;
}

// Read up to the limit rather than trusting a size from seeking, so a pipe
// or a file that grows meanwhile is measured by what is actually read.
MxlFileRead readMxlFile(const std::string& path, std::string* text) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return MxlFileRead::cannotOpen;
    struct stat status{};
    // A directory can be opened read-only, so it has to be turned away here.
    if (::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) return MxlFileRead::cannotOpen;
    // Spares reading a file already known to be too long. Only a regular file's size is used this
    // way; the largest accepted is 65534 bytes.
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) >= kMxlFileLimit)
        return MxlFileRead::tooLarge;

    std::string buffer;
    try {
        // Allocated at the full limit in one go, so running out of memory can only happen here and
        // is reported as a result, not an exception.
        buffer.resize(kMxlFileLimit);
    } catch (const std::bad_alloc&) {
        return MxlFileRead::noMemory;
    }
    size_t total = 0;
    while (total < kMxlFileLimit) {
        const ssize_t n = ::read(file.get(), buffer.data() + total, kMxlFileLimit - total);
        // A read interrupted by a signal is simply repeated; nothing was transferred.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return MxlFileRead::cannotOpen;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    // Each read is capped at the room left, so a full buffer means at least 65535 bytes, which is
    // over what is allowed. The caller's text is replaced only after this check.
    if (total >= kMxlFileLimit) return MxlFileRead::tooLarge;
    buffer.resize(total);
    *text = std::move(buffer);
    return MxlFileRead::read;
}

bool readMxlProgramFile(std::string_view name, std::string* text) {
    const MxlFileLocation location = mxlFileLocation(name);
    switch (readMxlFile(location.path, text)) {
    case MxlFileRead::read: return true;
    case MxlFileRead::noMemory: throw std::bad_alloc();
    case MxlFileRead::cannotOpen:
    case MxlFileRead::tooLarge: break;
    }
    return false;
}

int runMxlFile(std::string_view name, std::string* result) {
    MxlFileLocation location;
    if (name.empty()) {
        std::optional<std::string> chosen = chooseMxlFile();
        if (!chosen) return 0;
        // startup stays false here, so a chosen file that cannot be opened is reported.
        location.path = std::move(*chosen);
    } else {
        location = mxlFileLocation(name);
    }

    std::string text;
    const MxlFileRead read = readMxlFile(location.path, &text);
    if (read == MxlFileRead::cannotOpen) {
        if (!location.startup) showErrorNumber(kTextCannotLoad);
        return 0;
    }
    // Done before the size and memory results are handled, so a file that was found but not run
    // still sets the dialog's next folder.
    setMxlDialogDir(directoryOf(location.path));
    if (read == MxlFileRead::tooLarge) {
        showErrorNumber(kTextTooLarge);
        return 0;
    }
    if (read == MxlFileRead::noMemory) {
        showErrorNumber(kTextNoMemory);
        return 0;
    }
    return runMxlText(text, result);
}

int runStartupMxlProgram() { return runMxlFile("."); }
