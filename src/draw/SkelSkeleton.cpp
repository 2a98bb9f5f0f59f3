// Posed skeletons: setup pose, skins and the world transforms of the bones.
#include "SkelSkeleton.h"

#include <cmath>

namespace {

bool g_yDown = false;

constexpr double kDegRad = 3.14159265358979323846 / 180.0;

float CosDeg(double degrees)
{
    return static_cast<float>(std::cos(degrees * kDegRad));
}

float SinDeg(double degrees)
{
    return static_cast<float>(std::sin(degrees * kDegRad));
}

} // namespace

void SkelSkeleton_SetYDown(bool down)
{
    g_yDown = down;
}

bool SkelSkeleton_GetYDown()
{
    return g_yDown;
}

SkelSkeleton* SkelSkeleton_Create(const SkelSkeletonData* data)
{
    if (!data)
        return nullptr;
    auto* skeleton = new SkelSkeleton;
    skeleton->data = data;
    // Sized once: bones and slots point at each other by address.
    skeleton->bones.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); i++) {
        SkelBone& bone = skeleton->bones[i];
        bone.data = data->bones[i].get();
        bone.skeleton = skeleton;
        if (bone.data->parent)
            bone.parent = &skeleton->bones[static_cast<size_t>(bone.data->parent->index)];
        SkelBone_SetToSetupPose(&bone);
    }
    skeleton->slots.resize(data->slots.size());
    for (size_t i = 0; i < data->slots.size(); i++) {
        SkelSlot& slot = skeleton->slots[i];
        slot.data = data->slots[i].get();
        slot.bone = &skeleton->bones[static_cast<size_t>(slot.data->bone->index)];
        skeleton->drawOrder.push_back(&slot);
        SkelSlot_SetToSetupPose(&slot, skeleton);
    }
    return skeleton;
}

void SkelSkeleton_Dispose(SkelSkeleton* skeleton)
{
    delete skeleton;
}

SkelBone* SkelSkeleton_GetRootBone(SkelSkeleton* skeleton)
{
    return skeleton->bones.empty() ? nullptr : &skeleton->bones[0];
}

void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* skeleton)
{
    // Parents come before their children in the data.
    for (SkelBone& bone : skeleton->bones)
        SkelBone_UpdateWorldTransform(&bone);
}

void SkelSkeleton_SetToSetupPose(SkelSkeleton* skeleton)
{
    SkelSkeleton_SetBonesToSetupPose(skeleton);
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
}

void SkelSkeleton_SetBonesToSetupPose(SkelSkeleton* skeleton)
{
    for (SkelBone& bone : skeleton->bones)
        SkelBone_SetToSetupPose(&bone);
}

void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* skeleton)
{
    for (size_t i = 0; i < skeleton->slots.size(); i++) {
        skeleton->drawOrder[i] = &skeleton->slots[i];
        SkelSlot_SetToSetupPose(&skeleton->slots[i], skeleton);
    }
}

bool SkelSkeleton_SetSkinByName(SkelSkeleton* skeleton, const char* name)
{
    if (!name) {
        SkelSkeleton_SetSkin(skeleton, nullptr);
        return true;
    }
    const SkelSkin* skin = SkelData_FindSkin(skeleton->data, name);
    if (!skin)
        return false;
    SkelSkeleton_SetSkin(skeleton, skin);
    return true;
}

void SkelSkeleton_SetSkin(SkelSkeleton* skeleton, const SkelSkin* skin)
{
    if (skin == skeleton->skin)
        return;
    if (skin) {
        for (SkelSlot& slot : skeleton->slots) {
            const int32_t index = slot.data->index;
            const char* name = nullptr;
            if (skeleton->skin) {
                // Only what the old skin put there is swapped.
                for (auto& entry : skeleton->skin->entries)
                    if (entry.slotIndex == index && entry.attachment.get() == slot.attachment)
                        name = entry.name.c_str();
            } else if (slot.data->hasAttachmentName) {
                name = slot.data->attachmentName.c_str();
            }
            if (!name)
                continue;
            if (SkelAttachment* attachment = SkelSkin_GetAttachment(skin, index, name))
                SkelSlot_SetAttachment(&slot, attachment);
        }
    }
    skeleton->skin = skin;
}

