// Running rooms made from a packed fixture: instances from records (ids, creation
// order, scale and colour, the negative object), copies, ids of new instances, the
// sweep with a recording collision index, deletion leaving no entry anywhere.
#include "data/DataTestSupport.h"

#include "CCode.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CompiledCode.h"
#include "EventDispatch.h"
#include "GameIds.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InterfaceHooks.h"
#include "ObjectRegistry.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "WorldHooks.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// What the recording hooks saw. Assigning a fresh IndexLog resets it, which the sweep test does
// just before sweeping.
struct IndexLog {
    std::set<CInstance*> removedSet;
    // Grows only when removedSet takes a new pointer, so it counts distinct instances and not
    // calls.
    int32_t removed = 0;
    int32_t drops = 0;
    int32_t rebuilds = 0;
    // True between a drop and the next rebuild; removals in that span are not counted, since there
    // is no index to take them from.
    bool dropped = false;
    // A vector and not a set, so an instance removed from its layer twice would show in the size.
    std::vector<CInstance*> layerRemoved;
};

IndexLog& Index()
{
    // The hook lambdas capture nothing and reach the log through this single static object, which
    // outlives each test and so is reset in SetUp.
    static IndexLog log;
    return log;
}

class RoomInstancesTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GlobalTables_Init();
        Index() = IndexLog{};
        // Both hook tables are blanked before being filled, so no hook set by an earlier test can
        // run here.
        InstanceServices = InstanceServiceHooks{};
        // Counted once per instance: taking an instance out twice is harmless.
        InstanceServices.treeRemove = [](CInstance* in) {
            if (!Index().dropped && Index().removedSet.insert(in).second)
                ++Index().removed;
        };
        WorldHooks = WorldHookTable{};
        WorldHooks.collisionIndexInUse = [] { return true; };
        WorldHooks.collisionIndexDrop = [] {
            ++Index().drops;
            Index().dropped = true;
        };
        WorldHooks.collisionIndexRebuild = [](CRoom*) {
            ++Index().rebuilds;
            Index().dropped = false;
        };
        RoomInstances_Install();
        m_compiled.codeCount = 4;
        CompiledCode_Install(&m_compiled);
        ASSERT_TRUE(Load(ReadBuiltFixture("world_rooms.win")));
        InterfaceHooks.layerRemoveInstance = [](CInstance* in) { Index().layerRemoved.push_back(in); };
    }

    void TearDown() override
    {
        // Deletes the rooms a test did not leave itself. This comes before the resources and
        // global tables are freed, because running rooms hold instances that point at object
        // types.
        for (CRoom* room : m_running)
            RoomRun_Delete(room);
        // Both globals pointed at a room that has just been deleted.
        Runner.currentRoom = nullptr;
        CurrentRoomInstances = nullptr;
        Resources_FreeAll();
        RoomInstances_Remove();
        WorldHooks = WorldHookTable{};
        InstanceServices = InstanceServiceHooks{};
        DestroyedInstanceCount = 0;
        FreeAllInstances();
        GlobalTables_Free();
        GameDataTest::TearDown();
    }

    // A running room made from the resource, as the room start makes it.
    CRoom* Enter(int32_t index)
    {
        auto* room = new CRoom();
        // The last argument is true for a room built from a resource; the copy test passes false,
        // where the source is itself a running room.
        room->Assign(Room_Data(index), false, true);
        m_running.push_back(room);
        // The room entered last becomes the current one, for both globals.
        Runner.currentRoom = room;
        CurrentRoomInstances = &room->instances;
        return room;
    }

    void Leave(CRoom* room)
    {
        // Taken off the list before deletion so TearDown does not delete it again. The room must
        // have come from Enter, as erasing a room that is not found is undefined.
        m_running.erase(std::find(m_running.begin(), m_running.end(), room));
        RoomRun_Delete(room);
    }

    static std::vector<int32_t> Ids(const InstanceList& list)
    {
        std::vector<int32_t> ids;
        for (CInstance* in = list.first; in; in = in->next)
            ids.push_back(in->id);
        return ids;
    }

    static std::vector<int32_t> Order(const CRoom* room)
    {
        int32_t count = 0;
        const int32_t* order = RoomRun_CreationOrder(room, &count);
        // Copies the order out, so the result stays usable after the room changes or is deleted.
        return std::vector<int32_t>(order, order + count);
    }

    CompiledCodeDescriptor m_compiled{};
    std::vector<CRoom*> m_running;
};

