// The event stages. The usual walk: for each object of the stage's per-event list,
// its own instances in order, successor first, skipping destroyed and deactivated
// instances and those made after the stage began.
#include "EventStages.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CodeTable.h"
#include "CSprite.h"
#include "CTimeLine.h"
#include "EventDispatch.h"
#include "EventPresence.h"
#include "EventStamp.h"
#include "FrameTimer.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "ObjectLists.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "SkeletonBoxMark.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"
#include "WalkedDispatch.h"
#include "WorldHooks.h"

#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

MotionStepTable MotionSteps;

namespace {

// The walk's lines, and those an event's code reads first: the variables' map with
// its first cells, and the first half of its entries (the homes of the first
// variable ids). Not the object base's kind: a walked run takes its self as an
// instance without reading it.
void PrefetchForDispatch(const CInstance* instance)
{
    __builtin_prefetch(&instance->instanceFlags);
    __builtin_prefetch(&instance->objectIndex);
    __builtin_prefetch(&instance->variables);
    __builtin_prefetch(&instance->variables.entries[0]);
}

// The room list's walks read each instance through the previous one's link, so
// the next address is known only when the current line has arrived. Instances
// made together usually lie at a fixed distance from each other: the lines of
// the instance that distance further ahead are asked for early. A wrong guess
// costs a wasted fetch, never a wrong result (a prefetch reads nothing).
constexpr uintptr_t kStrideAhead = 8;

// The address lying kStrideAhead times the distance from a to b beyond b.
uintptr_t AheadByStride(const void* a, const void* b)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(b);
    return at + (at - reinterpret_cast<uintptr_t>(a)) * kStrideAhead;
}

// The lines PrefetchForDispatch asks for, of the instance that far ahead. One event
// does not last as long as a fetch from memory: the next instance alone is too near.
void PrefetchForDispatchByStride(const CInstance* instance, const CInstance* next)
{
    const uintptr_t ahead = AheadByStride(instance, next);
    const uintptr_t base = reinterpret_cast<uintptr_t>(next);
    const auto line = [ahead, base](const void* field) {
        return reinterpret_cast<const void*>(ahead + (reinterpret_cast<uintptr_t>(field) - base));
    };
    __builtin_prefetch(line(&next->instanceFlags));
    __builtin_prefetch(line(&next->objectIndex));
    __builtin_prefetch(line(&next->variables));
    __builtin_prefetch(line(&next->variables.entries[0]));
}

// The line of the position and the motion alone: the pre-pass and the movement
// stage read no other line of an instance whose sprite is not a skeleton's.
void PrefetchHotLineByStride(const CInstance* instance, const CInstance* next)
{
    const uintptr_t ahead = AheadByStride(instance, next);
    const uintptr_t base = reinterpret_cast<uintptr_t>(instance);
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + (reinterpret_cast<uintptr_t>(&instance->x) - base)));
}

// The order in which the last walk of the room's active list met its instances.
// While a walk agrees with this record it asks early for the line of the instance
// kAhead places further on; from where it disagrees it writes the rest of the record
// anew (and guesses by stride). A stale record only costs wasted fetches (a
// prefetch reads nothing). A walk started from inside another (by an event)
// neither reads nor writes it.
class ActiveOrder {
public:
    ActiveOrder() : m_nested(s_walking++ > 0)
    {
        m_cursor = m_nested ? kNested : s_order.empty() ? kFresh : s_order.data();
    }
    ~ActiveOrder()
    {
        --s_walking;
        if (m_nested)
            return;
        if (m_cursor == kRecording) {
            Pad();
        } else if (m_cursor != kFresh && *m_cursor) {
            // A shorter list than the last.
            s_order.resize(static_cast<size_t>(m_cursor - s_order.data()));
            Pad();
        }
    }
    ActiveOrder(const ActiveOrder&) = delete;
    ActiveOrder& operator=(const ActiveOrder&) = delete;

