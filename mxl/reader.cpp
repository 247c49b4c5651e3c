/*
 * Cuts MXL text into ever smaller pieces: a top-level expression, the elements of one list, the
 * value of one atom. readNextExpression gathers comment-free lines until the parentheses close and
 * moves the caller's position on, so repeated calls walk through a program. splitList cuts a list
 * into views that point into its text, which therefore has to outlive them. classifyLiteral
 * decides what an atom is, and readLiteral turns that decision into an MxlValue or an MXL error.
 * Nothing is remembered here between calls.
 */
#include "mxl/reader.h"

#include "core/texts.h"
#include "mxl/errors.h"
#include "mxl/run_ui.h"

namespace {

constexpr char kQuote = '"';

enum class LineEnd { Newline, EndOfText };

// Appends one line from `position` without its comment and CR bytes; the
// string flag lasts for this line only.
LineEnd readLine(std::string_view text, uint32_t& position, std::string& buffer) {
    bool inString = false;
    bool inComment = false;
    while (true) {
        // A zero byte is not consumed, so a further call from the same position reports the end
        // again.
        if (position >= text.size() || text[position] == '\0') return LineEnd::EndOfText;
        const char c = text[position++];
        if (c == '\n') return LineEnd::Newline;
        if (c == '\r' || inComment) continue;
        if (c == ';' && !inString) {
            inComment = true;
            continue;
        }
        if (c == kQuote) inString = !inString;
        buffer += c;
    }
}

bool isBlank(std::string_view buffer) {
    for (unsigned char c : buffer)
        if (!isMxlSpace(c)) return false;
    return true;
}

// Surplus closing parentheses still count as balanced.
bool isBalanced(std::string_view buffer) {
    int64_t depth = 0;
    for (char c : buffer) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
    }
    return depth <= 0;
}

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t hexValue(unsigned char c) {
    if (c <= '9') return c - '0';
    // Setting bit 0x20 folds upper case to lower: 'F' (0x46) becomes 'f' and gives 15. Callers
    // test isHexDigit first, as other characters give meaningless values.
    return (c | 0x20) - 'a' + 10;
}

LiteralRead number(MxlType type, uint32_t bits) {
    LiteralRead r;
    r.kind = LiteralRead::Number;
    r.type = type;
    r.bits = bits;
    return r;
}

LiteralRead readHex(std::string_view e) {
    if (e.size() > kMxlMaxNumberLength) return {};
    uint32_t value = 0;
    for (size_t i = 2; i < e.size(); ++i) {
        const auto c = static_cast<unsigned char>(e[i]);
        if (!isHexDigit(c)) return {};
        value = value * 16 + hexValue(c);
    }
    // The value picks the type, not the digit count: 0xFFFF and 0x0000FFFF are Word, 0x10000 is
    // Dword.
    return number(value > 0xFFFF ? MxlType::Dword : MxlType::Word, value);
}

LiteralRead readDecimal(std::string_view e) {
    if (e.size() > kMxlMaxNumberLength) return {};
    const bool negative = e[0] == '-';
    uint32_t value = 0;
    for (size_t i = negative ? 1 : 0; i < e.size(); ++i) {
        const auto c = static_cast<unsigned char>(e[i]);
        // The first non-digit ends the number without making it malformed, so 12ab reads as 12.
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    if (negative) value = 0u - value;
    // Tested after the negation: 70000 has upper bits and becomes Dword, 5 becomes Word, and -5 is
    // 0xFFFFFFFB by now and becomes Long.
    const bool high = (value >> 16) != 0;
    if (!high) return number(negative ? MxlType::Int : MxlType::Word, value);
    return number(negative ? MxlType::Long : MxlType::Dword, value);
}

}  // namespace

