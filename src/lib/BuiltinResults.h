// Setting a built-in's result: the caller made it undefined, so these only build.
#pragma once

#include "MemoryManager.h"
#include "RefString.h"
#include "ScriptValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void ReturnReal(ScriptValue* result, double real)
{
    SetReal(result, real);
}

inline void ReturnBool(ScriptValue* result, bool truth)
{
    result->real = truth ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

inline void ReturnInt64(ScriptValue* result, int64_t v)
{
    result->v64 = v;
    result->flags = 0;
    result->kind = VALUE_INT64;
}

// A new string holding a copy of text (up to its first NUL).
inline void ReturnString(ScriptValue* result, const char* text)
{
    AssignCString(result, text ? text : "");
}

// A new string holding the length bytes at text (no NUL among them).
inline void ReturnText(ScriptValue* result, const char* text, size_t length)
{
    auto* holder = new RefString(static_cast<int32_t>(length));
    std::memcpy(holder->text, text, length);
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->str = holder;
    result->flags = 0;
    result->kind = VALUE_STRING;
}

// The same for a memory-manager block, which is freed.
inline void ReturnOwnedString(ScriptValue* result, char* block)
{
    AssignCString(result, block ? block : "");
    MEM_FREE(block);
}
