// The object registry and the object types' two inheritance passes: names of
// added objects, deletes that leave indices unused, find in table order, parent
// links (and loops refused), events inherited nearest ancestor first, collision
// events answering descendants, and the event map's own rules.
#include "DataTestSupport.h"

#include "CObjectType.h"
#include "GlobalTables.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"

#include <gmock/gmock.h>

namespace {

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
        CObjectType* type = ObjectType_Find(Object_Add());
        type->parentIndex = parent;
        for (const auto& [eventType, subtype] : events) {
            m_events.push_back(std::make_unique<ObjectEvent>());
            m_events.back()->objectIndex = type->objectIndex;
            type->events.Insert(EventKey_Make(eventType, subtype), m_events.back().get());
        }
        return type;
    }

private:
    std::vector<std::unique_ptr<ObjectEvent>> m_events;
};

TEST_F(ObjectRegistryTest, AddedObjectsAreNamedByIndexAndDeletedIndicesStayUnused)
{
    EXPECT_EQ(Object_Add(), 0);
    EXPECT_STREQ(Object_Name(0), "__newobject0");
    for (int32_t i = 1; i < 600; ++i)
        Object_Add();
    EXPECT_STREQ(Object_Name(599), "__newobject599");
    ObjectType_Find(524)->SetName("twin");
    ObjectType_Find(12)->SetName("twin");
    EXPECT_EQ(Object_Find("twin"), 12) << "bucket 12 holds 12 before 524";
    EXPECT_EQ(Object_Find("__newobject5"), 5);
    EXPECT_EQ(Object_Find("none"), -1);
    EXPECT_EQ(Object_Find(nullptr), -1);
    EXPECT_TRUE(Object_Delete(5));
    EXPECT_FALSE(Object_Exists(5));
    EXPECT_STREQ(Object_Name(5), "<undefined>");
    EXPECT_TRUE(Object_Delete(5));
    EXPECT_EQ(Object_Add(), 600);
    EXPECT_EQ(Object_Number(), 601);
}

TEST_F(ObjectRegistryTest, EventsAreInheritedNearestAncestorFirst)
{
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
    EXPECT_EQ(grandparent->children.Count(), 1);
    EXPECT_THAT(release.text, testing::StartsWith("Collision Event time(microsecs)="));

    // A new parent: the inherited events go, the own ones stay.
    child->RemoveInheritedEvents();
    EXPECT_FALSE(child->HasEvent(3, 0));
    EXPECT_FALSE(child->HasEvent(0, 0));
    EXPECT_TRUE(child->HasEvent(7, 4));
    child->parentIndex = 3;
    child->InheritEvents();
    EXPECT_EQ(child->events.Count(), 1);
}

TEST_F(ObjectRegistryTest, ACollisionEventAlsoAnswersTheDescendantsOfItsObject)
{
    CObjectType* a = Add(-1, {{4, 1}, {4, 3}});
    Add(-1);                          // 1: B
    Add(1);                           // 2: K, child of B
    Add(1);                           // 3: L, child of B, against which A has its own event
    Add(2);                           // 4: grandchild of B through K
    CObjectType* heir = Add(0);       // 5: inherits A's collision events
    ASSERT_TRUE(Object_LinkParents());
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
    Add(2);
    Add(0);
    Add(1);
    EXPECT_FALSE(Object_LinkParents());
    EXPECT_EQ(ObjectType_Find(0)->parent, nullptr);
    EXPECT_FALSE(ObjectType_Find(0)->IsChildOf(5)) << "the walk ends even on a loop";
    EXPECT_TRUE(ObjectType_Find(0)->IsChildOf(1));
}

TEST_F(ObjectRegistryTest, DeletingAnObjectTakesItsEventsOutOfItsHeirs)
{
    Add(-1, {{3, 0}});
    CObjectType* child = Add(0);
    ASSERT_TRUE(Object_LinkParents());
    ASSERT_TRUE(child->HasEvent(3, 0));
    Object_Delete(0);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_FALSE(child->HasEvent(3, 0));
}

TEST_F(ObjectRegistryTest, TheEventMapHashesTheTypeAndSubtypeKeyAndTellsNegativeSubtypesApart)
{
    // The high half of key x 0x9E3779B97F4A7C55, plus one.
    EXPECT_EQ(EventKey_Make(3, 0), int64_t{3} << 32);
    EXPECT_EQ(EventKey_Make(3, -1), int64_t{-1});
    EXPECT_EQ(EventKey::Hash(int64_t{1} << 32), static_cast<uint32_t>((0x9E3779B97F4A7C55ull << 32) >> 32) + 1);
    CObjectType type(0);
    ObjectEvent first;
    ObjectEvent second;
    type.events.Insert(EventKey_Make(7, -1), &first);
    type.events.Insert(EventKey_Make(7, 1), &second);
    EXPECT_EQ(type.FindEvent(7, -1), &first);
    EXPECT_EQ(type.FindEvent(7, 1), &second);
    for (int32_t subtype = 0; subtype < 40; ++subtype)
        type.events.Insert(EventKey_Make(2, subtype), &first);
    EXPECT_EQ(type.events.Count(), 42);
    EXPECT_EQ(type.FindEvent(7, 1), &second);
    EXPECT_EQ(type.FindEvent(2, 40), nullptr);
}

} // namespace
