// Game instances: construction with the start values, destruction, ids and the
// instance-by-id table, the object type and sprite setters, the change of type.
#include "CInstance.h"

#include "CObjectType.h"
#include "GlobalTables.h"
#include "InstanceBoxMark.h"
#include "SelectionStamp.h"
#include "InstanceList.h"
#include "IntegerArithmetic.h"
#include "MemoryManager.h"
#include "ObjectTable.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "WaitingSelection.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

constinit int32_t InstanceIdCounter = 0;
constinit uint64_t EngineEventStamp = 0;
constinit int32_t InstanceVariableCount = 0;

namespace {

CInstance* g_liveHead = nullptr;
int32_t g_liveCount = 0;

} // namespace

void InitPathState(PathTimelineState* state)
{
    *state = PathTimelineState{-1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, -1, 0.0f, 0.0f, 1.0f};
}

int32_t Instance_NextId()
{
    InstanceIdCounter = Int32AddWrap(InstanceIdCounter, 1);
    return InstanceIdCounter;
}

namespace {

// Rooms of many thousand instances are walked several times a step. Instances
// taken from the general heap lie among everything else, each on a page of its
// own, and a walk spends its time on address translation. They come instead from
// blocks of their own, packed side by side; once a game has many (past eight
// blocks, about 16,000 instances) a block is offered to the kernel for huge pages,
// which a game of a few instances would pay for in resident memory.
// Freed slots are reused; blocks are kept until exit. In the sanitizer build a free
// slot is poisoned, so a use after free is still caught.
class InstanceBlocks {
public:
    void* Take(size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty() && !Grow(size))
            return nullptr;
        void* slot = m_free.back();
        m_free.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(slot, size);
        return slot;
    }

    void Give(void* slot, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ASAN_POISON_MEMORY_REGION(slot, size);
        m_free.push_back(slot);
    }

private:
    static constexpr size_t kHugePage = size_t{2} << 20;
    static constexpr size_t kFirstBlock = size_t{128} << 10;
    static constexpr size_t kPlainBlocks = 8;

    bool Grow(size_t size)
    {
        const bool first = m_blocks == 0;
        const size_t bytes = first ? kFirstBlock : kHugePage;
        void* block = std::aligned_alloc(first ? alignof(CInstance) : kHugePage, bytes);
        if (!block)
            return false;
        if (m_blocks >= kPlainBlocks)
            madvise(block, bytes, MADV_HUGEPAGE);
        ++m_blocks;
        ASAN_POISON_MEMORY_REGION(block, bytes);
        // Taken from the back: the slots are handed out in address order.
        char* base = static_cast<char*>(block);
        for (size_t i = bytes / size; i-- > 0;)
            m_free.push_back(base + i * size);
        return true;
    }

    std::mutex m_mutex;
    std::vector<void*> m_free;
    size_t m_blocks = 0;
};

InstanceBlocks& Blocks()
{
    static InstanceBlocks* blocks = new InstanceBlocks; // outlives every instance
    return *blocks;
}

bool FromBlocks(size_t size, std::align_val_t align)
{
    return size == sizeof(CInstance) && static_cast<size_t>(align) == alignof(CInstance);
}

} // namespace

void* CInstance::operator new(size_t size, std::align_val_t align)
{
    if (!FromBlocks(size, align))
        return ::operator new(size, align);
    if (void* memory = Blocks().Take(size))
        return memory;
    throw std::bad_alloc();
}

void CInstance::operator delete(void* memory, size_t size, std::align_val_t align) noexcept
{
    if (!memory)
        return;
    if (FromBlocks(size, align))
        Blocks().Give(memory, size);
    else
        ::operator delete(memory, size, align);
}

CInstance::CInstance(float xpos, float ypos, int32_t newId, int32_t newObjectIndex, bool addToObjectLists)
    : QZObjectBase(InstanceVariableCount, VALUE_UNSET), creationStamp(EngineEventStamp)
{
    UseInlineSlotMap(&variables);
    SetFlag(kInstanceInlineVariables, slotCount != 0);
    ResetBuiltinState();
    for (InstanceListHead& head : listHeads)
        head = InstanceListHead{&head, &head, 0};
    SetObjectIndex(newObjectIndex, addToObjectLists);
    x = xstart = xprevious = xpos;
    y = ystart = yprevious = ypos;
    id = newId;
    ResetBuiltinState();

    m_liveNext = g_liveHead;
    if (g_liveHead)
        g_liveHead->m_livePrev = this;
    g_liveHead = this;
    ++g_liveCount;

    ObjectTable_Add(this);
    if (GC_IsEnabled()) {
        generation = 0;
        creationMark = GCCollectionCounter;
        GC_NoteNewObject(this);
        if (InstanceServices.addBuiltinAccessors)
            InstanceServices.addBuiltinAccessors(this);
    }
    kind = OBJECT_KIND_INSTANCE;
}

