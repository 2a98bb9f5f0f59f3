// Puts the skeleton glue into the services of the folders below: sprites made
// from the record's block or from files, their validity and pages, and the
// runtime's page hooks.
#include "CSkeletonSprite.h"

#include "CSkeletonInstance.h"
#include "CSprite.h"
#include "InstanceServices.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "SkelAtlas.h"

namespace {

void* MakeFromRecord(const GameImage& image, uint32_t dataOffset, int32_t version, const int32_t* words,
                     int32_t wordCount)
{
    auto word = [&](int32_t i) { return i < wordCount ? static_cast<uint32_t>(words[i]) : 0u; };
    auto* skeleton = new CSkeletonSprite();
    if (version == 0 || version == 1)
        skeleton->CreateFromDataSinglePage(image, dataOffset, word(0), word(1), word(2), word(3), word(4));
    else if (version == 2)
        skeleton->CreateFromData(image, dataOffset, word(0), word(1), word(2));
    else {
        delete skeleton;
        return nullptr;
    }
    return skeleton;
}

void* MakeFromFile(const char* name)
{
    auto* skeleton = new CSkeletonSprite();
    skeleton->CreateFromFile(name);
    return skeleton;
}

bool Valid(void* skeleton)
{
    return skeleton && static_cast<CSkeletonSprite*>(skeleton)->IsValid();
}

void Free(void* skeleton)
{
    delete static_cast<CSkeletonSprite*>(skeleton);
}

const char* ErrorOf(void* skeleton)
{
    return skeleton ? static_cast<CSkeletonSprite*>(skeleton)->Error().c_str() : "";
}

const CSkeletonSprite* SkeletonOf(const CSprite* sprite)
{
    return sprite ? static_cast<const CSkeletonSprite*>(sprite->skeleton) : nullptr;
}

int32_t PageCount(const CSprite* sprite)
{
    const CSkeletonSprite* skeleton = SkeletonOf(sprite);
    return skeleton ? skeleton->GetAtlasPageCount() : 0;
}

int32_t PageTexture(const CSprite* sprite, int32_t page)
{
    const CSkeletonSprite* skeleton = SkeletonOf(sprite);
    return skeleton ? skeleton->GetAtlasTextureID(page) : -1;
}

CSkeletonInstance* MakeInstance(CInstance*, const CollisionSprite& found)
{
    const auto* sprite = static_cast<const CSprite*>(found.sprite);
    const CSkeletonSprite* skeleton = SkeletonOf(sprite);
    if (!skeleton || !skeleton->IsValid())
        return nullptr;
    auto* instance = new CSkeletonInstance(skeleton);
    instance->owner = sprite;
    return instance;
}

CSkeletonInstance* CopyInstance(CSkeletonInstance* source)
{
    if (!source)
        return nullptr;
    auto* copy = new CSkeletonInstance(nullptr);
    copy->CloneFrom(*source);
    return copy;
}

int32_t FrameCount(CSkeletonInstance* instance)
{
    return instance ? static_cast<int32_t>(instance->GetAnimationFrameCount(instance->owner, 0)) : 0;
}

} // namespace

void Skeleton_Install()
{
    SkelAtlas_SetPageHooks(Skeleton_CreatePageTexture, Skeleton_DisposePageTexture);
    ResourceServices.makeSkeleton = MakeFromRecord;
    ResourceServices.skeletonValid = Valid;
    ResourceServices.freeSkeleton = Free;
    ResourceServices.skeletonError = ErrorOf;
    ResourceServices.makeSkeletonFromFile = MakeFromFile;
    ResourceBuiltinServices.skeletonAtlasPageCount = PageCount;
    ResourceBuiltinServices.skeletonAtlasTexture = PageTexture;
    InstanceServices.makeSkeleton = MakeInstance;
    InstanceServices.freeSkeleton = Skeleton_Free;
    InstanceServices.copySkeleton = CopyInstance;
    InstanceServices.skeletonFrameCount = FrameCount;
}

void Skeleton_Remove()
{
    InstanceServices.skeletonFrameCount = nullptr;
    InstanceServices.copySkeleton = nullptr;
    InstanceServices.freeSkeleton = nullptr;
    InstanceServices.makeSkeleton = nullptr;
    ResourceBuiltinServices.skeletonAtlasTexture = nullptr;
    ResourceBuiltinServices.skeletonAtlasPageCount = nullptr;
    ResourceServices.makeSkeletonFromFile = nullptr;
    ResourceServices.skeletonError = nullptr;
    ResourceServices.freeSkeleton = nullptr;
    ResourceServices.skeletonValid = nullptr;
    ResourceServices.makeSkeleton = nullptr;
    SkelAtlas_SetPageHooks(nullptr, nullptr);
}
