// The variable-name registries: global names by slot, instance names by slot with
// a name-to-slot map, the local names of each code unit, and the names of the
// ids handed out to compiled code's variable references.
#pragma once

#include <cstdint>

class QZObjectBase;

// Scope codes of the operations (the interpreter's instance-type numbers).
constexpr int32_t kScopeInstance = -1;
constexpr int32_t kScopeGlobal = -5;
constexpr int32_t kScopeLookUp = -6;
constexpr int32_t kScopeLocal = -7;
constexpr int32_t kScopeOtherInstance = -9;
constexpr int32_t kScopeStaticInstance = -11;
constexpr int32_t kScopeLocalAlt = -12;

// The slot the loader gives "arguments" when the collector is on (the map only).
constexpr int32_t kArgumentsSlot = 10000000;

// One code unit's locals as the function chunk lists them.
struct CodeLocalsRecord {
    const char* codeName;
    int32_t localCount;
    const char* const* localNames; // localCount names in slot order
};

// Empty name lists with these capacities and a new instance-variable map. The
// resolved names and the local tables stay.
void Code_Variable_Init(int32_t globalCapacity, int32_t instanceCapacity);
// Registers a name at a slot; answers slot + 100000, or for the look-up scope the
// id of an existing name (-1 when unknown).
int32_t Code_Variable_Define(const char* name, int32_t scope, int32_t slot);
// The slot of a name for an object, added when new (writes and definitions).
int32_t Code_Variable_GetOrAddSlot(const QZObjectBase* object, const char* name);
// The same, never adding: -1 when the name has no slot (reads).
int32_t Code_Variable_FindSlot(const QZObjectBase* object, const char* name);
// The name that gave an object its slot id, or null.
const char* Code_Variable_ObjectSlotName(const QZObjectBase* object, int32_t slot);
int32_t Code_Variable_FindInstanceSlot(const char* name);
int32_t Code_Variable_FindGlobalSlot(const char* name);
// The name of a variable id in a scope, "<unknown variable>" when there is none.
const char* Code_Variable_SlotName(const char* codeName, int32_t scope, int32_t id);
// The id of a variable reference of compiled code: a built-in variable's index,
// else 100000 + the name's position among the resolved names (added when new).
int32_t Code_Variable_Resolve(const char* name);
// Replaces the local-name tables with copies of the records.
void Code_Variable_LoadCodeLocals(const CodeLocalsRecord* records, int32_t count);
// Kind 0 global, 1 instance, 2 local, 3 any: the id of a watch expression's name, or -1.
int32_t Code_Variable_FindForDebugger(const char* name, int32_t kind);
// Shutdown: nothing to do, the lists live until the next Code_Variable_Init.
void Code_Variable_Finalise();
// Frees every registry, the resolved names and the local tables included.
void Code_Variable_Free();

// Sizes of the registries.
int32_t Code_Variable_GlobalCount();
int32_t Code_Variable_InstanceCount();
int32_t Code_Variable_ResolvedCount();
// A registry slot's name, or null (the debugger's name tables).
const char* Code_Variable_GlobalName(int32_t slot);
const char* Code_Variable_InstanceName(int32_t slot);
// The local-name tables in load order; {null, 0, null} outside them.
int32_t Code_Variable_LocalTableCount();
CodeLocalsRecord Code_Variable_LocalTable(int32_t i);
