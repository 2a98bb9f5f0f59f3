// Posed skeletons: setup pose, skins and the world transforms of the bones.
#include "SkelSkeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds a posed skeleton over shared skeleton data and turns its local pose into world matrices.
// Creation links bones, slots and constraints by address and index, then loads the setup pose.
// After local values, mixes or attachments change, a world update computes the bones parent first,
// then applies the active constraints in their sorted order and carries each result down to the
// bones below. The y direction is one flag shared by all skeletons, and attachment lookups try the
// shown skin before the default one.
bool g_yDown = false;

// Multiplying by this turns degrees into radians; dividing an atan2 result by it gives degrees
// back.
constexpr double kDegRad = 3.14159265358979323846 / 180.0;

float CosDeg(double degrees)
{
    return static_cast<float>(std::cos(degrees * kDegRad));
}

float SinDeg(double degrees)
{
    return static_cast<float>(std::sin(degrees * kDegRad));
}

// Returns the first match in list order, as a pointer into the skeleton's own vector, so it lives
// no longer than the skeleton.
template <typename T>
T* FindConstraint(std::vector<T>& constraints, const char* name)
{
    if (!name)
        return nullptr;
    for (T& constraint : constraints)
        if (constraint.data->name == name)
            return &constraint;
    return nullptr;
}

// A constraint a skin brings acts only while that skin is shown.
template <typename Data>
bool ConstraintActive(const SkelSkeleton* skeleton, const Data* data, std::vector<const Data*> SkelSkin::*list)
{
    if (!data->skinRequired)
        return true;
    // With no skin set, a constraint that requires one is off; the default skin is not consulted
    // here.
    if (!skeleton->skin)
        return false;
    const std::vector<const Data*>& listed = skeleton->skin->*list;
    // Membership is by address, so the skin must list the very data objects the constraints were
    // built from.
    return std::find(listed.begin(), listed.end(), data) != listed.end();
}

} // namespace

// Takes effect at the next world update, where the root bones pick up the sign and pass it on
// through their matrices. Matrices already computed keep the old direction.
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
    // The skeleton, its bones, slots and constraints keep pointers into the data, so the data must
    // outlive the skeleton.
    skeleton->data = data;
    // Sized once: bones and slots point at each other by address.
    skeleton->bones.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); i++) {
        SkelBone& bone = skeleton->bones[i];
        bone.data = data->bones[i].get();
        bone.skeleton = skeleton;
        // The parent's address is already final because the vector was sized before this loop.
        if (bone.data->parent)
            bone.parent = &skeleton->bones[static_cast<size_t>(bone.data->parent->index)];
        SkelBone_SetToSetupPose(&bone);
    }
    skeleton->slots.resize(data->slots.size());
    for (size_t i = 0; i < data->slots.size(); i++) {
        SkelSlot& slot = skeleton->slots[i];
        slot.data = data->slots[i].get();
        slot.bone = &skeleton->bones[static_cast<size_t>(slot.data->bone->index)];
        // The draw order starts as the slot order of the data and holds one entry for each slot,
        // which the later reset by index relies on.
        skeleton->drawOrder.push_back(&slot);
        SkelSlot_SetToSetupPose(&slot, skeleton);
    }
    const auto bonesOf = [&](const SkelConstraintData& constraint) {
        std::vector<SkelBone*> bones;
        for (const SkelBoneData* bone : constraint.bones)
            bones.push_back(&skeleton->bones[static_cast<size_t>(bone->index)]);
        return bones;
    };
    // Names one constraint across the three lists: kind 0 is IK, 1 transform and 2 path, and index
    // is its place within that kind's list.
    struct Ordered {
        int32_t order, kind, index;
    };
    std::vector<Ordered> order;
    // Inside these loops the name data means the constraint's data, not the skeleton's. Its index
    // is later used to subscript the skeleton's list, so it must equal the position in the data's
    // list.
    for (auto& data : data->ikConstraints) {
        SkelIkConstraint constraint;
        constraint.data = data.get();
        constraint.bones = bonesOf(*data);
        constraint.target = &skeleton->bones[static_cast<size_t>(data->target->index)];
        skeleton->ikConstraints.push_back(constraint);
        order.push_back({data->order, 0, data->index});
    }
    for (auto& data : data->transformConstraints) {
        SkelTransformConstraint constraint;
        constraint.data = data.get();
        constraint.bones = bonesOf(*data);
        constraint.target = &skeleton->bones[static_cast<size_t>(data->target->index)];
        skeleton->transformConstraints.push_back(constraint);
        order.push_back({data->order, 1, data->index});
    }
    for (auto& data : data->pathConstraints) {
        SkelPathConstraint constraint;
        constraint.data = data.get();
        constraint.bones = bonesOf(*data);
        constraint.target = &skeleton->slots[static_cast<size_t>(data->target->index)];
        skeleton->pathConstraints.push_back(constraint);
        order.push_back({data->order, 2, data->index});
    }
    // Being stable, the sort keeps ties in the order they were gathered: IK, transform, path. With
    // IK at order 1, transform at 0 and path at 1, the run is transform, IK, path.
    std::stable_sort(order.begin(), order.end(), [](const Ordered& l, const Ordered& r) { return l.order < r.order; });
    for (const Ordered& o : order)
        skeleton->constraintOrder.emplace_back(o.kind, o.index);
    // The loops above only set links; the mixes and other adjustable values are filled in here.
    SkelSkeleton_SetConstraintsToSetupPose(skeleton);
    return skeleton;
}

