/*
 * Turns numbers into field text and typed text back into numbers, with formatValue and parseValue
 * choosing the helper for a form. The decimal parsers work in 64 bits on small readers that tell
 * malformed input from overflow, check the range, and only then narrow to 32 bits; a refusal is an
 * empty value. Measure and SMPTE times are left to the engine, which is given the song from the
 * context. One file-wide flag decides which of these two the generic time form means, for both
 * directions alike.
 */
#include "core/text_forms.h"

#include <cstdio>

#include "core/pitch.h"
#include "engine/engine.h"

namespace {

bool gTimesAsSmpte = false;

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxDuration = 0xFFFF;
// Shown in a tempo field whose entry was out of range.
constexpr std::string_view kTempoFallbackText = "100.00";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

enum class Read { ok, malformed, overflow };

// Reads the run of digits at the front of s into value and drops it from s.
// Every digit is read; a value past the 32-bit range is an overflow.
Read takeDigits(std::string_view& s, int64_t& value) {
    value = 0;
    size_t n = 0;
    bool overflow = false;
    for (; n < s.size() && isDigit(s[n]); ++n) {
        if (!overflow) value = value * 10 + (s[n] - '0');
        // One more than the maximum is let through because "-2147483648" arrives here without its
        // sign; readInteger settles the range afterwards. Once overflow is set the value stops
        // growing, so no length of input can overflow 64 bits, while the remaining digits are
        // still consumed.
        if (value > kInt32Max + 1) overflow = true;
    }
    s.remove_prefix(n);
    if (n == 0) return Read::malformed;
    return overflow ? Read::overflow : Read::ok;
}

// A whole text of optional sign and digits.
Read readInteger(std::string_view s, bool signAllowed, int64_t& value) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        if (!signAllowed) return Read::malformed;
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    Read r = takeDigits(s, value);
    if (r == Read::malformed || !s.empty()) return Read::malformed;
    // Negating before the range test lets -2147483648 pass and +2147483648 fail.
    if (negative) value = -value;
    if (r == Read::overflow || value < kInt32Min || value > kInt32Max) return Read::overflow;
    return Read::ok;
}

// Hundredths after a '.': one digit counts tenths, more than two are cut.
Read readFraction(std::string_view s, int64_t& hundredths) {
    hundredths = 0;
    int count = 0;
    for (char c : s) {
        if (!isDigit(c)) return Read::malformed;
        // Later digits are dropped without rounding but must still be digits: "5" gives 50 and
        // "239" gives 23.
        if (count < 2) hundredths = hundredths * 10 + (c - '0');
        ++count;
    }
    if (count == 1) hundredths *= 10;
    return Read::ok;
}

// "integer.fraction" with either part possibly empty, but not both.
struct Decimal {
    int64_t integer = 0;
    int64_t hundredths = 0;
};
Read readDecimal(std::string_view s, Decimal& d) {
    size_t dot = s.find('.');
    // Without a dot, find gives npos and substr takes the whole text as the integer part. An empty
    // part keeps its 0, so ".5" reads as 0 and 50.
    std::string_view integerText = s.substr(0, dot);
    std::string_view fractionText = dot == s.npos ? std::string_view{} : s.substr(dot + 1);
    if (integerText.empty() && fractionText.empty()) return Read::malformed;
    Read r = Read::ok;
    if (!integerText.empty()) {
        r = takeDigits(integerText, d.integer);
        if (r == Read::malformed || !integerText.empty()) return Read::malformed;
    }
    if (readFraction(fractionText, d.hundredths) != Read::ok) return Read::malformed;
    return r;
}

ParsedValue accepted(int64_t v) { return {static_cast<int32_t>(v), {}}; }
ParsedValue refused() { return {}; }

bool withinSigned(int64_t v, FieldBounds b) { return v >= b.low && v <= b.high; }
// The bounds are reduced to 16 bits, so a high of -1 means 65535, and the default FieldBounds
// become 0 and 65535, which admits the full range.
bool withinUnsigned(int64_t v, FieldBounds b) {
    return v >= uint16_t(b.low) && v <= uint16_t(b.high);
}

ParsedValue parseSigned(std::string_view text, FieldBounds bounds) {
    int64_t v = 0;
    if (readInteger(trimBlanks(text), true, v) != Read::ok) return refused();
    return withinSigned(v, bounds) ? accepted(v) : refused();
}

ParsedValue parseUnsigned(std::string_view text, FieldBounds bounds) {
    int64_t v = 0;
    std::string_view s = trimBlanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (readInteger(s, false, v) != Read::ok || v > 0xFFFF) return refused();
    return withinUnsigned(v, bounds) ? accepted(v) : refused();
}

