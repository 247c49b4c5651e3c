/*
 * Asks the user for one value in a dialog and repeats until the text reads or the dialog is left.
 * The current value is formatted into the field, the UI host runs the dialog, and the returned
 * text is parsed against the caller's bounds. One request object serves every round, so a refused
 * text is shown again for correction.
 */
#include "mxl/value_prompt.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/command_dispatch.h"
#include "core/messages.h"
#include "core/song_context.h"
#include "core/string_table.h"
#include "core/text_forms.h"
#include "core/ui_host.h"

namespace {

constexpr int kTextUnsignedRange = 23;   // "Number must be %u..%u."
constexpr int kTextSignedRange = 24;     // "Number must be %d..%d."
constexpr char kTextInvalidValue[] = "Invalid value.";
constexpr char kTextTryAgain[] = "Please try again.";

constexpr int kLabelControl = 256;
constexpr int kFieldControl = 257;

std::string control(int id) { return "c" + std::to_string(id); }

// What the dialog runner says of a field whose text does not read.
std::string refusalText(int form, int32_t low, int32_t high) {
    char text[128];
    // The loaded text is itself the format string, so a table entry must keep two conversions of
    // the matching type.
    if (form == kFormUnsigned)
        std::snprintf(text, sizeof text, loadText(kTextUnsignedRange).c_str(), unsigned(low),
                      unsigned(high));
    else if (form == kFormNumber)
        std::snprintf(text, sizeof text, loadText(kTextSignedRange).c_str(), int(low), int(high));
    else
        std::snprintf(text, sizeof text, "%s", kTextInvalidValue);
    return std::string(text) + "\n" + kTextTryAgain;
}

bool isTimeForm(int form) { return form == kFormMbt || form == kFormSmpte || form == kFormTimeAmount; }

// Forms with a number that the prompt can enter.
bool promptable(int form) { return form >= kFormNumber && form <= kFormTimeAmount && form != kFormHex; }

// Times and time amounts are 32-bit values; every other form holds 16 bits.
int32_t writtenBack(int form, int32_t value) {
    if (isTimeForm(form)) return value;
    // Values are pinned, not wrapped: 70000 becomes 65535 and -5 becomes 0.
    if (form == kFormUnsigned || form == kFormDuration) return std::clamp<int32_t>(value, 0, 0xFFFF);
    return std::clamp<int32_t>(value, -0x8000, 0x7FFF);
}

}  // namespace

bool askPromptedValue(const ValuePrompt& prompt, int32_t* value) {
    // A general time is settled as SMPTE or MBT once, so that formatting, parsing and refusal all
    // use the same form.
    const int form = prompt.form == kFormTime ? (timesAsSmpte() ? kFormSmpte : kFormMbt) : prompt.form;
    if (!value || !promptable(form)) return false;
    const FormContext context{.song = songContext().song};
    const FieldBounds bounds{prompt.low, prompt.high};

    DialogRequest request{kValuePromptDialog, {}};
    request.values["title"] = std::string(prompt.title);
    request.values[control(kLabelControl)] = std::string(prompt.label);
    request.values[control(kFieldControl)] = formatValue(form, *value, context);
    request.values["kind"] = std::to_string(form);
    request.values["bound1"] = std::to_string(prompt.low);
    request.values["bound2"] = std::to_string(prompt.high);
    request.values["help"] = std::to_string(prompt.helpTopic);

    // Stays in force for the whole loop, refusal messages included; topic 0 keeps the command
    // already current.
    CurrentCommandScope help(prompt.helpTopic ? int16_t(prompt.helpTopic) : currentCommand());
    for (;;) {
        const DialogResult result = uiHost().runDialog(request);
        if (result.result != 1) return false;
        const auto field = result.values.find(control(kFieldControl));
        // When the host returns no entry for the field, the text last sent to it is parsed
        // instead.
        const std::string typed = field == result.values.end() ? request.values[control(kFieldControl)]
                                                               : field->second;
        const ParsedValue parsed = parseValue(form, typed, context, bounds);
        if (parsed.value) {
            *value = writtenBack(form, *parsed.value);
            return true;
        }
        showError(refusalText(form, prompt.low, prompt.high));
        request.values[control(kFieldControl)] = typed;
    }
}
