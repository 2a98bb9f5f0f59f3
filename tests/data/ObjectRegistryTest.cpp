// The object registry and the object types' two inheritance passes: names of
// added objects, deletes that leave indices unused, find in table order, parent
// links (and loops refused), events inherited nearest ancestor first, collision
// events answering descendants, and the event map's own rules.
#include "DataTestSupport.h"

#include "CObjectType.h"
#include "GameHeader.h"
#include "GlobalTables.h"
#include "InstanceServices.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"

#include <gmock/gmock.h>

#include <random>
#include <set>

namespace {

// Starts each test from an empty registry, so the first Add gives index 0 and the tests can write
// parent and collision indices as plain numbers. Add only stores the parent's number;
// Object_LinkParents then turns the numbers into parent pointers and spreads the events, so a test
// calls it before looking at anything inherited.
class ObjectRegistryTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        Object_Init();
    }

    // A new object type with the parent index and events of its own.
    CObjectType* Add(int32_t parent, std::initializer_list<std::pair<int32_t, int32_t>> events = {})
    {
        // The parent index may name an object not added yet, because nothing is resolved here. The
        // loop test uses this when it gives object 0 the parent 2.
        CObjectType* type = ObjectType_Find(Object_Add());
        type->parentIndex = parent;
        for (const auto& [eventType, subtype] : events) {
            // One new event per entry, so that comparing addresses shows whose event a lookup
            // found.
            m_events.push_back(std::make_unique<ObjectEvent>());
            m_events.back()->objectIndex = type->objectIndex;
            // The map gets a bare pointer while m_events keeps the ownership. Growing that vector
            // moves the unique_ptrs and not the events, so the pointers already stored in the maps
            // stay good.
            type->events.Insert(EventKey_Make(eventType, subtype), m_events.back().get());
        }
        return type;
    }

    // Stands in for all the events of the random test, which asks only whether an event is found
    // and not which one.
    ObjectEvent m_shared;

private:
    // Lives until the fixture object is destroyed, which is after TearDown, so no type is left
    // with a dangling event while a test runs.
    std::vector<std::unique_ptr<ObjectEvent>> m_events;
};

TEST_F(ObjectRegistryTest, AddedObjectsAreNamedByIndexAndDeletedIndicesStayUnused)
{
    EXPECT_EQ(Object_Add(), 0);
    EXPECT_STREQ(Object_Name(0), "__newobject0");
    for (int32_t i = 1; i < 600; ++i)
        Object_Add();
    EXPECT_STREQ(Object_Name(599), "__newobject599");
    // 524 is 12 + 512, so the two objects share a bucket. The higher index is renamed first to
    // show that the place in the table decides the find, not the order of naming.
    ObjectType_Find(524)->SetName("twin");
    ObjectType_Find(12)->SetName("twin");
    EXPECT_EQ(Object_Find("twin"), 12) << "bucket 12 holds 12 before 524";
    EXPECT_EQ(Object_Find("__newobject5"), 5);
    EXPECT_EQ(Object_Find("none"), -1);
    EXPECT_EQ(Object_Find(nullptr), -1);
    EXPECT_TRUE(Object_Delete(5));
    EXPECT_FALSE(Object_Exists(5));
    EXPECT_STREQ(Object_Name(5), "<undefined>");
    // Deleting an index that is already unused still answers true.
    EXPECT_TRUE(Object_Delete(5));
    // The freed index 5 is not handed out again, and Object_Number counts it too: 601 indices with
    // 600 live objects. A loop up to Object_Number therefore has to expect ObjectType_Find to give
    // null.
    EXPECT_EQ(Object_Add(), 600);
    EXPECT_EQ(Object_Number(), 601);
}

