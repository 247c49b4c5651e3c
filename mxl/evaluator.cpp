/*
 * Evaluates MXL text: an atom is resolved as a variable, a time name or a literal, and a list is
 * split once and handed to the built-in its head names. Handlers pull their arguments back through
 * evalElement, so nesting in the text becomes recursion, held in by the frame count, the heap
 * budget and the stack guard. Variables sit in scopes linked to their parents; nodes keep their
 * last look-up until the shared generation counter moves on. armStackGuard must run on the
 * evaluating thread, as it measures the stack of its caller.
 */
#include <pthread.h>

#include <atomic>

#include "core/broadcast.h"
#include "core/command_dispatch.h"
#include "core/messages.h"
#include "core/song_context.h"
#include "mxl/eval_internal.h"
#include "mxl/heap.h"
#include "mxl/run.h"

namespace {

// Heap bytes of a variable record: chain link, name, constant flag, type, value.
constexpr uint32_t kVariableRecordBytes = 12;

// Atomic so that another thread may ask for the break. Relaxed order is enough, since the flag
// publishes no other data.
std::atomic<bool> breakRequested{false};
MxlBreakPoll breakPoll = nullptr;
uint32_t pollCountdown = kMxlBreakPollInterval;

enum TimeName : uint8_t { kNotTime = 0, kNow, kFrom, kThru, kEnd };

TimeName timeNameOf(std::string_view text) {
    if (text == "Now") return kNow;
    if (text == "From") return kFrom;
    if (text == "Thru") return kThru;
    if (text == "End") return kEnd;
    return kNotTime;
}

// Only the name is kept in a node, so each evaluation reads the time as it stands at that moment.
MxlValue timeValue(uint8_t name) {
    const SongContext& song = songContext();
    switch (name) {
    case kNow: return MxlValue::ofDword(engGetNow(song.song));
    case kFrom: return MxlValue::ofDword(song.fromTime);
    case kThru: return MxlValue::ofDword(song.thruTime);
    case kEnd: return MxlValue::ofDword(engGetEndTime(song.song));
    default: return MxlValue();
    }
}

// An OK/Cancel box with empty text and caption.
void askAboutBreak() {
    // Cleared before the box opens, so a request made while it is open survives for the next
    // check. OK carries on with the run; another answer ends it with the user cancel error.
    breakRequested.store(false, std::memory_order_relaxed);
    MessageBoxSpec box = buildMessageBox("", "", kBoxOkCancel, 0, 0);
    box.caption.clear();
    if (uiHost().messageBox(box) != kAnswerOk) raiseMxlError(kMxlUserCancel);
}

inline void checkBreak() {
    if (breakRequested.load(std::memory_order_relaxed)) [[unlikely]]
        askAboutBreak();
    if (breakPoll && --pollCountdown == 0) [[unlikely]] {
        // Set back before the poll, because askAboutBreak may raise. A countdown left at 0 would
        // wrap at the next decrement and put the poll off for about four billion steps.
        pollCountdown = kMxlBreakPollInterval;
        if (breakPoll()) askAboutBreak();
    }
}

// The stack grows downward, so an address below the limit means the reserve has been reached. A
// limit of 0 turns the test off.
inline void checkStack(const MxlNode& node) {
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (here < mxlRun().stackLimit) [[unlikely]]
        raiseMxlError(kMxlCodeStackOverflow, node.text);
}

// One evaluation frame: counts against the frame limit and holds the
// heap room of the list's private copy of its text.
class Frame {
public:
    explicit Frame(const MxlNode& list) {
        MxlRunState& run = mxlRun();
        // The size is tested before it is narrowed to 32 bits, and the heap is asked last, so a
        // refusal by the earlier tests has nothing to give back. A raise here runs no destructor.
        // The 7 characters of (+ 1 2) reserve 8 bytes.
        if (run.framesInUse >= run.maxFrames || list.text.size() >= kMxlHeapBudget ||
            !mxlHeapReserve(static_cast<uint32_t>(list.text.size() + 1)))
            raiseMxlError(kMxlEvalStackOverflow, list.text);
        bytes_ = static_cast<uint32_t>(list.text.size() + 1);
        ++run.framesInUse;
    }
    ~Frame() {
        --mxlRun().framesInUse;
        mxlHeapRelease(bytes_);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

private:
    uint32_t bytes_ = 0;
};

// Language built-ins that would disturb the pass's track walk.
bool refusedInPass(std::string_view head) {
    return head == "forEachEvent" || head == "TrackDelete" || head == "TrackInsert";
}

// Errors are stored rather than raised, so the list raises the same one each time it is evaluated.
// The first that applies wins: unknown head, then wrong count, then no work. The count leaves out
// the head: (+ 1 2) has three parts and two arguments.
void splitNode(MxlNode& node) {
    std::vector<std::string_view> parts;
    splitList(node.text, parts);
    node.elements.reserve(parts.size());
    for (std::string_view part : parts) node.elements.push_back(MxlNode::of(part));
    node.split = true;
    if (parts.empty()) {
        node.callError = kMxlUnknownProcedure;
        return;
    }
    node.entry = findBuiltinByName(parts[0]);
    node.refusedInPass = refusedInPass(parts[0]);
    if (!node.entry)
        node.callError = kMxlUnknownProcedure;
    else if (checkArgumentCount(*node.entry, int(parts.size()) - 1) != 0)
        node.callError = kMxlWrongArgCount;
    else if (checkHasWork(*node.entry) != 0)
        node.callError = kMxlMiscError;
}

[[noreturn]] void raiseCallError(const MxlNode& node) {
    // An empty list has no head to name.
    raiseMxlError(node.callError, node.elements.empty() ? node.text : node.elements[0].text);
}

// Whether a command is allowed depends on the pass and the enabling state, which can change
// between two evaluations of one list. It is therefore tested at every call and not stored in the
// node.
MxlValue callCommand(const BuiltinEntry& entry, MxlList& list) {
    const int error =
        checkCommandAllowed(entry, mxlRun().perEvent.active, currentEnablingState());
    if (error != 0) raiseMxlError(error, list.head());
    MxlValue result;
    MxlValue* filled = runBuiltin(entry, list.count, &result, list.context, &list);
    // Such an entry yields the int 0, whatever the handler put into the result.
    if (entry.runByFrame) return MxlValue::ofInt(0);
    if (filled == &result) return result;
    return filled ? *filled : MxlValue();
}

[[gnu::noinline]] MxlValue evalList(MxlNode& node, MxlContext& context) {
    Frame frame(node);
    if (!node.split) splitNode(node);
    if (node.callError) raiseCallError(node);
    // The node only records that its head is barred from a pass; whether a pass is active must be
    // asked each time.
    if (node.refusedInPass && mxlRun().perEvent.active)
        raiseMxlError(kMxlNotPerEvent, node.elements[0].text);
    const BuiltinEntry& entry = *node.entry;
    // The list borrows the node's elements, still unevaluated: the handler decides which of them
    // to evaluate, in what order and how often.
    MxlList list{node.elements.data(), int(node.elements.size()), node.text, &context};
    if (entry.commandId != 0) return callCommand(entry, list);
    MxlValue result;
    MxlValue* filled = entry.handler(list.count, 0, &result, &context, &list);
    if (filled == &result) return result;
    // A handler may answer with a slot other than the one it was given, which is copied, or with
    // null, which becomes an empty value.
    return filled ? *filled : MxlValue();
}

MxlValue evalAtom(MxlNode& node, MxlContext& context) {
    // Variables come first, so one named Now hides the time of that name. The classification below
    // depends on the text alone and is done once.
    if (MxlVariable* variable = lookupVariable(node, context)) return variable->value;
    if (!node.classified) {
        node.timeName = timeNameOf(node.text);
        node.literal = classifyLiteral(node.text);
        node.classified = true;
    }
    if (node.timeName != kNotTime) return timeValue(node.timeName);
    switch (node.literal.kind) {
    case LiteralRead::Number: return MxlValue::number(node.literal.type, node.literal.bits);
    case LiteralRead::String: return MxlValue::ofString(node.literal.text);
    case LiteralRead::Malformed: break;
    }
    raiseMxlError(kMxlSyntaxError, node.text);
}

// A variable keeps the type it was defined with, and a value of another type is converted to it.
// The old value stays if the conversion fails.
void storeVariable(MxlVariable& variable, MxlValue value, std::string_view name) {
    if (variable.constant) raiseMxlError(kMxlChangeConstant, name);
    if (value.type() == variable.value.type()) {
        variable.value = std::move(value);
        return;
    }
    MxlValue converted;
    if (!convertValue(value, variable.value.type(), &converted))
        raiseMxlError(kMxlTypeMismatch, name);
    variable.value = std::move(converted);
}

// Times are 24-bit: a larger value stands for the end.
uint32_t clampTime(uint32_t time) { return time > kMaxTime ? kMaxTime : time; }

// Reached when no variable has the name. The conversion comes first, so a value that does not
// convert raises a type mismatch even for an unknown name. End cannot be assigned and raises the
// unknown variable error.
void assignTimeName(std::string_view name, const MxlValue& value) {
    MxlValue time;
    if (!convertValue(value, MxlType::Dword, &time)) raiseMxlError(kMxlTypeMismatch, name);
    SongContext& song = songContext();
    const uint32_t t = clampTime(time.bits());
    switch (timeNameOf(name)) {
    case kNow:
        // During playback the assignment is dropped without an error.
        if (!song.playing) engSetNow(song.song, t);
        return;
    case kFrom:
        song.fromTime = t;
        // Keeps From at or before Thru by moving the other end along: with 100 and 200, setting
        // From to 300 makes both 300, and setting Thru to 50 makes both 50.
        if (song.thruTime < t) song.thruTime = t;
        broadcastSongChange(0, CHG_FROM_THRU, -1);
        return;
    case kThru:
        song.thruTime = t;
        if (song.fromTime > t) song.fromTime = t;
        broadcastSongChange(0, CHG_FROM_THRU, -1);
        return;
    default: raiseMxlError(kMxlUnknownVariable, name);
    }
}

void assignFound(MxlVariable* variable, std::string_view name, MxlValue value) {
    if (variable)
        storeVariable(*variable, std::move(value), name);
    else
        assignTimeName(name, value);
}

}  // namespace

// ---- run state ------------------------------------------------------------------

MxlPerEvent& mxlPerEvent() { return mxlRun().perEvent; }

void requestMxlBreak() { breakRequested.store(true, std::memory_order_relaxed); }

// Asks the poll at once, without the countdown; a request already pending makes the poll
// unnecessary.
void pollMxlBreak() {
    if (breakRequested.load(std::memory_order_relaxed) || (breakPoll && breakPoll()))
        askAboutBreak();
}

void setMxlBreakPoll(MxlBreakPoll poll) {
    breakPoll = poll;
    pollCountdown = kMxlBreakPollInterval;
}

// Zeroed first, so the guard stays off if the stack cannot be measured or is no larger than the
// reserve.
void armStackGuard(uintptr_t reserve) {
    MxlRunState& run = mxlRun();
    run.stackLimit = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && size > reserve)
        run.stackLimit = reinterpret_cast<uintptr_t>(low) + reserve;
    pthread_attr_destroy(&attributes);
}

