/*
 * Turns packed type bits into message box descriptions and shows them through the UI host.
 * buildMessageBox does the decoding, and the other builders choose the type, flags, caption and
 * topic for it. Showing goes through showBox, which makes the help topic the current command while
 * the host call lasts; only the box for unexpected situations skips that step. Questions take the
 * same path: the ask functions fix the button set, askUser supplies the running command, and the
 * host's answer is handed back unchanged.
 */
#include "core/messages.h"

#include <iterator>

#include "core/command_dispatch.h"
#include "core/string_table.h"
#include "core/texts.h"

namespace {

constexpr int kTextErrorCaption = 1297;   // showError's caption
constexpr int kTextNoCaption = 1349;      // a box given no caption

struct ButtonText {
    int number;
    int textNumber;
};

constexpr ButtonText kButtonTexts[] = {
    {kAnswerOk, 1341},    {kAnswerCancel, 1342}, {kAnswerAbort, 1343}, {kAnswerRetry, 1344},
    {kAnswerIgnore, 1345}, {kAnswerHelp, 1346},  {kAnswerYes, 1347},   {kAnswerNo, 1348},
};

// A number without an entry gets an empty label; Help and the numbers used in kButtonSets all have
// one.
BoxButton button(int number) {
    for (const auto& entry : kButtonTexts) {
        if (entry.number == number) return {number, loadText(entry.textNumber)};
    }
    return {number, {}};
}

// Button sets by the type's low four bits.
constexpr int kButtonSets[][3] = {
    {kAnswerOk, 0, 0},
    {kAnswerOk, kAnswerCancel, 0},
    {kAnswerAbort, kAnswerRetry, kAnswerIgnore},
    {kAnswerYes, kAnswerNo, kAnswerCancel},
    {kAnswerYes, kAnswerNo, 0},
    {kAnswerRetry, kAnswerCancel, 0},
};

// The masked bits are compared as one code, so a combination that matches no case gives no icon.
BoxIcon iconOf(int type) {
    switch (type & kBoxIconMask) {
    case kBoxIconStop: return BoxIcon::stop;
    case kBoxIconQuestion: return BoxIcon::question;
    case kBoxIconExclamation: return BoxIcon::exclamation;
    case kBoxIconInformation: return BoxIcon::information;
    default: return BoxIcon::none;
    }
}

}  // namespace

std::string errorCaption() { return loadText(kTextErrorCaption); }

MessageBoxSpec buildMessageBox(std::string_view caption, std::string_view text, int type, int flags,
                               int helpTopic) {
    MessageBoxSpec box;
    box.caption = caption.empty() ? loadText(kTextNoCaption) : std::string(caption);
    box.text = text;
    box.icon = iconOf(type);
    box.helpTopic = helpTopic;
    box.systemModal = (type & kBoxSystemModal) != 0;
    const int set = type & kBoxButtonsMask;
    // Leaves defaultButton as it was and ignores the Help flag too, so the button list stays empty
    // for such a type.
    if (set >= int(std::size(kButtonSets))) return box;
    for (int number : kButtonSets[set]) {
        // 0 fills the unused places of a set, so no button may have that number.
        if (number) box.buttons.push_back(button(number));
    }
    if (flags & kBoxFlagHelp) box.buttons.push_back(button(kAnswerHelp));
    // Done after Help is added, so Help can be the default. Set 4 with Help holds Yes, No, Help:
    // index 2 is Help, while the flag for the fourth button gives 3, which is past the end and
    // falls back to Yes.
    size_t index = (flags & kBoxFlagDefaultFourth) ? 3 : size_t((type & kBoxDefaultMask) >> 8);
    if (index >= box.buttons.size()) index = 0;
    box.defaultButton = box.buttons[index].number;
    return box;
}

MessageBoxSpec messageBoxFor(std::string_view caption, std::string_view text, bool beep,
                             int helpTopic) {
    MessageBoxSpec box = buildMessageBox(caption, text, kBoxOk | kBoxIconExclamation,
                                         helpTopic ? kBoxFlagHelp : 0, helpTopic);
    // buildMessageBox takes no beep argument, so the beep is filled in afterwards.
    box.beep = beep;
    return box;
}

