// A skeleton's box follows its pose, not only its place: whatever may change an
// instance's frame or its skeleton's animation, skin, attachments or bones marks
// its box, or the collision index keeps the box of an earlier pose.
#pragma once

#include "InstanceBoxMark.h"

// The instance whose skeleton is being posed (its animation events run): what its
// events change is posed with it, and a mark from there would queue it again
// for every refile of the index, which poses it again.
extern CInstance* SkeletonPosing;

[[gnu::always_inline]] inline void MarkSkeletonBox(CInstance* instance)
{
    if ((instance->instanceFlags & kInstanceHasSkeleton) && instance != SkeletonPosing)
        MarkBoxDirty(instance);
}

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
