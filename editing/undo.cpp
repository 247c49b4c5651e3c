// The undo history: recording steps, the cursor, Undo and Redo, the limit,
// clearing, the low-memory release, the commands and the MXL run's step.

#include "editing/undo.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <list>
#include <memory>
#include <new>

#include "core/command_dispatch.h"
#include "core/command_table.h"
#include "core/messages.h"
#include "core/settings.h"
#include "editing/undo_steps.h"
#include "engine/engine.h"
#include "mxl/run.h"
#include "mxl/value.h"

namespace {

constexpr char kUndoPrefix[] = "Undo ";
constexpr char kRedoPrefix[] = "Redo ";
constexpr char kUndoKey[] = "\tCtrl+Z";
constexpr char kRedoKey[] = "\tCtrl+A";
constexpr char kClearingText[] = "Clearing Undo History.  Please wait...";
constexpr char kProceedWithoutUndo[] = "Cannot 'Undo' this command later.  Proceed anyway?";
constexpr int kProceedHelpTopic = 1014;
constexpr int kReleaseMemoryQuestion = 1037;

constexpr int16_t kUndoCommand = 501;
constexpr int16_t kRedoCommand = 502;
constexpr int16_t kHistoryCommand = 503;

// An MXL run may change anything a command can, so its one step saves it all.
constexpr uint32_t kMxlRunFlags = kUndoAllTracks | kUndoMeters | kUndoTempos | kUndoMarkers |
                                  kUndoFromThru | kUndoSelection | kUndoNow;

using StepList = std::list<std::unique_ptr<UndoStep>>;

struct History {
    StepList steps;                     // oldest first
    StepList::iterator cursor = steps.end();   // the first step that can be redone
    const UndoStep* exchanging = nullptr;      // whose undo or redo is running
    // The step of the MXL run in progress or just ended: the steps recorded
    // after it during the run are folded into it once the run is over.
    const UndoStep* mxlRunStep = nullptr;
    uint64_t stepsAdded = 0;
    UndoClock clock = nullptr;
};

History& history() {
    static History h;
    return h;
}

int64_t timeNow() {
    const History& h = history();
    return h.clock ? h.clock() : int64_t(std::time(nullptr));
}

bool commandRunning() { return currentCommand() != 0 || isMxlRunning(); }

StepList::iterator eraseStep(StepList::iterator it) {
    History& h = history();
    if (it->get() == h.mxlRunStep) h.mxlRunStep = nullptr;
    const bool atCursor = it == h.cursor;
    auto next = h.steps.erase(it);
    if (atCursor) h.cursor = next;
    return next;
}

// There is no redo after a new change.
void discardRedoTail() {
    History& h = history();
    while (h.cursor != h.steps.end()) eraseStep(h.cursor);
}

// A step that can still be redone cannot go alone: the newer steps were
// made from the state it gives, so they go with it.
bool destroyOldest() {
    History& h = history();
    if (h.steps.empty()) return false;
    if (h.steps.begin() == h.cursor)
        discardRedoTail();
    else
        eraseStep(h.steps.begin());
    return true;
}

// push_back leaves the step with the caller when it cannot allocate.
void addStep(std::unique_ptr<UndoStep>& step) {
    History& h = history();
    discardRedoTail();
    h.steps.push_back(std::move(step));
    ++h.stepsAdded;
    while (int(h.steps.size()) > undoLimit()) destroyOldest();
    h.cursor = h.steps.end();
}

// Folds the steps recorded during the last MXL run into the run's own
// step, which saved everything they did.
void settleMxlRun() {
    History& h = history();
    if (!h.mxlRunStep || isMxlRunning()) return;
    const UndoStep* runStep = h.mxlRunStep;
    h.mxlRunStep = nullptr;
    for (auto it = h.steps.begin(); it != h.steps.end(); ++it) {
        if (it == h.cursor) return;   // the run's step was undone: nothing to fold
        if (it->get() != runStep) continue;
        for (auto nested = std::next(it); nested != h.steps.end();) nested = eraseStep(nested);
        return;
    }
}

// Makes the step, dropping the oldest steps while memory is short. make
// gives null when it ran out of memory.
template <typename Make>
bool recordWithRetry(Make make) {
    for (;;) {
        std::unique_ptr<UndoStep> step;
        try {
            step = make();
            if (step) {
                addStep(step);
                return true;
            }
        } catch (const std::bad_alloc&) {
        }
        step.reset();
        if (!destroyOldest()) return false;
    }
}

bool askProceedWithoutUndo() {
    return askOkCancel(kProceedWithoutUndo, kProceedHelpTopic, kBoxIconExclamation) == kAnswerOk;
}

TrackHandle trackOf(int16_t track) {
    if (track < 0 || track >= kTrackCount) return 0;
    return songContext().tracks[size_t(track)];
}

// Settles an earlier run and clears the way for a new step; false when undo
// is off and nothing is to be recorded.
bool prepareRecording() {
    settleMxlRun();
    discardRedoTail();
    return undoLimit() > 0;
}

StepList::iterator undoable() {
    History& h = history();
    return h.cursor == h.steps.begin() ? h.steps.end() : std::prev(h.cursor);
}

struct ExchangeGuard {
    explicit ExchangeGuard(const UndoStep* step) { history().exchanging = step; }
    ~ExchangeGuard() { history().exchanging = nullptr; }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;
};

bool mxlRunUndoHook(uint16_t commandId, int16_t track, uint32_t from, uint32_t thru) {
    History& h = history();
    const uint64_t before = h.stepsAdded;
    if (!beginUndoStep(kMxlRunFlags, track, from, thru, commandId)) return false;
    h.mxlRunStep = h.stepsAdded != before ? h.steps.back().get() : nullptr;
    return true;
}

MxlValue* commandResult(MxlValue* result, bool done) {
    if (result) *result = MxlValue::ofInt(done ? 1 : 0);
    return result;
}

MxlValue* undoHandler(int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
    return commandResult(result, runUndoCommand());
}

MxlValue* redoHandler(int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
    return commandResult(result, runRedoCommand());
}

MxlValue* historyHandler(int, uint16_t, MxlValue* result, MxlContext*, MxlList*) {
    return commandResult(result, runHistoryCommand() != 0);
}

}  // namespace

