// Assignment and release of script values, and their kind names.
#include "ScriptValue.h"

#include <iterator>

namespace {

const char* const kKindNames[] = {
    "number", "string", "array", "ptr", "vec3", "undefined", "object", "int32",
    "vec4",   "vec44",  "int64", "accessor", "null", "bool", "iterator",
};

void ReleaseOwnedPointer(ScriptValue* value)
{
    if (!(value->flags & kValueFlagOwned) || !value->owned)
        return;
    COwnedObject* object = value->owned;
    value->v64 = 0; // a second release must not delete it again
    delete object;
}

// Payload of an already counted source record (its reference moves in).
void StorePayload(ScriptValue* destination, const ScriptValue& held)
{
    destination->kind = held.kind;
    destination->flags = held.flags;
    switch (held.kind & kValueKindMask) {
    case VALUE_NUMBER:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_PTR:
    case VALUE_ITERATOR:
    case VALUE_STRING:
    case VALUE_ARRAY:
        destination->v64 = held.v64;
        break;
    case VALUE_INT32:
        destination->v32 = held.v32;
        break;
    case VALUE_OBJECT:
        destination->obj = held.obj;
        if (held.obj && g_ValueWriteBarrier)
            g_ValueWriteBarrier(held.obj);
        break;
    default:
        break;
    }
}

} // namespace

ScriptValue* AssignValue(ScriptValue* destination, const ScriptValue* source)
{
    if (destination == source)
        return destination;
    const ScriptValue held = *source;
    const uint32_t kind = held.kind & kValueKindMask;
    RefArray* array = kind == VALUE_ARRAY ? held.arr : nullptr;
    if (kind == VALUE_STRING && held.str)
        held.str->IncRef(); // releasing the destination may drop the source's own reference
    if (array)
        array->IncRef();

    bool sourceDied = false;
    if (IsReleasingKind(destination->kind)) {
        ValueReleaseWatch watch(source);
        FreeValuePayload(destination);
        sourceDied = watch.Died();
    }
    StorePayload(destination, held);
    // The source becomes the owner unless the release took the source with it: an
    // owner must point at a live value that holds the array.
    if (array && !sourceDied)
        array->ClaimOwner(source);
    return destination;
}

void ReleaseValuePayload(ScriptValue* value)
{
    switch (value->kind & kValueKindMask) {
    case VALUE_STRING:
        ReleaseRefString(value->str);
        value->v64 = 0;
        break;
    case VALUE_ARRAY:
        if (value->arr)
            ReleaseRefArray(value->arr, value);
        value->v64 = 0;
        break;
    case VALUE_PTR:
        ReleaseOwnedPointer(value);
        break;
    default:
        break;
    }
}

const char* ValueKindName(const ScriptValue* value)
{
    uint32_t kind = ValueKindOf(value);
    if (kind == VALUE_OBJECT && Value_IsCallableObject(value->obj))
        return "method";
    return kind < std::size(kKindNames) ? kKindNames[kind] : "unknown";
}
