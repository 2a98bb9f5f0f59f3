// What the ds_* built-ins share: handle arguments checked against a slot table,
// results written as numbers or texts, the legacy flag of the read built-ins, and
// the rows of the built-in tables.
#pragma once

#include "ArgGetters.h"
#include "BuiltinFunction.h"
#include "DsSlots.h"
#include "DsValue.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cstdint>
#include <iterator>

// The structure that argument i names, or null after "Data structure with index
// does not exist.".
template <class T>
T* DsArg(DsSlotTable<T>& table, ScriptValue* arguments, int32_t i)
{
    T* structure = table.Get(ArgAsInt32(arguments, i));
    if (!structure)
        DsReportMissing();
    return structure;
}

inline void DsReturnNumber(ScriptValue* result, double number)
{
    DsRelease(result);
    SetReal(result, number);
}

inline void DsReturnBool(ScriptValue* result, bool truth)
{
    DsReturnNumber(result, truth ? 1.0 : 0.0);
}

// Takes a memory-manager text.
inline void DsReturnText(ScriptValue* result, char* text)
{
    DsRelease(result);
    MakeStringValue(result, text ? text : "");
    MEM_FREE(text);
}

// Lists, stacks, queues, maps and grids: with exactly three arguments, the third
// above 0 as an integer.
inline bool DsLegacyFlag(int32_t argumentCount, ScriptValue* arguments)
{
    return argumentCount == 3 && ArgAsInt32(arguments, 2) > 0;
}

struct DsBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

void DsRegisterRows(const DsBuiltinRow* rows, int32_t count);

#define DS_BUILTIN(name)                                                                                         \
    void name([[maybe_unused]] ScriptValue* result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc,          \
              [[maybe_unused]] ScriptValue* args)

// The families, each registering its rows in table order.
void RegisterDsStackBuiltins();
void RegisterDsQueueBuiltins();
void RegisterDsListBuiltins();
void RegisterDsMapBuiltins();
void RegisterDsPriorityBuiltins();
void RegisterDsGridBuiltins();

// Built-ins the services and builders call with argument arrays of their own.
DS_BUILTIN(F_DsMapCreate);
DS_BUILTIN(F_DsMapDestroy);
DS_BUILTIN(F_DsMapClear);
DS_BUILTIN(F_DsMapAdd);
DS_BUILTIN(F_DsMapAddList);
DS_BUILTIN(F_DsListMarkAsMap);
DS_BUILTIN(F_DsQueueDequeue);
DS_BUILTIN(F_DsQueueSize);
// The pair bound while the runner's checked mode is off.
DS_BUILTIN(DsGrid_GetUnchecked);
DS_BUILTIN(DsGrid_SetUnchecked);
