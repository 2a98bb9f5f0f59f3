// The skeletal-animation runtime's records: atlas pages and regions, the parsed
// skeleton (bones, slots, skins, attachments, events, animations) that every
// posed skeleton of a sprite shares read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SkelAtlasPage {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;    // kSkelFormat*
    int32_t minFilter = 0; // kSkelFilter*
    int32_t magFilter = 0;
    bool repeatX = false;
    bool repeatY = false;
    void* rendererObject = nullptr; // the page's texture, set by the create hook
};

struct SkelAtlasRegion {
    std::string name;
    SkelAtlasPage* page = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    // Trimmed regions: where the packed pixels sit inside the untrimmed image
    // (offsetY from its bottom edge), and that image's size.
    int32_t offsetX = 0, offsetY = 0, originalWidth = 0, originalHeight = 0;
    int32_t index = -1;
    bool rotate = false; // stored a quarter turn clockwise on the page
};

struct SkelAtlas {
    std::vector<std::unique_ptr<SkelAtlasPage>> pages;
    std::vector<std::unique_ptr<SkelAtlasRegion>> regions;
    void* rendererObject = nullptr;
};

enum SkelAttachmentType : int32_t {
    kSkelAttachmentRegion = 0,
    kSkelAttachmentBoundingBox = 1,
    kSkelAttachmentMesh = 2,
    kSkelAttachmentLinkedMesh = 3,
    kSkelAttachmentPath = 4,
    kSkelAttachmentPoint = 5,
    kSkelAttachmentClipping = 6,
};

enum SkelBlendMode : int32_t { kSkelBlendNormal = 0, kSkelBlendAdditive, kSkelBlendMultiply, kSkelBlendScreen };

struct SkelColor {
    float r = 1, g = 1, b = 1, a = 1;
};

// What a bone takes from its parent's world transform.
enum SkelTransformMode : int32_t {
    kSkelTransformNormal = 0,
    kSkelTransformOnlyTranslation,
    kSkelTransformNoRotationOrReflection,
    kSkelTransformNoScale,
    kSkelTransformNoScaleOrReflection,
};

struct SkelBoneData {
    int32_t index = 0;
    std::string name;
    SkelBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    int32_t transformMode = kSkelTransformNormal;
};

struct SkelSlotData {
    int32_t index = 0;
    std::string name;
    SkelBoneData* bone = nullptr;
    SkelColor color;
    bool hasDarkColor = false;
    SkelColor darkColor{0, 0, 0, 1};
    bool hasAttachmentName = false;
    std::string attachmentName;
    int32_t blendMode = kSkelBlendNormal;
};

struct SkelAttachment {
    explicit SkelAttachment(int32_t t) : type(t) {}
    virtual ~SkelAttachment() = default;
    int32_t type;
    std::string name;
};

// Point attachments: kept by name, never drawn.
struct SkelOtherAttachment : SkelAttachment {
    using SkelAttachment::SkelAttachment;
};

struct SkelRegionAttachment : SkelAttachment {
    SkelRegionAttachment() : SkelAttachment(kSkelAttachmentRegion) {}
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    SkelColor color;
    SkelAtlasRegion* region = nullptr;
    float offset[8] = {}; // corner positions in bone space: bottom left, top left, top right, bottom right
    float uvs[8] = {};
};

// Vertices in bone space. Unweighted: x, y pairs of the slot's bone. Weighted:
// bones holds per vertex a count n then n bone indices, vertices n (x, y, weight).
struct SkelVertexAttachment : SkelAttachment {
    using SkelAttachment::SkelAttachment;
    std::vector<int32_t> bones;
    std::vector<float> vertices;
    int32_t worldVerticesLength = 0;
};

struct SkelMeshAttachment : SkelVertexAttachment {
    SkelMeshAttachment() : SkelVertexAttachment(kSkelAttachmentMesh) {}
    std::string path;
    SkelColor color;
    SkelAtlasRegion* region = nullptr;
    std::vector<float> regionUVs;
    std::vector<float> uvs;
    std::vector<uint16_t> triangles;
    int32_t hullLength = 0;
    float width = 0, height = 0;
    // A linked mesh: another region over its parent's vertices and triangles,
    // deformed by the parent's deform keys when inheritDeform is set.
    const SkelMeshAttachment* parentMesh = nullptr;
    bool inheritDeform = false;
};

struct SkelBoundingBoxAttachment : SkelVertexAttachment {
    SkelBoundingBoxAttachment() : SkelVertexAttachment(kSkelAttachmentBoundingBox) {}
};

