// The value rules every structure shares: stores copy and release, results handed
// back to scripts lose their marks, and values compare within DsPrecision.
#pragma once

#include "ScriptValue.h"
#include "ValueOperators.h"

#include <cstdint>

extern double DsPrecision;

// Releases what value holds and leaves it undefined.
inline void DsRelease(ScriptValue* value)
{
    FreeValuePayload(value);
    SetUndefined(value);
}

// Releases slot, then stores a copy of source (marks included).
inline void DsStore(ScriptValue* slot, const ScriptValue* source)
{
    if (slot == source)
        return;
    ScriptValue copy;
    CopyValue(&copy, source);
    FreeValuePayload(slot);
    *slot = copy;
}

// A result for a script: a copy of entry (undefined for null) without marks.
inline void DsCopyOut(ScriptValue* result, const ScriptValue* entry)
{
    if (!entry) {
        DsRelease(result);
        return;
    }
    DsStore(result, entry);
    result->kind &= 0x00FFFFFFu;
}

inline int32_t DsCompare(const ScriptValue* a, const ScriptValue* b)
{
    return CompareValues(a, b, DsPrecision, false);
}

inline bool DsEqual(const ScriptValue* a, const ScriptValue* b)
{
    return DsCompare(a, b) == 0;
}

// A block of count values grown to newCount (new values the number 0).
ScriptValue* DsGrowValues(ScriptValue* block, int32_t count, int32_t newCount);
// Releases count values of a block and frees it.
void DsFreeValues(ScriptValue* block, int32_t count);
