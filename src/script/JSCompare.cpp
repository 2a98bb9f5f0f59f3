// Abstract and strict equality and the relational comparison.
#include "JSCompare.h"

#include "JSConvert.h"
#include "JSException.h"
#include "JSUtf16.h"
#include "QZObjectBase.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptConvert.h"

#include <cmath>
#include <cstring>

namespace {

bool IsNumberKind(uint32_t kind)
{
    return kind == VALUE_NUMBER;
}

bool IsStringKind(uint32_t kind)
{
    return kind == VALUE_STRING;
}

// Widens either integer kind to double. An int64 beyond 2^53 may be rounded.
double DoubleOf(const ScriptValue* value)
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

// Writes the payload only. JS_AbstractLessThan therefore sets the number kind before calling it,
// and JS_AbstractEquals leaves the kind to its caller.
void SetTruth(ScriptValue* result, bool truth)
{
    result->real = truth ? 1.0 : 0.0;
}

// Looks only at x's kind, so the caller must have established that y has the same one. Strings
// compare by bytes and objects by identity; a kind without a case is unequal even to itself.
bool SameKindEqual(const ScriptValue* x, const ScriptValue* y)
{
    switch (ValueKindOf(x)) {
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return x->real == y->real; // NaN never equal; +0 equals -0
    case VALUE_STRING:
        return std::strcmp(ValueStringOrEmpty(x), ValueStringOrEmpty(y)) == 0;
    case VALUE_OBJECT:
        return x->obj == y->obj;
    default:
        return false;
    }
}

enum class Side { left, right };

// Converts one operand and compares again with it in its place.
int32_t CompareConverted(ScriptValue* result, const ScriptValue* x, const ScriptValue* y, Side side, bool toNumber)
{
    ScriptValue converted;
    // Gives the temporary a defined kind before a path can release it.
    SetReal(&converted, 0);
    const ScriptValue* operand = side == Side::left ? x : y;
    const int32_t status = toNumber ? F_JS_ToNumber(&converted, operand)
                                    : F_JS_ToPrimitive(&converted, operand, kHintNumber);
    // Only kConvertFailed becomes a TypeError here. Another non-zero status goes back to the
    // caller as it is, with no second throw.
    if (status == kConvertFailed) {
        ReleaseValue(&converted);
        const char* sideText = side == Side::left ? "left" : "right";
        char message[96];
        std::snprintf(message, sizeof message, "Failed to convert %s-hand-side of == to a %s.", sideText,
                      toNumber ? "number" : "primitive");
        JS_ThrowTypeError(message);
        return 1;
    }
    if (status != kConvertDone) {
        ReleaseValue(&converted);
        return status;
    }
    // The converted value keeps its operand's side, so a later conversion still names the right
    // side in its message. For true == "1", the first pass turns true into 1, the second turns "1"
    // into 1, and the third compares two numbers.
    const int32_t answer = side == Side::left ? JS_AbstractEquals(result, &converted, y)
                                              : JS_AbstractEquals(result, x, &converted);
    ReleaseValue(&converted);
    return answer;
}

// The order of two texts by code point, a prefix first.
bool TextLess(const char* px, const char* py)
{
    const size_t lx = std::strlen(px);
    const size_t ly = std::strlen(py);
    // Covers equal texts as well as a longer x: "ab" < "ab" and "abc" < "ab" are both false.
    if (ly <= lx && std::strncmp(px, py, ly) == 0)
        return false;
    if (lx < ly && std::strncmp(px, py, lx) == 0)
        return true;
    // With both prefix cases gone, the texts differ before either one ends, so the loop is
    // expected to return at the first differing code point: "abc" < "abd" is decided by c against
    // d.
    UTF8Reader rx{px, 0};
    UTF8Reader ry{py, 0};
    for (;;) {
        const uint32_t cx = UTF8_ReadCodePoint(&rx);
        const uint32_t cy = UTF8_ReadCodePoint(&ry);
        if (cx == 0 || cy == 0)
            break;
        if (cx != cy)
            return cx < cy;
    }
    RaiseRuntimeError("I don't think we should get here...");
    return true;
}

} // namespace

