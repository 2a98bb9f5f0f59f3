// A posed skeleton: bones with local values and world transforms (2 x 2 with
// shear, every bone inheriting its parent's whole transform), slots with colours
// and attachments, the draw order and the skin.
#pragma once

#include "SkelData.h"

struct SkelSkeleton;

struct SkelBone {
    const SkelBoneData* data = nullptr;
    SkelSkeleton* skeleton = nullptr;
    SkelBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

struct SkelSlot {
    const SkelSlotData* data = nullptr;
    SkelBone* bone = nullptr;
    SkelColor color;
    bool hasDarkColor = false;
    SkelColor darkColor{0, 0, 0, 1};
    SkelAttachment* attachment = nullptr;
};

struct SkelSkeleton {
    const SkelSkeletonData* data = nullptr;
    std::vector<SkelBone> bones;
    std::vector<SkelSlot> slots;
    std::vector<SkelSlot*> drawOrder;
    const SkelSkin* skin = nullptr;
    SkelColor color;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
};

// Whether world y grows downward (a room's axis); the skeleton is mirrored
// vertically to get there.
void SkelSkeleton_SetYDown(bool down);
bool SkelSkeleton_GetYDown();

SkelSkeleton* SkelSkeleton_Create(const SkelSkeletonData* data);
void SkelSkeleton_Dispose(SkelSkeleton* skeleton);
SkelBone* SkelSkeleton_GetRootBone(SkelSkeleton* skeleton);
void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* skeleton);
void SkelSkeleton_SetToSetupPose(SkelSkeleton* skeleton);
void SkelSkeleton_SetBonesToSetupPose(SkelSkeleton* skeleton);
void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* skeleton);
// Null clears the skin. An unknown name changes nothing (false). Slots showing an
// attachment of the old skin (or, without one, their setup attachment) take the
// new skin's attachment of the same name.
bool SkelSkeleton_SetSkinByName(SkelSkeleton* skeleton, const char* name);
void SkelSkeleton_SetSkin(SkelSkeleton* skeleton, const SkelSkin* skin);
SkelBone* SkelSkeleton_FindBone(SkelSkeleton* skeleton, const char* name);
SkelSlot* SkelSkeleton_FindSlot(SkelSkeleton* skeleton, const char* name);
int32_t SkelSkeleton_FindSlotIndex(const SkelSkeleton* skeleton, const char* name);
// The skin's attachment, else the default skin's; null when neither has it.
SkelAttachment* SkelSkeleton_GetAttachment(const SkelSkeleton* skeleton, int32_t slotIndex, const char* name);

void SkelBone_SetToSetupPose(SkelBone* bone);
void SkelBone_UpdateWorldTransform(SkelBone* bone);
float SkelBone_GetWorldRotationX(const SkelBone* bone);
float SkelBone_GetWorldRotationY(const SkelBone* bone);
float SkelBone_GetWorldScaleX(const SkelBone* bone);
float SkelBone_GetWorldScaleY(const SkelBone* bone);

void SkelSlot_SetToSetupPose(SkelSlot* slot, const SkelSkeleton* skeleton);
void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment);
