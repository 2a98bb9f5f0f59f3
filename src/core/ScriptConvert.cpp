// Conversions by the script rules. Number text takes the shortest round-trip digits
// from double-conversion and lays them out itself; the number reader accepts the
// standard's decimal forms strictly, whatever the process locale.
#include "ScriptConvert.h"

#include "DoubleToInteger.h"
#include "JSWhiteSpace.h"

#include <double-conversion/double-conversion.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using double_conversion::DoubleToStringConverter;
using double_conversion::StringToDoubleConverter;

// Converts script values between kinds. Text becomes a number through JS_StringToNumber, which
// skips white space, lets ReadNumber take one literal and rejects leftovers; a number becomes text
// through JS_NumberToText, which gets digits and a point position and lays them out. The F_JS_
// functions switch on the value's kind and turn an object into a primitive first, then convert
// that by calling themselves. The integer conversions all start from NumberOf. A status other than
// kConvertDone is passed up by those that return one.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The terminating zero is no digit, so the scan cannot run past the end of the text.
const char* SkipDigits(const char* p)
{
    while (IsDigit(*p))
        ++p;
    return p;
}

// The end of the decimal literal that starts at p (after its sign), or null when
// there is none: digits [. digits] | . digits, then an optional complete exponent.
const char* ScanUnsignedDecimal(const char* p)
{
    const char* integerEnd = SkipDigits(p);
    // Digits on either side of the point are enough: "5." and ".5" are literals, "." alone is not.
    bool digits = integerEnd != p;
    const char* end = integerEnd;
    if (*end == '.') {
        const char* fractionEnd = SkipDigits(end + 1);
        digits = digits || fractionEnd != end + 1;
        end = fractionEnd;
    }
    if (!digits)
        return nullptr;
    if (*end == 'e' || *end == 'E') {
        const char* exponent = end + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        // An exponent without digits is left out of the literal: for "1e+" the end stays after the
        // 1, and JS_StringToNumber then answers NaN because of the leftover "e+".
        if (IsDigit(*exponent))
            end = SkipDigits(exponent);
    }
    return end;
}

double ReadDecimal(const char* start, const char* end)
{
    static const StringToDoubleConverter converter(StringToDoubleConverter::NO_FLAGS, 0.0, RuntimeNaN(), nullptr,
                                                   nullptr);
    int processed = 0;
    return converter.StringToDouble(start, static_cast<int>(end - start), &processed);
}

// "0x" and what follows; *end is left after the digits. Digits wrap in 32 bits and
// the word is read as signed.
double ReadHex(const char* p, const char** end)
{
    // *end stays untouched for a bare "0x", which the caller also reads as no number.
    if (HexDigit(*p) < 0)
        return RuntimeNaN();
    // Unsigned arithmetic makes the overflow a defined wrap: "0x100000001" gives 1, and
    // "0xFFFFFFFF" gives -1 once read as signed.
    uint32_t word = 0;
    for (; HexDigit(*p) >= 0; ++p)
        word = word * 16u + static_cast<uint32_t>(HexDigit(*p));
    *end = p;
    return static_cast<double>(static_cast<int32_t>(word));
}

// The number at p (no white space before it) and its end; NaN when there is none.
double ReadNumber(const char* p, const char** end)
{
    // Only an unsigned prefix gets here as hexadecimal. "-0x10" goes on to the decimal scan, which
    // stops after the 0, so the "x10" left over makes the whole text NaN.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return ReadHex(p + 2, end);
    static const struct {
        const char* text;
        double value;
    } kInfinities[] = {
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"+Infinity", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& infinity : kInfinities) {
        const size_t length = std::strlen(infinity.text);
        // Only the beginning is compared; text after the word is for the caller to reject through
        // *end.
        if (std::strncmp(p, infinity.text, length) == 0) {
            *end = p + length;
            return infinity.value;
        }
    }
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    const char* numberEnd = ScanUnsignedDecimal(digits);
    if (!numberEnd)
        return RuntimeNaN();
    *end = numberEnd;
    const double magnitude = ReadDecimal(digits, numberEnd);
    // The sign is applied after reading, so "-0" keeps its negative zero.
    return *p == '-' ? -magnitude : magnitude;
}

// Overwrites result without releasing anything it held before.
void StoreNumber(ScriptValue* result, double number)
{
    result->real = number;
    result->flags = 0;
    result->kind = VALUE_NUMBER;
}

// Booleans keep their value in real as well, so they take the default branch. A 64-bit integer
// beyond 2^53 may be rounded to the nearest double.
double NumericPayload(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return static_cast<double>(value->v64);
    default:
        return value->real;
    }
}

// Returns the position after the copied characters and writes no terminator; JS_NumberToText adds
// that once at the end.
int AppendChars(char* out, int at, const char* text, int count)
{
    std::memcpy(out + at, text, static_cast<size_t>(count));
    return at + count;
}

