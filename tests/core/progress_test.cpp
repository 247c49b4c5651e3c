/*
 * Checks the helpers that keep a user informed during long work: the percentage, the progress box,
 * the box that waits for the user, the wait cursor, and a byte budget. The progress and ongoing
 * calls keep their state outside the fixture: a first call opens a box, later ones update it, and
 * a call with total 0 or with empty texts closes it. The scope classes do that closing in their
 * destructors, so it also happens on an early return or a throw. The test host counts calls and
 * can be told to refuse opening or to report Cancel.
 */
#include "core/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/ui_host.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct PercentCase {
    int64_t done;
    int64_t total;
    int percent;
};

TEST(ProgressPercent, ClampedAndExactOverTheWhole64BitRange) {
    // Percentages are cut, not rounded: 3 of 7 is 42.86 and gives 42. Half of kMax is cut to a
    // whole number first, so it lies just below 50 percent and gives 49. The large rows need a
    // result that does not rely on done * 100 fitting into 64 bits.
    const PercentCase cases[] = {
        {0, 100, 0},
        {1, 100, 1},
        {99, 100, 99},
        {100, 100, 100},
        {1, 3, 33},
        {2, 3, 66},
        {150, 100, 100},        // done past the total
        {-5, 100, 0},           // negative done
        {5, 0, 0},              // total 0
        {5, -10, 0},            // negative total
        {50'000'000, 100'000'000, 50},        // done × 100 passes 32 bits
        {5'000'000'000, 10'000'000'000, 50},  // totals beyond 32 bits
        {3LL << 32, 7LL << 32, 42},
        {200'000'000'000'000'000, 1'000'000'000'000'000'000, 20},   // done × 100 passes 64 bits
        {kMax - 1, kMax, 99},
        {kMax / 2, kMax, 49},
        {(1LL << 62) + 12345, kMax, 50},
        {3412647653636267049, kMax, 37},   // the first done that makes 37%
        {3412647653636267048, kMax, 36},
        {kMax, kMax, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
    }
}

// A headless host whose Cancel button is always down, and whose boxes may
// fail to open.
class TestHost : public HeadlessUiHost {
public:
    TestHost() : HeadlessUiHost(true) {}
    bool openProgress(std::string_view caption, bool cancellable) override {
        ++openAttempts;
        return !failOpen && HeadlessUiHost::openProgress(caption, cancellable);
    }
    // Counted on every poll, also when cancelDown answers without asking the base class.
    bool progressCancelled() override {
        ++cancelPolls;
        return cancelDown || HeadlessUiHost::progressCancelled();
    }
    bool openOngoing(std::string_view title, bool withDone) override {
        return !failOpen && HeadlessUiHost::openOngoing(title, withDone);
    }
    bool failOpen = false;
    bool cancelDown = false;
    int openAttempts = 0;
    int cancelPolls = 0;
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override { setUiHost(&ui); }
    // Both closing calls must come before the host is taken away, so that they reach it. The
    // second also drops a remembered button, which the next test would otherwise get as its
    // answer.
    void TearDown() override {
        progress(0, 0, {}, false);
        ongoingProcess({}, {}, 0);
        setUiHost(nullptr);
    }
    TestHost ui;
};

TEST_F(ProgressTest, FirstCallOpensAndDrawsThenOnlyChangesRedraw) {
    EXPECT_EQ(progress(0, 1000, "Transpose", true), 1);
    EXPECT_TRUE(ui.progressOpen());
    EXPECT_EQ(ui.progressCaption(), "Transpose");
    // Out of 1000, 1, 5 and 9 stay at 0 percent, 10 and 15 give 1, 500 and 501 give 50, and 2000
    // is held at 100. Ten calls therefore draw four times.
    for (int64_t done : {1, 5, 9, 10, 15, 500, 501, 1000, 2000}) {
        EXPECT_EQ(progress(done, 1000, "Transpose", true), 1);
    }
    EXPECT_EQ(ui.progressDrawn(), (std::vector<int>{0, 1, 50, 100}));
    EXPECT_EQ(ui.progressOpenings(), 1);
    EXPECT_EQ(ui.cancelPolls, 10);   // the user gets to act at every call
}

TEST_F(ProgressTest, TotalZeroClosesAndANewBoxDrawsFromScratch) {
    progress(50, 100, "One", false);
    EXPECT_EQ(progress(0, 0, {}, false), 1);
    EXPECT_FALSE(ui.progressOpen());
    EXPECT_FALSE(progressBoxOpen());
    progress(50, 100, "Two", false);
    EXPECT_EQ(ui.progressOpenings(), 2);
    EXPECT_EQ(ui.progressDrawn(), (std::vector<int>{50, 50}));
}

TEST_F(ProgressTest, CancelClosesTheBoxAndAnswersZero) {
    // The total is 100, so done equals the percentage: 29 goes on and 30 is cancelled.
    ASSERT_TRUE(ui.addAnswers("progress cancel 30\n"));
    EXPECT_EQ(progress(10, 100, "Quantize", true), 1);
    EXPECT_EQ(progress(29, 100, "Quantize", true), 1);
    EXPECT_EQ(progress(30, 100, "Quantize", true), 0);
    EXPECT_FALSE(ui.progressOpen());
    EXPECT_FALSE(progressBoxOpen());
}

TEST_F(ProgressTest, BoxThatCannotBeCancelledIgnoresCancel) {
    ui.cancelDown = true;
    EXPECT_EQ(progress(10, 100, "Save", false), 1);
    EXPECT_EQ(progress(20, 100, "Save", false), 1);
    EXPECT_TRUE(ui.progressOpen());
    // Whether Cancel counts is settled when the box opens; passing true later does not change it.
    EXPECT_EQ(progress(30, 100, "Save", true), 1);   // a second call reuses the open box
}

// A box that failed to open must not stop the work, so the calls answer 1 even with Cancel down.
// The failure is remembered until the closing call.
TEST_F(ProgressTest, BoxThatCannotOpenLetsTheLoopRunAndIsNotRetried) {
    ui.failOpen = true;
    ui.cancelDown = true;
    for (int64_t done = 0; done < 5; ++done) EXPECT_EQ(progress(done, 5, "Load", true), 1);
    EXPECT_EQ(ui.openAttempts, 1);
    EXPECT_TRUE(ui.progressDrawn().empty());
    progress(0, 0, {}, true);
    progress(0, 5, "Load", true);
    EXPECT_EQ(ui.openAttempts, 2);   // closing ends the failed box's turn
}

// Gives -1 when cancelled, the index on an early stop and 100 after a full run. The box is closed
// by the scope's destructor on each of these ways out.
int loopWithEarlyReturn(int stopAt) {
    ProgressScope box("Fill", true);
    for (int i = 0; i < 100; ++i) {
        if (!box.update(i, 100)) return -1;
        if (i == stopAt) return i;
    }
    return 100;
}

TEST_F(ProgressTest, ScopeClosesTheBoxOnEveryWayOut) {
    EXPECT_EQ(loopWithEarlyReturn(7), 7);
    EXPECT_FALSE(ui.progressOpen());
    EXPECT_FALSE(progressBoxOpen());

    EXPECT_THROW(
        {
            ProgressScope box("Fill", false);
            box.update(3, 10);
            ASSERT_TRUE(ui.progressOpen());
            throw std::runtime_error("out of memory");
        },
        std::runtime_error);
    EXPECT_FALSE(ui.progressOpen());
    EXPECT_FALSE(progressBoxOpen());
}

// After a cancel the box is already closed, so a plain second call would open a new one. The scope
// remembers the cancel and keeps answering false.
TEST_F(ProgressTest, ScopeStaysCancelledWithoutReopening) {
    ASSERT_TRUE(ui.addAnswers("progress cancel 0\n"));
    ProgressScope box("Fit", true);
    EXPECT_FALSE(box.update(0, 10));
    EXPECT_TRUE(box.cancelled());
    EXPECT_FALSE(box.update(1, 10));
    EXPECT_EQ(ui.progressOpenings(), 1);
    EXPECT_FALSE(ui.progressOpen());
}

// The cancel closes the box during the first call. The button is still handed out by the next
// closing call, and then dropped.
TEST_F(ProgressTest, OngoingBoxUnscriptedIsCancelledAtOnce) {
    EXPECT_EQ(ongoingProcess("Waiting", "Play a note", kOngoingWithDone), kAnswerCancel);
    EXPECT_FALSE(ui.ongoingOpen());
    EXPECT_EQ(ongoingProcess({}, {}, 0), kAnswerCancel);   // the last button pressed
    EXPECT_EQ(ongoingProcess({}, {}, 0), 0);               // forgotten once closed
}

TEST_F(ProgressTest, OngoingBoxWaitsUntilClosed) {
    ASSERT_TRUE(ui.addAnswers("ongoing wait\n"));
    EXPECT_EQ(ongoingProcess("Waiting", "Play a note", 0), 0);
    EXPECT_EQ(ongoingProcess("Waiting", {}, 0), 0);
    EXPECT_TRUE(ui.ongoingOpen());
    EXPECT_EQ(ui.ongoingText(), "Play a note");   // an empty text keeps the line
    EXPECT_EQ(ongoingProcess("Waiting", "Play another", 0), 0);
    EXPECT_EQ(ui.ongoingText(), "Play another");
    EXPECT_EQ(ongoingProcess({}, {}, 0), 0);
    EXPECT_FALSE(ui.ongoingOpen());
}

TEST_F(ProgressTest, OngoingDoneOnlyWithTheDoneButton) {
    ASSERT_TRUE(ui.addAnswers("ongoing done\nongoing done\n"));
    EXPECT_EQ(ongoingProcess("Waiting", "x", kOngoingWithDone), kAnswerOk);
    // A scripted Done on a box without that button counts as Cancel.
    EXPECT_EQ(ongoingProcess("Waiting", "x", 0), kAnswerCancel);
}

TEST_F(ProgressTest, OngoingScopeClosesTheBox) {
    ASSERT_TRUE(ui.addAnswers("ongoing wait\n"));
    {
        // Opens nothing itself; it closes whatever box is up when the block ends.
        OngoingProcessScope scope;
        ongoingProcess("Waiting", "x", 0);
        ASSERT_TRUE(ui.ongoingOpen());
    }
    EXPECT_FALSE(ui.ongoingOpen());
}

TEST_F(ProgressTest, OngoingBoxThatCannotOpenAnswersNothingPressed) {
    // A failed opening answers 0, which a caller can tell apart from Cancel.
    ui.failOpen = true;
    EXPECT_EQ(ongoingProcess("Waiting", "x", 0), 0);
    EXPECT_EQ(ongoingProcess({}, {}, 0), 0);
}

TEST_F(ProgressTest, WaitCursorRestoresTheCursorOfBefore) {
    {
        WaitCursor outer;
        EXPECT_EQ(ui.waitDepth(), 1);
        {
            WaitCursor inner;
            EXPECT_EQ(ui.waitDepth(), 2);
        }
        EXPECT_EQ(ui.waitDepth(), 1);
    }
    EXPECT_EQ(ui.waitDepth(), 0);
    EXPECT_THROW(
        {
            WaitCursor wait;
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_EQ(ui.waitDepth(), 0);
}

// The cursor must be restored on the host that was current when it was set, not on the one current
// at the end. The first host is put back before the test ends because the other one is a local and
// dies here.
TEST_F(ProgressTest, WaitCursorIsRestoredOnTheHostThatSetIt) {
    TestHost other;
    {
        WaitCursor wait;
        setUiHost(&other);
    }
    setUiHost(&ui);
    EXPECT_EQ(ui.waitDepth(), 0);
}

// After releasing 36 bytes, 65500 are live, so 37 would pass the budget and 36 just fits. For the
// largest size a plain sum would wrap to 65535 and seem to fit, so it must be refused another way.
TEST(HeapBudget, ReservesUpToTheBudgetAndNoFurther) {
    HeapBudget heap;
    EXPECT_EQ(heap.budget(), 65536u);
    EXPECT_TRUE(heap.reserve(65000));
    EXPECT_TRUE(heap.reserve(536));
    EXPECT_EQ(heap.live(), 65536u);
    EXPECT_FALSE(heap.reserve(1));
    EXPECT_EQ(heap.live(), 65536u);   // a failed reserve takes nothing
    EXPECT_TRUE(heap.release(36));
    EXPECT_FALSE(heap.reserve(37));
    EXPECT_TRUE(heap.reserve(36));
    EXPECT_FALSE(heap.reserve(std::numeric_limits<size_t>::max()));   // no wrap-around
}

// Releasing 41 of 40 bytes answers false and leaves 0 live instead of wrapping below zero, so the
// full budget can be reserved again.
TEST(HeapBudget, ReleasingMoreThanIsLiveIsReported) {
    HeapBudget heap(100);
    ASSERT_TRUE(heap.reserve(40));
    EXPECT_FALSE(heap.release(41));
    EXPECT_EQ(heap.live(), 0u);
    EXPECT_TRUE(heap.reserve(100));
}

}  // namespace
