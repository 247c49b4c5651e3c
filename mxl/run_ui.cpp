/*
 * Sends plain messages and error reports alike to showError.
 */
#include "mxl/run_ui.h"

#include "core/messages.h"

void showMxlMessage(std::string_view text) { showError(text); }

void showMxlErrorReport(std::string_view report) { showError(report); }
