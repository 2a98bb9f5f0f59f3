// The object table and the two free lists of the object base.
#include "ObjectTable.h"

#include "MemoryManager.h"
#include "QZObjectBase.h"

#include <cstring>

// Keeps live objects in a growing array of pointers, where null marks a free slot, and keeps spare
// value cells and spare objects in two linked lists. Each object stores its own table index, so
// removal needs no search. The lists are last in, first out, and run through the spare items
// themselves.
constinit ObjectTableState ObjectTable = {nullptr, 0, 0, 0};

namespace {

ScriptValue* g_valueFreeHead = nullptr;
int32_t g_valueFreeCount = 0;

QZObjectBase* g_objectFreeHead = nullptr;
int32_t g_objectFreeCount = 0;

bool IsCallable(const QZObjectBase* object)
{
    return object->kind == OBJECT_KIND_CALLABLE;
}

void ResizeTable(int32_t capacity)
{
    size_t bytes = sizeof(QZObjectBase*) * static_cast<size_t>(capacity);
    // The out-of-memory handler does not return, so the capacity below is raised only for a block
    // that exists.
    if (!MemoryManager::ReAllocPtr(ObjectTable.slots, bytes, __FILE__, __LINE__))
        OutOfMemoryHandler(bytes);
    ObjectTable.capacity = capacity; // the manager zeroes a grown block's tail
}

ScriptValue* NextCell(const ScriptValue* cell)
{
    // While a cell is spare, its payload pointer serves as the link to the next one.
    return static_cast<ScriptValue*>(cell->ptr);
}

} // namespace

void ObjectTable_Init()
{
    ValueHooks_SetCallableTest(&IsCallable);
    if (!ObjectTable.slots) {
        ObjectTable = {nullptr, 0, 0, 0};
        ResizeTable(kObjectTableInitialCapacity);
    }
}

bool ObjectTable_Free()
{
    // Refused while objects are still entered, since they hold indexes into this array.
    if (ObjectTable.count > 0)
        return false;
    MEM_FREE(ObjectTable.slots);
    ObjectTable = {nullptr, 0, 0, 0};
    // The test Init installed goes with the table: no object is left to ask about.
    ValueHooks_SetCallableTest(nullptr);
    return true;
}

int32_t ObjectTable_Add(QZObjectBase* object)
{
    if (!ObjectTable.slots)
        ObjectTable_Init();
    // Growing a full table first guarantees the search below a free slot. The step needs a
    // capacity of at least 2: 2 becomes 3, 1000 becomes 1500.
    if (ObjectTable.count >= ObjectTable.capacity)
        ResizeTable(ObjectTable.capacity * 3 / 2);
    // The search starts at the hint. With hint 5 and slots 5 and 6 taken, the object goes to 7 and
    // the hint follows; removing slot 2 then pulls the hint back to 2, which is filled next.
    int32_t index = ObjectTable.hint;
    for (int32_t tried = 0; tried < ObjectTable.capacity; ++tried, ++index) {
        if (index >= ObjectTable.capacity)
            index = 0;
        if (!ObjectTable.slots[index])
            break;
    }
    ObjectTable.slots[index] = object;
    ObjectTable.count++;
    ObjectTable.hint = index;
    object->tableIndex = index;
    return index;
}

void ObjectTable_Remove(QZObjectBase* object)
{
    int32_t index = object->tableIndex;
    // The slot must hold this very object, so a repeated removal changes neither the count nor
    // another object's entry.
    if (index < 0 || index >= ObjectTable.capacity || ObjectTable.slots[index] != object)
        return;
    ObjectTable.slots[index] = nullptr;
    ObjectTable.count--;
    if (index < ObjectTable.hint)
        ObjectTable.hint = index;
    object->tableIndex = -1;
}

ScriptValue* ValueCell_Alloc()
{
    if (ScriptValue* cell = g_valueFreeHead) {
        g_valueFreeHead = NextCell(cell);
        g_valueFreeCount--;
        // A reused cell still carries its old kind and the link, so the caller must set both
        // before reading it as a value.
        return cell;
    }
    return static_cast<ScriptValue*>(PropertyValuePool.Alloc(false));
}

void ValueCell_Free(ScriptValue* cell)
{
    // Overwrites the payload without releasing it; whatever the cell held must be released
    // beforehand.
    cell->ptr = g_valueFreeHead;
    g_valueFreeHead = cell;
    g_valueFreeCount++;
}

void ValueCell_FreeList(ScriptValue* head, ScriptValue* tail)
{
    if (!head)
        return;
    int32_t added = 0;
    // The tail must be reachable from the head, or the walk runs off the chain. It counts both
    // ends: for A, B, C it adds 3, and C is then linked to the old head.
    for (ScriptValue* cell = head;; cell = NextCell(cell)) {
        ++added;
        if (cell == tail)
            break;
    }
    tail->ptr = g_valueFreeHead;
    g_valueFreeHead = head;
    g_valueFreeCount += added;
}

int32_t ValueCell_FreeCount()
{
    return g_valueFreeCount;
}

QZObjectBase* ObjectFreeList_Pop()
{
    QZObjectBase* object = g_objectFreeHead;
    if (object) {
        g_objectFreeHead = object->freeNext;
        object->freeNext = nullptr;
        g_objectFreeCount--;
    }
    return object;
}

void ObjectFreeList_Push(QZObjectBase* object)
{
    ObjectFreeList_Splice(object, object);
}

void ObjectFreeList_Splice(QZObjectBase* head, QZObjectBase* tail)
{
    if (!head)
        return;
    // Starts at 1 for the tail, which the loop does not count, so a single object passed as both
    // ends adds 1.
    int32_t added = 1;
    for (QZObjectBase* o = head; o != tail; o = o->freeNext)
        ++added;
    tail->freeNext = g_objectFreeHead;
    g_objectFreeHead = head;
    g_objectFreeCount += added;
}

int32_t ObjectFreeList_Count()
{
    return g_objectFreeCount;
}

void ObjectFreeList_Destroy()
{
    // Popping first reads the link before the object is deleted and brings the count down to 0.
    while (QZObjectBase* object = ObjectFreeList_Pop())
        delete object;
}
