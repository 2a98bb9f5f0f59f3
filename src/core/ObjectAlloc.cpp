// Object allocation with reuse, freeing with the "dispose" call, and the object
// values of script code.
#include "ObjectAlloc.h"

#include "CScriptRef.h"
#include "GarbageCollector.h"
#include "ObjectHooks.h"
#include "ObjectTable.h"

#include <cstring>

// Gives objects their start and their end. Allocation takes one from the free list or builds one,
// adds a slot array if asked and enters it in the object table. Freeing takes it out of the
// collector's remembered sets and the table, calls its dispose method, drops its values and queues
// it for the next allocation; callable objects are deleted instead. A locals object can skip the
// queue: its holder retires it, keeps it and renews it.
QZObjectBase* g_GlobalObject = nullptr;

namespace {

void SetValueKinds(ScriptValue* values, int32_t count, uint32_t kind)
{
    // Undefined asks for no fill, so an array fresh from NewSlotArray stays zeroed.
    if (kind == VALUE_UNDEFINED)
        return;
    for (int32_t i = 0; i < count; ++i)
        values[i].kind = kind;
}

// A zeroed block even for a count of 0, so that an empty element store still
// tells itself apart from a slot-map object.
ScriptValue* NewSlotArray(int32_t count)
{
    // The test comes before the cast, so a negative count asks for one value and not for a huge
    // block.
    size_t bytes = sizeof(ScriptValue) * static_cast<size_t>(count > 0 ? count : 1);
    auto* block = static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(bytes));
    if (!block)
        OutOfMemoryHandler(bytes);
    return block;
}

QZObjectBase* ReuseObject(QZObjectBase* object, int32_t slotCount, uint32_t defaultKind, bool withArray)
{
    object->ResetForNewLife(slotCount, defaultKind);
    // At capacity 4, a request for 8 slots grows the block to 8, while one for 3 leaves block and
    // capacity as they are.
    if (slotCount > object->slotCapacity) {
        if (withArray)
            object->slots = GrowValueBlock(object->slots, object->slotCapacity, slotCount);
        object->slotCapacity = slotCount;
    }
    if (object->slots)
        SetValueKinds(object->slots, slotCount, defaultKind);
    return object;
}

// Entered in the object table as a new object.
void EnterTable(QZObjectBase* object)
{
    ObjectTable_Add(object);
    object->generation = 0;
    object->creationMark = GCCollectionCounter;
    // Comes last, so that the collector is told of the object once its table index, generation and
    // creation mark are set.
    GC_NoteNewObject(object);
}

void MarkAsLocals(QZObjectBase* locals)
{
    locals->className = "Locals";
    locals->scopeNext = nullptr;
}

// The end of a non-callable object's life short of the free list; mayDispose false:
// the caller knows it has no "dispose" to call.
void EndLife(QZObjectBase* object, bool keepSmallMap, bool mayDispose)
{
    if (object->tableIndex >= 0) {
        ObjectTable_Remove(object);
        object->generation = 0;
    }
    if (mayDispose && GC_DisposeCallsEnabled()) {
        ScriptValue method = GetDisposeMethod(object);
        if (ValueKindOf(&method) == VALUE_OBJECT) {
            // Raised before the call: if the method leads back to GetDisposeMethod for this
            // object, the answer is unset and the call does not nest.
            object->flags |= kObjectFlagDisposed;
            Object_CallMethod(object, method.obj);
        }
    }
    object->className = nullptr;
    // Cleared only after the dispose call, because the method is looked up through the prototype
    // chain.
    object->prototype = nullptr;
    object->FreeSlots(keepSmallMap, nullptr, nullptr);
    object->scopeNext = nullptr;
}

QZObjectBase* NearestGetOwnHolder(QZObjectBase* object)
{
    while (object && !object->getOwnProperty)
        object = object->prototype;
    return object;
}

} // namespace