void SkelSkeleton_Dispose(SkelSkeleton* skeleton)
{
    delete skeleton;
}

SkelBone* SkelSkeleton_GetRootBone(SkelSkeleton* skeleton)
{
    // A parent comes before its children, so the first bone is a root.
    return skeleton->bones.empty() ? nullptr : &skeleton->bones[0];
}

// The first pass rewrites each bone's applied values and matrix from its local ones, so constraint
// changes to those do not pile up from call to call. The second pass works on the applied values
// only.
void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* skeleton)
{
    // Parents come before their children in the data.
    for (SkelBone& bone : skeleton->bones)
        SkelBone_UpdateWorldTransform(&bone);
    if (skeleton->constraintOrder.empty())
        return;
    // Marks for one constraint at a time: 0 is untouched, 2 constrained, 1 recomputed because a
    // bone above it moved.
    std::vector<uint8_t> moved(skeleton->bones.size());
    for (const auto& [kind, index] : skeleton->constraintOrder) {
        const auto i = static_cast<size_t>(index);
        const std::vector<SkelBone*>* bones = nullptr;
        if (kind == 0) {
            SkelIkConstraint& constraint = skeleton->ikConstraints[i];
            if (!ConstraintActive(skeleton, constraint.data, &SkelSkin::ikConstraints))
                continue;
            SkelIkConstraint_Apply(&constraint);
            bones = &constraint.bones;
        } else if (kind == 1) {
            SkelTransformConstraint& constraint = skeleton->transformConstraints[i];
            if (!ConstraintActive(skeleton, constraint.data, &SkelSkin::transformConstraints))
                continue;
            SkelTransformConstraint_Apply(&constraint);
            bones = &constraint.bones;
        } else {
            SkelPathConstraint& constraint = skeleton->pathConstraints[i];
            if (!ConstraintActive(skeleton, constraint.data, &SkelSkin::pathConstraints))
                continue;
            SkelPathConstraint_Apply(&constraint);
            bones = &constraint.bones;
        }
        // The constrained bones keep what the constraint made of them; every bone
        // below them follows from its applied values.
        // Constraints that move world transforms leave the local values to match.
        const bool world = kind == 2 || (kind == 1 && !skeleton->transformConstraints[i].data->local);
        std::fill(moved.begin(), moved.end(), 0);
        // All constrained bones are marked before the sweep below starts, so none of them is
        // recomputed from its parent. Their order does not matter, since deriving applied values
        // reads matrices and writes none.
        for (SkelBone* bone : *bones) {
            if (world)
                SkelBone_UpdateAppliedTransform(bone);
            moved[static_cast<size_t>(bone->data->index)] = 2;
        }
        // One sweep in index order is enough, as a parent's mark is settled before its children
        // are reached. In a chain 0-1-2-3 with bone 1 constrained, bone 0 is skipped, 2 follows 1,
        // and 3 follows 2.
        for (size_t b = 0; b < skeleton->bones.size(); b++) {
            SkelBone& bone = skeleton->bones[b];
            if (moved[b] || !bone.parent || !moved[static_cast<size_t>(bone.parent->data->index)])
                continue;
            // Uses applied rather than local values, so what an earlier constraint did to this
            // bone is kept.
            SkelBone_UpdateWorldTransformWith(&bone, bone.ax, bone.ay, bone.appliedRotation, bone.ascaleX,
                                              bone.ascaleY, bone.ashearX, bone.ashearY);
            moved[b] = 1;
        }
    }
}

