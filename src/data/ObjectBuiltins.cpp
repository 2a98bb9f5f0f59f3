// The object_* built-ins: queries and changes of object types, their parents
// and events, and the registry's add and delete.
#include "ArgGetters.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "ObjectBuiltins.h"
#include "ObjectInstanceWalk.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "ResourceBuiltins.h"
#include "ScriptValue.h"
#include "WaitingSelection.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

CObjectType* ObjectArg(const ScriptValue* args)
{
    return ObjectType_Find(ArgAsInt32(args, 0));
}

template <class Field>
void Query(ScriptValue* result, ScriptValue* args, double missing, Field field)
{
    const CObjectType* type = ObjectArg(args);
    Resource_ReturnNumber(result, type ? static_cast<double>(field(*type)) : missing);
}

#define OBJECT_QUERY(fn, missing, expression)                                                              \
    void fn(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)                       \
    {                                                                                                      \
        Query(result, args, missing, [](const CObjectType& t) { return expression; });                    \
    }

OBJECT_QUERY(F_ObjectGetSprite, -1.0, t.spriteIndex)
OBJECT_QUERY(F_ObjectGetDepth, -1.0, t.depth)
OBJECT_QUERY(F_ObjectGetParent, -1.0, t.parentIndex)
OBJECT_QUERY(F_ObjectGetMask, -1.0, t.maskIndex)
OBJECT_QUERY(F_ObjectGetSolid, 0.0, (t.flags & kObjectTypeSolid) ? 1 : 0)
OBJECT_QUERY(F_ObjectGetVisible, 0.0, (t.flags & kObjectTypeVisible) ? 1 : 0)
OBJECT_QUERY(F_ObjectGetPersistent, 0.0, (t.flags & kObjectTypePersistent) ? 1 : 0)
OBJECT_QUERY(F_ObjectGetPhysics, 0.0, t.physicsEnabled ? 1 : 0)

#undef OBJECT_QUERY

void F_ObjectExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnTruth(result, Object_Exists(ArgAsInt32(args, 0)));
}

void F_ObjectName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Object_Name(ArgAsInt32(args, 0)));
}

void F_ObjectIsAncestor(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CObjectType* type = ObjectArg(args);
    const int32_t ancestor = ArgAsInt32(args, 1);
    Resource_ReturnTruth(result, type && type->IsChildOf(ancestor));
}

// Changes: nothing for an absent object.
#define OBJECT_SET(fn, statement)                                                                          \
    void fn(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)                              \
    {                                                                                                      \
        if (CObjectType* t = ObjectArg(args))                                                              \
            statement;                                                                                     \
    }

void SetFlag(CObjectType* type, uint32_t bit, bool on)
{
    type->flags = on ? (type->flags | bit) : (type->flags & ~bit);
}

OBJECT_SET(F_ObjectSetSprite, t->spriteIndex = ArgAsInt32(args, 1))
OBJECT_SET(F_ObjectSetDepth, t->depth = ArgAsInt32(args, 1))
OBJECT_SET(F_ObjectSetMask, t->maskIndex = ArgAsInt32(args, 1))
OBJECT_SET(F_ObjectSetSolid, SetFlag(t, kObjectTypeSolid, ArgAsBool(args, 1)))
OBJECT_SET(F_ObjectSetVisible, SetFlag(t, kObjectTypeVisible, ArgAsBool(args, 1)))
OBJECT_SET(F_ObjectSetPersistent, SetFlag(t, kObjectTypePersistent, ArgAsBool(args, 1)))

#undef OBJECT_SET

// The collision index is told of every instance of the type, to file each where it
// stands now: also those activated since the lists were last brought up to date, not
// yet in its list (the index skips any still deactivated).
void TellIndexOf(CObjectType* type)
{
    for (auto* node = type->ownInstances.Head(); node; node = node->next) {
        if (node->element)
            CollisionTree_MarkDirty(node->element);
    }
    for (CInstance* instance = CurrentRoomInstances ? CurrentRoomInstances->inactive.first : nullptr; instance;
         instance = instance->next) {
        if (instance->objectType == type)
            CollisionTree_MarkDirty(instance);
    }
}