TEST_F(RoomInstancesTest, FreshRoomDefaults)
{
    CRoom room;
    EXPECT_EQ(room.width, 640);
    EXPECT_EQ(room.height, 480);
    EXPECT_EQ(room.speed, 30);
    EXPECT_EQ(room.colour, 0xC0C0C0u);
    EXPECT_TRUE(room.showColour);
    EXPECT_FALSE(room.viewsEnabled);
    for (const RoomView& view : room.views) {
        EXPECT_EQ(view.viewWidth, 640.0f);
        EXPECT_EQ(view.viewHeight, 480.0f);
        EXPECT_EQ(view.portWidth, 640);
        EXPECT_EQ(view.borderH, 32);
        EXPECT_EQ(view.borderV, 32);
        EXPECT_EQ(view.speedH, -1);
        EXPECT_EQ(view.speedV, -1);
    }
}

TEST_F(RoomInstancesTest, RecordsBecomeInstancesWithTheirIdsEveryTime)
{
    // The second pass enters the same resource again and must see identical ids and counters,
    // which fails if the first pass left an id registered or used one up.
    for (int pass = 0; pass < 2; ++pass) {
        CRoom* room = Enter(0);
        EXPECT_EQ(Order(room), (std::vector<int32_t>{100003, 100001, 100004})) << "record order, pass " << pass;
        EXPECT_EQ(room->instances.active.count, 3) << "the record with a negative object makes nothing";
        // The id missing from the creation order must be absent from the id table too.
        EXPECT_EQ(GetInstanceById(100002), nullptr);
        CInstance* mover = GetInstanceById(100001);
        ASSERT_NE(mover, nullptr);
        EXPECT_EQ(mover->imageAlpha, 128.0f / 255.0f);
        EXPECT_EQ(mover->imageBlend, 0xFFFFFFu);
        EXPECT_EQ(mover->imageXScale, 2.0f);
        // A scale of 2 clears the flag, while the block below keeps it.
        EXPECT_FALSE(mover->instanceFlags & kInstanceUntransformed);
        EXPECT_NE(mover->preCreationCode, 0) << "code words are code-table positions";
        CInstance* block = GetInstanceById(100003);
        EXPECT_TRUE(block->instanceFlags & kInstanceUntransformed);
        EXPECT_EQ(block->depth, 10.0f);
        EXPECT_EQ(GetInstanceById(100004)->imageAngle, 90.0f);
        // Still the starting value on both passes, so the next instance created would get 100501.
        EXPECT_EQ(InstanceIdCounter, 100500) << "record instances take no new id";
        EXPECT_EQ(room->tileCount, 2);
        EXPECT_EQ(room->tiles[1].id, 10000002);
        EXPECT_EQ(TileIdCounter, 10000500) << "entering consumes no tile id";
        Leave(room);
        EXPECT_EQ(GetInstanceById(100001), nullptr);
    }
}

TEST_F(RoomInstancesTest, RoomSettingsFromTheRecords)
{
    // These are the loaded resources themselves; no room is entered, so the values are set by
    // loading alone.
    const CRoom* old = Room_Data(0);
    // A 16 by 8 image stretched over a 320 by 240 room gives scales of 20 and 30.
    EXPECT_EQ(old->backgrounds[0].xscale, 320.0f / 16.0f) << "stretched to the room";
    EXPECT_EQ(old->backgrounds[0].yscale, 240.0f / 8.0f);
    EXPECT_EQ(old->views[0].object, 1);
    EXPECT_EQ(old->recordVersion, 1);
    const CRoom* physics = Room_Data(1);
    EXPECT_TRUE(physics->physicsEnabled);
    // The fraction is cut, not rounded, as rounding 9.8 would give 10.
    EXPECT_EQ(physics->gravityY, 9) << "9.8 in the record is stored as 9";
    EXPECT_EQ(Room_Data(2)->recordVersion, 2);
}