int AppendZeros(char* out, int at, int count)
{
    std::memset(out + at, '0', static_cast<size_t>(count));
    return at + count;
}

// Lays out k digits with point position n (the value is 0.digits x 10^n).
int LayOutDigits(char* out, int at, const char* digits, int k, int n)
{
    // Exponent form is for long runs of zeros. 1e20 has k = 1 and n = 21 and is written out; 1e21
    // has n = 22, above k + 20, and becomes "1e+21". At the small end 1e-6 has n = -5 and stays
    // "0.000001", while 1e-7 becomes "1e-7". The upper bound moves with the digit count.
    if (n < -5 || n > k + 20) {
        out[at++] = digits[0];
        if (k > 1) {
            out[at++] = '.';
            at = AppendChars(out, at, digits + 1, k - 1);
        }
        out[at++] = 'e';
        // The exponent counts from the first digit, one place left of the point position, hence n
        // - 1.
        out[at++] = n - 1 >= 0 ? '+' : '-';
        const std::string exponent = std::to_string(std::abs(n - 1));
        return AppendChars(out, at, exponent.c_str(), static_cast<int>(exponent.size()));
    }
    // The point stands before all digits: 0.05 is the digit 5 with n = -1, so one zero goes
    // between "0." and the 5.
    if (n <= 0) {
        at = AppendChars(out, at, "0.", 2);
        at = AppendZeros(out, at, -n);
        return AppendChars(out, at, digits, k);
    }
    // A whole number: 1500 is the digits 15 with n = 4, so two zeros follow them.
    if (n >= k) {
        at = AppendChars(out, at, digits, k);
        return AppendZeros(out, at, n - k);
    }
    // The point falls inside the digits: 12.5 is 125 with n = 2.
    at = AppendChars(out, at, digits, n);
    out[at++] = '.';
    return AppendChars(out, at, digits + n, k - n);
}

int32_t PrimitiveOfObject(ScriptValue* primitive, const ScriptValue* object, int32_t hint)
{
    // Gives the temporary a defined kind first, so that the callers can release it whatever status
    // comes back.
    SetUndefined(primitive);
    return Value_ObjectToPrimitive(primitive, object, hint);
}

void ReleaseTemporary(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

// ToNumber into a temporary number (0 for kinds ToNumber leaves alone).
int32_t NumberOf(const ScriptValue* value, double* number)
{
    ScriptValue temporary;
    // F_JS_ToNumber writes nothing for a kind it does not know or an object that fails to convert;
    // the preset 0 is what is read then.
    SetReal(&temporary, 0.0);
    const int32_t status = F_JS_ToNumber(&temporary, value);
    *number = temporary.real;
    ReleaseTemporary(&temporary);
    return status;
}

// The low 32 bits of the 64-bit truncation; NaN, infinities and magnitudes of 2^63
// or more give 0.
uint32_t LowWordOf(double number)
{
    if (!std::isfinite(number))
        return 0;
    // Going through 64 bits keeps the wrap modulo 2^32: 4294967297 gives 1, and -1 gives
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Trunc(number)));
}

} // namespace

double RuntimeNaN()
{
    return DoubleFromBits(kRuntimeNaNBits);
}

bool JS_ToBoolean(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        // NaN needs its own test because it compares unequal to 0.
        return !(value->real == 0.0 || std::isnan(value->real));
    case VALUE_INT32:
        return value->v32 != 0;
    case VALUE_INT64:
        return value->v64 != 0;
    case VALUE_STRING:
        // Only null or empty text is false; "0" and "false" are true.
        return ValueStringText(value) && *ValueStringText(value);
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return false;
    case VALUE_OBJECT:
        return true;
    case VALUE_BOOL:
        return value->real != 0.0;
    default:
        Value_RaiseError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(ValueKindOf(value)));
        return false;
    }
}

// Null, empty and blank texts give 0. Otherwise exactly one literal may stand between optional
// white space: " 12 " gives 12, "12a" gives NaN.
double JS_StringToNumber(const char* text)
{
    if (!text)
        return 0.0;
    const char* p = JS_SkipWhiteSpace(text);
    if (*p == '\0')
        return 0.0;
    // Starting end at p is how a failed read shows: ReadNumber moves it only when it found a
    // number.
    const char* end = p;
    const double number = ReadNumber(p, &end);
    if (end == p || *JS_SkipWhiteSpace(end) != '\0')
        return RuntimeNaN();
    return number;
}

