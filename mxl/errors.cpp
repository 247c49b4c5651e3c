/*
 * Raises MXL errors as C++ exceptions that carry a code and perhaps a detail, and turns a caught
 * one into the text of the error box.
 */
#include "mxl/errors.h"

#include <cstdio>

#include "core/string_table.h"

namespace {

constexpr int kFirstErrorText = 1423;   // string number of code 0

std::string cutUtf8(const std::string& text, size_t limit) {
    return std::string(cutUtf8Text(text, limit));
}

}  // namespace

void raiseMxlError(int code, std::string_view detail) {
    throw MxlRaised{code, std::string(detail)};
}

void raiseMxlError(int code) { throw MxlRaised{code, std::nullopt}; }

std::string mxlErrorText(int code) {
    if (code < 0 || code > kMxlLastError) return {};
    return loadText(kFirstErrorText + code);
}

std::string mxlErrorReport(const MxlRaised& error) {
    // A program error shows its own detail alone, without number or heading; lacking one, it takes
    // the numbered form below.
    if (error.code == kMxlProgramError && error.detail) return cutUtf8(*error.detail, kMxlReportLimit);
    char code[16];
    std::snprintf(code, sizeof code, "%03d", error.code);
    std::string text = std::string("MXL Error ") + code + ":\n  " + mxlErrorText(error.code);
    if (error.detail) text += "\n" + *error.detail;
    return cutUtf8(text, kMxlReportLimit);
}
