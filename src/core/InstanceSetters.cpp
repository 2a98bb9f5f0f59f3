// The setters of an instance's built-in state that keep related fields in step:
// position and box, the motion pairs, the image transform, alarms, the path and
// time-line record, and the frame count of the sprite.
#include "CInstance.h"

#include "DeactivationStamp.h"
#include "InstanceBoxMark.h"
#include "SelectionStamp.h"
#include "SkeletonBoxMark.h"
#include "WaitingSelection.h"

#include <cmath>
#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

namespace {

float ClampToUnit(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

bool IndexIsAlarm(int32_t index)
{
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(kInstanceAlarmCount);
}

} // namespace

void CInstance::SetPosition(float newX, float newY)
{
    // A skeleton's box follows its animation, so it is refreshed even in place. The
    // look-up may make the skeleton, but only over a skeleton sprite, which the
    // registry's mark tells without a look-up. The flag stands for the skeleton's
    // field, which lies on a line the walks do not read (a held skeleton always has
    // its flag set).
#ifdef ENGINE_FUZZ_CHECKS
    if (!(instanceFlags & kInstanceHasSkeleton) && skeleton) {
        std::fprintf(stderr, "fuzz: instance %d holds a skeleton without its flag\n", id);
        std::abort();
    }
#endif
    const bool animated = (instanceFlags & kInstanceHasSkeleton) ||
                          (spriteIndex >= 0 && InstanceServices.makeSkeleton && Sprite_IsSkeleton(spriteIndex) &&
                           GetSkeletonInstance());
    if (!animated && newX == x && newY == y)
        return;
    x = newX;
    y = newY;
    MarkBoxDirty(this);
}

void CInstance::SetHSpeed(float value)
{
    if (value == hspeed)
        return;
    hspeed = value;
    ComputeDirectionAndSpeed();
}

void CInstance::SetVSpeed(float value)
{
    if (value == vspeed)
        return;
    vspeed = value;
    ComputeDirectionAndSpeed();
}

void CInstance::SetSpeed(float value)
{
    if (value == speed)
        return;
    speed = value;
    ComputeHVSpeed();
}

void CInstance::SetDirection(float value)
{
    direction = std::fmod(value, 360.0f);
    ComputeHVSpeed();
}

void CInstance::UpdateUntransformedFlag()
{
    SetFlag(kInstanceUntransformed, imageXScale == 1.0f && imageYScale == 1.0f && imageAngle == 0.0f &&
                                        imageBlend == 0xFFFFFF && imageAlpha == 1.0f);
}

void CInstance::SetImageXScale(float value)
{
    if (value == imageXScale)
        return;
    imageXScale = value;
    UpdateUntransformedFlag();
    MarkBoxDirty(this);
}

void CInstance::SetImageYScale(float value)
{
    if (value == imageYScale)
        return;
    imageYScale = value;
    UpdateUntransformedFlag();
    MarkBoxDirty(this);
}

void CInstance::SetImageAngle(float value)
{
    if (value == imageAngle)
        return;
    imageAngle = value;
    UpdateUntransformedFlag();
    MarkBoxDirty(this);
}

void CInstance::SetMaskIndex(int32_t value)
{
    if (value == maskIndex)
        return;
    maskIndex = value;
    MarkBoxDirty(this);
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    return IndexIsAlarm(index) ? alarm[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    if (IndexIsAlarm(index))
        alarm[index] = value;
}

void CInstance::SetPathPosition(float value)
{
    GetOrMakePathState()->pathPosition = ClampToUnit(value);
}

void CInstance::SetPathPositionPrevious(float value)
{
    GetOrMakePathState()->pathPositionPrevious = ClampToUnit(value);
}

void CInstance::SetPathEndAction(int32_t value)
{
    GetOrMakePathState()->pathEndAction = value;
}

void CInstance::SetTimelineIndex(int32_t value)
{
    GetOrMakePathState()->timelineIndex = value;
}

void CInstance::SetPathIndex(int32_t value)
{
    GetOrMakePathState()->pathIndex = value;
}

void CInstance::SetPathSpeed(float value)
{
    GetOrMakePathState()->pathSpeed = value;
}

void CInstance::SetPathScale(float value)
{
    GetOrMakePathState()->pathScale = value;
}

void CInstance::SetPathOrientation(float value)
{
    GetOrMakePathState()->pathOrientation = value;
}

void CInstance::SetPathOriginX(float value)
{
    GetOrMakePathState()->pathOriginX = value;
}

void CInstance::SetPathOriginY(float value)
{
    GetOrMakePathState()->pathOriginY = value;
}

void CInstance::SetDeactivated(bool value)
{
    const bool was = IsDeactivated();
    if (CollisionOptions.collisionTree && !value && was)
        CollisionTree_MarkDirty(this);
    SetFlag(kInstanceDeactivated, value);
    if (value && !was && SelectionStamp_LeftHook)
        SelectionStamp_LeftHook(this);
    else
        SelectionStamp_Bump();
    DeactivationStamp += was != value ? 1 : 0;
    // Only the activation built-ins bring an instance back; each lists it.
    if (!value)
        WaitingSelection_Note(this, true);
    if (was != value)
        InstanceCaches_MarkStale();
}

int32_t CInstance::GetImageNumber()
{
    CollisionSprite sprite;
    if (!Sprite_FindCollision(spriteIndex, &sprite))
        return 0;
    if (sprite.kind == kSpriteKindSkeleton && InstanceServices.skeletonFrameCount) {
        if (CSkeletonInstance* animation = GetSkeletonInstance())
            return InstanceServices.skeletonFrameCount(animation);
    }
    return sprite.frameCount;
}

float CInstance::UpdateImageNumber()
{
    if (!skeleton)
        return imageIndex;
    CollisionSprite sprite;
    if (!Sprite_FindCollision(spriteIndex, &sprite))
        return imageIndex;
    const auto frames = static_cast<float>(GetImageNumber());
    if (frames > 0.0f && frames != lastFrameCount) {
        if (lastFrameCount > 0.0f) {
            imageIndex = imageIndex * frames / lastFrameCount;
            MarkSkeletonBox(this);
        }
        lastFrameCount = frames;
    }
    return imageIndex;
}
