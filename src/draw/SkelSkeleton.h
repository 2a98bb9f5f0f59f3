// A posed skeleton: bones with local values and world transforms (2 x 2 with
// shear, each bone taking from its parent what its transform mode says), the
// constraints that bend them, slots with colours, attachments and deformed
// vertices, the draw order and the skin.
#pragma once

#include "SkelData.h"

struct SkelSkeleton;

struct SkelBone {
    const SkelBoneData* data = nullptr;
    SkelSkeleton* skeleton = nullptr;
    SkelBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // The local values the world transform was made from: the pose's, or what
    // a constraint turned them into.
    float ax = 0, ay = 0, appliedRotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

struct SkelSlot {
    const SkelSlotData* data = nullptr;
    SkelBone* bone = nullptr;
    SkelColor color;
    bool hasDarkColor = false;
    SkelColor darkColor{0, 0, 0, 1};
    SkelAttachment* attachment = nullptr;
    // The attachment's vertices as a deform timeline left them (unweighted:
    // positions; weighted: offsets per weighted position); empty: as set up.
    std::vector<float> deform;
};

struct SkelIkConstraint {
    const SkelIkConstraintData* data = nullptr;
    std::vector<SkelBone*> bones;
    SkelBone* target = nullptr;
    float mix = 1;
    int32_t bendDirection = 1;
    bool compress = false, stretch = false;
};

struct SkelTransformConstraint {
    const SkelTransformConstraintData* data = nullptr;
    std::vector<SkelBone*> bones;
    SkelBone* target = nullptr;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};

struct SkelPathConstraint {
    const SkelPathConstraintData* data = nullptr;
    std::vector<SkelBone*> bones;
    SkelSlot* target = nullptr;
    float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct SkelSkeleton {
    const SkelSkeletonData* data = nullptr;
    std::vector<SkelBone> bones;
    std::vector<SkelSlot> slots;
    std::vector<SkelSlot*> drawOrder;
    std::vector<SkelIkConstraint> ikConstraints;
    std::vector<SkelTransformConstraint> transformConstraints;
    std::vector<SkelPathConstraint> pathConstraints;
    // Constraints by their order: kind (0 ik, 1 transform, 2 path) and index.
    std::vector<std::pair<int32_t, int32_t>> constraintOrder;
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
// Every bone from its local values, then each constraint in order, the bones
// below what it moved following it.
void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* skeleton);
void SkelSkeleton_SetToSetupPose(SkelSkeleton* skeleton);
// Bones and constraints.
void SkelSkeleton_SetBonesToSetupPose(SkelSkeleton* skeleton);
void SkelSkeleton_SetConstraintsToSetupPose(SkelSkeleton* skeleton);
void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* skeleton);
// Null clears the skin. An unknown name changes nothing (false). Slots showing an
// attachment of the old skin (or, without one, their setup attachment) take the
// new skin's attachment of the same name.
bool SkelSkeleton_SetSkinByName(SkelSkeleton* skeleton, const char* name);
void SkelSkeleton_SetSkin(SkelSkeleton* skeleton, const SkelSkin* skin);
SkelBone* SkelSkeleton_FindBone(SkelSkeleton* skeleton, const char* name);
SkelIkConstraint* SkelSkeleton_FindIkConstraint(SkelSkeleton* skeleton, const char* name);
SkelTransformConstraint* SkelSkeleton_FindTransformConstraint(SkelSkeleton* skeleton, const char* name);
SkelPathConstraint* SkelSkeleton_FindPathConstraint(SkelSkeleton* skeleton, const char* name);
SkelSlot* SkelSkeleton_FindSlot(SkelSkeleton* skeleton, const char* name);
int32_t SkelSkeleton_FindSlotIndex(const SkelSkeleton* skeleton, const char* name);
// The skin's attachment, else the default skin's; null when neither has it.
SkelAttachment* SkelSkeleton_GetAttachment(const SkelSkeleton* skeleton, int32_t slotIndex, const char* name);

void SkelBone_SetToSetupPose(SkelBone* bone);
// From the bone's local values.
void SkelBone_UpdateWorldTransform(SkelBone* bone);
// From the values given, which become the applied ones.
void SkelBone_UpdateWorldTransformWith(SkelBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                       float shearX, float shearY);
// The applied values that give the bone's world transform under its parent's
// (exact for the normal transform mode).
void SkelBone_UpdateAppliedTransform(SkelBone* bone);
float SkelBone_GetWorldRotationX(const SkelBone* bone);
float SkelBone_GetWorldRotationY(const SkelBone* bone);
float SkelBone_GetWorldScaleX(const SkelBone* bone);
float SkelBone_GetWorldScaleY(const SkelBone* bone);

void SkelSlot_SetToSetupPose(SkelSlot* slot, const SkelSkeleton* skeleton);
// Another attachment drops the deformed vertices.
void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment);

void SkelIkConstraint_Apply(SkelIkConstraint* constraint);
// One bone aimed at the target by alpha; compress and stretch scale it toward it.
void SkelIkConstraint_Apply1(SkelBone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                             float alpha);
// A parent and its child bent to reach the target; bendDirection +1 or -1.
void SkelIkConstraint_Apply2(SkelBone* parent, SkelBone* child, float targetX, float targetY, int32_t bendDirection,
                             bool stretch, float alpha);
void SkelTransformConstraint_Apply(SkelTransformConstraint* constraint);
void SkelPathConstraint_Apply(SkelPathConstraint* constraint);
