// The getters dispatch once on the masked kind; only numeric strings, objects and
// rendered texts call further.
#include "ArgGetters.h"

#include "BuiltinFunction.h"
#include "DoubleToInteger.h"
#include "MemoryManager.h"
#include "ScratchText.h"
#include "ScriptConvert.h"
#include "ScriptValue.h"
#include "ValueText.h"

#include <cstring>

namespace {

// Converts one built-in argument to the C++ type its caller wants. Each numeric helper handles the
// plain number kinds in a switch; a numeric string or an object goes through NumericTemporary into
// a local number, and the helper then calls itself on that. What remains is reported here, and the
// helper returns a fallback in case the report returns. The index i serves only the message in the
// helpers, while the ArgAs functions also use it to pick the element.
void RaiseTypeError(const ScriptValue* value, int32_t i, const char* expecting)
{
    Value_RaiseError("%s argument %d incorrect type (%s) expecting %s", CurrentBuiltinName(), i + 1,
                      ValueKindName(value), expecting);
}

// A string whose text starts with a decimal digit, or any object, converted by the
// script ToNumber; false for everything else.
bool NumericTemporary(const ScriptValue* value, ScriptValue* number)
{
    const uint32_t kind = ValueKindOf(value);
    if (kind == VALUE_STRING) {
        const char* text = ValueStringText(value);
        // Only the first character is tested, so "12abc" goes on to ToNumber, while "-5", ".5" and
        // an empty text are refused and end as a type error in the caller.
        if (!text || text[0] < '0' || text[0] > '9')
            return false;
    } else if (kind != VALUE_OBJECT) {
        return false;
    }
    // Gives the caller's uninitialised value a valid kind before the conversion writes to it.
    SetReal(number, 0.0);
    F_JS_ToNumber(number, value);
    return true;
}

bool IsNumberOrBool(uint32_t kind)
{
    return kind == VALUE_NUMBER || kind == VALUE_BOOL;
}

float FloatOf(const ScriptValue* value, int32_t i)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return static_cast<float>(value->real);
    case VALUE_INT32:
        return static_cast<float>(value->v32);
    case VALUE_INT64:
        // Passing through double rounds twice for large values, so the last bit can differ from a
        // direct cast to float.
        return static_cast<float>(static_cast<double>(value->v64));
    default:
        break;
    }
    ScriptValue number;
    if (NumericTemporary(value, &number))
        return FloatOf(&number, i);
    RaiseTypeError(value, i, "a Number (QZGF)");
    return 0.0f;
}

int32_t Int32Of(const ScriptValue* value, int32_t i)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return DoubleToInt32Low(value->real);
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        // Keeps the low 32 bits: 4294967297 becomes 1.
        return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    default:
        break;
    }
    ScriptValue number;
    if (!NumericTemporary(value, &number)) {
        RaiseTypeError(value, i, "a Number (QZGI32)");
        return 0;
    }
    // Compares the raw bits, so it catches this one NaN pattern and not every NaN. It looks at the
    // original value's kind because only a string has a text to quote in the message.
    if (static_cast<uint64_t>(number.v64) == kRuntimeNaNBits) {
        if (ValueKindOf(value) == VALUE_STRING)
            Value_RaiseError("%s argument %d unable to convert to integer from provided string (%s), result is nan",
                              CurrentBuiltinName(), i + 1, ValueStringText(value));
        else
            Value_RaiseError("%s argument %d unable to convert to integer, result is nan", CurrentBuiltinName(), i + 1);
    }
    return Int32Of(&number, i);
}

int64_t Int64Of(const ScriptValue* value, int32_t i)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return DoubleToInt64Trunc(value->real);
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return value->v64;
    default:
        break;
    }
    ScriptValue number;
    if (NumericTemporary(value, &number))
        return Int64Of(&number, i);
    RaiseTypeError(value, i, "a Number");
    return 0;
}

double RealOf(const ScriptValue* value, int32_t i)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return value->real;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return static_cast<double>(value->v64);
    default:
        break;
    }
    ScriptValue number;
    if (NumericTemporary(value, &number))
        return RealOf(&number, i);
    RaiseTypeError(value, i, "a Number (QZGR)");
    return 0.0;
}

