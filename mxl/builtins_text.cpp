// Texts built from values (message, pause, format) and the value prompts
// (getInt, getWord, getTime).

#include <string>

#include "core/messages.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "core/ui_host.h"
#include "mxl/eval_internal.h"
#include "mxl/value_prompt.h"

namespace {

constexpr size_t kShownTextSize = 128;      // message and pause
constexpr size_t kFormattedTextSize = 256;  // format
constexpr int kTextPauseCaption = 1256;     // "MXL (pause)"
constexpr int kTextPromptCaption = 1277;    // "MXL"
constexpr int kPromptHelpTopic = 562;

// The arguments' texts while they fit; the first that does not fit ends
// the text, and the arguments after it are not evaluated.
std::string textOfArguments(const MxlList& list, size_t size) {
    std::string text;
    for (int i = 1; i < list.count; ++i)
        if (!appendValueText(text, size, list.eval(i))) break;
    return text;
}

// The arrow cursor while the user answers: the run's wait cursor is taken
// off and put back afterwards, however the scope is left.
class ArrowCursor {
public:
    ArrowCursor() { uiHost().popWaitCursor(); }
    ~ArrowCursor() { uiHost().pushWaitCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

MxlValue message(const MxlList& list) {
    uiHost().setStatusText(textOfArguments(list, kShownTextSize));
    return MxlValue();
}

MxlValue pause(const MxlList& list) {
    const std::string text = textOfArguments(list, kShownTextSize);
    uiHost().setStatusText("");
    ArrowCursor arrow;
    const MessageBoxSpec box = buildMessageBox(loadText(kTextPauseCaption), text, kBoxOkCancel, 0, 0);
    if (uiHost().messageBox(box) != kAnswerOk) raiseMxlError(kMxlUserCancel);
    return MxlValue();
}

MxlValue format(const MxlList& list) {
    return MxlValue::ofString(textOfArguments(list, kFormattedTextSize));
}

// The prompt's answer, or the run stops with error 22 on Cancel.
int32_t answer(ValuePrompt prompt, const MxlValue& label, int32_t initial) {
    const std::string title = loadText(kTextPromptCaption);
    prompt.title = title;
    prompt.label = label.text();
    prompt.helpTopic = kPromptHelpTopic;
    int32_t value = initial;
    bool answered = false;
    {
        ArrowCursor arrow;
        answered = askPromptedValue(prompt, &value);
    }
    if (!answered) raiseMxlError(kMxlUserCancel);
    return value;
}

// Arguments: the variable (its value is the initial one), the prompt text,
// then the range for the number prompts.
MxlValue getInt(const MxlList& list) {
    const int16_t initial = list.evalInt(1, -32767, 32767);
    const MxlValue label = list.evalAs(MxlType::String, 2);
    const int16_t low = list.evalInt(3, -32767, 32767);
    const int16_t high = list.evalInt(4, -32767, 32767);
    const MxlValue entered =
        MxlValue::ofInt(answer({.form = kFormNumber, .low = low, .high = high}, label, initial));
    list.assign(1, entered);
    return entered;
}

MxlValue getWord(const MxlList& list) {
    const uint16_t initial = list.evalWord(1, 0, 65535);
    const MxlValue label = list.evalAs(MxlType::String, 2);
    const uint16_t low = list.evalWord(3, 0, 65535);
    const uint16_t high = list.evalWord(4, 0, 65535);
    const MxlValue entered =
        MxlValue::ofWord(uint32_t(answer({.form = kFormUnsigned, .low = low, .high = high}, label, initial)));
    list.assign(1, entered);
    return entered;
}

MxlValue getTime(const MxlList& list) {
    const uint32_t initial = list.evalDword(1, 0, 0xFFFFFFFF);
    const MxlValue label = list.evalAs(MxlType::String, 2);
    const MxlValue entered = MxlValue::ofDword(
        uint32_t(answer({.form = kFormTime}, label, static_cast<int32_t>(initial))));
    list.assign(1, entered);
    return entered;
}

constexpr MxlBuiltin kText[] = {
    {"message", mxlHandler<message>},
    {"pause", mxlHandler<pause>},
    {"format", mxlHandler<format>},
    {"getInt", mxlHandler<getInt>},
    {"getWord", mxlHandler<getWord>},
    {"getTime", mxlHandler<getTime>},
};

}  // namespace

std::span<const MxlBuiltin> textBuiltins() { return kText; }
