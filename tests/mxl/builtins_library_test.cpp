// DLL: calls into the system's C library and compression library, the
// arguments' widths and order, the failures, and runs from other programs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/mxl/mxl_fixture.h"
#include "tests/mxl/scoped_settings.h"

namespace {

constexpr char kLibc[] = "libc.so.6";
constexpr char kLibz[] = "libz.so.1";   // not linked into the tests: loading it is seen

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
// load it. A handle that is found still adds a reference, and without the dlclose the check itself
// would keep the library loaded.
bool loaded(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

struct CallCase {
    const char* name;
    const char* text;
    // The run's text, in which a value is followed by a space. Results are unsigned 32-bit: abs
    // gives 0, and 0 - 1 wraps to 4294967295.
    const char* result;
};
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.text; }

class LibraryCall : public MxlTest, public ::testing::WithParamInterface<CallCase> {};

// The width cases pick values whose result tells the two extensions apart. 65531 has the same 16
// bits as -5: zero-extended, labs returns 65531, while sign extension would give 5. In the same
// way the dword 4294967295 would come back as 1. 0x1234 with its bytes swapped is 0x3412, or
// 13330.
TEST_P(LibraryCall, GivesTheProceduresResult) {
    EXPECT_EQ(run(GetParam().text), GetParam().result);
    EXPECT_EQ(boxes(), "");
}

// labs reads a whole register, so it shows how each type was widened; htons
// and htonl swap the bytes of 16 and 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Widths, LibraryCall,
    ::testing::Values(
        CallCase{"IntIsSignExtended", "(do (int v -5) (DLL \"libc.so.6\" \"labs\" v))", "5 "},
        CallCase{"WordIsZeroExtended", "(do (word v 65531) (DLL \"libc.so.6\" \"labs\" v))", "65531 "},
        CallCase{"LongIsSignExtended", "(do (long v -70000) (DLL \"libc.so.6\" \"labs\" v))", "70000 "},
        CallCase{"DwordIsZeroExtended", "(do (dword v 4294967295) (DLL \"libc.so.6\" \"labs\" v))", "4294967295 "},
        CallCase{"SixteenBits", "(DLL \"libc.so.6\" \"htons\" 0x1234)", "13330 "},
        CallCase{"ThirtyTwoBits", "(DLL \"libc.so.6\" \"htonl\" 0x12345678)", "2018915346 "},
        CallCase{"ResultIsADword", "(- (DLL \"libc.so.6\" \"abs\" 0) 1)", "4294967295 "},
        CallCase{"NamesMayBeVariables",
                 "(do (string l \"libc.so.6\") (string p \"abs\") (DLL l p -9))", "9 "}),
    [](const auto& info) { return std::string(info.param.name); });

// The id matches only if the procedure runs inside the test's own process.
TEST_F(MxlTest, ProcedureWithoutArguments) {
    EXPECT_EQ(run("(DLL \"libc.so.6\" \"getpid\")"), std::to_string(getpid()) + " ");
}

TEST_F(MxlTest, ArgumentsGoInTheOrderWritten) {
    // The same function is called directly first, to get the expected value without going through
    // DLL.
    void* library = dlopen(kLibz, RTLD_NOW);
    if (!library) GTEST_SKIP() << kLibz << " is not installed";
    using Combine = unsigned long (*)(unsigned long, unsigned long, long);
    const auto combine = reinterpret_cast<Combine>(dlsym(library, "adler32_combine"));
    ASSERT_NE(combine, nullptr);
    // Cut to 32 bits because DLL returns a dword, while the function returns an unsigned long.
    const auto expected = static_cast<uint32_t>(combine(0x11112222, 0x33334444, 1000));
    // Makes sure the order matters for these numbers; if swapped arguments gave the same sum, the
    // test could not notice a mix-up.
    ASSERT_NE(expected, static_cast<uint32_t>(combine(0x33334444, 0x11112222, 1000)));
    // The pointer in combine must not be used after this. The reference is dropped before the run,
    // so DLL has to load the library itself.
    dlclose(library);
    EXPECT_EQ(run("(DLL \"libz.so.1\" \"adler32_combine\" 0x11112222 0x33334444 1000)"),
              std::to_string(expected) + " ");
}

