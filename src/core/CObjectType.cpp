// Object types: the record reader, the event map with its two inheritance passes,
// the instance lists, name and shape points.
#include "CObjectType.h"

#include "CInstance.h"
#include "GlobalTables.h"
#include "LoadBudget.h"
#include "MemoryManager.h"
#include "ObjectRecordLayout.h"
#include "RefString.h"

#include <cstring>
#include <vector>

namespace OL = ObjectRecordLayout;

// Reads object types from image records and prepares their event maps for lookup. LoadFromRecord
// resets the type, reads the fixed words and, from a certain data version on, the physics block,
// then hands the position of the event lists to ReadEvents, which fills one owned block and maps
// pointers into it. The inheritance passes add pointers to ancestors' events under the same keys,
// so an event's objectIndex tells an own entry from a borrowed one. SetupCollisionEvents then
// widens collision entries to the descendants of their target, so parent pointers and children
// maps must be linked before it runs.
uint32_t ObjectTypes_Changes = 0;

namespace {

constexpr int32_t kChildrenCapacity = 4;
constexpr int32_t kEventCapacity = 8;
// What one event-map entry costs, charged to the load budget.
constexpr uint64_t kMapEntryCost = 32;

// A walk along parent indices takes at most one step per registered type, so a
// chain that loops back ends.
int32_t WalkLimit()
{
    // With 3 registered types a walk gets 4 steps, enough to pass through every type once and
    // still end if the last one points back.
    return ObjectTypeTable.Count() + 1;
}

// The scratch list of collision events to expand: {event, object it is against}.
struct CollisionTarget {
    ObjectEvent* event;
    const CObjectType* against;
};

// Grows by MEM_REALLOC, from 256 entries to 512 and so on, so CollisionTarget must stay a plain
// struct that can be moved as raw bytes.
class TargetList {
public:
    ~TargetList() { MEM_FREE(m_items); }
    void Add(CollisionTarget target)
    {
        if (m_count == m_capacity) {
            m_capacity = m_capacity ? m_capacity * 2 : 256;
            m_items = static_cast<CollisionTarget*>(
                MEM_REALLOC(m_items, sizeof(CollisionTarget) * static_cast<size_t>(m_capacity)));
        }
        m_items[m_count++] = target;
    }
    int32_t Count() const { return m_count; }
    const CollisionTarget& operator[](int32_t i) const { return m_items[i]; }

private:
    CollisionTarget* m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// Checks one event list and adds its length to total; false when it leaves the image.
bool CountEventList(const ImageView& image, uint32_t list, uint64_t& total)
{
    // A zero position stands for an event type without events and adds nothing.
    if (list == 0)
        return true;
    uint32_t count = 0;
    // The size is computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the check.
    if (!image.Read(list, count) || !image.Contains(uint64_t{list} + 4, uint64_t{count} * 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        image.Read(uint64_t{list} + 4 + uint64_t{i} * 4, record);
        int32_t code = 0;
        int32_t subtype = 0;
        // Reading the subtype here proves the read that ReadEvents later makes for the map key.
        // Zero records are accepted and still counted, so total is an upper bound on the events,
        // not their exact number.
        if (record != 0 && (!image.Read(record, subtype) || !ObjectEvent_CodeIndex(image, record, &code)))
            return false;
    }
    total += count;
    return true;
}

// Drops the result of Read, so the caller must have checked the range beforehand; ReadEvents
// relies on CountEventList for that.
uint32_t ListWord(const ImageView& image, uint64_t at, uint64_t index)
{
    uint32_t word = 0;
    image.Read(at + index * 4, word);
    return word;
}

} // namespace

CObjectType::CObjectType(int32_t objectIndex) : objectIndex(objectIndex)
{
    children.Init(kChildrenCapacity);
    events.Init(kEventCapacity);
}

CObjectType::~CObjectType()
{
    MEM_FREE(name);
    MEM_FREE(shapePoints);
    FreeOwnedEvents();
}

void CObjectType::FreeOwnedEvents()
{
    // Descendants' maps may hold pointers into this block after inheriting, so those entries must
    // not be used once it is freed.
    MEM_FREE(m_ownedEvents);
    m_ownedEvents = nullptr;
    m_ownedEventCount = 0;
}

// Leaves the children, the physics fields, the shape points and the block of owned events alone;
// only the map that points at the events is emptied.
void CObjectType::Reset()
{
    flags = kObjectTypeDefaultFlags;
    spriteIndex = -1;
    depth = 0;
    parentIndex = -1;
    parent = nullptr;
    maskIndex = -1;
    SetName(nullptr);
    ClearInstanceLists();
    // A map that has already been set up keeps its present capacity, so a reload need not grow it
    // again from the starting size.
    events.Init(events.Capacity() > 0 ? events.Capacity() : kEventCapacity);
}

bool CObjectType::LoadFromRecord(uint32_t record, const ObjectCodeContext& context)
{
    // Reset comes first because it empties the map, whose entries point into the block that
    // FreeOwnedEvents releases.
    Reset();
    FreeOwnedEvents();
    RecordReader r(context.image, record);
    spriteIndex = OL::SpriteIndex(r.Word<uint32_t>(OL::kSpriteWord));
    const bool visible = r.Flag(OL::kVisibleWord);
    const bool solid = r.Flag(OL::kSolidWord);
    depth = r.Word(OL::kDepthWord);
    const bool persistent = r.Flag(OL::kPersistentWord);
    parentIndex = r.Word(OL::kParentWord);
    maskIndex = r.Word(OL::kMaskWord);
    // The defaults include the visible bit, so the three bits are cleared before the record's are
    // set. With all three words false, 18 becomes 16.
    flags &= ~(kObjectTypeSolid | kObjectTypeVisible | kObjectTypePersistent);
    flags |= (solid ? kObjectTypeSolid : 0) | (visible ? kObjectTypeVisible : 0) |
             (persistent ? kObjectTypePersistent : 0);
    uint32_t eventsWord = OL::kOldEventTypesWord;
    // A physics block that fails leaves the events' position unknown: the record fails.
    bool sound = r.Ok() && LoadBudget_Charge(sizeof(CObjectType));
    // The physics block ends in a point array of varying length, so ReadPhysics replaces the fixed
    // event position with the one it works out.
    if (sound && context.dataVersion >= OL::kPhysicsSince)
        sound = ReadPhysics(r, context.dataVersion, &eventsWord);
    // The reader is asked again because the physics words were read after the first check.
    // ReadEvents fails only before it allocates, so no event block is left to free on this path.
    if (!sound || !r.Ok() || !ReadEvents(context, uint64_t{record} + uint64_t{eventsWord} * 4)) {
        Reset();
        SetShapePoints(nullptr, 0);
        return false;
    }
    return true;
}

bool CObjectType::ReadPhysics(RecordReader& r, uint8_t version, uint32_t* eventsWord)
{
    physicsEnabled = r.Flag(OL::kPhysicsWord);
    physicsSensor = r.Flag(OL::kSensorWord);
    physicsShapeKind = r.Word(OL::kShapeWord);
    physicsDensity = r.Float(OL::kDensityWord);
    physicsRestitution = r.Float(OL::kRestitutionWord);
    physicsGroup = r.Word(OL::kGroupWord);
    physicsLinearDamping = r.Float(OL::kLinearDampingWord);
    physicsAngularDamping = r.Float(OL::kAngularDampingWord);
    const uint32_t count = r.Word<uint32_t>(OL::kPointCountWord);
    // Records older than this have no such words and get fixed values; the position of the points
    // depends on the version too.
    if (version >= OL::kFrictionSince) {
        physicsFriction = r.Float(OL::kFrictionWord);
        physicsAwake = r.Flag(OL::kAwakeWord);
        physicsKinematic = r.Flag(OL::kKinematicWord);
    } else {
        physicsFriction = OL::kDefaultFriction;
        physicsAwake = true;
        physicsKinematic = false;
    }
    const uint32_t pointsWord = OL::PointsWord(version);
    // The event lists follow the points, so the count must leave them a word inside 32 bits.
    if (count > (UINT32_MAX - pointsWord) / 2 || !r.Holds(pointsWord, count, OL::kPointSize) ||
        !LoadBudget_ChargeItems(count, 2 * sizeof(float)))
        return false;
    // The bound above keeps count below 2^31, so the cast cannot turn negative. The null source
    // gives a zeroed array for the loop to fill.
    SetShapePoints(nullptr, static_cast<int32_t>(count));
    // Two words per point: 3 points fill six words, and the event lists then start at pointsWord +
    // 6.
    for (uint32_t i = 0; i < 2 * count; ++i)
        shapePoints[i] = r.Float(uint64_t{pointsWord} + i);
    *eventsWord = pointsWord + 2 * count;
    return true;
}

// Two passes: the first checks every list, event and first action against the
// image, so that the second, which makes the code units, cannot fail half-way.
bool CObjectType::ReadEvents(const ObjectCodeContext& context, uint64_t at)
{
    const ImageView& image = context.image;
    uint32_t types = 0;
    if (!image.Read(at, types) || !image.Contains(at + 4, uint64_t{types} * 4))
        return false;
    // Summed in 64 bits over all lists and held to INT32_MAX below, because m_ownedEventCount is a
    // signed 32-bit count.
    uint64_t total = 0;
    for (uint32_t t = 0; t < types; ++t) {
        if (!CountEventList(image, ListWord(image, at + 4, t), total))
            return false;
    }
    // Each event costs its record, its code unit and its place in the map.
    if (total > INT32_MAX || !LoadBudget_ChargeItems(total, sizeof(ObjectEvent) + kLoadBudgetCodeUnit + kMapEntryCost))
        return false;
    // Allocated once at its full size and never grown, since the map, and later the maps of
    // descendants, keep pointers into it. A total of 0 still asks for one entry, which avoids a
    // zero-sized request.
    m_ownedEvents = static_cast<ObjectEvent*>(MEM_ALLOC_CLEAR(sizeof(ObjectEvent) * (total ? total : 1)));
    for (uint32_t t = 0; t < types; ++t) {
        const uint32_t list = ListWord(image, at + 4, t);
        const uint32_t count = list ? ListWord(image, list, 0) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = ListWord(image, uint64_t{list} + 4, i);
            // A zero record takes no slot, so m_ownedEventCount can end below total while the used
            // entries stay contiguous.
            if (record == 0)
                continue;
            ObjectEvent* event = &m_ownedEvents[m_ownedEventCount++];
            ObjectEvent_Load(event, record, context);
            // The mark that FindOwnEvent and RemoveInheritedEvents compare to tell own events from
            // inherited ones.
            event->objectIndex = objectIndex;
            // The list's place in the table is the event type and the record's first word the
            // subtype. List 4 with first word 7 gives key 0x400000007, a collision with object 7.
            events.Insert(EventKey_Make(static_cast<int32_t>(t), static_cast<int32_t>(ListWord(image, record, 0))),
                          event);
        }
    }
    return true;
}

// The parent chain must be the same when the instance is removed, or it stays behind in the
// combined list of a former ancestor.
void CObjectType::AddInstance(CInstance* instance)
{
    ownInstances.Append(instance);
    for (CObjectType* type = this; type; type = type->parent)
        type->allInstances.Append(instance);
}

void CObjectType::RemoveInstance(CInstance* instance)
{
    ownInstances.RemoveElement(instance);
    for (CObjectType* type = this; type; type = type->parent)
        type->allInstances.RemoveElement(instance);
#ifdef ENGINE_FUZZ_CHECKS
    ownInstances.CheckConsistent("an object's own instance list after a removal");
    for (const CObjectType* type = this; type; type = type->parent)
        type->allInstances.CheckConsistent("an object's instance list after a removal");
#endif
}

// Empties this type's two lists only; the combined lists of its ancestors keep their entries for
// the same instances.
void CObjectType::ClearInstanceLists()
{
    ownInstances.Clear(0);
    allInstances.Clear(0);
}

void CObjectType::SetName(const char* text)
{
    // Empty text is turned into null, so that having no name has one form here.
    ReplaceOwnedText(name, text && *text ? text : nullptr);
}

void CObjectType::TakeName(char* text)
{
    // The old name is freed first, so text must not be the current name.
    MEM_FREE(name);
    name = text;
}

void CObjectType::SetShapePoints(const float* xy, int32_t count)
{
    // The old points are freed before the copy, so xy must not point into them.
    MEM_FREE(shapePoints);
    shapePoints = nullptr;
    pointCount = count > 0 ? count : 0;
    if (pointCount == 0)
        return;
    size_t bytes = sizeof(float) * 2 * static_cast<size_t>(pointCount);
    shapePoints = static_cast<float*>(MEM_ALLOC_CLEAR(bytes));
    if (xy)
        std::memcpy(shapePoints, xy, bytes);
}

ObjectEvent* CObjectType::FindEvent(int32_t type, int32_t subtype) const
{
    return events.FindValue(EventKey_Make(type, subtype));
}

ObjectEvent* CObjectType::FindOwnEvent(int32_t type, int32_t subtype) const
{
    ObjectEvent* event = FindEvent(type, subtype);
    // An inherited event carries the index of the type that defined it, so it gives null here
    // although FindEvent returns it.
    return event && event->objectIndex == objectIndex ? event : nullptr;
}

bool CObjectType::HasEvent(int32_t type, int32_t subtype) const
{
    return events.Find(EventKey_Make(type, subtype)) >= 0;
}

// Follows parentIndex rather than the parent pointer, so it works before the pointers are linked.
// The comparison comes before the lookup, so a parent index matches even when no type is
// registered under it.
bool CObjectType::IsChildOf(int32_t index) const
{
    int32_t at = parentIndex;
    for (int32_t steps = WalkLimit(); at >= 0 && steps > 0; --steps) {
        if (at == index)
            return true;
        const CObjectType* ancestor = ObjectType_Find(at);
        if (!ancestor)
            return false;
        at = ancestor->parentIndex;
    }
    return false;
}

void CObjectType::InheritEvents()
{
    if (parentIndex < 0)
        return;
    const CObjectType* ancestor = ObjectType_Find(parentIndex);
    for (int32_t steps = WalkLimit(); ancestor && steps > 0; --steps) {
        EventMap::Cursor cursor;
        int64_t key = 0;
        while (ObjectEvent* event = ancestor->events.Next(cursor, &key)) {
            // The first event found for a key stays, so a parent's event hides a grandparent's. If
            // the chain loops back to this type, its keys are all present and nothing is inserted
            // during the walk over its own map.
            if (events.Find(key) < 0)
                events.Insert(key, event);
        }
        ancestor = ObjectType_Find(ancestor->parentIndex);
    }
}

bool CObjectType::InheritFromParent()
{
    if (!parent)
        return true;
    EventMap::Cursor cursor;
    int64_t key = 0;
    while (ObjectEvent* event = parent->events.Next(cursor, &key)) {
        if (events.Find(key) >= 0)
            continue;
        // Only entries that are really added are charged. On failure those already inserted stay
        // in the map.
        if (!LoadBudget_Charge(kMapEntryCost))
            return false;
        events.Insert(key, event);
    }
    return true;
}

void CObjectType::RemoveInheritedEvents()
{
    // Removal shifts later entries back, possibly across the array's end: repeat
    // until a pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        for (int32_t i = 0; i < events.Capacity(); ++i) {
            const EventMap::Entry& entry = events.At(i);
            // A hash of 0 marks a free slot, which is skipped before its value is read.
            if (entry.hash != 0 && entry.value->objectIndex != objectIndex) {
                // Stepping back makes the loop look at the same slot again, since the removal may
                // have moved another entry into it.
                events.RemoveAt(i--);
                removed = true;
            }
        }
    }
}

