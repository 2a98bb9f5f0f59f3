// An object type: name, parent and children, sprite, mask, depth, flags, physics
// settings, the two lists of its live instances and its event map, which holds one
// event per (type, subtype), its own and (after preparation) every inherited one.
// The object registry fills ObjectTypeTable with these and owns them.
#pragma once

#include "ObjectEvent.h"
#include "OpenHashMap.h"
#include "SLinkedList.h"

#include <cstdint>

class CInstance;
class CObjectType;

// Object type flag bits.
constexpr uint32_t kObjectTypeSolid = 1;
constexpr uint32_t kObjectTypeVisible = 2;
constexpr uint32_t kObjectTypePersistent = 4;
constexpr uint32_t kObjectTypeHasCollisionEvents = 8;
constexpr uint32_t kObjectTypeCollisionsEnabled = 16;
constexpr uint32_t kObjectTypeFiled = 32; // filed in the collision index
constexpr uint32_t kObjectTypeCollisionsExpanded = 64;
// Set while the collision events are being expanded: a parent chain that loops
// back stops there instead of recursing for ever.
constexpr uint32_t kObjectTypeExpanding = 128;
// Either bit means the collision index keeps the type's instances.
constexpr uint32_t kObjectTypeCollisionInterest = kObjectTypeHasCollisionEvents | kObjectTypeFiled;
constexpr uint32_t kObjectTypeDefaultFlags = kObjectTypeVisible | kObjectTypeCollisionsEnabled;

// Physics shape kinds.
constexpr int32_t kPhysicsShapeCircle = 0;
constexpr int32_t kPhysicsShapeBox = 1;
constexpr int32_t kPhysicsShapePolygon = 2;

// Parent indices of this value or more (compared unsigned, so negatives too) name
// no parent.
constexpr uint32_t kNoParentFrom = 100000;

// The event types; collision events (4) take the other object's index as subtype.
constexpr int32_t kEventCollision = 4;

// The event map's key: the subtype sign-extended to 64 bits with the type in the
// high word; hashed by the high half of a golden-ratio product.
struct EventKey {
    using Type = int64_t;
    static uint32_t Hash(Type key)
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    }
    static bool Matches(Type stored, Type key) { return stored == key; }
};

constexpr int64_t EventKey_Make(int32_t type, int32_t subtype)
{
    return static_cast<int64_t>(subtype) | static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32);
}
constexpr int32_t EventKey_Type(int64_t key)
{
    return static_cast<int32_t>(static_cast<uint64_t>(key) >> 32);
}
constexpr int32_t EventKey_Subtype(int64_t key)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
}

// Bumped by every change to any type's event map (an edit, a new or freed map) and
// to the type table, so that a walk or a query may keep the event or the type it
// found until then.
extern uint32_t ObjectTypes_Changes;

class EventMap : public OpenHashMap<EventKey, ObjectEvent> {
    using Base = OpenHashMap<EventKey, ObjectEvent>;

public:
    EventMap() = default;
    ~EventMap() { ++ObjectTypes_Changes; }
    EventMap(const EventMap&) = delete;
    EventMap& operator=(const EventMap&) = delete;

    void Init(int32_t capacity)
    {
        ++ObjectTypes_Changes;
        Base::Init(capacity);
    }
    void Free()
    {
        ++ObjectTypes_Changes;
        Base::Free();
    }
    void Insert(int64_t key, ObjectEvent* value)
    {
        ++ObjectTypes_Changes;
        Base::Insert(key, value);
    }
    void RemoveAt(int32_t i)
    {
        ++ObjectTypes_Changes;
        Base::RemoveAt(i);
    }
    ObjectEvent* TakeNext(int32_t& position, int64_t* outKey)
    {
        ++ObjectTypes_Changes;
        return Base::TakeNext(position, outKey);
    }
    const Entry& At(int32_t position) const { return Base::At(position); }
};
using ObjectTypeChildren = OpenHashMap<IntKey, CObjectType>;