MessageBoxSpec errorBox(std::string_view text) {
    return messageBoxFor(errorCaption(), text, true, 0);
}

MessageBoxSpec errorNumberBox(int textNumber, int helpTopic) {
    return messageBoxFor(errorCaption(), loadText(textNumber), true, helpTopic);
}

MessageBoxSpec unexpectedBox(std::string_view text, std::string_view module, int line) {
    const std::string shown =
        std::string(text) + "\n" + std::string(module) + ": " + std::to_string(line);
    return buildMessageBox(kUnexpectedCaption, shown, kBoxOk | kBoxIconStop, 0, 0);
}

MessageBoxSpec questionBox(int type, int helpTopic, std::string_view text, int runningCommand) {
    // Added only when no icon bits are set, because or-ing two icon codes together could give a
    // third one.
    if ((type & kBoxIconMask) == 0) type |= kBoxIconQuestion;
    const int topic = helpTopic ? helpTopic : runningCommand;
    return buildMessageBox(kProductName, text, type, kBoxFlagHelp, topic);
}

int showBox(UiHost& host, const MessageBoxSpec& box) {
    // Has to be a named object: an unnamed temporary would end before the box opens, and the topic
    // would no longer be the current command. Topics have to fit 16 bits.
    CurrentCommandScope helpTopic(static_cast<int16_t>(box.helpTopic));
    return host.messageBox(box);
}

void showError(std::string_view text) { showBox(uiHost(), errorBox(text)); }

void showErrorNumber(int textNumber, int helpTopic) {
    showBox(uiHost(), errorNumberBox(textNumber, helpTopic));
}

void showMessage(std::string_view caption, std::string_view text, bool beep, int helpTopic) {
    showBox(uiHost(), messageBoxFor(caption, text, beep, helpTopic));
}

void showUnexpected(std::string_view text, std::string_view module, int line) {
    // Goes straight to the host, so the current command number stays as it is; showBox would set
    // it to this box's topic, 0.
    uiHost().messageBox(unexpectedBox(text, module, line));
}

int askUser(int type, int helpTopic, std::string_view text) {
    // currentCommand() is read here, before showBox() replaces it with the box's topic.
    return showBox(uiHost(), questionBox(type, helpTopic, text, currentCommand()));
}

// A numbered question shows its whole text.
int askUser(int type, int helpTopic, int textNumber) {
    return askUser(type, helpTopic, textOf(textNumber));
}

namespace {
// Only the icon, default and modality bits of extraType count.
int withExtra(int buttons, int extraType) { return buttons | (extraType & ~kBoxButtonsMask); }
}  // namespace

// withExtra() clears the button bits of extraType because they would change the set: set 4 (Yes,
// No) or-ed with 1 would become set 5 (Retry, Cancel).
int askYesNo(std::string_view text, int helpTopic, int extraType) {
    return askUser(withExtra(kBoxYesNo, extraType), helpTopic, text);
}

int askYesNo(int textNumber, int helpTopic, int extraType) {
    return askUser(withExtra(kBoxYesNo, extraType), helpTopic, textNumber);
}

int askYesNoCancel(std::string_view text, int helpTopic, int extraType) {
    return askUser(withExtra(kBoxYesNoCancel, extraType), helpTopic, text);
}

int askYesNoCancel(int textNumber, int helpTopic, int extraType) {
    return askUser(withExtra(kBoxYesNoCancel, extraType), helpTopic, textNumber);
}

int askOkCancel(std::string_view text, int helpTopic, int extraType) {
    return askUser(withExtra(kBoxOkCancel, extraType), helpTopic, text);
}

int askOkCancel(int textNumber, int helpTopic, int extraType) {
    return askUser(withExtra(kBoxOkCancel, extraType), helpTopic, textNumber);
}
