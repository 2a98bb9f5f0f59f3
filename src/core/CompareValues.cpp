// The three-way comparison of two values, dispatched once on the pair of kinds.
// Numbers compare within a tolerance; integers compare exactly; a string against
// a number is parsed and compared without tolerance.
#include "ValueOperators.h"
#include "MathEpsilon.h"

#include "DoubleToInteger.h"
#include "IntegerArithmetic.h"
#include "ScriptValue.h"
#include "ValueParse.h"

#include <cmath>
#include <cstring>

namespace {

// Orders two script values by packing both kinds into one number and switching on it.
// CompareValues settles most pairs from their payloads and passes a string paired with a number,
// integer or bool to CompareWithString, which parses the text first and then compares in the
// original operand order. A result of 0 means equal, but a nonzero result need not be an order:
// failed parses, NaN differences and kinds that do not compare give a fixed sign. The tolerance
// and the raise flag come from the caller, and nothing is kept between calls.
constexpr uint32_t Pair(uint32_t left, uint32_t right)
{
    // Kinds below 16 give distinct results, with order kept: (1, 2) packs to 18 and (2, 1) to 33.
    return left * 16 + right;
}

// Larger kinds must be turned away before packing, because a right kind of 16 would spill into the
// left one's place: (1, 16) packs to 32, just like (2, 0).
constexpr uint32_t kLastKind = VALUE_ITERATOR;

// The difference of two doubles; two equal infinities are equal rather than NaN.
double Difference(double left, double right)
{
    const double d = left - right;
    // Only infinities of the same sign subtract to NaN, so opposite ones keep their infinite
    // difference. A NaN operand stays NaN.
    return std::isnan(d) && std::isinf(left) && std::isinf(right) ? 0.0 : d;
}

// A NaN difference compares as greater.
int32_t SignOutsideTolerance(double d, double epsilon)
{
    // The bound is inclusive: a difference of exactly epsilon is equal. NaN fails this test and
    // the one below, so it ends as 1 whichever side it came from.
    if (std::fabs(d) <= epsilon)
        return 0;
    return d < 0 ? -1 : 1;
}

int32_t CompareReals(double left, double right, double epsilon)
{
    return SignOutsideTolerance(Difference(left, right), epsilon);
}

// A number against an int32: both narrowed, the difference taken in single precision.
int32_t CompareAsFloats(double left, double right, double epsilon)
{
    // Floats hold 24 significant bits, so large integers can merge: 16777217 narrows to 16777216,
    // and the two compare equal even with epsilon 0.
    const float d = static_cast<float>(left) - static_cast<float>(right);
    return SignOutsideTolerance(d, epsilon);
}

// Texts compare as unsigned bytes; a missing text is the empty text.
int32_t CompareStrings(const ScriptValue* left, const ScriptValue* right)
{
    // One shared string object, or null on both sides, is equal without looking at the text.
    if (left->str == right->str)
        return 0;
    const char* a = ValueStringText(left);
    const char* b = ValueStringText(right);
    if (a && b)
        return CompareSign(std::strcmp(a, b), 0);
    // At most one text is present here. If it is not empty the result is 1 on either side, which
    // says unequal rather than greater.
    const char* present = a ? a : b;
    return present && *present ? 1 : 0;
}

// Addresses in reverse: 1 when left lies below right.
int32_t ComparePointers(const ScriptValue* left, const ScriptValue* right)
{
    // Comparing as integers gives unrelated addresses a defined order, which the built-in pointer
    // comparison does not promise.
    return CompareSign(reinterpret_cast<uintptr_t>(right->ptr), reinterpret_cast<uintptr_t>(left->ptr));
}

// A number (or bool) against a string: the text parsed as a double, no tolerance.
int32_t CompareRealWithText(double number, const ScriptValue* string, bool textOnLeft, bool raise)
{
    bool failed = false;
    const double parsed = VM_StringToReal(ValueStringText(string), raise, &failed);
    if (failed)
        return 1;
    // The subtraction follows the operand order, so the sign is right for both callers: text "3"
    // on the left of 5 gives -2 and so -1, on the right it gives 2 and so 1.
    const double d = textOnLeft ? Difference(parsed, number) : Difference(number, parsed);
    return SignOutsideTolerance(d, 0.0);
}

// Parses the string of a string/integer pair; false (result 1) when it does not parse.
bool ParseInt64Side(const ScriptValue* string, bool raise, int64_t* parsed)
{
    bool failed = false;
    *parsed = VM_StringToInt64(ValueStringText(string), raise, &failed);
    return !failed;
}

// Gives the flag as exactly 0 or 1, ready to compare with a truncated bool payload.
bool ParseBoolSide(const ScriptValue* string, bool raise, int32_t* parsed)
{
    bool failed = false;
    *parsed = VM_StringToBool(ValueStringText(string), raise, &failed) ? 1 : 0;
    return !failed;
}

int32_t LowWord(int64_t value)
{
    // Going through unsigned drops the high half: a parsed 4294967297 becomes 1 and so equals the
    // int32 1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t CompareWithString(const ScriptValue* left, const ScriptValue* right, uint32_t pair, bool raise)
{
    int64_t parsed = 0;
    int32_t flag = 0;
    switch (pair) {
    case Pair(VALUE_NUMBER, VALUE_STRING):
        return CompareRealWithText(left->real, right, false, raise);
    case Pair(VALUE_STRING, VALUE_NUMBER):
        return CompareRealWithText(right->real, left, true, raise);
    case Pair(VALUE_INT32, VALUE_STRING):
        // Text that does not parse yields 1 in every case of this switch, whichever side it is on.
        return ParseInt64Side(right, raise, &parsed) ? CompareSign(left->v32, LowWord(parsed)) : 1;
    case Pair(VALUE_STRING, VALUE_INT32):
        return ParseInt64Side(left, raise, &parsed) ? CompareSign(LowWord(parsed), right->v32) : 1;
    case Pair(VALUE_INT64, VALUE_STRING):
        return ParseInt64Side(right, raise, &parsed) ? CompareSign(left->v64, parsed) : 1;
    case Pair(VALUE_STRING, VALUE_INT64):
        return ParseInt64Side(left, raise, &parsed) ? CompareSign(parsed, right->v64) : 1;
    case Pair(VALUE_BOOL, VALUE_STRING):
        // A bool keeps its payload in the real field, so it is truncated before meeting the 0 or 1
        // from the text.
        return ParseBoolSide(right, raise, &flag) ? CompareSign(DoubleToInt32Trunc(left->real), flag) : 1;
    case Pair(VALUE_STRING, VALUE_BOOL):
        return ParseBoolSide(left, raise, &flag) ? CompareSign(flag, DoubleToInt32Trunc(right->real)) : 1;
    default:
        return 1;
    }
}

} // namespace

int32_t CompareValues(const ScriptValue* left, const ScriptValue* right, double epsilon, bool raise)
{
    const uint32_t leftKind = ValueKindOf(left);
    const uint32_t rightKind = ValueKindOf(right);
    // The answer for pairs with no comparison of their own: a number against an array gives -1,
    // the array against the number 1.
    const int32_t otherPair = leftKind == VALUE_NUMBER ? -1 : 1;
    if (leftKind > kLastKind || rightKind > kLastKind)
        return otherPair;
    switch (const uint32_t pair = Pair(leftKind, rightKind)) {
    case Pair(VALUE_NUMBER, VALUE_NUMBER):
    case Pair(VALUE_NUMBER, VALUE_BOOL):
    case Pair(VALUE_BOOL, VALUE_NUMBER):
    case Pair(VALUE_BOOL, VALUE_BOOL):
        // Bools share the real field with numbers, so all four pairs use the tolerance.
        return CompareReals(left->real, right->real, epsilon);
    case Pair(VALUE_NUMBER, VALUE_INT32):
        return CompareAsFloats(left->real, right->v32, epsilon);
    case Pair(VALUE_INT32, VALUE_NUMBER):
        return CompareAsFloats(left->v32, right->real, epsilon);
    case Pair(VALUE_NUMBER, VALUE_INT64):
    case Pair(VALUE_BOOL, VALUE_INT64):
        // Here the number is truncated and epsilon plays no part: 2.9 equals an int64 2, though
        // against an int32 2 it compares greater under a small epsilon. NaN truncates to
        // INT64_MIN.
        return CompareSign(DoubleToInt64Trunc(left->real), right->v64);
    case Pair(VALUE_INT64, VALUE_NUMBER):
    case Pair(VALUE_INT64, VALUE_BOOL):
        return CompareSign(left->v64, DoubleToInt64Trunc(right->real));
    case Pair(VALUE_BOOL, VALUE_INT32):
        return CompareSign(DoubleToInt32Trunc(left->real), right->v32);
    case Pair(VALUE_INT32, VALUE_BOOL):
        return CompareSign(left->v32, DoubleToInt32Trunc(right->real));
    case Pair(VALUE_INT32, VALUE_INT32):
        return CompareSign(left->v32, right->v32);
    case Pair(VALUE_INT32, VALUE_INT64):
        return CompareSign(static_cast<int64_t>(left->v32), right->v64);
    case Pair(VALUE_INT64, VALUE_INT32):
        return CompareSign(left->v64, static_cast<int64_t>(right->v32));
    case Pair(VALUE_INT64, VALUE_INT64):
        return CompareSign(left->v64, right->v64);
    case Pair(VALUE_STRING, VALUE_STRING):
        return CompareStrings(left, right);
    case Pair(VALUE_ARRAY, VALUE_ARRAY):
        // Arrays are equal only as the same object; contents are not compared, and two null arrays
        // are unequal.
        return left->arr && left->arr == right->arr ? 0 : 1;
    case Pair(VALUE_PTR, VALUE_PTR):
        return ComparePointers(left, right);
    case Pair(VALUE_UNDEFINED, VALUE_UNDEFINED):
        return 0;
    case Pair(VALUE_NUMBER, VALUE_STRING):
    case Pair(VALUE_STRING, VALUE_NUMBER):
    case Pair(VALUE_INT32, VALUE_STRING):
    case Pair(VALUE_STRING, VALUE_INT32):
    case Pair(VALUE_INT64, VALUE_STRING):
    case Pair(VALUE_STRING, VALUE_INT64):
    case Pair(VALUE_BOOL, VALUE_STRING):
    case Pair(VALUE_STRING, VALUE_BOOL):
        return CompareWithString(left, right, pair, raise);
    default:
        return otherPair;
    }
}

// CompareValues does not read this; a caller wanting this tolerance must pass it as epsilon.
double g_MathEpsilon = kDefaultMathEpsilon;
