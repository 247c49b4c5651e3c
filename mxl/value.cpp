/*
 * Implements the string storage, conversion and printing of MXL values. Each string reserves its
 * length plus one in the run heap when ofString makes it and gives the same amount back when its
 * holder lets go, so copies cost heap room and moves do not. Numbers live in the value itself,
 * already widened, which lets convertValue and unifyOperands work by changing the tag.
 */
#include "mxl/value.h"

#include <cstdio>

#include "mxl/errors.h"
#include "mxl/heap.h"

struct MxlValue::HeapText {
    std::string text;
};

void MxlValue::HeapTextDeleter::operator()(HeapText* text) const {
    // Has to match what ofString reserved, so a stored text must keep its length.
    mxlHeapRelease(static_cast<uint32_t>(text->text.size() + 1));
    delete text;
}

MxlValue MxlValue::ofString(std::string_view text) {
    // Counted in 64 bits and compared with the budget first, so the cast below cannot cut off a
    // huge length.
    const uint64_t size = uint64_t(text.size()) + 1;
    if (size > kMxlHeapBudget || !mxlHeapReserve(static_cast<uint32_t>(size)))
        raiseMxlError(kMxlOutOfMemory);
    MxlValue v;
    v.type_ = MxlType::String;
    v.text_.reset(new HeapText{std::string(text)});
    return v;
}

void MxlValue::copyText(const MxlValue& other) { *this = ofString(other.text_->text); }

MxlValue& MxlValue::operator=(const MxlValue& other) {
    if (this == &other) return *this;
    // The copy is made before the old text is released. Replacing 10 characters by 20 needs 21
    // free bytes while 11 are still held, and if that fails this value is unchanged.
    if (other.text_) {
        *this = ofString(other.text_->text);
        return *this;
    }
    text_.reset();
    type_ = other.type_;
    bits_ = other.bits_;
    return *this;
}

std::string_view MxlValue::text() const {
    // A moved-from string keeps its type but has no text, and reads as empty.
    return text_ ? std::string_view(text_->text) : std::string_view();
}

bool convertValue(const MxlValue& value, MxlType to, MxlValue* out) {
    if (value.type() == to) {
        if (to == MxlType::Nil) {
            *out = MxlValue();
            return true;
        }
        *out = value;
        return true;
    }
    if (!value.isNumber() || !isNumberType(to)) return false;
    // bits() is already widened by the source type, so every row of the
    // conversion table is a retag of these 32 bits.
    *out = MxlValue::number(to, value.bits());
    return true;
}

bool unifyOperands(MxlValue& left, MxlValue& right) {
    if (!left.isNumber() || !right.isNumber()) return false;
    if (left.type() == right.type()) return true;
    // Only a 16-bit left beside a 32-bit right changes the left. With Int left and Word 65535
    // right, the right becomes Int -1.
    if (is16BitType(left.type()) && !is16BitType(right.type()))
        left = MxlValue::number(right.type(), left.bits());
    else
        right = MxlValue::number(left.type(), right.bits());
    return true;
}

// The reserve is fixed per number type and covers its longest text, such as "-32768 " with 7
// characters. With size 8 an Int 5 fits an empty buffer, but a second one fails, since 2 + 7 is
// not below 8.
bool appendValueText(std::string& buffer, size_t size, const MxlValue& value) {
    char text[16];
    std::string_view piece;
    size_t reserve = 0;
    switch (value.type()) {
    case MxlType::Int:
        reserve = 7;
        std::snprintf(text, sizeof text, "%d ", value.asSigned());
        piece = text;
        break;
    case MxlType::Word:
    case MxlType::Dword:
        reserve = value.type() == MxlType::Word ? 6 : 12;
        std::snprintf(text, sizeof text, "%u ", value.bits());
        piece = text;
        break;
    case MxlType::Long:
        reserve = 13;
        std::snprintf(text, sizeof text, "%d ", value.asSigned());
        piece = text;
        break;
    case MxlType::String:
        piece = value.text();
        reserve = piece.size();
        break;
    case MxlType::Nil:
        piece = "NIL";
        reserve = 4;
        break;
    }
    if (buffer.size() + reserve >= size) return false;
    buffer += piece;
    return true;
}

std::string_view typeName(MxlType type) {
    switch (type) {
    case MxlType::Int: return "int";
    case MxlType::Word: return "word";
    case MxlType::Long: return "long";
    case MxlType::Dword: return "dword";
    case MxlType::String: return "string";
    case MxlType::Nil: return "nil";
    }
    return "";
}