// While a type's collisions are off the index does not follow its moves: turned
// back on, its instances are filed anew.
void F_ObjectSetCollisions(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CObjectType* type = ObjectArg(args);
    if (!type)
        return;
    const bool wasOn = (type->flags & kObjectTypeCollisionsEnabled) != 0;
    SetFlag(type, kObjectTypeCollisionsEnabled, ArgAsBool(args, 1));
    if (!wasOn && (type->flags & kObjectTypeCollisionsEnabled))
        TellIndexOf(type);
}

void F_ObjectSetParent(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Object_SetParent(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

void F_ObjectAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, Object_Add());
}

void F_ObjectDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (!ObjectType_Find(index)) {
        ReportResourceError("Trying to delete non-existing object.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    Object_Delete(index);
    Resource_ReturnNumber(result, 1.0);
}

void F_ObjectEventAdd(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ResourceDebugLine("object_event_add :: deprecated function\n");
}

// The event itself stays (its own code may be running); the lists are rebuilt.
void F_ObjectEventClear(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CObjectType* type = ObjectArg(args);
    const int32_t eventType = ArgAsInt32(args, 1);
    const int32_t eventNumber = ArgAsInt32(args, 2);
    if (type && type->FindOwnEvent(eventType, eventNumber))
        ObjectLists_Build();
}

constexpr ResourceBuiltinRow kObjectRows[] = {
    {"object_name", F_ObjectName, 1, RowFormat::Always},
    {"object_exists", F_ObjectExists, 1, RowFormat::Always},
    {"object_get_name", F_ObjectName, 1, RowFormat::Always},
    {"object_get_sprite", F_ObjectGetSprite, 1, RowFormat::Always},
    {"object_get_solid", F_ObjectGetSolid, 1, RowFormat::Always},
    {"object_get_visible", F_ObjectGetVisible, 1, RowFormat::Always},
    {"object_get_depth", F_ObjectGetDepth, 1, RowFormat::Format1Only},
    {"object_set_depth", F_ObjectSetDepth, 2, RowFormat::Format1Only},
    {"object_get_persistent", F_ObjectGetPersistent, 1, RowFormat::Always},
    {"object_get_mask", F_ObjectGetMask, 1, RowFormat::Always},
    {"object_get_parent", F_ObjectGetParent, 1, RowFormat::Always},
    {"object_get_physics", F_ObjectGetPhysics, 1, RowFormat::Always},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, RowFormat::Always},
    {"object_set_sprite", F_ObjectSetSprite, 2, RowFormat::Always},
    {"object_set_solid", F_ObjectSetSolid, 2, RowFormat::Always},
    {"object_set_visible", F_ObjectSetVisible, 2, RowFormat::Always},
    {"object_set_persistent", F_ObjectSetPersistent, 2, RowFormat::Always},
    {"object_set_mask", F_ObjectSetMask, 2, RowFormat::Always},
    {"object_set_parent", F_ObjectSetParent, 2, RowFormat::Always},
    {"object_set_collisions", F_ObjectSetCollisions, 2, RowFormat::Always},
    {"object_add", F_ObjectAdd, 0, RowFormat::Always},
    {"object_delete", F_ObjectDelete, 1, RowFormat::Always},
    {"object_event_clear", F_ObjectEventClear, 3, RowFormat::Always},
    {"object_event_add", F_ObjectEventAdd, 4, RowFormat::Always},
};

// Redoes the inherited events of the type and of every type below it, whose
// inherited events came through its old parent chain.
void ReinheritFrom(CObjectType* changed)
{
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor)) {
        if (type != changed && !type->IsChildOf(changed->objectIndex))
            continue;
        type->RemoveInheritedEvents();
        type->InheritEvents();
    }
}

std::vector<CObjectType*> Ancestors(const CObjectType* type)
{
    std::vector<CObjectType*> chain;
    for (CObjectType* a = type->parent; a; a = a->parent)
        chain.push_back(a);
    return chain;
}