// The shown skin stays; slots take their setup attachments through it.
void SkelSkeleton_SetToSetupPose(SkelSkeleton* skeleton)
{
    SkelSkeleton_SetBonesToSetupPose(skeleton);
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
}

// Resets the constraints' adjustable values as well as the bones. World matrices stay as they were
// until the next world update.
void SkelSkeleton_SetBonesToSetupPose(SkelSkeleton* skeleton)
{
    for (SkelBone& bone : skeleton->bones)
        SkelBone_SetToSetupPose(&bone);
    SkelSkeleton_SetConstraintsToSetupPose(skeleton);
}

void SkelSkeleton_SetConstraintsToSetupPose(SkelSkeleton* skeleton)
{
    for (SkelIkConstraint& constraint : skeleton->ikConstraints) {
        constraint.mix = constraint.data->mix;
        constraint.bendDirection = constraint.data->bendDirection;
        constraint.compress = constraint.data->compress;
        constraint.stretch = constraint.data->stretch;
    }
    for (SkelTransformConstraint& constraint : skeleton->transformConstraints) {
        constraint.rotateMix = constraint.data->rotateMix;
        constraint.translateMix = constraint.data->translateMix;
        constraint.scaleMix = constraint.data->scaleMix;
        constraint.shearMix = constraint.data->shearMix;
    }
    for (SkelPathConstraint& constraint : skeleton->pathConstraints) {
        constraint.position = constraint.data->position;
        constraint.spacing = constraint.data->spacing;
        constraint.rotateMix = constraint.data->rotateMix;
        constraint.translateMix = constraint.data->translateMix;
    }
}

void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* skeleton)
{
    for (size_t i = 0; i < skeleton->slots.size(); i++) {
        // Undoes any reordering, so slots are drawn in data order again.
        skeleton->drawOrder[i] = &skeleton->slots[i];
        SkelSlot_SetToSetupPose(&skeleton->slots[i], skeleton);
    }
}

// A null name clears the skin and counts as success. An unknown name returns false and leaves the
// current skin in place.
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

