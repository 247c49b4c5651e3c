#pragma once
// MXL errors: raised by number, they end the whole run at once.

#include <optional>
#include <string>
#include <string_view>

enum MxlErrorCode : int {
    kMxlSyntaxError = 1,
    kMxlDivideByZero = 2,
    kMxlWrongArgCount = 3,
    kMxlUnknownProcedure = 4,
    kMxlUnknownVariable = 5,
    kMxlChangeConstant = 6,
    kMxlOutOfMemory = 7,
    kMxlExpectedQuote = 8,
    kMxlTooComplex = 9,
    kMxlTypeMismatch = 10,
    kMxlRedefined = 11,
    kMxlEvalStackOverflow = 12,
    kMxlCodeStackOverflow = 13,
    kMxlOutOfRange = 14,
    kMxlOnlyPerEvent = 15,
    kMxlNotPerEvent = 16,
    kMxlProgramError = 17,
    kMxlMiscError = 18,
    kMxlMismatchedParens = 19,
    kMxlUndefUndefined = 20,
    kMxlProgramExit = 21,
    kMxlUserCancel = 22,
    kMxlIncludeFailed = 23,
    kMxlCommandDisabled = 24,
    kMxlLibraryFailed = 25,
    kMxlProcMissing = 26,
};
constexpr int kMxlLastError = 26;

// What travels from the raise to the run's trap.
struct MxlRaised {
    int code = 0;
    std::optional<std::string> detail;
};

[[noreturn]] void raiseMxlError(int code, std::string_view detail);
[[noreturn]] void raiseMxlError(int code);

// " " for 0, "" outside 0..26.
std::string mxlErrorText(int code);

// The text of the error box, at most kMxlReportLimit bytes (never cut
// inside a UTF-8 character).
constexpr size_t kMxlReportLimit = 127;
std::string mxlErrorReport(const MxlRaised& error);