SkelBone* SkelSkeleton_FindBone(SkelSkeleton* skeleton, const char* name)
{
    if (!name)
        return nullptr;
    for (SkelBone& bone : skeleton->bones)
        if (bone.data->name == name)
            return &bone;
    return nullptr;
}

SkelSlot* SkelSkeleton_FindSlot(SkelSkeleton* skeleton, const char* name)
{
    const int32_t index = SkelSkeleton_FindSlotIndex(skeleton, name);
    return index < 0 ? nullptr : &skeleton->slots[static_cast<size_t>(index)];
}

int32_t SkelSkeleton_FindSlotIndex(const SkelSkeleton* skeleton, const char* name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < skeleton->slots.size(); i++)
        if (skeleton->slots[i].data->name == name)
            return static_cast<int32_t>(i);
    return -1;
}

SkelAttachment* SkelSkeleton_GetAttachment(const SkelSkeleton* skeleton, int32_t slotIndex, const char* name)
{
    if (SkelAttachment* attachment = SkelSkin_GetAttachment(skeleton->skin, slotIndex, name))
        return attachment;
    return SkelSkin_GetAttachment(skeleton->data->defaultSkin, slotIndex, name);
}

void SkelBone_SetToSetupPose(SkelBone* bone)
{
    const SkelBoneData& data = *bone->data;
    bone->x = data.x;
    bone->y = data.y;
    bone->rotation = data.rotation;
    bone->scaleX = data.scaleX;
    bone->scaleY = data.scaleY;
    bone->shearX = data.shearX;
    bone->shearY = data.shearY;
}

void SkelBone_UpdateWorldTransform(SkelBone* bone)
{
    bone->appliedRotation = bone->rotation;
    const float la = CosDeg(static_cast<double>(bone->rotation) + bone->shearX) * bone->scaleX;
    const float lb = CosDeg(static_cast<double>(bone->rotation) + 90.0 + bone->shearY) * bone->scaleY;
    const float lc = SinDeg(static_cast<double>(bone->rotation) + bone->shearX) * bone->scaleX;
    const float ld = SinDeg(static_cast<double>(bone->rotation) + 90.0 + bone->shearY) * bone->scaleY;
    const SkelBone* parent = bone->parent;
    if (!parent) {
        const SkelSkeleton& skeleton = *bone->skeleton;
        const float sx = skeleton.scaleX;
        const float sy = g_yDown ? -skeleton.scaleY : skeleton.scaleY;
        bone->a = la * sx;
        bone->b = lb * sx;
        bone->c = lc * sy;
        bone->d = ld * sy;
        bone->worldX = bone->x * sx + skeleton.x;
        bone->worldY = bone->y * sy + skeleton.y;
        return;
    }
    bone->worldX = parent->a * bone->x + parent->b * bone->y + parent->worldX;
    bone->worldY = parent->c * bone->x + parent->d * bone->y + parent->worldY;
    bone->a = parent->a * la + parent->b * lc;
    bone->b = parent->a * lb + parent->b * ld;
    bone->c = parent->c * la + parent->d * lc;
    bone->d = parent->c * lb + parent->d * ld;
}

float SkelBone_GetWorldRotationX(const SkelBone* bone)
{
    return static_cast<float>(std::atan2(bone->c, bone->a) / kDegRad);
}

float SkelBone_GetWorldRotationY(const SkelBone* bone)
{
    return static_cast<float>(std::atan2(bone->d, bone->b) / kDegRad);
}

float SkelBone_GetWorldScaleX(const SkelBone* bone)
{
    return std::sqrt(bone->a * bone->a + bone->c * bone->c);
}

float SkelBone_GetWorldScaleY(const SkelBone* bone)
{
    return std::sqrt(bone->b * bone->b + bone->d * bone->d);
}

void SkelSlot_SetToSetupPose(SkelSlot* slot, const SkelSkeleton* skeleton)
{
    const SkelSlotData& data = *slot->data;
    slot->color = data.color;
    slot->hasDarkColor = data.hasDarkColor;
    slot->darkColor = data.darkColor;
    slot->attachment = data.hasAttachmentName
                           ? SkelSkeleton_GetAttachment(skeleton, data.index, data.attachmentName.c_str())
                           : nullptr;
}

void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment)
{
    slot->attachment = attachment;
}
