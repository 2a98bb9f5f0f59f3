// The per-instance skeleton state and the one place the glue advances an
// animation: engine frame numbers turned into seconds of animation time.
#include "CSkeletonInstance.h"

#include "CInstance.h"
#include "CRoom.h"
#include "CSkeletonSprite.h"
#include "CSprite.h"
#include "DsEventMaps.h"
#include "EventDispatch.h"
#include "FrameTimer.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "SkelAnimationState.h"
#include "SkelAtlas.h"
#include "SkelAttachments.h"
#include "SkelBounds.h"
#include "SkelSkeleton.h"
#include "SkeletonBoxMark.h"
#include "SpriteDrawBuiltins.h"
#include "SpriteRegistry.h"

#include <cmath>
#ifdef ENGINE_FUZZ_CHECKS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#endif

namespace {

// Sub-events of kEventOther. Update sends 58 itself, after posing and before the world transforms
// are computed; 59 comes from Skeleton_AnimationListener for keyed events.
constexpr int32_t kEventAnimationUpdate = 58;
constexpr int32_t kEventAnimationEvent = 59;

// Nesting depth of the live SkeletonBusy objects. Above 0, Skeleton_Free puts instances in
// g_deferredFrees instead of deleting them.
int32_t g_busy = 0;
std::vector<CSkeletonInstance*> g_deferredFrees;

// (a / b - floor(a / b)) x b in single precision; a itself when b <= 0.
float PositiveRemainder(float a, float b)
{
    // Keeps the division away from zero. The floor makes negative input wrap upwards: a = -1 with
    // b = 30 gives 29, where fmod would give -1.
    if (b <= 0.0f)
        return a;
    const float q = a / b;
    return (q - std::floor(q)) * b;
}

// Zero counts as positive, so a scale of 0 still gives a usable mirror sign of 1.
float SignOf(float value)
{
    return value < 0.0f ? -1.0f : 1.0f;
}

} // namespace

SkeletonBusy::SkeletonBusy()
{
    ++g_busy;
}

SkeletonBusy::~SkeletonBusy()
{
    if (--g_busy > 0)
        return;
    // Freeing may run no game code, so the queue cannot grow while it empties.
    std::vector<CSkeletonInstance*> frees;
    // The queue is emptied into a local vector first, so the global one is already clear while the
    // destructors run.
    frees.swap(g_deferredFrees);
    for (CSkeletonInstance* instance : frees)
        delete instance;
}

void Skeleton_Free(CSkeletonInstance* instance)
{
    if (!instance)
        return;
    if (g_busy > 0)
        g_deferredFrees.push_back(instance);
    else
        delete instance;
}

// Runs inside the state's update or apply, so the target is whatever instance Update's posing
// scope made current.
void Skeleton_AnimationListener(SkelAnimationState*, int32_t type, SkelTrackEntry* entry, const SkelEvent* event)
{
    CInstance* target = CurrentDrawInstance;
    if (type != kSkelEventKeyed || !event || !event->data || !target)
        return;
    // A string keyed on the event itself wins over the default in the event's data. The reference
    // stays valid because both belong to objects that outlive this call.
    const std::string& text = event->hasString ? event->stringValue : event->data->stringValue;
    const DsMapTriple triples[] = {
        {"name", 0.0, event->data->name.c_str()},
        {"track", static_cast<double>(entry ? entry->trackIndex : 0), nullptr},
        {"integer", static_cast<double>(event->intValue), nullptr},
        {"float", static_cast<double>(event->floatValue), nullptr},
        {"string", 0.0, text.c_str()},
    };
    const int32_t map = DsMap_CreateFromTriples(5, triples);
    // The map exists just for the length of the event: event_data names it while the game code
    // runs, then it is destroyed and the handle goes back to -1. Game code that needs the values
    // later must copy them.
    Runner.eventDataMap = map;
    PerformInstanceEvent(target, target, kEventOther, kEventAnimationEvent);
    DsMap_Destroy(map);
    Runner.eventDataMap = -1;
}

