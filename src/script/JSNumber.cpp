// Number.prototype with its six methods, and the Number constructor with its
// constants. The formatting methods write through printf formats; toString with
// a radix writes its digits itself.
#include "JSIntrinsics.h"

#include "DoubleToInteger.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "ScriptConvert.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Turns script numbers into text and builds the objects that carry them. A Number object keeps its
// number in the own property "[[PrimitiveValue]]", written by the construct routine and read back
// by the prototype's methods through PrimitiveOf. Those methods check the object and their
// argument, raise an error and return when either is refused, and otherwise write a string or a
// real into result. JS_Number_Init has to run before a Number is constructed, since it creates the
// prototype that new objects link to.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Radix 2 sets the size: the largest double has 1024 binary digits before the point, and the
// smallest has 1074 after it, so either fits with sign, point and terminator.
constexpr int kRadixTextSize = 1280;
// The longest toFixed text is 43 characters: a sign, 21 integer digits (x is below 1e21), the
// point and 20 decimals.
constexpr int kFixedTextSize = 256;

// Compares the text of the class name, so Number.prototype itself passes too: JS_Number_Init gives
// it the same class name.
bool IsNumberObject(const QZObjectBase* object)
{
    return object && object->className && std::strcmp(object->className, "Number") == 0;
}

// The stored number of a Number object; false when this is none.
bool PrimitiveOf(CInstance* self, double* x)
{
    QZObjectBase* object = JS_NativeThis(self);
    if (!object)
        return false;
    ScriptValue stored;
    // An own read, not a chain read: an object that merely inherits from Number.prototype does not
    // pick up the prototype's 0.
    JS_GetOwnProperty(object, &stored, "[[PrimitiveValue]]");
    if (IsUnsetValue(&stored))
        return false;
    ScriptValue number;
    SetReal(&number, 0);
    F_JS_ToNumber(&number, &stored);
    *x = number.real;
    return true;
}

void SetText(ScriptValue* result, const char* text) { MakeStringValue(result, text); }

void SetNumberText(ScriptValue* result, double x)
{
    char text[kNumberTextSize];
    JS_NumberToText(x, text);
    MakeStringValue(result, text);
}

// An explicit undefined counts as no argument, so the caller falls back to its default.
bool ArgumentGiven(int32_t count, ScriptValue* arguments)
{
    return count > 0 && ValueKindOf(&arguments[0]) != VALUE_UNDEFINED;
}

// Appends the digits of n (integral, not negative) at text[length]; answers the new length.
int Number_IntegerDigits(double n, char* text, int length, int radix)
{
    // Room for the 1024 digits that the largest double needs in radix 2.
    char reversed[1100];
    int count = 0;
    // Digits come out lowest first and are reversed below: 255 in radix 16 gives 15, then 15, so
    // "ff". Zero yields no digits at all, so the caller writes the "0" itself.
    while (n > 0 && count < static_cast<int>(sizeof reversed)) {
        reversed[count++] = kDigits[static_cast<int>(std::fmod(n, radix))];
        n = std::floor(n / radix);
    }
    while (count > 0 && length < kRadixTextSize - 1)
        text[length++] = reversed[--count];
    return length;
}

// Appends the digits of a fraction 0 < f < 1 at text[length]. A fraction with no
// finite expansion in the radix would never reach zero: the digits stop where
// the text is full.
int Number_FractionDigits(double f, char* text, int length, int radix)
{
    // Each step moves one digit in front of the point: 0.625 in radix 2 gives 1, 0, 1 and ends
    // with f at 0. The limit keeps the last byte for the terminator.
    while (f > 0 && length < kRadixTextSize - 1) {
        const double product = f * radix;
        const double digit = std::floor(product);
        text[length++] = kDigits[static_cast<int>(digit)];
        f = product - digit;
    }
    return length;
}