    // Whether the instance's successors were asked for from the record. Every walk
    // asks this for every instance: the agreeing case is inline, the rest is not.
    // The record ends in kAhead + 1 empty places, so neither the comparison nor the
    // look ahead asks where the record ends (no instance is null, and a prefetch of
    // an address near null reads nothing).
    [[gnu::always_inline]] bool Prefetch(CInstance* instance)
    {
        if (*m_cursor == instance) [[likely]] {
            const uintptr_t line = reinterpret_cast<uintptr_t>(&instance->x) - reinterpret_cast<uintptr_t>(instance);
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(m_cursor[kAhead]) + line));
            ++m_cursor;
            return true;
        }
        m_cursor = Disagree(m_cursor, instance);
        return false;
    }

private:
    static constexpr size_t kAhead = 64;
    using Cursor = CInstance* const*;

    // The first instance where this walk and the record disagree, and every one after
    // it: the rest of the record is written anew. Out of line and given only values,
    // so that the walk's own state stays in registers.
    [[gnu::noinline]] static Cursor Disagree(Cursor cursor, CInstance* instance)
    {
        if (cursor == kNested)
            return cursor;
        if (cursor != kRecording)
            s_order.resize(cursor == kFresh ? 0 : static_cast<size_t>(cursor - s_order.data()));
        s_order.push_back(instance);
        return kRecording;
    }
    static void Pad() { s_order.insert(s_order.end(), kAhead + 1, nullptr); }

    // An instance at rest takes the movement stage about 10 ns, a line from memory
    // several times that: 12 places ahead was too near (the walk waited on each
    // instance's link), 128 no better than 64.
    static inline std::vector<CInstance*> s_order;
    static inline int32_t s_walking = 0;
    // Where a walk stands that reads no record: nested, before any record, writing one.
    static inline CInstance* const kNested[kAhead + 1] = {};
    static inline CInstance* const kFresh[kAhead + 1] = {};
    static inline CInstance* const kRecording[kAhead + 1] = {};
    bool m_nested;
    Cursor m_cursor;
};

// An instance the movement stage would leave exactly as it is: no speed, friction,
// gravity or path, a position that equals itself (a NaN is stored again and marks
// the box) and no skeleton, whose box is refreshed even in place. No index below
// zero names a sprite, so without one there is no skeleton to ask about. The
// registry's mark answers for a sprite: a look-up per sprite a frame would cost
// every game that moves nothing.
bool Resting(const CInstance* instance)
{
    // Zero of either sign is the only value whose bits are all clear but the sign's.
    const uint32_t motion = std::bit_cast<uint32_t>(instance->hspeed) | std::bit_cast<uint32_t>(instance->vspeed) |
                            std::bit_cast<uint32_t>(instance->friction) | std::bit_cast<uint32_t>(instance->gravity);
    // One unordered compare answers whether either coordinate is a NaN.
    return (motion << 1) == 0 && !instance->pathState && !__builtin_isunordered(instance->x, instance->y) &&
           !(instance->instanceFlags & kInstanceHasSkeleton) &&
           (instance->spriteIndex < 0 || !InstanceServices.makeSkeleton || !Sprite_IsSkeleton(instance->spriteIndex));
}

struct NoTypeStart {
    void operator()(const CObjectType*) const {}
};

// enter is told each type before its instances are visited.
template <class Visit, class Enter = NoTypeStart>
void UsualWalk(const EventStage& stage, int32_t type, int32_t subtype, Visit visit, Enter enter = {})
{
    const int32_t count = ObjectLists_Count(type, subtype);
    for (int32_t i = 0; i < count; ++i) {
        CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(type, subtype, i));
        if (!objectType)
            continue;
        enter(static_cast<const CObjectType*>(objectType));
        SLinkedList<CInstance>::Node* next = nullptr;
        for (auto* node = objectType->ownInstances.Head(); node; node = next) {
            next = node->next;
            CInstance* instance = node->element;
            // Large rooms do not fit the caches: the next instance's lines that the
            // walk and the dispatch read are fetched while this one's event runs.
            if (next) {
                PrefetchForDispatch(next->element);
                PrefetchForDispatchByStride(instance, next->element);
                __builtin_prefetch(reinterpret_cast<const void*>(AheadByStride(node, next)));
            }
            if ((instance->instanceFlags & (kInstanceMarked | kInstanceDeactivated)) || stage.Skips(instance))
                continue;
            if constexpr (std::is_invocable_v<Visit, CInstance*, const CObjectType*>)
                visit(instance, static_cast<const CObjectType*>(objectType));
            else
                visit(instance);
        }
    }
}