double Skeleton_FrameRate(const CSprite* sprite, bool forFrameCount)
{
    if (!Format2Game)
        return Runner.currentRoom ? static_cast<double>(Runner.currentRoom->speed) : 30.0;
    // The sprite matters for frame counts alone. SetFrame, GetFrame and UpdateTime pass false and
    // no sprite, and so work at the game's rate.
    if (forFrameCount && sprite && sprite->speedType != 1)
        return sprite->playbackSpeed;
    return FrameTimer.GetFPS();
}

// Without a sprite or its data m_skeleton stays null, which turns Update into a no-op and leaves
// the object ready for CloneFrom.
CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
{
    if (sprite && sprite->Data()) {
        m_sprite = sprite;
        m_sprite->Retain();
        Init(sprite->Data());
    }
}

// The index alone is not enough, since the sprite there may have been given another skeleton;
// comparing the skeleton pointers catches that.
const CSprite* CSkeletonInstance::Owner() const
{
    const CSprite* sprite = Sprite_Data(ownerIndex);
    return sprite && m_sprite && sprite->skeleton == m_sprite ? sprite : nullptr;
}

void CSkeletonInstance::Init(const SkelSkeletonData* data)
{
    m_data = data;
    m_skeleton = SkelSkeleton_Create(data);
    if (!m_skeleton)
        return;
    // The base scales come from the root's setup values. Update multiplies them by the caller's
    // scales and then overwrites the root's own scale.
    const SkelBone* root = SkelSkeleton_GetRootBone(m_skeleton);
    m_baseScaleX = root ? root->data->scaleX : 1.0f;
    m_baseScaleY = root ? root->data->scaleY : 1.0f;
    m_mixes = SkelAnimationStateData_Create(data);
    m_state = SkelAnimationState_Create(m_mixes);
    m_state->rendererObject = this;
    m_state->listener = Skeleton_AnimationListener;
    // The first animation loops on track 0 by default. With no animations m_current stays null,
    // the frame count is 0 and Update poses without advancing.
    if (!data->animations.empty()) {
        m_current = data->animations.front().get();
        SkelAnimationState_SetAnimation(m_state, 0, m_current, true);
        m_lastFrame = 0;
    }
    // The skin goes in before the slots are reset, because a slot's setup attachment is looked up
    // through the skin.
    if (data->defaultSkin)
        SkelSkeleton_SetSkin(m_skeleton, data->defaultSkin);
    SkelSkeleton_SetSlotsToSetupPose(m_skeleton);
    m_bounds = SkelBounds_Create();
    // Nothing is applied yet: a first pose at the origin, frame 0 and scale 1 would
    // otherwise look unchanged and keep the setup pose.
    m_forceUpdate = true;
#ifdef ENGINE_FUZZ_CHECKS
    m_posedFrom = PosedFrom();
#endif
}

#ifdef ENGINE_FUZZ_CHECKS
std::vector<double> CSkeletonInstance::PosedFrom() const
{
    std::vector<double> out;
    if (m_state) {
        for (const auto& entry : m_state->tracks) {
            // An empty track still adds a 0, so clearing one changes the list.
            out.push_back(static_cast<double>(reinterpret_cast<uintptr_t>(entry.get())));
            if (entry)
                out.insert(out.end(), {static_cast<double>(reinterpret_cast<uintptr_t>(entry->animation)),
                                       static_cast<double>(entry->trackTime)});
        }
    }
    if (m_skeleton) {
        for (const SkelBone& bone : m_skeleton->bones) {
            const SkelBoneData* d = bone.data;
            out.insert(out.end(), {d->x, d->y, d->rotation, d->scaleX, d->scaleY});
        }
    }
    return out;
}
#endif