ParsedValue parseTempo(std::string_view text, FieldBounds bounds) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    Decimal d;
    Read r = readDecimal(s, d);
    if (r == Read::malformed) return refused();
    int64_t v = d.integer * 100 + d.hundredths;
    if (negative) v = -v;
    // A number out of range also sends back the fallback text for the field, while malformed text
    // is refused without one. "120.5" becomes 12050.
    if (r == Read::overflow || !withinSigned(v, bounds))
        return {std::nullopt, std::string(kTempoFallbackText)};
    return accepted(v);
}

ParsedValue parseTempoRatio(std::string_view text, FieldBounds bounds) {
    // This looks at the untrimmed text, so a leading blank or a sign is refused although trailing
    // blanks are accepted.
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.')) return refused();
    std::string_view s = trimBlanks(text);
    Decimal d;
    if (readDecimal(s, d) != Read::ok) return refused();
    // Hundredths are rounded to the nearest 1/64: "1.50" gives (3200 + 50) / 100 = 32, joined to 1
    // << 6 as 96. Even 99 hundredths give 63, so the fraction stays within its six bits.
    int64_t v = ((d.hundredths * 64 + 50) / 100) | (d.integer << 6);
    if (v > kInt32Max) return refused();
    return withinSigned(v, bounds) ? accepted(v) : refused();
}

// The quarter-note/tick separator: the first of these kinds found.
size_t durationSeparator(std::string_view s) {
    // The kind decides, not the position: "2 : 10" splits at the colon although a blank comes
    // first. The caller trims the two parts.
    for (char sep : {':', ' ', '|', '.'}) {
        size_t at = s.find(sep);
        if (at != s.npos) return at;
    }
    return s.npos;
}

// The tick part may exceed a quarter note: with a timebase of 120, "2:10" gives 250 and "1:200"
// gives 320. A bare tick count needs no timebase, so it is accepted even when the engine reports
// 0. The 16-bit limit applies to the total.
ParsedValue parseDuration(std::string_view text, const FormContext& context) {
    std::string_view s = trimBlanks(text);
    size_t sep = durationSeparator(s);
    int64_t ticks = 0;
    if (sep == s.npos) {
        if (readInteger(s, false, ticks) != Read::ok) return refused();
    } else {
        int64_t quarters = 0;
        int64_t rest = 0;
        uint16_t timebase = engGetTimebase(context.song);
        if (timebase == 0) return refused();
        if (readInteger(trimBlanks(s.substr(0, sep)), false, quarters) != Read::ok ||
            readInteger(trimBlanks(s.substr(sep + 1)), false, rest) != Read::ok)
            return refused();
        ticks = quarters * timebase + rest;
    }
    return ticks <= kMaxDuration ? accepted(ticks) : refused();
}

ParsedValue parseMbt(std::string_view text, const FormContext& context) {
    int32_t measure = 0, beat = 0, tick = 0;
    if (!engParseMbt(context.song, text, &measure, &beat, &tick)) return refused();
    return accepted(engMbtToTicks(context.song, measure, beat, tick));
}

ParsedValue parseSmpte(std::string_view text, const FormContext& context) {
    int32_t measure = 0, beat = 0, tick = 0;
    if (!engParseSmpteAsMbt(context.song, text, &measure, &beat, &tick)) return refused();
    return accepted(engMbtToTicks(context.song, measure, beat, tick));
}

// A sign anywhere marks a plain tick count, so "+30" is 30 ticks; an unsigned text other than zero
// is read as measure:beat:tick. formatTimeAmount puts a plus before amounts shorter than a quarter
// note for this reason.
ParsedValue parseTimeAmount(std::string_view text, const FormContext& context) {
    std::string_view s = trimBlanks(text);
    int64_t v = 0;
    if (s.find_first_of("+-") != s.npos)
        return readInteger(s, true, v) == Read::ok ? accepted(v) : refused();
    // A zero amount is shown as a bare "0"; it reads back as no time at all.
    if (readInteger(s, false, v) == Read::ok && v == 0) return accepted(0);
    return parseMbt(text, context);
}

// The sign is printed apart because -50 / 100 is 0 and would lose it; -50 shows as "-0.50".
// Widening first lets the smallest 32-bit value be negated.
std::string formatTempo(int32_t value) {
    int64_t v = value;
    const char* sign = v < 0 ? "-" : "";
    if (v < 0) v = -v;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", sign, static_cast<long long>(v / 100),
                  static_cast<long long>(v % 100));
    return buffer;
}