bool HasSpriteOrMask(const CInstance* instance)
{
    return Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex);
}

const InstanceBBox& FreshBox(CInstance* instance)
{
    if (instance->instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(instance, true);
    return instance->bbox;
}

// A view's rectangle, corners and edges for the view events.
struct ViewShape {
    bool used = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    float cx[4] = {}, cy[4] = {};
    float angle = 0.0f;
    float orientation = 1.0f; // the sign of the cross products inside
};

void BoundCorners(ViewShape& v)
{
    float minX = v.cx[0], maxX = v.cx[0], minY = v.cy[0], maxY = v.cy[0];
    for (int i = 1; i < 4; ++i) {
        minX = std::fmin(minX, v.cx[i]);
        maxX = std::fmax(maxX, v.cx[i]);
        minY = std::fmin(minY, v.cy[i]);
        maxY = std::fmax(maxY, v.cy[i]);
    }
    v.left = static_cast<int32_t>(minX);
    v.top = static_cast<int32_t>(minY);
    v.right = static_cast<int32_t>(maxX);
    v.bottom = static_cast<int32_t>(maxY);
}

float Cross(const ViewShape& v, int edge, float px, float py)
{
    const int next = (edge + 1) % 4;
    const float ex = v.cx[next] - v.cx[edge];
    const float ey = v.cy[next] - v.cy[edge];
    return ex * (py - v.cy[edge]) - ey * (px - v.cx[edge]);
}

ViewShape ShapeOfView(const RoomView& view)
{
    ViewShape v;
    v.used = true;
    if (Format2Game) {
        float corners[8];
        if (!WorldHooks.viewCameraCorners || !WorldHooks.viewCameraCorners(view.cameraId, corners))
            return v;
        for (int i = 0; i < 4; ++i) {
            v.cx[i] = corners[2 * i];
            v.cy[i] = corners[2 * i + 1];
        }
        BoundCorners(v);
        v.angle = -1.0f;
    } else if (view.angle <= 0.0001f) {
        v.left = static_cast<int32_t>(std::nearbyint(view.viewX));
        v.top = static_cast<int32_t>(std::nearbyint(view.viewY));
        v.right = static_cast<int32_t>(std::nearbyint(view.viewX + view.viewWidth));
        v.bottom = static_cast<int32_t>(std::nearbyint(view.viewY + view.viewHeight));
        return v;
    } else {
        const float hw = view.viewWidth / 2.0f, hh = view.viewHeight / 2.0f;
        const float centreX = view.viewX + hw, centreY = view.viewY + hh;
        const float t = view.angle * -0.017453292f;
        const float c = std::cos(t), s = std::sin(t);
        const float xs[4] = {centreX - hw * c + hh * s, centreX + hw * c + hh * s, centreX + hw * c - hh * s,
                             centreX - hw * c - hh * s};
        const float ys[4] = {centreY + hw * s + hh * c, centreY - hw * s + hh * c, centreY - hw * s - hh * c,
                             centreY + hw * s - hh * c};
        for (int i = 0; i < 4; ++i) {
            v.cx[i] = xs[i];
            v.cy[i] = ys[i];
        }
        BoundCorners(v);
        v.angle = view.angle;
    }
    // The corners run one way or the other: inside is the side the next corner lies on.
    v.orientation = Cross(v, 0, v.cx[2], v.cy[2]) >= 0.0f ? 1.0f : -1.0f;
    return v;
}

// The edge test of a turned view over the points given: inside when every point is
// on the inner side of every edge; wholly beyond when all points lie outside one edge.
struct EdgeResult {
    bool allInside;
    bool whollyBeyond;
};

EdgeResult EdgeTest(const ViewShape& v, const float* px, const float* py, int count)
{
    EdgeResult result{true, false};
    for (int edge = 0; edge < 4; ++edge) {
        int outside = 0;
        for (int i = 0; i < count; ++i) {
            if (Cross(v, edge, px[i], py[i]) * v.orientation < 0.0f)
                ++outside;
        }
        if (outside > 0)
            result.allInside = false;
        if (outside == count)
            result.whollyBeyond = true;
    }
    return result;
}

EdgeResult BoxEdgeTest(const ViewShape& v, const InstanceBBox& box)
{
    const float xs[4] = {static_cast<float>(box.left), static_cast<float>(box.right), static_cast<float>(box.right),
                         static_cast<float>(box.left)};
    const float ys[4] = {static_cast<float>(box.top), static_cast<float>(box.top), static_cast<float>(box.bottom),
                         static_cast<float>(box.bottom)};
    return EdgeTest(v, xs, ys, 4);
}

void OutsideView(CInstance* instance, const ViewShape& v, int32_t subtype)
{
    if (!HasSpriteOrMask(instance)) {
        const float x = instance->x, y = instance->y;
        if (x < v.left || x > v.right || y < v.top || y > v.bottom) {
            PerformInstanceEvent(instance, instance, kEventOther, subtype);
        } else if (v.angle != 0.0f && EdgeTest(v, &x, &y, 1).whollyBeyond) {
            PerformInstanceEvent(instance, instance, kEventOther, subtype);
        }
        return;
    }
    const InstanceBBox& box = FreshBox(instance);
    if (box.right < v.left || box.left > v.right || box.bottom < v.top || box.top > v.bottom)
        PerformInstanceEvent(instance, instance, kEventOther, subtype);
    else if (v.angle != 0.0f && BoxEdgeTest(v, box).whollyBeyond)
        PerformInstanceEvent(instance, instance, kEventOther, subtype);
}

void BoundaryView(CInstance* instance, const ViewShape& v, int32_t subtype)
{
    if (!HasSpriteOrMask(instance))
        return;
    const InstanceBBox& box = FreshBox(instance);
    if (box.right < v.left || box.left > v.right || box.bottom < v.top || box.top > v.bottom)
        return;
    if (v.angle == 0.0f) {
        const bool strictlyInside = box.right < v.right && box.left > v.left && box.bottom < v.bottom && box.top > v.top;
        if (!strictlyInside)
            PerformInstanceEvent(instance, instance, kEventOther, subtype);
        return;
    }
    const EdgeResult edge = BoxEdgeTest(v, box);
    if (!edge.allInside && !edge.whollyBeyond)
        PerformInstanceEvent(instance, instance, kEventOther, subtype);
}

void OutsideRoom(CInstance* instance, const CRoom* room)
{
    bool inside;
    if (!HasSpriteOrMask(instance)) {
        inside = instance->x >= 0 && instance->x <= room->width && instance->y >= 0 && instance->y <= room->height;
    } else {
        const InstanceBBox& box = FreshBox(instance);
        inside = box.right >= 0 && box.left <= room->width && box.bottom >= 0 && box.top <= room->height;
    }
    if (inside) {
        instance->instanceFlags &= ~kInstanceOutsideRoom;
        return;
    }
    if (!(instance->instanceFlags & kInstanceOutsideRoom))
        PerformInstanceEvent(instance, instance, kEventOther, kOtherOutsideRoom);
    instance->instanceFlags |= kInstanceOutsideRoom;
}

void IntersectBoundary(CInstance* instance, const CRoom* room)
{
    bool perform;
    if (!HasSpriteOrMask(instance)) {
        perform = instance->x < 0 || instance->x > room->width || instance->y < 0 || instance->y > room->height;
    } else {
        const InstanceBBox& box = FreshBox(instance);
        perform = !(box.left >= 0 && box.right <= room->width && box.top >= 0 && box.bottom <= room->height);
    }
    if (perform)
        PerformInstanceEvent(instance, instance, kEventOther, kOtherIntersectBoundary);
}

void RunTimeLine(CInstance* instance, int32_t index, const CTimeLine* line)
{
    PathTimelineState* state = instance->pathState;
    const float p = state->timelinePosition;
    const float v = state->timelineSpeed;
    float q = p;
    if (v == 0.0f) {
        const int32_t end = line->FirstAtOrAfter(q);
        for (int32_t m = line->FirstAtOrAfter(state->timelinePositionPrevious); m < end; ++m)
            PerformTimeLineMoment(instance, instance, index, m);
    } else if (v > 0.0f) {
        q = p + v;
        const int32_t end = line->FirstAtOrAfter(q);
        for (int32_t m = line->FirstAtOrAfter(p); m < end; ++m)
            PerformTimeLineMoment(instance, instance, index, m);
    } else {
        q = p + v;
        const int32_t end = line->FirstAtOrAfter(q);
        for (int32_t m = line->LastAtOrBefore(p); m > end; --m)
            PerformTimeLineMoment(instance, instance, index, m);
    }
    // The moments may have freed or replaced nothing of the record; read it again.
    state = instance->pathState;
    if (state->timelinePosition == p)
        state->timelinePosition = q;
    state->timelinePositionPrevious = p;
    if (instance->instanceFlags & kInstanceTimelineLoop) {
        const float last = static_cast<float>(line->GetTime(line->GetMomentCount() - 1));
        if (v >= 0.0f && state->timelinePosition > last)
            state->timelinePosition = 0.0f;
        else if (v < 0.0f && state->timelinePosition < 0.0f)
            state->timelinePosition = last;
    }
}

// Restores the event context after a moment, however it ends.
class MomentContext {
public:
    MomentContext(int32_t timeLine, int32_t time) : m_scope(timeLine, kEventTimeLineMoment, time) {}

private:
    EventContextScope m_scope;
};

// The event one object answers for a type and subtype, kept for the object last asked
// until a type or an event map changes (an event run by the walk may change either).
class EventMemo {
public:
    EventMemo(int32_t type, int32_t subtype) : m_type(type), m_subtype(subtype) {}

    const ObjectEvent* Find(int32_t objectIndex)
    {
        if (objectIndex != m_objectIndex || m_at != ObjectTypes_Changes || !m_known) {
            const CObjectType* objectType = ObjectType_Find(objectIndex);
            m_event = objectType ? objectType->FindEvent(m_type, m_subtype) : nullptr;
            m_objectIndex = objectIndex;
            m_at = ObjectTypes_Changes;
            m_known = true;
        }
        return m_event;
    }

private:
    int32_t m_type;
    int32_t m_subtype;
    int32_t m_objectIndex = 0;
    uint32_t m_at = 0;
    bool m_known = false;
    const ObjectEvent* m_event = nullptr;
};

// No sprite, no frames: every index that is a number has reached the end, and the
// wrap by zero frames leaves it as it is. What PerformInstanceEvent would do, with
// the object's event remembered.
void AdvanceImageWithoutSprite(CInstance* instance, EventPresence* anyAnimationEnd, EventMemo* animationEnd)
{
    instance->imageIndex += instance->imageSpeed;
    if (instance->imageIndex != instance->imageIndex || !anyAnimationEnd->Any())
        return;
    const ObjectEvent* event = animationEnd->Find(instance->objectIndex);
    if (event && Event_PassesGates(instance, kEventOther))
        PerformFoundEvent(instance, instance, event, kEventOther, kOtherAnimationEnd);
}

void AdvanceImage(CInstance* instance)
{
    MarkSkeletonBox(instance);
    const CSprite* sprite = Format2Game ? Sprite_Data(instance->spriteIndex) : nullptr;
    if (sprite) {
        if (sprite->speedType == 1) {
            instance->imageIndex += sprite->playbackSpeed * instance->imageSpeed;
        } else {
            const double rate = FrameTimer.GetFPS();
            if (rate != 0.0)
                instance->imageIndex += static_cast<float>(sprite->playbackSpeed / rate) * instance->imageSpeed;
        }
    } else {
        instance->imageIndex += instance->imageSpeed;
    }
    // The registry's own record answers a bitmap or vector sprite's frame count as
    // the instance's would, without a second lookup; a skeleton asks its animation.
    const float frames = static_cast<float>(sprite && sprite->kind != kSpriteKindSkeleton
                                                ? sprite->frameCount
                                                : instance->GetImageNumber());
    if (instance->imageIndex >= frames) {
        instance->imageIndex -= frames;
        PerformInstanceEvent(instance, instance, kEventOther, kOtherAnimationEnd);
    } else if (instance->imageIndex < 0.0f) {
        instance->imageIndex += frames;
        PerformInstanceEvent(instance, instance, kEventOther, kOtherAnimationEnd);
    }
}

} // namespace