// Clearing the skin changes only the pointer: slots go on showing the attachments they had.
void SkelSkeleton_SetSkin(SkelSkeleton* skeleton, const SkelSkin* skin)
{
    if (skin == skeleton->skin)
        return;
    if (skin) {
        for (SkelSlot& slot : skeleton->slots) {
            const int32_t index = slot.data->index;
            const char* name = nullptr;
            // With an old skin, a slot showing its "sword" entry gets the new skin's "sword" for
            // that slot. An attachment from elsewhere, such as the default skin, yields no name
            // and is left alone.
            if (skeleton->skin) {
                // Only what the old skin put there is swapped.
                for (auto& entry : skeleton->skin->entries)
                    if (entry.slotIndex == index && entry.attachment.get() == slot.attachment)
                        name = entry.name.c_str();
            } else if (slot.data->hasAttachmentName) {
                // With no old skin, the slot's setup attachment name is looked up in the new skin,
                // whatever the slot is showing now.
                name = slot.data->attachmentName.c_str();
            }
            if (!name)
                continue;
            // If the new skin has nothing under that name, the slot keeps its present attachment.
            if (SkelAttachment* attachment = SkelSkin_GetAttachment(skin, index, name))
                SkelSlot_SetAttachment(&slot, attachment);
        }
    }
    // Set last, because the loop above still compares against the old skin.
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

SkelIkConstraint* SkelSkeleton_FindIkConstraint(SkelSkeleton* skeleton, const char* name)
{
    return FindConstraint(skeleton->ikConstraints, name);
}

SkelTransformConstraint* SkelSkeleton_FindTransformConstraint(SkelSkeleton* skeleton, const char* name)
{
    return FindConstraint(skeleton->transformConstraints, name);
}

SkelPathConstraint* SkelSkeleton_FindPathConstraint(SkelSkeleton* skeleton, const char* name)
{
    return FindConstraint(skeleton->pathConstraints, name);
}

SkelSlot* SkelSkeleton_FindSlot(SkelSkeleton* skeleton, const char* name)
{
    const int32_t index = SkelSkeleton_FindSlotIndex(skeleton, name);
    return index < 0 ? nullptr : &skeleton->slots[static_cast<size_t>(index)];
}

// Gives the position in the slot list, or -1 for a null or unknown name; with duplicate names the
// first slot wins.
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
    // Reached when the shown skin has no such entry, so a skin needs to hold only what differs
    // from the default one.
    return SkelSkin_GetAttachment(skeleton->data->defaultSkin, slotIndex, name);
}

// Touches local values only; the applied values and the matrix change at the next world update.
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
    SkelBone_UpdateWorldTransformWith(bone, bone->x, bone->y, bone->rotation, bone->scaleX, bone->scaleY,
                                      bone->shearX, bone->shearY);
}