std::optional<std::string> readNextExpression(std::string_view text, uint32_t& position, bool first) {
    std::string buffer;
    try {
        // The rest of the text bounds what readLine can append, so the buffer does not grow later
        // and running out of memory is dealt with here.
        buffer.reserve(text.size() > position ? text.size() - position + 1 : 1);
    } catch (const std::bad_alloc&) {
        showMxlMessage(kTextOutOfMemory);
        return std::nullopt;
    }
    while (position < text.size() && text[position] != '\0' &&
           isMxlSpace(static_cast<unsigned char>(text[position])))
        ++position;
    while (true) {
        const LineEnd end = readLine(text, position, buffer);
        // Tested before the line end is looked at, so a last line without a newline still
        // completes its expression. Completion is judged per line: whatever follows the closing
        // parenthesis on that line belongs to the result.
        const bool complete = !isBlank(buffer) && isBalanced(buffer);
        if (complete) break;
        if (end == LineEnd::Newline) continue;
        if (!isBlank(buffer))
            showMxlMessage(kMxlTextMissingParens);
        else if (first)
            showMxlMessage(kMxlTextUnexpectedEnd);
        return std::nullopt;
    }
    buffer.shrink_to_fit();
    return buffer;
}

void splitList(std::string_view list, std::vector<std::string_view>& elements) {
    elements.clear();
    bool inString = false;
    int64_t depth = 0;
    size_t start = 0;
    bool inElement = false;
    bool tooMany = false;
    auto separator = [&](size_t i) {
        if (!inElement) return;
        inElement = false;
        if (elements.size() == kMxlMaxElements) {
            // Only noted here, so that an open quote or unmatched parenthesis further on is
            // reported in preference.
            tooMany = true;
            return;
        }
        elements.push_back(list.substr(start, i - start));
    };
    size_t i = 0;
    for (; i < list.size(); ++i) {
        const char c = list[i];
        bool isSeparator = false;
        if (c == kQuote) {
            inString = !inString;
        } else if (inString) {
        } else if (c == '(') {
            // Only the outermost parentheses separate. In (+ 1 (f 2)) the inner pair moves between
            // depths 1 and 2 and stays in its element, giving +, 1 and (f 2).
            isSeparator = ++depth == 1;
        } else if (c == ')') {
            isSeparator = depth-- == 1;
        } else if (c == ';' || c == '\0') {
            break;
        } else if (isMxlSpace(static_cast<unsigned char>(c))) {
            isSeparator = depth == 0 || depth == 1;
        }
        if (isSeparator) {
            separator(i);
        } else if (!inElement) {
            inElement = true;
            start = i;
        }
    }
    if (inString) raiseMxlError(kMxlExpectedQuote, list);
    if (depth != 0) raiseMxlError(kMxlMismatchedParens, list);
    // Closes an element that runs up to the end, such as a bare atom without parentheses.
    separator(i);
    if (tooMany) raiseMxlError(kMxlTooComplex, list);
}

LiteralRead classifyLiteral(std::string_view e) {
    if (e.empty()) return {};
    const char c0 = e[0];
    if (c0 == kQuote) {
        const size_t close = e.find(kQuote, 1);
        if (close == std::string_view::npos) return {};
        LiteralRead r;
        r.kind = LiteralRead::String;
        r.type = MxlType::String;
        r.text = e.substr(1, close - 1);
        return r;
    }
    // Must precede the decimal test, which would read 0x10 as 0 and stop at the x.
    if (c0 == '0' && e.size() >= 2 && (e[1] == 'x' || e[1] == 'X')) return readHex(e);
    if ((c0 >= '0' && c0 <= '9') || c0 == '-') return readDecimal(e);
    if (c0 == '\'' && e.size() >= 3 && e[2] == '\'')
        return number(MxlType::Int, static_cast<uint32_t>(static_cast<int8_t>(e[1])));
    return {};
}

MxlValue readLiteral(std::string_view element) {
    const LiteralRead r = classifyLiteral(element);
    switch (r.kind) {
    case LiteralRead::Number: return MxlValue::number(r.type, r.bits);
    case LiteralRead::String: return MxlValue::ofString(r.text);
    case LiteralRead::Malformed: break;
    }
    raiseMxlError(kMxlSyntaxError, element);
}
