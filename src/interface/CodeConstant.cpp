// The constant table: two parallel arrays (names, values) that grow by one entry
// per definition. Lookups scan from the last entry down, so a later definition of
// a name hides the earlier ones.
#include "CodeConstant.h"

#include "AssetLookup.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"

#include <cstdio>
#include <cstring>

namespace {

int32_t g_count = 0;
int32_t g_capacity = 0;
char** g_names = nullptr;
ScriptValue* g_values = nullptr;

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *a == *b;
}

// Blanks, control characters and (read as signed bytes) everything from 0x80 up.
bool IsTrimmed(char c)
{
    return static_cast<signed char>(c) <= 32;
}

// A new block holding the text without its trimmed ends.
char* TrimmedCopy(const char* text)
{
    const char* begin = text ? text : "";
    while (*begin && IsTrimmed(*begin))
        ++begin;
    size_t length = std::strlen(begin);
    while (length > 0 && IsTrimmed(begin[length - 1]))
        --length;
    char* trimmed = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(trimmed, begin, length);
    trimmed[length] = '\0';
    return trimmed;
}

void ReleaseValue(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

} // namespace

void Code_Constant_Add(const char* name, const ScriptValue* value)
{
    // The arrays double, so that a game with tens of thousands of constants loads
    // in linear time. Grown blocks come back with their new tail cleared: a new
    // entry holds no name and the number 0.
    if (g_count == g_capacity) {
        const size_t entries = g_capacity < 16 ? 16 : static_cast<size_t>(g_capacity) * 2;
        g_names = static_cast<char**>(MemoryManager::ReAllocPtr(g_names, entries * sizeof(char*), __FILE__, __LINE__));
        g_values = static_cast<ScriptValue*>(
            MemoryManager::ReAllocPtr(g_values, entries * sizeof(ScriptValue), __FILE__, __LINE__));
        g_capacity = static_cast<int32_t>(entries);
    }
    const int32_t index = g_count++;
    MEM_FREE(g_names[index]);
    g_names[index] = DuplicateString(name ? name : "");
    ReleaseValue(&g_values[index]);
    CopyValue(&g_values[index], value);
}

void Code_Constant_AddReal(const char* name, double value)
{
    ScriptValue number;
    SetReal(&number, value);
    Code_Constant_Add(name, &number);
}

bool Code_Constant_IsValidName(const char* name)
{
    if (!name || !(IsLetter(name[0]) || name[0] == '_'))
        return false;
    for (const char* c = name + 1; *c; ++c) {
        if (!IsLetter(*c) && !IsDigit(*c) && *c != '_')
            return false;
    }
    return true;
}

bool Code_Constant_Define(const char* text)
{
    char* name = TrimmedCopy(text);
    const bool valid = Code_Constant_IsValidName(name);
    if (valid) {
        Code_Constant_AddReal(name, 0.0);
    } else {
        char message[1024];
        std::snprintf(message, sizeof message, "Constant name %s  is not valid.", name);
        MessageBoxUTF8(message);
    }
    MEM_FREE(name);
    return valid;
}

bool Code_Constant_Prepare(const char* const* names, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!Code_Constant_Define(names[i]))
            return false;
    }
    return true;
}

const ScriptValue* Code_Constant_Find(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = g_count - 1; i >= 0; --i) {
        if (EqualsIgnoringCase(g_names[i], name))
            return &g_values[i];
    }
    return nullptr;
}

bool Code_Constant_AssetIndex(const char* name, ScriptValue* out)
{
    ReleaseValue(out);
    SetReal(out, -1.0);
    if (!name)
        return false;
    for (size_t kind = 0; kind < static_cast<size_t>(AssetKind::Count); ++kind) {
        const int32_t index = AssetLookup_Find(static_cast<AssetKind>(kind), name);
        if (index >= 0) {
            SetReal(out, index);
            return true;
        }
    }
    for (int32_t i = g_count - 1; i >= 0; --i) {
        if (std::strcmp(g_names[i], name) == 0) {
            AssignValue(out, &g_values[i]);
            return true;
        }
    }
    return false;
}

void Code_Constant_Free()
{
    for (int32_t i = 0; i < g_count; ++i) {
        MEM_FREE(g_names[i]);
        ReleaseValue(&g_values[i]);
    }
    MEM_FREE(g_names);
    MEM_FREE(g_values);
    g_names = nullptr;
    g_values = nullptr;
    g_count = g_capacity = 0;
}

int32_t Code_Constant_Count()
{
    return g_count;
}

const char* Code_Constant_Name(int32_t index)
{
    return index >= 0 && index < g_count ? g_names[index] : nullptr;
}

const ScriptValue* Code_Constant_Value(int32_t index)
{
    return index >= 0 && index < g_count ? &g_values[index] : nullptr;
}
