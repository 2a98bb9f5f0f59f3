// The variable-name registries. Lists are searched linearly (load time, messages,
// the debugger); the instance map answers the frequent property look-ups.
#include "CodeVariable.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "GameHeader.h"
#include "InterfaceHooks.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "OpenHashMap.h"
#include "VariableNameList.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Maps variable names to slots and ids and back: slot n has the id 100000 + n, and smaller ids
// belong to built-in variables. Code_Variable_Init empties the global and instance names, so
// definitions have to come after it. An instance name goes into a slot-ordered list and a hash
// map, and the two must change together. Local names sit in one table per code unit, replaced as a
// whole by each load.
constexpr int32_t kInstanceMapBuckets = 128;
constexpr int32_t kRegistryGrowStep = 8;
constexpr const char* kUnknownVariable = "<unknown variable>";

// Owns its strings and the names array but has no destructor, so it can be copied as plain data;
// FreeLocalTables does the releasing.
struct LocalTable {
    char* codeName = nullptr;
    int32_t localCount = 0;
    char** names = nullptr;
};

constinit VariableNameList GlobalNames(kRegistryGrowStep);
constinit VariableNameList InstanceNames(kRegistryGrowStep);
constinit VariableNameList ResolvedNames(1);
constinit OpenHashMap<StringKey> InstanceMap;
LocalTable* LocalTables = nullptr;
int32_t LocalTableCount = 0;

// The map stores the slot number itself in its pointer-sized value, so the result must never be
// dereferenced; SlotAt undoes the cast.
void* SlotValue(int32_t slot)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(slot));
}

int32_t SlotAt(int32_t position)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(InstanceMap.At(position).value));
}

void FreeInstanceMap()
{
    // The map's keys are copies made by MapInstanceName, so they are freed here, before Free drops
    // the table that points to them.
    for (int32_t i = 0; i < InstanceMap.Capacity(); ++i) {
        if (InstanceMap.At(i).hash != 0)
            MEM_FREE(const_cast<char*>(InstanceMap.At(i).key));
    }
    InstanceMap.Free();
}

// Enters the name with a slot; a name already there takes the new slot.
void MapInstanceName(const char* name, int32_t slot)
{
    // After Code_Variable_Free the map has no buckets, so a name added before the next
    // Code_Variable_Init sets it up here.
    if (!InstanceMap.Capacity())
        InstanceMap.Init(kInstanceMapBuckets);
    // Looking first means that the name is copied only for a new entry; a repeated name keeps its
    // key and changes only the slot.
    const int32_t position = InstanceMap.Find(name);
    if (position >= 0)
        InstanceMap.At(position).value = SlotValue(slot);
    else
        InstanceMap.Insert(VariableNameList::Copy(name), SlotValue(slot));
}

bool IsGlobalObject(const QZObjectBase* object)
{
    // Without the null test, a null object would pass for the global one while g_GlobalObject is
    // itself null.
    return object && object == g_GlobalObject;
}

// Global names live in their own list only while the collector is off.
bool UsesGlobalNames(const QZObjectBase* object)
{
    // With the collector on, the global object falls through to the instance names, so its slots
    // are numbered together with theirs.
    return IsGlobalObject(object) && !GameHeader.collectorEnabled;
}

const LocalTable* FindLocalTable(const char* codeName)
{
    if (!codeName)
        return nullptr;
    for (int32_t i = 0; i < LocalTableCount; ++i) {
        // codeName is never null here because CopyLocals stores an empty string for a missing one.
        if (std::strcmp(LocalTables[i].codeName, codeName) == 0)
            return &LocalTables[i];
    }
    return nullptr;
}

// The locals of a compiled script's code are kept under "kzl_Script_" + its name.
const LocalTable* LocalTableFor(const char* codeName)
{
    // The exact name wins; only when it has no table, and the collector is on, is the defining
    // script tried. For a script named "foo" the second search is for "kzl_Script_foo".
    if (const LocalTable* table = FindLocalTable(codeName))
        return table;
    if (!GameHeader.collectorEnabled || !InterfaceHooks.definingScriptName)
        return nullptr;
    const char* script = InterfaceHooks.definingScriptName(codeName);
    return script ? FindLocalTable((std::string("kzl_Script_") + script).c_str()) : nullptr;
}

int32_t LocalPosition(const LocalTable* table, const char* name)
{
    // A null table ends the loop at once and gives -1, so callers may pass a failed look-up
    // straight in. Null names are skipped but still take up a position.
    for (int32_t i = 0; table && i < table->localCount; ++i) {
        if (table->names[i] && std::strcmp(table->names[i], name) == 0)
            return i;
    }
    return -1;
}