std::string formatTempoRatio(int32_t value) {
    unsigned v = uint16_t(value);
    char buffer[16];
    // The fraction is rounded to the nearest hundredth: 96 has a fraction of 32, (3200 + 32) / 64
    // = 50, shown as "1.50". The largest fraction, 63, gives 98, so two digits suffice.
    std::snprintf(buffer, sizeof buffer, "%u.%02u", (v >> 6) & 3, ((v & 63) * 100 + 32) / 64);
    return buffer;
}

std::string formatDuration(int32_t value, const FormContext& context) {
    unsigned ticks = uint16_t(value);
    unsigned timebase = engGetTimebase(context.song);
    if (timebase == 0 || ticks < timebase) return std::to_string(ticks);
    char buffer[16];
    // Ticks are padded to three digits: 250 at a timebase of 120 shows as "2:010", which
    // parseDuration reads back as 250.
    std::snprintf(buffer, sizeof buffer, "%u:%03u", ticks / timebase, ticks % timebase);
    return buffer;
}

std::string formatTimeAmount(int32_t value, const FormContext& context) {
    if (value < 1) return std::to_string(value);
    int32_t quarter = engGetTimebase(context.song);
    if (quarter == 0 || value < quarter) return "+" + std::to_string(value);
    return engFormatMbt(context.song, uint32_t(value), context.mbtFlag);
}

// Both formatValue and parseValue pass through here, so a kFormTime field is read in the notation
// it is shown in, provided the flag has not changed in between.
int effectiveForm(int form) {
    if (form == kFormTime) return gTimesAsSmpte ? kFormSmpte : kFormMbt;
    return form;
}

size_t utf8PrefixBytes(std::string_view s, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        bool startsChar = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        // Gives the byte where character maxChars + 1 begins: "aéb" with maxChars 2 gives 3, as
        // the middle character takes two bytes.
        if (startsChar && chars++ == maxChars) return i;
    }
    return s.size();
}

}  // namespace

bool timesAsSmpte() { return gTimesAsSmpte; }

bool setTimesAsSmpte(bool flag) {
    bool previous = gTimesAsSmpte;
    gTimesAsSmpte = flag;
    return previous;
}

std::string formatValue(int form, int32_t value, const FormContext& context) {
    switch (effectiveForm(form)) {
    case kFormNumber:
    case kFormTransposition:
    case kFormWideNumber: return std::to_string(value);
    case kFormMbt: return engFormatMbt(context.song, uint32_t(value), context.mbtFlag);
    case kFormSmpte: return engFormatSmpte(context.song, uint32_t(value));
    case kFormPitch: return formatPitch(value, context.keySignature);
    case kFormHex: {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%x", unsigned(uint16_t(value)));
        return buffer;
    }
    case kFormUnsigned: return std::to_string(uint16_t(value));
    case kFormTempo: return formatTempo(value);
    case kFormTempoRatio: return formatTempoRatio(value);
    case kFormDuration: return formatDuration(value, context);
    case kFormTimeAmount: return formatTimeAmount(value, context);
    default: return {};
    }
}

ParsedValue parseValue(int form, std::string_view text, const FormContext& context,
                       FieldBounds bounds) {
    switch (effectiveForm(form)) {
    case kFormNumber:
    case kFormTransposition:
    case kFormWideNumber: return parseSigned(text, bounds);
    case kFormMbt: return parseMbt(text, context);
    case kFormSmpte: return parseSmpte(text, context);
    case kFormPitch: {
        std::optional<int> key = parsePitch(text, context.anyOctave);
        return key ? accepted(*key) : refused();
    }
    case kFormUnsigned: return parseUnsigned(text, bounds);
    case kFormTempo: return parseTempo(text, bounds);
    case kFormTempoRatio: return parseTempoRatio(text, bounds);
    case kFormDuration: return parseDuration(text, context);
    case kFormTimeAmount: return parseTimeAmount(text, context);
    default: return refused();
    }
}

std::string formatText(int form, std::string_view text) {
    if (form != kFormMultiLine) return std::string(text);
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair is skipped to its LF and yields one mark, as does either character alone.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n')
            shown += kLineBreakMark;
        else
            shown += text[i];
    }
    return shown;
}

// Line breaks come back as \n whatever formatText was given, so a text with CR LF does not survive
// the round trip unchanged. A ¶ that was part of the text itself also becomes a break.
std::string parseText(int form, std::string_view text, size_t maxChars) {
    std::string typed;
    if (form == kFormMultiLine) {
        typed.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.substr(i, kLineBreakMark.size()) == kLineBreakMark) {
                typed += '\n';
                i += kLineBreakMark.size() - 1;
            } else {
                typed += text[i];
            }
        }
    } else {
        typed = text;
    }
    typed.resize(utf8PrefixBytes(typed, maxChars));
    return typed;
}
