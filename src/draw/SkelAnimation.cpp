// Keyed timelines and their curves.
#include "SkelAnimation.h"

#include <algorithm>
#include <cmath>

SkelAnimation::~SkelAnimation() = default;

namespace {

// The cubic from (0, 0) to (1, 1) at parameter s, for one axis.
double Bezier(double s, double c1, double c2)
{
    // The end points 0 and 1 are built in: the term for the first vanishes and the last is s
    // cubed. With s = 0.5, c1 = 0 and c2 = 1 the sum is 0 + 0.375 + 0.125 = 0.5.
    const double t = 1 - s;
    return 3 * t * t * s * c1 + 3 * t * s * s * c2 + s * s * s;
}

// The key at or before time; -1 before the first.
ptrdiff_t KeyAt(const std::vector<float>& times, float time)
{
    // The times must be ascending. upper_bound finds the first key later than time, so one step
    // back is the key in force; among equal times the last one wins. For times 0, 1, 1, 2 and time
    // 1 it finds index 3 and returns 2.
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return (it - times.begin()) - 1;
}

// The shortest way round from one angle to another, in [-180, 180).
float Wrap(float degrees)
{
    // For 270 the floor of 450 / 360 is 1, giving -90; 180 itself becomes -180.
    return degrees - 360.0f * std::floor((degrees + 180.0f) / 360.0f);
}

float Blend(float current, float setup, float target, float alpha, SkelMixMode mode)
{
    // Add mode puts the target's distance from setup on top of the current value; the other modes
    // move the current value toward the target. With current 10, setup 4, target 6 and alpha 0.5,
    // add gives 11 and the others give 8.
    return mode == kSkelMixAdd ? current + (target - setup) * alpha : current + (target - current) * alpha;
}

} // namespace

float SkelCurve_Apply(const SkelCurve& curve, float percent)
{
    // Progress 0 holds the earlier key's value right up to the next key, where Locate moves on to
    // that key.
    if (curve.kind == SkelCurve::kStepped)
        return 0.0f;
    if (curve.kind == SkelCurve::kLinear)
        return percent;
    // x rises monotonically with s while both x controls lie in [0, 1] (the
    // reader clamps them): find s for the progress by halving, then read y.
    double low = 0, high = 1;
    // Sixty halvings shrink the interval to about the limit of a double, and the fixed count means
    // the loop ends for any control values.
    for (int i = 0; i < 60; i++) {
        const double mid = (low + high) / 2;
        (Bezier(mid, curve.cx1, curve.cx2) < percent ? low : high) = mid;
    }
    return static_cast<float>(Bezier((low + high) / 2, curve.cy1, curve.cy2));
}

bool SkelCurveTimeline::Locate(float time, size_t* key, float* percent) const
{
    const ptrdiff_t index = KeyAt(times, time);
    // Time before the first key, or a timeline without keys, gives false and leaves both outputs
    // alone; the Apply methods then change nothing.
    if (index < 0)
        return false;
    *key = static_cast<size_t>(index);
    // The last key holds for all later times. Returning here also means curves is never read for
    // the last key, which has no following gap to shape.
    if (*key + 1 >= times.size()) {
        *percent = 0;
        return true;
    }
    const float span = times[*key + 1] - times[*key];
    // Keys at 2 and 4 with time 3 give 0.5, which the key's curve then reshapes. A gap that is not
    // positive counts as complete, avoiding a division by zero.
    const float linear = span > 0 ? std::clamp((time - times[*key]) / span, 0.0f, 1.0f) : 1.0f;
    *percent = SkelCurve_Apply(curves[*key], linear);
    return true;
}