// Follows three ways out of a call: success, an argument of the wrong type, and a procedure that
// is not found. The library must be gone after each of them.
TEST_F(MxlTest, LibraryIsReleasedAfterTheCall) {
    if (loaded(kLibz)) GTEST_SKIP() << kLibz << " is loaded by something else";
    // Tells a missing library from a failing test, and the check after dlclose confirms that this
    // system really unloads it; otherwise the later checks would prove nothing.
    void* probe = dlopen(kLibz, RTLD_NOW);
    if (!probe) GTEST_SKIP() << kLibz << " is not installed";
    dlclose(probe);
    ASSERT_FALSE(loaded(kLibz));
    run("(DLL \"libz.so.1\" \"zlibCompileFlags\")");
    EXPECT_FALSE(loaded(kLibz));
    run("(DLL \"libz.so.1\" \"adler32\" 1 \"not a number\" 0)");
    EXPECT_FALSE(loaded(kLibz));
    run("(DLL \"libz.so.1\" \"no_such_procedure\")");
    EXPECT_FALSE(loaded(kLibz));
    EXPECT_EQ(boxes(), report(10, "Types do not match", "DLL") + "|" +
                           report(18, "Miscellaneous error", "\"no_such_procedure\""));
}

struct FailureCase {
    const char* name;
    const char* text;
    std::string box;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.text; }

class LibraryFailure : public MxlTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LibraryFailure, StopsTheRun) {
    EXPECT_EQ(run(GetParam().text), "#ERROR#");
    EXPECT_EQ(boxes(), GetParam().box);
}

// The last part of a report is the argument as written, not its value: a string literal keeps its
// quotes, and the procedure name held in a variable is reported as p. Errors in the number of
// arguments or in the values passed on name DLL itself.
INSTANTIATE_TEST_SUITE_P(
    Failures, LibraryFailure,
    ::testing::Values(
        FailureCase{"NoProcedure", "(DLL \"libc.so.6\")", report(3, "Wrong number of arguments", "DLL")},
        FailureCase{"SeventeenArguments", "(DLL \"libc.so.6\" \"abs\" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17)",
                    report(3, "Wrong number of arguments", "DLL")},
        FailureCase{"NoSuchLibrary", "(DLL \"liblumeno-nothing.so\" \"f\")",
                    report(18, "Miscellaneous error", "\"liblumeno-nothing.so\"")},
        FailureCase{"NoSuchProcedure", "(do (string p \"lumeno_nothing\") (DLL \"libc.so.6\" p))",
                    report(18, "Miscellaneous error", "p")},
        FailureCase{"LibraryNameNotAString", "(DLL 5 \"abs\")", report(10, "Types do not match", "5")},
        FailureCase{"StringArgument", "(DLL \"libc.so.6\" \"abs\" \"x\")", report(10, "Types do not match", "DLL")},
        FailureCase{"NilArgument", "(DLL \"libc.so.6\" \"abs\" NIL)", report(10, "Types do not match", "DLL")}),
    [](const auto& info) { return std::string(info.param.name); });

// runMxlText returns 1 even for a refused call; the refusal shows only in the result text and the
// box. The origin must be Local again afterwards, or the local run at the end would be refused
// too.
TEST_F(MxlTest, RemoteRunsMayNotLoadLibraries) {
    std::string result;
    EXPECT_EQ(runMxlText("(DLL \"libc.so.6\" \"abs\" -3)", &result, MxlOrigin::Remote), 1);
    EXPECT_EQ(result, "#ERROR#");
    EXPECT_EQ(boxes(), report(18, "Miscellaneous error", "\"libc.so.6\""));
    EXPECT_EQ(mxlRunOrigin(), MxlOrigin::Local);
    EXPECT_EQ(run("(DLL \"libc.so.6\" \"abs\" -3)"), "3 ");
}

// The same remote call succeeds once the setting is 1, through the string form as well as the
// buffer form.
TEST_F(MxlTest, RemoteRunsLoadLibrariesWhenAllowed) {
    ScopedSettings allowed("[MXL View]\nMxlAllowDLL=1\n");
    std::string result;
    EXPECT_EQ(runMxlText("(DLL \"libc.so.6\" \"abs\" -3)", &result, MxlOrigin::Remote), 1);
    EXPECT_EQ(result, "3 ");
    char buffer[16];   // a dword's text needs room for 12 bytes
    EXPECT_EQ(runMxlText("(DLL \"libc.so.6\" \"abs\" -4)", buffer, sizeof buffer, MxlOrigin::Remote), 1);
    EXPECT_STREQ(buffer, "4 ");
}

TEST_F(MxlTest, RemoteRefusalAlsoThroughTheBufferForm) {
    // "#ERROR#" needs 8 bytes with its terminator, so the text fits and the comparison sees all of
    // it.
    char buffer[16];
    EXPECT_EQ(runMxlText("(DLL \"libc.so.6\" \"abs\" -4)", buffer, sizeof buffer, MxlOrigin::Remote), 1);
    EXPECT_STREQ(buffer, "#ERROR#");
}

}  // namespace