// Tears down in reverse order of creation. The skeleton goes before the created attachments its
// slots may point at, those go before the atlases holding their regions, and the sprite that owns
// the data is released last.
CSkeletonInstance::~CSkeletonInstance()
{
    if (m_bounds)
        SkelBounds_Dispose(m_bounds);
    if (m_state)
        SkelAnimationState_Dispose(m_state);
    if (m_mixes)
        SkelAnimationStateData_Dispose(m_mixes);
    if (m_skeleton)
        SkelSkeleton_Dispose(m_skeleton);
    for (const Created& created : m_created)
        SkelAttachment_Dispose(created.attachment);
    // Attachment atlases point at other sprites' textures: the pages keep them.
    for (const Created& created : m_created)
        SkelAtlas_Dispose(created.atlas);
    CSkeletonSprite::Release(m_sprite);
}

float CSkeletonInstance::GetAnimationFrameCount(const CSprite* sprite, int32_t track) const
{
    const SkelTrackEntry* entry = m_state ? SkelAnimationState_GetCurrent(m_state, track) : nullptr;
    if (!entry || !entry->animation)
        return 0.0f;
    // Seconds times rate, left unrounded: 2 seconds at 30 frames per second is 60 frames. An empty
    // track gives 0.
    return static_cast<float>(entry->animation->duration * Skeleton_FrameRate(sprite, true));
}

void CSkeletonInstance::SetFrame(int32_t track, float frame)
{
    SkelTrackEntry* entry = m_state ? SkelAnimationState_GetCurrent(m_state, track) : nullptr;
    // The rate is cut to a whole number, as in GetFrame, so that a frame set here reads back the
    // same apart from float rounding.
    const float rate = static_cast<float>(static_cast<int32_t>(Skeleton_FrameRate(nullptr, false)));
    if (!entry || !entry->animation || rate <= 0.0f)
        return;
    // Wraps the frame into the animation before turning it into seconds. For 2 seconds at rate 30,
    // frame 65 becomes 5 and the time 0.167; frame -1 becomes 59.
    entry->trackTime = PositiveRemainder(frame, entry->animation->duration * rate) / rate;
    m_forceUpdate = true;
}

double CSkeletonInstance::GetFrame(int32_t track) const
{
    const SkelTrackEntry* entry = m_state ? SkelAnimationState_GetCurrent(m_state, track) : nullptr;
    const float rate = static_cast<float>(static_cast<int32_t>(Skeleton_FrameRate(nullptr, false)));
    if (!entry || !entry->animation || rate < 1.0f)
        return 0.0;
    return PositiveRemainder(entry->trackTime * rate, entry->animation->duration * rate);
}

bool CSkeletonInstance::SetAnimation(const char* name)
{
    if (!m_state || !m_data)
        return false;
    const SkelAnimation* animation = name ? SkelData_FindAnimation(m_data, name) : nullptr;
    if (!animation)
        return false;
    SkelAnimationState_SetAnimation(m_state, 0, animation, true);
    m_current = animation;
    return true;
}