int32_t JS_AbstractEquals(ScriptValue* result, const ScriptValue* x, const ScriptValue* y)
{
    const uint32_t kx = ValueKindOf(x);
    const uint32_t ky = ValueKindOf(y);
    if (kx == ky) {
        SetTruth(result, SameKindEqual(x, y));
        return 0;
    }
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        SetTruth(result, true);
        return 0;
    }
    if (IsNumberKind(kx) && IsStringKind(ky))
        return CompareConverted(result, x, y, Side::right, true);
    if (IsStringKind(kx) && IsNumberKind(ky))
        return CompareConverted(result, x, y, Side::left, true);
    // A boolean is turned into a number before objects are considered, so true == object becomes 1
    // == object, and only then is the object made primitive. With null == false, the boolean
    // becomes 0 and the null and number pair falls through to false.
    if (kx == VALUE_BOOL)
        return CompareConverted(result, x, y, Side::left, true);
    if (ky == VALUE_BOOL)
        return CompareConverted(result, x, y, Side::right, true);
    if ((IsNumberKind(kx) || IsStringKind(kx)) && ky == VALUE_OBJECT)
        return CompareConverted(result, x, y, Side::right, false);
    if (kx == VALUE_OBJECT && (IsNumberKind(ky) || IsStringKind(ky)))
        return CompareConverted(result, x, y, Side::left, false);
    SetTruth(result, false);
    return 0;
}

bool JS_StrictEquals(const ScriptValue* x, const ScriptValue* y)
{
    if (JS_KindsDiffer(x->kind & kValueKindMask, y->kind & kValueKindMask))
        return false;
    switch (ValueKindOf(x)) {
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return x->real == DoubleOf(y);
    case VALUE_STRING:
        return std::strcmp(ValueStringOrEmpty(x), ValueStringOrEmpty(y)) == 0;
    case VALUE_OBJECT:
        return x->obj == y->obj;
    default:
        return false;
    }
}

int32_t JS_AbstractLessThan(ScriptValue* result, const ScriptValue* x, const ScriptValue* y, bool leftFirst)
{
    // SetTruth leaves kind and flags alone, so they are set up front; the unordered case later
    // replaces them with undefined.
    result->kind = VALUE_NUMBER;
    result->flags = 0;
    ScriptValue px;
    ScriptValue py;
    // Both start as undefined so that the failure path can release the pair even when the second
    // conversion never ran.
    SetUndefined(&px);
    SetUndefined(&py);
    // Converting an object can run script, so the order is observable. A caller can work out a > b
    // as b < a with leftFirst false, and a is still converted first.
    int32_t status = leftFirst ? F_JS_ToPrimitive(&px, x, kHintNumber) : F_JS_ToPrimitive(&py, y, kHintNumber);
    if (status == kConvertDone)
        status = leftFirst ? F_JS_ToPrimitive(&py, y, kHintNumber) : F_JS_ToPrimitive(&px, x, kHintNumber);
    if (status != kConvertDone) {
        ReleaseValue(&px);
        ReleaseValue(&py);
        if (status == kConvertFailed)
            JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return status;
    }
    // Text order applies only when both are strings: "10" < "9" is true because 1 sorts before 9,
    // whereas "10" < 9 goes on to numbers and is false. The texts are read before px and py are
    // released.
    if (ValueKindOf(&px) == VALUE_STRING && ValueKindOf(&py) == VALUE_STRING) {
        SetTruth(result, TextLess(ValueStringOrEmpty(&px), ValueStringOrEmpty(&py)));
        ReleaseValue(&px);
        ReleaseValue(&py);
        return 0;
    }
    ScriptValue nx;
    ScriptValue ny;
    SetReal(&nx, 0);
    SetReal(&ny, 0);
    status = F_JS_ToNumber(&nx, &px);
    if (status == kConvertDone)
        status = F_JS_ToNumber(&ny, &py);
    ReleaseValue(&px);
    ReleaseValue(&py);
    if (status != kConvertDone)
        return status;
    const double a = nx.real;
    const double b = ny.real;
    // Undefined keeps unordered apart from false, which matters to a caller that derives a <= b by
    // negating b < a.
    if (std::isnan(a) || std::isnan(b)) {
        SetUndefined(result);
        return 0;
    }
    SetTruth(result, a < b);
    return 0;
}