// ---- scope ------------------------------------------------------------------------

size_t MxlContext::bucketOf(std::string_view name) {
    // Length plus the first two bytes, modulo 64: "ab" gives 2 + 97 + 98 = 197, bucket 5. The
    // unsigned casts keep bytes above 127 from counting as negative.
    size_t sum = name.size();
    if (!name.empty()) sum += static_cast<unsigned char>(name[0]);
    if (name.size() > 1) sum += static_cast<unsigned char>(name[1]);
    return sum % kBuckets;
}

MxlVariable* MxlContext::findHere(std::string_view name) const {
    for (MxlVariable* v = buckets[bucketOf(name)].get(); v; v = v->next.get())
        if (v->name == name) return v;
    return nullptr;
}

MxlVariable* MxlContext::find(std::string_view name) const {
    for (const MxlContext* scope = this; scope; scope = scope->parent)
        if (MxlVariable* v = scope->findHere(name)) return v;
    return nullptr;
}

// The amounts released must match what defineVariable reserved, or the heap budget drifts.
MxlContext::~MxlContext() {
    for (auto& head : buckets) {
        // Unchained one by one, so a long chain does not recurse.
        while (head) {
            std::unique_ptr<MxlVariable> rest = std::move(head->next);
            mxlHeapRelease(kVariableRecordBytes);
            mxlHeapRelease(static_cast<uint32_t>(head->name.size() + 1));
            head = std::move(rest);
        }
    }
}