// The instances of the type and of its descendants (its allInstances) leave the
// ancestors it no longer has and join, at the tail as a creation would, those it
// gains; ancestors on both chains keep them where they are.
void MoveInstancesBetweenAncestors(CObjectType* type, const std::vector<CObjectType*>& before)
{
    const std::vector<CObjectType*> after = Ancestors(type);
    const auto on = [](const std::vector<CObjectType*>& chain, const CObjectType* a) {
        return std::find(chain.begin(), chain.end(), a) != chain.end();
    };
    std::unordered_set<const CInstance*> moving;
    for (auto* node = type->allInstances.Head(); node; node = node->next)
        moving.insert(node->element);
    const auto leaves = [&moving](const CInstance* instance) { return moving.count(instance) != 0; };
    for (CObjectType* old : before) {
        if (!on(after, old))
            ObjectInstanceWalk::UnlistAll(old->allInstances, leaves);
    }
    for (CObjectType* gained : after) {
        if (on(before, gained))
            continue;
        for (auto* node = type->allInstances.Head(); node; node = node->next)
            gained->allInstances.Append(node->element);
    }
}

// Points the type at its parent record and moves it between children maps, and its
// instances between the ancestors' lists.
void LinkParent(CObjectType* type, int32_t parentIndex)
{
    const std::vector<CObjectType*> before = Ancestors(type);
    if (type->parent) {
        const int32_t at = type->parent->children.Find(type->objectIndex);
        if (at >= 0 && type->parent->children.At(at).value == type)
            type->parent->children.RemoveAt(at);
    }
    type->parentIndex = parentIndex;
    WaitingSelection_ParentsChanged();
    if (parentIndex >= 0 && parentIndex < 1000000)
        type->parent = ObjectType_Find(parentIndex);
    else if (parentIndex < 0)
        type->parent = nullptr;
    if (type->parent)
        type->parent->children.Insert(type->objectIndex, type);
    MoveInstancesBetweenAncestors(type, before);
}

} // namespace

void Object_SetParent(int32_t object, int32_t parent)
{
    CObjectType* type = ObjectType_Find(object);
    if (object == parent || !type)
        return;
    if (parent < 0) {
        LinkParent(type, -1);
    } else if (const CObjectType* parentType = ObjectType_Find(parent); !parentType) {
        ReportResourceError("Setting a non-existing parent.");
    } else if (parentType->IsChildOf(object)) {
        ReportResourceError("Creating a cycle in the parent relation.");
    } else {
        LinkParent(type, parent);
    }
    ReinheritFrom(type);
    std::vector<CObjectType*> hadNone;
    HashTableBase::Cursor cursor;
    while (CObjectType* each = ObjectTypeTable.IteratorNext(cursor)) {
        if (!(each->flags & kObjectTypeHasCollisionEvents))
            hadNone.push_back(each);
    }
    ObjectLists_Build();
    // The collision index files only instances it has heard of since their type had
    // collision events: those of a type that gains them here are told of now, so
    // one standing still is found where it stands.
    for (CObjectType* gained : hadNone) {
        if (gained->flags & kObjectTypeHasCollisionEvents)
            TellIndexOf(gained);
    }
    // Under an ancestor already filed, queries over it trust the index: the type is
    // filed from now on, as one made under it would be, and so are its instances.
    if (type->flags & kObjectTypeCollisionInterest)
        return;
    for (const CObjectType* ancestor = type->parent; ancestor; ancestor = ancestor->parent) {
        if (!(ancestor->flags & kObjectTypeFiled))
            continue;
        type->MarkFiled();
        HashTableBase::Cursor below;
        while (CObjectType* each = ObjectTypeTable.IteratorNext(below)) {
            if (each == type || each->IsChildOf(type->objectIndex))
                TellIndexOf(each);
        }
        return;
    }
}

void Resource_RegisterObjects()
{
    RegisterResourceRows(kObjectRows);
}
