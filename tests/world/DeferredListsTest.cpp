// The deferred lists under the sanitizers: activation changes listed twice and
// dropped with the instance, object changes seen only after the lists are brought
// up to date, depth changes re-sorted with equal depths in filing order.
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "RunnerHooks.h"
#include "WorldHooks.h"
#include "WorldTestSupport.h"

namespace {

// Scene tests that queue instances on the deferred lists, mostly by hand, and then call
// UpdateActiveLists, the step that applies the queues to the room's lists and empties them.
// AtDepth builds the starting order and Active reads back the order that results; expectations on
// either side of the update separate what happens at once from what waits. The queues and the hook
// table are globals shared by the tests, so TearDown empties both.
class DeferredListsTest : public worldtest::EventScene {
protected:
    void TearDown() override
    {
        // Emptied before the base TearDown, because the entries are instance pointers held in
        // global lists and would outlast this test's scene.
        DeferredLists_Clear();
        ActivationChangeList.Clear();
        WorldHooks = WorldHookTable{};
        EventScene::TearDown();
    }

    // A room instance filed by depth.
    CInstance* AtDepth(int32_t objectIndex, float depth)
    {
        CInstance* in = Make(0, 0, objectIndex);
        // The depth must be set before the insert, which files by it. Depths 3 then 1 give the
        // order 1, 3, and an equal depth goes behind the ones already filed.
        in->depth = depth;
        InstanceDepthList_Insert(&m_room.active, in);
        return in;
    }

    std::vector<CInstance*> Active()
    {
        std::vector<CInstance*> order;
        for (CInstance* in = m_room.active.first; in; in = in->next)
            order.push_back(in);
        return order;
    }
};

TEST_F(DeferredListsTest, DeactivatedAndActivatedInOneStepIsListedTwiceAndLeavesNoEntry)
{
    AddNamedType(0, "oThing");
    CInstance* in = AtDepth(0, 0);
    CInstance* keep = AtDepth(0, 1);
    in->SetDeactivated(true);
    ActivationChangeList.Append(in);
    in->SetDeactivated(false);
    ActivationChangeList.Append(in);
    ActivationChangeList.Append(keep);
    EXPECT_EQ(ActivationChangeList.Count(), 3);
    DepthChangeList.Append(in);
    ChangedInstancesList.Append(in);
    // Both entries of in go, taking the count from 3 to 1 and leaving keep's. An entry left behind
    // would name a destroyed instance at the update below.
    Destroy(in);
    EXPECT_EQ(ActivationChangeList.Count(), 1);
    EXPECT_EQ(DepthChangeList.Count(), 0);
    EXPECT_EQ(ChangedInstancesList.Count(), 0);
    EXPECT_EQ(Active(), std::vector<CInstance*>{keep}) << "unlinked from the room while activations were pending";
    EXPECT_EQ(m_room.active.count, 1);
    UpdateActiveLists();
    EXPECT_EQ(ActivationChangeList.Count(), 0);
}

TEST_F(DeferredListsTest, ActivationMovesBetweenTheRoomsLists)
{
    CObjectType* type = AddNamedType(0, "oThing");
    CInstance* a = AtDepth(0, 3);
    CInstance* b = AtDepth(0, 1);
    a->SetDeactivated(true);
    ActivationChangeList.Append(a);
    UpdateActiveLists();
    EXPECT_EQ(Active(), std::vector<CInstance*>{b});
    EXPECT_EQ(m_room.inactive.first, a);
    EXPECT_EQ(type->allInstances.Count(), 1) << "a deactivated instance leaves its object's lists";
    a->SetDeactivated(false);
    ActivationChangeList.Append(a);
    UpdateActiveLists();
    EXPECT_EQ(Active(), (std::vector<CInstance*>{b, a})) << "filed back by depth";
    EXPECT_EQ(m_room.inactive.count, 0);
    EXPECT_EQ(type->allInstances.Count(), 2);
}

TEST_F(DeferredListsTest, ChangedInstanceJoinsItsNewObjectsListsOnlyAfterTheUpdate)
{
    CObjectType* from = AddNamedType(0, "oFrom");
    CObjectType* to = AddNamedType(1, "oTo");
    CInstance* in = AtDepth(0, 0);
    // ChangeObject queues the instance itself, so nothing is appended here.
    in->ChangeObject(1);
    EXPECT_EQ(to->allInstances.Count(), 0);
    EXPECT_EQ(from->allInstances.Count(), 1);
    UpdateActiveLists();
    EXPECT_EQ(to->allInstances.Count(), 1);
    EXPECT_EQ(from->allInstances.Count(), 0);
    EXPECT_EQ(in->earlierObjectType, nullptr);
    EXPECT_EQ(ChangedInstancesList.Count(), 0);
    EXPECT_EQ(Active(), std::vector<CInstance*>{in});
}

TEST_F(DeferredListsTest, VersionOneDepthChangeResortsKeepingFilingOrder)
{
    AddNamedType(0, "oThing");
    CInstance* a = AtDepth(0, 1);
    CInstance* b = AtDepth(0, 2);
    CInstance* c = AtDepth(0, 3);
    CInstance* d = AtDepth(0, 4);
    // d and then a move to depth 2: they file after b, in the order of the changes.
    d->depth = 2;
    DepthChangeList.Append(d);
    a->depth = 2;
    DepthChangeList.Append(a);
    // Taking out d and a leaves b at 2 and c at 3. d is filed first, behind b, then a behind d,
    // which gives b, d, a, c.
    UpdateActiveLists();
    EXPECT_EQ(Active(), (std::vector<CInstance*>{b, d, a, c}));
    EXPECT_EQ(m_room.active.count, 4);
    EXPECT_EQ(DepthChangeList.Count(), 0);
}

TEST_F(DeferredListsTest, VersionTwoDepthChangeGoesToTheLayersAndParticlesAreRefiled)
{
    // Static, so that the hooks can reach them without a capture; cleared first because they keep
    // their contents if the test is repeated.
    static std::vector<CInstance*> refiled;
    static std::vector<int32_t> systems;
    refiled.clear();
    systems.clear();
    WorldHooks.layerRefileForDepth = [](CInstance* in) { refiled.push_back(in); };
    WorldHooks.particleSystemRefile = [](int32_t system) { systems.push_back(system); };
    Format2Game = true;
    AddNamedType(0, "oThing");
    CInstance* a = AtDepth(0, 1);
    CInstance* b = AtDepth(0, 2);
    // b drops from 2 to 0, below a's 1, so a re-sort of the room's list would show as b, a.
    b->depth = 0;
    DepthChangeList.Append(b);
    DeferredLists_QueueParticleDepth(4);
    // The same system queued twice is refiled twice: this queue does not drop repeats.
    DeferredLists_QueueParticleDepth(4);
    UpdateActiveLists();
    EXPECT_EQ(refiled, std::vector<CInstance*>{b});
    EXPECT_EQ(Active(), (std::vector<CInstance*>{a, b})) << "the room's list is left as it was";
    EXPECT_EQ(systems, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(DeferredLists_ParticleDepthCount(), 0);
}

} // namespace