// A miss is kept too: a null variable with the current generation lets literals and time names
// skip the walk through the scopes.
MxlVariable* findVariable(MxlNode& atom, const MxlContext& context) {
    const MxlRunState& run = mxlRun();
    atom.variable = context.find(atom.text);
    atom.lookupContext = &context;
    atom.lookupGeneration = run.generation;
    return atom.variable;
}

void assignToNodeSlowly(MxlNode& name, MxlValue value, MxlContext& context) {
    assignFound(lookupVariable(name, context), name.text, std::move(value));
}

void assignVariable(std::string_view name, MxlValue value, MxlContext& context) {
    assignFound(context.find(name), name, std::move(value));
}

void defineVariable(MxlContext& context, std::string_view name, MxlValue value, bool constant) {
    // Only this scope is searched, so a name may hide one of an outer scope but not occur twice in
    // its own.
    if (context.findHere(name)) raiseMxlError(kMxlRedefined, name);
    if (name.size() >= kMxlHeapBudget || !mxlHeapReserve(kVariableRecordBytes))
        raiseMxlError(kMxlOutOfMemory, name);
    // Record and name are reserved separately, so the first must be given back when the second is
    // refused. A variable called tempo costs 12 + 6 = 18 bytes.
    if (!mxlHeapReserve(static_cast<uint32_t>(name.size() + 1))) {
        mxlHeapRelease(kVariableRecordBytes);
        raiseMxlError(kMxlOutOfMemory, name);
    }
    auto variable = std::make_unique<MxlVariable>();
    variable->name = std::string(name);
    variable->value = std::move(value);
    variable->constant = constant;
    auto& head = context.buckets[MxlContext::bucketOf(name)];
    variable->next = std::move(head);
    head = std::move(variable);
    // The new variable may hide one that nodes remember, so their kept look-ups must lapse.
    ++mxlRun().generation;
}

