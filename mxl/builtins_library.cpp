// DLL: a call into a shared library.
//
// The procedure is called as a C function with one integer parameter per
// argument, in the order written, and its 32-bit integer result is the
// value. Each argument arrives widened by its own type (an int or long
// sign-extended, a word or dword zero-extended), so a parameter declared
// with the argument's width (int16_t, uint16_t, int32_t, uint32_t) or wider
// receives the value.

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "core/settings.h"
#include "mxl/eval_internal.h"

namespace {

constexpr int kFirstArgument = 3;   // elements before: head, library, procedure
constexpr size_t kMaxArguments = 16;

using Argument = long;
using Arguments = std::array<Argument, kMaxArguments>;

// The library for the length of the call.
class Library {
public:
    explicit Library(const std::string& name) : handle_(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return handle_ != nullptr; }
    void* find(const std::string& name) const { return dlsym(handle_, name.c_str()); }

private:
    void* handle_;
};

template <size_t... I>
uint32_t callWith(void* procedure, const Arguments& arguments, std::index_sequence<I...>) {
    using Procedure = unsigned long (*)(decltype(I, Argument{})...);
    return static_cast<uint32_t>(reinterpret_cast<Procedure>(procedure)(arguments[I]...));
}

template <size_t... N>
constexpr auto makeCallers(std::index_sequence<N...>) {
    using Caller = uint32_t (*)(void*, const Arguments&);
    return std::array<Caller, sizeof...(N)>{
        [](void* procedure, const Arguments& arguments) {
            return callWith(procedure, arguments, std::make_index_sequence<N>{});
        }...};
}

// One caller per argument count 0 .. kMaxArguments.
constexpr auto kCallers = makeCallers(std::make_index_sequence<kMaxArguments + 1>{});

Argument argumentOf(const MxlValue& value, const MxlList& list) {
    switch (value.type()) {
    case MxlType::Int:
    case MxlType::Long: return static_cast<Argument>(value.asSigned());
    case MxlType::Word:
    case MxlType::Dword: return static_cast<Argument>(value.bits());
    default: raiseMxlError(kMxlTypeMismatch, list.head());
    }
}

// Runs that came from another program over D-Bus may not load code unless
// the user allowed it.
bool librariesAllowed() {
    return mxlRunOrigin() == MxlOrigin::Local || settings().mxlAllowDll;
}

MxlValue callLibrary(const MxlList& list) {
    if (list.count < kFirstArgument) raiseMxlError(kMxlWrongArgCount, list.head());
    const std::string libraryName(list.evalAs(MxlType::String, 1).text());
    const std::string procedureName(list.evalAs(MxlType::String, 2).text());
    if (!librariesAllowed()) raiseMxlError(kMxlMiscError, list.element(1));
    const size_t count = static_cast<size_t>(list.count - kFirstArgument);
    if (count > kMaxArguments) raiseMxlError(kMxlWrongArgCount, list.head());

    const Library library(libraryName);
    if (!library.loaded()) raiseMxlError(kMxlMiscError, list.element(1));
    void* procedure = library.find(procedureName);
    if (!procedure) raiseMxlError(kMxlMiscError, list.element(2));
    Arguments arguments{};
    for (size_t i = 0; i < count; ++i)
        arguments[i] = argumentOf(list.eval(kFirstArgument + int(i)), list);
    return MxlValue::ofDword(kCallers[count](procedure, arguments));
}

constexpr MxlBuiltin kLibrary[] = {
    {"DLL", mxlHandler<callLibrary>},
};

}  // namespace

std::span<const MxlBuiltin> libraryBuiltins() { return kLibrary; }
