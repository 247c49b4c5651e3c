#pragma once
// How a run reaches the user: its plain messages and error reports.

#include <string_view>


// A plain message box (the reader's messages, "Out of memory.").
void showMxlMessage(std::string_view text);
// The box of an MXL error report.
void showMxlErrorReport(std::string_view report);
