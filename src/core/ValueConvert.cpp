// Value conversions, one switch on the masked kind each.
#include "ValueConvert.h"

#include "DoubleToInteger.h"
#include "ScriptValue.h"
#include "ValueParse.h"

#include <cstdlib>
#include <cstring>

namespace {

// The text of a string value, or null for a missing holder or text (no message).
const char* StringOrNull(const ScriptValue* value)
{
    // Callers test for null before parsing, so a value without text converts to false, 0 or 0.0
    // and no error is raised.
    return value->str ? value->str->text : nullptr;
}

// Copies the bytes out instead of dereferencing a cast pointer, because slots are packed: a double
// that follows a 4-byte int can sit at an address that is not a multiple of 8.
template <class T>
T ReadSlot(const uint8_t* slot)
{
    T item;
    std::memcpy(&item, slot, sizeof item);
    return item;
}

// Leaves the flags word alone, and does not release an earlier payload.
void SetKindAndPayload(ScriptValue* value, uint32_t kind, double real)
{
    value->real = real;
    value->kind = kind;
}

} // namespace

// Value_RaiseError returns when an installed handler returns, so each error case in these
// conversions still needs its own fallback result.
bool ValueToBool(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // The limit is one half, not zero: 0.5 and -1 are false and 0.6 is true. NaN is false too,
        // since it fails the comparison.
        return value->real > 0.5;
    case VALUE_STRING: {
        const char* text = StringOrNull(value);
        bool result = false;
        if (text && !ParseBoolString(text, &result))
            Value_RaiseError("unable to convert string \"%s\" to bool", text);
        return result;
    }
    case VALUE_ARRAY:
        Value_RaiseError("bool argument is array");
        return false;
    case VALUE_PTR:
        Value_RaiseError("bool argument is ptr");
        return false;
    // Undefined is quietly false here, while the four numeric and pointer conversions below raise
    // an error for it.
    case VALUE_UNDEFINED:
        return false;
    case VALUE_INT32:
        // Negative integers count as false, in line with the test on reals above.
        return value->v32 > 0;
    case VALUE_INT64:
        return value->v64 > 0;
    case VALUE_UNSET:
        Value_RaiseError("bool argument is unset");
        return false;
    // Object values have no case of their own in this switch, so they are reported here with their
    // kind number.
    default:
        Value_RaiseError("bool argument incorrect type %d", static_cast<int>(ValueKindOf(value)));
        return false;
    }
}

int32_t ValueToInt32(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return DoubleToInt32Trunc(value->real);
    case VALUE_STRING: {
        const char* text = StringOrNull(value);
        int32_t result = 0;
        if (text && !ParseInt32String(text, &result))
            Value_RaiseError("unable to convert string \"%s\" to integer", text);
        return result;
    }
    case VALUE_ARRAY:
        Value_RaiseError("I32 argument is array");
        return 0;
    case VALUE_PTR:
        // Only the low 32 bits of the address survive, so two different pointers can give the same
        // result.
        return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    case VALUE_UNDEFINED:
        Value_RaiseError("I32 argument is undefined");
        return 0;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        // Keeps the low 32 bits and does not saturate: 4294967301 (2^32 + 5) gives 5. A real
        // number of that size takes the DoubleToInt32Trunc route instead and gives INT32_MIN.
        return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    case VALUE_UNSET:
        Value_RaiseError("I32 argument is unset");
        return 0;
    default:
        Value_RaiseError("I32 argument incorrect type %d", static_cast<int>(ValueKindOf(value)));
        return 0;
    }
}

int64_t ValueToInt64(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return DoubleToInt64Trunc(value->real);
    case VALUE_STRING: {
        const char* text = StringOrNull(value);
        int64_t result = 0;
        if (text && !ParseInt64String(text, &result))
            Value_RaiseError("unable to convert string \"%s\" to int64", text);
        return result;
    }
    case VALUE_ARRAY:
        Value_RaiseError("INT64 argument is array");
        return 0;
    case VALUE_PTR:
        // Reads the pointer's bits through the integer view of the payload, so the whole address
        // is kept.
        return value->v64;
    case VALUE_UNDEFINED:
        Value_RaiseError("I64 argument is undefined");
        return 0;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return value->v64;
    case VALUE_UNSET:
        Value_RaiseError("I64 argument is unset");
        return 0;
    default:
        Value_RaiseError("I64 argument incorrect type %d", static_cast<int>(ValueKindOf(value)));
        return 0;
    }
}

