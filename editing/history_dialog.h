#pragma once
// The History dialog ("UNDO", "Undo History"): its rows and what OK and
// Clear do. The rows and the jump are declared in editing/undo.h.
//
// The dialog request carries the rows in kHistoryListItems (one a line)
// and the current row in kHistoryList; it ends with 1 (OK) and the chosen
// row in kHistoryList, with kHistoryClearResult when Clear was pressed
// (the command then asks before it clears), or 0 (Cancel).

#include <cstdint>
#include <string>

inline constexpr char kHistoryDialogName[] = "UNDO";
inline constexpr char kHistoryList[] = "c100";
inline constexpr char kHistoryListItems[] = "c100.items";
inline constexpr int kHistoryClearResult = 2;

// "%2u:%02u:%02u %s": the hour on the 12-hour clock (0 shown as 12), AM
// before noon.
std::string historyTimeText(int hour, int minute, int second);
// The row for a step: "3 - 10:05:07 AM - Transpose", in local time.
std::string historyRowText(int number, int64_t created, int nameId);

// The Clear button: beeps and asks; true closes the dialog with the clear
// request.
bool confirmHistoryClear();
