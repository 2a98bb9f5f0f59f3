// The 16-byte script value that every variable, argument, result, array element
// and property holds, with its copy, assignment and release rules. Compiled game
// code inlines copies, so the layout below is fixed.
#pragma once

#include "COwnedObject.h"
#include "RefArray.h"
#include "RefString.h"
#include "ValueHooks.h"

#include <cstddef>
#include <cstdint>

class QZObjectBase;

enum ValueKind : uint32_t {
    VALUE_NUMBER = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0xFFFFFF,
};

// The kind word: the ValueKind in its low 24 bits, data-structure marks on top.
constexpr uint32_t kValueKindMask = 0xFFFFFF;
constexpr uint32_t kValueMarkDsMap = 0x80000000u;
constexpr uint32_t kValueMarkDsList = 0x40000000u;
// Flags word: a ptr value whose object is deleted with the value. Bits 0..2 are
// the script runtime's property attributes, carried along untouched.
constexpr uint32_t kValueFlagOwned = 8;

struct ScriptValue {
    union {
        double real;
        int32_t v32;           // int32: the low word
        int64_t v64;
        void* ptr;             // ptr and iterator keep all 8 bytes
        COwnedObject* owned;   // a ptr value with kValueFlagOwned
        RefString* str;
        RefArray* arr;
        QZObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;
};

static_assert(sizeof(ScriptValue) == 16);
static_assert(offsetof(ScriptValue, real) == 0);
static_assert(offsetof(ScriptValue, flags) == 8);
static_assert(offsetof(ScriptValue, kind) == 12);
static_assert(alignof(ScriptValue) == 8);

inline uint32_t ValueKindOf(const ScriptValue* value) { return value->kind & kValueKindMask; }

// Kinds 1..4 own a payload that a release gives back; one masked compare selects them.
inline bool IsReleasingKind(uint32_t kindWord) { return (((kindWord & kValueKindMask) - 1) & 0xFFFFFC) == 0; }

inline void SetUndefined(ScriptValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

inline void SetUnset(ScriptValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
}

inline void SetReal(ScriptValue* value, double real)
{
    value->real = real;
    value->flags = 0;
    value->kind = VALUE_NUMBER;
}

// Copies source into storage that holds no value (its old contents are ignored).
// Kinds without a payload leave the destination's payload bytes as they were.
inline void CopyValue(ScriptValue* destination, const ScriptValue* source)
{
    destination->kind = source->kind;
    destination->flags = source->flags;
    switch (source->kind & kValueKindMask) {
    case VALUE_NUMBER:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_PTR:
    case VALUE_ITERATOR:
        destination->v64 = source->v64;
        break;
    case VALUE_INT32:
        destination->v32 = source->v32;
        break;
    case VALUE_STRING:
        destination->str = source->str;
        if (source->str)
            source->str->IncRef();
        break;
    case VALUE_ARRAY:
        destination->arr = source->arr;
        if (source->arr) {
            source->arr->IncRef();
            source->arr->ClaimOwner(source);
        }
        break;
    case VALUE_OBJECT:
        destination->obj = source->obj;
        if (source->obj && g_ValueWriteBarrier)
            g_ValueWriteBarrier(source->obj);
        break;
    default:
        break;
    }
}

// Assignment over a live value; safe when source lies inside what destination
// releases (an element of an array that only destination holds). Returns destination.
ScriptValue* AssignValue(ScriptValue* destination, const ScriptValue* source);

// Releases the payload of a releasing kind; the caller sets kind and flags.
// Most values hold none (numbers, undefined): they are told apart inline.
void ReleaseValuePayload(ScriptValue* value);
inline void FreeValuePayload(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        ReleaseValuePayload(value);
}

// "number", "string", ... by the masked kind; "method" for a callable object;
// "unknown" above 14 (unset included).
const char* ValueKindName(const ScriptValue* value);