int undoLimit() { return std::max(settings().maxUndoSteps, 0); }

int undoStepCount() {
    settleMxlRun();
    return int(history().steps.size());
}

bool beginUndoStep(uint32_t flags, int16_t track, uint32_t from, uint32_t thru, int nameId) {
    if (!prepareRecording()) return true;
    const int64_t created = timeNow();
    const bool recorded = recordWithRetry([&]() -> std::unique_ptr<UndoStep> {
        auto step = std::make_unique<SnapshotStep>(flags, from, thru, nameId, created);
        if (!step->fill(track)) return nullptr;
        return step;
    });
    return recorded || askProceedWithoutUndo();
}

bool recordInsertEvent(int16_t track, uint32_t position, int nameId) {
    const TrackHandle handle = trackOf(track);
    if (!handle || position > engGetEventCount(handle)) return false;
    if (!prepareRecording()) return true;
    const int64_t created = timeNow();
    const bool recorded = recordWithRetry([&]() -> std::unique_ptr<UndoStep> {
        return std::make_unique<InsertEventStep>(track, position, nameId, created);
    });
    return recorded || askProceedWithoutUndo();
}

bool recordDeleteEvent(int16_t track, uint32_t position, int nameId) {
    const TrackHandle handle = trackOf(track);
    if (!handle || position >= engGetEventCount(handle)) return false;
    if (!prepareRecording()) return true;
    const int64_t created = timeNow();
    const bool recorded = recordWithRetry([&]() -> std::unique_ptr<UndoStep> {
        EventRecord copy;
        engSeek(handle, 0, position);
        if (!engGetEventCopy(handle, &copy)) return nullptr;
        try {
            return std::make_unique<DeleteEventStep>(track, position, copy, nameId, created);
        } catch (const std::bad_alloc&) {
            freeRecordData(copy);
            throw;
        }
    });
    return recorded || askProceedWithoutUndo();
}

bool recordModifyEvent(int16_t oldTrack, uint32_t oldPosition, const EventRecord& oldRecord,
                       int16_t newTrack, uint32_t newPosition, const EventRecord& newRecord,
                       int nameId) {
    if (!trackOf(oldTrack) || !trackOf(newTrack)) return false;
    EventRecord ownCopy = oldRecord;
    if (!prepareRecording()) {
        freeRecordData(ownCopy);
        return true;
    }
    const int64_t created = timeNow();
    const bool recorded = recordWithRetry([&]() -> std::unique_ptr<UndoStep> {
        return std::make_unique<ModifyEventStep>(HeldEvent{oldTrack, oldPosition, oldRecord, true},
                                                 HeldEvent{newTrack, newPosition, newRecord, false},
                                                 nameId, created);
    });
    if (recorded) return true;
    if (!askProceedWithoutUndo()) return false;
    freeRecordData(ownCopy);
    return true;
}

bool dropOldestStep() {
    settleMxlRun();
    return destroyOldest();
}

