// One game instance's skeleton animation (or a temporary one for a single draw
// or query): the posed skeleton, its animation state and mix table, and the
// frame last applied, from which the engine's frame numbers become seconds.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CSkeletonSprite;
class CSprite;
struct SkelAnimation;
struct SkelAnimationState;
struct SkelAnimationStateData;
struct SkelAtlas;
struct SkelAttachment;
struct SkelBounds;
struct SkelEvent;
struct SkelRegionAttachment;
struct SkelSkeleton;
struct SkelSkeletonData;
struct SkelTrackEntry;

// The root bone's rotation for an instance's angle, and back (the rule is its own
// inverse). The runtime poses y-down, so a positive bone rotation already turns
// counter-clockwise on screen, as a sprite's angle does; a skeleton mirrored on one
// axis turns the other way, where a sprite is mirrored before it is turned.
inline float SkeletonRootRotation(float angle, float signX, float signY)
{
    return signX * signY < 0.0f ? -angle : angle;
}

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    // A copy of other's animations, skin, attachments (those made from sprites
    // too), mixes and pose; this must be freshly made without a skeleton.
    void CloneFrom(const CSkeletonInstance& other);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance();

    // Advances the animation by the frames between the last applied frame and
    // this one, poses the skeleton at the transform, runs the instance's
    // animation-update event and refreshes the bounds. Skipped when nothing
    // changed (exact comparison) unless SetFrame forced it.
    void Update(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance,
                const CSprite* sprite);
    void UpdateTime(float time, float x, float y, float xscale, float yscale, float angle);

    // The bounds box after an Update (the drawn instance's event 58 runs);
    // false, box untouched, without bounding polygons.
    bool GetBoundingBox(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom, float frame, float x, float y,
                        float xscale, float yscale, float angle);
    // Tests against the bounding polygons after an Update with the transform.
    bool CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                     float x2, float y2);
    bool CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2);
    bool CollideSkeleton(float frame, float x, float y, float xscale, float yscale, float angle,
                         CSkeletonInstance* other, float otherFrame, float ox, float oy, float oxscale, float oyscale,
                         float oangle);
    // The other's frame mask (precise sprites) or box, placed at its transform.
    bool CollideSprite(float frame, float x, float y, float xscale, float yscale, float angle, const CSprite* other,
                       const int32_t otherBox[4], int32_t imageIndex, float ox, float oy, float oxscale,
                       float oyscale, float oangle);

    // Frames of the track's animation at the sprite's (or the game's) rate.
    float GetAnimationFrameCount(const CSprite* sprite, int32_t track) const;
    void SetFrame(int32_t track, float frame);
    double GetFrame(int32_t track) const;
    bool SetAnimation(const char* name);
    bool SetAnimationOnTrack(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    bool SetMix(const char* from, const char* to, float duration);
    // "" for an empty track.
    const char* GetTrackAnimationName(int32_t track) const;
    // Unknown names: a warning line and 0.
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    int32_t TrackCount() const;

    // Null: no skin. False when the name is not a skin.
    bool SetSkin(const char* name);
    const char* GetSkinName() const;
    // Null empties the slot. Searches the skin, the other skins (unless
    // skipSkins) and then the attachments made from sprites.
    void SetAttachment(const char* slot, const char* name, bool skipSkins);
    bool FindAttachment(const char* slot, const char* name) const;
    const char* GetAttachmentName(const char* slot) const;
    // A region attachment showing the sprite's frame; false (with the error line)
    // when the sprite has no frames on texture pages.
    bool CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float originX,
                                    float originY, float xscale, float yscale, float angle, uint32_t colour,
                                    float alpha);

    // Bone values to and from a map; false for an unknown bone or map.
    bool GetBoneData(const char* bone, int32_t map) const;
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool SetBoneState(const char* bone, int32_t map);
    // Whether it poses from the same setup values (the bone data) as the other.
    bool SharesData(const CSkeletonInstance& other) const { return m_data && m_data == other.m_data; }

    // Packed 0xAABBGGRR; 0xFFFFFFFF when the slot is unknown.
    uint32_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    // One new map per slot ("name", "bone", "attachment"); false for a bad list.
    bool ListSlotData(int32_t list) const;

    // From the current pose, without advancing: the bounds box; false without
    // polygons.
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetBoundsCount();
    // Polygon index of the last bounds update: its attachment's name and points.
    bool GetBounds(int32_t index, const char** name, int32_t* pointCount, const float** points);

    // The sprite frame counts are taken at when no other is given: the sprite of
    // that index while it still holds the skeleton sprite this was made from.
    int32_t ownerIndex = -1;
    const CSprite* Owner() const;
    SkelSkeleton* Skeleton() const { return m_skeleton; }
    SkelAnimationState* State() const { return m_state; }
    SkelBounds* Bounds() const { return m_bounds; }
    const SkelAnimation* CurrentAnimation() const { return m_current; }
    float LastFrame() const { return m_lastFrame; }
    int32_t Direction() const { return m_direction; }
    bool drawCollision = false;

