#pragma once
// Keeps the desktop's screen saver away while the transport runs, through
// the session bus's org.freedesktop.ScreenSaver service. Without a bus or
// that service nothing happens.

#include <cstdint>
#include <functional>
#include <memory>

class ScreenSaverInhibitor {
public:
    // Asks for an inhibition and hands its cookie to done (0: refused).
    using Inhibit = std::function<void(std::function<void(uint32_t cookie)> done)>;
    using Release = std::function<void(uint32_t cookie)>;

    ScreenSaverInhibitor();   // the session bus service
    ScreenSaverInhibitor(Inhibit inhibit, Release release);
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Called whenever the transport may have started or stopped.
    void setPlaying(bool playing);

private:
    void answered(uint32_t cookie);

    Inhibit inhibit_;
    Release release_;
    bool wanted_ = false;
    bool asking_ = false;
    uint32_t cookie_ = 0;
    std::shared_ptr<bool> alive_;
};
