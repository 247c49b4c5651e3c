// Arithmetic, compound assignment, increment and decrement, comparisons
// and logic, and random numbers.

#include <cstdint>

#include "mxl/eval_internal.h"
#include "mxl/run.h"

namespace {

enum class Op : uint8_t { Add, Sub, Mul, Div, Mod };

// The caller must rule out b == 0 for Div and Mod. Results wrap at the width of T, so 0 - 1 in 32
// bits gives 4294967295.
template <typename T>
T applyUnsigned(Op op, T a, T b) {
    switch (op) {
    case Op::Add: return static_cast<T>(a + b);
    case Op::Sub: return static_cast<T>(a - b);
    case Op::Mul: return static_cast<T>(a * b);
    case Op::Div: return static_cast<T>(a / b);
    case Op::Mod: return static_cast<T>(a % b);
    }
    return 0;
}

// Signed in 64 bits, so the one quotient that does not fit (the most
// negative value divided by -1) wraps instead of faulting.
uint32_t applySigned(Op op, int64_t a, int64_t b) {
    int64_t r = 0;
    switch (op) {
    case Op::Add: r = a + b; break;
    case Op::Sub: r = a - b; break;
    case Op::Mul: r = a * b; break;
    case Op::Div: r = a / b; break;
    case Op::Mod: r = a % b; break;
    }
    // Keeps the low 32 bits: -2147483648 / -1 is 2147483648 in 64 bits, which reads back as
    // -2147483648 in a long.
    return static_cast<uint32_t>(r);
}

// Common path of the plain and compound operators. The operands are first brought to one type, and
// that type decides between signed and unsigned arithmetic and is also the type of the result.
MxlValue arithmetic(Op op, MxlValue left, MxlValue right, const MxlList& list) {
    if (!unifyOperands(left, right)) raiseMxlError(kMxlTypeMismatch, list.text);
    // Must come before the switch, because integer division by zero is undefined in C++. It
    // follows the unification so that it tests the divisor actually used.
    if ((op == Op::Div || op == Op::Mod) && right.bits() == 0)
        raiseMxlError(kMxlDivideByZero, list.text);
    const MxlType type = left.type();
    uint32_t bits = 0;
    switch (type) {
    case MxlType::Int:
    case MxlType::Long: bits = applySigned(op, left.asSigned(), right.asSigned()); break;
    case MxlType::Word:
    case MxlType::Dword: bits = applyUnsigned<uint32_t>(op, left.bits(), right.bits()); break;
    default: break;
    }
    // number() wraps the 16-bit types to their width.
    return MxlValue::number(type, bits);
}

template <Op O>
MxlValue binary(const MxlList& list) {
    // Separate statements fix the order: the left operand's side effects happen before the right
    // operand is evaluated.
    MxlValue left = list.eval(1);
    MxlValue right = list.eval(2);
    return arithmetic(O, std::move(left), std::move(right), list);
}

// Element 1 serves twice, first as a value and then as the name to assign to. The returned value
// is the arithmetic result in the operands' common type, before assign converts it to the
// variable's type.
template <Op O>
MxlValue compound(const MxlList& list) {
    MxlValue left = list.eval(1);
    MxlValue right = list.eval(2);
    MxlValue result = arithmetic(O, std::move(left), std::move(right), list);
    list.assign(1, result);
    return result;
}

template <int Step>
MxlValue step(const MxlList& list) {
    MxlValue value = list.eval(1);
    // A step of -1 becomes 4294967295 and the sum wraps, which amounts to subtracting one;
    // number() then cuts it to the type, so a word of 0 steps down to 65535. A value that is not a
    // number is assigned back unchanged.
    if (value.isNumber())
        value = MxlValue::number(value.type(), value.bits() + static_cast<uint32_t>(Step));
    list.assign(1, value);
    return value;
}

enum class Cmp : uint8_t { Less, Greater, LessEqual, GreaterEqual, Equal, NotEqual, And, Or };

// T carries the signedness: the same 16 bits FFFF are less than 1 as an int (-1) but greater than
// 1 as a word (65535). And and Or take any nonzero value as true.
template <typename T>
bool compare(Cmp cmp, T a, T b) {
    switch (cmp) {
    case Cmp::Less: return a < b;
    case Cmp::Greater: return a > b;
    case Cmp::LessEqual: return a <= b;
    case Cmp::GreaterEqual: return a >= b;
    case Cmp::Equal: return a == b;
    case Cmp::NotEqual: return a != b;
    case Cmp::And: return a != 0 && b != 0;
    case Cmp::Or: return a != 0 || b != 0;
    }
    return false;
}

// Both operands are always evaluated: && and || do not short-circuit.
template <Cmp C>
MxlValue comparison(const MxlList& list) {
    MxlValue left = list.eval(1);
    MxlValue right = list.eval(2);
    if (!unifyOperands(left, right)) raiseMxlError(kMxlTypeMismatch, list.text);
    const bool r = isSignedType(left.type()) ? compare(C, left.asSigned(), right.asSigned())
                                             : compare(C, left.bits(), right.bits());
    // The result is an int whatever the operand types were, so it can be used directly as the test
    // of if or while.
    return MxlValue::ofInt(r ? 1 : 0);
}

// Shared by all calls of random; each call advances it once.
uint32_t randomState = 1;

int32_t nextRandom() {
    // Unsigned arithmetic makes the overflow a defined wrap at 32 bits. From state 1 the next
    // state is 2745024, whose upper half gives 41. Results lie in 0..32767.
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}

// lo + ((r × range) ÷ 32766) mod range, with the range and product taken
// wide enough that every range gives a value inside its bounds; bounds
// given the wrong way round are swapped.
MxlValue randomNumber(const MxlList& list) {
    int32_t low = list.evalInt(1, -32767, 32767);
    int32_t high = list.evalInt(2, -32767, 32767);
    if (high < low) std::swap(low, high);
    const int64_t range = int64_t(high) - low + 1;
    const int64_t r = nextRandom();
    // The final remainder is needed because r can reach 32766 and 32767. For bounds 1 and 6 the
    // range is 6: r = 32767 gives 196602 / 32766 = 6, which would be one past the top, and the
    // remainder turns it into offset 0, so the result is 1.
    const int64_t offset = (r * range / 32766) % range;
    return MxlValue::ofInt(static_cast<int32_t>(low + offset));
}

constexpr MxlBuiltin kOperators[] = {
    {"<", mxlHandler<comparison<Cmp::Less>>},
    {">", mxlHandler<comparison<Cmp::Greater>>},
    {"<=", mxlHandler<comparison<Cmp::LessEqual>>},
    {">=", mxlHandler<comparison<Cmp::GreaterEqual>>},
    {"==", mxlHandler<comparison<Cmp::Equal>>},
    {"!=", mxlHandler<comparison<Cmp::NotEqual>>},
    {"&&", mxlHandler<comparison<Cmp::And>>},
    {"||", mxlHandler<comparison<Cmp::Or>>},
    {"+", mxlHandler<binary<Op::Add>>},
    {"-", mxlHandler<binary<Op::Sub>>},
    {"*", mxlHandler<binary<Op::Mul>>},
    {"/", mxlHandler<binary<Op::Div>>},
    {"%", mxlHandler<binary<Op::Mod>>},
    {"+=", mxlHandler<compound<Op::Add>>},
    {"-=", mxlHandler<compound<Op::Sub>>},
    {"*=", mxlHandler<compound<Op::Mul>>},
    {"/=", mxlHandler<compound<Op::Div>>},
    {"%=", mxlHandler<compound<Op::Mod>>},
    {"random", mxlHandler<randomNumber>},
    {"++", mxlHandler<step<1>>},
    {"--", mxlHandler<step<-1>>},
};

}  // namespace

std::span<const MxlBuiltin> operatorBuiltins() { return kOperators; }

// Setting a state read earlier with mxlRandomState repeats the numbers that followed it.
void setMxlRandomState(uint32_t state) { randomState = state; }
uint32_t mxlRandomState() { return randomState; }
