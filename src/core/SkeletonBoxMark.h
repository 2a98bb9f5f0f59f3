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
    explicit SkeletonPosingScope(CInstance* instance) : m_kept(SkeletonPosing) { SkeletonPosing = instance; }
    ~SkeletonPosingScope() { SkeletonPosing = m_kept; }
    SkeletonPosingScope(const SkeletonPosingScope&) = delete;
    SkeletonPosingScope& operator=(const SkeletonPosingScope&) = delete;

private:
    CInstance* m_kept;
};
