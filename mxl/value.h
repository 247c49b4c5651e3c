#pragma once
// MXL values: a type tag and 32 bits, or a string text counted against the
// run heap for as long as the value holds it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class MxlType : uint16_t { Int = 0, Word = 1, Long = 2, Dword = 3, String = 4, Nil = 5 };

constexpr bool isNumberType(MxlType t) { return t <= MxlType::Dword; }
constexpr bool is16BitType(MxlType t) { return t == MxlType::Int || t == MxlType::Word; }
constexpr bool isSignedType(MxlType t) { return t == MxlType::Int || t == MxlType::Long; }

// Also the result slot of command handlers (core/command_table.h).
struct MxlValue {
public:
    MxlValue() = default;   // nil
    // 16-bit types keep only the low 16 bits of `bits`.
    static MxlValue number(MxlType type, uint32_t bits) {
        MxlValue v;
        v.type_ = type;
        if (type == MxlType::Int)
            v.bits_ = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(bits)));
        else if (type == MxlType::Word)
            v.bits_ = bits & 0xFFFF;
        else
            v.bits_ = bits;
        return v;
    }
    static MxlValue ofInt(int32_t v) { return number(MxlType::Int, static_cast<uint32_t>(v)); }
    static MxlValue ofWord(uint32_t v) { return number(MxlType::Word, v); }
    static MxlValue ofLong(int32_t v) { return number(MxlType::Long, static_cast<uint32_t>(v)); }
    static MxlValue ofDword(uint32_t v) { return number(MxlType::Dword, v); }
    // A new string in the run heap; error 7 when it has no room.
    static MxlValue ofString(std::string_view text);

    // A string is copied (error 7 when the heap is full).
    MxlValue(const MxlValue& other) : type_(other.type_), bits_(other.bits_) {
        if (other.text_) copyText(other);
    }
    MxlValue& operator=(const MxlValue& other);
    MxlValue(MxlValue&&) noexcept = default;
    MxlValue& operator=(MxlValue&&) noexcept = default;
    ~MxlValue() = default;

    MxlType type() const { return type_; }
    bool isNumber() const { return isNumberType(type_); }
    bool isString() const { return type_ == MxlType::String; }
    bool isNil() const { return type_ == MxlType::Nil; }
    // Int is kept sign-extended and Word zero-extended, so bits() is the
    // value widened to 32 bits by its own type.
    uint32_t bits() const { return bits_; }
    int32_t asSigned() const { return static_cast<int32_t>(bits_); }
    std::string_view text() const;   // empty unless a string

private:
    void copyText(const MxlValue& other);

    struct HeapText;
    struct HeapTextDeleter {
        void operator()(HeapText* text) const;
    };

    MxlType type_ = MxlType::Nil;
    uint32_t bits_ = 0;
    std::unique_ptr<HeapText, HeapTextDeleter> text_;
};

// The value in another type, or nothing when the conversion is impossible
// (a string to or from a number, nil to anything, anything to nil).
bool convertValue(const MxlValue& value, MxlType to, MxlValue* out);

// Two operands brought to one type: the right follows a 16-bit left unless
// the right is 32-bit, a 32-bit left takes the right along. False when one
// of them is not a number.
bool unifyOperands(MxlValue& left, MxlValue& right);

// appendValueText: the value's text (numbers with a trailing space, strings
// bare, nil as "NIL") goes into the buffer when the buffer's length plus the
// type's reserve stays below `size`.
bool appendValueText(std::string& buffer, size_t size, const MxlValue& value);
std::string_view typeName(MxlType type);