void NumberToString(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    double x = 0;
    if (!IsNumberObject(JS_NativeThis(self)) || !PrimitiveOf(self, &x)) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    double radix = 10;
    if (count == 1 && ValueKindOf(&arguments[0]) != VALUE_UNDEFINED)
        radix = F_JS_ToInteger(&arguments[0]);
    if (radix == 10) {
        SetNumberText(result, x);
        return;
    }
    // Written as a negated range so that a NaN radix would be refused too.
    if (!(radix >= 2 && radix <= 36)) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // These have no digits to produce: the remainder of an infinity is NaN, which cannot index
    // kDigits.
    if (std::isnan(x) || std::isinf(x)) {
        SetNumberText(result, x);
        return;
    }
    const int r = static_cast<int>(radix);
    char text[kRadixTextSize] = {};
    int length = 0;
    if (x < 0)
        text[length++] = '-';
    double integral = 0;
    // Splitting the absolute value keeps both parts non-negative, as the digit helpers require.
    // For -10.5 in radix 2 the sign is already written, 10 gives "1010" and 0.5 gives "1", so the
    // text is "-1010.1".
    const double fraction = std::modf(std::fabs(x), &integral);
    if (integral == 0)
        text[length++] = '0';
    else
        length = Number_IntegerDigits(integral, text, length, r);
    if (fraction != 0) {
        text[length++] = '.';
        length = Number_FractionDigits(fraction, text, length, r);
    }
    text[length] = '\0';
    SetText(result, text);
}