bool dropNewestStep() {
    settleMxlRun();
    History& h = history();
    if (h.steps.empty()) return false;
    eraseStep(std::prev(h.steps.end()));
    return true;
}

bool undoLast() {
    settleMxlRun();
    History& h = history();
    const auto it = undoable();
    if (it == h.steps.end() || !(*it)->canUndo()) return false;
    uiHost().setStatusText(kUndoPrefix + undoStepName((*it)->nameId()));
    {
        ExchangeGuard guard(it->get());
        if (!(*it)->undo()) return false;
    }
    h.cursor = it;
    return true;
}

bool redoNext() {
    settleMxlRun();
    History& h = history();
    const auto it = h.cursor;
    if (it == h.steps.end() || !(*it)->canRedo()) return false;
    uiHost().setStatusText(kRedoPrefix + undoStepName((*it)->nameId()));
    {
        ExchangeGuard guard(it->get());
        if (!(*it)->redo()) return false;
    }
    h.cursor = std::next(it);
    return true;
}

bool canUndo() {
    settleMxlRun();
    const auto it = undoable();
    return it != history().steps.end() && (*it)->canUndo();
}

bool canRedo() {
    settleMxlRun();
    const History& h = history();
    return h.cursor != h.steps.end() && (*h.cursor)->canRedo();
}

std::string undoMenuText() {
    settleMxlRun();
    const auto it = undoable();
    const std::string name = it != history().steps.end() ? undoStepName((*it)->nameId()) : "";
    return kUndoPrefix + name + kUndoKey;
}

std::string redoMenuText() {
    settleMxlRun();
    const History& h = history();
    const std::string name = h.cursor != h.steps.end() ? undoStepName((*h.cursor)->nameId()) : "";
    return kRedoPrefix + name + kRedoKey;
}

void clearHistory() {
    History& h = history();
    uiHost().setStatusText(kClearingText);
    h.mxlRunStep = nullptr;
    h.steps.clear();
    h.cursor = h.steps.end();
    uiHost().setStatusText("");
}

std::vector<UndoStepInfo> undoStepInfos() {
    settleMxlRun();
    std::vector<UndoStepInfo> infos;
    for (const auto& step : history().steps) infos.push_back({step->nameId(), step->created()});
    return infos;
}

int undoCursorIndex() {
    settleMxlRun();
    const History& h = history();
    return int(std::distance(h.steps.begin(), StepList::const_iterator(h.cursor)));
}

void setUndoClock(UndoClock clock) { history().clock = clock; }

// ---- memory --------------------------------------------------------------------

int undoLowMemoryCallback(int flag1, int /*flag2*/) {
    if (!(flag1 & 1)) return 0;
    History& h = history();
    if (h.steps.empty()) return 0;
    const auto oldest = h.steps.begin();
    const auto lastGoing = oldest == h.cursor ? std::prev(h.steps.end()) : oldest;
    for (auto it = oldest;; ++it) {
        if (it->get() == h.exchanging) return 0;
        if (it == lastGoing) break;
    }
    // The newest step is what a running command restores the song from.
    if (commandRunning() && std::next(lastGoing) == h.steps.end()) return 0;
    destroyOldest();
    return 1;
}

void installUndoLowMemoryCallback() { engSetLowMemoryCallback(undoLowMemoryCallback); }

bool offerUndoMemoryRelease() {
    if (undoStepCount() == 0) return false;
    uiHost().beep(BeepKind::plain);
    if (askYesNo(kReleaseMemoryQuestion) != kAnswerYes) return false;
    clearHistory();
    return true;
}

// ---- commands ------------------------------------------------------------------

bool runUndoCommand() {
    CurrentCommandScope command(kUndoCommand);
    return undoLast();
}

bool runRedoCommand() {
    CurrentCommandScope command(kRedoCommand);
    return redoNext();
}

int runHistoryCommand() {
    CurrentCommandScope command(kHistoryCommand);
    return runHistoryDialog();
}

void fillUndoEnablingState(EnablingState& state) {
    state.canUndo = canUndo();
    state.canRedo = canRedo();
}

void registerUndoCommands() {
    // Undo, Redo and History are the frame's commands; the frame's actions
    // call runUndoCommand and the others. Should the table list them, the
    // handlers serve there too.
    setCommandHandler(kUndoCommand, undoHandler);
    setCommandHandler(kRedoCommand, redoHandler);
    setCommandHandler(kHistoryCommand, historyHandler);
    setMxlUndoHook(mxlRunUndoHook);
    setMxlClearUndoHook(clearHistory);
    installUndoLowMemoryCallback();
}