void CSkeletonInstance::Update(float frame, float x, float y, float xscale, float yscale, float angle,
                               CInstance* instance, const CSprite* sprite)
{
    if (!m_skeleton)
        return;
    // Events run below may free this very instance. If this is the outermost hold, the queue
    // empties as Update returns, so a caller that goes on using the instance needs a SkeletonBusy
    // of its own.
    const SkeletonBusy busy;
    // The animation events go to the instance given, or to the one drawn or tested.
    const SkeletonPosingScope posing(instance ? instance : CurrentDrawInstance);
    const float sx = m_baseScaleX * xscale;
    const float sy = m_baseScaleY * yscale;
    // Mirroring lives in the skeleton's scale signs and size in the root bone's absolute scale;
    // the comparison below and CloneFrom rely on that split.
    const float signX = SignOf(sx), signY = SignOf(sy);
    SkelBone* root = SkelSkeleton_GetRootBone(m_skeleton);
    const float rotation = SkeletonRootRotation(angle, signX, signY);
    const bool unchanged = m_lastFrame == frame && m_skeleton->x == x && m_skeleton->y == y &&
                           root->scaleX == std::fabs(sx) && root->scaleY == std::fabs(sy) &&
                           m_skeleton->scaleX == signX && m_skeleton->scaleY == signY && root->rotation == rotation;
    if (!unchanged || m_forceUpdate || m_setupSeen != m_data->setupChanges) {
        // Cleared before the events run: a frame or animation they set is applied
        // at the next pose, even at this same frame and place.
        m_forceUpdate = false;
        m_setupSeen = m_data->setupChanges;
        if (!sprite && instance)
            sprite = Sprite_Data(instance->spriteIndex);
        const float count = GetAnimationFrameCount(sprite, 0);
        if (m_state && count > 0.0f) {
            float cur = PositiveRemainder(frame, count);
            const float prev = PositiveRemainder(m_lastFrame, count);
            // The direction of this step, or 0 when it spans half the animation or more and so may
            // be a wrap. It is stored after the tests below, which need the direction of the
            // previous step.
            const int32_t direction =
                std::fabs(cur - prev) < count * 0.5f ? (cur > prev ? 1 : (cur < prev ? -1 : 0)) : 0;
            // Forward play that passed the end: with count 30, going from 29 to 0 makes cur 30 and
            // the step 1 frame instead of -29.
            if (m_direction > 0 && prev > cur)
                cur += count;
            // Catches the same jump from last frame to first when no forward direction is known
            // yet, as after a first step.
            if (prev - cur >= count - 1.0f)
                cur += count;
            m_direction = direction;
            const float duration = m_current ? m_current->duration : 0.0f;
            // The step is a fraction of the frame count, scaled to seconds: 1 frame of 60 in a
            // 2-second animation is 0.033.
            SkelAnimationState_Update(m_state, (cur - prev) / count * duration);
        }
#ifdef ENGINE_FUZZ_CHECKS
        m_posedFrom = PosedFrom();
#endif
        if (m_state)
            SkelAnimationState_Apply(m_state, m_skeleton);
        m_lastFrame = frame;
        m_skeleton->x = x;
        m_skeleton->y = y;
        m_skeleton->scaleX = signX;
        m_skeleton->scaleY = signY;
        // Written after the animations are applied, so keys on the root bone cannot replace the
        // caller's scale and angle.
        root->scaleX = std::fabs(sx);
        root->scaleY = std::fabs(sy);
        root->rotation = rotation;
    } else if (!instance) {
        return;
    } else {
#ifdef ENGINE_FUZZ_CHECKS
        // An instance's pose at the frame and place of its last one keeps that pose:
        // nothing it is applied from may have changed since without forcing this one.
        if (PosedFrom() != m_posedFrom) {
            std::fprintf(stderr, "fuzz: instance %d's skeleton kept a pose its animations or bone data have left\n",
                         instance->id);
            std::abort();
        }
#endif
    }
    // Runs even for an unchanged pose, and before the world transforms, so bone values set by the
    // event show in this same pose.
    if (instance)
        PerformInstanceEvent(instance, instance, kEventOther, kEventAnimationUpdate);
    SkelSkeleton_UpdateWorldTransform(m_skeleton);
    if (m_bounds)
        SkelBounds_Update(m_bounds, m_skeleton, true);
}

void CSkeletonInstance::UpdateTime(float time, float x, float y, float xscale, float yscale, float angle)
{
    float frame = 0.0f;
    if (m_current && m_current->duration > 0.0f) {
        const float count = static_cast<float>(m_current->duration * Skeleton_FrameRate(nullptr, false));
        // Rounds to the nearest frame for times from 0 up: 1.26 seconds of a 2-second animation at
        // 30 frames per second is 37.8, so frame 38. Update then counts at the same game rate, as
        // it gets no sprite or instance.
        frame = static_cast<float>(static_cast<int64_t>(time / m_current->duration * count + 0.5f));
    }
    Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
}
