// A skeleton's box follows its pose, not only its place: whatever may change an
// instance's frame or its skeleton's animation, skin, attachments or bones marks
// its box, or the collision index keeps the box of an earlier pose.
#pragma once

#include "InstanceBoxMark.h"

// The instance whose skeleton is being posed (its animation events run): what its
// events change of its skin, attachments or bones is posed with it.
extern CInstance* SkeletonPosing;

// Sets SkeletonPosing while a skeleton is posed, and gives the earlier one back.
class SkeletonPosingScope {
public:
    explicit SkeletonPosingScope(CInstance* instance) : m_instance(instance), m_outer(s_innermost)
    {
        SkeletonPosing = instance;
        s_innermost = this;
    }
    ~SkeletonPosingScope()
    {
        s_innermost = m_outer;
        SkeletonPosing = m_outer ? m_outer->m_instance : nullptr;
    }
    SkeletonPosingScope(const SkeletonPosingScope&) = delete;
    SkeletonPosingScope& operator=(const SkeletonPosingScope&) = delete;

    // Whether the instance's skeleton is being posed, here or further out: its
    // events asking for its box must not pose it again, which runs them again.
    static bool Holds(const CInstance* instance)
    {
        for (const SkeletonPosingScope* scope = s_innermost; scope; scope = scope->m_outer)
            if (scope->m_instance == instance)
                return true;
        return false;
    }

private:
    CInstance* m_instance;
    const SkeletonPosingScope* m_outer;
    static inline const SkeletonPosingScope* s_innermost = nullptr;
};

// Its frame or animation changed, or its skeleton was posed elsewhere (a draw of its
// own skeleton): a pose under way has already taken those in, so even the instance
// being posed is marked, and its box is made again once its events are over.
[[gnu::always_inline]] inline void MarkSkeletonBox(CInstance* instance)
{
    if (instance->instanceFlags & kInstanceHasSkeleton)
        MarkBoxDirty(instance);
}

// Its skin, attachments or bones changed: a pose under way places the bones and
// makes the box after its events, so it takes these in, and a mark from there would
// only pose it again.
[[gnu::always_inline]] inline void MarkSkeletonParts(CInstance* instance)
{
    if ((instance->instanceFlags & kInstanceHasSkeleton) && !SkeletonPosingScope::Holds(instance))
        MarkBoxDirty(instance);
}
