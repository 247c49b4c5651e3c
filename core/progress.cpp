/*
 * Drives two boxes on the UI host, one showing a percentage and one showing a text and reporting a
 * pressed button. The first call opens a box, later calls update and poll it, and a total of 0 or
 * an empty title closes it; the scope objects make that closing call when they end. Each kind has
 * a single shared state object that remembers the host it was opened on, so nested uses share one
 * box. The rest pairs wait cursor calls and tracks reserved bytes against a budget.
 */
#include "core/progress.h"

#include "core/ui_host.h"

int progressPercent(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 100;
    const auto part = uint64_t(done);
    const auto whole = uint64_t(total);
    // The division truncates, so 999 of 1000 shows 99, and 100 appears only once done reaches
    // total.
    if (part <= UINT64_MAX / 100) return int(part * 100 / whole);
    // part × 100 would overflow: long multiplication by the bits of 100,
    // keeping quotient and remainder (remainder < whole < 2^63, so doubling
    // it or adding part never overflows).
    uint64_t quotient = 0;
    uint64_t remainder = 0;
    const auto carry = [&] {
        if (remainder < whole) return;
        remainder -= whole;
        ++quotient;
    };
    // 100 is 1100100 in binary, so seven bits are enough, highest first. remainder and part are
    // both below whole, so one subtraction in carry() is enough after each doubling or addition.
    for (int bit = 6; bit >= 0; --bit) {
        quotient *= 2;
        remainder *= 2;
        carry();
        if ((100 >> bit) & 1) {
            remainder += part;
            carry();
        }
    }
    return int(quotient);
}

namespace {

struct ProgressBox {
    UiHost* host = nullptr;   // the host it was opened on
    bool open = false;
    bool failed = false;      // opening failed; not tried again until closed
    bool cancellable = false;
    int lastDrawn = -1;       // so the first call draws
};

ProgressBox progressBox;

void closeProgressBox() {
    if (progressBox.open) progressBox.host->closeProgress();
    // Clears failed as well, so the next progress() call may try to open a box again.
    progressBox = ProgressBox{};
}

struct OngoingBox {
    UiHost* host = nullptr;
    bool open = false;
    bool failed = false;
    int lastButton = 0;
};

OngoingBox ongoingBox;

}  // namespace

int progress(int64_t done, int64_t total, std::string_view caption, bool cancellable) {
    if (total <= 0) {
        closeProgressBox();
        return 1;
    }
    if (!progressBox.open) {
        if (progressBox.failed) return 1;
        UiHost& host = uiHost();
        if (!host.openProgress(caption, cancellable)) {
            progressBox.failed = true;
            return 1;
        }
        // caption and cancellable count only in the call that opens the box; later values are
        // ignored while it is open.
        progressBox = ProgressBox{&host, true, false, cancellable, -1};
    }
    const int percent = progressPercent(done, total);
    if (percent != progressBox.lastDrawn) {
        progressBox.host->drawProgress(percent);
        progressBox.lastDrawn = percent;
    }
    // Asked even when the box cannot be cancelled: this is where the user
    // gets to act.
    const bool cancelPressed = progressBox.host->progressCancelled();
    if (cancelPressed && progressBox.cancellable) {
        closeProgressBox();
        return 0;
    }
    return 1;
}

bool progressBoxOpen() { return progressBox.open; }

ProgressScope::~ProgressScope() { progress(0, 0, {}, false); }

bool ProgressScope::update(int64_t done, int64_t total) {
    // Remembers the cancel, because the box is closed by then and another progress() call would
    // open a new one.
    if (!cancelled_) cancelled_ = progress(done, total, caption_, cancellable_) == 0;
    return !cancelled_;
}

int ongoingProcess(std::string_view title, std::string_view text, int flags) {
    if (title.empty()) {
        if (ongoingBox.open) ongoingBox.host->closeOngoing();
        // Read before the reset, so a button that already closed the box is still reported.
        const int last = ongoingBox.lastButton;
        ongoingBox = OngoingBox{};
        return last;
    }
    if (!ongoingBox.open) {
        if (ongoingBox.failed) return 0;
        UiHost& host = uiHost();
        if (!host.openOngoing(title, (flags & kOngoingWithDone) != 0)) {
            ongoingBox.failed = true;
            return 0;
        }
        ongoingBox = OngoingBox{&host, true, false, 0};
    }
    if (!text.empty()) ongoingBox.host->setOngoingText(text);
    const int pressed = ongoingBox.host->pollOngoing();
    if (!pressed) return 0;
    ongoingBox.host->closeOngoing();
    // lastButton is kept for the closing call with an empty title; a call with a title before that
    // opens a new box and forgets it.
    ongoingBox.open = false;
    ongoingBox.lastButton = pressed;
    return pressed;
}

OngoingProcessScope::~OngoingProcessScope() { ongoingProcess({}, {}, 0); }

WaitCursor::WaitCursor() : host_(uiHost()) { host_.pushWaitCursor(); }

WaitCursor::~WaitCursor() { host_.popWaitCursor(); }

bool HeapBudget::reserve(size_t bytes) {
    // Comparing with the room left avoids the wraparound that live_ + bytes could have, and needs
    // live_ to be at most budget_. With 70 of 100 in use, 40 is refused and live_ stays 70.
    if (bytes > budget_ - live_) return false;
    live_ += bytes;
    return true;
}

bool HeapBudget::release(size_t bytes) {
    // Releasing more than is reserved stops at 0 instead of wrapping, and false reports the
    // mismatch.
    if (bytes > live_) {
        live_ = 0;
        return false;
    }
    live_ -= bytes;
    return true;
}
