// Collecting the instances of a with statement. The body visits them in reverse
// order of collection: the last collected first, the first collected last.
#include "WithStatement.h"

#include "CObjectType.h"
#include "InstanceList.h"
#include "InstanceTarget.h"
#include "MemoryManager.h"
#include "ObjectInstanceWalk.h"
#include "WithList.h"

namespace {

CInstance** AllocInstances(int32_t count)
{
    const size_t size = sizeof(CInstance*) * static_cast<size_t>(count);
    auto* block = static_cast<CInstance**>(MEM_ALLOC(size));
    if (!block)
        OutOfMemoryHandler(size);
    return block;
}

// The body runs once, for the instance made self.
int32_t BeginSingle(WithStatementState* state, CInstance** self, CInstance** other, CInstance* instance)
{
    // The block holds nothing but the sentinel. The first WithIterator_Next steps back onto it and
    // ends the loop, so the body runs once. Liveness is not tested here; BeginInstance does that
    // before calling.
    state->instances = AllocInstances(1);
    state->instances[0] = nullptr;
    state->position = state->instances + 1;
    *self = instance;
    *other = state->savedSelf;
    return 1;
}

int32_t BeginAll(WithStatementState* state, CInstance** self, CInstance** other)
{
    const InstanceList* list = CurrentRoomInstances ? &CurrentRoomInstances->active : nullptr;
    // The first pass only counts, so that the block can be allocated at its exact size; the second
    // applies the same live test while filling it.
    int32_t count = 0;
    for (CInstance* instance = list ? list->first : nullptr; instance; instance = instance->next)
        count += Target_IsLive(instance) ? 1 : 0;
    if (count == 0)
        return 0;
    state->instances = AllocInstances(count);
    CInstance* last = nullptr;
    int32_t filled = 0;
    for (CInstance* instance = list->first; instance && filled < count; instance = instance->next) {
        if (!Target_IsLive(instance))
            continue;
        // Each instance is written one round late, so the last one never enters the block and
        // becomes self instead. Live instances A, B, C give the block null, A, B with self C;
        // WithIterator_Next then yields B and A.
        state->instances[filled++] = last; // the first round writes the sentinel
        last = instance;
    }
    state->position = state->instances + count;
    *self = last;
    *other = state->savedSelf;
    return count;
}

int32_t BeginObject(WithStatementState* state, CInstance** self, CInstance** other, int32_t objectIndex)
{
    ObjectInstanceWalk walk(objectIndex, false);
    if (!walk.Type())
        return 0;
    // The with-list is shared by all with statements. It is emptied here and again by
    // WithList_Drain before the body runs, so a nested with can use it.
    WithList_Clear();
    for (CInstance* instance = walk.Current(); instance; walk.Next(), instance = walk.Current()) {
        if (Target_IsLive(instance))
            WithList_Add(instance);
    }
    WithList_ByLatestChange(objectIndex);
    // The count must be read before WithList_Drain empties the list; it sizes the block and places
    // the position just past its end.
    const int32_t count = WithList_Count();
    if (count == 0)
        return 0;
    state->instances = AllocInstances(count);
    state->position = state->instances + count;
    *self = WithList_Drain(state->instances);
    *other = state->savedSelf;
    return count;
}

int32_t BeginInstance(WithStatementState* state, CInstance** self, CInstance** other, int32_t id)
{
    CInstance* instance = GetInstanceById(id);
    if (!instance || !Target_IsLive(instance))
        return 0;
    return BeginSingle(state, self, other, instance);
}

} // namespace

int32_t WithStatement_Begin(WithStatementState* state, CInstance** self, CInstance** other, int32_t target)
{
    // Saved before any target is examined, so WithIterator_End can restore both even when nothing
    // is visited.
    state->savedSelf = *self;
    state->savedOther = *other;
    state->instances = nullptr;
    state->position = nullptr;
    switch (target) {
    case kTargetLocal:
    case kTargetGlobal:
    case kTargetNoone:
        return -1;
    case kTargetSelf:
    case kTargetBuiltinSelf:
        return BeginSingle(state, self, other, state->savedSelf);
    case kTargetOther:
        // Self and other trade places here: the old other becomes self, and BeginSingle makes the
        // old self other.
        return BeginSingle(state, self, other, state->savedOther);
    case kTargetAll:
        return BeginAll(state, self, other);
    default:
        break;
    }
    if (target < 0)
        return 0;
    // Targets from 0 up to kFirstInstanceId are object indices; from there on they are instance
    // ids.
    if (target < kFirstInstanceId)
        return BeginObject(state, self, other, target);
    return BeginInstance(state, self, other, target);
}

bool WithIterator_Next(WithStatementState* state, CInstance** self)
{
    // Null instances mean that Begin selected nothing. The position test keeps a further call from
    // stepping below the block once the sentinel has been reached.
    if (!state->instances || state->position <= state->instances)
        return false;
    // The block is a snapshot taken by Begin, so instances the body creates are not visited by
    // this loop.
    --state->position;
    if (!*state->position)
        return false;
    *self = *state->position;
    return true;
}

void WithIterator_End(WithStatementState* state, CInstance** self, CInstance** other)
{
    // Only the block is freed; the instances in it are not owned by the state.
    MEM_FREE(state->instances);
    state->instances = nullptr;
    state->position = nullptr;
    *self = state->savedSelf;
    *other = state->savedOther;
}