const char* InstanceSlotName(int32_t n)
{
    if (const char* name = InstanceNames.Get(n))
        return name;
    // A slot may be in the map alone, as "arguments" is at 10000000, so a miss in the list leads
    // to a scan of all buckets for that slot number.
    for (int32_t i = InstanceMap.Capacity() - 1; i >= 0; --i) {
        if (InstanceMap.At(i).hash != 0 && SlotAt(i) == n)
            return InstanceMap.At(i).key;
    }
    return kUnknownVariable;
}

const char* LocalSlotName(const char* codeName, int32_t n)
{
    const LocalTable* table = LocalTableFor(codeName);
    // Only the upper bound is tested: Code_Variable_SlotName has already sent ids below the base
    // elsewhere, so n is not negative.
    if (!table || n >= table->localCount || !table->names[n])
        return kUnknownVariable;
    return table->names[n];
}

void FreeLocalTables()
{
    for (int32_t i = 0; i < LocalTableCount; ++i) {
        for (int32_t j = 0; j < LocalTables[i].localCount; ++j)
            MEM_FREE(LocalTables[i].names[j]);
        MEM_FREE(LocalTables[i].names);
        MEM_FREE(LocalTables[i].codeName);
    }
    MEM_FREE(LocalTables);
    LocalTables = nullptr;
    LocalTableCount = 0;
}

LocalTable CopyLocals(const CodeLocalsRecord& record)
{
    LocalTable table;
    table.codeName = VariableNameList::Copy(record.codeName ? record.codeName : "");
    // A negative count becomes 0, and names then stays null.
    table.localCount = record.localCount > 0 ? record.localCount : 0;
    if (table.localCount > 0)
        table.names = static_cast<char**>(MEM_ALLOC_CLEAR(sizeof(char*) * static_cast<size_t>(table.localCount)));
    for (int32_t j = 0; j < table.localCount; ++j) {
        const char* name = record.localNames ? record.localNames[j] : nullptr;
        // A missing name stays as a null entry, so that the names after it keep their slot
        // positions.
        table.names[j] = name ? VariableNameList::Copy(name) : nullptr;
    }
    return table;
}

} // namespace

void Code_Variable_Init(int32_t globalCapacity, int32_t instanceCapacity)
{
    GlobalNames.Reset(globalCapacity);
    InstanceNames.Reset(instanceCapacity);
    // New instances get a slot for each declared instance variable.
    InstanceVariableCount = instanceCapacity;
    // Freeing comes before Init, since the key copies can be reached only through the old map.
    FreeInstanceMap();
    InstanceMap.Init(kInstanceMapBuckets);
}

int32_t Code_Variable_Define(const char* name, int32_t scope, int32_t slot)
{
    switch (scope) {
    // The slot argument is ignored here. A global name hides an instance name, which hides a
    // built-in one; a global found at slot 3 answers 100003.
    case kScopeLookUp: {
        int32_t found = Code_Variable_FindGlobalSlot(name);
        if (found < 0)
            found = Code_Variable_FindInstanceSlot(name);
        return found >= 0 ? found + kVariableSlotIdBase : FindBuiltinVariable(name);
    }
    case kScopeGlobal:
        // A slot past the capacity the load gave is not stored (it would lie
        // outside the list); its id is still answered.
        GlobalNames.SetAt(slot, name);
        break;
    case kScopeInstance:
        InstanceNames.SetAt(slot, name);
        MapInstanceName(name, slot);
        break;
    // Other scopes record nothing, yet still get an id worked out from the slot.
    default:
        break;
    }
    return slot + kVariableSlotIdBase;
}

int32_t Code_Variable_GetOrAddSlot(const QZObjectBase* object, const char* name)
{
    if (UsesGlobalNames(object)) {
        const int32_t found = GlobalNames.Find(name);
        return found >= 0 ? found : GlobalNames.Add(name);
    }
    const int32_t found = Code_Variable_FindInstanceSlot(name);
    if (found >= 0)
        return found;
    const int32_t slot = InstanceNames.Add(name);
    // Later look-ups by name ask only the map, so without this entry the same name would be added
    // again with a second slot.
    MapInstanceName(name, slot);
    return slot;
}

int32_t Code_Variable_FindSlot(const QZObjectBase* object, const char* name)
{
    if (UsesGlobalNames(object))
        return GlobalNames.Find(name);
    const int32_t found = Code_Variable_FindInstanceSlot(name);
    return found >= 0 ? found : -1;
}

const char* Code_Variable_ObjectSlotName(const QZObjectBase* object, int32_t slot)
{
    if (slot < 0)
        return nullptr;
    const char* name = UsesGlobalNames(object) ? GlobalNames.Get(slot) : InstanceSlotName(slot);
    // Compares addresses, not text: InstanceSlotName hands back this very constant when it finds
    // nothing, and here that has to become null.
    return name == kUnknownVariable ? nullptr : name;
}

