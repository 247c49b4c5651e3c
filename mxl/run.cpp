/*
 * Carries out one MXL run from its text to its result. Both runMxlText forms go through runText,
 * which refuses nested runs, asks for the undo step, resets the shared run state, sets up heap and
 * global scope, and lets runParts read and evaluate up to three expressions. Errors travel as
 * exceptions to runText, where reportError shows them and replaces the result. Scope objects undo
 * the setup on each way out. The run state and the hooks are program-wide and have no lock.
 */
#include "mxl/run.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/progress.h"
#include "core/settings.h"
#include "core/song_context.h"
#include "core/texts.h"
#include "core/ui_host.h"
#include "mxl/eval_internal.h"
#include "mxl/heap.h"
#include "mxl/run_ui.h"

namespace {

constexpr uint16_t kRunMxlProgramCommand = 516;
constexpr char kErrorResult[] = "#ERROR#";
constexpr int kVersion = 31;
// Heap bytes of one frame record: the reference to its text copy and the
// element count. (Element vectors live with the read text, not in the heap.)
constexpr uint32_t kFrameRecordBytes = 4;

MxlUndoHook undoHook = nullptr;
MxlClearUndoHook clearUndoHook = nullptr;
MxlCurrentTrackHook currentTrackHook = nullptr;

// The run's return text: values appended while they fit in `size`.
struct ResultText {
    std::string* text = nullptr;
    size_t size = 0;
    void append(const MxlValue& value) const {
        // A value that does not fit is skipped without an error, as the returned flag is not used;
        // a shorter one after it may still go in.
        if (text) appendValueText(*text, size, value);
    }
};

// Defined anew for each run, so changes a program makes to the event variables do not carry over,
// and TIMEBASE is the song's value at the start of the run.
void definePredefined(MxlContext& global) {
    auto number = [&](std::string_view name, MxlType type, uint32_t value, bool constant) {
        defineVariable(global, name, MxlValue::number(type, value), constant);
    };
    for (std::string_view name : {"Event.Kind", "Event.Chan", "Note.Key", "Note.Vel", "Patch.Num",
                                  "Patch.Bank", "Control.Num", "Control.Val", "KeyAft.Key",
                                  "KeyAft.Val", "ChanAft.Val", "Wheel.Val"})
        number(name, MxlType::Int, 0, false);
    number("Note.Dur", MxlType::Word, 0, false);
    number("Event.Time", MxlType::Dword, 0, false);
    const std::pair<std::string_view, int> kinds[] = {
        {"NOTE", 144}, {"KEYAFT", 160}, {"CONTROL", 176}, {"PATCH", 192}, {"CHANAFT", 208},
        {"WHEEL", 224}, {"SYSX", 0},    {"TEXT", 1},      {"LYRIC", 2},   {"WAVE", 3},
        {"MCI", 4}};
    for (const auto& [name, code] : kinds) number(name, MxlType::Int, uint32_t(code), true);
    defineVariable(global, "NOTHING", MxlValue(), false);
    defineVariable(global, "NIL", MxlValue(), false);
    number("TIMEBASE", MxlType::Int, engGetTimebase(songContext().song), true);
    number("VERSION", MxlType::Int, kVersion, true);
    number("TRUE", MxlType::Int, 1, true);
    number("FALSE", MxlType::Int, 0, true);
}

// The three parts; any text after the third is not read.
void runParts(std::string_view text, MxlContext& global, const ResultText& result) {
    MxlPerEvent& pass = mxlPerEvent();
    uint32_t position = 0;
    // Only here is a blank text worth a message; a missing second or third part simply ends the
    // run.
    std::optional<std::string> first = readNextExpression(text, position, true);
    if (!first) return;
    pass.active = false;
    {
        MxlNode node = MxlNode::of(*first);
        result.append(evalElement(node, global));
    }
    std::optional<std::string> body = readNextExpression(text, position, false);
    if (!body) return;
    {
        MxlNode node = MxlNode::of(*body);
        // The value of the per-event part does not go into the result.
        runPerEventPass(node, global);
    }
    std::optional<std::string> last = readNextExpression(text, position, false);
    if (!last) return;
    pass.active = false;
    MxlNode node = MxlNode::of(*last);
    result.append(evalElement(node, global));
}

// The heap, scope and frame stack of one run, released in reverse.
class RunSetup {
public:
    RunSetup() {
        mxlHeapReset();
        // On failure global_ stays null, which is how runText learns that there was no room. The
        // destructor resets the heap in that case too.
        if (!mxlHeapReserve(frameStackBytes())) return;
        if (!mxlHeapReserve(MxlContext::kRecordBytes)) return;
        global_ = std::make_unique<MxlContext>();
    }
    ~RunSetup() {
        // Strings held by variables give their bytes back as they are destroyed, so the scope has
        // to go before the heap count is reset.
        global_.reset();
        mxlHeapReset();
    }
    MxlContext* global() const { return global_.get(); }

