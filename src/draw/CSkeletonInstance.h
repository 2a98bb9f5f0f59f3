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
struct SkelBounds;
struct SkelEvent;
struct SkelRegionAttachment;
struct SkelSkeleton;
struct SkelSkeletonData;
struct SkelTrackEntry;

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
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

    // Frames of the track's animation at the sprite's (or the game's) rate.
    float GetAnimationFrameCount(const CSprite* sprite, int32_t track) const;
    void SetFrame(int32_t track, float frame);
    double GetFrame(int32_t track) const;
    bool SetAnimation(const char* name);

    SkelSkeleton* Skeleton() const { return m_skeleton; }
    SkelAnimationState* State() const { return m_state; }
    SkelBounds* Bounds() const { return m_bounds; }
    const SkelAnimation* CurrentAnimation() const { return m_current; }
    float LastFrame() const { return m_lastFrame; }
    int32_t Direction() const { return m_direction; }
    bool drawCollision = false;

private:
    void Init(const SkelSkeletonData* data);

    float m_lastFrame = 0;
    int32_t m_direction = 0;
    bool m_forceUpdate = false;
    float m_baseScaleX = 0, m_baseScaleY = 0;
    std::vector<SkelRegionAttachment*> m_created;
    std::vector<SkelAtlas*> m_createdAtlases;
    SkelSkeleton* m_skeleton = nullptr;
    SkelBounds* m_bounds = nullptr;
    const SkelAnimation* m_current = nullptr;
    SkelAnimationState* m_state = nullptr;
    SkelAnimationStateData* m_mixes = nullptr;
    const SkelSkeletonData* m_data = nullptr;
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
