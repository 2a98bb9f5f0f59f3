// A game instance: the built-in state of one instance of an object type (position,
// sprite and image, motion, bounding box, alarms, list links) over the object base
// that holds its variables. Also the instance ids, the instance-by-id table and the
// walk over every live instance.
#pragma once

#include "GarbageCollector.h"
#include "InstanceServices.h"
#include "QZObjectBase.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

class CObjectType;
class IBuffer;
struct InstanceList;
struct OrientedBox;

// Instance flag bits (CInstance::instanceFlags).
constexpr uint32_t kInstanceMarked = 0x1;        // marked for destruction
constexpr uint32_t kInstanceDeactivated = 0x2;
constexpr uint32_t kInstanceCreationComplete = 0x4;
constexpr uint32_t kInstanceBBoxDirty = 0x8;     // the bounding box must be recomputed
constexpr uint32_t kInstanceVisible = 0x10;
constexpr uint32_t kInstanceSolid = 0x20;
constexpr uint32_t kInstancePersistent = 0x40;
constexpr uint32_t kInstanceDestroyEventsDone = 0x80;
constexpr uint32_t kInstanceSkipCreation = 0x100; // carried into a room: no creation events there
constexpr uint32_t kInstancePrecise = 0x200;     // the collision mask is precise
constexpr uint32_t kInstanceOnLayer = 0x400;     // placed on a room layer
constexpr uint32_t kInstanceTimelineRunning = 0x800;
constexpr uint32_t kInstanceTimelineLoop = 0x1000;
// Set exactly while skeleton is; walks that read only the flags' line test this.
// Never written to a save record.
constexpr uint32_t kInstanceHasSkeleton = 0x2000;
constexpr uint32_t kInstanceUntransformed = 0x4000; // scales 1, angle 0, white, opaque
constexpr uint32_t kInstanceInCollisionTree = 0x8000; // the collision index files it
// A quit cut its creation events: it was never whole, so the game's end runs none
// of its events (Room End, Game End, Clean Up).
constexpr uint32_t kInstanceCreationCut = 0x10000;
// Outside the room at the last Outside Room test: its event came already.
constexpr uint32_t kInstanceOutsideRoom = 0x20000;

// Set exactly while the instance has variable slots (slotCount != 0) kept in its own
// slot map: the variable fast forms test this instead of the object base's lines.
// Never written to a save record, never copied.
constexpr uint32_t kInstanceInlineVariables = 0x40000;
// Set exactly while the instance stands in a room's inactive list (so in no type's
// lists): one brought back stays there, apart from "all", until the lists are updated.
// Never written to a save record; a copy outside that list drops it.
constexpr uint32_t kInstanceListedInactive = 0x80000;

// Held only while the deferred lists are brought up to date: the instance is being
// filed again by depth. Never saved or copied (no call in between can see it).
constexpr uint32_t kInstanceRefiling = 0x100000;

// Every bit of instanceFlags has one meaning: a second name for a bit would let one
// walk's mark overwrite another's.
constexpr bool InstanceFlagsDistinct(std::initializer_list<uint32_t> bits)
{
    uint32_t seen = 0;
    for (uint32_t bit : bits) {
        if ((bit & (bit - 1)) != 0 || (seen & bit) != 0)
            return false;
        seen |= bit;
    }
    return true;
}
static_assert(InstanceFlagsDistinct({kInstanceMarked, kInstanceDeactivated, kInstanceCreationComplete,
                                     kInstanceBBoxDirty, kInstanceVisible, kInstanceSolid, kInstancePersistent,
                                     kInstanceDestroyEventsDone, kInstanceSkipCreation, kInstancePrecise,
                                     kInstanceOnLayer, kInstanceTimelineRunning, kInstanceTimelineLoop,
                                     kInstanceHasSkeleton, kInstanceUntransformed, kInstanceInCollisionTree,
                                     kInstanceCreationCut, kInstanceOutsideRoom, kInstanceInlineVariables,
                                     kInstanceListedInactive, kInstanceRefiling}));

constexpr int32_t kInstanceAlarmCount = 12;

// The per-instance path and time-line record, made on first use. Its thirteen
// fields are written in this order by the instance save record.
struct PathTimelineState {
    int32_t pathIndex;
    float pathPosition;
    float pathPositionPrevious;
    float pathSpeed;
    float pathScale;
    float pathOrientation;
    int32_t pathEndAction;
    float pathOriginX;
    float pathOriginY;
    int32_t timelineIndex;
    float timelinePositionPrevious;
    float timelinePosition;
    float timelineSpeed;
};
static_assert(sizeof(PathTimelineState) == 13 * 4);

// Path index -1, time-line index -1, time-line speed 1, everything else 0.
void InitPathState(PathTimelineState* state);

// An empty circular list head points at itself.
struct InstanceListHead {
    InstanceListHead* next;
    InstanceListHead* prev;
    int32_t count;
};

// Links of one of the collision index's lists (its dirty list and its collision
// list); the index owns the lists and the meaning of the fields.
struct InstanceIndexLink {
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    bool linked = false;
    // The flush of the index that last refiled it (kept when unlinked).
    uint32_t refiledIn = 0;
};

