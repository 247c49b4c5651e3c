#pragma once
// Progress of long operations, the ongoing-process box, the wait cursor and
// the MXL heap budget.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class UiHost;

// done × 100 / total, clamped to 0..100; 0 when total is not positive.
int progressPercent(int64_t done, int64_t total);

// The one progress box. With a positive total the first call opens the box;
// the bar is redrawn only when the percent differs from the last one drawn;
// then the user may act. Result 0 when Cancel was pressed (the box is then
// closed), else 1. A total of 0 or less closes the box; result 1. A box that
// cannot be opened is not tried again until it is closed: the loop runs on
// without it.
int progress(int64_t done, int64_t total, std::string_view caption, bool cancellable);
bool progressBoxOpen();

// Owns the progress box of one operation: whatever way the scope is left,
// the box is closed.
class ProgressScope {
public:
    ProgressScope(std::string caption, bool cancellable)
        : caption_(std::move(caption)), cancellable_(cancellable) {}
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    // False once the user cancelled.
    bool update(int64_t done, int64_t total);
    bool cancelled() const { return cancelled_; }

private:
    std::string caption_;
    bool cancellable_;
    bool cancelled_ = false;
};

// Ongoing-process box flags.
inline constexpr int kOngoingWithDone = 1;   // a Done button beside Cancel

// With a title: the first call opens the box (titled, with the flags), a
// non-empty text replaces its line, and the user may act. 0 while no button
// was pressed; once one was, the box is closed and the result is its number
// (kAnswerOk for Done, kAnswerCancel). With an empty title: closes the box
// and returns the last button pressed (0 if none).
int ongoingProcess(std::string_view title, std::string_view text, int flags);

// Closes the ongoing-process box when the scope is left.
class OngoingProcessScope {
public:
    OngoingProcessScope() = default;
    ~OngoingProcessScope();
    OngoingProcessScope(const OngoingProcessScope&) = delete;
    OngoingProcessScope& operator=(const OngoingProcessScope&) = delete;
};

// The wait cursor for the life of the scope; the cursor of before comes back.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    UiHost& host_;
};

// The byte budget of the MXL interpreter's heap.
class HeapBudget {
public:
    static constexpr size_t kMxlHeapBytes = 64 * 1024;

    explicit HeapBudget(size_t budget = kMxlHeapBytes) : budget_(budget) {}

    // False, reserving nothing, when the live total would pass the budget.
    bool reserve(size_t bytes);
    // False when more is released than is live; the live total is then 0.
    bool release(size_t bytes);
    size_t live() const { return live_; }
    size_t budget() const { return budget_; }

private:
    size_t budget_;
    size_t live_ = 0;
};