intptr_t ValueToPointer(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // Goes through a 64-bit integer, so a fraction is dropped: 4096.9 becomes address 4096.
        return static_cast<intptr_t>(DoubleToInt64Trunc(value->real));
    case VALUE_STRING: {
        const char* text = StringOrNull(value);
        // Reading stops at the first character that is not a hex digit, and no error is raised:
        // "ff" and "0xFF" give 255, "12zz" gives 18, and text without leading hex digits gives 0.
        return text ? static_cast<intptr_t>(std::strtoll(text, nullptr, 16)) : 0;
    }
    case VALUE_ARRAY:
        Value_RaiseError("PTR argument is array");
        return 0;
    // Objects are accepted here and in none of the other conversions of this file; both kinds hand
    // out the stored address, and no reference is taken.
    case VALUE_PTR:
    case VALUE_OBJECT:
        return reinterpret_cast<intptr_t>(value->ptr);
    case VALUE_UNDEFINED:
        Value_RaiseError("PTR argument is undefined");
        return 0;
    case VALUE_INT32:
        // Sign-extended on 64-bit targets, so -1 becomes an address with all bits set.
        return value->v32;
    case VALUE_INT64:
        return static_cast<intptr_t>(value->v64);
    case VALUE_UNSET:
        Value_RaiseError("PTR argument is unset");
        return 0;
    default:
        Value_RaiseError("PTR argument incorrect type %d", static_cast<int>(ValueKindOf(value)));
        return 0;
    }
}

double ValueToReal(const ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        return value->real;
    case VALUE_STRING: {
        const char* text = StringOrNull(value);
        double result = 0.0;
        if (text && !ParseRealString(text, &result))
            Value_RaiseError("unable to convert string \"%s\" to number", text);
        return result;
    }
    case VALUE_ARRAY:
        Value_RaiseError("REAL argument is array");
        return 0.0;
    case VALUE_PTR:
        // The address is converted as a signed integer, and is exact only up to 2^53.
        return static_cast<double>(value->v64);
    case VALUE_UNDEFINED:
        Value_RaiseError("REAL argument is undefined");
        return 0.0;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        // A double holds whole numbers exactly up to 2^53, so 9007199254740993 comes back as
        // 9007199254740992.
        return static_cast<double>(value->v64);
    case VALUE_UNSET:
        Value_RaiseError("REAL argument is unset");
        return 0.0;
    default:
        Value_RaiseError("REAL argument incorrect type %d", static_cast<int>(ValueKindOf(value)));
        return 0.0;
    }
}

// VMTypeSize returns a literal 16 for a variable slot. If ScriptValue changed size, the memcpy
// below and the step to the next slot would no longer agree.
static_assert(sizeof(ScriptValue) == 16 && sizeof(RefString*) == sizeof(void*));

// The old payload of value is overwritten without being released, so value must not hold anything
// that still needs freeing.
const uint8_t* VMStackToValue(ScriptValue* value, int32_t type, const uint8_t* slot)
{
    switch (type) {
    case VM_TYPE_DOUBLE:
        SetKindAndPayload(value, VALUE_NUMBER, ReadSlot<double>(slot));
        break;
    case VM_TYPE_FLOAT:
        SetKindAndPayload(value, VALUE_NUMBER, ReadSlot<float>(slot));
        break;
    case VM_TYPE_INT:
        SetKindAndPayload(value, VALUE_NUMBER, ReadSlot<int32_t>(slot));
        break;
    // A long slot becomes a real number, not an int64 value, so magnitudes above 2^53 may be
    // rounded.
    case VM_TYPE_LONG:
        SetKindAndPayload(value, VALUE_NUMBER, static_cast<double>(ReadSlot<int64_t>(slot)));
        break;
    case VM_TYPE_BOOL:
        // The integer is stored as it is, not reduced to 0 or 1: a slot holding 2 gives a bool
        // whose payload is 2.0.
        SetKindAndPayload(value, VALUE_BOOL, ReadSlot<int32_t>(slot));
        break;
    case VM_TYPE_VARIABLE: {
        // The copy below replaces all 16 bytes, flags included, so the destination's flags are
        // saved first and put back after it. The payload is moved bit for bit and no reference is
        // counted, so slot and value must not both release it.
        const uint32_t flags = value->flags;
        std::memcpy(value, slot, sizeof(ScriptValue));
        value->flags = flags;
        break;
    }
    case VM_TYPE_STRING:
        value->str = ReadSlot<RefString*>(slot);
        value->kind = VALUE_STRING;
        break;
    case VM_TYPE_UNDEFINED:
        // Clears the payload too, so no stale pointer stays behind the undefined kind.
        value->v64 = 0;
        value->kind = VALUE_UNDEFINED;
        break;
    default:
        // An unknown type leaves value untouched and does not advance.
        return slot;
    }
    // An int slot advances by 4 and a double by 8. Undefined has size 0 in VMTypeSize, so it also
    // returns the slot address it was given, and an unmoved address alone does not mean an unknown
    // type.
    return slot + VMTypeSize(type);
}