float TimeLine_GetPosition(const CInstance* instance)
{
    return instance->pathState ? instance->pathState->timelinePosition : -1.0f;
}

float TimeLine_GetSpeed(const CInstance* instance)
{
    return instance->pathState ? instance->pathState->timelineSpeed : -1.0f;
}

void TimeLine_SetPosition(CInstance* instance, float value)
{
    instance->GetOrMakePathState()->timelinePosition = value;
}

void TimeLine_SetPreviousPosition(CInstance* instance, float value)
{
    instance->GetOrMakePathState()->timelinePositionPrevious = value;
}

void HandleStep(int32_t subtype)
{
    const EventStage stage;
    // An instance of the walked type is dispatched through that type, not found again,
    // and the type's event is looked up again only when the walk enters another type
    // or a type or the event tables changed (a run may do either).
    uint32_t foundAt = ObjectTypes_Changes - 1;
    // The found event, as the walk's own dispatch runs it (direct) or through
    // PerformWalkedEvent (other); at most one is set.
    const ObjectEvent* direct = nullptr;
    const ObjectEvent* other = nullptr;
    // The type's unit is set up to run once for all its instances.
    CodeWalk walk;
    WalkedDispatch dispatch(kEventStep, subtype);
    const auto visit = [&](CInstance* instance, const CObjectType* walked) {
        if (instance->objectIndex != walked->objectIndex) [[unlikely]] {
            PerformInstanceEvent(instance, instance, kEventStep, subtype);
            return;
        }
        if (PendingRoomChange != kRoomChangeNone && !Event_PassesGates(instance, kEventStep)) [[unlikely]]
            return;
        if (foundAt != ObjectTypes_Changes) [[unlikely]] {
            const ObjectEvent* found = walked->FindEvent(kEventStep, subtype);
            foundAt = ObjectTypes_Changes;
            walk.Aim(found ? found->code : nullptr);
            const bool runs = found && WalkedDispatch::Runs(walk, found);
            direct = runs ? found : nullptr;
            other = runs ? nullptr : found;
        }
        if (direct) [[likely]]
            dispatch.Run(walk, instance, instance, direct);
        else if (other)
            PerformWalkedEvent(walk, instance, instance, other, kEventStep, subtype);
    };
    // Entering a type: no instance runs before its first asks, so a mark behind the
    // present one makes that one find.
    UsualWalk(stage, kEventStep, subtype, visit, [&foundAt](const CObjectType*) { foundAt = ObjectTypes_Changes - 1; });
}