// The image, motion, bounding box, alarm, layer and hover start values.
void CInstance::ResetBuiltinState()
{
    imageIndex = 0.0f;
    imageSpeed = 1.0f;
    imageXScale = imageYScale = 1.0f;
    imageAngle = 0.0f;
    imageAlpha = 1.0f;
    imageBlend = 0xFFFFFF;
    direction = speed = friction = gravity = hspeed = vspeed = 0.0f;
    gravityDirection = 270.0f;
    bbox = InstanceBBox{0, 0, 0, 0};
    for (int32_t& a : alarm)
        a = -1;
    layerId = -1;
    mouseHover = 2;
}

CInstance::~CInstance()
{
    SelectionStamp_Bump();
    RemoveFromDeferredLists(this);
    if (physicsObject && InstanceServices.deletePhysicsObject)
        InstanceServices.deletePhysicsObject(physicsObject);
    physicsObject = nullptr;
    MEM_FREE(pathState);
    pathState = nullptr;
    CollisionTree_Remove(this);
    if (objectType)
        objectType->RemoveInstance(this);
    // A changed instance is still in its first type's lists until it is relinked.
    if (earlierObjectType && earlierObjectType != objectType)
        earlierObjectType->RemoveInstance(this);
    FreeSkeleton();
    if (tableIndex != -1) {
        ObjectTable_Remove(this);
        CollisionTree_Remove(this);
    }
    GC_RemoveFromRememberedSets(this);
    InstanceById_Remove(this);

    (m_livePrev ? m_livePrev->m_liveNext : g_liveHead) = m_liveNext;
    if (m_liveNext)
        m_liveNext->m_livePrev = m_livePrev;
    --g_liveCount;
    // The map lives in this object's fields, which go before the object base's.
    instanceFlags &= ~kInstanceInlineVariables;
    DropInlineSlotMap();
}

void CInstance::FreeSkeleton()
{
    if (skeleton && InstanceServices.freeSkeleton)
        InstanceServices.freeSkeleton(skeleton);
    skeleton = nullptr;
    NoteSkeleton();
}

void CInstance::MarkBoundingBoxDirty()
{
    MarkBoxDirty(this);
}

// Solid, visible and persistent from the type; an instance that is no longer
// solid leaves the collision index unless the index keeps it for other reasons.
void CInstance::ApplyTypeFlags(const CObjectType* type)
{
    if (type->flags & kObjectTypeSolid) {
        instanceFlags |= kInstanceSolid;
        MarkBoundingBoxDirty();
    } else {
        instanceFlags &= ~kInstanceSolid;
        if (!CollisionTree_KeepsAll() && !(type->flags & kObjectTypeCollisionInterest))
            CollisionTree_Remove(this);
    }
    SetFlag(kInstanceVisible, (type->flags & kObjectTypeVisible) != 0);
    SetFlag(kInstancePersistent, (type->flags & kObjectTypePersistent) != 0);
}

void CInstance::SetObjectIndex(int32_t value, bool addToObjectLists)
{
    objectIndex = value == -1 ? 0 : value;
    if (objectType) {
        objectType->RemoveInstance(this);
        objectType = nullptr;
    }
    CObjectType* type = ObjectType_Find(value);
    if (!type)
        return;
    objectType = type;
    if (addToObjectLists)
        type->AddInstance(this);
    maskIndex = type->maskIndex;
    depth = static_cast<float>(type->depth);
    ApplyTypeFlags(type);
    SetSpriteIndex(type->spriteIndex);
    MarkBoundingBoxDirty();
}

void CInstance::ChangeObject(int32_t value)
{
    if (!ChangedInstancesList.Contains(this))
        ChangedInstancesList.Append(this);
    // One already waiting in the list is selected by its object alone.
    SelectionStamp_Bump();
    objectIndex = value;
    if (!earlierObjectType)
        earlierObjectType = objectType;
    objectType = ObjectType_Find(value);
    WaitingSelection_Note(this, false);
    if (!objectType)
        return;
    maskIndex = objectType->maskIndex;
    if (!Format2Game)
        depth = static_cast<float>(objectType->depth);
    ApplyTypeFlags(objectType);
    SetSpriteIndex(objectType->spriteIndex);
    if (!Format2Game && !DepthChangeList.Contains(this))
        DepthChangeList.Append(this);
    ReplacePhysicsBody();
    MarkBoundingBoxDirty();
}

