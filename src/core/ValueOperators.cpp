// In-place arithmetic on values by the left operand's kind, the wrappers that
// return a new value, string repetition and the type error they share.
#include "ValueOperators.h"

#include "DoubleToInteger.h"
#include "IntegerArithmetic.h"
#include "MemoryManager.h"
#include "ScriptValue.h"
#include "TextBuffer.h"
#include "ValueConvert.h"
#include "ValueText.h"

#include <cstring>

namespace {

// The longest text a string holder can count.
constexpr uint64_t kMaxStringBytes = 0x7FFFFFFEu;

// The test is a shortcut for the common kind. Other kinds go through ValueToReal, so a string is
// parsed, while undefined or an array raises an error and counts as 0.0.
double RightAsReal(const ScriptValue* right)
{
    return ValueKindOf(right) == VALUE_NUMBER ? right->real : ValueToReal(right);
}

// Kind changes keep the flags word (the property attributes of a slot value).
void BecomeNumber(ScriptValue* value, double real)
{
    value->real = real;
    value->kind = VALUE_NUMBER;
}

// Like BecomeNumber, this overwrites the payload without releasing it, so it fits only values that
// own nothing or were freed just before.
void BecomeInt64(ScriptValue* value, int64_t number)
{
    value->v64 = number;
    value->kind = VALUE_INT64;
}

// A string left operand turns into the number its text parses to.
void StringBecomesNumber(ScriptValue* value)
{
    // The text must be parsed before the payload is freed, since the number is read from it.
    const double real = ValueToReal(value);
    FreeValuePayload(value);
    BecomeNumber(value, real);
}

void JoinStrings(ScriptValue* left, const ScriptValue* right)
{
    // The joined text is complete before left is assigned, so left and right may be the same
    // value: "ab" added to itself gives "abab". The temporary buffer belongs to this function and
    // is freed here.
    char* joined = ConcatStrings(ValueStringText(left), ValueStringText(right));
    AssignCString(left, joined);
    MEM_FREE(joined);
}

// Callers leave the left operand as it was after raising this. The cast makes the argument match
// %lld where int64_t is a plain long.
void RaiseDivideByZero(int64_t dividend)
{
    Value_RaiseError("integer division by zero (%lld / 0)", static_cast<long long>(dividend));
}

// The right kind decides the result's kind: int32 keeps int32, int64 widens the result to int64,
// and the rest divide as reals. Only the integer branches check for zero.
void DivideInt32(ScriptValue* left, const ScriptValue* right, uint32_t rightKind)
{
    if (rightKind == VALUE_INT32) {
        if (right->v32 == 0)
            RaiseDivideByZero(left->v32);
        else
            left->v32 = Int32DivWrap(left->v32, right->v32);
    } else if (rightKind == VALUE_INT64) {
        if (right->v64 == 0)
            RaiseDivideByZero(left->v32);
        else
            BecomeInt64(left, Int64DivWrap(left->v32, right->v64));
    } else {
        // int32 7 divided by the number 2 gives the number 3.5. A zero divisor here gives infinity
        // or NaN and raises no error.
        BecomeNumber(left, static_cast<double>(left->v32) / RightAsReal(right));
    }
}

void DivideInt64(ScriptValue* left, const ScriptValue* right, uint32_t rightKind)
{
    if (rightKind == VALUE_INT64 || rightKind == VALUE_INT32) {
        // An int32 divisor is widened first, so both integer kinds share one zero check and one
        // 64-bit division.
        const int64_t divisor = rightKind == VALUE_INT64 ? right->v64 : right->v32;
        if (divisor == 0)
            RaiseDivideByZero(left->v64);
        else
            left->v64 = Int64DivWrap(left->v64, divisor);
    } else if (rightKind == VALUE_PTR) {
        BinaryOpTypeError("/=", left, right);
    } else {
        BecomeNumber(left, static_cast<double>(left->v64) / RightAsReal(right));
    }
}

// Two int32 operands give an int32 even when the product does not fit; only an int64 on the right
// widens the result. For example, int32 3 times int64 4 is int64 12, and int32 3 times 2.5 is the
// number 7.5.
void MultiplyInt32(ScriptValue* left, const ScriptValue* right, uint32_t rightKind)
{
    if (rightKind == VALUE_INT32)
        left->v32 = Int32MulWrap(left->v32, right->v32);
    else if (rightKind == VALUE_INT64)
        BecomeInt64(left, Int64MulWrap(left->v32, right->v64));
    else
        BecomeNumber(left, static_cast<double>(left->v32) * RightAsReal(right));
}

void MultiplyInt64(ScriptValue* left, const ScriptValue* right, uint32_t rightKind)
{
    if (rightKind == VALUE_INT64)
        left->v64 = Int64MulWrap(left->v64, right->v64);
    else if (rightKind == VALUE_INT32)
        left->v64 = Int64MulWrap(left->v64, right->v32);
    else
        BecomeNumber(left, static_cast<double>(left->v64) * RightAsReal(right));
}

// Copies left into a temporary, applies the operator there and copies the outcome
// into result, so that left itself is never changed.
template <class Operator>
ScriptValue* ApplyToCopy(ScriptValue* result, const ScriptValue* left, Operator apply)
{
    ScriptValue temporary;
    CopyValue(&temporary, left);
    apply(&temporary);
    // result is written only after the operator has run, so both operands are read in full even if
    // result is one of them.
    CopyValue(result, &temporary);
    // The temporary holds its own payload, either from the copy or made by the operator, and it
    // must be released here once result has its copy.
    if (IsReleasingKind(temporary.kind))
        FreeValuePayload(&temporary);
    return result;
}

// Lets the variants that take a plain int or double reuse the operators that expect a value on the
// right.
ScriptValue NumberOf(double real)
{
    ScriptValue number;
    SetReal(&number, real);
    return number;
}

} // namespace