TEST_F(ObjectRegistryTest, EventsAreInheritedNearestAncestorFirst)
{
    // The four types take indices 0 to 3 in this order. The parent has its own (3, 0), which must
    // hide the grandparent's from the child, and -100 names no object at all.
    CObjectType* grandparent = Add(-1, {{3, 0}, {0, 0}});
    CObjectType* parent = Add(0, {{3, 0}});
    CObjectType* child = Add(1, {{7, 4}});
    CObjectType* orphan = Add(-100);
    ASSERT_TRUE(Object_LinkParents());
    EXPECT_EQ(child->FindEvent(3, 0), parent->FindOwnEvent(3, 0));
    EXPECT_EQ(child->FindEvent(0, 0), grandparent->FindOwnEvent(0, 0));
    EXPECT_EQ(child->FindOwnEvent(3, 0), nullptr);
    EXPECT_NE(child->FindOwnEvent(7, 4), nullptr);
    EXPECT_EQ(orphan->parent, nullptr);
    // Only direct children are counted: the child two levels down is not among them.
    EXPECT_EQ(grandparent->children.Count(), 1);
    EXPECT_THAT(release.text, testing::StartsWith("Collision Event time(microsecs)="));

    // A new parent: the inherited events go, the own ones stay.
    child->RemoveInheritedEvents();
    EXPECT_FALSE(child->HasEvent(3, 0));
    EXPECT_FALSE(child->HasEvent(0, 0));
    EXPECT_TRUE(child->HasEvent(7, 4));
    // Object 3 has no events and no parent, so after inheriting anew the child holds just its own
    // (7, 4). A larger count would mean that the old chain was still followed.
    child->parentIndex = 3;
    child->InheritEvents();
    EXPECT_EQ(child->events.Count(), 1);
}

TEST_F(ObjectRegistryTest, ACollisionEventAlsoAnswersTheDescendantsOfItsObject)
{
    // This is object 0. For event type 4 the subtype is the index of the other object, so A has
    // one event against B (1) and another against L (3).
    CObjectType* a = Add(-1, {{4, 1}, {4, 3}});
    Add(-1);                          // 1: B
    Add(1);                           // 2: K, child of B
    Add(1);                           // 3: L, child of B, against which A has its own event
    Add(2);                           // 4: grandchild of B through K
    CObjectType* heir = Add(0);       // 5: inherits A's collision events
    ASSERT_TRUE(Object_LinkParents());
    // Linking files A's event against B under 2 and 4 as well, as the same pointer. Slot 3 is
    // already taken by A's own event and is left alone.
    const ObjectEvent* againstB = a->FindEvent(4, 1);
    EXPECT_EQ(a->FindEvent(4, 2), againstB);
    EXPECT_EQ(a->FindEvent(4, 4), againstB);
    EXPECT_NE(a->FindEvent(4, 3), againstB) << "a more specific own event is kept";
    EXPECT_EQ(heir->FindEvent(4, 1), againstB);
    EXPECT_EQ(heir->FindEvent(4, 2), againstB);
    EXPECT_NE(a->flags & kObjectTypeCollisionsExpanded, 0u);
}

TEST_F(ObjectRegistryTest, ParentsThatLoopAreRefused)
{
    // The chain is 0 to 2, 1 to 0 and 2 to 1. Each index is valid by itself, so the loop shows
    // only when the links are followed.
    Add(2);
    Add(0);
    Add(1);
    EXPECT_FALSE(Object_LinkParents());
    EXPECT_EQ(ObjectType_Find(0)->parent, nullptr);
    EXPECT_FALSE(ObjectType_Find(0)->IsChildOf(5)) << "the walk ends even on a loop";
    // The parent pointer of object 0 is null here, so this answer comes from the parent indices: 0
    // leads to 2 and 2 leads to 1.
    EXPECT_TRUE(ObjectType_Find(0)->IsChildOf(1));
}

TEST_F(ObjectRegistryTest, DeletingAnObjectTakesItsEventsOutOfItsHeirs)
{
    Add(-1, {{3, 0}});
    CObjectType* child = Add(0);
    ASSERT_TRUE(Object_LinkParents());
    ASSERT_TRUE(child->HasEvent(3, 0));
    // The heir holds a pointer to its parent and pointers to the parent's events. Both must go
    // with the parent, or a later lookup in the heir would reach a deleted type.
    Object_Delete(0);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_FALSE(child->HasEvent(3, 0));
}

