// The debugger's single-value access to structures.
#include "DsDebug.h"

#include "CDS_Grid.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "DsSlots.h"
#include "DsValue.h"

namespace {

// Reads or overwrites one stored value, found by a handle and a position or key. The getters pass
// the entry's address to CopyFrom and most setters pass it to StoreInto; both turn a null entry
// into false, so a bad position needs no test of its own in the stack and queue functions. Map
// access goes through Find and Set under the lock instead.
bool CopyFrom(const ScriptValue* entry, ScriptValue* out)
{
    if (!entry)
        return false;
    DsStore(out, entry);
    return true;
}

bool StoreInto(ScriptValue* entry, const ScriptValue* value)
{
    if (!entry)
        return false;
    DsStore(entry, value);
    return true;
}

} // namespace

bool Debug_GetStackValue(int32_t handle, int32_t index, ScriptValue* out)
{
    const CDS_Stack* stack = DsStacks.Get(handle);
    return stack && CopyFrom(stack->Entry(index), out);
}

bool Debug_SetStackValue(int32_t handle, int32_t index, const ScriptValue* value)
{
    const CDS_Stack* stack = DsStacks.Get(handle);
    // The && keeps Entry from being called on a null stack. The value is written straight into the
    // stack's own entry.
    return stack && StoreInto(stack->Entry(index), value);
}

bool Debug_GetQueueValue(int32_t handle, int32_t index, ScriptValue* out)
{
    const CDS_Queue* queue = DsQueues.Get(handle);
    return queue && CopyFrom(queue->Entry(index), out);
}

bool Debug_SetQueueValue(int32_t handle, int32_t index, const ScriptValue* value)
{
    const CDS_Queue* queue = DsQueues.Get(handle);
    return queue && StoreInto(queue->Entry(index), value);
}

bool Debug_GetPriorityValue(int32_t handle, int32_t index, ScriptValue* value, ScriptValue* priority)
{
    const CDS_Priority* queue = DsPriorities.Get(handle);
    // One test of ValueAt covers both halves of the pair. With a good index the answer is true
    // even if value and priority are both null and nothing is copied.
    if (!queue || !queue->ValueAt(index))
        return false;
    if (value)
        CopyFrom(queue->ValueAt(index), value);
    if (priority)
        CopyFrom(queue->PriorityAt(index), priority);
    return true;
}

bool Debug_SetPriorityValue(int32_t handle, int32_t index, const ScriptValue* value, const ScriptValue* priority)
{
    const CDS_Priority* queue = DsPriorities.Get(handle);
    if (!queue || !queue->ValueAt(index))
        return false;
    if (value)
        StoreInto(queue->ValueAt(index), value);
    if (priority)
        StoreInto(queue->PriorityAt(index), priority);
    return true;
}

bool Debug_GetMapValue(int32_t handle, const ScriptValue* key, ScriptValue* out)
{
    DsMutexLock hold;
    const CDS_Map* map = DsMaps.Get(handle);
    const DsMapPair* pair = map ? map->Find(key) : nullptr;
    // The pair lies inside the map, so the copy has to finish before hold is released on return.
    return pair && CopyFrom(&pair->value, out);
}

bool Debug_SetMapValue(int32_t handle, const ScriptValue* key, const ScriptValue* value)
{
    DsMutexLock hold;
    CDS_Map* map = DsMaps.Get(handle);
    if (!map)
        return false;
    // Set's outcome is not examined, so true means only that the map exists.
    map->Set(key, value);
    return true;
}

bool Debug_GetGridValue(int32_t handle, int32_t x, int32_t y, ScriptValue* out)
{
    const CDS_Grid* grid = DsGrids.Get(handle);
    // Inside has to come before Cell, so that a cell is fetched only for coordinates within the
    // grid.
    return grid && grid->Inside(x, y) && CopyFrom(grid->Cell(x, y), out);
}

bool Debug_SetGridValue(int32_t handle, int32_t x, int32_t y, const ScriptValue* value)
{
    const CDS_Grid* grid = DsGrids.Get(handle);
    return grid && grid->Inside(x, y) && StoreInto(grid->Cell(x, y), value);
}
