// A test world for objects and the collector: a small name-to-slot registry, a
// default get-own hook, a method caller that runs native routines, root hooks
// fed from lists the tests fill, and a clean shutdown checked against leaks.
#pragma once

#include "CScriptRef.h"
#include "GarbageCollector.h"
#include "GlobalTables.h"
#include "ObjectAlloc.h"
#include "ObjectHooks.h"
#include "ObjectTable.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace objtest {

inline std::unordered_map<std::string, int32_t>& Names()
{
    static std::unordered_map<std::string, int32_t> names;
    return names;
}

inline int32_t GetOrAddSlot(QZObjectBase*, const char* name)
{
    auto [it, added] = Names().try_emplace(name, static_cast<int32_t>(Names().size()));
    return it->second;
}

inline int32_t FindSlot(QZObjectBase*, const char* name)
{
    auto it = Names().find(name);
    return it == Names().end() ? -1 : it->second;
}

// The default get-own rule: a copy of the own cell, or unset.
inline void GetOwn(QZObjectBase* object, ScriptValue* out, const char* name)
{
    SetUnset(out);
    if (!object->slotMap)
        return;
    if (const ScriptValue* cell = object->slotMap->FindValue(GetOrAddSlot(object, name)))
        *out = *cell;
}

// Runs a method's native routine with the object as self (as the script runtime
// does for native functions).
inline void CallMethod(QZObjectBase* self, QZObjectBase* method)
{
    auto* function = static_cast<CScriptRef*>(method);
    if (!function->native)
        return;
    ScriptValue result;
    SetUndefined(&result);
    GCContextHold owner(self);
    auto* selfInstance = reinterpret_cast<CInstance*>(self);
    function->native(&result, selfInstance, selfInstance, 0, nullptr);
    ReleaseValue(&result);
}

inline QZObjectBase* SelfOf(CInstance* self)
{
    return reinterpret_cast<QZObjectBase*>(self);
}

inline std::vector<QZObjectBase*>& InstanceRoots()
{
    static std::vector<QZObjectBase*> roots;
    return roots;
}

inline std::vector<QZObjectBase*>& HeldByDataStructures()
{
    static std::vector<QZObjectBase*> held;
    return held;
}

inline void WalkInstances(GCObjectVisitor visit, void* context)
{
    for (QZObjectBase* object : InstanceRoots())
        visit(object, context);
}

inline ScriptValue ObjectValue(QZObjectBase* object)
{
    ScriptValue value{};
    value.obj = object;
    value.kind = VALUE_OBJECT;
    return value;
}

inline void GatherDataStructures(GCGeneration* generation)
{
    for (QZObjectBase* object : HeldByDataStructures()) {
        ScriptValue value = ObjectValue(object);
        GC_PushGray(&value, generation);
    }
}

inline void MarkDataStructures(uint32_t* bitmap, int32_t size)
{
    for (QZObjectBase* object : HeldByDataStructures()) {
        ScriptValue value = ObjectValue(object);
        GC_MarkValue(&value, bitmap, size);
    }
}

// A plain object with the get-own hook, as the script runtime makes them.
inline QZObjectBase* NewScriptObject()
{
    QZObjectBase* object = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    object->getOwnProperty = &GetOwn;
    object->className = "Object";
    return object;
}

inline CScriptRef* NewNativeFunction(BuiltinFunction routine)
{
    ScriptValue value;
    MakeScriptRefValue(&value);
    auto* function = static_cast<CScriptRef*>(value.obj);
    function->native = routine;
    return function;
}

// Sets a property holding an object (the write barrier runs with the holder as parent).
inline void Link(QZObjectBase* holder, const char* name, QZObjectBase* target)
{
    holder->AddObject(name, target, 7);
}

inline void Unlink(QZObjectBase* holder, const char* name)
{
    holder->AddReal(name, 0.0, 7);
}

inline bool InTable(const QZObjectBase* object)
{
    int32_t i = object->tableIndex;
    return i >= 0 && i < ObjectTable.capacity && ObjectTable.slots[i] == object;
}

// Moves an object into an older generation as a promotion would.
inline void MakeOlder(QZObjectBase* object, int32_t generation)
{
    object->generation = generation;
    GCGenerations[generation].ExtendIndexRange(object->tableIndex);
}

class ObjectWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalTables_Init();
        ObjectHooks_SetSlotNames(&GetOrAddSlot, &FindSlot);
        ObjectHooks_SetMethodCall(&CallMethod);
        GC_SetInstanceRoots(&WalkInstances);
        GC_SetDataStructureRoots(&GatherDataStructures, &MarkDataStructures);
        InstanceRoots().clear();
        HeldByDataStructures().clear();
        m_baseline = ObjectTable.count;
    }

    void TearDown() override
    {
        InstanceRoots().clear();
        HeldByDataStructures().clear();
        GC_Shutdown();
        GC_Finish();
        // Stand-in instances are the test's to destroy, as the instance code would.
        for (QZObjectBase* instance : m_instances) {
            ObjectTable_Remove(instance);
            delete instance;
        }
        ObjectFreeList_Destroy();
        EXPECT_EQ(ObjectTable.count, m_baseline);
        GC_SetEnabled(false);
        GC_SetConfiguredThreaded(true);
        GC_SetInstanceRoots(nullptr);
        GC_SetDataStructureRoots(nullptr, nullptr);
        ObjectHooks_SetMethodCall(nullptr);
        ObjectHooks_SetSlotNames(nullptr, nullptr);
        GlobalTables_Free();
    }

    void EnableCollector(bool threaded)
    {
        GC_SetEnabled(true);
        GC_SetConfiguredThreaded(threaded);
        GC_NumberGenerations();
        if (threaded)
            StartGCThread();
    }

    // A game instance stand-in: kind instance, entered in the table, a root.
    QZObjectBase* NewInstance()
    {
        auto* instance = new QZObjectBase(4, VALUE_UNSET);
        instance->kind = OBJECT_KIND_INSTANCE;
        ObjectTable_Add(instance);
        GC_NoteNewObject(instance);
        m_instances.push_back(instance);
        InstanceRoots().push_back(instance);
        return instance;
    }

    int32_t m_baseline = 0;
    std::vector<QZObjectBase*> m_instances;
};

} // namespace objtest
