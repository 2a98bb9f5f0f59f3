// The script-object form of the two-operand instructions: both slots become
// script values and are converted by the script rules.
#include "VMArith.h"

#include "DoubleToInteger.h"
#include "JSConvert.h"
#include "JSException.h"
#include "QZObjectBase.h"
#include "RefString.h"
#include "ScriptConvert.h"
#include "ValueConvert.h"
#include "VMOpcodes.h"

#include <cmath>
#include <string>

namespace {

// Passed to F_JS_ToPrimitive by the full addition, which asks for neither a number nor a string
// first and decides between summing and joining only from the kinds that come back.
constexpr int32_t kNoHint = -1;

// The missing texts go into a ReferenceError for an operand that is unset, the type texts into a
// TypeError for one that a converter refused. The members point at string literals, so copies are
// cheap and nothing is freed.
struct ScriptTexts {
    const char* leftMissing;
    const char* rightMissing;
    const char* leftType;
    const char* rightType;
};

// Picks messages only; the arithmetic never depends on the result. Mode matters for Add alone and
// unsignedShift for Shr alone.
ScriptTexts TextsOf(VMArithOp op, int32_t mode, bool unsignedShift)
{
    switch (op) {
    case VMArithOp::Add:
        if (mode == 1)
            return {"could not find variable before '+' operator", "could not find variable after '+' operator",
                    "Could not convert left-hand-side of add operator to a number",
                    "Could not convert right-hand-side of add operator to a number"};
        return {"could not find variable before '+'", "could not find variable after '+'",
                "Could not convert left-hand-side of add operator to a number # 2",
                "Could not convert right-hand-side of add operator to a number # 2"};
    case VMArithOp::Sub:
        return {"could not find variable before '-'", "could not find variable after '-'",
                "Could not convert left-hand-side of subtraction operator to a number",
                "Could not convert right-hand-side of subtraction operator to a number"};
    case VMArithOp::Mul:
        return {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                "Could not convert left-hand-side of '*' operator to a number",
                "Could not convert right-hand-side of '*' operator to a number"};
    case VMArithOp::Div:
        return {"could not find lhs variable on div", "could not find lhs variable on div",
                "Could not convert left-hand-side of '/' operator to a number",
                "Could not convert right-hand-side of '/' operator to a number"};
    case VMArithOp::Mod:
    case VMArithOp::Rem:
        return {"could not find lhs variable on mod", "could not find lhs variable on mod",
                "Could not convert left-hand-side of '%' operator to a number",
                "Could not convert right-hand-side of '%' operator to a number"};
    case VMArithOp::Or:
        return {"could not find variable before '|'", "could not find variable after '|'",
                "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
    case VMArithOp::Xor:
        return {"could not find variable before '^'", "could not find variable after '^'",
                "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
    case VMArithOp::And:
        return {"could not find variable before '&'", "could not find variable after '&'",
                "DoAnd - could not convert lhs expr to a number", "DoAnd - could not convert rhs expr to a number"};
    case VMArithOp::Shl:
        return {"could not find variable before '<<'", "could not find variable after '<<'",
                "DoShl - could not convert lhs expr to a number", "DoShl - could not convert rhs expr to a number"};
    case VMArithOp::Shr:
        if (unsignedShift)
            return {"could not find variable before '>>'", "could not find variable after '>>'",
                    "DoShr - could not convert lhs expr to an unsigned number",
                    "DoShr - could not convert rhs expr to an unsigned number"};
        return {"could not find variable before '>>'", "could not find variable after '>>'",
                "DoShr - could not convert lhs expr to a number", "DoShr - could not convert rhs expr to a number"};
    }
    return {"", "", "", ""};
}

// Gives a value whose payload, flags and kind are all set, so the common releases at the end of
// VM_ScriptArith can take it even when no conversion ever filled it.
ScriptValue Blank()
{
    ScriptValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = VALUE_UNDEFINED;
    return value;
}

// Reads the payload as a double only when the kind says it is one; other kinds count as 0 instead
// of having their bits misread.
double NumberOf(const ScriptValue& value)
{
    return ValueKindOf(&value) == VALUE_NUMBER ? value.real : 0.0;
}

// The remainder with the sign of the dividend, by the script rules.
double ScriptRemainder(double l, double r)
{
    // This test must come before the next one: an infinite dividend gives NaN even when the
    // divisor is infinite too.
    if (std::isnan(l) || std::isnan(r) || std::isinf(l) || r == 0.0)
        return std::nan("");
    // A finite dividend is its own remainder against an infinite divisor, so 5 % infinity is 5;
    // returning l for zero also keeps the sign of -0.
    if (std::isinf(r) || l == 0.0)
        return l;
    // fmod truncates toward zero, so -7 % 3 gives -1 and 7 % -3 gives 1.
    return std::fmod(l, r);
}

// The script's 32-bit conversions give numbers in range; read them as integers.
int32_t Int32Of(const ScriptValue& value)
{
    // The step through int64_t matters because converting a double outside the int32_t range
    // directly is undefined. 4294967295.0 becomes 0xFFFFFFFF and then -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(NumberOf(value))));
}

uint32_t Uint32Of(const ScriptValue& value)
{
    // Negative input wraps the same way: -1.0 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int64_t>(NumberOf(value)));
}

// Converts L then R with one of the converters; false when one failed (after the
// TypeError for a value that cannot be converted).
template <class Convert>
bool ConvertBoth(ScriptValue* l, ScriptValue* r, const ScriptValue& lIn, const ScriptValue& rIn, Convert convertL,
                 Convert convertR, const ScriptTexts& texts)
{
    // Left is finished before right is touched, and a left that fails leaves right unconverted. A
    // status that is neither done nor failed returns false without a TypeError from here. The
    // caller releases l and r whatever the outcome.
    int32_t status = convertL(l, &lIn);
    if (status == kConvertFailed)
        JS_ThrowTypeError(texts.leftType);
    if (status != kConvertDone)
        return false;
    status = convertR(r, &rIn);
    if (status == kConvertFailed)
        JS_ThrowTypeError(texts.rightType);
    return status == kConvertDone;
}

using Converter = int32_t (*)(ScriptValue*, const ScriptValue*);

} // namespace

// Loads both operands, converts them into l and r, and computes a result that is stored only when
// done is set. No branch returns early, since the releases near the end must run after errors as
// well.
uint8_t* VM_ScriptArith(VMArithOp op, uint32_t word, uint8_t* sp, VMRegisters* frame)
{
    (void)frame;
    // The mode sits in bits 8 to 11 and the unsigned-shift flag in bit 15, so the two never
    // overlap.
    const int32_t mode = static_cast<int32_t>(word >> 8 & 0xF);
    const bool unsignedShift = (word & 0x8000u) != 0;
    const ScriptTexts texts = TextsOf(op, mode, unsignedShift);

    ScriptValue right = Blank();
    ScriptValue left = Blank();
    SetUnset(&right);
    SetUnset(&left);
    // The right operand lies on top of the stack, so it is read first; the returned pointer is
    // where the left one starts, and end is just past both.
    const uint8_t* afterRight = VMStackToValue(&right, VM_FirstType(word), sp);
    uint8_t* end = const_cast<uint8_t*>(VMStackToValue(&left, VM_SecondType(word), afterRight));

    ScriptValue l = Blank();
    ScriptValue r = Blank();
    ScriptValue result = Blank();
    bool done = false;
    // Left is tested first, so when both operands are unset the error names the left one.
    if (ValueKindOf(&left) == VALUE_UNSET) {
        JS_ThrowReferenceError(texts.leftMissing);
    } else if (ValueKindOf(&right) == VALUE_UNSET) {
        JS_ThrowReferenceError(texts.rightMissing);
    } else if (op == VMArithOp::Add && mode == 1) {
        // The full addition: primitives first; a string on either side joins texts.
        ScriptValue lp = Blank();
        ScriptValue rp = Blank();
        int32_t status = F_JS_ToPrimitive(&lp, &left, kNoHint);
        if (status == kConvertFailed)
            JS_ThrowTypeError("Could not convert left-hand-side of add operator to a primitive");
        // Right is converted only if left succeeded, so status afterwards speaks for both and a
        // single test below is enough.
        if (status == kConvertDone) {
            status = F_JS_ToPrimitive(&rp, &right, kNoHint);
            if (status == kConvertFailed)
                JS_ThrowTypeError("Could not convert right-hand-side of add operator to a primitive");
        }
        if (status == kConvertDone) {
            // The choice is made on the primitives, not the original operands: 1 + "2" joins to
            // "12", while 1 + 2 sums to 3.
            if (ValueKindOf(&lp) == VALUE_STRING || ValueKindOf(&rp) == VALUE_STRING) {
                if (ConvertBoth<Converter>(&l, &r, lp, rp, F_JS_ToString, F_JS_ToString, texts)) {
                    // A null string or null text joins as empty text. Both sides are read as C
                    // strings, so each ends at its first zero byte.
                    const std::string joined =
                        std::string(l.str && l.str->text ? l.str->text : "") + (r.str && r.str->text ? r.str->text : "");
                    // The result is not among the values released below; its string goes to the
                    // stack slot with it.
                    result.str = new RefString(joined.c_str());
                    result.kind = VALUE_STRING;
                    done = true;
                }
            } else if (ConvertBoth<Converter>(&l, &r, lp, rp, F_JS_ToNumber, F_JS_ToNumber, texts)) {
                result.real = NumberOf(l) + NumberOf(r);
                result.kind = VALUE_NUMBER;
                done = true;
            }
        }
        ReleaseValue(&lp);
        ReleaseValue(&rp);
    } else if (op == VMArithOp::And || op == VMArithOp::Or || op == VMArithOp::Xor || op == VMArithOp::Shl ||
               op == VMArithOp::Shr) {
        // Only the unsigned right shift reads its left side as unsigned; the count of either right
        // shift is converted as unsigned.
        const Converter convertL = op == VMArithOp::Shr && unsignedShift ? F_JS_ToUint32 : F_JS_ToInt32;
        const Converter convertR = op == VMArithOp::Shr ? F_JS_ToUint32 : F_JS_ToInt32;
        if (ConvertBoth<Converter>(&l, &r, left, right, convertL, convertR, texts)) {
            const int32_t a = Int32Of(l);
            // Only the low five bits count, so a shift by 33 moves by 1 and a count of -1 moves by
            // 31. This also keeps the C++ shift within the 32-bit width.
            const uint32_t count = Uint32Of(r) & 31;
            double x = 0.0;
            switch (op) {
            case VMArithOp::And: x = static_cast<double>(a & Int32Of(r)); break;
            case VMArithOp::Or: x = static_cast<double>(a | Int32Of(r)); break;
            case VMArithOp::Xor: x = static_cast<double>(a ^ Int32Of(r)); break;
            // Shifting as unsigned avoids signed overflow, and the cast back restores the sign: 1
            // << 31 gives -2147483648.
            case VMArithOp::Shl: x = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) << (Uint32Of(r) & 31))); break;
            default:
                // The signed form keeps the sign, the unsigned one fills with zeros: -8 shifted by
                // 1 gives -4 signed, but 2147483644 unsigned, from 4294967288.
                x = unsignedShift ? static_cast<double>(Uint32Of(l) >> count) : static_cast<double>(a >> count);
                break;
            }
            result.real = x;
            result.kind = VALUE_NUMBER;
            done = true;
        }
    } else if (ConvertBoth<Converter>(&l, &r, left, right, F_JS_ToNumber, F_JS_ToNumber, texts)) {
        const double a = NumberOf(l), b = NumberOf(r);
        switch (op) {
        case VMArithOp::Sub: result.real = a - b; break;
        case VMArithOp::Mul: result.real = a * b; break;
        // A zero divisor raises no error here: 1 / 0 gives infinity and 0 / 0 gives NaN.
        case VMArithOp::Div: result.real = a / b; break;
        case VMArithOp::Mod: result.real = ScriptRemainder(a, b); break;
        default: result.real = a + b; break;
        }
        result.kind = VALUE_NUMBER;
        done = true;
    }
    ReleaseValue(&l);
    ReleaseValue(&r);
    ReleaseValue(&left);
    ReleaseValue(&right);
    // After an error both operands are gone and no result takes their place, so the stack pointer
    // returned is just past them.
    if (!done)
        return end;
    // The result's slot ends where the operands ended. Two full slots at sp leave it at sp +
    // kValueSlot; operands that together take less than one slot put it below the incoming sp.
    end -= kValueSlot;
    VM_Store(end, result);
    return end;
}
