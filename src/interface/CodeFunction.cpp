// The built-in function table. Searches are linear: they run at load time and on
// rare paths; compiled code calls by index.
#include "CodeFunction.h"

#include "InterfaceHooks.h"
#include "MemoryManager.h"

#include <cassert>
#include <cstring>

namespace BuiltinFunctionTable {
// Keeps the built-in functions as an array of records in registration order, called by index and
// searched by name. Code_Function_Add appends and lets Grow enlarge the block when it is full.
// Growing can move the block, so an index stays good where a pointer to a record may not.
// Code_Function_Find asks the script and extension hooks before it scans this table.
BuiltinFunctionEntry* Entries = nullptr;
} // namespace BuiltinFunctionTable

namespace {

using BuiltinFunctionTable::Entries;

int32_t Count = 0;
int32_t Capacity = 0;

void Grow()
{
    const int32_t capacity = Capacity + kBuiltinTableGrowth;
    void* block = MEM_REALLOC(Entries, sizeof(BuiltinFunctionEntry) * static_cast<size_t>(capacity));
    if (!block)
        OutOfMemoryHandler(sizeof(BuiltinFunctionEntry) * static_cast<size_t>(capacity));
    Entries = static_cast<BuiltinFunctionEntry*>(block);
    Capacity = capacity;
}

int32_t FindBuiltin(const char* name)
{
    for (int32_t i = 0; i < Count; ++i) {
        if (std::strcmp(Entries[i].name, name) == 0)
            return i;
    }
    return -1;
}

int32_t AskRegistry(int32_t (*find)(const char*), const char* name)
{
    // A hook that is not set counts as "not found", so the search moves on to the next source.
    return find ? find(name) : -1;
}

} // namespace

void Code_Function_Add(const char* name, BuiltinFunction function, int32_t argumentCount)
{
    assert(name && std::strlen(name) <= static_cast<size_t>(kBuiltinNameCapacity) && "built-in name too long");
    // The 501st record finds count and capacity both at 500 and grows the table to 1000.
    if (Count == Capacity)
        Grow();
    BuiltinFunctionEntry& entry = Entries[Count];
    // Grown memory is not assumed to be zero. Clearing the name first leaves an empty text when
    // the name is null, which FindBuiltin can still compare.
    std::memset(entry.name, 0, sizeof entry.name);
    if (name)
        std::strncpy(entry.name, name, kBuiltinNameCapacity);
    entry.function = function;
    entry.argumentCount = argumentCount;
    entry.reserved = -1;
    ++Count;
}

bool Code_Function_Find(const char* name, int32_t* id)
{
    *id = -1;
    if (!name || !*name)
        return false;
    int32_t found = AskRegistry(InterfaceHooks.findScript, name);
    // The base added to the index tells the sources apart: script 7 gives 100007, extension
    // function 7 gives 500007, and built-in 7 stays 7.
    if (found >= 0) {
        *id = found + kCallableScriptBase;
        return true;
    }
    found = AskRegistry(InterfaceHooks.findExtensionFunction, name);
    if (found >= 0) {
        *id = found + kCallableExtensionBase;
        return true;
    }
    found = FindBuiltin(name);
    if (found < 0)
        return false;
    *id = found;
    return true;
}

void Code_Function_GetInfo(int32_t index, const char** name, BuiltinFunction* function, int32_t* argumentCount)
{
    if (index < 0 || index >= Count)
        return;
    *name = Entries[index].name;
    *function = Entries[index].function;
    *argumentCount = Entries[index].argumentCount;
}

void Code_Function_Replace(const char* name, BuiltinFunction function)
{
    if (!name)
        return;
    // The record keeps its index and argument count, so calls by index reach the new function.
    const int32_t index = FindBuiltin(name);
    if (index >= 0)
        Entries[index].function = function;
}

void Code_Function_Free()
{
    MEM_FREE(Entries);
    Entries = nullptr;
    Count = 0;
    // With count and capacity both 0, the next Code_Function_Add grows the table from nothing.
    Capacity = 0;
}

int32_t Code_Function_Count()
{
    return Count;
}

int32_t Code_Function_Capacity()
{
    return Capacity;
}

