// Alarms of self, and global and instance variables read and written by name.
#include "MiscBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CodeRuntime.h"
#include "CodeVariable.h"
#include "GlobalVariables.h"
#include "LibBuiltins.h"
#include "ObjectAlloc.h"
#include "RefArray.h"
#include "VariableAccess.h"
#include "WithStatement.h"

#include <vector>

namespace {

// The one negative id that the name-listing built-ins accept, standing for the global object.
constexpr int32_t kGlobalObjectId = -5;

// Lets the global object be passed to the direct read and write calls, which take an instance
// pointer.
CInstance* GlobalInstance()
{
    return reinterpret_cast<CInstance*>(g_GlobalObject);
}

bool IsSet(const ScriptValue* value)
{
    return ValueKindOf(value) != VALUE_UNSET;
}

// The alarm index is 0-based. A missing instance or an index out of range answers -1.
void F_AlarmGet(ScriptValue* result, CInstance* self, CInstance*, int32_t, ScriptValue* args)
{
    self = InstanceOrNull(self);
    // The cast makes one comparison cover both ends: -1 becomes 4294967295 and fails the upper
    // limit.
    const uint32_t i = static_cast<uint32_t>(ArgAsInt32(args, 0));
    ReturnReal(result, self && i < kInstanceAlarmCount ? self->alarm[i] : -1.0);
}

// Both arguments are read before the test, so they are converted even when no alarm is set. A bad
// index or missing instance changes nothing.
void F_AlarmSet(ScriptValue*, CInstance* self, CInstance*, int32_t, ScriptValue* args)
{
    self = InstanceOrNull(self);
    const uint32_t i = static_cast<uint32_t>(ArgAsInt32(args, 0));
    const int32_t steps = ArgAsInt32(args, 1);
    if (self && i < kInstanceAlarmCount)
        self->alarm[i] = steps;
}

// A user variable of one instance (or the global object) by name into out; false
// when it has no slot or the slot holds nothing.
bool ReadNamed(CInstance* instance, const char* name, ScriptValue* out)
{
    // Built-in names are looked up first, so a built-in variable always wins over a user variable
    // of the same name.
    const int32_t builtin = FindBuiltinVariable(name);
    if (builtin >= 0)
        return GetVariableDirect(instance, builtin, kNoArrayIndex, out) && IsSet(out);
    const int32_t slot = Code_Variable_FindSlot(instance, name);
    if (slot < 0)
        return false;
    // User variables carry their slot number plus a base as id, which keeps them apart from the
    // built-in ids in the same call.
    return GetVariableDirect(instance, slot + kVariableSlotIdBase, kNoArrayIndex, out) && IsSet(out);
}

// A global by name, never adding it.
bool ReadGlobal(const char* name, ScriptValue* out)
{
    const int32_t builtin = FindBuiltinVariable(name);
    if (builtin >= 0)
        return GetVariableDirect(GlobalInstance(), builtin, kNoArrayIndex, out) && IsSet(out);
    if (!g_GlobalObject)
        return false;
    const int32_t slot = Code_Variable_FindSlot(g_GlobalObject, name);
    return slot >= 0 && GetGlobalVariable(slot + kVariableSlotIdBase, kNoArrayIndex, out) && IsSet(out);
}

// Reads the value only to learn whether there is one, then frees it. It starts as unset so that
// freeing it is valid even when nothing was read.
void F_VariableGlobalExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* name = ArgAsString(args, 0);
    ScriptValue value;
    SetUnset(&value);
    const bool found = ReadGlobal(name, &value);
    FreeValuePayload(&value);
    ReturnBool(result, found);
}

void F_VariableGlobalGet(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* name = ArgAsString(args, 0);
    const int32_t builtin = FindBuiltinVariable(name);
    // Built-in ids below this limit belong to instances, not to the global scope. The result is
    // left as it came in, as it is for a name that is not found.
    if (builtin >= 0 && builtin < BuiltinVariable_FirstGlobal())
        return;
    ScriptValue value;
    SetUnset(&value);
    if (ReadGlobal(name, &value))
        CopyValue(result, &value);
    FreeValuePayload(&value);
}

// A built-in name never creates a user variable: a global one is assigned, and one that belongs to
// instances is ignored. Any other name gets a slot if it has none.
void F_VariableGlobalSet(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* name = ArgAsString(args, 0);
    const int32_t builtin = FindBuiltinVariable(name);
    if (builtin >= 0) {
        if (builtin >= BuiltinVariable_FirstGlobal())
            SetVariableDirect(GlobalInstance(), builtin, kNoArrayIndex, &args[1]);
        return;
    }
    if (!g_GlobalObject)
        return;
    const int32_t slot = Code_Variable_GetOrAddSlot(g_GlobalObject, name);
    SetGlobalVariable(slot + kVariableSlotIdBase, kNoArrayIndex, &args[1]);
}

