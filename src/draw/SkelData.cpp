// Lookups in the skeletal-animation runtime's parsed skeleton.
#include "SkelData.h"

namespace {

// Resolves names to skeleton records by walking a list front to back, so the cost grows with its
// length and the first of two equal names wins. The result is a borrowed pointer that the list's
// unique_ptr still owns, and it is mutable even though the list is const.
template <typename T>
T* FindNamed(const std::vector<std::unique_ptr<T>>& list, const char* name)
{
    // Comparing a std::string with a null char pointer is undefined, so this must come before the
    // loop.
    if (!name)
        return nullptr;
    for (auto& item : list)
        if (item->name == name)
            return item.get();
    return nullptr;
}

} // namespace

// Unlike name, data is dereferenced unchecked here and in the lookups below, so callers must pass
// a non-null skeleton.
SkelBoneData* SkelData_FindBone(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->bones, name);
}

SkelSlotData* SkelData_FindSlot(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->slots, name);
}

SkelSkin* SkelData_FindSkin(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->skins, name);
}

SkelEventData* SkelData_FindEvent(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->events, name);
}

SkelAnimation* SkelData_FindAnimation(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->animations, name);
}

SkelIkConstraintData* SkelData_FindIkConstraint(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->ikConstraints, name);
}

SkelTransformConstraintData* SkelData_FindTransformConstraint(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->transformConstraints, name);
}

SkelPathConstraintData* SkelData_FindPathConstraint(const SkelSkeletonData* data, const char* name)
{
    return FindNamed(data->pathConstraints, name);
}

// Searches this skin alone, with no fallback to the skeleton's defaultSkin.
SkelAttachment* SkelSkin_GetAttachment(const SkelSkin* skin, int32_t slotIndex, const char* name)
{
    if (!skin || !name)
        return nullptr;
    // Both parts of the key must match: an entry (2, "head") is not found for slot 3.
    for (auto& entry : skin->entries)
        if (entry.slotIndex == slotIndex && entry.name == name)
            return entry.attachment.get();
    return nullptr;
}
