#pragma once
// Errors, messages and questions in the program's own message box. The
// *Box functions compute what a box shows and change nothing; the show and
// ask functions hand that to uiHost().

#include <string>
#include <string_view>

#include "core/ui_host.h"

inline constexpr char kUnexpectedCaption[] = "Unexpected situation";

// The caption of error boxes ("Error").
std::string errorCaption();

// The box for a type and flags: buttons by the type's low four bits (none
// for an unknown set, which cannot be shown), Help last with the Help flag,
// the default button by the type's default bits (the fourth with the flag),
// falling back to the first; the icon by the icon bits; "Error" when the
// caption is empty. helpTopic is what Help opens.
MessageBoxSpec buildMessageBox(std::string_view caption, std::string_view text, int type, int flags,
                               int helpTopic);

// OK and the exclamation icon after a beep; a Help button when helpTopic is
// not 0.
MessageBoxSpec messageBoxFor(std::string_view caption, std::string_view text, bool beep,
                             int helpTopic);
MessageBoxSpec errorBox(std::string_view text);
MessageBoxSpec errorNumberBox(int textNumber, int helpTopic);
// "text\nmodule: line" with the stop icon, no beep, no help.
MessageBoxSpec unexpectedBox(std::string_view text, std::string_view module, int line);
// A question captioned "Lumeno" with a Help button; the question icon unless
// the type names one. Help opens helpTopic, or the running command's topic
// when helpTopic is 0.
MessageBoxSpec questionBox(int type, int helpTopic, std::string_view text, int runningCommand);

// Shows a box on the host with its help topic as the current command number
// while it is up; the previous number comes back afterwards.
int showBox(UiHost& host, const MessageBoxSpec& box);

void showError(std::string_view text);
void showErrorNumber(int textNumber, int helpTopic = 0);
void showMessage(std::string_view caption, std::string_view text, bool beep, int helpTopic);
void showUnexpected(std::string_view text, std::string_view module, int line);

// The number of the button pressed (kAnswerYes, …), 0 when no box could be
// shown. A numbered text is the whole string-table text. extraType adds icon
// and default-button bits to the button set.
int askUser(int type, int helpTopic, std::string_view text);
int askUser(int type, int helpTopic, int textNumber);
int askYesNo(std::string_view text, int helpTopic = 0, int extraType = 0);
int askYesNo(int textNumber, int helpTopic = 0, int extraType = 0);
int askYesNoCancel(std::string_view text, int helpTopic = 0, int extraType = 0);
int askYesNoCancel(int textNumber, int helpTopic = 0, int extraType = 0);
int askOkCancel(std::string_view text, int helpTopic = 0, int extraType = 0);
int askOkCancel(int textNumber, int helpTopic = 0, int extraType = 0);
