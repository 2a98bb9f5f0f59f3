// Marking: a depth-first walk over an explicit stack (object graphs of any depth
// never touch the C stack), visiting objects in the order a recursive walk would:
// a callable's two values, then the prototype, the slot map's properties in
// entry order, the internal slots and the slot array.
#include "GCInternal.h"

#include "CScriptRef.h"
#include "MemoryManager.h"
#include "ObjectTable.h"

#include <cstring>

// Marks reachable objects by stamping each with GCCollectionCounter and setting the bit of its
// table slot. GCMark_Object visits one object, which pushes its children, and Drain pops and
// visits until the stack is empty. A collection must first raise the counter, reset the bitmap and
// choose the generation limit, because Visit depends on all three.
constinit GCBitmap GCMarkBitmap = {nullptr, 0};

namespace {

QZObjectBase** g_stack = nullptr;
int32_t g_stackCount = 0;
int32_t g_stackCapacity = 0;

void Push(QZObjectBase* object)
{
    if (g_stackCount >= g_stackCapacity) {
        int32_t capacity = g_stackCapacity > 0 ? g_stackCapacity * 2 : 256;
        size_t bytes = sizeof(QZObjectBase*) * static_cast<size_t>(capacity);
        if (!MemoryManager::ReAllocPtr(g_stack, bytes, __FILE__, __LINE__))
            OutOfMemoryHandler(bytes);
        g_stackCapacity = capacity;
    }
    g_stack[g_stackCount++] = object;
}

void PushValue(const ScriptValue* value)
{
    uint32_t kind = ValueKindOf(value);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->obj)
        Push(value->obj);
}

// Children go on the stack in reverse, so that the first is visited first.
void PushChildren(QZObjectBase* object)
{
    if (object->slots) {
        for (int32_t i = object->slotCount - 1; i >= 0; --i)
            PushValue(&object->slots[i]);
    }
    for (int i = kInternalSlotCount - 1; i >= 0; --i)
        PushValue(&object->internalSlots[i]);
    if (SlotMap* map = object->slotMap) {
        for (int32_t i = map->Capacity() - 1; i >= 0; --i) {
            if (map->At(i).hash != 0)
                PushValue(map->At(i).value);
        }
    }
    if (object->prototype)
        Push(object->prototype);
    if (object->kind == OBJECT_KIND_CALLABLE) {
        auto* function = static_cast<CScriptRef*>(object);
        // Pushed last, these two are popped before the prototype, capturedScope first.
        PushValue(&function->boundThis);
        PushValue(&function->capturedScope);
    }
}

bool Visit(QZObjectBase* object, bool force)
{
    // An object past the limit ends the walk here, so its references to younger objects have to
    // arrive through the remembered sets.
    if (!force && object->generation > GC.generationLimit)
        return false;
    // The stamp ends cycles and makes a second copy on the stack harmless. It also works for
    // objects that have no bit.
    if (object->gcMark == GCCollectionCounter)
        return false;
    object->gcMark = GCCollectionCounter;
    GC.visited++;
    // An object reached again after its "dispose" call loses the flag that SweepObject set.
    object->flags &= ~kObjectFlagDisposed;
    int32_t index = object->tableIndex;
    // Slot 70 is bit 6 of word 2. An object whose slot lies past the bitmap is still stamped and
    // walked.
    if (index >= 0 && index < GCMarkBitmap.bits)
        GCMarkBitmap.words[index >> 5] |= 1u << (index & 31);
    PushChildren(object);
    return true;
}

void Drain()
{
    while (g_stackCount > 0)
        Visit(g_stack[--g_stackCount], false);
}

} // namespace

void GCMark_ResetBitmap()
{
    // Rounds up: 33 slots take 2 words. The words are reallocated only when the capacity has
    // changed, but cleared every time.
    int32_t words = (ObjectTable.capacity + 31) / 32;
    if (GCMarkBitmap.bits != ObjectTable.capacity) {
        size_t bytes = sizeof(uint32_t) * static_cast<size_t>(words > 0 ? words : 1);
        MEM_FREE(GCMarkBitmap.words);
        GCMarkBitmap.words = static_cast<uint32_t*>(MEM_ALLOC(bytes));
        if (!GCMarkBitmap.words)
            OutOfMemoryHandler(bytes);
        GCMarkBitmap.bits = ObjectTable.capacity;
    }
    std::memset(GCMarkBitmap.words, 0, sizeof(uint32_t) * static_cast<size_t>(words));
}

void GCMark_FreeStorage()
{
    MEM_FREE(GCMarkBitmap.words);
    GCMarkBitmap = {nullptr, 0};
    MEM_FREE(g_stack);
    g_stack = nullptr;
    g_stackCount = g_stackCapacity = 0;
}

bool GCMark_IsMarked(int32_t index)
{
    // A slot past the bitmap counts as unmarked, so the sweeps also compare creationMark to spare
    // new objects.
    return index < GCMarkBitmap.bits && (GCMarkBitmap.words[index >> 5] & (1u << (index & 31))) != 0;
}

void GCMark_Object(QZObjectBase* object, bool force)
{
    if (Visit(object, force))
        Drain();
}

void GCMark_Referents(QZObjectBase* object)
{
    PushChildren(object);
    Drain();
}

void GC_MarkValue(const ScriptValue* value, uint32_t* bitmap, int32_t size)
{
    uint32_t kind = ValueKindOf(value);
    if ((kind != VALUE_OBJECT && kind != VALUE_ACCESSOR) || !value->obj)
        return;
    // Visit writes to the global bitmap, so the caller's is swapped in for this walk and the old
    // one put back.
    GCBitmap saved = GCMarkBitmap;
    GCMarkBitmap = {bitmap, size};
    GCMark_Object(value->obj, false);
    GCMarkBitmap = saved;
}

void GC_PushGray(const ScriptValue* value, GCGeneration* generation)
{
    // Only queues the root; GC_CollectGeneration marks it later.
    uint32_t kind = ValueKindOf(value);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value->obj)
        generation->PushRoot(value->obj);
}