void HandleAlarm()
{
    const EventStage stage;
    for (int32_t alarm = 0; alarm < kInstanceAlarmCount; ++alarm) {
        UsualWalk(stage, kEventAlarm, alarm, [alarm](CInstance* instance) {
            int32_t value = instance->GetAlarm(alarm);
            if (value >= 0) {
                instance->SetAlarm(alarm, --value);
                if (value == 0)
                    PerformInstanceEvent(instance, instance, kEventAlarm, alarm);
            }
        });
    }
}

void PerformTimeLineMoment(CInstance* self, CInstance* other, int32_t timeLine, int32_t moment)
{
    if (PendingRoomChange != kRoomChangeNone)
        return;
    const CTimeLine* line = TimeLine_Data(timeLine);
    if (!line || moment < 0 || moment >= line->GetMomentCount())
        return;
    const TimeLineEntry entry = line->GetEvent(moment);
    if (!entry)
        return;
    MomentContext context(timeLine, line->GetTime(moment));
    if (TimeLineEntry_IsScript(entry))
        Script_Perform(TimeLineEntry_Script(entry), self, other, 0, nullptr, nullptr);
    else
        ObjectEvent_Execute(TimeLineEntry_Event(entry), self, other);
}

void HandleTimeLines()
{
    const EventStage stage;
    if (!CurrentRoomInstances)
        return;
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        next = instance->next;
        if (instance->IsMarked() || instance->IsDeactivated() || stage.Skips(instance))
            continue;
        if (!(instance->instanceFlags & kInstanceTimelineRunning) || !instance->pathState)
            continue;
        const int32_t index = instance->pathState->timelineIndex;
        const CTimeLine* line = index >= 0 ? TimeLine_Data(index) : nullptr;
        if (line && line->GetMomentCount() > 0)
            RunTimeLine(instance, index, line);
    }
}