class CObjectType {
public:
    explicit CObjectType(int32_t objectIndex);
    // Frees the name, the shape points, both instance lists' nodes, both maps and
    // the block of events its record gave it. The code units of those events are
    // the registry's to delete first (they belong to the script interface).
    ~CObjectType();
    CObjectType(const CObjectType&) = delete;
    CObjectType& operator=(const CObjectType&) = delete;

    // The defaults: flags 18, no sprite, depth 0, no parent, no mask, no name, empty
    // instance lists and an empty event map.
    void Reset();
    // Reads one object record (the name word is the caller's). False when the record
    // or anything it refers to leaves the image; the type is then reset.
    bool LoadFromRecord(uint32_t record, const ObjectCodeContext& context);

    // Appends the instance to the own list and to the all-descendants list of this
    // type and of every ancestor.
    void AddInstance(CInstance* instance);
    // Takes the first node holding the instance out of the same lists, through
    // their indexes: the cost does not grow with the lists.
    void RemoveInstance(CInstance* instance);
    void ClearInstanceLists();
    // Replaces the name with a copy (null or empty: no name).
    void SetName(const char* text);
    // Takes a memory-manager text as the name.
    void TakeName(char* text);
    // Replaces the shape points with a copy of count {x, y} pairs (null: zeros).
    void SetShapePoints(const float* xy, int32_t count);

    bool UsesPhysics() const { return physicsEnabled; }

    ObjectEvent* FindEvent(int32_t type, int32_t subtype) const;
    // Only an event this type defined itself.
    ObjectEvent* FindOwnEvent(int32_t type, int32_t subtype) const;
    bool HasEvent(int32_t type, int32_t subtype) const;
    // True when the index is the parent index of this type or of an ancestor.
    bool IsChildOf(int32_t objectIndex) const;
    // Copies in every event of the parent chain that the map lacks, nearest first.
    void InheritEvents();
    // The same, when the parent's own map already holds its whole chain's events
    // (parents prepared first): one step instead of a walk to the root. False when
    // the load budget is spent.
    bool InheritFromParent();
    // Keeps only the events this type defined.
    void RemoveInheritedEvents();
    // Lets a collision event against an object also answer its descendants, and
    // takes the parent's collision events; once per type. Stops early when the
    // load budget is spent.
    void SetupCollisionEvents();
    // Flags this type and its descendants as filed in the collision index.
    void MarkFiled();

    // The events its record defined: one block, count entries.
    const ObjectEvent* OwnedEvents() const { return m_ownedEvents; }
    int32_t OwnedEventCount() const { return m_ownedEventCount; }

    char* name = nullptr;                  // owned
    CObjectType* parent = nullptr;
    ObjectTypeChildren children;
    EventMap events;
    float* shapePoints = nullptr;          // owned, pointCount {x, y} pairs
    bool physicsEnabled = false;
    bool physicsSensor = false;
    bool physicsAwake = false;
    bool physicsKinematic = false;
    int32_t physicsShapeKind = kPhysicsShapeCircle;
    int32_t physicsGroup = 0;
    float physicsDensity = 0.0f;
    float physicsRestitution = 0.0f;
    float physicsLinearDamping = 0.0f;
    float physicsAngularDamping = 0.0f;
    float physicsFriction = 0.0f;
    int32_t pointCount = 0;
    SLinkedList<CInstance> ownInstances;
    SLinkedList<CInstance> allInstances;   // of this type and of every descendant
    uint32_t flags = kObjectTypeDefaultFlags;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    int32_t objectIndex;

private:
    bool ReadPhysics(RecordReader& record, uint8_t version, uint32_t* eventsWord);
    bool ReadEvents(const ObjectCodeContext& context, uint64_t eventTypesAt);
    void FreeOwnedEvents();
    void ExpandCollisionEvent(ObjectEvent* event, const CObjectType* against);

    ObjectEvent* m_ownedEvents = nullptr;  // owned block
    int32_t m_ownedEventCount = 0;
};

// The object type of an index in ObjectTypeTable, or null.
CObjectType* ObjectType_Find(int32_t objectIndex);
