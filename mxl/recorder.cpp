/*
 * Keeps user commands as MXL calls and writes them out as one runnable program. Ready texts,
 * formatted texts and dialog tables all end up in keep, which drops them while recording is off or
 * a run is in progress, checks that the text is a single list, trims old calls to the size limit
 * and then tells the listener. All of them share one Recorder, and programOf builds both the
 * program handed out and the text measured against the limit. No lock guards this state.
 */
#include "mxl/recorder.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <limits>
#include <optional>

#include "mxl/program_files.h"
#include "mxl/reader.h"
#include "mxl/run.h"

namespace {

struct Recorder {
    bool on = true;
    std::vector<std::string> calls;
    std::function<void(std::string_view)> listener;
};

Recorder& recorder() {
    // Built on first use, so code running during static initialization can already record.
    static Recorder instance;
    return instance;
}

// How a macro call hands an entry's value back, by the entry's kind.
enum class ArgumentForm { text, int16, word, dword, int32, none };

ArgumentForm argumentFormOf(int16_t kind) {
    switch (kind) {
    case 0: return ArgumentForm::text;
    case 1: case 4: case 5: case 6: case 14: case 15: case 16: return ArgumentForm::int16;
    case 2: case 3: case 13: return ArgumentForm::dword;
    case 7: case 8: case 11: return ArgumentForm::word;
    case 12: return ArgumentForm::int32;
    default: return ArgumentForm::none;
    }
}

// MXL strings have no escapes and end at a line's end.
bool isWritableText(std::string_view text) {
    // The explicit length 4 brings the zero byte into the search set; without it the literal would
    // end before that byte.
    return text.find_first_of(std::string_view("\"\n\r\0", 4)) == std::string_view::npos;
}

// The entry's value as an argument, or nothing when no call can carry it.
std::optional<std::string> argumentText(const BindingEntry& entry) {
    const int32_t v = entry.value;
    switch (argumentFormOf(entry.kind)) {
    case ArgumentForm::text:
        if (!isWritableText(entry.text)) return std::nullopt;
        return "\"" + entry.text + "\"";
    case ArgumentForm::int16:
        if (v < -32767 || v > 32767) return std::nullopt;
        return std::to_string(v);
    case ArgumentForm::word:
        if (v < 0 || v > 65535) return std::nullopt;
        return std::to_string(v);
    // Written unsigned, so a stored -1 becomes 4294967295, which the reader takes back as a Dword
    // with the same 32 bits.
    case ArgumentForm::dword: return std::to_string(static_cast<uint32_t>(v));
    case ArgumentForm::int32:
        if (v == std::numeric_limits<int32_t>::min()) return std::nullopt;
        return std::to_string(v);
    case ArgumentForm::none: break;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isMxlSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && isMxlSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// One line holding one whole list, so that it cannot swallow the calls
// after it when the program is read back.
bool isOneCall(std::string_view call) {
    if (call.size() < 2 || call.front() != '(') return false;
    if (call.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return false;
    bool inString = false;
    int64_t depth = 0;
    for (size_t i = 0; i < call.size(); ++i) {
        const char c = call[i];
        if (c == '"') inString = !inString;
        if (inString) continue;
        if (c == ';') return false;
        if (c == '(') ++depth;
        // The depth may return to zero only at the last character: (a) (b) fails at the first
        // closing parenthesis.
        if (c == ')' && --depth == 0 && i + 1 != call.size()) return false;
    }
    return !inString && depth == 0;
}

// A list takes at most 254 expressions after its head, so a long recording
// is grouped into inner (do ...) lists.
constexpr size_t kCallsPerList = kMxlMaxElements - 1;

// The indents matter: the reader joins lines without their newline, and "(do" directly followed by
// "(x)" would be read as the single element do(x). With 300 calls the outer list holds two inner
// ones, of 254 and 46 calls.
std::string programOf(const std::vector<std::string>& calls) {
    std::string program = "(do\n";
    if (calls.size() <= kCallsPerList) {
        for (const std::string& call : calls) program += "  " + call + "\n";
    } else {
        for (size_t first = 0; first < calls.size(); first += kCallsPerList) {
            program += "  (do\n";
            const size_t last = std::min(calls.size(), first + kCallsPerList);
            for (size_t i = first; i < last; ++i) program += "    " + calls[i] + "\n";
            program += "  )\n";
        }
    }
    return program + ")\n";
}

void keep(std::string_view text) {
    Recorder& r = recorder();
    if (!r.on || isMxlRunning()) return;
    const std::string_view call = trimmed(text);
    if (!isOneCall(call)) return;
    // A call too long on its own is refused before it is stored. This guarantees that the trimming
    // loop below stops with at least the new call left, so back() has something to return.
    if (programOf({std::string(call)}).size() >= kMxlFileLimit) return;
    r.calls.emplace_back(call);
    while (programOf(r.calls).size() >= kMxlFileLimit) r.calls.erase(r.calls.begin());
    // Runs after the trimming, so a listener that asks for the recorded calls sees the final list.
    if (r.listener) r.listener(r.calls.back());
}

}  // namespace

// A plain string literal picks the const char* overload instead, where percent signs are format
// directives; finished text should arrive as a string_view or std::string.
void recordMacroText(std::string_view call) { keep(call); }

void recordMacroText(const char* format, ...) {
    if (!recorder().on || isMxlRunning()) return;
    va_list values;
    va_start(values, format);
    va_list again;
    // The measuring pass uses up the first argument list, so the writing pass needs its own copy.
    va_copy(again, values);
    const int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    if (length >= 0) {
        // One byte extra for the terminating zero that vsnprintf writes; the resize removes it
        // again.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
        keep(text);
    }
    va_end(again);
}

// Arguments are positional, so one unwritable entry voids the whole call instead of being left
// out. A text entry "a" followed by an int16 entry 5 gives (Name "a" 5), and an empty table gives
// (Name).
std::string commandBlockCall(std::string_view commandName, std::span<const BindingEntry> table) {
    std::string call = "(" + std::string(commandName);
    for (const BindingEntry& entry : table) {
        const std::optional<std::string> argument = argumentText(entry);
        if (!argument) return {};
        call += " " + *argument;
    }
    return call + ")";
}

void recordCommandBlock(std::string_view commandName, std::span<const BindingEntry> table) {
    if (!recorder().on || isMxlRunning()) return;
    const std::string call = commandBlockCall(commandName, table);
    if (!call.empty()) keep(call);
}

// Switching off leaves the calls already kept in place.
void setMacroRecording(bool on) { recorder().on = on; }
bool macroRecording() { return recorder().on; }

const std::vector<std::string>& recordedMacroCalls() { return recorder().calls; }
// Without any calls this is still a complete expression, an empty do list.
std::string recordedMacroProgram() { return programOf(recorder().calls); }
void clearRecordedMacro() { recorder().calls.clear(); }

void setMacroRecordListener(std::function<void(std::string_view call)> listener) {
    recorder().listener = std::move(listener);
}