    static uint32_t frameStackBytes() {
        // Reads maxFrames, so prepareRun must come before RunSetup is built. A limit of 100 frames
        // takes 400 bytes.
        return static_cast<uint32_t>(mxlRun().maxFrames) * kFrameRecordBytes;
    }

private:
    std::unique_ptr<MxlContext> global_;
};

void reportError(const MxlRaised& error, const ResultText& result) {
    showMxlErrorReport(mxlErrorReport(error));
    mxlRun().framesInUse = 0;
    endPerEventPassAfterError();
    // Replaces what the first part may have added, leaving a place for the terminating zero: size
    // 5 gives #ERR, size 0 an empty text.
    if (result.text) *result.text = std::string(kErrorResult).substr(0, result.size ? result.size - 1 : 0);
}

void prepareRun() {
    MxlRunState& run = mxlRun();
    installMxlBuiltins();
    const int frames = settings().maxEvalStack;
    run.maxFrames = frames > 0 ? frames : 0;
    run.framesInUse = 0;
    run.perEvent = MxlPerEvent{};
    ++run.generation;
    armStackGuard();
}

int runText(std::string_view text, const ResultText& result, MxlOrigin origin) {
    MxlRunState& run = mxlRun();
    // Tested before the undo hook, so a refused nested run records no undo step.
    if (run.running) return 0;
    if (undoHook && !undoHook(kRunMxlProgramCommand, -1, 0, kMaxTime)) return 0;
    WaitCursor wait;
    run.running = true;
    run.origin = origin;
    // Declared before setup and so destroyed after it: the run still counts as in progress while
    // its heap and variables are released.
    struct Finish {
        ~Finish() {
            uiHost().setStatusText("");
            mxlRun().running = false;
            mxlRun().origin = MxlOrigin::Local;
        }
    } finish;
    prepareRun();
    RunSetup setup;
    if (!setup.global()) {
        showMxlMessage(kTextOutOfMemory);
        return 1;
    }
    if (result.text) result.text->clear();
    try {
        definePredefined(*setup.global());
        runParts(text, *setup.global(), result);
    } catch (const MxlRaised& error) {
        reportError(error, result);
    } catch (const std::bad_alloc&) {
        // A failed C++ allocation is reported like a full MXL heap, so the caller sees #ERROR# in
        // both cases.
        reportError(MxlRaised{kMxlOutOfMemory, std::nullopt}, result);
    }
    mxlPerEvent() = MxlPerEvent{};
    return 1;
}

}  // namespace

int runMxlText(std::string_view text, std::string* result, MxlOrigin origin) {
    // With SIZE_MAX as the limit, the result is in practice never cut.
    return runText(text, ResultText{result, SIZE_MAX}, origin);
}

int runMxlText(std::string_view text, char* buffer, size_t size, MxlOrigin origin) {
    std::string collected;
    const int ran = runText(text, ResultText{buffer ? &collected : nullptr, size}, origin);
    // A refused run leaves the buffer untouched, without even a terminating zero, so callers must
    // check the return value first.
    if (buffer && size > 0 && ran) {
        // At most size - 1 bytes are copied; a buffer of 8 takes 7 and the zero.
        const size_t n = collected.size() < size ? collected.size() : size - 1;
        std::memcpy(buffer, collected.data(), n);
        buffer[n] = '\0';
    }
    return ran;
}

bool isMxlRunning() { return mxlRun().running; }

MxlOrigin mxlRunOrigin() { return mxlRun().origin; }

void setMxlUndoHook(MxlUndoHook hook) { undoHook = hook; }

void setMxlClearUndoHook(MxlClearUndoHook hook) { clearUndoHook = hook; }

void setMxlCurrentTrackHook(MxlCurrentTrackHook hook) { currentTrackHook = hook; }

void clearMxlUndoHistory() {
    if (clearUndoHook) clearUndoHook();
}

// Null when no hook is installed, so callers test it before the call.
MxlCurrentTrackHook mxlCurrentTrackHook() { return currentTrackHook; }