struct SkelClippingAttachment : SkelVertexAttachment {
    SkelClippingAttachment() : SkelVertexAttachment(kSkelAttachmentClipping) {}
    struct SkelSlotData* endSlot = nullptr;
};

// Cubic curves through the vertices: per anchor its incoming control, the anchor
// and its outgoing control. lengths holds the distance along the path to the
// end of each curve.
struct SkelPathAttachment : SkelVertexAttachment {
    SkelPathAttachment() : SkelVertexAttachment(kSkelAttachmentPath) {}
    bool closed = false;
    bool constantSpeed = true;
    std::vector<float> lengths;
};

struct SkelSkinEntry {
    int32_t slotIndex;
    std::string name;
    std::unique_ptr<SkelAttachment> attachment;
};

struct SkelIkConstraintData;
struct SkelTransformConstraintData;
struct SkelPathConstraintData;

struct SkelSkin {
    std::string name;
    std::vector<SkelSkinEntry> entries; // in file order
    // The constraints that act only while this skin is shown.
    std::vector<const SkelIkConstraintData*> ikConstraints;
    std::vector<const SkelTransformConstraintData*> transformConstraints;
    std::vector<const SkelPathConstraintData*> pathConstraints;
};

struct SkelConstraintData {
    int32_t index = 0;
    std::string name;
    int32_t order = 0;
    bool skinRequired = false;
    std::vector<SkelBoneData*> bones; // the bones it moves, as listed
};

struct SkelIkConstraintData : SkelConstraintData {
    SkelBoneData* target = nullptr;
    float mix = 1;
    int32_t bendDirection = 1;
    bool compress = false, stretch = false, uniform = false;
};

struct SkelTransformConstraintData : SkelConstraintData {
    SkelBoneData* target = nullptr;
    float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    bool local = false, relative = false;
};

enum SkelPositionMode : int32_t { kSkelPositionFixed = 0, kSkelPositionPercent };
enum SkelSpacingMode : int32_t { kSkelSpacingLength = 0, kSkelSpacingFixed, kSkelSpacingPercent };
enum SkelRotateMode : int32_t { kSkelRotateTangent = 0, kSkelRotateChain, kSkelRotateChainScale };

struct SkelPathConstraintData : SkelConstraintData {
    SkelSlotData* target = nullptr; // shows the path
    int32_t positionMode = kSkelPositionPercent;
    int32_t spacingMode = kSkelSpacingLength;
    int32_t rotateMode = kSkelRotateTangent;
    float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct SkelEventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct SkelEvent {
    const SkelEventData* data = nullptr;
    float time = 0;
    int32_t intValue = 0;
    float floatValue = 0;
    bool hasString = false;
    std::string stringValue;
};

struct SkelTimeline;

struct SkelAnimation {
    std::string name;
    float duration = 0;
    std::vector<std::unique_ptr<SkelTimeline>> timelines;
    ~SkelAnimation();
};

struct SkelSkeletonData {
    std::vector<std::unique_ptr<SkelBoneData>> bones;
    std::vector<std::unique_ptr<SkelSlotData>> slots;
    std::vector<std::unique_ptr<SkelSkin>> skins;
    SkelSkin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<SkelEventData>> events;
    std::vector<std::unique_ptr<SkelAnimation>> animations;
    std::vector<std::unique_ptr<SkelIkConstraintData>> ikConstraints;
    std::vector<std::unique_ptr<SkelTransformConstraintData>> transformConstraints;
    std::vector<std::unique_ptr<SkelPathConstraintData>> pathConstraints;
    float width = 0, height = 0;
    // Counts changes of the bones' setup values: every skeleton made from this
    // data, wherever its instance is, compares it at its next pose.
    uint64_t setupChanges = 0;
};

// Lookups by exact byte comparison; null (or -1) when absent.
SkelBoneData* SkelData_FindBone(const SkelSkeletonData* data, const char* name);
SkelSlotData* SkelData_FindSlot(const SkelSkeletonData* data, const char* name);
SkelSkin* SkelData_FindSkin(const SkelSkeletonData* data, const char* name);
SkelEventData* SkelData_FindEvent(const SkelSkeletonData* data, const char* name);
SkelAnimation* SkelData_FindAnimation(const SkelSkeletonData* data, const char* name);
SkelIkConstraintData* SkelData_FindIkConstraint(const SkelSkeletonData* data, const char* name);
SkelTransformConstraintData* SkelData_FindTransformConstraint(const SkelSkeletonData* data, const char* name);
SkelPathConstraintData* SkelData_FindPathConstraint(const SkelSkeletonData* data, const char* name);
SkelAttachment* SkelSkin_GetAttachment(const SkelSkin* skin, int32_t slotIndex, const char* name);