ScriptValue* AddAssignValue(ScriptValue* left, const ScriptValue* right)
{
    const uint32_t rightKind = ValueKindOf(right);
    switch (ValueKindOf(left)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // The kind is not changed, so a bool left operand stays a bool: true plus 1 holds 2.0
        // under VALUE_BOOL.
        left->real += RightAsReal(right);
        break;
    case VALUE_INT32:
        // Only a number on the right turns the result into a number: int32 1 plus 2.5 is 3.5.
        // Other kinds are converted to int32, so an int64 on the right is cut to its low 32 bits,
        // unlike in multiplication, where it widens the result.
        if (rightKind == VALUE_NUMBER)
            BecomeNumber(left, left->v32 + right->real);
        else
            left->v32 = Int32AddWrap(left->v32, ValueToInt32(right));
        break;
    case VALUE_INT64:
        if (rightKind == VALUE_NUMBER)
            BecomeNumber(left, static_cast<double>(left->v64) + right->real);
        else
            left->v64 = Int64AddWrap(left->v64, ValueToInt64(right));
        break;
    case VALUE_STRING:
        // Strings only join with strings; another right kind raises an error and left keeps its
        // text.
        if (rightKind == VALUE_STRING)
            JoinStrings(left, right);
        else
            Value_RaiseError("unable to add a number to string");
        break;
    default:
        BinaryOpTypeError("+=", left, right);
        break;
    }
    return left;
}

// These two test the whole kind word: a number that marks a data structure is refused.
ScriptValue* AddAssignInt(ScriptValue* left, int32_t n)
{
    switch (left->kind) {
    case VALUE_INT32:
        left->v32 = Int32AddWrap(left->v32, n);
        break;
    case VALUE_INT64:
        left->v64 = Int64AddWrap(left->v64, n);
        break;
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real += n;
        break;
    case VALUE_STRING:
        Value_RaiseError("unable to add a number to string");
        break;
    default: {
        // BinaryOpTypeError prints both operands as values, so the plain integer is wrapped for
        // the message and shows up with the number kind.
        const ScriptValue number = NumberOf(n);
        BinaryOpTypeError("+=", left, &number);
        break;
    }
    }
    return left;
}

ScriptValue* AddAssignReal(ScriptValue* left, double d)
{
    switch (left->kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real += d;
        break;
    // The sum is made in int32 and then stored as a number: int32 1 plus 2.5 gives 3.0.
    // AddAssignValue gives 3.5 for the same operands, so the two can not stand in for each other.
    case VALUE_INT32:
        // The addend is cut to an integer first: an int32 plus 2.5 adds 2.
        BecomeNumber(left, Int32AddWrap(left->v32, DoubleToInt32Trunc(d)));
        break;
    case VALUE_INT64:
        // Here the addend keeps its fraction: int64 1 plus 2.5 gives 3.5.
        BecomeNumber(left, static_cast<double>(left->v64) + d);
        break;
    case VALUE_STRING:
        Value_RaiseError("unable to add a number to string");
        break;
    default: {
        const ScriptValue number = NumberOf(d);
        BinaryOpTypeError("+=", left, &number);
        break;
    }
    }
    return left;
}

