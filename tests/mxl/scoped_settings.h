/*
 * Gives a test its own settings by pointing LUMENO_HOME at a fresh temporary directory and loading
 * from there, and undoes that on destruction.
 */
#pragma once
// Settings read from a VELMIX.INI of the test's own, for as long as the
// object lives; the defaults come back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"

class ScopedSettings {
public:
    explicit ScopedSettings(std::string_view profile) {
        if (const char* home = ::getenv("LUMENO_HOME")) savedHome_ = home;
        std::string pattern = (std::filesystem::temp_directory_path() / "mxl_settings.XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // loadSettings reads it.
        std::ofstream(dir_ / "VELMIX.INI", std::ios::binary) << profile;
        ::setenv("LUMENO_HOME", dir_.c_str(), 1);
        loadSettings();
    }
    ~ScopedSettings() {
        std::error_code error;
        std::filesystem::remove(dir_ / "VELMIX.INI", error);
        // Must run while LUMENO_HOME still names the emptied directory; once the old home is back,
        // a profile there would be read instead.
        loadSettings();
        std::filesystem::remove_all(dir_, error);
        if (savedHome_)
            ::setenv("LUMENO_HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("LUMENO_HOME");
    }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    std::filesystem::path dir_;
    std::optional<std::string> savedHome_;
};