// Records the given values as the applied ones, then builds the matrix from them. The parent's
// matrix must already be current. Local values are not written, so callers can pass other values
// without disturbing the pose.
void SkelBone_UpdateWorldTransformWith(SkelBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                       float shearX, float shearY)
{
    bone->ax = x;
    bone->ay = y;
    bone->appliedRotation = rotation;
    bone->ascaleX = scaleX;
    bone->ascaleY = scaleY;
    bone->ashearX = shearX;
    bone->ashearY = shearY;
    // The x axis becomes column (a, c) and the y axis column (b, d). With rotation 30, no shear,
    // scaleX 2 and scaleY 1, rx is 30 and ry 120, giving la 1.732, lc 1, lb -0.5 and ld 0.866.
    const double rx = static_cast<double>(rotation) + shearX, ry = static_cast<double>(rotation) + 90.0 + shearY;
    float la = CosDeg(rx) * scaleX, lb = CosDeg(ry) * scaleY, lc = SinDeg(rx) * scaleX, ld = SinDeg(ry) * scaleY;
    const SkelSkeleton& skeleton = *bone->skeleton;
    const float sx = skeleton.scaleX;
    const float sy = g_yDown ? -skeleton.scaleY : skeleton.scaleY;
    const SkelBone* parent = bone->parent;
    // A root takes the skeleton's scale and position here; the bones below inherit both through
    // their parent's matrix.
    if (!parent) {
        bone->a = la * sx;
        bone->b = lb * sx;
        bone->c = lc * sy;
        bone->d = ld * sy;
        bone->worldX = x * sx + skeleton.x;
        bone->worldY = y * sy + skeleton.y;
        return;
    }
    // Copies, because the case without rotation rewrites them.
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The position follows the parent's full matrix in every mode; the mode decides only how the
    // axes are inherited.
    bone->worldX = pa * x + pb * y + parent->worldX;
    bone->worldY = pc * x + pd * y + parent->worldY;
    switch (bone->data->transformMode) {
    case kSkelTransformNormal:
        bone->a = pa * la + pb * lc;
        bone->b = pa * lb + pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        return;
    // The axes stay purely local here, so the skeleton's scale is still to be applied after the
    // switch.
    case kSkelTransformOnlyTranslation:
        break;
    case kSkelTransformNoRotationOrReflection: {
        // The parent's scale along its own axes without its turn, shear or
        // mirroring: a turn by the parent's angle times the stretch (|x axis|,
        // area / |x axis|), the local turn taken back by that angle.
        const float squared = pa * pa + pc * pc;
        double parentAngle = 0;
        // Below this limit, an x axis shorter than 0.01, no reliable angle or ratio can be had
        // from it, so the y axis supplies the angle.
        if (squared > 0.0001f) {
            const float s = std::fabs(pa * pd - pb * pc) / squared;
            // The skeleton's scale is taken out because it is multiplied back in after the switch;
            // otherwise it would count twice.
            pa /= sx;
            pc /= sy;
            pb = pc * s;
            pd = pa * s;
            parentAngle = std::atan2(pc, pa) / kDegRad;
        } else {
            pa = 0;
            pc = 0;
            parentAngle = 90.0 - std::atan2(pd, pb) / kDegRad;
        }
        const double rx2 = rx - parentAngle, ry2 = ry - parentAngle;
        la = CosDeg(rx2) * scaleX;
        lb = CosDeg(ry2) * scaleY;
        lc = SinDeg(rx2) * scaleX;
        ld = SinDeg(ry2) * scaleY;
        // Take a parent turned 90 degrees with scales 2 and 3, so pa 0, pb -3, pc 2, pd 0. Then s
        // is 1.5, pb becomes 3 and the angle 90. An unturned child gets la 0, lb 1, lc -1, ld 0,
        // and so na 3 and nd 2: stretched by the parent but not turned.
        const float na = pa * la - pb * lc, nb = pa * lb - pb * ld, nc = pc * la + pd * lc, nd = pc * lb + pd * ld;
        la = na;
        lb = nb;
        lc = nc;
        ld = nd;
        break;
    }
    default: {
        // Noscale: the local x axis turned by the parent, at unit length; y
        // square to it, mirrored when the parent mirrors (noScale only).
        const float cosine = CosDeg(rotation), sine = SinDeg(rotation);
        // Again without the skeleton's scale, which returns after the switch.
        float za = (pa * cosine + pb * sine) / sx;
        float zc = (pc * cosine + pd * sine) / sy;
        float s = std::sqrt(za * za + zc * zc);
        // The check avoids dividing by zero when the parent flattens this direction to nothing.
        if (s > 0.00001f)
            s = 1 / s;
        za *= s;
        zc *= s;
        // Now about 1, this length is reused as the length of the y axis.
        s = std::sqrt(za * za + zc * zc);
        // A mirror from the skeleton's own scale must not count, as it is applied after the
        // switch. With sx 1 and sy -1, an unmirrored parent has a negative determinant, but both
        // sides of the test are true and the axis is not flipped.
        if (bone->data->transformMode == kSkelTransformNoScale && (pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0)))
            s = -s;
        const double r = std::atan2(zc, za) + 3.14159265358979323846 / 2;
        const float zb = static_cast<float>(std::cos(r)) * s, zd = static_cast<float>(std::sin(r)) * s;
        // Rotation is already in the axes above, so only shear and scale are added here.
        const float sa = CosDeg(shearX) * scaleX, sb = CosDeg(90.0 + shearY) * scaleY;
        const float sc = SinDeg(shearX) * scaleX, sd = SinDeg(90.0 + shearY) * scaleY;
        la = za * sa + zb * sc;
        lb = za * sb + zb * sd;
        lc = zc * sa + zd * sc;
        ld = zc * sb + zd * sd;
        break;
    }
    }
    // Modes that break out of the switch built axes free of the skeleton's scale. Normal mode and
    // roots return earlier because theirs already include it.
    bone->a = la * sx;
    bone->b = lb * sx;
    bone->c = lc * sy;
    bone->d = ld * sy;
}

