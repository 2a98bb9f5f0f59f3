// The built-in variable table. The name map keys the entries' own copies of the
// names and compares texts once hashes agree: two names with one hash stay apart.
#include "BuiltinVariables.h"

#include "GlobalVariables.h"
#include "MemoryManager.h"
#include "OpenHashMap.h"
#include "RefString.h"
#include "RunnerHooks.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace BuiltinVariableTable {
// Keeps the built-in variables in a fixed array, where a variable's index is its id, with a hash
// map from name to index beside it. InitBuiltinVariables empties both and then runs the installed
// group functions in order. These append through AddBuiltinVariable, so the ids depend on the
// group order and on which groups are installed. Adding or clearing moves Generation on, which
// tells holders of anything derived from the entries that it is stale.
BuiltinVariableEntry Entries[kBuiltinVariableCapacity];
int32_t Count = 0;
uint32_t Generation = 0;
} // namespace BuiltinVariableTable

namespace {

using BuiltinVariableTable::Count;
using BuiltinVariableTable::Entries;
using BuiltinVariableTable::Generation;

constexpr int32_t kNameMapBuckets = 128;

int32_t FirstGlobal = 0;
constinit OpenHashMap<StringKey> NameMap;
BuiltinVariableRegisterFn Groups[kBuiltinVariableGroupCount] = {};

// The map's keys are the names freed here, so both callers rebuild or free the map straight
// afterwards.
void ClearEntries()
{
    ++Generation;
    for (BuiltinVariableEntry& entry : Entries) {
        MEM_FREE(entry.name);
        entry = BuiltinVariableEntry{};
    }
    Count = 0;
    FirstGlobal = 0;
}

// The map stores pointers, so the index travels as the pointer's value. Index 0 becomes a null
// pointer, which is why FindBuiltinVariable tests the position found and not the value.
void* IndexValue(int32_t index)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(index));
}

} // namespace

void BuiltinVariable_InitTable()
{
    ClearEntries();
    NameMap.Init(kNameMapBuckets);
}

void AddBuiltinVariable(const char* name, BuiltinVariableAccessor getter, BuiltinVariableAccessor setter)
{
    assert(name && getter && "a built-in variable needs a name and a getter");
    // A refused entry leaves the count, the map and the generation as they were.
    if (Count == kBuiltinVariableCapacity) {
        ShowMessageBox("INTERNAL ERROR: Adding too many variables", "");
        return;
    }
    // The map has no buckets before the first init or after ClearBuiltinVariables; a registration
    // made then sets it up itself.
    if (!NameMap.Capacity())
        NameMap.Init(kNameMapBuckets);
    BuiltinVariableEntry& entry = Entries[Count];
    MEM_FREE(entry.name);
    entry.name = DuplicateString(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    // A name registered again maps to its newest entry.
    NameMap.Insert(entry.name, IndexValue(Count));
    ++Count;
    ++Generation;
}

int32_t FindBuiltinVariable(const char* name)
{
    if (!name)
        return -1;
    const int32_t position = NameMap.Find(name);
    return position < 0 ? -1 : static_cast<int32_t>(reinterpret_cast<intptr_t>(NameMap.At(position).value));
}

const char* BuiltinVariableName(int32_t index)
{
    if (index < 0 || index >= Count)
        return "<unknown built-in variable>";
    return Entries[index].name;
}

int32_t BuiltinVariable_Count()
{
    return Count;
}

void BuiltinVariable_MarkFirstGlobal()
{
    FirstGlobal = Count;
}

int32_t BuiltinVariable_FirstGlobal()
{
    return FirstGlobal;
}

void ClearBuiltinVariables()
{
    ClearEntries();
    NameMap.Free();
    GlobalVariableFlags_Free();
}

void BuiltinVariableGroup_Install(BuiltinVariableGroup group, BuiltinVariableRegisterFn registerGroup)
{
    // Only stores the function: the table changes when InitBuiltinVariables next runs.
    Groups[static_cast<int32_t>(group)] = registerGroup;
}

bool BuiltinVariableGroup_IsInstalled(BuiltinVariableGroup group)
{
    return Groups[static_cast<int32_t>(group)] != nullptr;
}

const char* BuiltinVariableGroup_Name(BuiltinVariableGroup group)
{
    static constexpr const char* kNames[kBuiltinVariableGroupCount] = {
        "instance", "instance_physics", "instance_tail", "arguments", "room",
        "room_views", "input", "event_context", "platform"};
    const auto g = static_cast<int32_t>(group);
    return g >= 0 && g < kBuiltinVariableGroupCount ? kNames[g] : "<unknown group>";
}

void AddBuiltinVariableRows(const BuiltinVariableRow* rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        AddBuiltinVariable(rows[i].name, rows[i].getter, rows[i].setter);
}

void InitBuiltinVariables()
{
    BuiltinVariable_InitTable();
    for (int32_t g = 0; g < kBuiltinVariableGroupCount; ++g) {
        // The mark is taken before the group runs, and even when that group is not installed. With
        // 150 instance entries registered, FirstGlobal becomes 150 and ids 0 to 149 are instance
        // variables.
        if (g == static_cast<int32_t>(kFirstGlobalVariableGroup))
            BuiltinVariable_MarkFirstGlobal();
        if (BuiltinVariableRegisterFn registerGroup = Groups[g])
            registerGroup();
    }
}
