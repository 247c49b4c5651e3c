/*
 * Tells the windows of a song that something in it changed and, where the code counts as a change,
 * marks the song. The active view and the control bar handle a message at once; the other children
 * get it at once or in their own queue, which deliverPending later empties in order. The registry,
 * the posting switch and the reorder table are shared by the whole file. Without a registry no
 * window is told, but the song is still marked.
 */
#include "core/broadcast.h"

#include "core/song_context.h"
#include "engine/engine.h"

namespace {

constexpr int kSongParamModified = 3;   // the engine's own modified flag

ViewRegistry* registry = nullptr;
bool postRedrawsOn = true;
const std::array<int16_t, 256>* reorderTable = nullptr;

// These are never posted: their value is relative or refers to memory of
// the moment (15, 17, 18), or the receiver must act before the caller goes
// on (16 before the track is freed, 21 before the song is, 22).
bool alwaysSent(int16_t code) {
    switch (code) {
    case CHG_TIMEBASE:
    case CHG_TRACK_REMOVED:
    case CHG_TRACKS_SHIFTED:
    case CHG_TRACKS_REORDERED:
    case CHG_SONG_CLOSING:
    case CHG_SONG_LOADED:
        return true;
    default:
        return false;
    }
}

// The default marks the song, CHG_SELECTION included, so a new code that only affects the display
// has to be listed here.
bool countsAsChange(int16_t code) {
    switch (code) {
    case CHG_INSTRUMENTS:
    case CHG_FROM_THRU:
    case CHG_NOW:
    case CHG_COLORS:
    case CHG_SONG_LOADED:
        return false;
    default:
        return true;
    }
}

void send(WindowId window, int16_t code, int32_t value) {
    if (MessageTarget* target = registry->target(window))
        target->handleMessage(WM_SONGCHANGED, code, value);
}

void serveChild(WindowId child, int16_t code, int32_t value) {
    MessageTarget* target = registry->target(child);
    if (!target) return;
    if (alwaysSent(code) || !postRedrawsOn) {
        target->handleMessage(WM_SONGCHANGED, code, value);
        return;
    }
    // Only the oldest queued message is compared. With (14, 0) and (1, 0) waiting, another (14, 0)
    // is dropped, while another (1, 0) is queued again.
    const PostedMessage* first = target->firstPending(WM_SONGCHANGED);
    if (first && first->wParam == code && first->lParam == value) return;
    target->post(WM_SONGCHANGED, code, value);
}

void deliverToWindows(WindowId except, int16_t code, int32_t value) {
    const WindowId active = registry->activeView();
    if (active != 0 && active != except) send(active, code, value);

    const WindowId bar = registry->controlBar();
    if (bar != 0 && bar != except) send(bar, code, value);

    // The next sibling is fetched first: a child may close itself in reply.
    for (WindowId child = registry->firstChild(); child != 0;) {
        const WindowId next = registry->nextSibling(child);
        if (child != except && child != active && !registry->hasOwner(child))
            serveChild(child, code, value);
        child = next;
    }
}

}  // namespace

void MessageTarget::post(uint32_t message, int32_t wParam, int32_t lParam) {
    pending_.push_back(PostedMessage{message, wParam, lParam});
    // Called after the push, so that a hook that delivers straight away finds the message.
    messagePosted();
}

const PostedMessage* MessageTarget::firstPending(uint32_t message) const {
    for (const PostedMessage& m : pending_)
        if (m.message == message) return &m;
    return nullptr;
}

bool MessageTarget::takeFirstPending(PostedMessage* message) {
    if (pending_.empty()) return false;
    *message = pending_.front();
    pending_.pop_front();
    return true;
}

void setViewRegistry(ViewRegistry* r) { registry = r; }
ViewRegistry* viewRegistry() { return registry; }

void setPostRedraws(bool on) { postRedrawsOn = on; }
bool postRedraws() { return postRedrawsOn; }

void broadcastSongChange(WindowId except, int16_t code, int32_t value) {
    SongContext& ctx = songContext();
    if (code == CHG_NOW) return;   // only the poll below produces it

    // Low word 0 asks for this. With a timebase of 120 the value becomes 120 | (120 << 16) =
    // 7864440, old and new alike.
    if (code == CHG_TIMEBASE && (value & 0xFFFF) == 0) {
        // Same old and new timebase: redisplay without rescaling.
        const uint32_t timebase = engGetTimebase(ctx.song);
        value = static_cast<int32_t>(timebase | (timebase << 16));
    }

    if (code == CHG_POLL_NOW) {
        const uint32_t now = engGetNow(ctx.song);
        if (now == ctx.lastNow) return;
        // Stored before delivery, so a receiver that polls again does not repeat an unchanged Now.
        // The rewritten code gets through because the CHG_NOW test lies above.
        ctx.lastNow = now;
        code = CHG_NOW;
        value = static_cast<int32_t>(now);
    }

    if (registry) deliverToWindows(except, code, value);

    if (code == CHG_EVENTS) engSetSongParam(ctx.song, kSongParamModified, 1);
    if (countsAsChange(code)) markSongChanged();
}

void broadcastTracksReordered(WindowId except, const std::array<int16_t, 256>& newNumbers) {
    const std::array<int16_t, 256>* outer = reorderTable;   // a receiver may broadcast again
    // alwaysSent lists this code, so the receivers run before the old pointer is put back; a
    // posted message would be read too late.
    reorderTable = &newNumbers;
    broadcastSongChange(except, CHG_TRACKS_REORDERED, 0);
    reorderTable = outer;
}

const std::array<int16_t, 256>* tracksReorderTable() { return reorderTable; }

void deliverPending(WindowId window) {
    if (!registry || window == 0) return;
    // Look the window up again for every message: handling one may close it.
    for (;;) {
        MessageTarget* target = registry->target(window);
        // The message is copied out before it is handled, so the handler may post to the same
        // queue; what it adds is delivered in this loop too.
        PostedMessage message;
        if (!target || !target->takeFirstPending(&message)) return;
        target->handleMessage(message.message, message.wParam, message.lParam);
    }
}

void deliverAllPending() {
    if (!registry) return;
    deliverPending(registry->controlBar());
    for (WindowId child = registry->firstChild(); child != 0;) {
        const WindowId next = registry->nextSibling(child);
        deliverPending(child);
        child = next;
    }
}
