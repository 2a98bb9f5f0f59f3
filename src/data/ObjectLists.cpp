// Building the per-event lists and the collision pairs.
#include "ObjectLists.h"

#include "CObjectType.h"
#include "GameHeader.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "ObjectRegistry.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kListGrowth = 5;
// Bit 57 of the header's feature mask keeps the pair records even with the
// collision index on.
constexpr uint64_t kPairRecordsFeature = uint64_t{1} << 57;

struct EventList {
    int32_t capacity;
    int32_t* objects;
};

int32_t g_counts[kEventListTypes][kEventListSubtypes];
EventList g_lists[kEventListTypes][kEventListSubtypes];

CollisionPair* g_pairs = nullptr;
int32_t g_pairCount = 0;
int32_t g_pairCapacity = 0;

// The subtypes built per type; -1 empties every list of the type; types 11 and
// 12 are never touched.
struct BuiltType {
    int32_t type;
    int32_t lastSubtype;
};
constexpr BuiltType kBuiltTypes[] = {
    {0, 0}, {1, 0}, {2, 12}, {3, 16}, {4, -1}, {5, 128}, {6, 128}, {7, 128},
    {8, 77}, {9, 128}, {10, 128}, {13, 128}, {14, 0},
};

void Append(int32_t type, int32_t subtype, int32_t object)
{
    EventList& list = g_lists[type][subtype];
    int32_t& count = g_counts[type][subtype];
    if (count == list.capacity) {
        // Grown by half again: a game with many objects must not copy its lists once per entry.
        list.capacity += std::max(kListGrowth, list.capacity / 2);
        list.objects = static_cast<int32_t*>(MEM_REALLOC(list.objects, sizeof(int32_t) * static_cast<size_t>(list.capacity)));
    }
    list.objects[count++] = object;
}

void AppendPair(const CollisionPair& pair)
{
    if (g_pairCount == g_pairCapacity) {
        g_pairCapacity += std::max(kListGrowth, g_pairCapacity / 2);
        g_pairs = static_cast<CollisionPair*>(MEM_REALLOC(g_pairs, sizeof(CollisionPair) * static_cast<size_t>(g_pairCapacity)));
    }
    g_pairs[g_pairCount++] = pair;
}

// Room for that many pairs in one block, so that a game with millions of pairs
// does not copy its list each time it grows.
void ReservePairs(int64_t wanted)
{
    if (wanted <= g_pairCapacity || wanted > INT32_MAX)
        return;
    MEM_FREE(g_pairs);
    g_pairs = static_cast<CollisionPair*>(MEM_ALLOC(sizeof(CollisionPair) * static_cast<size_t>(wanted)));
    g_pairCapacity = static_cast<int32_t>(wanted);
}

bool AnyPhysics()
{
    for (int32_t i = 0; i < Object_Number(); ++i) {
        const CObjectType* type = ObjectType_Find(i);
        if (type && type->physicsEnabled)
            return true;
    }
    return false;
}

bool InTables(int32_t type, int32_t subtype)
{
    return type >= 0 && type < kEventListTypes && subtype >= 0 && subtype < kEventListSubtypes;
}

} // namespace

void ObjectLists_BuildType(int32_t type, int32_t lastSubtype)
{
    if (!InTables(type, 0))
        return;
    std::fill(std::begin(g_counts[type]), std::end(g_counts[type]), 0);
    lastSubtype = std::min(lastSubtype, kEventListSubtypes - 1);
    // One walk of each type's own map: objects are met in ascending order, so every
    // list comes out ascending without a probe per (subtype, object).
    for (int32_t object = 0; lastSubtype >= 0 && object < Object_Number(); ++object) {
        const CObjectType* objectType = ObjectType_Find(object);
        if (!objectType)
            continue;
        EventMap::Cursor cursor;
        EventKey::Type key = 0;
        while (const ObjectEvent* event = objectType->events.Next(cursor, &key)) {
            const int32_t subtype = EventKey_Subtype(key);
            if (event && EventKey_Type(key) == type && subtype >= 0 && subtype <= lastSubtype)
                Append(type, subtype, object);
        }
    }
}

