// The services instances ask of higher subsystems; each call stands back when its
// owner has not installed it.
#include "InstanceServices.h"

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

// Constant initialisation means the hooks are ready before any dynamic initialiser runs, so one
// that installs a hook cannot have it overwritten later by this definition.
constinit InstanceServiceHooks InstanceServices;
constinit CollisionOptionValues CollisionOptions;

// False means either that no lookup is installed or that the lookup failed; callers cannot tell
// which.
bool Sprite_FindCollision(int32_t spriteIndex, CollisionSprite* out)
{
    return InstanceServices.findSprite && InstanceServices.findSprite(spriteIndex, out);
}

// A sprite that cannot be found counts as not being a skeleton.
bool Sprite_FindIsSkeleton(int32_t spriteIndex)
{
    CollisionSprite sprite;
    return Sprite_FindCollision(spriteIndex, &sprite) && sprite.kind == kSpriteKindSkeleton;
}

#ifdef ENGINE_FUZZ_CHECKS
void Sprite_CheckSkeletonMark(int32_t spriteIndex, bool marked)
{
    if (marked == Sprite_FindIsSkeleton(spriteIndex))
        return;
    // This point is reached only on a mismatch, so a set mark means the sprite is not a skeleton,
    // hence the added word.
    std::fprintf(stderr, "fuzz: sprite %d is%s a skeleton sprite, its mark says otherwise\n", spriteIndex,
                 marked ? " not" : "");
    std::abort();
}
#endif

bool Sprite_FindCollisionBox(int32_t spriteIndex, CollisionSpriteBox* out)
{
    // An installed box lookup has the last word: its false is returned without trying the full
    // sprite lookup below.
    if (InstanceServices.findSpriteBox)
        return InstanceServices.findSpriteBox(spriteIndex, out);
    CollisionSprite s;
    // On this failure the caller's box is left unwritten.
    if (!Sprite_FindCollision(spriteIndex, &s))
        return false;
    *out = CollisionSpriteBox{s.maskLeft, s.maskTop, s.maskRight, s.maskBottom, s.originX, s.originY, s.precise};
    return true;
}

void CollisionTree_MarkDirty(CInstance* instance)
{
    if (InstanceServices.treeMarkDirty)
        InstanceServices.treeMarkDirty(instance);
}

void CollisionTree_Remove(CInstance* instance)
{
    if (InstanceServices.treeRemove)
        InstanceServices.treeRemove(instance);
}

void CollisionTree_Update(CInstance* instance, const InstanceBBox& oldBox)
{
    if (InstanceServices.treeUpdate)
        InstanceServices.treeUpdate(instance, oldBox);
}

// Without the hook the answer is false.
bool CollisionTree_KeepsAll()
{
    return InstanceServices.treeKeepsAll && InstanceServices.treeKeepsAll();
}