// Works backwards from the world matrix to applied values relative to the parent, so bones below
// can be recomputed after a constraint has written world values. The parent's matrix must be
// current.
void SkelBone_UpdateAppliedTransform(SkelBone* bone)
{
    const SkelBone* parent = bone->parent;
    float pa, pb, pc, pd, px, py;
    if (parent) {
        pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d, px = parent->worldX, py = parent->worldY;
    } else {
        const SkelSkeleton& skeleton = *bone->skeleton;
        // For a root, the skeleton's scale and position stand in for the parent's matrix.
        pa = skeleton.scaleX, pb = 0, pc = 0, pd = g_yDown ? -skeleton.scaleY : skeleton.scaleY;
        px = skeleton.x, py = skeleton.y;
    }
    const float det = pa * pd - pb * pc;
    // A flattened parent has no inverse; the applied values are then left as they were.
    if (det == 0 || !std::isfinite(det))
        return;
    const float inv = 1 / det;
    const float dx = bone->worldX - px, dy = bone->worldY - py;
    // With a parent at (10, 0) scaled by 2, a bone at world (14, 6) has dx 4, dy 6 and inv 0.25,
    // giving ax 2 and ay 3.
    bone->ax = (dx * pd - dy * pb) * inv;
    bone->ay = (dy * pa - dx * pc) * inv;
    // The local matrix: the parent's inverse times the world one.
    const float ia = inv * pd, ib = -inv * pb, ic = -inv * pc, id = inv * pa;
    const float ra = ia * bone->a + ib * bone->c, rb = ia * bone->b + ib * bone->d;
    const float rc = ic * bone->a + id * bone->c, rd = ic * bone->b + id * bone->d;
    // The matrix cannot tell shear of the x axis from rotation, so the x axis direction goes
    // wholly into the rotation.
    bone->ashearX = 0;
    bone->ascaleX = std::sqrt(ra * ra + rc * rc);
    if (bone->ascaleX > 0.0001f) {
        const float area = ra * rd - rb * rc;
        bone->ascaleY = area / bone->ascaleX;
        bone->ashearY = static_cast<float>(std::atan2(ra * rb + rc * rd, area) / kDegRad);
        bone->appliedRotation = static_cast<float>(std::atan2(rc, ra) / kDegRad);
    } else {
        // With no usable x axis, its scale becomes 0 and the y axis supplies the rest.
        bone->ascaleX = 0;
        bone->ascaleY = std::sqrt(rb * rb + rd * rd);
        bone->ashearY = 0;
        bone->appliedRotation = static_cast<float>(90.0 - std::atan2(rd, rb) / kDegRad);
    }
}

// The direction of the matrix's x axis in degrees, from -180 to 180, so full turns in the local
// rotation are lost.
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
    // A length is never negative, so mirroring does not show in this value.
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
    // Cleared even when the setup attachment is the one already shown, unlike in
    // SkelSlot_SetAttachment.
    slot->deform.clear();
    slot->attachment = data.hasAttachmentName
                           ? SkelSkeleton_GetAttachment(skeleton, data.index, data.attachmentName.c_str())
                           : nullptr;
}

void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment)
{
    // Deform values belong to the attachment they were made for, so a different one drops them;
    // setting the same one again keeps them.
    if (slot->attachment != attachment)
        slot->deform.clear();
    slot->attachment = attachment;
}