TEST_F(ObjectRegistryTest, TheEventMapHashesTheTypeAndSubtypeKeyAndTellsNegativeSubtypesApart)
{
    // The high half of key x 0x9E3779B97F4A7C55, plus one.
    EXPECT_EQ(EventKey_Make(3, 0), int64_t{3} << 32);
    // A negative subtype is sign-extended over the high half of the key, so (3, -1) gives plain -1
    // and the type no longer shows in it.
    EXPECT_EQ(EventKey_Make(3, -1), int64_t{-1});
    // Multiplying by 2^32 moves the low half of the constant into the high half of the product.
    // The hash is therefore 0x7F4A7C55 + 1 = 0x7F4A7C56.
    EXPECT_EQ(EventKey::Hash(int64_t{1} << 32), static_cast<uint32_t>((0x9E3779B97F4A7C55ull << 32) >> 32) + 1);
    CObjectType type(0);
    ObjectEvent first;
    ObjectEvent second;
    type.events.Insert(EventKey_Make(7, -1), &first);
    type.events.Insert(EventKey_Make(7, 1), &second);
    EXPECT_EQ(type.FindEvent(7, -1), &first);
    EXPECT_EQ(type.FindEvent(7, 1), &second);
    // Forty more entries join the two above, and those two must still be found among them. Subtype
    // 40 is one past the last inserted, so looking it up must give null.
    for (int32_t subtype = 0; subtype < 40; ++subtype)
        type.events.Insert(EventKey_Make(2, subtype), &first);
    EXPECT_EQ(type.events.Count(), 42);
    EXPECT_EQ(type.FindEvent(7, 1), &second);
    EXPECT_EQ(type.FindEvent(2, 40), nullptr);
}