TEST_F(RoomInstancesTest, CopiesOfARunningRoomKeepIdsAndLists)
{
    CRoom* room = Enter(0);
    CInstance* keeper = GetInstanceById(100004);
    // Deactivation takes three steps: set the state, record the instance in ActivationChangeList,
    // then let RoomRun_UpdateActive move it to the inactive list. Clearing the change list is left
    // to the caller.
    keeper->SetDeactivated(true);
    ActivationChangeList.Append(keeper);
    RoomRun_UpdateActive(room);
    ActivationChangeList.Clear();
    // A local, so it is destroyed at the end of the test body, before TearDown deletes the room it
    // was copied from.
    CRoom copy;
    copy.Assign(room, false, false);
    EXPECT_EQ(Ids(copy.instances.active), Ids(room->instances.active));
    EXPECT_EQ(Ids(copy.instances.inactive), std::vector<int32_t>{100004});
    // Two entries: the instance in the running room and its copy, which has the same id.
    EXPECT_EQ(copy.instances.active.first->objectType->ownInstances.Count(), 2)
        << "an active copy joins its object's lists";
}

TEST_F(RoomInstancesTest, NewInstancesTakeConsecutiveIdsAfterTheHeaders)
{
    CRoom* room = Enter(2);
    CInstance* a = RoomRun_CreateInstance(room, 1, 1, 0);
    CInstance* b = RoomRun_CreateInstanceAtDepth(room, 2, 2, -7.0f, 1);
    EXPECT_EQ(a->id, 100501);
    EXPECT_EQ(b->id, 100502);
    EXPECT_EQ(b->depth, -7.0f);
    // b was created second yet heads the list, so the active list does not follow creation order.
    EXPECT_EQ(room->instances.active.first, b) << "filed by depth";
    EXPECT_EQ(GetInstanceById(100502), b);
    EXPECT_EQ(RoomRun_CreateInstanceOnLayer(room, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(RoomRun_CreateInstance(room, 0, 0, 0)->id, 100503) << "a null layer took no id";
}

TEST_F(RoomInstancesTest, FiledMarkIsInheritedFromAnAncestor)
{
    CRoom* room = Enter(2);
    // Type 0 carries the collision flag and type 1 has its own interest bits cleared, so a filed
    // mark on type 1 has to come through its ancestor.
    ObjectType_Find(0)->flags |= kObjectTypeHasCollisionEvents;
    ObjectType_Find(1)->flags &= ~kObjectTypeCollisionInterest;
    // Creating an instance is what sets the mark; type 2 gets no instance here and stays unmarked.
    RoomRun_CreateInstance(room, 0, 0, 1);
    EXPECT_TRUE(ObjectType_Find(1)->flags & kObjectTypeFiled);
    EXPECT_FALSE(ObjectType_Find(2)->flags & kObjectTypeFiled);
}

// Destroys count new instances and sweeps.
struct SweepRow {
    int32_t destroyed;
    // Equals destroyed while the index is kept, and 0 once it is dropped, because the log ignores
    // removals from a dropped index.
    int32_t removedOneByOne;
    int32_t drops;
};

TEST_F(RoomInstancesTest, SweepDropsTheIndexOnlyAboveTwoHundredFifty)
{
    // The two rows sit on either side of the limit: 250 are still removed singly, 251 cause one
    // drop and one rebuild.
    for (const SweepRow& row : {SweepRow{250, 250, 0}, SweepRow{251, 0, 1}}) {
        CRoom* room = Enter(2);
        std::vector<CInstance*> made;
        for (int32_t i = 0; i < row.destroyed + 5; ++i)
            made.push_back(RoomRun_CreateInstance(room, 0, 0, 0));
        // Kept now because the sweep deletes made[0], after which its id can no longer be read
        // from it.
        const int32_t firstId = made[0]->id;
        for (int32_t i = 0; i < row.destroyed; ++i) {
            // Destroys by hand: the mark is what the sweep looks for, and the entry in
            // DepthChangeList checks that no pointer to a deleted instance stays there.
            made[static_cast<size_t>(i)]->instanceFlags |= kInstanceMarked;
            DepthChangeList.Append(made[static_cast<size_t>(i)]);
        }
        // Setting the flag directly does not raise this count, so it is set to match the number
        // marked.
        DestroyedInstanceCount = row.destroyed;
        // Reset after the creations, so that only hook calls made by the sweep are logged.
        Index() = IndexLog{};
        RoomRun_Sweep(room);
        EXPECT_EQ(Index().removed, row.removedOneByOne) << row.destroyed;
        EXPECT_EQ(Index().drops, row.drops) << row.destroyed;
        EXPECT_EQ(Index().rebuilds, row.drops) << row.destroyed;
        EXPECT_EQ(static_cast<int32_t>(Index().layerRemoved.size()), row.destroyed) << "each left its layer";
        // Five unmarked instances, plus the one that room 2 brings from its own record.
        EXPECT_EQ(room->instances.active.count, 6);
        EXPECT_EQ(DepthChangeList.Count(), 0);
        EXPECT_EQ(DestroyedInstanceCount, 0);
        EXPECT_EQ(GetInstanceById(firstId), nullptr) << "out of the id table";
        Leave(room);
    }
}

TEST_F(RoomInstancesTest, DestroyedAndDeactivatedSurvivesTheSweepUntilActive)
{
    CRoom* room = Enter(2);
    CInstance* in = RoomRun_CreateInstance(room, 0, 0, 0);
    const int32_t id = in->id;
    // Marked first and then moved to the inactive list, so it is both destroyed and deactivated
    // when the first sweep runs.
    in->instanceFlags |= kInstanceMarked;
    in->SetDeactivated(true);
    ActivationChangeList.Append(in);
    RoomRun_UpdateActive(room);
    ActivationChangeList.Clear();
    DestroyedInstanceCount = 1;
    RoomRun_Sweep(room);
    EXPECT_EQ(GetInstanceById(id), in) << "the sweep walks the active list only";
    in->SetDeactivated(false);
    ActivationChangeList.Append(in); // as the built-ins record it
    RoomRun_UpdateActive(room);
    ActivationChangeList.Clear();
    // Set again because a sweep leaves the count at zero.
    DestroyedInstanceCount = 1;
    RoomRun_Sweep(room);
    EXPECT_EQ(GetInstanceById(id), nullptr);
}

TEST_F(RoomInstancesTest, CleanUpOfPersistentInstancesAndOfADeletedVersionTwoRoom)
{
    // Version-2 games only: give the types a Clean Up event that counts.
    static std::vector<int32_t> cleaned;
    // The vector is static so the handler can use it without a capture; it therefore has to be
    // emptied at the start and between the stages.
    cleaned.clear();
    static CompiledCodeEntry entry{"clean", {nullptr}};
    entry.event = [](CInstance* self, CInstance*) { cleaned.push_back(self->id); };
    // The handler is reached in steps: the object event points at this code unit, the unit at the
    // compiled entry, and the entry at the lambda that records the id.
    CCode unit(-1, 0);
    unit.compiledEntry = &entry;
    ObjectEvent event{&unit, 0};
    for (int32_t type : {0, 2})
        ObjectType_Find(type)->events.Insert(EventKey_Make(kEventCleanUp, 0), &event);
    CRoom* room = Enter(0);
    RoomRun_CleanUpPersistent(room, {});
    // Only 100004 is persistent in room 0, so the other instances are not recorded.
    EXPECT_EQ(cleaned, std::vector<int32_t>{100004});
    cleaned.clear();
    Leave(room);
    EXPECT_TRUE(cleaned.empty()) << "version-1 games run no Clean Up when a room goes";
    Format2Game = true;
    room = Enter(0);
    // Of the instances whose types have the handler, 100003 is now marked and 100004 is
    // persistent, so neither may run it.
    GetInstanceById(100003)->instanceFlags |= kInstanceMarked;
    Leave(room);
    Format2Game = false;
    EXPECT_TRUE(cleaned.empty()) << "marked and persistent instances are left out";
    // Room 2 supplies the opposite case: 100010 is neither marked nor persistent, so deleting the
    // room runs its Clean Up once.
    room = Enter(2);
    Format2Game = true;
    Leave(room);
    Format2Game = false;
    EXPECT_EQ(cleaned, std::vector<int32_t>{100010});
    // Takes the handlers out while unit and event, locals of this test, still exist, so none is
    // left on the types when TearDown frees them.
    for (int32_t type : {0, 2})
        ObjectType_Find(type)->events.RemoveAt(ObjectType_Find(type)->events.Find(EventKey_Make(kEventCleanUp, 0)));
}

} // namespace