ScriptValue* SubtractAssignValue(ScriptValue* left, const ScriptValue* right)
{
    const uint32_t rightKind = ValueKindOf(right);
    switch (ValueKindOf(left)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real -= RightAsReal(right);
        break;
    case VALUE_STRING:
        // Subtraction has no meaning for text, so "10" minus 3 gives the number 7. The conversion
        // comes before right is read; if both are the same value, right is then already a number
        // and the result is 0 for finite numbers.
        StringBecomesNumber(left);
        left->real -= RightAsReal(right);
        break;
    case VALUE_INT32:
        // Same rule as in addition: int32 5 minus the number 1.5 is 3.5, while other right kinds
        // are converted to int32 and the result stays int32.
        if (rightKind == VALUE_NUMBER)
            BecomeNumber(left, left->v32 - right->real);
        else
            left->v32 = Int32SubWrap(left->v32, ValueToInt32(right));
        break;
    case VALUE_INT64:
        if (rightKind == VALUE_NUMBER)
            BecomeNumber(left, static_cast<double>(left->v64) - right->real);
        else
            left->v64 = Int64SubWrap(left->v64, ValueToInt64(right));
        break;
    default:
        BinaryOpTypeError("-=", left, right);
        break;
    }
    return left;
}

ScriptValue* MultiplyAssignValue(ScriptValue* left, const ScriptValue* right)
{
    const uint32_t leftKind = ValueKindOf(left);
    const uint32_t rightKind = ValueKindOf(right);
    const bool numericLeft = leftKind == VALUE_NUMBER || leftKind == VALUE_INT32 || leftKind == VALUE_INT64 ||
                             leftKind == VALUE_BOOL;
    // Must come before the switch, whose branches would parse the string as a number. 3 times "ab"
    // gives "ababab", but "ab" times 3 has a string on the left and ends in the type error.
    if (numericLeft && rightKind == VALUE_STRING)
        return RepeatString(left, right);
    switch (leftKind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real *= RightAsReal(right);
        break;
    case VALUE_INT32:
        MultiplyInt32(left, right, rightKind);
        break;
    case VALUE_INT64:
        MultiplyInt64(left, right, rightKind);
        break;
    default:
        BinaryOpTypeError("*=", left, right);
        break;
    }
    return left;
}

ScriptValue* DivideAssignValue(ScriptValue* left, const ScriptValue* right)
{
    const uint32_t rightKind = ValueKindOf(right);
    switch (ValueKindOf(left)) {
    case VALUE_INT32:
        DivideInt32(left, right, rightKind);
        break;
    case VALUE_INT64:
        DivideInt64(left, right, rightKind);
        break;
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // A pointer would otherwise convert to its address in RightAsReal and divide without
        // complaint.
        if (rightKind == VALUE_PTR)
            BinaryOpTypeError("/=", left, right);
        else
            left->real /= RightAsReal(right);
        break;
    case VALUE_STRING:
        // Text is divided as a real: "7" divided by 2 gives 3.5, and a zero divisor raises no
        // division error.
        StringBecomesNumber(left);
        left->real /= RightAsReal(right);
        break;
    default:
        BinaryOpTypeError("/=", left, right);
        break;
    }
    return left;
}

// Renders both operands, raises the error and changes neither. Value_RaiseError cuts the message
// at 1023 bytes, so a very long left text can push the right operand out of it.
void BinaryOpTypeError(const char* operatorText, const ScriptValue* left, const ScriptValue* right)
{
    TextBuffer leftText;
    TextBuffer rightText;
    AppendValueText(&leftText, left);
    AppendValueText(&rightText, right);
    Value_RaiseError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", operatorText,
                     leftText.data ? leftText.data : "", static_cast<int>(ValueKindOf(left)),
                     rightText.data ? rightText.data : "", static_cast<int>(ValueKindOf(right)));
    TextBuffer_Free(&leftText);
    TextBuffer_Free(&rightText);
}