private:
    struct Created {
        SkelRegionAttachment* attachment;
        SkelAtlas* atlas;
        int32_t texture;
    };
    void Init(const SkelSkeletonData* data);
    SkelRegionAttachment* CreateAttachment(const char* name, const char* pageName, int32_t texture, int32_t width,
                                           int32_t height, float u, float v, float u2, float v2, float x, float y,
                                           float xscale, float yscale, float angle, float r, float g, float b,
                                           float a);
    SkelAttachment* FindCreated(const char* name) const;
#ifdef ENGINE_FUZZ_CHECKS
    // What a pose applies its animations from: each track's entry, animation and
    // time, and the bones' setup values.
    std::vector<double> PosedFrom() const;
    std::vector<double> m_posedFrom;
#endif

    float m_lastFrame = 0;
    int32_t m_direction = 0;
    bool m_forceUpdate = false;
    // The data's setupChanges when a pose last applied the animations.
    uint64_t m_setupSeen = 0;
    float m_baseScaleX = 0, m_baseScaleY = 0;
    std::vector<Created> m_created;
    SkelSkeleton* m_skeleton = nullptr;
    SkelBounds* m_bounds = nullptr;
    const SkelAnimation* m_current = nullptr;
    SkelAnimationState* m_state = nullptr;
    SkelAnimationStateData* m_mixes = nullptr;
    const SkelSkeletonData* m_data = nullptr;
    // Held while this lives: m_data and the attachments belong to it.
    const CSkeletonSprite* m_sprite = nullptr;
};

// Animation events of type 5 as other event 59 of CurrentDrawInstance, with
// event_data a map of the event; dropped while no instance is drawn or tested.
void Skeleton_AnimationListener(SkelAnimationState* state, int32_t type, SkelTrackEntry* entry,
                                const SkelEvent* event);

// Game code run from a skeleton's events (58, 59) may change the instance's
// sprite or destroy it; the skeleton instance in use must outlive the operation.
// While a SkeletonBusy lives, Skeleton_Free only queues; the outermost one frees
// the queue as it ends. Every entry point that updates and then uses a skeleton
// instance (draws, collision tests, queries) holds one.
class SkeletonBusy {
public:
    SkeletonBusy();
    ~SkeletonBusy();
    SkeletonBusy(const SkeletonBusy&) = delete;
    SkeletonBusy& operator=(const SkeletonBusy&) = delete;
};
void Skeleton_Free(CSkeletonInstance* instance);

// Frames per second that map frames to seconds: the room speed (30 without a
// room) in first-format games; the game's rate, or the sprite's playback speed
// when it counts in frames per second, for frame counts of second-format games.
double Skeleton_FrameRate(const CSprite* sprite, bool forFrameCount);