int32_t Code_Variable_FindInstanceSlot(const char* name)
{
    if (!name)
        return -1;
    const int32_t position = InstanceMap.Find(name);
    return position < 0 ? -1 : SlotAt(position);
}

int32_t Code_Variable_FindGlobalSlot(const char* name)
{
    return GlobalNames.Find(name);
}

const char* Code_Variable_SlotName(const char* codeName, int32_t scope, int32_t id)
{
    if (id < kVariableSlotIdBase)
        return BuiltinVariableName(id);
    const int32_t n = id - kVariableSlotIdBase;
    // Without the new layout, the number is a position among the names that Code_Variable_Resolve
    // collected, whatever the scope says.
    if (!NewCodeLayout) {
        const char* name = ResolvedNames.Get(n);
        return name ? name : kUnknownVariable;
    }
    switch (scope) {
    case kScopeGlobal: {
        const char* name = GlobalNames.Get(n);
        return name ? name : kUnknownVariable;
    }
    case kScopeLocal:
    case kScopeLocalAlt:
        return LocalSlotName(codeName, n);
    case kScopeInstance:
    case kScopeOtherInstance:
    case kScopeStaticInstance:
        return InstanceSlotName(n);
    default:
        // A scope above the base also reads the instance names; any other unlisted scope gives the
        // unknown text.
        return scope > kVariableSlotIdBase ? InstanceSlotName(n) : kUnknownVariable;
    }
}

int32_t Code_Variable_Resolve(const char* name)
{
    // Built-in names are tried first, so they never enter the resolved list. Other names get one
    // id each: the name at position 2 answers 100002 on every call.
    const int32_t builtin = FindBuiltinVariable(name);
    if (builtin >= 0)
        return builtin;
    int32_t found = ResolvedNames.Find(name);
    if (found < 0)
        found = ResolvedNames.Add(name);
    return found + kVariableSlotIdBase;
}

void Code_Variable_LoadCodeLocals(const CodeLocalsRecord* records, int32_t count)
{
    // The old tables go before the records are copied, so the records must not point into them, as
    // those from Code_Variable_LocalTable do.
    FreeLocalTables();
    if (count <= 0)
        return;
    LocalTables = static_cast<LocalTable*>(MEM_ALLOC_CLEAR(sizeof(LocalTable) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i)
        LocalTables[i] = CopyLocals(records[i]);
    // Set last, so the look-ups see no tables until each one has been filled.
    LocalTableCount = count;
}

int32_t Code_Variable_FindForDebugger(const char* name, int32_t kind)
{
    const int32_t builtin = FindBuiltinVariable(name);
    if (builtin >= 0)
        return builtin;
    // Kind 3 tries instance, global and local names in that order and stops at the first match.
    // All three share the same id range, so the answer doesn't tell which registry matched.
    if (kind == 1 || kind == 3) {
        const int32_t slot = Code_Variable_FindInstanceSlot(name);
        if (slot >= 0)
            return slot + kVariableSlotIdBase;
    }
    if (kind == 0 || kind == 3) {
        const int32_t slot = Code_Variable_FindGlobalSlot(name);
        if (slot >= 0)
            return slot + kVariableSlotIdBase;
    }
    if ((kind == 2 || kind == 3) && InterfaceHooks.runningCodeName) {
        const int32_t position = LocalPosition(FindLocalTable(InterfaceHooks.runningCodeName()), name);
        if (position >= 0)
            return position + kVariableSlotIdBase;
    }
    return -1;
}

void Code_Variable_Finalise() {}

// Name pointers handed out earlier, such as those from Code_Variable_LocalTable, must not be used
// after this.
void Code_Variable_Free()
{
    // The next game sizes its instances from its own declarations, or has none.
    InstanceVariableCount = 0;
    GlobalNames.Reset(0);
    InstanceNames.Reset(0);
    ResolvedNames.Reset(0);
    FreeInstanceMap();
    FreeLocalTables();
}

int32_t Code_Variable_GlobalCount()
{
    return GlobalNames.Count();
}

int32_t Code_Variable_InstanceCount()
{
    return InstanceNames.Count();
}

int32_t Code_Variable_ResolvedCount()
{
    return ResolvedNames.Count();
}

const char* Code_Variable_GlobalName(int32_t slot)
{
    return GlobalNames.Get(slot);
}

const char* Code_Variable_InstanceName(int32_t slot)
{
    return InstanceNames.Get(slot);
}

int32_t Code_Variable_LocalTableCount()
{
    return LocalTableCount;
}

CodeLocalsRecord Code_Variable_LocalTable(int32_t i)
{
    if (i < 0 || i >= LocalTableCount)
        return {nullptr, 0, nullptr};
    // Lends the table's own pointers; they last until the next load of locals or
    // Code_Variable_Free.
    return {LocalTables[i].codeName, LocalTables[i].localCount, LocalTables[i].names};
}
