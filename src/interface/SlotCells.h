// Reaching the value cells of an object's property slots for the access by id,
// without making a cell where a read only needs to know there is none.
#pragma once

#include "QZObjectBase.h"

#include <cstdint>

// The cell of slot n, or null; never makes one (nor a slot map).
inline ScriptValue* SlotCell_Find(QZObjectBase* object, int32_t n)
{
    if (object->slots && n >= 0 && n < object->slotCount)
        return &object->slots[n];
    return object->slotMap ? object->slotMap->FindValueAtHome(n) : nullptr;
}

// What a missing cell would hold once made: the object's default kind, no payload.
inline ScriptValue SlotCell_Fresh(const QZObjectBase* object)
{
    ScriptValue fresh;
    fresh.v64 = 0;
    fresh.flags = 0;
    fresh.kind = object->defaultKind;
    return fresh;
}

// Reads slot n as ReadIndexedValue would read the cell, whether it exists or not.
inline bool SlotCell_Read(QZObjectBase* object, int32_t n, int32_t arrayIndex, ScriptValue* out)
{
    if (ScriptValue* cell = SlotCell_Find(object, n))
        return ReadIndexedValue(out, cell, arrayIndex);
    ScriptValue fresh = SlotCell_Fresh(object);
    return ReadIndexedValue(out, &fresh, arrayIndex);
}

// Whether slot n holds a set value (a missing cell counts as its fresh value).
inline bool SlotCell_IsSet(QZObjectBase* object, int32_t n)
{
    const ScriptValue* cell = SlotCell_Find(object, n);
    const uint32_t kind = cell ? ValueKindOf(cell) : (object->defaultKind & kValueKindMask);
    return kind != VALUE_UNSET;
}

// Releases what the value holds and makes it unset.
inline void SlotCell_ReleaseToUnset(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUnset(value);
}

// The property flags a variable gets when a write makes it exist.
constexpr uint32_t kNewVariableFlags = 7;
// The property flag that lets a variable be deleted.
constexpr uint32_t kDeletableFlag = 2;

// Writes value (or its element) into the cell as a variable write does: the cell
// keeps its property flags, and one that held no value gets kNewVariableFlags.
inline void SlotCell_WriteVariable(ScriptValue* cell, const ScriptValue* value, int32_t arrayIndex)
{
    const bool wasUnset = ValueKindOf(cell) == VALUE_UNSET;
    const uint32_t flags = cell->flags;
    WriteIndexedValue(cell, value, arrayIndex);
    cell->flags = wasUnset ? kNewVariableFlags : flags;
}