void NumberToLocaleString(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    double x = 0;
    if (!IsNumberObject(JS_NativeThis(self)) || !PrimitiveOf(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetNumberText(result, x);
}

void NumberValueOf(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue*)
{
    double x = 0;
    if (!IsNumberObject(JS_NativeThis(self)) || !PrimitiveOf(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    SetReal(result, x);
}

// The formatting methods read the stored number without a class test; an object
// without one is refused as valueOf refuses it.
bool FormattedNumber(CInstance* self, double* x)
{
    if (PrimitiveOf(self, x))
        return true;
    JS_ThrowTypeError("NoMessage");
    return false;
}

void NumberToFixed(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    // The digit count is checked before the object, so a bad count raises the RangeError even when
    // self holds no number.
    const double digits = count > 0 ? F_JS_ToInteger(&arguments[0]) : 0;
    if (!(digits >= 0 && digits <= 20)) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    double x = 0;
    if (!FormattedNumber(self, &x))
        return;
    // NaN needs its own test because it fails every ordered comparison. Infinities pass the
    // magnitude test and so get the runtime's number text instead of printf's.
    if (std::isnan(x) || std::fabs(x) >= 1e21) {
        SetNumberText(result, x);
        return;
    }
    char text[kFixedTextSize] = {};
    // 1.5 with two digits becomes "1.50".
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(digits), x);
    SetText(result, text);
}

void NumberToExponential(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    // Without an argument five decimals are written: 12345 gives "1.23450e+04", while an argument
    // of 2 gives "1.23e+04".
    double digits = 5;
    if (ArgumentGiven(count, arguments)) {
        digits = F_JS_ToInteger(&arguments[0]);
        if (!(digits >= 0 && digits <= 20)) {
            JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
            return;
        }
    }
    double x = 0;
    if (!FormattedNumber(self, &x))
        return;
    // Handled here because the spelling printf uses for NaN depends on the C library.
    if (std::isnan(x)) {
        SetText(result, "NaN");
        return;
    }
    char text[kFixedTextSize] = {};
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(digits), x);
    SetText(result, text);
}

void NumberToPrecision(ScriptValue* result, CInstance* self, CInstance*, int32_t count, ScriptValue* arguments)
{
    double x = 0;
    // With no precision the number gets the same text as toString in radix 10. FormattedNumber has
    // already raised the error when it answers false.
    if (!ArgumentGiven(count, arguments)) {
        if (FormattedNumber(self, &x))
            SetNumberText(result, x);
        return;
    }
    const double precision = F_JS_ToInteger(&arguments[0]);
    if (!(precision >= 1 && precision <= 20)) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (!FormattedNumber(self, &x))
        return;
    if (std::isnan(x)) {
        SetText(result, "NaN");
        return;
    }
    const int p = static_cast<int>(precision);
    char text[kFixedTextSize] = {};
    const int length = std::snprintf(text, sizeof text, "%.*g", p, x);
    // The g format drops trailing zeros, so a short whole number is printed again with decimals: 1
    // at precision 3 first gives "1" with length 1, then two decimals make it "1.00".
    if (length < p && !std::strchr(text, '.'))
        std::snprintf(text, sizeof text, "%.*f", p - length, x);
    SetText(result, text);
}

} // namespace

void JS_Number_Call(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (count == 0) {
        SetReal(result, 0);
        return;
    }
    ScriptValue number;
    SetReal(&number, 0);
    const int32_t status = F_JS_ToNumber(&number, &arguments[0]);
    // An exception is already pending, so raising the TypeError here would put a second one on top
    // of it.
    if (status == kConvertPending)
        return;
    if (status != kConvertDone) {
        JS_ThrowTypeError("Could not convert to a number");
        return;
    }
    SetReal(result, number.real);
}

void JS_Number_Construct(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    ScriptValue number;
    SetReal(&number, 0);
    // With no argument, or after a conversion that did not finish, the stored number is 0.
    if (count > 0 && F_JS_ToNumber(&number, &arguments[0]) != kConvertDone)
        SetReal(&number, 0);
    // Stops before any object is made when the conversion left an exception pending; result is not
    // written.
    if (JSException.pending)
        return;
    JS_NewObjectValue(result);
    QZObjectBase* object = result->obj;
    JS_SetPrototype(object, JSPrototypes.number);
    object->className = "Number";
    // Attributes 0 make the stored number read-only, hidden from enumeration and impossible to
    // delete through the default hooks.
    object->AddValue("[[PrimitiveValue]]", &number, 0);
}

void JS_Number_Init()
{
    QZObjectBase* prototype = JS_NewObject();
    prototype->className = "Number";
    // The prototype is a Number holding 0, so its own methods work on it:
    // Number.prototype.toString() gives "0".
    prototype->AddReal("[[PrimitiveValue]]", 0, 0);
    // JS_Number_Construct links each new object to this prototype.
    JSPrototypes.number = prototype;

    JS_DefineNativeMethod(prototype, "toString", &NumberToString, 0, kAttrHidden);
    JS_DefineNativeMethod(prototype, "toLocaleString", &NumberToLocaleString, 0, kAttrHidden);
    JS_DefineNativeMethod(prototype, "valueOf", &NumberValueOf, 0, kAttrHidden);
    JS_DefineNativeMethod(prototype, "toFixed", &NumberToFixed, 1, kAttrHidden);
    JS_DefineNativeMethod(prototype, "toExponential", &NumberToExponential, 1, kAttrHidden);
    JS_DefineNativeMethod(prototype, "toPrecision", &NumberToPrecision, 1, kAttrHidden);

    CScriptRef* constructor = JS_MakeConstructor(&JS_Number_Call, &JS_Number_Construct, 0, prototype);
    // Unlike the other constructors, Number's own prototype is Object.prototype.
    if (JSPrototypes.object)
        JS_SetPrototype(constructor, JSPrototypes.object);
    prototype->AddObject("constructor", constructor, 0);
    constructor->AddReal("MAX_VALUE", std::numeric_limits<double>::max(), 0);
    // The smallest positive subnormal, not the smallest normal value that numeric_limits::min
    // would give.
    constructor->AddReal("MIN_VALUE", std::numeric_limits<double>::denorm_min(), 0);
    ScriptValue nan;
    SetRuntimeNaN(&nan);
    constructor->AddValue("NaN", &nan, 0);
    constructor->AddReal("NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity(), 0);
    constructor->AddReal("POSITIVE_INFINITY", std::numeric_limits<double>::infinity(), 0);
    JS_DefineGlobal("Number", constructor, 0);
}