class alignas(64) CInstance : public QZObjectBase {
public:
    // The instance-variable slots come from InstanceVariableCount; the object type
    // from the object registry (joining its instance lists when asked). Enters the
    // object table. Ids are the caller's: see Instance_NextId.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
    // Leaves the pending lists, the collision index, its object types' lists, the
    // object table, the collector's remembered sets and the id table (the entry
    // under its id that holds it, when the caller has not removed it).
    ~CInstance() override;
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;
    // Instances come from blocks of their own (see CInstance.cpp).
    static void* operator new(size_t size, std::align_val_t align);
    static void operator delete(void* memory, size_t size, std::align_val_t align) noexcept;

    // Object type and sprite.
    void SetObjectIndex(int32_t objectIndex, bool addToObjectLists);
    // instance_change: the new type's settings; the lists are relinked later.
    void ChangeObject(int32_t objectIndex);
    void SetSpriteIndex(int32_t spriteIndex);
    // Made on first use when the sprite is a skeleton sprite; null otherwise.
    CSkeletonInstance* GetSkeletonInstance();
    PathTimelineState* GetOrMakePathState();
    // Sets the out-of-date flag and asks the collision index to re-file.
    void MarkBoundingBoxDirty();
    bool IsMarked() const { return (instanceFlags & kInstanceMarked) != 0; }
    bool IsDeactivated() const { return (instanceFlags & kInstanceDeactivated) != 0; }
    void SetFlag(uint32_t bit, bool on) { instanceFlags = on ? (instanceFlags | bit) : (instanceFlags & ~bit); }

    // Collision tests (coordinates in room pixels).
    bool Collision_Point(float px, float py, bool precise);
    bool Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inscribed in the rectangle.
    bool Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Line(float x1, float y1, float x2, float y2, bool precise);
    static bool Collision_Instance(CInstance* a, CInstance* b, bool precise);
    // The mask box turned with the instance; false without a collision sprite.
    bool ComputeOrientedBox(OrientedBox* out);
    // The collision sprite: mask_index's when that is 0 or more, else sprite_index's.
    bool GetCollisionSprite(CollisionSprite* out) const;

    // Motion: each recomputes one pair from the other.
    void ComputeDirectionAndSpeed();
    void ComputeHVSpeed();

    // The setters of the built-in state. Those that say "when it differs" compare
    // in single precision and leave an equal value alone.
    // Stores and marks the box unless nothing moved (a skeleton instance always
    // refreshes).
    void SetPosition(float newX, float newY);
    // When it differs; direction and speed follow.
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    // When it differs; hspeed and vspeed follow.
    void SetSpeed(float value);
    // The remainder by 360 (keeping the sign); hspeed and vspeed follow.
    void SetDirection(float value);
    // When it differs: the untransformed flag is recomputed and the box marked.
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAngle(float value);
    // Sets the untransformed-drawing flag exactly when scales are 1, the angle 0,
    // the blend white and alpha 1.
    void UpdateUntransformedFlag();
    // When it differs; the box is marked.
    void SetMaskIndex(int32_t value);
    // Alarms 0 to 11; other indices read -1 and are not written.
    int32_t GetAlarm(int32_t index) const;
    void SetAlarm(int32_t index, int32_t value);
    // The record made on demand; positions are clamped to 0..1.
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    void SetPathEndAction(int32_t value);
    void SetTimelineIndex(int32_t value);
    void SetPathIndex(int32_t value);
    void SetPathSpeed(float value);
    void SetPathScale(float value);
    void SetPathOrientation(float value);
    void SetPathOriginX(float value);
    void SetPathOriginY(float value);
    // Sets or clears the deactivated flag; a change makes the instance caches stale,
    // and a reactivation with the collision index in use re-files the instance.
    void SetDeactivated(bool value);
    // After an object change: out of the earlier type's lists, into the current
    // type's, and (unless deactivated) filed again in the current room's depth list.
    void RelinkAfterChange();
    // The physics body made again in the room's world (persistent instances
    // entering a room).
    void RebuildPhysicsBody(CRoom* room);
    // The source's state (instance_copy, carried instances); the id is the
    // caller's to put back. Values of the variable slots are copied by the value
    // copy rule; the path origin is not copied.
    void CopyFrom(CInstance* source, bool addToObjectLists);
    // The sprite's frame count (a skeleton's animation length), 0 without a sprite.
    int32_t GetImageNumber();
    // The image index, first rescaled when a skeleton sprite's frame count changed.
    float UpdateImageNumber();
    // A body in the room's physics world from the object type's shape.
    void CreatePhysicsBody(CRoom* room);

    // The instance save record; false when a write failed, or when the record is
    // short or damaged (the caller then drops the instance).
    bool WriteToBuffer(IBuffer* buffer);
    bool ReadFromBuffer(IBuffer* buffer, bool addToObjectLists);

