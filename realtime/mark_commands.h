#pragma once
// The Mark menu (301..308: From and Thru) and the GoTo menu (401..407: Now).
// Each hands the recorder the MXL text that repeats it.

#include <cstdint>

void markCommand(int16_t commandId);
void goToCommand(int16_t commandId);
