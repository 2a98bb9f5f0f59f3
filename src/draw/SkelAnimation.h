// Animations of the skeletal-animation runtime: keyed timelines of bone
// rotation, translation, scale and shear, slot attachments, colours and two
// colours, deformed vertices, constraint mixes and path positions, events and
// draw order, with linear, stepped and bezier curves.
#pragma once

#include "SkelSkeleton.h"

#include <vector>

// How a timeline's value meets the pose. Add: the keyed change from the setup
// pose, scaled by alpha, is added (tracks start from the setup pose, so mixed
// entries sum to their weighted average). Replace: the pose moves toward the
// keyed value by alpha (tracks layered over lower ones).
enum SkelMixMode : int32_t { kSkelMixAdd = 0, kSkelMixReplace = 1 };

struct SkelCurve {
    enum Kind : int32_t { kLinear = 0, kStepped = 1, kBezier = 2 };
    int32_t kind = kLinear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
};

// Progress 0..1 between two keys through the curve of the first.
float SkelCurve_Apply(const SkelCurve& curve, float percent);

struct SkelTimeline {
    virtual ~SkelTimeline() = default;
    std::vector<float> times; // ascending
    // Sets the pose from the timeline at time (seconds into the animation).
    // Attachment and draw-order keys apply only when keys is set.
    virtual void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const = 0;
    // What Add builds on: the setup value of what the timeline drives.
    virtual void SetToSetup(SkelSkeleton* skeleton) const = 0;
    float LastTime() const { return times.empty() ? 0.0f : times.back(); }
};

struct SkelCurveTimeline : SkelTimeline {
    std::vector<SkelCurve> curves; // one per key
    // Index of the key at or before time and the curved progress to the next;
    // false before the first key.
    bool Locate(float time, size_t* key, float* percent) const;
};

struct SkelBoneTimeline : SkelCurveTimeline {
    enum Kind : int32_t { kRotate = 0, kTranslate, kScale, kShear };
    int32_t kind = kRotate;
    int32_t boneIndex = 0;
    std::vector<float> values; // 1 per key (rotate) or 2 (x, y)
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

struct SkelColorTimeline : SkelCurveTimeline {
    bool twoColor = false;
    int32_t slotIndex = 0;
    std::vector<float> values; // r, g, b, a per key, then dark r, g, b for two colours
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

struct SkelAttachmentTimeline : SkelTimeline {
    int32_t slotIndex = 0;
    std::vector<bool> hasName;
    std::vector<std::string> names;
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

struct SkelDrawOrderTimeline : SkelTimeline {
    std::vector<std::vector<int32_t>> orders; // slot indices per key; empty: the setup order
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

// Vertices of one attachment in one slot: per key the whole deform (unweighted:
// positions; weighted: offsets), as the slot's deform holds it.
struct SkelDeformTimeline : SkelCurveTimeline {
    int32_t slotIndex = 0;
    const SkelVertexAttachment* attachment = nullptr;
    std::vector<std::vector<float>> frames;
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

// An IK constraint's mix, and its bend direction, compress and stretch (held
// from key to key, set where keys are).
struct SkelIkTimeline : SkelCurveTimeline {
    int32_t constraintIndex = 0;
    std::vector<float> mixes;
    std::vector<int32_t> bendDirections;
    std::vector<bool> compresses, stretches;
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

// A transform constraint's rotate, translate, scale and shear mixes.
struct SkelTransformConstraintTimeline : SkelCurveTimeline {
    int32_t constraintIndex = 0;
    std::vector<float> values; // 4 per key
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

// A path constraint's position, spacing, or rotate and translate mixes.
struct SkelPathConstraintTimeline : SkelCurveTimeline {
    enum Kind : int32_t { kPosition = 0, kSpacing, kMix };
    int32_t kind = kPosition;
    int32_t constraintIndex = 0;
    std::vector<float> values; // 1 per key, 2 for the mixes
    void Apply(SkelSkeleton* skeleton, float time, float alpha, SkelMixMode mode, bool keys) const override;
    void SetToSetup(SkelSkeleton* skeleton) const override;
};

struct SkelEventTimeline : SkelTimeline {
    std::vector<SkelEvent> events; // one per key
    void Apply(SkelSkeleton*, float, float, SkelMixMode, bool) const override {}
    void SetToSetup(SkelSkeleton*) const override {}
    // Keys with lastTime < time <= now, in order.
    void Collect(float lastTime, float now, std::vector<const SkelEvent*>* out) const;
};

// Every timeline of the animation at time (seconds; the caller wraps looping).
void SkelAnimation_Apply(const SkelAnimation* animation, SkelSkeleton* skeleton, float time, float alpha,
                         SkelMixMode mode, bool keys);
void SkelAnimation_SetToSetup(const SkelAnimation* animation, SkelSkeleton* skeleton);
