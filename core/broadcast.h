#pragma once
// WM_SONGCHANGED: the change codes, the windows that receive them and the
// broadcast that keeps every view of the song in step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

constexpr uint32_t WM_SONGCHANGED = 0x8001;

// wParam of WM_SONGCHANGED; the 32-bit lParam is the value.
constexpr int16_t CHG_POLL_NOW = -1;           // turned into CHG_NOW or dropped
constexpr int16_t CHG_MARKERS = 0;
constexpr int16_t CHG_TEMPO = 1;
constexpr int16_t CHG_METER = 2;
constexpr int16_t CHG_KEY = 3;
constexpr int16_t CHG_INSTRUMENTS = 4;
constexpr int16_t CHG_TRACK_NAME = 5;
constexpr int16_t CHG_TRACK_PARAMS = 6;
constexpr int16_t CHG_TRACK_PORT_CHANNEL = 7;
constexpr int16_t CHG_TRACK_BANK = 8;
constexpr int16_t CHG_TRACK_PATCH = 9;
constexpr int16_t CHG_TRACK_VOLUME_PAN = 10;
constexpr int16_t CHG_TRACK_KEY = 11;
constexpr int16_t CHG_FROM_THRU = 12;
constexpr int16_t CHG_NOW = 13;                // value: the new Now
constexpr int16_t CHG_EVENTS = 14;
constexpr int16_t CHG_TIMEBASE = 15;           // low word old, high word new ticks per quarter
constexpr int16_t CHG_TRACK_REMOVED = 16;      // sent before the track is freed
constexpr int16_t CHG_TRACKS_SHIFTED = 17;     // low word first track, high word +1 or -1
constexpr int16_t CHG_TRACKS_REORDERED = 18;   // table from tracksReorderTable()
constexpr int16_t CHG_SELECTION = 19;
constexpr int16_t CHG_COLORS = 20;
constexpr int16_t CHG_SONG_CLOSING = 21;
constexpr int16_t CHG_SONG_LOADED = 22;

// A window as the broadcaster knows it; 0 = none. A window that is gone is
// recognised through its registry, never dereferenced.
using WindowId = uint32_t;

struct PostedMessage {
    uint32_t message = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
};

// A window that takes private messages, either sent (handled at once) or
// posted (queued until delivered).
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void handleMessage(uint32_t message, int32_t wParam, int32_t lParam) = 0;

    void post(uint32_t message, int32_t wParam, int32_t lParam);
    // The first queued message with this number, left in the queue.
    const PostedMessage* firstPending(uint32_t message) const;
    bool takeFirstPending(PostedMessage* message);
    std::size_t pendingCount() const { return pending_.size(); }

protected:
    // A message was queued: the window side arranges a deliverPending call.
    virtual void messagePosted() {}

private:
    std::deque<PostedMessage> pending_;
};

// The song's windows; the window side implements it over its MDI area.
class ViewRegistry {
public:
    virtual ~ViewRegistry() = default;
    virtual WindowId activeView() const = 0;
    virtual WindowId controlBar() const = 0;
    // MDI children in window order; 0 after the last.
    virtual WindowId firstChild() const = 0;
    virtual WindowId nextSibling(WindowId child) const = 0;
    // Owned windows (icon titles) are not views and get nothing.
    virtual bool hasOwner(WindowId window) const = 0;
    // nullptr once the window is gone.
    virtual MessageTarget* target(WindowId window) const = 0;
};

void setViewRegistry(ViewRegistry* registry);   // nullptr: no windows
ViewRegistry* viewRegistry();

// PostRedraws on (the default): views other than the active one get most
// codes posted and coalesced; off: every code is sent at once.
void setPostRedraws(bool on);
bool postRedraws();

// except: the window that made the change and has updated itself (0 = none).
void broadcastSongChange(WindowId except, int16_t code, int32_t value);

// CHG_TRACKS_REORDERED with newNumbers[old] = new track number. A pointer
// does not fit the 32-bit value, so receivers read the table through
// tracksReorderTable(), which is valid only during this call.
void broadcastTracksReordered(WindowId except, const std::array<int16_t, 256>& newNumbers);
const std::array<int16_t, 256>* tracksReorderTable();

// Hands a window its queued messages in order, until the queue is empty or
// the window is gone.
void deliverPending(WindowId window);
void deliverAllPending();
