// Game instances: construction with the start values, destruction, ids and the
// instance-by-id table, the object type and sprite setters, the change of type.
#include "CInstance.h"

#include "CObjectType.h"
#include "GlobalTables.h"
#include "IntegerArithmetic.h"
#include "MemoryManager.h"
#include "ObjectTable.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <cmath>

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

CInstance::CInstance(float xpos, float ypos, int32_t newId, int32_t newObjectIndex, bool addToObjectLists)
    : QZObjectBase(InstanceVariableCount, VALUE_UNSET), creationStamp(EngineEventStamp)
{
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
    ActivationChangeList.RemoveAll(this);
    ChangedInstancesList.RemoveAll(this);
    DepthChangeList.RemoveAll(this);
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
}

void CInstance::FreeSkeleton()
{
    if (skeleton && InstanceServices.freeSkeleton)
        InstanceServices.freeSkeleton(skeleton);
    skeleton = nullptr;
}

void CInstance::MarkBoundingBoxDirty()
{
    instanceFlags |= kInstanceBBoxDirty;
    CollisionTree_MarkDirty(this);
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
    objectIndex = value;
    if (!earlierObjectType)
        earlierObjectType = objectType;
    objectType = ObjectType_Find(value);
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
    FreeSkeleton();
    int32_t frames = 0;
    CollisionSprite sprite;
    if (Sprite_FindCollision(value, &sprite)) {
        frames = sprite.frameCount;
        GetSkeletonInstance();
    }
    if (std::trunc(imageIndex) >= static_cast<float>(frames))
        imageIndex = 0.0f;
    MarkBoundingBoxDirty();
}

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    if (skeleton || !InstanceServices.makeSkeleton)
        return skeleton;
    CollisionSprite sprite;
    if (Sprite_FindCollision(spriteIndex, &sprite) && sprite.kind == kSpriteKindSkeleton)
        skeleton = InstanceServices.makeSkeleton(this, sprite);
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
