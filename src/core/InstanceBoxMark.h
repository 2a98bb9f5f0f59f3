// The box's out-of-date mark, inline for the setters that run for every move.
#pragma once

#include "CInstance.h"
#include "CObjectType.h"

// The collision index hears only of instances it would file (its own rule, which it
// states through CollisionOptions): a move of any other instance costs a few tests,
// with no call. With the index off the hook answers at once.
[[gnu::always_inline]] inline void MarkBoxDirty(CInstance* instance)
{
    const uint32_t flags = instance->instanceFlags | kInstanceBBoxDirty;
    instance->instanceFlags = flags;
    if (CollisionOptions.marksFiltered && !(flags & kInstanceSolid)) {
        const CObjectType* type = instance->objectType;
        if (!type || !(type->flags & kObjectTypeCollisionInterest))
            return;
    }
    CollisionTree_MarkDirty(instance);
}