bool readVariable(std::string_view name, const MxlContext& context, MxlValue* value) {
    const MxlVariable* variable = context.find(name);
    if (!variable) return false;
    *value = variable->value;
    return true;
}

// Removes the nearest variable of that name only; one in an outer scope becomes visible again.
// Constants are removed like others.
bool undefineVariable(std::string_view name, MxlContext& context) {
    for (MxlContext* scope = &context; scope; scope = scope->parent) {
        std::unique_ptr<MxlVariable>* link = &scope->buckets[MxlContext::bucketOf(name)];
        while (*link && (*link)->name != name) link = &(*link)->next;
        if (!*link) continue;
        // Held until the return, as its name is still needed for the release below.
        std::unique_ptr<MxlVariable> removed = std::move(*link);
        *link = std::move(removed->next);
        mxlHeapRelease(kVariableRecordBytes);
        mxlHeapRelease(static_cast<uint32_t>(removed->name.size() + 1));
        // Nodes may still point at the removed variable; the new generation makes them look it up
        // again.
        ++mxlRun().generation;
        return true;
    }
    return false;
}

// ---- evaluation ---------------------------------------------------------------------

MxlNode MxlNode::of(std::string_view text) {
    MxlNode node;
    // Only a view is kept, so the text must outlive the node and the elements split from it.
    node.text = text;
    node.isList = !text.empty() && text[0] == '(';
    return node;
}

MxlValue evalElement(MxlNode& element, MxlContext& context) {
    checkBreak();
    checkStack(element);
    if (element.isList) return evalList(element, context);
    return evalAtom(element, context);
}

// The node lasts for this call only, so a list passed as text is split anew each time.
MxlValue evalElement(std::string_view element, MxlContext& context) {
    MxlNode node = MxlNode::of(element);
    return evalElement(node, context);
}

std::string_view MxlList::element(int i) const { return elements[i].text; }

// Every call evaluates the element again, side effects included, so a handler that needs the value
// twice should keep it.
MxlValue MxlList::eval(int i) const { return evalElement(elements[i], *context); }

MxlValue MxlList::evalAs(MxlType type, int i) const {
    MxlValue value = eval(i);
    if (value.type() == type) return value;
    MxlValue converted;
    if (!convertValue(value, type, &converted)) raiseMxlError(kMxlTypeMismatch, element(i));
    return converted;
}

// The value is first converted to 16 bits and then compared with the bounds, both included: 300
// against 0..255 raises error 14 with the element's text.
int16_t MxlList::evalInt(int i, int32_t low, int32_t high) const {
    const auto v = static_cast<int16_t>(evalAs(MxlType::Int, i).bits());
    if (v < low || v > high) raiseMxlError(kMxlOutOfRange, element(i));
    return v;
}

uint16_t MxlList::evalWord(int i, uint32_t low, uint32_t high) const {
    const auto v = static_cast<uint16_t>(evalAs(MxlType::Word, i).bits());
    if (v < low || v > high) raiseMxlError(kMxlOutOfRange, element(i));
    return v;
}

int32_t MxlList::evalLong(int i, int32_t low, int32_t high) const {
    const int32_t v = evalAs(MxlType::Long, i).asSigned();
    if (v < low || v > high) raiseMxlError(kMxlOutOfRange, element(i));
    return v;
}

uint32_t MxlList::evalDword(int i, uint32_t low, uint32_t high) const {
    const uint32_t v = evalAs(MxlType::Dword, i).bits();
    if (v < low || v > high) raiseMxlError(kMxlOutOfRange, element(i));
    return v;
}

// Numbers are not converted here; they raise a type mismatch. The text is copied out because the
// value holding it ends with this call.
std::string MxlList::evalStringCopy(int i) const {
    const MxlValue value = eval(i);
    if (!value.isString()) raiseMxlError(kMxlTypeMismatch, element(i));
    return std::string(value.text());
}

// The element is taken as a name and is not evaluated.
void MxlList::assign(int i, MxlValue value) const {
    assignToNode(elements[i], std::move(value), *context);
}