    // Rooms of many thousand instances are walked several times a step: what the
    // walks read sits together. The class is aligned to a cache line so that the
    // pre-pass and the movement stage read one line of each instance, and the event
    // walks and the collision box two.
    CInstance* prev = nullptr;
    CSkeletonInstance* skeleton = nullptr;
    float gravityDirection = 270.0f;
    float direction = 0.0f;
    // One cache line: the list link, the path state, the flags, the image, the
    // position and the motion.
    CInstance* next = nullptr;                // room instance list links
    PathTimelineState* pathState = nullptr;   // owned
    uint32_t instanceFlags = 0;
    int32_t spriteIndex = -1;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float friction = 0.0f;
    float gravity = 0.0f;
    // The next: the collision box and what it is made from, what an event walk
    // tests besides the flags, and the object type (a move's mark for the collision
    // index reads it).
    InstanceBBox bbox = {0, 0, 0, 0};
    int32_t maskIndex = -1;
    int32_t id = 0;
    int32_t objectIndex = 0;
    float imageXScale = 1.0f;
    float imageYScale = 1.0f;
    float imageAngle = 0.0f;
    float speed = 0.0f;
    uint64_t creationStamp;
    CObjectType* objectType = nullptr;
    CPhysicsObject* physicsObject = nullptr;
    float imageAlpha = 1.0f;
    uint32_t imageBlend = 0xFFFFFF;
    float xstart = 0.0f;
    float ystart = 0.0f;
    int32_t alarm[kInstanceAlarmCount];
    int32_t creationCode = 0;                 // the room record's code references
    int32_t preCreationCode = 0;
    CObjectType* earlierObjectType = nullptr; // the type before the first change
    int32_t layerId = -1;
    // Low two bits: 1 mouse over at the last mouse stage, 2 not; next two: the
    // change since the stage before.
    uint16_t mouseHover = 2;
    InstanceListHead listHeads[3];            // for the subsystems that link instances
    InstanceIndexLink treeDirtyLink;          // the collision index's lists
    InstanceIndexLink treeCollisionLink;
    int32_t collisionPassStamp = 0;           // the collision pass in which it last searched
    InstanceBBox treeFiledBox = {0, 0, 0, 0}; // the box it is filed under while in the index
    float depth = 0.0f;
    float sortDepth = 0.0f;                   // the depth it was last filed in a depth list with
    float lastFrameCount = -1.0f;             // frame count at the last image rescale
    int32_t reservedWord = -1;                // no reader in the core
    // The room list holding it, kept by the list code alone: links tell a list's
    // member apart from no list's, not one room's from another's. Never copied.
    const InstanceList* listedIn = nullptr;
    // Rises with every link into a room list, so a list's later links hold higher
    // stamps. Never copied.
    uint64_t listStamp = 0;
    // With the sort depth (a NaN as the lowest) and the stamp, a key that rises head
    // to tail through an active list: a NaN filed at the tail starts a higher run, as
    // every later filing stops at it. Never copied.
    uint64_t depthRun = 0;
    // The variables' slot map (slotMap points here), its first entries and cells.
    InlineSlotMap variables;

private:
    void ResetBuiltinState();
    void ApplyTypeFlags(const CObjectType* type);
    void FreeSkeleton();
    void NoteSkeleton() { SetFlag(kInstanceHasSkeleton, skeleton != nullptr); }
    void ReplacePhysicsBody();
    void CopyVariables(CInstance* source);

    friend void Instance_WalkLive(GCObjectVisitor visit, void* context);
    CInstance* m_liveNext = nullptr;          // every constructed, not yet destroyed instance
    CInstance* m_livePrev = nullptr;
};

// The general header's last instance id; a new instance takes the counter + 1.
extern int32_t InstanceIdCounter;
int32_t Instance_NextId();
// Raised by the event stages; a new instance records it as its creation stamp.
extern uint64_t EngineEventStamp;
// The number of instance variables the game declares (their slots 0 to n - 1);
// the variable registry sets it when the game is loaded.
extern int32_t InstanceVariableCount;

// The cached lists of active and of deactivated instances must be rebuilt; both
// start stale.
extern bool ActiveInstanceCacheStale;
extern bool DeactivatedInstanceCacheStale;
void InstanceCaches_MarkStale();

// Null for a negative id or one no instance holds; marked and deactivated
// instances are found too.
CInstance* GetInstanceById(int32_t id);
// The instance-by-id table under the instance's present id.
void InstanceById_Add(CInstance* instance);
// Takes out the entry that holds this instance, leaving others of the same id.
bool InstanceById_Remove(CInstance* instance);
// Shutdown: destroys every instance of the id table and empties it.
void FreeAllInstances();

// Visits every live instance (what the collector must treat as instance roots:
// the room's active and inactive ones, the engine's script instances, instances
// kept by rooms that are not current).
void Instance_WalkLive(GCObjectVisitor visit, void* context);
int32_t Instance_LiveCount();

// The instance, or null for a struct or method that a with-block or a struct's
// method made self (or other). The kind is read through the object base: a struct
// is no CInstance to read a field of.
inline CInstance* InstanceOrNull(CInstance* object)
{
    return object && reinterpret_cast<const QZObjectBase*>(object)->kind == OBJECT_KIND_INSTANCE ? object : nullptr;
}