// The per-event lists and the collision pairs, built from each type's own map, come
// out exactly as a probe of every (subtype, object) and every object pair gives.
TEST_F(ObjectRegistryTest, EventListsAndCollisionPairsMatchAProbeOfEveryCombination)
{
    struct Reference {
        std::vector<std::vector<int32_t>> lists; // [type * 256 + subtype]
        std::vector<std::pair<int32_t, int32_t>> pairs;
        std::vector<bool> flagged;
    };
    // Works out the expected answer with FindEvent alone, trying each combination, so it shares no
    // shortcut with the list builder it is compared to.
    const auto probe = [](bool recordPairs) {
        Reference reference;
        reference.lists.resize(kEventListTypes * kEventListSubtypes);
        const int32_t count = Object_Number();
        for (int32_t type = 0; type < kEventListTypes; ++type) {
            for (int32_t subtype = 0; subtype < kEventListSubtypes; ++subtype) {
                for (int32_t object = 0; object < count; ++object) {
                    const CObjectType* objectType = ObjectType_Find(object);
                    if (objectType && objectType->FindEvent(type, subtype))
                        reference.lists[type * kEventListSubtypes + subtype].push_back(object);
                }
            }
        }
        reference.flagged.assign(count, false);
        std::set<std::pair<int32_t, int32_t>> seen;
        for (int32_t a = 0; a < count; ++a) {
            for (int32_t b = 0; ObjectType_Find(a) && b < count; ++b) {
                if (!ObjectType_Find(b) || !ObjectType_Find(a)->FindEvent(kEventCollision, b))
                    continue;
                // A pair counts once whichever side has the event. If 2 has an event against 5 and
                // 5 one against 2, only (2, 5) is kept, as found first. Skipping the second loses
                // no flag, since both objects were flagged with the first.
                if (recordPairs && !seen.insert({std::min(a, b), std::max(a, b)}).second)
                    continue;
                reference.flagged[a] = reference.flagged[b] = true;
                if (recordPairs)
                    reference.pairs.emplace_back(a, b);
            }
        }
        return reference;
    };
    // Types 4, 11 and 12 are never built; the others up to their last subtype.
    const auto built = [](int32_t type, int32_t subtype) {
        // The last subtype listed for each type. A -1 rules a type out altogether, and with 16 for
        // type 3 an event (3, 17) is in the map but in no list.
        constexpr int32_t kLast[kEventListTypes] = {0, 0, 12, 16, -1, 128, 128, 128, 77, 128, 128, -1, -1, 128, 0};
        return subtype <= kLast[type];
    };
    const bool savedTree = CollisionOptions.collisionTree;
    const uint64_t savedFeatures = GameHeader.featureMask;
    GameHeader.featureMask = 0; // no request to keep the pair records
    // The fixed seed and the plain remainders give the same objects on each run, so a failing
    // round can be repeated.
    std::mt19937 random(63);
    for (int round = 0; round < 6; ++round) {
        Object_Init();
        const int32_t count = 40 + round * 30;
        for (int32_t i = 0; i < count; ++i) {
            std::vector<std::pair<int32_t, int32_t>> events;
            for (int e = static_cast<int>(random() % 12); e > 0; --e) {
                const int32_t type = static_cast<int32_t>(random() % kEventListTypes);
                // Collision subtypes past the object count and negative ones are never listed.
                const int32_t subtype = type == kEventCollision ? static_cast<int32_t>(random() % (count + 8)) - 2
                                                                : static_cast<int32_t>(random() % 300) - 3;
                // Collision subtypes run from -2 to count + 5 and the others from -3 to 296, so
                // values fall on both sides of the limits of the lists.
                events.emplace_back(type, subtype);
            }
            CObjectType* type = Add(-1);
            for (const auto& [eventType, subtype] : events) {
                // The random draw can repeat a key, and the check keeps each key to a single
                // insert.
                if (!type->HasEvent(eventType, subtype))
                    type->events.Insert(EventKey_Make(eventType, subtype), &m_shared);
            }
        }
        // Leaves up to five unused indices that the builder has to step over; the same index may
        // be drawn twice.
        for (int e = 0; e < 5; ++e)
            Object_Delete(static_cast<int32_t>(random() % count));
        // Even rounds use the collision tree and must record no pairs. Odd rounds must record at
        // least one, as the check on pairs.empty() below demands.
        CollisionOptions.collisionTree = round % 2 == 0;
        const Reference reference = probe(!CollisionOptions.collisionTree);
        // Clears the flag first, so that a flag seen afterwards was set by the build itself.
        for (int32_t i = 0; i < count; ++i) {
            if (CObjectType* type = ObjectType_Find(i))
                type->flags &= ~kObjectTypeHasCollisionEvents;
        }
        ObjectLists_Build();
        for (int32_t type = 0; type < kEventListTypes; ++type) {
            for (int32_t subtype = 0; subtype < kEventListSubtypes; ++subtype) {
                std::vector<int32_t> listed;
                for (int32_t i = 0; i < ObjectLists_Count(type, subtype); ++i)
                    listed.push_back(ObjectLists_Entry(type, subtype, i));
                const std::vector<int32_t> expected =
                    built(type, subtype) ? reference.lists[type * kEventListSubtypes + subtype] : std::vector<int32_t>{};
                // The vectors are compared in order, so a list must hold its objects by rising
                // index and not merely hold the right ones.
                ASSERT_EQ(listed, expected) << "round " << round << ", list (" << type << ", " << subtype << ")";
            }
        }
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (int32_t i = 0; i < CollisionPairs_Count(); ++i)
            pairs.emplace_back(CollisionPairs_At(i)->first, CollisionPairs_At(i)->second);
        EXPECT_EQ(pairs, reference.pairs) << "round " << round;
        EXPECT_EQ(pairs.empty(), CollisionOptions.collisionTree) << "round " << round;
        for (int32_t i = 0; i < count; ++i) {
            if (const CObjectType* type = ObjectType_Find(i)) {
                EXPECT_EQ((type->flags & kObjectTypeHasCollisionEvents) != 0, static_cast<bool>(reference.flagged[i])) << i;
            }
        }
        ObjectLists_Free();
    }
    CollisionOptions.collisionTree = savedTree;
    GameHeader.featureMask = savedFeatures;
}

} // namespace
