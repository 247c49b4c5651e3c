// Engine lifecycle, handle tables and the allocation hook.

#include <new>

#include "engine/internal.h"
#include "engine/registry.h"
#include "engine/transport_internal.h"

namespace engine_detail {

namespace {
bool engineOpen = false;
// Calls to allocationAllowed left until one fails; 0 means the hook is off.
int failCountdown = 0;
LowMemoryCallback lowMemoryCallback = nullptr;
}  // namespace

// Constant-initialized, so initializers of static objects in other files can already use it.
constinit Registry theRegistry{};

Song* findSong(SongHandle handle) { return lookupSong(handle); }
Track* findTrack(TrackHandle handle) { return lookupTrack(handle); }

bool allocationAllowed() {
    // With the countdown at 2, the first call lowers it to 1 and passes; the second reaches 0 and
    // fails once, after which calls pass again.
    if (failCountdown > 0 && --failCountdown == 0) return false;
    return true;
}

int lowMemory(int flag1, int flag2) {
    // Without a callback the answer is 0, so tryAllocate gives up instead of running its function
    // again.
    return lowMemoryCallback ? lowMemoryCallback(flag1, flag2) : 0;
}

}  // namespace engine_detail

using namespace engine_detail;

uint16_t engGetVersion() { return kEngineVersion; }

int engPrepare(int) { return 0; }

int engOpen() {
    engineOpen = true;
    return 0;
}

void engRelease() {
    transportShutdown();
    registry().selectedSong = 0;
}

void engClose() {
    transportShutdown();
    Registry& r = registry();
    // Slot 0 is skipped because 0 is the "none" handle.
    for (uint32_t h = 1; h < r.songs.size(); ++h)
        if (r.songs[h]) engFreeSong(static_cast<SongHandle>(h));
    engineOpen = false;
}

bool engIsOpen() { return engineOpen; }

void engSetLowMemoryCallback(LowMemoryCallback callback) { lowMemoryCallback = callback; }

void engFailNthAllocation(int n) { failCountdown = n > 0 ? n : 0; }