// Runs like a with block over the target and stops at the first live instance that has the
// variable, so one match among many is enough.
void F_VariableInstanceExists(ScriptValue* result, CInstance* self, CInstance* other, int32_t, ScriptValue* args)
{
    const int32_t target = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    bool found = false;
    WithStatementState state;
    if (WithStatement_Begin(&state, &self, &other, target) > 0) {
        do {
            // A struct (self in its method) holds no instance variable.
            if (!InstanceOrNull(self) || self->IsDeactivated() || self->IsMarked())
                continue;
            ScriptValue value;
            SetUnset(&value);
            found = ReadNamed(self, name, &value);
            FreeValuePayload(&value);
        } while (!found && WithIterator_Next(&state, &self));
    }
    // Placed outside the if, so it also runs when the target matched nothing. It receives self and
    // other by address, as WithStatement_Begin did.
    WithIterator_End(&state, &self, &other);
    ReturnBool(result, found);
}

// Takes instance ids only: a negative id is refused without a lookup, whereas
// variable_instance_exists passes its target to the with machinery. The result stays untouched
// when the instance or the variable is not found.
void F_VariableInstanceGet(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t id = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    CInstance* instance = id >= 0 ? GetInstanceById(id) : nullptr;
    if (!instance)
        return;
    ScriptValue value;
    SetUnset(&value);
    if (ReadNamed(instance, name, &value))
        CopyValue(result, &value);
    FreeValuePayload(&value);
}

// The value is the third argument. A name that is neither built in nor known gets a new slot on
// the instance, and an id that finds no instance is ignored.
void F_VariableInstanceSet(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t id = ArgAsInt32(args, 0);
    const char* name = ArgAsString(args, 1);
    CInstance* instance = id >= 0 ? GetInstanceById(id) : nullptr;
    if (!instance)
        return;
    const int32_t builtin = FindBuiltinVariable(name);
    const int32_t variable = builtin >= 0 ? builtin
                                          : Code_Variable_GetOrAddSlot(instance, name) + kVariableSlotIdBase;
    SetVariableDirect(instance, variable, kNoArrayIndex, &args[2]);
}

QZObjectBase* NamedObject(int32_t id)
{
    // Tested before the sign check, which would otherwise turn the global object's negative id
    // into null.
    if (id == kGlobalObjectId)
        return g_GlobalObject;
    return id >= 0 ? GetInstanceById(id) : nullptr;
}

// The slots of the object that hold a value, in the order of its variable map
// (the slot array's cells first when it has one).
bool CollectSlots(const QZObjectBase* object, std::vector<int32_t>* slots)
{
    // False means no object or one with no storage at all. An object whose storage holds nothing
    // set gives true and an empty list, which lets the count tell -1 from 0.
    if (!object || (!object->slots && !object->slotMap))
        return false;
    if (object->slots) {
        for (int32_t s = 0; s < object->slotCount; ++s) {
            if (IsSet(&object->slots[s]))
                slots->push_back(s);
        }
    }
    if (object->slotMap) {
        // HashMap_Next carries the place in the map in position, so it must start at 0 and not be
        // changed in the loop. Each key is a slot number.
        int32_t position = 0;
        int32_t key = 0;
        while (const auto* entry = HashMap_Next(*object->slotMap, position, &key)) {
            if (entry->value && IsSet(entry->value))
                slots->push_back(key);
        }
    }
    return true;
}

// Only set values are counted, so a slot that was added but holds nothing does not show. Without
// an object or storage the answer is -1.
void F_VariableInstanceNamesCount(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    std::vector<int32_t> slots;
    const bool found = CollectSlots(NamedObject(ArgAsInt32(args, 0)), &slots);
    ReturnReal(result, found ? static_cast<double>(slots.size()) : -1.0);
}

// The outcome of CollectSlots is ignored on purpose of the result: with no object the list stays
// empty and an empty array is returned.
void F_VariableInstanceGetNames(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t id = ArgAsInt32(args, 0);
    std::vector<int32_t> slots;
    CollectSlots(NamedObject(id), &slots);
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    result->arr = CreateRefArray(result);
    // Slot numbers are turned back into names per scope, so the scope must match the object the
    // slots were collected from.
    const int32_t scope = id == kGlobalObjectId ? kScopeGlobal : kScopeInstance;
    int32_t i = 0;
    for (int32_t slot : slots) {
        ScriptValue name;
        MakeStringValue(&name, Code_Variable_SlotName(nullptr, scope, slot + kVariableSlotIdBase));
        // Indexes run from 0 without gaps, in the order CollectSlots found the slots, whatever the
        // slot numbers are.
        ArraySetValue(result, &name, i++);
        FreeValuePayload(&name);
    }
}

// Registered apart from the variable rows, through its own function.
const BuiltinTableRow kAlarmRows[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
};

const BuiltinTableRow kVariableRows[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
    {"variable_instance_names_count", F_VariableInstanceNamesCount, 1},
};

} // namespace

void RegisterAlarmBuiltins()
{
    RegisterBuiltinTable(kAlarmRows);
}

// Adds the rows that reach variables by name. The alarm rows are not included and need
// RegisterAlarmBuiltins.
void RegisterVariableBuiltins()
{
    RegisterBuiltinTable(kVariableRows);
}
