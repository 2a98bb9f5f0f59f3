// The built-in function table: every script-callable function of the engine in
// registration order, its index fixed for the run, and the by-name search over
// scripts, extension functions and built-ins.
#pragma once

#include "BuiltinFunction.h"

#include <cstdint>

// Callable ids answered by Code_Function_Find.
constexpr int32_t kCallableScriptBase = 100000;
constexpr int32_t kCallableExtensionBase = 500000;
// The table grows by this many records whenever it is full.
constexpr int32_t kBuiltinTableGrowth = 500;

// Appends a record; a name registered twice makes two records (searches find the first).
void Code_Function_Add(const char* name, BuiltinFunction function, int32_t argumentCount);
// Scripts first, then extension functions, then built-ins; false with -1 when
// nothing of that name exists (or the name is null or empty).
bool Code_Function_Find(const char* name, int32_t* id);
// For 0..count-1 the record's name (held by the record), implementation and
// argument count; any other index leaves the outputs untouched.
void Code_Function_GetInfo(int32_t index, const char** name, BuiltinFunction* function, int32_t* argumentCount);
// The first record of that name gets a new implementation; none: nothing.
void Code_Function_Replace(const char* name, BuiltinFunction function);
// Empties the table and frees it.
void Code_Function_Free();

int32_t Code_Function_Count();
int32_t Code_Function_Capacity();
// The table itself, read inline by every call from compiled code; only this
// folder's table code changes it.
namespace BuiltinFunctionTable {
extern BuiltinFunctionEntry* Entries;
} // namespace BuiltinFunctionTable

// Record i, unchecked: callers pass indices below the count.
inline const BuiltinFunctionEntry& Code_Function_Entry(int32_t index)
{
    return BuiltinFunctionTable::Entries[index];
}