void SkelBoneTimeline::Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool) const
{
    size_t key = 0;
    float p = 0;
    if (!Locate(time, &key, &p))
        return;
    SkelBone& bone = skeleton->bones[static_cast<size_t>(boneIndex)];
    const SkelBoneData& setup = *bone.data;
    // Keys are packed one after another in values: one float for a rotation, an x and y pair for
    // the other kinds.
    const size_t width = kind == kRotate ? 1 : 2;
    // On the last key next equals key, so the interpolation below adds zero and stays within the
    // array.
    const size_t next = std::min(key + 1, times.size() - 1);
    const float vx = values[key * width] + (values[next * width] - values[key * width]) * p;
    const float vy = width == 2 ? values[key * width + 1] + (values[next * width + 1] - values[key * width + 1]) * p
                                : 0.0f;
    switch (kind) {
    case kRotate:
        // Keyed rotations are offsets from setup. Add mode applies the offset directly, while the
        // other modes turn toward setup plus offset by the shorter way: from 170 toward -170 the
        // raw difference of -340 wraps to 20, so the bone turns 20 degrees forward and not almost
        // a full circle back.
        if (mode == kSkelMixAdd)
            bone.rotation += vx * alpha;
        else
            bone.rotation += Wrap(setup.rotation + vx - bone.rotation) * alpha;
        break;
    case kTranslate:
        bone.x = Blend(bone.x, setup.x, setup.x + vx, alpha, mode);
        bone.y = Blend(bone.y, setup.y, setup.y + vy, alpha, mode);
        break;
    // Scale keys are factors of the setup scale, not offsets: a setup of 2 with a key of 1.5 aims
    // at 3. A key of 1 therefore means the setup scale, as 0 does for translation and shear.
    case kScale:
        bone.scaleX = Blend(bone.scaleX, setup.scaleX, setup.scaleX * vx, alpha, mode);
        bone.scaleY = Blend(bone.scaleY, setup.scaleY, setup.scaleY * vy, alpha, mode);
        break;
    default:
        bone.shearX = Blend(bone.shearX, setup.shearX, setup.shearX + vx, alpha, mode);
        bone.shearY = Blend(bone.shearY, setup.shearY, setup.shearY + vy, alpha, mode);
        break;
    }
}

void SkelBoneTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    SkelBone& bone = skeleton->bones[static_cast<size_t>(boneIndex)];
    const SkelBoneData& setup = *bone.data;
    // Resets only the property this timeline drives, so a bone's other properties keep what other
    // timelines gave them.
    switch (kind) {
    case kRotate:
        bone.rotation = setup.rotation;
        break;
    case kTranslate:
        bone.x = setup.x;
        bone.y = setup.y;
        break;
    case kScale:
        bone.scaleX = setup.scaleX;
        bone.scaleY = setup.scaleY;
        break;
    default:
        bone.shearX = setup.shearX;
        bone.shearY = setup.shearY;
        break;
    }
}

void SkelColorTimeline::Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool) const
{
    size_t key = 0;
    float p = 0;
    if (!Locate(time, &key, &p))
        return;
    SkelSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    const SkelSlotData& setup = *slot.data;
    // Each key holds red, green, blue and alpha, followed by the three dark channels when twoColor
    // is set. Only the first width entries of v are filled.
    const size_t width = twoColor ? 7 : 4;
    const size_t next = std::min(key + 1, times.size() - 1);
    float v[7];
    for (size_t i = 0; i < width; i++)
        v[i] = values[key * width + i] + (values[next * width + i] - values[key * width + i]) * p;
    float* channels[4] = {&slot.color.r, &slot.color.g, &slot.color.b, &slot.color.a};
    const float setupChannels[4] = {setup.color.r, setup.color.g, setup.color.b, setup.color.a};
    // Colour keys are absolute values, unlike the bone offsets, so v is the target as it stands.
    // The clamp matters in add mode: current 0.9, setup 0.2 and target 0.6 at full alpha would
    // give 1.3.
    for (int i = 0; i < 4; i++)
        *channels[i] = std::clamp(Blend(*channels[i], setupChannels[i], v[i], alpha, mode), 0.0f, 1.0f);
    // The dark entries of v exist only for two-colour keys, and a slot without a dark colour has
    // nothing to tint, so both are required before going on.
    if (!twoColor || !slot.hasDarkColor)
        return;
    float* dark[3] = {&slot.darkColor.r, &slot.darkColor.g, &slot.darkColor.b};
    const float setupDark[3] = {setup.darkColor.r, setup.darkColor.g, setup.darkColor.b};
    for (int i = 0; i < 3; i++)
        *dark[i] = std::clamp(Blend(*dark[i], setupDark[i], v[4 + i], alpha, mode), 0.0f, 1.0f);
}

void SkelColorTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    SkelSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    slot.color = slot.data->color;
    if (twoColor)
        slot.darkColor = slot.data->darkColor;
}

void SkelAttachmentTimeline::Apply(SkelSkeleton* skeleton, float time, float, SkelMixMode, bool keys) const
{
    const ptrdiff_t key = KeyAt(times, time);
    // An attachment cannot be blended, so alpha and mode are ignored and the switch happens only
    // when the caller asks for keys.
    if (!keys || key < 0)
        return;
    SkelSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    const auto k = static_cast<size_t>(key);
    // A key without a name is a real key that empties the slot; it does not mean that the slot is
    // left as it was.
    SkelSlot_SetAttachment(&slot, hasName[k] ? SkelSkeleton_GetAttachment(skeleton, slotIndex, names[k].c_str())
                                             : nullptr);
}

void SkelAttachmentTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    SkelSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    const SkelSlotData& data = *slot.data;
    SkelSlot_SetAttachment(&slot, data.hasAttachmentName
                                      ? SkelSkeleton_GetAttachment(skeleton, slotIndex, data.attachmentName.c_str())
                                      : nullptr);
}

void SkelDrawOrderTimeline::Apply(SkelSkeleton* skeleton, float time, float, SkelMixMode, bool keys) const
{
    const ptrdiff_t key = KeyAt(times, time);
    if (!keys || key < 0)
        return;
    const std::vector<int32_t>& order = orders[static_cast<size_t>(key)];
    // An empty order stands for the setup order, so such a key needs no list of indices.
    if (order.empty()) {
        SetToSetup(skeleton);
        return;
    }
    // Entry i of the order is the index of the slot drawn at position i. drawOrder points into the
    // slots array itself, so those pointers hold only while that array is not reallocated.
    for (size_t i = 0; i < order.size(); i++)
        skeleton->drawOrder[i] = &skeleton->slots[static_cast<size_t>(order[i])];
}

void SkelDrawOrderTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    for (size_t i = 0; i < skeleton->slots.size(); i++)
        skeleton->drawOrder[i] = &skeleton->slots[i];
}

namespace {

// The value at the located key and progress, width values per key.
float Lerp(const std::vector<float>& values, size_t width, size_t key, size_t next, float p, size_t i)
{
    // With 4 values per key, component 2 of key 1 is at index 1 * 4 + 2 = 6, and is blended toward
    // index 10 when next is 2.
    return values[key * width + i] + (values[next * width + i] - values[key * width + i]) * p;
}

// The setup vertices the slot's deform starts from: positions unweighted,
// zero offsets weighted.
std::vector<float> SetupDeform(const SkelVertexAttachment* attachment)
{
    if (attachment->bones.empty())
        return attachment->vertices;
    // Weighted attachments store three floats where the deform needs two, so 12 vertex floats give
    // 8 zero offsets.
    return std::vector<float>(attachment->vertices.size() / 3 * 2, 0.0f);
}

} // namespace

void SkelDeformTimeline::Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool) const
{
    SkelSlot& slot = skeleton->slots[static_cast<size_t>(slotIndex)];
    // The keys fit one attachment's vertex layout, so they apply only while the slot shows that
    // attachment or a mesh that inherits its deform. The type test must come before the cast to a
    // mesh.
    if (slot.attachment != attachment) {
        // Linked meshes that inherit deform take their parent's keys.
        if (!slot.attachment || slot.attachment->type != kSkelAttachmentMesh)
            return;
        const auto* mesh = static_cast<const SkelMeshAttachment*>(slot.attachment);
        if (!mesh->inheritDeform || mesh->parentMesh != attachment)
            return;
    }
    size_t key = 0;
    float p = 0;
    if (!Locate(time, &key, &p))
        return;
    const std::vector<float> setup = SetupDeform(attachment);
    // A cleared deform, or one left from an attachment of another size, is restarted from setup;
    // blending would otherwise read and write past its end. A deform of the right size is kept, so
    // successive timelines can blend onto it.
    if (slot.deform.size() != setup.size())
        slot.deform = setup;
    const size_t next = std::min(key + 1, times.size() - 1);
    const std::vector<float>& from = frames[key];
    const std::vector<float>& to = frames[next];
    // Both frames are indexed up to the setup size, so each key must hold that many values.
    for (size_t i = 0; i < setup.size(); i++) {
        const float value = from[i] + (to[i] - from[i]) * p;
        slot.deform[i] = Blend(slot.deform[i], setup[i], value, alpha, mode);
    }
}

void SkelDeformTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    // Empty stands for no deform; the next Apply sees the size mismatch and refills it from setup.
    skeleton->slots[static_cast<size_t>(slotIndex)].deform.clear();
}

void SkelIkTimeline::Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const
{
    size_t key = 0;
    float p = 0;
    if (!Locate(time, &key, &p))
        return;
    SkelIkConstraint& constraint = skeleton->ikConstraints[static_cast<size_t>(constraintIndex)];
    const size_t next = std::min(key + 1, times.size() - 1);
    constraint.mix = Blend(constraint.mix, constraint.data->mix, Lerp(mixes, 1, key, next, p, 0), alpha, mode);
    // The mix fades smoothly and is applied either way; the settings below have no halfway value,
    // so they are taken whole from the key in force, and only when keys is set.
    if (!keys)
        return;
    constraint.bendDirection = bendDirections[key];
    constraint.compress = compresses[key];
    constraint.stretch = stretches[key];
}

void SkelIkTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    SkelIkConstraint& constraint = skeleton->ikConstraints[static_cast<size_t>(constraintIndex)];
    constraint.mix = constraint.data->mix;
    constraint.bendDirection = constraint.data->bendDirection;
    constraint.compress = constraint.data->compress;
    constraint.stretch = constraint.data->stretch;
}

void SkelTransformConstraintTimeline::Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode,
                                            bool) const
{
    size_t key = 0;
    float p = 0;
    if (!Locate(time, &key, &p))
        return;
    SkelTransformConstraint& constraint = skeleton->transformConstraints[static_cast<size_t>(constraintIndex)];
    const SkelTransformConstraintData& setup = *constraint.data;
    const size_t next = std::min(key + 1, times.size() - 1);
    float* mixes[4] = {&constraint.rotateMix, &constraint.translateMix, &constraint.scaleMix, &constraint.shearMix};
    const float setups[4] = {setup.rotateMix, setup.translateMix, setup.scaleMix, setup.shearMix};
    // The four mixes lie in each key in the order of the pointer array, so mixes, setups and the
    // stored values must keep the same order.
    for (size_t i = 0; i < 4; i++)
        *mixes[i] = Blend(*mixes[i], setups[i], Lerp(values, 4, key, next, p, i), alpha, mode);
}

void SkelTransformConstraintTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    SkelTransformConstraint& constraint = skeleton->transformConstraints[static_cast<size_t>(constraintIndex)];
    constraint.rotateMix = constraint.data->rotateMix;
    constraint.translateMix = constraint.data->translateMix;
    constraint.scaleMix = constraint.data->scaleMix;
    constraint.shearMix = constraint.data->shearMix;
}

void SkelPathConstraintTimeline::Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode,
                                       bool) const
{
    size_t key = 0;
    float p = 0;
    if (!Locate(time, &key, &p))
        return;
    SkelPathConstraint& constraint = skeleton->pathConstraints[static_cast<size_t>(constraintIndex)];
    const SkelPathConstraintData& setup = *constraint.data;
    const size_t next = std::min(key + 1, times.size() - 1);
    switch (kind) {
    case kPosition:
        constraint.position = Blend(constraint.position, setup.position, Lerp(values, 1, key, next, p, 0), alpha, mode);
        break;
    case kSpacing:
        constraint.spacing = Blend(constraint.spacing, setup.spacing, Lerp(values, 1, key, next, p, 0), alpha, mode);
        break;
    // The remaining kind keys two values together, rotate mix first and translate mix second,
    // hence the width of 2.
    default:
        constraint.rotateMix =
            Blend(constraint.rotateMix, setup.rotateMix, Lerp(values, 2, key, next, p, 0), alpha, mode);
        constraint.translateMix =
            Blend(constraint.translateMix, setup.translateMix, Lerp(values, 2, key, next, p, 1), alpha, mode);
        break;
    }
}

void SkelPathConstraintTimeline::SetToSetup(SkelSkeleton* skeleton) const
{
    SkelPathConstraint& constraint = skeleton->pathConstraints[static_cast<size_t>(constraintIndex)];
    // Mirrors the cases in Apply: each kind restores just the fields it can change.
    switch (kind) {
    case kPosition:
        constraint.position = constraint.data->position;
        break;
    case kSpacing:
        constraint.spacing = constraint.data->spacing;
        break;
    default:
        constraint.rotateMix = constraint.data->rotateMix;
        constraint.translateMix = constraint.data->translateMix;
        break;
    }
}

void SkelEventTimeline::Collect(float lastTime, float now, std::vector<const SkelEvent*>* out) const
{
    // The range excludes lastTime and includes now, so back-to-back calls report an event on the
    // boundary once: from 1 to 2, an event at 1 is skipped and one at 2 is taken. An event at time
    // 0 needs a negative lastTime, and a now below lastTime, as after a loop, collects nothing.
    // Results are appended to out and point into this timeline's events, so they must not outlive
    // it.
    for (const SkelEvent& event : events)
        if (event.time > lastTime && event.time <= now)
            out->push_back(&event);
}

void SkelAnimation_Apply(const SkelAnimation* animation, SkelSkeleton* skeleton, float time, float alpha,
                         SkelMixMode mode, bool keys)
{
    // Timelines run in stored order on the same skeleton, so where two drive the same property the
    // later one blends onto the earlier one's result.
    for (auto& timeline : animation->timelines)
        timeline->Apply(skeleton, time, alpha, mode, keys);
}

void SkelAnimation_SetToSetup(const SkelAnimation* animation, SkelSkeleton* skeleton)
{
    // Restores only what this animation's timelines drive; bones and slots it has no timeline for
    // are left as they are.
    for (auto& timeline : animation->timelines)
        timeline->SetToSetup(skeleton);
}