QZObjectBase* AllocObjectBase(int32_t slotCount, uint32_t defaultKind, bool withArray)
{
    QZObjectBase* object = ObjectFreeList_Pop();
    if (object)
        ReuseObject(object, slotCount, defaultKind, withArray);
    else
        object = new QZObjectBase(slotCount, defaultKind);
    if (withArray && !object->slots) {
        object->slots = NewSlotArray(slotCount);
        // The capacity must match the array just made, whatever number a reused object brought
        // along from a life without one.
        object->slotCapacity = slotCount;
        SetValueKinds(object->slots, slotCount, defaultKind);
    }
    EnterTable(object);
    return object;
}

void FreeObject(QZObjectBase* object, bool keepSmallMap)
{
    // Needed on both paths below: a remembered set must not hold a pointer to an object that is
    // deleted or handed out again.
    GC_RemoveFromRememberedSets(object);
    if (object->kind == OBJECT_KIND_CALLABLE) {
        ObjectTable_Remove(object);
        delete object;
        return;
    }
    EndLife(object, keepSmallMap, true);
    ObjectFreeList_Push(object);
}

void Object_ReadAlongChain(QZObjectBase* object, const char* name, ScriptValue* out)
{
    SetUnset(out);
    for (QZObjectBase* o = object; o; o = o->prototype) {
        // An object without a hook borrows the nearest one above it, but the hook is still asked
        // about o itself. If A has no hook and its prototype B has one, B's hook is asked about A
        // first and then about B. No holder means that nothing further up has a hook either, so
        // the walk ends.
        QZObjectBase* holder = NearestGetOwnHolder(o);
        if (!holder)
            break;
        holder->getOwnProperty(o, out, name);
        if (ValueKindOf(out) != VALUE_UNSET)
            return;
    }
    SetUnset(out);
}

ScriptValue GetDisposeMethod(QZObjectBase* object)
{
    ScriptValue method;
    SetUnset(&method);
    if (object->kind != OBJECT_KIND_PLAIN || object->slots || (object->flags & kObjectFlagDisposed))
        return method;
    Object_ReadAlongChain(object, "dispose", &method);
    // A "dispose" property holding a number or a plain object counts as none, which lets EndLife
    // test for an object value alone.
    bool callable = ValueKindOf(&method) == VALUE_OBJECT && method.obj && method.obj->kind == OBJECT_KIND_CALLABLE;
    if (!callable)
        SetUnset(&method);
    return method;
}

void MakeObjectValue(ScriptValue* value)
{
    value->obj = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    value->kind = VALUE_OBJECT;
    GC_WriteBarrier(CurrentGCContext(), value->obj);
}

void MakeScriptRefValue(ScriptValue* value)
{
    // Built anew each time; the free list is not consulted.
    value->obj = new CScriptRef(kDefaultObjectSlotCount, VALUE_UNSET);
    value->kind = VALUE_OBJECT;
    GC_WriteBarrier(CurrentGCContext(), value->obj);
}

QZObjectBase* CreateLocalsObject(int32_t slotCount)
{
    QZObjectBase* locals = AllocObjectBase(slotCount, VALUE_UNSET, false);
    MarkAsLocals(locals);
    return locals;
}

// All refusals come before the first change, so after false the object is still whole for
// FreeObject. After true it is in neither the table nor the free list, and the caller must keep
// the pointer.
bool RetireLocalsObject(QZObjectBase* locals)
{
    // Without slot array, prototype or get-own hook it has no "dispose" to call: the
    // chain that GetDisposeMethod reads ends at once.
    if (locals->kind != OBJECT_KIND_PLAIN || locals->slots || locals->prototype || locals->getOwnProperty)
        return false;
    GC_RemoveFromRememberedSets(locals);
    EndLife(locals, true, false);
    return true;
}

// Takes only a retired object: EnterTable does not look for an earlier entry, so one still in the
// table would end up there twice. The class name is set again because EndLife cleared it.
QZObjectBase* RenewLocalsObject(QZObjectBase* locals, int32_t slotCount)
{
    ReuseObject(locals, slotCount, VALUE_UNSET, false);
    EnterTable(locals);
    MarkAsLocals(locals);
    return locals;
}