void CInstance::RelinkAfterChange()
{
    if (earlierObjectType) {
        earlierObjectType->RemoveInstance(this);
        earlierObjectType = nullptr;
    }
    // An activation in the same step has filed it under the new object already, and
    // a deactivation keeps it out of the lists: filed twice, a node would outlive it.
    if (objectType) {
        objectType->RemoveInstance(this);
        if (!IsDeactivated())
            objectType->AddInstance(this);
    }
    // Marked, the depth list's refile files it again.
    if (instanceFlags & kInstanceRefiling) {
        instanceFlags &= ~kInstanceRefiling;
        return;
    }
    if (!IsDeactivated() && CurrentRoomInstances && RoomInstanceLists_InActive(CurrentRoomInstances, this)) {
        InstanceList_Remove(&CurrentRoomInstances->active, this);
        InstanceDepthList_Insert(&CurrentRoomInstances->active, this);
    }
}

void CInstance::RebuildPhysicsBody(CRoom* room)
{
    if (physicsObject) {
        CPhysicsWorld* world = InstanceServices.roomPhysicsWorld ? InstanceServices.roomPhysicsWorld(room) : nullptr;
        if (InstanceServices.destroyBody)
            InstanceServices.destroyBody(world, physicsObject);
        physicsObject = nullptr;
    }
    if (objectType && objectType->UsesPhysics())
        CreatePhysicsBody(room);
}

void CInstance::CopyFrom(CInstance* source, bool addToObjectLists)
{
    if (objectType)
        objectType->RemoveInstance(this);
    lastFrameCount = -1.0f;
    id = source->id;
    spriteIndex = source->spriteIndex;
    imageIndex = source->imageIndex;
    imageSpeed = source->imageSpeed;
    imageXScale = source->imageXScale;
    imageYScale = source->imageYScale;
    imageAngle = source->imageAngle;
    imageAlpha = source->imageAlpha;
    imageBlend = source->imageBlend;
    maskIndex = source->maskIndex;
    depth = source->depth;
    x = source->x;
    y = source->y;
    xstart = source->xstart;
    ystart = source->ystart;
    xprevious = source->xprevious;
    yprevious = source->yprevious;
    direction = source->direction;
    speed = source->speed;
    friction = source->friction;
    gravityDirection = source->gravityDirection;
    gravity = source->gravity;
    hspeed = source->hspeed;
    vspeed = source->vspeed;
    if (source->instanceFlags & kInstanceBBoxDirty)
        MarkBoundingBoxDirty();
    else
        instanceFlags &= ~kInstanceBBoxDirty;
    bbox = source->bbox;
    objectIndex = source->objectIndex;
    objectType = source->objectType;
    if (addToObjectLists && objectType)
        objectType->AddInstance(this);
    for (int32_t i = 0; i < kInstanceAlarmCount; ++i)
        alarm[i] = source->alarm[i];
    CopyVariables(source);
    instanceFlags = (source->instanceFlags & ~kInstanceInlineVariables) | (instanceFlags & kInstanceInlineVariables);
    SelectionStamp_Bump();
    if (const PathTimelineState* from = source->pathState) {
        PathTimelineState* to = GetOrMakePathState();
        to->pathIndex = from->pathIndex;
        to->pathPosition = from->pathPosition < 0.0f ? 0.0f : (from->pathPosition > 1.0f ? 1.0f : from->pathPosition);
        to->pathSpeed = from->pathSpeed;
        to->pathScale = from->pathScale;
        to->pathOrientation = from->pathOrientation;
        to->pathEndAction = from->pathEndAction;
        to->pathPositionPrevious = from->pathPositionPrevious;
        to->timelineIndex = from->timelineIndex;
        to->timelinePositionPrevious = from->timelinePositionPrevious;
        to->timelinePosition = from->timelinePosition;
        to->timelineSpeed = from->timelineSpeed;
    }
    creationCode = source->creationCode;
    preCreationCode = source->preCreationCode;
    if (source->skeleton) {
        FreeSkeleton();
        if (InstanceServices.copySkeleton)
            skeleton = InstanceServices.copySkeleton(source->skeleton);
        // The copy's skeleton is posed afresh, not where the source's stands: the
        // box copied above is not its own. Filing the copy makes it.
        instanceFlags |= kInstanceBBoxDirty;
    }
    NoteSkeleton();
    layerId = source->layerId;
}