uint32_t UInt32Of(const ScriptValue* value, int32_t i)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // Negatives and the rest take different routes. Going through 64 bits keeps values above
        // the signed 32-bit range, such as 3000000000, while -1 goes through 32 bits and becomes
        // 4294967295.
        if (value->real < 0.0)
            return static_cast<uint32_t>(DoubleToInt32Trunc(value->real));
        return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64Trunc(value->real)));
    case VALUE_INT32:
        return static_cast<uint32_t>(value->v32);
    case VALUE_INT64:
        return static_cast<uint32_t>(value->v64);
    default:
        break;
    }
    ScriptValue number;
    if (NumericTemporary(value, &number))
        return UInt32Of(&number, i);
    RaiseTypeError(value, i, "a Number (QZGU32)");
    return 0;
}

// The value's text form, copied into the scratch area.
const char* RenderedText(const ScriptValue* value)
{
    int32_t capacity = 16;
    char* start = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    start[0] = '\0';
    char* position = start;
    // The buffer is passed by address because the rendering may replace it when the text outgrows
    // 16 bytes. Hence the length is taken from position and start afterwards, and the start freed
    // is the current one.
    ValueToText(&position, &start, &capacity, value);
    const size_t length = static_cast<size_t>(position - start);
    char* copy = ScratchText_Alloc(length + 1);
    // The extra byte is the terminating zero, which must stand at position by now.
    std::memcpy(copy, start, length + 1);
    MEM_FREE(start);
    return copy;
}

} // namespace

// Unlike the other numeric getters this one converts no strings or objects: they are type errors.
// A number must exceed 0.5 and an integer must be above 0, so 0.5 and -1 are both false, and
// undefined is false without a message.
bool ArgAsBool(const ScriptValue* arguments, int32_t i)
{
    const ScriptValue* value = &arguments[i];
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        return value->real > 0.5;
    case VALUE_BOOL:
        return value->real != 0.0;
    case VALUE_INT32:
        return value->v32 > 0;
    case VALUE_INT64:
        return value->v64 > 0;
    case VALUE_UNDEFINED:
        return false;
    default:
        RaiseTypeError(value, i, "a Number (QZGB)");
        return false;
    }
}

// Takes the value itself, not the array: i is not used to index here, and a wrong one would only
// spoil the message.
float Arg_FloatOf(const ScriptValue* value, int32_t i)
{
    return FloatOf(value, i);
}

int32_t Arg_Int32Of(const ScriptValue* value, int32_t i)
{
    return Int32Of(value, i);
}

int64_t ArgAsInt64(const ScriptValue* arguments, int32_t i)
{
    return Int64Of(&arguments[i], i);
}

intptr_t ArgAsNumberOrPointer(const ScriptValue* arguments, int32_t i)
{
    const ScriptValue* value = &arguments[i];
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        return DoubleToInt32Trunc(value->real);
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        // Only the low 32 bits count, and they are sign-extended: 4294967295 gives -1, the same
        // answer as after an error.
        return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    case VALUE_PTR:
        return reinterpret_cast<intptr_t>(value->ptr);
    default:
        RaiseTypeError(value, i, "a Number or Pointer");
        return -1;
    }
}

double Arg_RealOf(const ScriptValue* value, int32_t i)
{
    return RealOf(value, i);
}

const char* ArgAsString(const ScriptValue* arguments, int32_t i)
{
    const ScriptValue* value = &arguments[i];
    const uint32_t kind = ValueKindOf(value);
    if (kind == VALUE_STRING)
        return ValueStringOrEmpty(value);
    // Undefined and pointer values are not rendered; they fall to the type error and an empty
    // string.
    if (IsNumberOrBool(kind) || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_OBJECT)
        return RenderedText(value);
    RaiseTypeError(value, i, "a String (QZGS)");
    return "";
}

uint32_t ArgAsUInt32(const ScriptValue* arguments, int32_t i)
{
    return UInt32Of(&arguments[i], i);
}