ScriptValue* RepeatString(ScriptValue* left, const ScriptValue* right)
{
    // The count has to be taken before left is overwritten with the string. A fraction is dropped,
    // so 2.9 repeats twice.
    const int32_t count = ValueToInt32(left);
    const char* text = ValueStringText(right);
    const size_t length = text ? std::strlen(text) : 0;
    // Zero, negative counts and empty or missing text all give an empty string; past this point
    // both factors are at least 1.
    if (count < 1 || length == 0) {
        AssignCString(left, "");
        return left;
    }
    // Multiplied in 64 bits so that the limit test sees the true size: 70000 copies of 70000 bytes
    // make 4900000000, which would wrap in 32 bits and could pass the test.
    const uint64_t total = static_cast<uint64_t>(count) * length;
    if (total > kMaxStringBytes) {
        Value_RaiseError("unable to repeat a string of %zu bytes %d times: the result is too long", length, count);
        return left;
    }
    // The limit test above guarantees that the total fits the int32 cast.
    auto* repeated = new RefString(static_cast<int32_t>(total));
    // Copy i starts at i times length, so three copies of "ab" go to offsets 0, 2 and 4.
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(repeated->text + static_cast<size_t>(i) * length, text, length);
    // Released only after the copying, because text would point into left's own payload if left
    // and right were the same string.
    if (IsReleasingKind(left->kind))
        FreeValuePayload(left);
    // left takes over the new holder without a further count. The flags word is cleared here,
    // whereas BecomeNumber and BecomeInt64 keep it.
    left->str = repeated;
    left->flags = 0;
    left->kind = VALUE_STRING;
    return left;
}

ScriptValue* AddValues(ScriptValue* result, const ScriptValue* left, const ScriptValue* right)
{
    return ApplyToCopy(result, left, [right](ScriptValue* copy) { AddAssignValue(copy, right); });
}

// Uses AddAssignInt, so an integer left operand keeps its kind: int32 5 plus 2 is int32 7.
ScriptValue* AddValueInt(ScriptValue* result, const ScriptValue* left, int32_t n)
{
    return ApplyToCopy(result, left, [n](ScriptValue* copy) { AddAssignInt(copy, n); });
}

// Follows AddAssignReal, including its cut for int32: int32 1 plus -2.5 adds -2 and gives -1.0.
ScriptValue* AddValueReal(ScriptValue* result, const ScriptValue* left, double d)
{
    return ApplyToCopy(result, left, [d](ScriptValue* copy) { AddAssignReal(copy, d); });
}

ScriptValue* SubtractValues(ScriptValue* result, const ScriptValue* left, const ScriptValue* right)
{
    return ApplyToCopy(result, left, [right](ScriptValue* copy) { SubtractAssignValue(copy, right); });
}

// The integer is wrapped as a number, so the result is a number even for an integer left operand:
// int32 5 minus 2 gives 3.0, not an int32 as AddValueInt would.
ScriptValue* SubtractValueInt(ScriptValue* result, const ScriptValue* left, int32_t n)
{
    const ScriptValue number = NumberOf(n);
    return SubtractValues(result, left, &number);
}

// The fraction is kept for int32 too: int32 1 minus 2.5 gives -1.5, so this is not the same as
// AddValueReal with the sign turned round.
ScriptValue* SubtractValueReal(ScriptValue* result, const ScriptValue* left, double d)
{
    const ScriptValue number = NumberOf(d);
    return SubtractValues(result, left, &number);
}

ScriptValue* MultiplyValues(ScriptValue* result, const ScriptValue* left, const ScriptValue* right)
{
    return ApplyToCopy(result, left, [right](ScriptValue* copy) { MultiplyAssignValue(copy, right); });
}

// Integer operands leave the integer kinds here: int32 4 times 3 takes the real branch of
// MultiplyInt32 and gives the number 12.0.
ScriptValue* MultiplyValueInt(ScriptValue* result, const ScriptValue* left, int32_t n)
{
    const ScriptValue number = NumberOf(n);
    return MultiplyValues(result, left, &number);
}

// The right operand is a number and never a string, so no repetition can happen, and a string left
// operand ends in the type error.
ScriptValue* MultiplyValueReal(ScriptValue* result, const ScriptValue* left, double d)
{
    const ScriptValue number = NumberOf(d);
    return MultiplyValues(result, left, &number);
}

// Divides as a real whatever the left kind: int32 7 by 2.0 gives 3.5, and a zero d does not reach
// the integer zero checks. The lambda may hold number by reference because ApplyToCopy runs it
// before returning.
ScriptValue* DivideValueReal(ScriptValue* result, const ScriptValue* left, double d)
{
    const ScriptValue number = NumberOf(d);
    return ApplyToCopy(result, left, [&number](ScriptValue* copy) { DivideAssignValue(copy, &number); });
}