void CollisionPairs_Build()
{
    g_pairCount = 0;
    const bool pairs = (GameHeader.featureMask & kPairRecordsFeature) || AnyPhysics() || !CollisionOptions.collisionTree;
    const int32_t count = Object_Number();
    // The collision events of every object, by the other object's index, in one
    // walk of the maps; each object's run is sorted so that the pairs come out in
    // the order of (object, other), as a walk of every pair would give them.
    std::vector<int32_t> others;
    std::vector<size_t> runs(static_cast<size_t>(count) + 1, 0);
    for (int32_t a = 0; a < count; ++a) {
        runs[static_cast<size_t>(a)] = others.size();
        const CObjectType* typeA = ObjectType_Find(a);
        EventMap::Cursor cursor;
        EventKey::Type key = 0;
        while (typeA) {
            const ObjectEvent* event = typeA->events.Next(cursor, &key);
            if (!event)
                break;
            const int32_t b = EventKey_Subtype(key);
            if (EventKey_Type(key) == kEventCollision && b >= 0 && b < count)
                others.push_back(b);
        }
        std::sort(others.begin() + static_cast<std::ptrdiff_t>(runs[static_cast<size_t>(a)]), others.end());
    }
    runs[static_cast<size_t>(count)] = others.size();
    if (pairs)
        ReservePairs(static_cast<int64_t>(others.size()));
    for (int32_t a = 0; a < count; ++a) {
        CObjectType* typeA = ObjectType_Find(a);
        for (size_t i = runs[static_cast<size_t>(a)]; typeA && i < runs[static_cast<size_t>(a) + 1]; ++i) {
            const int32_t b = others[i];
            CObjectType* typeB = ObjectType_Find(b);
            if (!typeB)
                continue;
            // A pair is recorded once: an earlier object with an event for this one
            // has recorded it already.
            if (pairs && b < a && typeB->FindEvent(kEventCollision, a))
                continue;
            typeA->flags |= kObjectTypeHasCollisionEvents;
            typeB->flags |= kObjectTypeHasCollisionEvents;
            if (pairs)
                AppendPair({a, b, typeA, typeB, true});
        }
    }
}

void ObjectLists_Build()
{
    // One walk of every type's map fills the lists of every event type at once.
    int32_t lastSubtype[kEventListTypes];
    std::fill(std::begin(lastSubtype), std::end(lastSubtype), -1);
    for (const BuiltType& built : kBuiltTypes) {
        std::fill(std::begin(g_counts[built.type]), std::end(g_counts[built.type]), 0);
        lastSubtype[built.type] = std::min(built.lastSubtype, kEventListSubtypes - 1);
    }
    for (int32_t object = 0; object < Object_Number(); ++object) {
        const CObjectType* objectType = ObjectType_Find(object);
        if (!objectType)
            continue;
        EventMap::Cursor cursor;
        EventKey::Type key = 0;
        while (const ObjectEvent* event = objectType->events.Next(cursor, &key)) {
            const int32_t type = EventKey_Type(key);
            const int32_t subtype = EventKey_Subtype(key);
            if (event && type >= 0 && type < kEventListTypes && subtype >= 0 && subtype <= lastSubtype[type])
                Append(type, subtype, object);
        }
    }
    CollisionPairs_Build();
}

void ObjectLists_Free()
{
    for (auto& row : g_lists) {
        for (EventList& list : row) {
            if (list.capacity >= 1)
                MEM_FREE(list.objects);
            list = EventList{};
        }
    }
    for (auto& row : g_counts)
        std::fill(std::begin(row), std::end(row), 0);
    MEM_FREE(g_pairs);
    g_pairs = nullptr;
    g_pairCount = g_pairCapacity = 0;
}

int32_t ObjectLists_Count(int32_t type, int32_t subtype)
{
    return InTables(type, subtype) ? g_counts[type][subtype] : 0;
}

int32_t ObjectLists_Entry(int32_t type, int32_t subtype, int32_t i)
{
    return InTables(type, subtype) && i >= 0 && i < g_counts[type][subtype] ? g_lists[type][subtype].objects[i] : -1;
}

int32_t CollisionPairs_Count()
{
    return g_pairCount;
}

const CollisionPair* CollisionPairs_At(int32_t i)
{
    return i >= 0 && i < g_pairCount ? &g_pairs[i] : nullptr;
}
