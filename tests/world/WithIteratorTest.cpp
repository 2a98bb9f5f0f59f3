// Instance selection: self, other, all, instance ids and objects with their
// descendants, the pending lists and the deactivated instances in their order.
#include "GlobalTables.h"
#include "WithIterator.h"
#include "WorldTestSupport.h"

#include <vector>

namespace {

// Checks which instances a WithIterator yields for a selector, and in what order. Tests fill a
// scene's room, object types and pending lists, then call Walk and compare its vector with the
// expected one, so a wrong order or a repeated instance fails as surely as a missing one. The
// pending lists and the current room pointer are shared beyond a single test, so tests that alter
// them put them back at the end.
class WithIteratorTest : public worldtest::EventScene {
protected:
    std::vector<CInstance*> Walk(int32_t selector, CInstance* self, CInstance* other, bool deactivated = false)
    {
        std::vector<CInstance*> yielded;
        // Current returns null once the walk is over, and calling it twice per step does not
        // advance; only Next does.
        for (WithIterator it(selector, self, other, deactivated); it.Current(); it.Next())
            yielded.push_back(it.Current());
        return yielded;
    }
};

TEST_F(WithIteratorTest, ObjectWalkTakesEachPhaseInOrderAndYieldsOnce)
{
    CObjectType* base = AddNamedType(0, "oBase");
    CObjectType* child = AddNamedType(1, "oChild", base);
    AddNamedType(2, "oOther");
    (void)child;
    CInstance* own = InRoom(0);
    CInstance* descendant = InRoom(1);
    CInstance* unrelated = InRoom(2);

    // instance_change to oBase, the lists not yet brought up to date.
    CInstance* changed = InRoom(2);
    // Made as oOther, so it can be yielded for selector 0 only through its new object. It is older
    // than offOwn yet expected after it, because the pending changes come after the object's own
    // list.
    changed->ChangeObject(0);
    // Deactivated and activated again in one step: listed twice.
    ActivationChangeList.Append(own);
    ActivationChangeList.Append(own);
    // An oOther instance: the pending list must be filtered by object, so selector 0 skips it.
    ActivationChangeList.Append(unrelated);
    // Deactivated instances in the room's other list.
    CInstance* offOwn = Make(0, 0, 0);
    CInstance* offChild = Make(0, 0, 1);
    CInstance* offOther = Make(0, 0, 2);
    for (CInstance* in : {offOwn, offChild, offOther}) {
        in->instanceFlags |= kInstanceDeactivated;
        // With the deactivated flag set, offOwn and offChild can be met a second time here, while
        // offOther must be filtered out.
        InstanceList_Append(&m_room.inactive, in);
    }
    // Made by Make: also in the object lists (as a not yet relinked deactivation is).
    EXPECT_EQ(Walk(0, nullptr, nullptr), (std::vector<CInstance*>{own, descendant, offOwn, offChild, changed}));
    EXPECT_EQ(Walk(0, nullptr, nullptr, true),
              (std::vector<CInstance*>{own, descendant, offOwn, offChild, changed}))
        << "deactivated ones already met are not yielded again";
    ChangedInstancesList.Clear();
    ActivationChangeList.Clear();
}

TEST_F(WithIteratorTest, DeactivatedDescendantsOnlyWhenAsked)
{
    CObjectType* base = AddNamedType(0, "oBase");
    AddNamedType(1, "oChild", base);
    AddNamedType(2, "oOther");
    CInstance* live = InRoom(1);
    // Deactivated instances that left their object lists.
    CInstance* offChild = MakeLoose(0, 0, 100100, 1);
    CInstance* offOther = MakeLoose(0, 0, 100101, 2);
    CInstance* offBase = MakeLoose(0, 0, 100102, 0);
    for (CInstance* in : {offChild, offOther, offBase}) {
        in->instanceFlags |= kInstanceDeactivated;
        InstanceList_Append(&m_room.inactive, in);
    }
    // Without the flag the inactive list is not consulted, so only live appears.
    EXPECT_EQ(Walk(0, nullptr, nullptr), std::vector<CInstance*>{live});
    // The deactivated matches follow the live one in the order they were appended, with offOther
    // skipped between them.
    EXPECT_EQ(Walk(0, nullptr, nullptr, true), (std::vector<CInstance*>{live, offChild, offBase}));
    // Selection goes down the tree, not up: oChild does not bring in offBase, an instance of its
    // parent.
    EXPECT_EQ(Walk(1, nullptr, nullptr, true), (std::vector<CInstance*>{live, offChild}));
    EXPECT_EQ(Walk(2, nullptr, nullptr, true), std::vector<CInstance*>{offOther});
    EXPECT_TRUE(Walk(7, nullptr, nullptr, true).empty()) << "no such object";
    for (CInstance* in : {offChild, offOther, offBase})
        InstanceList_Remove(&m_room.inactive, in);
}

TEST_F(WithIteratorTest, SpecialSelectorsAndIds)
{
    AddNamedType(0, "oBase");
    CInstance* a = InRoom(0);
    // The mark lets the -3 walk show that a flagged instance is still yielded between a and c.
    CInstance* b = InRoom(0, kInstanceMarked);
    CInstance* c = InRoom(0);
    CInstance* self = MakeLoose(0, 0, 5);
    CInstance* other = MakeLoose(0, 0, 6);
    EXPECT_EQ(Walk(-1, self, other), std::vector<CInstance*>{self});
    EXPECT_EQ(Walk(-2, self, other), std::vector<CInstance*>{other});
    EXPECT_TRUE(Walk(-1, nullptr, other).empty()) << "a null self yields nothing";
    EXPECT_EQ(Walk(-3, self, other), (std::vector<CInstance*>{a, b, c})) << "Current does not filter";
    EXPECT_EQ(Walk(c->id, self, other), std::vector<CInstance*>{c});
    EXPECT_TRUE(Walk(c->id + 1000, self, other).empty());
    EXPECT_TRUE(Walk(-4, self, other).empty()) << "noone names no object";
    CurrentRoomInstances = nullptr;
    EXPECT_TRUE(Walk(-3, self, other).empty());
    // Restored so that code running after this test finds the scene's room again instead of null.
    CurrentRoomInstances = &m_room;
}

} // namespace