bool HandleInstanceMovement(bool anyPath)
{
    CRoom* room = Runner.currentRoom;
    if (room && room->physicsWorld && WorldHooks.physicsStep) {
        const int32_t rate = Format2Game ? static_cast<int32_t>(FrameTimer.GetFPS()) : room->speed;
        WorldHooks.physicsStep(room->physicsWorld, rate, anyPath);
        return true;
    }
    const EventStage stage;
    if (!CurrentRoomInstances)
        return false;
    ActiveOrder order;
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        next = instance->next;
        if (!order.Prefetch(instance) && next)
            PrefetchHotLineByStride(instance, next);
        if (Resting(instance))
            continue;
        if (MotionSteps.applyFriction && (instance->friction != 0.0f || instance->gravity != 0.0f))
            MotionSteps.applyFriction(instance);
        if (instance->pathState && MotionSteps.followPath && MotionSteps.followPath(instance) &&
            !stage.Skips(instance))
            PerformInstanceEvent(instance, instance, kEventOther, kOtherEndOfPath);
        instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
    }
    return false;
}

void HandleOther()
{
    const CRoom* room = Runner.currentRoom;
    if (!room)
        return;
    {
        const EventStage stage;
        UsualWalk(stage, kEventOther, kOtherOutsideRoom, [room](CInstance* in) { OutsideRoom(in, room); });
    }
    {
        const EventStage stage;
        UsualWalk(stage, kEventOther, kOtherIntersectBoundary, [room](CInstance* in) { IntersectBoundary(in, room); });
    }
    if (!room->viewsEnabled)
        return;
    ViewShape shapes[CRoom::kSlots];
    for (int32_t i = 0; i < CRoom::kSlots; ++i) {
        if (room->views[i].visible)
            shapes[i] = ShapeOfView(room->views[i]);
    }
    EngineEventStamp++;
    for (int32_t i = 0; i < CRoom::kSlots; ++i) {
        if (!shapes[i].used)
            continue;
        const EventStage stage;
        const ViewShape& shape = shapes[i];
        UsualWalk(stage, kEventOther, kOtherOutsideView + i,
                  [&shape, i](CInstance* in) { OutsideView(in, shape, kOtherOutsideView + i); });
    }
    for (int32_t i = 0; i < CRoom::kSlots; ++i) {
        if (!shapes[i].used)
            continue;
        const EventStage stage;
        const ViewShape& shape = shapes[i];
        UsualWalk(stage, kEventOther, kOtherBoundaryView + i,
                  [&shape, i](CInstance* in) { BoundaryView(in, shape, kOtherBoundaryView + i); });
    }
}