// Depth first, each child entered before its own children, with an explicit stack:
// a family tree may be thousands of generations deep.
void CObjectType::ExpandCollisionEvent(ObjectEvent* event, const CObjectType* against)
{
    // Each level keeps its own cursor, so after a child's subtree is done the walk resumes with
    // that child's next sibling.
    struct Step {
        const CObjectType* type;
        ObjectTypeChildren::Cursor cursor;
    };
    std::vector<Step> stack{{against, {}}};
    while (!stack.empty()) {
        int32_t index = 0;
        CObjectType* child = stack.back().type->children.Next(stack.back().cursor, &index);
        if (!child) {
            stack.pop_back();
            continue;
        }
        const int64_t key = EventKey_Make(kEventCollision, index);
        // A key already present wins and its subtree is skipped. With events against 10 and its
        // child 12, the event for 10 stops at 12, and the one for 12, a target itself, covers the
        // types below. Because each key is inserted before its child is pushed, a loop among
        // children ends here too.
        if (events.Find(key) >= 0)
            continue;
        if (!LoadBudget_Charge(kMapEntryCost))
            return;
        events.Insert(key, event);
        stack.push_back({child, {}});
    }
}

void CObjectType::SetupCollisionEvents()
{
    if (flags & (kObjectTypeCollisionsExpanded | kObjectTypeExpanding))
        return;
    flags |= kObjectTypeExpanding;
    // The parent goes first because the last step copies from its map, which should by then hold
    // its expanded collision entries.
    if (parent && !(parent->flags & kObjectTypeCollisionsExpanded))
        parent->SetupCollisionEvents();
    // The targets are collected before any is expanded, because expanding inserts into the very
    // map this cursor is walking.
    TargetList targets;
    EventMap::Cursor cursor;
    int64_t key = 0;
    while (ObjectEvent* event = events.Next(cursor, &key)) {
        const CObjectType* against = EventKey_Type(key) == kEventCollision ? ObjectType_Find(EventKey_Subtype(key)) : nullptr;
        if (against && against->children.Count() > 0)
            targets.Add({event, against});
    }
    for (int32_t i = 0; i < targets.Count(); ++i)
        ExpandCollisionEvent(targets[i].event, targets[i].against);
    // Runs after this type's own expansion, so the parent's entries fill only the gaps. An event
    // against an object that is not registered is not taken over.
    if (parent) {
        EventMap::Cursor inherited;
        while (ObjectEvent* event = parent->events.Next(inherited, &key)) {
            if (EventKey_Type(key) == kEventCollision && ObjectType_Find(EventKey_Subtype(key)) && events.Find(key) < 0) {
                if (!LoadBudget_Charge(kMapEntryCost))
                    break;
                events.Insert(key, event);
            }
        }
    }
    // Set even when the budget ran out, so a partly expanded type is not tried again.
    flags = (flags & ~kObjectTypeExpanding) | kObjectTypeCollisionsExpanded;
}

void CObjectType::MarkFiled()
{
    flags |= kObjectTypeFiled;
    ObjectTypeChildren::Cursor cursor;
    while (CObjectType* child = children.Next(cursor, nullptr)) {
        // A child with either interest bit is skipped together with its subtree. As the flag is
        // set before descending, this also ends a loop among children.
        if (!(child->flags & kObjectTypeCollisionInterest))
            child->MarkFiled();
    }
}

CObjectType* ObjectType_Find(int32_t objectIndex)
{
    return ObjectTypeTable.Find(objectIndex);
}