// The declared variables slot by slot, the others as a new map; every value by the
// copy rule (shared strings and arrays gain a reference).
void CInstance::CopyVariables(CInstance* source)
{
    if (slots && source->slots) {
        GCContextHold owner(this);
        const int32_t count = slotCount < source->slotCount ? slotCount : source->slotCount;
        for (int32_t i = 0; i < count; ++i)
            AssignValue(&slots[i], &source->slots[i]);
    }
    CopyProperties(source);
}

bool ActiveInstanceCacheStale = true;
bool DeactivatedInstanceCacheStale = true;

void InstanceCaches_MarkStale()
{
    ActiveInstanceCacheStale = true;
    DeactivatedInstanceCacheStale = true;
}

// The old body goes from the current room's world; the new type may want one.
void CInstance::ReplacePhysicsBody()
{
    CRoom* room = Runner.currentRoom;
    if (physicsObject) {
        CPhysicsWorld* world = InstanceServices.roomPhysicsWorld ? InstanceServices.roomPhysicsWorld(room) : nullptr;
        if (InstanceServices.destroyBody)
            InstanceServices.destroyBody(world, physicsObject);
        physicsObject = nullptr;
    }
    if (objectType->UsesPhysics())
        CreatePhysicsBody(room);
}

void CInstance::SetSpriteIndex(int32_t value)
{
    if (value == spriteIndex)
        return;
    lastFrameCount = -1.0f;
    spriteIndex = value;
    int32_t frames = 0;
    CollisionSprite sprite;
    // The old skeleton goes only when the new sprite exists.
    if (Sprite_FindCollision(value, &sprite)) {
        frames = sprite.frameCount;
        FreeSkeleton();
        GetSkeletonInstance();
    }
    if (std::trunc(imageIndex) >= static_cast<float>(frames))
        imageIndex = 0.0f;
    MarkBoundingBoxDirty();
}

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    // The flag is on the line the walks read; the field is not.
    if (instanceFlags & kInstanceHasSkeleton)
        return skeleton;
    // A cleared flag never makes a second skeleton over the one held.
    if (skeleton) {
        NoteSkeleton();
        return skeleton;
    }
    if (!InstanceServices.makeSkeleton)
        return nullptr;
    // The mark spares the look-up for the sprites that are not skeletons.
    CollisionSprite sprite;
    if (Sprite_IsSkeleton(spriteIndex) && Sprite_FindCollision(spriteIndex, &sprite) &&
        sprite.kind == kSpriteKindSkeleton)
        skeleton = InstanceServices.makeSkeleton(this, sprite);
    NoteSkeleton();
    return skeleton;
}

PathTimelineState* CInstance::GetOrMakePathState()
{
    if (!pathState) {
        pathState = static_cast<PathTimelineState*>(MEM_ALLOC(sizeof(PathTimelineState)));
        InitPathState(pathState);
    }
    return pathState;
}

bool CInstance::GetCollisionSprite(CollisionSprite* out) const
{
    return Sprite_FindCollision(maskIndex >= 0 ? maskIndex : spriteIndex, out);
}

CInstance* GetInstanceById(int32_t id)
{
    if (id < 0)
        return nullptr;
    return InstanceByIdTable.Find(id);
}

void InstanceById_Add(CInstance* instance)
{
    InstanceByIdTable.Insert(instance->id, instance);
    // Rooms of many thousand instances keep their chains short.
    if (InstanceByIdTable.Count() > 4 * InstanceByIdTable.BucketCount())
        InstanceByIdTable.Rehash(InstanceByIdTable.BucketCount() * 4);
}

bool InstanceById_Remove(CInstance* instance)
{
    return InstanceByIdTable.DeleteEntry(instance->id, instance);
}

void FreeAllInstances()
{
    HashTableBase::Cursor cursor;
    // The node goes before the instance; the walk resumes at the same bucket.
    while (CInstance* instance = InstanceByIdTable.IteratorNext(cursor)) {
        InstanceByIdTable.DeleteEntry(cursor.node->key, instance);
        delete instance;
        cursor = HashTableBase::Cursor{cursor.bucket - 1, nullptr};
    }
    InstanceByIdTable.Clear(1);
}

void Instance_WalkLive(GCObjectVisitor visit, void* context)
{
    for (CInstance* instance = g_liveHead; instance; instance = instance->m_liveNext)
        visit(instance, context);
}

int32_t Instance_LiveCount()
{
    return g_liveCount;
}