void Step_InstancePrePass(bool* anyTimeLine, bool* anyPath)
{
    *anyTimeLine = *anyPath = false;
    if (!CurrentRoomInstances)
        return;
    uint32_t flags = 0;
    bool path = false;
    ActiveOrder order;
    EventPresence anyAnimationEnd(kEventOther, kOtherAnimationEnd);
    EventMemo animationEnd(kEventOther, kOtherAnimationEnd);
    // With no type answering Animation End no event runs in this walk (an instance
    // with a sprite asks and finds none), so nothing can give one: the answer holds
    // for the whole walk and an instance without a sprite only moves its index.
    const bool anyEnd = anyAnimationEnd.Any();
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        next = instance->next;
        if (!order.Prefetch(instance) && next)
            PrefetchHotLineByStride(instance, next);
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
        if (PathTimelineState* state = instance->pathState) {
            state->pathPositionPrevious = state->pathPosition;
            path = path || state->pathIndex >= 0;
        }
        flags |= instance->instanceFlags;
        if (instance->spriteIndex >= 0)
            AdvanceImage(instance);
        else if (!anyEnd)
            instance->imageIndex += instance->imageSpeed;
        else
            AdvanceImageWithoutSprite(instance, &anyAnimationEnd, &animationEnd);
    }
    *anyTimeLine = (flags & kInstanceTimelineRunning) != 0;
    *anyPath = path;
}
