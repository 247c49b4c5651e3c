#pragma once

// A settings folder of a test's own: for its lifetime LUMENO_HOME points at
// a fresh temporary folder and the settings are read from there; at the end
// the previous folder is back, its settings read again, the scratch removed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

#include "core/settings.h"

class ScratchHome {
public:
    explicit ScratchHome(std::string_view name) {
        if (const char* home = std::getenv("LUMENO_HOME")) saved_ = home;
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder: " + pattern);
        dir_ = pattern;
        ::setenv("LUMENO_HOME", dir_.c_str(), 1);
        loadSettings();
    }
    ~ScratchHome() {
        if (saved_)
            ::setenv("LUMENO_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("LUMENO_HOME");
        loadSettings();
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // Replaces VELMIX.INI and reads the settings from it.
    void writeIni(std::string_view text) const {
        std::ofstream(dir_ / "VELMIX.INI") << text;
        loadSettings();
    }
    std::string ini() const {
        std::ifstream in(dir_ / "VELMIX.INI");
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path dir_;
    std::optional<std::string> saved_;
};