int32_t F_JS_ToNumber(ScriptValue* result, const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
        StoreNumber(result, NumericPayload(value));
        return kConvertDone;
    case VALUE_NULL:
        StoreNumber(result, 0.0);
        return kConvertDone;
    case VALUE_UNDEFINED:
        SetRuntimeNaN(result);
        return kConvertDone;
    case VALUE_STRING:
        StoreNumber(result, JS_StringToNumber(ValueStringText(value)));
        return kConvertDone;
    case VALUE_OBJECT: {
        ScriptValue primitive;
        int32_t status = PrimitiveOfObject(&primitive, value, kHintNumber);
        // result is written only once the object has yielded a primitive; on any other status it
        // keeps what it held.
        if (status == kConvertDone)
            status = F_JS_ToNumber(result, &primitive);
        ReleaseTemporary(&primitive);
        return status;
    }
    default:
        return kConvertDone;
    }
}

// Returns the length without the terminator. The buffer must hold the longest layout;
// F_JS_ToString passes one of kNumberTextSize.
int JS_NumberToText(double number, char* buffer)
{
    int length;
    if (std::isnan(number))
        length = AppendChars(buffer, 0, "NaN", 3);
    else if (std::isinf(number))
        length = number > 0 ? AppendChars(buffer, 0, "Infinity", 8) : AppendChars(buffer, 0, "-Infinity", 9);
    else if (number == 0.0)
        length = AppendChars(buffer, 0, "0", 1);
    else {
        char digits[DoubleToStringConverter::kBase10MaximalLength + 1];
        bool negative = false;
        int k = 0;
        int n = 0;
        // SHORTEST ignores the requested digit count, so 0 is passed. The digits come without sign
        // or point: -0.001 gives "1" with negative set, k = 1 and n = -2.
        DoubleToStringConverter::DoubleToAscii(number, DoubleToStringConverter::SHORTEST, 0, digits, sizeof digits,
                                               &negative, &k, &n);
        length = 0;
        if (negative)
            buffer[length++] = '-';
        length = LayOutDigits(buffer, length, digits, k, n);
    }
    buffer[length] = '\0';
    return length;
}

int32_t F_JS_ToString(ScriptValue* result, const ScriptValue* value)
{
    // If an object fails to convert, result stays unset, since the recursive call below is then
    // skipped.
    SetUnset(result);
    char text[kNumberTextSize];
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
        JS_NumberToText(NumericPayload(value), text);
        MakeStringValue(result, text);
        return kConvertDone;
    case VALUE_STRING:
        CopyValue(result, value);
        return kConvertDone;
    case VALUE_UNDEFINED:
        MakeStringValue(result, "undefined");
        return kConvertDone;
    case VALUE_NULL:
        MakeStringValue(result, "null");
        return kConvertDone;
    case VALUE_BOOL:
        MakeStringValue(result, value->real != 0.0 ? "true" : "false");
        return kConvertDone;
    case VALUE_OBJECT: {
        ScriptValue primitive;
        int32_t status = PrimitiveOfObject(&primitive, value, kHintString);
        if (status == kConvertDone)
            status = F_JS_ToString(result, &primitive);
        ReleaseTemporary(&primitive);
        return status;
    }
    default:
        MakeStringValue(result, "[[unknown]]");
        return kConvertDone;
    }
}

int32_t F_JS_ToInt32(ScriptValue* result, const ScriptValue* value)
{
    double number;
    const int32_t status = NumberOf(value, &number);
    if (status != kConvertDone)
        return status;
    const uint32_t word = LowWordOf(number);
    // Words from 2^31 up stand for negatives: 4294967295 minus 2^32 gives -1. Doing this in
    // doubles avoids a signed cast.
    StoreNumber(result, word >= 0x80000000u ? static_cast<double>(word) - 4294967296.0 : static_cast<double>(word));
    return kConvertDone;
}

// Shares the low word with F_JS_ToInt32 but keeps it unsigned, so -1 becomes 4294967295.
int32_t F_JS_ToUint32(ScriptValue* result, const ScriptValue* value)
{
    double number;
    const int32_t status = NumberOf(value, &number);
    if (status != kConvertDone)
        return status;
    StoreNumber(result, static_cast<double>(LowWordOf(number)));
    return kConvertDone;
}

double F_JS_ToInteger(const ScriptValue* value)
{
    double number;
    NumberOf(value, &number);
    if (std::isnan(number))
        return 0.0;
    // Infinities pass through, and a zero keeps its sign.
    if (std::isinf(number) || number == 0.0)
        return number;
    // Rounds toward zero by flooring the magnitude: -3.7 gives -3, where a plain floor would give
    // -4.
    return number < 0 ? -std::floor(-number) : std::floor(number);
}

bool JS_IsPrimitive(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
        return true;
    default:
        return false;
    }
}

bool JS_KindsDiffer(uint32_t kindA, uint32_t kindB)
{
    const auto numeric = [](uint32_t kind) {
        return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
    };
    // Flag bits above the kind are masked off first, so they cannot make equal kinds differ.
    // Numbers, both integer kinds and booleans count as one kind; undefined and null differ from
    // each other.
    kindA &= kValueKindMask;
    kindB &= kValueKindMask;
    return !(kindA == kindB || (numeric(kindA) && numeric(kindB)));
}
