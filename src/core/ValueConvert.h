// Conversions of a value to a machine value for compiled code and the runtime:
// strings are parsed with the C library's rules, wrong kinds are reported as
// run-time errors and give false, 0 or 0.0.
#pragma once

#include <cstdint>

struct ScriptValue;

bool ValueToBool(const ScriptValue* value);
// Numbers outside the 32-bit range give INT32_MIN.
int32_t ValueToInt32(const ScriptValue* value);
int64_t ValueToInt64(const ScriptValue* value);
// Pointer-sized: ptr and object values keep their whole address; strings are read
// as hexadecimal.
intptr_t ValueToPointer(const ScriptValue* value);
double ValueToReal(const ScriptValue* value);

// The bytecode interpreter's stack data types.
enum VMDataType : int32_t {
    VM_TYPE_DOUBLE = 0,
    VM_TYPE_FLOAT = 1,
    VM_TYPE_INT = 2,
    VM_TYPE_LONG = 3,
    VM_TYPE_BOOL = 4,
    VM_TYPE_VARIABLE = 5,
    VM_TYPE_STRING = 6,    // a RefString pointer: 8 bytes here
    VM_TYPE_UNDEFINED = 9,
};

// Bytes a data type takes on the interpreter's stack (0 for unknown types). Inline:
// every typed instruction asks it for each operand.
inline int32_t VMTypeSize(int32_t type)
{
    switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
        return 8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
        return 4;
    case VM_TYPE_VARIABLE:
        return 16; // sizeof(ScriptValue), checked where it is complete
    case VM_TYPE_STRING:
        return static_cast<int32_t>(sizeof(void*)); // a RefString pointer
    default:
        return 0;
    }
}
// Converts the raw stack slot of a data type into value (whose flags are kept) and
// answers the address after the slot. A string slot's reference moves into value.
const uint8_t* VMStackToValue(ScriptValue* value, int32_t type, const uint8_t* slot);
