// The game group called through the built-in table, in a room of box-sprite
// instances: finding and counting, destroying and copying, activation and regions,
// room navigation, game end, placement and distances, the list queries, sleep's
// duration and move_random; and the geometry tests against single-precision answers
// computed in Python (make_geometry_cases.py beside this file, output in data/).
#include "WorldTestSupport.h"
#include "BuiltinCallSupport.h"

#include "BuiltinCall.h"
#include "CDS_List.h"
#include "CodeFunction.h"
#include "CollisionIndex.h"
#include "CompiledCode.h"
#include "DataStructures.h"
#include "DsSlots.h"
#include "DeferredLists.h"
#include "EventDispatch.h"
#include "GameBuiltins.h"
#include "GameData.h"
#include "GlobalTables.h"
#include "MiscBuiltins.h"
#include "ObjectAlloc.h"
#include "ObjectBuiltins.h"
#include "ObjectInstanceWalk.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "ResourceBuiltins.h"
#include "Random.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RoomOrder.h"
#include "RoomRegistry.h"
#include "WithIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using insttest::BoxSprite;
using insttest::Sprites;

using worldtest::Arg;

// Calls the game built-ins by name against a small room of 16-pixel boxes and checks their
// answers, the state they leave and, for instance_find, how many list steps they take. NewType and
// Put build the object tree and its instances, and Call and Number send arguments through the
// built-in table. Several tests compare an answer with a walk made at that moment. The world is
// held in globals such as Runner, CurrentRoomInstances and ActivationChangeList, so TearDown
// clears them and tests restore what else they change. The GeometryBuiltins tests need no room and
// register the functions themselves.
class GameBuiltins : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        CollisionIndex_Install();
        CollisionOptions.collisionTree = true;
        m_roomRecord.width = 320;
        m_roomRecord.height = 240;
        Runner.currentRoom = &m_roomRecord;
        // One room: what the built-ins make, sweep and walk over all is the scene's.
        CurrentRoomInstances = &m_roomRecord.instances;
        // The box edges are inclusive: 0 to 15 covers 16 pixels, which is why the sprite's width
        // and height are 16 and not 15.
        CollisionSprite square = BoxSprite(0, 0, 15, 15);
        square.width = square.height = 16;
        // Put gives its instances sprite index 1, so this slot decides the box of nearly
        // everything in the room.
        Sprites()[1] = square;
        // Empties the function table first, so that the lookups by name find what is registered
        // below and nothing left by an earlier test.
        Code_Function_Free();
        DataStructures_Install();
        RegisterGameBuiltins();
        RegisterDsBuiltins();
        ErrorState.exitCode = 0;
    }

    void TearDown() override
    {
        DataStructures_Remove();
        Code_Function_Free();
        GameBuiltins_Free();
        CollisionIndex_Remove();
        ObjectLists_Free();
        // The list refers to instances by pointer, so it must not carry entries of this scene into
        // the next one.
        ActivationChangeList.Clear();
        ErrorState.exitCode = 0;
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
        // Blanked once the scene is down, so that the room record, destroyed later with the
        // fixture, holds no instances.
        m_roomRecord.instances = RoomInstanceLists{};
    }

    // Links a new type to its parent in both directions by hand: the pointer and index upwards,
    // the children table downwards. This is enough because the type has no instances yet;
    // Object_SetParent is what the tests use to move a type that already has some.
    CObjectType* NewType(CObjectType* parent = nullptr)
    {
        CObjectType* type = ObjectType_Find(Object_Add());
        if (parent) {
            type->parent = parent;
            type->parentIndex = parent->objectIndex;
            parent->children.Insert(type->objectIndex, type);
        }
        return type;
    }

    // Makes an instance, lists it as active and files it in the collision tree. The tree insertion
    // comes last because the box depends on sprite and position: Put(type, 40, 0) covers 40 to 55
    // across and 0 to 15 down. The previous position is set too, so the instance does not look as
    // if it had just moved from the origin.
    CInstance* Put(CObjectType* type, float x, float y, bool solid = false)
    {
        CInstance* instance = Make(0, 0, type->objectIndex);
        instance->instanceFlags |= solid ? kInstanceSolid : 0;
        InstanceList_Append(&m_roomRecord.instances.active, instance);
        instance->SetSpriteIndex(1);
        instance->SetPosition(x, y);
        instance->xprevious = x;
        instance->yprevious = y;
        CollisionTree_Insert(instance);
        return instance;
    }

    static ScriptValue Call(const char* name, CInstance* self, std::vector<Arg> arguments = {})
    {
        return worldtest::CallBuiltin(name, self, std::move(arguments));
    }

    static double Number(const char* name, CInstance* self, std::vector<Arg> arguments = {})
    {
        return worldtest::CallNumber(name, self, std::move(arguments));
    }

    // Counts destroyed instances that the sweep has yet to take. It looks at the active list
    // alone, so a destroyed instance in the deactivated list is not counted.
    int MarkedInRoom() const
    {
        int marked = 0;
        for (const CInstance* in = m_roomRecord.instances.active.first; in; in = in->next)
            marked += in->IsMarked() ? 1 : 0;
        return marked;
    }

    CRoom m_roomRecord;
};

TEST_F(GameBuiltins, FindingCountingAndDestroying)
{
    CObjectType* type = NewType();
    CInstance* asleep = Put(type, 0, 0);
    CInstance* awake = Put(type, 50, 0);
    // Sets the flag without queueing the instance, which leaves it in the active list. The
    // built-ins below therefore have to skip it by its flag and cannot rely on the list it is in.
    asleep->SetDeactivated(true);
    const double object = type->objectIndex;
    // A negative n answers noone (-4), just as an n past the end does two lines further down.
    EXPECT_EQ(Number("instance_find", awake, {object, -1}), -4);
    EXPECT_EQ(Number("instance_find", awake, {object, 0}), awake->id) << "the deactivated one is skipped";
    EXPECT_EQ(Number("instance_find", awake, {object, 1}), -4);
    EXPECT_EQ(Number("instance_exists", awake, {static_cast<double>(asleep->id)}), 0);
    EXPECT_EQ(Number("instance_exists", awake, {static_cast<double>(awake->id)}), 1);
    EXPECT_EQ(Number("instance_number", awake, {object}), 1);
    // Here -1 means self, so a live caller counts as one. The same call after its destruction
    // gives 0.
    EXPECT_EQ(Number("instance_number", awake, {-1}), 1);

    // instance_destroy(id, false) runs only Clean Up; instance_destroy() destroys self
    // with its Destroy event.
    std::vector<std::string> events;
    // Both handlers write the id along with the event, so the comparisons check which instance ran
    // what and in which order.
    Define(type, kEventDestroy, 0, [&](CInstance* self, CInstance*) { events.push_back("destroy " + std::to_string(self->id)); });
    Define(type, kEventCleanUp, 0, [&](CInstance* self, CInstance*) { events.push_back("clean " + std::to_string(self->id)); });
    CInstance* quiet = Put(type, 100, 0);
    Call("instance_destroy", awake, {static_cast<double>(quiet->id), 0});
    EXPECT_TRUE(quiet->IsMarked());
    EXPECT_EQ(events, std::vector<std::string>{"clean " + std::to_string(quiet->id)});
    events.clear();
    Call("instance_destroy", awake);
    EXPECT_TRUE(awake->IsMarked());
    EXPECT_EQ(events, (std::vector<std::string>{"destroy " + std::to_string(awake->id),
                                                "clean " + std::to_string(awake->id)}));
    EXPECT_EQ(Number("instance_number", awake, {-1}), 0) << "inside a destroyed instance";
    events.clear();
    // The instance is already marked, so a second destroy must run neither event again.
    InstanceDestroy_Direct(awake, awake, 0, nullptr);
    EXPECT_TRUE(events.empty()) << "destroyed once";
}

// Until the lists are updated, an instance deactivated and activated again within
// one step waits in the activation list; it still counts once.
TEST_F(GameBuiltins, DeactivatingAndActivatingInOneStepCountsEachInstanceOnce)
{
    CObjectType* wall = NewType();
    CObjectType* other = NewType();
    CInstance* walls[] = {Put(wall, 0, 0), Put(wall, 40, 0)};
    CInstance* self = Put(other, 80, 0);
    const double object = wall->objectIndex;
    // Three rounds, because a count that took waiting entries as well as listed ones would grow
    // with each round. The total over all stays 3: two walls and self.
    for (int round = 1; round <= 3; ++round) {
        Call("instance_deactivate_object", self, {object});
        EXPECT_EQ(Number("instance_number", self, {object}), 0) << "round " << round;
        Call("instance_activate_object", self, {object});
        EXPECT_EQ(Number("instance_number", self, {object}), 2) << "round " << round;
        EXPECT_EQ(Number("instance_number", self, {-3}), 3) << "round " << round;
    }
    // An update in between would have put them in the deactivated list.
    for (CInstance* instance : walls) {
        // Guards the premise of the counts above. If something had updated the lists on the way,
        // the instances would no longer have been waiting and the rounds would have shown nothing.
        EXPECT_EQ(instance->listedIn, &m_roomRecord.instances.active) << "the lists were not updated in between";
        EXPECT_TRUE(ActivationChangeList.Contains(instance));
    }
}

TEST_F(GameBuiltins, CreatingAndCopying)
{
    CObjectType* type = NewType();
    int creates = 0;
    Define(type, kEventCreate, 0, [&](CInstance*, CInstance*) { ++creates; });
    // The arguments are x, y, depth and object. The answer is an id, which is looked up again to
    // reach the instance itself.
    const double made = Number("instance_create_depth", nullptr, {10, 20, 5, static_cast<double>(type->objectIndex)});
    CInstance* instance = GetInstanceById(static_cast<int32_t>(made));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->depth, 5.0f);
    EXPECT_EQ(instance->x, 10.0f);
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(Number("instance_create_depth", nullptr, {0, 0, 0, 999}), -1) << "missing object";
    // The missing object raised a runtime error, so its state is cleared before the next call is
    // judged.
    RuntimeError_ResetState();
    EXPECT_EQ(Number("instance_create_layer", nullptr, {0, 0, 7, static_cast<double>(type->objectIndex)}), -4)
        << "missing layer";

    // Gives the original a speed that a newly created instance would not have, so that finding 3
    // in the copy proves the fields were copied.
    instance->SetHSpeed(3);
    const double copied = Number("instance_copy", instance, {0});
    CInstance* copy = GetInstanceById(static_cast<int32_t>(copied));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, instance);
    EXPECT_EQ(copy->hspeed, 3.0f);
    EXPECT_EQ(copy->x, 10.0f);
    EXPECT_EQ(creates, 1) << "instance_copy(false) performs no event";
    // With a true argument the copy performs its Create event, which takes the counter from 1 to
    // 2.
    Number("instance_copy", instance, {1});
    EXPECT_EQ(creates, 2);
}

TEST_F(GameBuiltins, ActivationAndRegions)
{
    CObjectType* type = NewType();
    CInstance* self = Put(type, 0, 0);      // inside the region
    CInstance* edge = Put(type, 32, 10);    // box 32..47 shares the region's right edge
    CInstance* outside = Put(type, 33, 10); // box starts past it
    // instance_deactivate_region(0, 0, 32, 32, inside, notme).
    Call("instance_deactivate_region", self, {0, 0, 32, 32, 1, 1});
    EXPECT_FALSE(self->IsDeactivated()) << "not me";
    EXPECT_TRUE(edge->IsDeactivated()) << "an edge-sharing box counts as inside";
    EXPECT_FALSE(outside->IsDeactivated());
    // The built-ins change the flag at once, while the lists follow only here. The checks above
    // read the flag, so they hold before the update as well.
    UpdateActiveLists();

    Call("instance_activate_region", self, {0, 0, 32, 32, 1});
    EXPECT_FALSE(edge->IsDeactivated());
    UpdateActiveLists();

    // Nothing changes, then deactivate_all still takes every live instance.
    Call("instance_deactivate_region", self, {1000, 1000, 1, 1, 1, 0});
    EXPECT_FALSE(edge->IsDeactivated());
    Call("instance_deactivate_all", self, {1});
    EXPECT_FALSE(self->IsDeactivated());
    EXPECT_TRUE(edge->IsDeactivated());
    EXPECT_TRUE(outside->IsDeactivated());
    UpdateActiveLists();
    // Waking by id must leave the others asleep: outside comes back and edge does not.
    Call("instance_activate_object", self, {static_cast<double>(outside->id)});
    EXPECT_FALSE(outside->IsDeactivated());
    EXPECT_TRUE(edge->IsDeactivated());
    Call("instance_activate_all", self);
    EXPECT_FALSE(edge->IsDeactivated());
    UpdateActiveLists();

    Call("instance_deactivate_object", self, {static_cast<double>(type->objectIndex)});
    EXPECT_TRUE(self->IsDeactivated());
    EXPECT_TRUE(outside->IsDeactivated());
    // The type has three instances and each was put to sleep, so at least three entries must be
    // waiting for the update.
    EXPECT_GE(ActivationChangeList.Count(), 3);
    UpdateActiveLists();
    // Called with no self at all: an object argument needs no caller to be resolved.
    Call("instance_activate_object", nullptr, {static_cast<double>(type->objectIndex)});
    EXPECT_FALSE(self->IsDeactivated());
    EXPECT_FALSE(outside->IsDeactivated());
    UpdateActiveLists();

    // An instance without sprite or mask is a point at its position.
    CInstance* point = Put(type, 40, 40);
    point->SetSpriteIndex(-1);
    point->SetDeactivated(true);
    // SetDeactivated only sets the flag, so the instance is queued by hand for the update that
    // follows to move it between the lists.
    ActivationChangeList.Append(point);
    UpdateActiveLists();
    // The point is at (40, 40). A region reaching 39 misses it by one pixel, and the next one
    // reaching 40 takes it, since the far edge belongs to the region.
    Call("instance_activate_region", self, {0, 0, 39, 39, 1});
    EXPECT_TRUE(point->IsDeactivated());
    Call("instance_activate_region", self, {0, 0, 40, 40, 1});
    EXPECT_FALSE(point->IsDeactivated());
}

TEST_F(GameBuiltins, RoomNavigationAndGameEnd)
{
    Room_Init();
    for (int i = 0; i < 3; ++i)
        Room_Add();
    // The order is 2, 0, 1: navigation follows it, not the room indices.
    RoomOrder_Resize(3);
    RoomOrder.rooms[0] = 2;
    RoomOrder.rooms[1] = 0;
    RoomOrder.rooms[2] = 1;
    EXPECT_EQ(Number("room_next", nullptr, {1}), -1) << "the last room";
    EXPECT_EQ(Number("room_previous", nullptr, {2}), -1) << "the first room";
    EXPECT_EQ(Number("room_next", nullptr, {2}), 0);
    EXPECT_EQ(Number("room_next", nullptr, {0}), 1);
    EXPECT_EQ(Number("room_previous", nullptr, {1}), 0);
    // Room 9 does not appear in the order, so it has no neighbour. The answer is the same -1 as at
    // either end.
    EXPECT_EQ(Number("room_next", nullptr, {9}), -1) << "no such room";
    EXPECT_EQ(Number("room_previous", nullptr, {-1}), -1);

    // The current room is a global that the scene shares, so it is kept here and put back once
    // navigation has been checked.
    const int32_t current = CurrentRoomIndex;
    // Room 2 comes first in the order, so the next one is 0. Below, room 1 is last and its
    // previous room is also 0, which shows both directions following the order.
    CurrentRoomIndex = 2;
    Call("room_goto_next", nullptr);
    EXPECT_EQ(PendingRoomChange, 0);
    CurrentRoomIndex = 1;
    Call("room_goto_previous", nullptr);
    EXPECT_EQ(PendingRoomChange, 0);
    // The current room is still 1, so a restart asks for room 1 again.
    Call("room_restart", nullptr);
    EXPECT_EQ(PendingRoomChange, 1);
    Call("room_goto", nullptr, {2});
    EXPECT_EQ(PendingRoomChange, 2);
    CurrentRoomIndex = 0;
    RoomGotoNext_Direct();
    EXPECT_EQ(PendingRoomChange, 1);
    CurrentRoomIndex = current;
    PendingRoomChange = kRoomChangeNone;
    EXPECT_EQ(Number("transition_define", nullptr, {0, 0}), -1);
    EXPECT_EQ(Number("transition_exists", nullptr, {0}), -1);

    // game_end(3) runs the game-end list once; a game_end inside it only stores the code.
    static int ran = 0;
    // The counter is static so that the captureless handler can reach it. A static outlives the
    // test body, so a repeated run has to start it from zero.
    ran = 0;
    // While the game-end list runs, this handler calls game_end itself with 7. That nested call
    // must store its code without starting the list again, or the handler would recurse.
    CompiledCodeEntry code[1] = {{"game_end_code", {[](CInstance*, CInstance*) {
                                      ++ran;
                                      Arg seven(7);
                                      ScriptValue* values[] = {&seven.v};
                                      GameEnd_Direct(1, values);
                                  }}}};
    CompiledCodeDescriptor descriptor{};
    descriptor.codeCount = 1;
    descriptor.code = code;
    CompiledCode_Install(&descriptor);
    const uint8_t entries[4] = {0, 0, 0, 0};
    GameEndCodeList = CodeIndexList{1, entries};
    Call("game_end", nullptr, {3});
    EXPECT_EQ(ran, 1);
    // The outer call passed 3, yet 7 remains. The outer code must therefore not be written after
    // the list has run.
    EXPECT_EQ(ErrorState.exitCode, 7) << "the inner game_end stores its code";
    EXPECT_EQ(PendingRoomChange, kRoomChangeEndGame);
    // The game end is already pending, so a second call must not run the list again, and ran stays
    // at 1.
    Call("game_end", nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ErrorState.exitCode, 7) << "no argument: the code stays";
    // The list and the descriptor point at arrays on this function's stack, so both are taken out
    // before the test returns.
    GameEndCodeList = CodeIndexList{};
    CompiledCode_Install(nullptr);
    PendingRoomChange = kRoomChangeNone;
    Call("game_restart", nullptr);
    EXPECT_EQ(PendingRoomChange, kRoomChangeRestart);
    PendingRoomChange = kRoomChangeNone;
    RoomOrder_Free();
    Room_Free();
}

// A type given a new parent takes its instances, and its descendants', made before
// the change, out of the old ancestors' walks and into the new ones' (after the
// parent's own, in the order they were made, before later ones); an ancestor on both
// chains keeps each of them once. Back again, the old parent has them.
TEST_F(GameBuiltins, ANewParentTakesTheInstancesMadeBefore)
{
    // Builds root above oldParent and parent, with type under oldParent and below under type.
    // Moving type to parent thus takes below along, while root remains an ancestor of both places.
    CObjectType* root = NewType();
    CObjectType* oldParent = NewType(root);
    CObjectType* parent = NewType(root);
    CObjectType* type = NewType(oldParent);
    CObjectType* below = NewType(type);
    CObjectType* probeType = NewType();
    CInstance* own = Put(parent, 0, 0);
    CInstance* early = Put(type, 40, 0);
    CInstance* earlyBelow = Put(below, 80, 0);
    CInstance* probe = Put(probeType, 200, 200);
    // Gathers ids in walking order, so that comparisons catch a wrong order as well as a missing
    // or doubled instance.
    const auto walk = [](const CObjectType* of) {
        std::vector<int32_t> ids;
        for (ObjectInstanceWalk w(of->objectIndex, false); CInstance* i = w.Current(); w.Next())
            ids.push_back(i->id);
        return ids;
    };
    // Searches a 4-pixel square well inside the box of an instance placed at x. For x = 40 it
    // covers 44 to 48, and since the boxes stand 40 apart no neighbour can answer.
    const auto at = [probe](float x, const CObjectType* of) {
        return Number("collision_rectangle", probe, {x + 4, 4, x + 8, 8, static_cast<double>(of->objectIndex), 0, 1});
    };
    // Asks the same through the probe's own box: moved to x + 4 it overlaps the instance at x and
    // ends well short of the next one.
    const auto meets = [probe](float x, const CObjectType* of) {
        return Number("place_meeting", probe, {x + 4, 4, static_cast<double>(of->objectIndex)});
    };

    Object_SetParent(type->objectIndex, parent->objectIndex);
    // Made after the move, so it must come behind the two that were carried over.
    CInstance* late = Put(type, 120, 0);
    const double p = parent->objectIndex;
    EXPECT_EQ(walk(parent), (std::vector<int32_t>{own->id, early->id, earlyBelow->id, late->id})) << "with (parent)";
    EXPECT_EQ(walk(oldParent), std::vector<int32_t>{}) << "with (old parent)";
    EXPECT_EQ(Number("instance_number", probe, {p}), 4);
    EXPECT_EQ(Number("instance_number", probe, {static_cast<double>(oldParent->objectIndex)}), 0);
    // Four are the parent's own, early, earlyBelow and late. Root lies above both the old and the
    // new parent, so a move that added without checking would count some twice.
    EXPECT_EQ(Number("instance_number", probe, {static_cast<double>(root->objectIndex)}), 4) << "once each";
    EXPECT_EQ(Number("instance_find", probe, {p, 1}), early->id);
    EXPECT_EQ(Number("instance_find", probe, {p, 2}), earlyBelow->id);
    EXPECT_EQ(Number("instance_find", probe, {p, 3}), late->id);
    EXPECT_EQ(at(40, parent), early->id);
    EXPECT_EQ(at(80, parent), earlyBelow->id);
    EXPECT_EQ(meets(40, parent), 1);
    EXPECT_EQ(at(40, oldParent), -4) << "not found under the old parent";
    EXPECT_EQ(meets(80, oldParent), 0);

    // The way back must carry late as well, though it was made under the other parent.
    Object_SetParent(type->objectIndex, oldParent->objectIndex);
    EXPECT_EQ(walk(parent), std::vector<int32_t>{own->id});
    EXPECT_EQ(walk(oldParent), (std::vector<int32_t>{early->id, earlyBelow->id, late->id}));
    EXPECT_EQ(at(120, oldParent), late->id);
    EXPECT_EQ(at(40, parent), -4);
    EXPECT_EQ(Number("instance_number", probe, {static_cast<double>(root->objectIndex)}), 4);

    // An index of -1 leaves the type without a parent. Root keeps only the instance of parent,
    // while type still walks its own and those of below.
    Object_SetParent(type->objectIndex, -1);
    EXPECT_EQ(walk(root), std::vector<int32_t>{own->id});
    EXPECT_EQ(walk(type), (std::vector<int32_t>{early->id, earlyBelow->id, late->id}));
}

// instance_find in a loop over n answers from the selection it kept after a second
// call, and each change between two calls that can change what the object selects
// makes it walk again: the answers always equal a fresh walk, and (in the test build,
// which counts each step) a loop over n walks the instances about once, not once
// per n.
TEST_F(GameBuiltins, InstanceFindInALoopKeepsItsSelectionUntilItChanges)
{
    CObjectType* parent = NewType();
    CObjectType* child = NewType(parent);
    CObjectType* other = NewType();
    CInstance* probe = Put(other, 0, 0);
    std::vector<CInstance*> made;
    // Alternates the two types, giving three of the parent and three of the child. The parent's
    // selection therefore has to join instances from two types.
    for (int i = 0; i < 6; ++i)
        made.push_back(Put(i % 2 ? child : parent, 20.0f * static_cast<float>(i), 0));
    const double p = parent->objectIndex;
    // The parent, another object and all, asked in turn in one loop (each keeps its
    // own selection), with instance_number of each.
    const std::vector<double> selectors = {p, static_cast<double>(other->objectIndex), -3};
    // The expected answer, walked afresh: for each selector its count, followed by the ids in
    // order. At the start the parent contributes 6 and then six ids.
    const auto fresh = [&]() {
        std::vector<double> ids;
        for (const double selector : selectors) {
            std::vector<double> of;
            for (WithIterator walk(static_cast<int32_t>(selector), probe, probe, false); CInstance* in = walk.Current();
                 walk.Next())
                if (!in->IsMarked() && !in->IsDeactivated())
                    of.push_back(in->id);
            ids.push_back(static_cast<double>(of.size()));
            ids.insert(ids.end(), of.begin(), of.end());
        }
        return ids;
    };
    // Asks n = 0 of every selector, then n = 1, and so on until each has answered -4. The
    // selectors thus interrupt one another at each step, and the result has the same layout as
    // fresh, so the two compare directly.
    const auto found = [&]() {
        std::vector<std::vector<double>> of(selectors.size());
        std::vector<bool> ended(selectors.size());
        for (int n = 0; std::find(ended.begin(), ended.end(), false) != ended.end(); ++n) {
            for (size_t s = 0; s < selectors.size(); ++s) {
                if (ended[s])
                    continue;
                const double id = Number("instance_find", probe, {selectors[s], static_cast<double>(n)});
                // A selector drops out at its first -4 and the longer ones go on. The object other
                // starts with just the probe, so it ends at n = 1.
                ended[s] = id == -4;
                if (!ended[s])
                    of[s].push_back(id);
            }
        }
        std::vector<double> ids;
        for (size_t s = 0; s < selectors.size(); ++s) {
            ids.push_back(Number("instance_number", probe, {selectors[s]}));
            ids.insert(ids.end(), of[s].begin(), of[s].end());
        }
        return ids;
    };
    // One named alteration of the world. The name goes into the failure trace, since the
    // comparisons themselves would not tell which step broke.
    struct Change {
        const char* what;
        std::function<void()> run;
    };
    // The steps run in this order on one world and build on each other: the sweep needs the
    // instances destroyed earlier, and the second change needs the first still waiting. Moving a
    // step can take away what a later one relies on.
    const std::vector<Change> changes = {
        {"a creation", [&] { made.push_back(Put(child, 200, 0)); }},
        {"a destroy with events", [&] { Call("instance_destroy", probe, {static_cast<double>(made[0]->id)}); }},
        {"a destroy without events", [&] { Call("instance_destroy", probe, {static_cast<double>(made[1]->id), 0}); }},
        {"a deactivation", [&] { Call("instance_deactivate_object", probe, {static_cast<double>(made[2]->id)}); }},
        {"the lists brought up to date", [&] { UpdateActiveLists(); }},
        {"an activation", [&] { Call("instance_activate_object", probe, {static_cast<double>(made[2]->id)}); }},
        {"a change out of the object", [&] { Call("instance_change", made[3], {static_cast<double>(other->objectIndex), 0}); }},
        {"a change into the object", [&] { Call("instance_change", probe, {p, 0}); }},
        // Still waiting in the object-change list: only its object moves.
        {"a changed instance changed again", [&] { Call("instance_change", probe, {static_cast<double>(other->objectIndex), 0}); }},
        {"and back", [&] { Call("instance_change", probe, {p, 0}); }},
        {"the lists again", [&] { UpdateActiveLists(); }},
        {"the sweep", [&] {
             // The assertion keeps the step from passing idly: with nothing marked, the sweep
             // would delete nothing and prove nothing.
             ASSERT_GT(MarkedInRoom(), 0);
             RoomRun_Sweep(Runner.currentRoom);
             EXPECT_EQ(MarkedInRoom(), 0);
         }},
        {"a parent change", [&] { Object_SetParent(child->objectIndex, -1); }},
        {"a parent set again", [&] { Object_SetParent(child->objectIndex, parent->objectIndex); }},
        {"a depth change", [&] { made.back()->depth = -50; }},
        {"a creation of another object", [&] { Put(other, 300, 0); }},
        {"a creation of a child", [&] { made.push_back(Put(child, 220, 0)); }},
        {"a found one destroyed", [&] {
             Call("instance_destroy", probe, {Number("instance_find", probe, {p, 1})});
         }},
        {"another object's destroyed", [&] {
             Call("instance_destroy", probe, {Number("instance_find", probe, {static_cast<double>(other->objectIndex), 1})});
         }},
        {"a destroy found over all", [&] {
             Call("instance_destroy", probe, {Number("instance_find", probe, {-3, 2}), 0});
         }},
        {"a found one put to sleep", [&] {
             Call("instance_deactivate_object", probe, {Number("instance_find", probe, {p, 1})});
         }},
        {"a found one put to sleep, then destroyed", [&] {
             CInstance* in = GetInstanceById(static_cast<int32_t>(Number("instance_find", probe, {p, 0})));
             Call("instance_deactivate_object", probe, {static_cast<double>(in->id)});
             Command_DestroyInstance(in);
         }},
        {"the lists brought up to date once more", [&] { UpdateActiveLists(); }},
        {"a found one changed", [&] {
             CInstance* in = GetInstanceById(static_cast<int32_t>(Number("instance_find", probe, {p, 1})));
             Call("instance_change", in, {static_cast<double>(other->objectIndex), 0});
         }},
        {"a found one changed back", [&] {
             CInstance* in = GetInstanceById(static_cast<int32_t>(Number("instance_find", probe, {static_cast<double>(other->objectIndex), 0})));
             Call("instance_change", in, {p, 0});
         }},
        {"a copy of a found one", [&] {
             CInstance* in = GetInstanceById(static_cast<int32_t>(Number("instance_find", probe, {p, 2})));
             Call("instance_copy", in, {0});
         }},
        {"a creation over all, below the rest", [&] {
             Call("instance_create_depth", probe, {5, 5, -10, static_cast<double>(other->objectIndex)});
         }},
        {"a creation over all, among the rest", [&] {
             Call("instance_create_depth", probe, {5, 5, 0, p});
         }},
        {"a destroy of the object", [&] { Call("instance_destroy", probe, {p}); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Twice, so that the second loop answers from what the first kept.
        EXPECT_EQ(found(), fresh());
        EXPECT_EQ(found(), fresh());
        change.run();
        // Asked straight after the change, with selections kept from before it. An answer from a
        // stale selection shows up here.
        EXPECT_EQ(found(), fresh());
    }

    // A loop over many: each n steps once, where a walk per n took n steps.
    for (int i = 0; i < 400; ++i)
        Put(parent, 1.0f * static_cast<float>(i), 100);
    const double count = Number("instance_number", probe, {p});
    // Set to zero after instance_number was asked, so only the loop below is counted.
    ListScanSteps = 0;
    for (int n = 0; n < static_cast<int>(count); ++n)
        ASSERT_NE(Number("instance_find", probe, {p, static_cast<double>(n)}), -4);
    // The allowance grows with the count, not with its square. For 400 instances it is 1,600
    // steps, where walking to each n would take about 80,200.
    EXPECT_LE(ListScanSteps, static_cast<int64_t>(4 * count)) << "steps over " << count << " instances";
}

// Loops over instance_find as games write them, each changing the world between its
// calls: every answer is a fresh walk's, and (counted in the test build) a loop walks
// its selections about once, not once per n. instance_number in the condition is
// asked each time round too.
TEST_F(GameBuiltins, InstanceFindLoopsThatDestroyCreateOrAlternateWalkAboutOnce)
{
    CObjectType* enemy = NewType();
    CObjectType* bullet = NewType();
    CObjectType* wall = NewType();
    // The herd is left alone by the first loops, so that the changing, copying and sleeping loops
    // begin with all 300 of it.
    CObjectType* herd = NewType(); // changed and copied, whole until then
    CInstance* probe = Put(NewType(), 0, 0);
    constexpr int kMany = 300;
    for (int i = 0; i < kMany; ++i) {
        Put(enemy, 1.0f * static_cast<float>(i), 100);
        Put(wall, 1.0f * static_cast<float>(i), 150);
        Put(herd, 1.0f * static_cast<float>(i), 200);
    }
    const double e = enemy->objectIndex;
    const double h = herd->objectIndex;
    const double w = wall->objectIndex;
    const double all = -3;
    int64_t walkSteps = 0;
    // Adds both counters, because a selection can be walked through the object's list or through
    // the active list, and either way costs steps.
    const auto counted = [] { return ListScanSteps + static_cast<int64_t>(CollisionActiveSteps); };
    // The oracle's own steps are not the loop's.
    const auto fresh = [&](double selector, int n) {
        // The walk made for comparison moves the same counters as the built-ins. The difference
        // before and after it is collected in walkSteps and taken off at the end.
        const int64_t before = counted();
        double id = -4;
        int live = 0;
        for (WithIterator walk(static_cast<int32_t>(selector), probe, probe, false); CInstance* in = walk.Current();
             walk.Next()) {
            // Counts only live instances and stops at the n-th, which is how instance_find numbers
            // them.
            if (!in->IsMarked() && !in->IsDeactivated() && live++ == n) {
                id = in->id;
                break;
            }
        }
        walkSteps += counted() - before;
        return id;
    };
    const auto number = [&](double selector) {
        const int64_t before = counted();
        int live = 0;
        for (WithIterator walk(static_cast<int32_t>(selector), probe, probe, false); CInstance* in = walk.Current();
             walk.Next())
            live += !in->IsMarked() && !in->IsDeactivated();
        walkSteps += counted() - before;
        // Asked after the comparison walk has been measured, so the steps of instance_number
        // itself remain charged to the loop.
        const double asked = Number("instance_number", probe, {selector});
        EXPECT_EQ(asked, live) << "instance_number " << selector;
        return asked;
    };
    const auto find = [&](double selector, int n) {
        const double id = Number("instance_find", probe, {selector, static_cast<double>(n)});
        EXPECT_EQ(id, fresh(selector, n)) << "instance_find " << selector << ", " << n;
        return id;
    };
    struct Loop {
        const char* what;
        std::function<void()> run;
    };
    // The loops share one world and run in this order, each starting from what the last one left
    // after the sweep and the list update.
    const std::vector<Loop> loops = {
        {"destroying the ones it finds spent", [&] {
             // The count is asked again on each pass while the destroys shrink it. The index still
             // advances, so the instance after a destroyed one moves down a place and is passed
             // over; the answers must follow that shift exactly.
             for (int i = 0; i < number(e); ++i) {
                 const double id = find(e, i);
                 if (static_cast<int64_t>(id) % 3 == 0)
                     Call("instance_destroy", probe, {id});
             }
         }},
        {"destroying one it found before", [&] {
             std::vector<double> ids;
             for (int i = 0; i < number(e); ++i) {
                 ids.push_back(find(e, i));
                 // Destroys an instance the loop has already passed: at i = 4 it is the one found
                 // at 2. Those behind it move down, so the next n means another instance than
                 // before.
                 if (i >= 2 && i % 4 == 0)
                     Call("instance_destroy", probe, {ids[static_cast<size_t>(i) - 2]});
             }
         }},
        {"making a bullet for each", [&] {
             for (int i = 0; i < number(e); ++i) {
                 find(e, i);
                 Call("instance_create_depth", probe, {0, 0, 0, static_cast<double>(bullet->objectIndex)});
             }
         }},
        {"over all", [&] {
             for (int i = 0; i < number(all); ++i)
                 find(all, i);
         }},
        {"destroying over all", [&] {
             for (int i = 0; i < number(all); ++i) {
                 const double id = find(all, i);
                 if (static_cast<int64_t>(id) % 5 == 0)
                     Call("instance_destroy", probe, {id, 0});
             }
         }},
        {"two objects in turn", [&] {
             // Keeps two selections in use at once. Keeping only the latest would force a new walk
             // on each call.
             for (int i = 0; i < number(e); ++i) {
                 find(e, i);
                 find(w, i);
             }
         }},
        {"changing what it finds", [&] {
             for (int i = 0; i < number(h); ++i) {
                 const double id = find(h, i);
                 if (i % 3 == 0)
                     Call("instance_change", GetInstanceById(static_cast<int32_t>(id)), {static_cast<double>(bullet->objectIndex), 0});
             }
         }},
        {"copying what it finds", [&] {
             // The number is taken once, so that the copies joining the herd do not prolong the
             // loop.
             const int n = static_cast<int>(number(h));
             for (int i = 0; i < n; ++i) {
                 const double id = find(h, i);
                 if (i % 3 == 0)
                     Call("instance_copy", GetInstanceById(static_cast<int32_t>(id)), {0});
             }
         }},
        {"putting every other one it finds to sleep", [&] {
             for (int i = 0; i < number(h); ++i) {
                 const double id = find(h, i);
                 if (i % 2 == 0)
                     Call("instance_deactivate_object", probe, {id});
             }
         }},
        {"putting to sleep and destroying", [&] {
             for (int i = 0; i < number(w); ++i) {
                 const double id = find(w, i);
                 if (i % 3 == 0)
                     Call("instance_deactivate_object", probe, {id});
                 else if (i % 3 == 1)
                     Call("instance_destroy", probe, {id});
             }
         }},
        {"making one over all each time, among the rest", [&] {
             // Taken once by necessity: each pass adds an instance to the selection, so a count
             // asked again would stay ahead of i for ever.
             const int n = static_cast<int>(number(all));
             for (int i = 0; i < n; ++i) {
                 find(all, i);
                 Call("instance_create_depth", probe, {0, 0, 0, static_cast<double>(bullet->objectIndex)});
             }
         }},
        {"putting some it finds to sleep and copying others", [&] {
             const int n = static_cast<int>(number(h));
             for (int i = 0; i < n; ++i) {
                 const double id = find(h, i);
                 if (i % 3 == 0)
                     Call("instance_deactivate_object", probe, {id});
                 else if (i % 3 == 1)
                     Call("instance_copy", GetInstanceById(static_cast<int32_t>(id)), {0});
             }
         }},
        {"changing some it finds and copying others", [&] {
             const int n = static_cast<int>(number(h));
             for (int i = 0; i < n; ++i) {
                 const double id = find(h, i);
                 if (i % 3 == 0)
                     Call("instance_change", GetInstanceById(static_cast<int32_t>(id)), {static_cast<double>(bullet->objectIndex), 0});
                 else if (i % 3 == 1)
                     Call("instance_copy", GetInstanceById(static_cast<int32_t>(id)), {0});
             }
         }},
        {"putting to sleep what it finds and making one of the object", [&] {
             const int n = static_cast<int>(number(e));
             for (int i = 0; i < n; ++i) {
                 // One leaves the selection and one joins it on each pass, so the count stays the
                 // same while its members change. A check on the count alone would not notice.
                 Call("instance_deactivate_object", probe, {find(e, i)});
                 Call("instance_create_depth", probe, {0, 0, 0, e});
             }
         }},
        {"making one over all each time, below the rest", [&] {
             const int n = static_cast<int>(number(all));
             for (int i = 0; i < n; ++i) {
                 find(all, i);
                 Call("instance_create_depth", probe, {0, 0, -10, static_cast<double>(bullet->objectIndex)});
             }
         }},
    };
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.what);
        // The size the step limit is based on. Doubling the larger object allows for loops that
        // use two selections. It is worked out before the counters are cleared, as number itself
        // takes steps.
        const double selected = std::max(number(all), 2 * std::max(number(e), number(h)));
        ListScanSteps = 0;
        CollisionActiveSteps = 0;
        walkSteps = 0;
        loop.run();
        // What remains after the comparison walks are taken off is the cost of the built-ins. With
        // 901 instances the limit is 5,406, while a walk to each n over 300 instances would
        // already take 45,150.
        EXPECT_LE(counted() - walkSteps, static_cast<int64_t>(6 * selected)) << "steps over " << selected;
        // The sweep deletes what the loop destroyed.
        RoomRun_Sweep(Runner.currentRoom);
        EXPECT_EQ(MarkedInRoom(), 0);
        UpdateActiveLists();
    }
}

// Loops over instance_find that, between their calls, put what they find to sleep
// and wake it, change it into a parent, a child or another object, copy it (asleep
// or awake), destroy it, and make instances over all at every depth, several loops
// going at once, each at its own place: every answer and count equals a walk made
// at that moment, as a with-block would see it.
TEST_F(GameBuiltins, InstanceFindLoopsInterleavedWithChangesAnswerAsAFreshWalk)
{
    CObjectType* parent = NewType();
    CObjectType* child = NewType(parent);
    CObjectType* grandchild = NewType(child);
    CObjectType* other = NewType();
    CInstance* probe = Put(NewType(), 0, 0);
    // Three generations in one line and one object outside it, so that instance_change can move an
    // instance up, down or out of the parent's selection.
    const std::vector<CObjectType*> types = {parent, child, grandchild, other};
    std::vector<int32_t> ids;
    for (int i = 0; i < 24; ++i) {
        // Deals 24 instances over the four types, six each. The parent therefore starts by
        // selecting 18, the child 12 and other 6.
        CInstance* in = Put(types[static_cast<size_t>(i) % types.size()], 10.0f * static_cast<float>(i), 0);
        ids.push_back(in->id);
    }
    const std::vector<double> selectors = {static_cast<double>(parent->objectIndex),
                                           static_cast<double>(child->objectIndex),
                                           static_cast<double>(other->objectIndex), -3};
    const auto walked = [&](double selector) {
        std::vector<double> of;
        for (WithIterator walk(static_cast<int32_t>(selector), probe, probe, false); CInstance* in = walk.Current();
             walk.Next())
            if (!in->IsMarked() && !in->IsDeactivated())
                of.push_back(in->id);
        return of;
    };
    // A fixed seed makes each run take the same path, so the step number in a failure trace can be
    // reached again.
    uint32_t seed = 12345;
    // A linear congruential step whose product wraps by the rules of unsigned arithmetic. The low
    // eight bits are dropped because they repeat after short periods. The result lies in 0 to
    // below - 1, so below must not be zero.
    const auto pick = [&](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    // Any instance made so far, asleep or awake, that still exists.
    const auto any = [&]() -> CInstance* {
        for (int tries = 0; tries < 8; ++tries) {
            // The id may belong to an instance the sweep has deleted, in which case the lookup
            // gives null. After eight misses the caller gets null and has to cope with it.
            CInstance* in = GetInstanceById(ids[pick(static_cast<uint32_t>(ids.size()))]);
            if (in && !in->IsMarked())
                return in;
        }
        return nullptr;
    };
    // Each selector has its own place, so four loops are in progress at once and the steps pass
    // between them at random.
    std::vector<int> at(selectors.size(), 0);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        const size_t s = pick(static_cast<uint32_t>(selectors.size()));
        const double selector = selectors[s];
        // Walked before the built-in is asked, with no change in between, so both see the same
        // world.
        const std::vector<double> expected = walked(selector);
        const double found = Number("instance_find", probe, {selector, static_cast<double>(at[s])});
        ASSERT_EQ(found, at[s] < static_cast<int>(expected.size()) ? expected[static_cast<size_t>(at[s])] : -4)
            << "instance_find " << selector << ", " << at[s];
        // The count is asked only about one time in four. Asking it each time could refresh the
        // kept selection and hide a stale one.
        if (pick(4) == 0) {
            ASSERT_EQ(Number("instance_number", probe, {selector}), static_cast<double>(expected.size()));
        }
        // Past the end, this loop starts over. Otherwise it goes on from its place, even though
        // the change below may shift what that place means.
        at[s] = found == -4 ? 0 : at[s] + 1;
        CInstance* in = found == -4 ? any() : GetInstanceById(static_cast<int32_t>(found));
        // The probe is self in most of the calls here, so it must stay alive and awake.
        if (!in || in == probe)
            continue;
        const double id = in->id;
        const double type = types[pick(static_cast<uint32_t>(types.size()))]->objectIndex;
        // Twelve cases change something and the remaining two draws fall to the default. The type
        // above is drawn even when the chosen case has no use for it.
        switch (pick(14)) {
        case 0:
            Call("instance_deactivate_object", probe, {id});
            break;
        case 1: // asleep and awake again in one step
            Call("instance_deactivate_object", probe, {id});
            Call("instance_activate_object", probe, {id});
            break;
        case 2:
            // The draw may also hit an instance that is awake, and waking that one must change no
            // answer.
            if (CInstance* asleep = any())
                Call("instance_activate_object", probe, {static_cast<double>(asleep->id)});
            break;
        case 3:
            Call("instance_change", in, {type, 0});
            break;
        case 4: // a copy, sometimes of one asleep
            if (pick(2) == 0)
                Call("instance_deactivate_object", probe, {id});
            // The copy's id is recorded so that later steps can pick it, possibly while it is
            // still asleep.
            ids.push_back(static_cast<int32_t>(Number("instance_copy", in, {0})));
            break;
        case 5:
            Call("instance_destroy", probe, {id});
            break;
        case 6: // put to sleep and destroyed, in either order
            if (pick(2) == 0) {
                Call("instance_deactivate_object", probe, {id});
                Call("instance_destroy", probe, {id});
            } else {
                Call("instance_destroy", probe, {id});
                Call("instance_deactivate_object", probe, {id});
            }
            break;
        case 7:
        case 8: { // over all: below, at, and above what it found, and among the rest
            const double depths[] = {-10, in->depth, in->depth + 1, 0, 20};
            const double made = Number("instance_create_depth", in, {5, 5, depths[pick(5)], type});
            ids.push_back(static_cast<int32_t>(made));
            // One made by the one just made, as its Create event would.
            if (pick(3) == 0)
                ids.push_back(static_cast<int32_t>(
                    Number("instance_create_depth", GetInstanceById(static_cast<int32_t>(made)), {0, 0, -5, type})));
            break;
        }
        case 9: // what a with-block over the object does to each it takes
            // The walk stays open while its body puts instances to sleep or changes their type, so
            // it must survive losing the one it stands on. The type it walks is drawn at random
            // and need not be that of the found instance.
            for (WithIterator with(static_cast<int32_t>(type), in, in, false); CInstance* each = with.Current();
                 with.Next()) {
                if (pick(3) == 0)
                    Call("instance_deactivate_object", probe, {static_cast<double>(each->id)});
                else if (pick(3) == 0)
                    Call("instance_change", each, {static_cast<double>(child->objectIndex), 0});
            }
            break;
        case 10:
            // The id is not recorded, so the loops meet this instance only by finding it.
            Call("instance_create", in, {1, 1, type});
            break;
        case 11:
            if (pick(8) == 0)
                Call("instance_activate_all", probe);
            break;
        default:
            // Between events the lists are brought up to date, now and then swept.
            if (pick(6) == 0) {
                // Reached rarely, so that sleeping, waking, changes and destroys pile up in the
                // waiting lists and have to be answered from there in combination.
                UpdateActiveLists();
                if (pick(2) == 0)
                    RoomRun_Sweep(Runner.currentRoom);
            }
            break;
        }
    }
    RoomRun_Sweep(Runner.currentRoom);
}

// A call that asks for an early n, made twice between changes (a check and then the
// use, in each of many instances' events, each event making something), walks only
// about as far as it asks: never the whole selection each time.
TEST_F(GameBuiltins, InstanceFindOfAnEarlyNBetweenChangesWalksOnlySoFar)
{
    CObjectType* many = NewType();
    CObjectType* made = NewType();
    CInstance* probe = Put(made, 0, 0);
    for (int i = 0; i < 500; ++i)
        Put(many, 1.0f * static_cast<float>(i), 100);
    const double m = many->objectIndex;
    int64_t steps = 0;
    for (int round = 0; round < 50; ++round) {
        ListScanSteps = 0;
        // The check, then the use, then a slightly later n: the three calls ask for the 1st, the
        // 1st and the 3rd instance out of 500.
        const double first = Number("instance_find", probe, {m, 0});
        ASSERT_EQ(Number("instance_find", probe, {m, 0}), first);
        ASSERT_NE(Number("instance_find", probe, {m, 2}), -4);
        steps += ListScanSteps;
        // Adds an instance of another object, so the asked selection keeps its members, yet
        // something in the world changed between the rounds.
        Put(made, 10, 10);
    }
    // A walk to n per call took 1 + 1 + 3 steps a round.
    EXPECT_LE(steps, 50 * 20) << "steps over 50 rounds";
}

// A type deleted from between a grandparent and child types takes the children's
// instances out of the grandparent's lists with it: destroyed later, none is left
// there to be read.
TEST_F(GameBuiltins, DeletingAParentTakesItsChildrensInstancesFromTheAncestorsAbove)
{
    // The fixture does not register the object functions, and object_delete is one of them.
    Resource_RegisterObjects();
    CObjectType* grand = NewType();
    CObjectType* middle = NewType(grand);
    CObjectType* child = NewType(middle);
    CObjectType* below = NewType(child);
    CObjectType* probeType = NewType();
    CInstance* own = Put(middle, 0, 0);
    CInstance* kid = Put(child, 40, 0);
    CInstance* grandkid = Put(below, 80, 0);
    CInstance* probe = Put(probeType, 200, 200);
    const double g = grand->objectIndex;

    EXPECT_EQ(Number("object_delete", probe, {static_cast<double>(middle->objectIndex)}), 1);
    // Only the links through the deleted type go. Its own instance is still found from the
    // grandparent, while kid and grandkid now belong to a tree without it.
    EXPECT_EQ(Number("instance_number", probe, {g}), 1) << "the deleted type's own instance stays";
    EXPECT_EQ(Number("instance_number", probe, {static_cast<double>(child->objectIndex)}), 2);
    for (CInstance* gone : {kid, grandkid}) {
        // Taken out of the room's list first, then deleted by hand. From here on, a pointer left
        // in an ancestor's list would lead to freed memory, and the walk below would read it.
        InstanceList_Remove(&m_roomRecord.instances.active, gone);
        delete gone;
    }
    std::vector<int32_t> ids;
    for (ObjectInstanceWalk w(grand->objectIndex, false); CInstance* i = w.Current(); w.Next())
        ids.push_back(i->id);
    EXPECT_EQ(ids, std::vector<int32_t>{own->id});
    EXPECT_EQ(Number("instance_number", probe, {g}), 1);
    // Goes over the grandparent's instances by another built-in, so it too would meet anything
    // left behind.
    EXPECT_EQ(Number("instance_nearest", probe, {0, 0, g}), own->id);

    // The deleted type is freed with the game's types, after the instances.
    m_roomRecord.instances = RoomInstanceLists{};
    // The instances go before the types because each belongs to one. The room's lists were blanked
    // just above, so they do not keep pointers to what is freed here.
    FreeAllInstances();
    Object_Init();
}

// A Destroy event that gives its own type another parent while instance_destroy
// walks the old parent: the walk goes on past the instances that left, to the
// parent's own instance after them.
TEST_F(GameBuiltins, ADestroyEventThatReparentsItsTypeMidWalk)
{
    Resource_RegisterObjects();
    CObjectType* parent = NewType();
    CObjectType* other = NewType();
    CObjectType* type = NewType(parent);
    CObjectType* probeType = NewType();
    CInstance* first = Put(type, 0, 0);
    CInstance* second = Put(type, 40, 0);
    CInstance* own = Put(parent, 80, 0);
    CInstance* probe = Put(probeType, 200, 200);
    std::vector<int32_t> destroyed;
    // Runs for the first instance while instance_destroy still stands on it. Changing the parent
    // then takes both instances of the type out of the list being walked.
    Define(type, kEventDestroy, 0, [&](CInstance* self, CInstance*) {
        destroyed.push_back(self->id);
        Call("object_set_parent", self, {static_cast<double>(type->objectIndex), static_cast<double>(other->objectIndex)});
    });
    Call("instance_destroy", probe, {static_cast<double>(parent->objectIndex)});
    // Only first shows up here. The handler belongs to type, so the parent's own instance is
    // destroyed without being recorded, and the mark checked below is the evidence for it.
    EXPECT_EQ(destroyed, std::vector<int32_t>{first->id});
    EXPECT_TRUE(first->IsMarked());
    EXPECT_FALSE(second->IsMarked()) << "no longer the parent's when the walk came to it";
    EXPECT_TRUE(own->IsMarked());
    EXPECT_EQ(type->parent, other);
}

// Two walks standing on the same instance when it and the one after it leave: both
// keep it and go on at the first that stays. Walks ended out of order leave no
// entry behind for a later move to touch.
TEST_F(GameBuiltins, NestedWalksStandingOnInstancesThatLeaveTogether)
{
    CObjectType* parent = NewType();
    CObjectType* other = NewType();
    CObjectType* type = NewType(parent);
    CInstance* first = Put(type, 0, 0);
    Put(type, 40, 0);
    CInstance* own = Put(parent, 80, 0);
    const int32_t p = parent->objectIndex;
    // Held in an optional so that the outer walk can be ended while the inner one is still alive,
    // an order that plain local scopes do not allow.
    std::optional<ObjectInstanceWalk> outer(std::in_place, p, false);
    ObjectInstanceWalk inner(p, false);
    ASSERT_EQ(outer->Current(), first);
    ASSERT_EQ(inner.Current(), first);
    // Takes both instances of the type away at once. Stepping to the next one is not enough, since
    // that has left as well.
    Object_SetParent(type->objectIndex, other->objectIndex);
    for (ObjectInstanceWalk* walk : {&*outer, &inner}) {
        // A walk keeps its current instance after the move, so the body that is working on it can
        // finish.
        EXPECT_EQ(walk->Current(), first) << "the candidate it stood on";
        walk->Next();
        EXPECT_EQ(walk->Current(), own) << "past both that left";
        walk->Next();
        EXPECT_EQ(walk->Current(), nullptr);
    }
    // Ends the walk that was begun first. If walks are tracked in order of their start, this
    // removes an entry that is not the latest.
    outer.reset();
    ObjectInstanceWalk later(p, false);
    EXPECT_EQ(later.Current(), own);
    // Two more moves, back and away again, each of which has to visit the walks still open. One
    // that had ended but was left registered would be touched here.
    Object_SetParent(type->objectIndex, parent->objectIndex);
    Object_SetParent(type->objectIndex, other->objectIndex);
    EXPECT_EQ(later.Current(), own);
}

// Moves made while a type's collisions were off are not filed then; turning them
// back on files its instances where they stand, for the queries that trust the index.
TEST_F(GameBuiltins, CollisionsBackOnFindAnInstanceWhereItStands)
{
    Resource_RegisterObjects();
    CObjectType* type = NewType();
    CObjectType* probeType = NewType();
    CInstance* mover = Put(type, 0, 0);
    for (int i = 0; i < 8; ++i)
        Put(type, 40.0f * static_cast<float>(i), 200.0f);
    CInstance* probe = Put(probeType, 300, 100);
    const double t = type->objectIndex;
    // Probes a small square inside the box at x, from x + 4 to x + 8. It leaves out the probe
    // itself and answers the id found.
    const auto rectangle = [probe, t](float x) { return Number("collision_rectangle", probe, {x + 4, 4, x + 8, 8, t, 0, 1}); };
    ASSERT_EQ(rectangle(0), mover->id) << "the query files the type";
    // The case needs a type that is already in the index. Without this flag the queries could look
    // at the instances directly and the test would show nothing.
    ASSERT_NE(type->flags & kObjectTypeFiled, 0u);

    Call("object_set_collisions", nullptr, {t, 0});
    // Moved while collisions are off, so the index goes on holding the old place.
    mover->SetPosition(100, 0);
    EXPECT_EQ(Number("place_meeting", probe, {0, 0, -3}), 0) << "a query, while off, takes the queued moves";
    Call("object_set_collisions", nullptr, {t, 1});
    EXPECT_EQ(rectangle(100), mover->id);
    EXPECT_EQ(rectangle(0), -4) << "not at the place it left";
    // At 104 the probe's box covers 104 to 119 and overlaps the mover's 100 to 115. At 4 it covers
    // 4 to 19, where the mover used to be.
    EXPECT_EQ(Number("place_meeting", probe, {104, 4, t}), 1);
    EXPECT_EQ(Number("place_meeting", probe, {4, 4, t}), 0);
    EXPECT_EQ(Number("instance_place", probe, {104, 4, t}), mover->id);

    // Turning on what is already on changes nothing.
    Call("object_set_collisions", nullptr, {t, 1});
    mover->SetPosition(150, 0);
    // A second switch-on must not disturb later moves: the mover is found at 150 after an ordinary
    // move.
    EXPECT_EQ(rectangle(150), mover->id);
}

// Turned back on, a type's collisions file also its instances not yet in its list:
// one moved and then activated while they were off.
TEST_F(GameBuiltins, CollisionsBackOnFileAnInstanceActivatedWhileOff)
{
    Resource_RegisterObjects();
    CObjectType* type = NewType();
    CObjectType* probeType = NewType();
    CInstance* mover = Put(type, 0, 0);
    for (int i = 0; i < 8; ++i)
        Put(type, 40.0f * static_cast<float>(i), 200.0f);
    CInstance* probe = Put(probeType, 300, 100);
    const double t = type->objectIndex;
    const double id = mover->id;
    const auto at = [probe, t](float x, float y) {
        return Number("collision_rectangle", probe, {x + 4, y + 4, x + 8, y + 8, t, 0, 1});
    };
    // A query over all makes the pending moves and activations be taken up. The probe is tried at
    // the origin, which the mover has left, so it must meet nothing there.
    const auto flush = [probe] { EXPECT_EQ(Number("place_meeting", probe, {0, 0, -3}), 0); };
    ASSERT_EQ(at(0, 0), mover->id);

    Call("object_set_collisions", nullptr, {t, 0});
    mover->SetPosition(100, 0);
    flush();
    // Puts the mover through the deactivated list and wakes it again while collisions are off. It
    // is then awake but not yet back in the active list.
    Call("instance_deactivate_object", probe, {id});
    RoomLists_UpdateActive(&m_roomRecord.instances);
    Call("instance_activate_object", probe, {id});
    flush();
    // The order matters. Collisions come on before the lists are updated, so filing must also
    // reach instances outside the active list, and the update afterwards must not undo it.
    Call("object_set_collisions", nullptr, {t, 1});
    RoomLists_UpdateActive(&m_roomRecord.instances);
    EXPECT_EQ(at(100, 0), mover->id) << "activated while off";
    EXPECT_EQ(at(0, 0), -4);
}

// A parent whose instances a query has filed answers from the index: a type given
// it as parent has its instances, and its child type's, found there where they stand.
TEST_F(GameBuiltins, AParentAlreadyFiledFindsTheInstancesOfANewChildType)
{
    Resource_RegisterObjects();
    CObjectType* parent = NewType();
    CObjectType* type = NewType();
    CObjectType* probeType = NewType();
    for (int i = 0; i < 8; ++i)
        Put(parent, 40.0f * static_cast<float>(i), 200.0f);
    // Gives the type a child of its own, so the later move has to bring two levels of instances
    // into the parent's index.
    CObjectType* below = NewType(type);
    CInstance* still = Put(type, 100, 0);
    CInstance* stillBelow = Put(below, 160, 0);
    CInstance* probe = Put(probeType, 300, 100);
    const double p = parent->objectIndex;
    const auto at = [probe, p](float x, float y) {
        return Number("collision_rectangle", probe, {x + 4, y + 4, x + 8, y + 8, p, 0, 1});
    };
    // Makes the index hold the parent's instances before the type joins. Had the first query come
    // later, it would simply have filed all of them together.
    ASSERT_NE(at(0, 200), -4);
    ASSERT_NE(parent->flags & kObjectTypeFiled, 0u) << "the query filed the parent";
    Object_SetParent(type->objectIndex, parent->objectIndex);
    // The type's instances have not moved, so no move can file them. Only the change of parent
    // brings them into the answers.
    EXPECT_EQ(at(100, 0), still->id);
    EXPECT_EQ(at(160, 0), stillBelow->id);
    EXPECT_EQ(Number("place_meeting", probe, {104, 4, p}), 1);
    EXPECT_EQ(Number("instance_place", probe, {164, 4, p}), stillBelow->id);
}

TEST_F(GameBuiltins, PlacementAndDistances)
{
    CObjectType* wall = NewType();
    CObjectType* mover = NewType();
    CInstance* self = Put(mover, 0, 0);
    // The block covers 16 to 31 and self 0 to 15. Moving self to 8 gives 8 to 23, which overlaps;
    // moving it to -8 gives -8 to 7, which does not.
    CInstance* block = Put(wall, 16, 0, true);
    EXPECT_EQ(Number("place_meeting", self, {0, 0, -4}), 0) << "noone";
    EXPECT_EQ(Number("place_meeting", self, {8, 0, static_cast<double>(wall->objectIndex)}), 1);
    EXPECT_EQ(Number("place_meeting", self, {-8, 0, static_cast<double>(wall->objectIndex)}), 0);
    EXPECT_EQ(Number("place_free", self, {8, 0}), 0);
    EXPECT_EQ(Number("place_free", self, {-8, 0}), 1);
    EXPECT_EQ(Number("place_empty", self, {8, 0}), 0);
    // Limited to the mover's object, the place counts as empty: the block is of another object and
    // self does not stand in its own way.
    EXPECT_EQ(Number("place_empty", self, {8, 0, static_cast<double>(mover->objectIndex)}), 1);
    EXPECT_EQ(Number("instance_place", self, {8, 0, -3}), block->id);
    EXPECT_EQ(Number("instance_position", self, {20, 5, -3}), block->id);
    EXPECT_EQ(Number("position_empty", self, {100, 100}), 1);
    EXPECT_EQ(Number("position_empty", self, {20, 5}), 0);

    const ScriptValue meeting = Call("position_meeting", self, {20, 5, -3});
    // Both answers must be of the boolean kind, with the truth held in the number field as 1 or 0.
    EXPECT_EQ(ValueKindOf(&meeting), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(meeting.real, 1.0);
    const ScriptValue missing = Call("position_meeting", self, {200, 5, -3});
    EXPECT_EQ(ValueKindOf(&missing), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(missing.real, 0.0);

    // Two touching boxes are at distance 0; an object whose only instance is self is far.
    EXPECT_EQ(Number("distance_to_object", self, {static_cast<double>(wall->objectIndex)}), 1.0);
    block->SetPosition(15, 0);
    EXPECT_EQ(Number("distance_to_object", self, {static_cast<double>(wall->objectIndex)}), 0.0);
    // Self is left out of its own object's instances. With none remaining, the answer is the large
    // value 1000000.
    EXPECT_EQ(Number("distance_to_object", self, {static_cast<double>(mover->objectIndex)}), 1000000.0);
    EXPECT_EQ(Number("distance_to_point", self, {18, 19}), 5.0); // box 0..15: (3, 4)

    // The tolerance lies on one side only: 32.0005 counts as snapped to 16, while 31.9999, though
    // nearer to 32, does not.
    self->SetPosition(32.0005f, 0);
    EXPECT_EQ(Number("place_snapped", self, {16, 0}), 1);
    self->SetPosition(31.9999f, 0);
    EXPECT_EQ(Number("place_snapped", self, {16, 0}), 0);

    // move_wrap(true, false, 0) in a 320 room.
    for (const auto& [from, to] : {std::pair{0.0f, 0.0f}, {320.0f, 320.0f}, {-0.5f, 319.5f}, {320.5f, 0.5f}}) {
        self->SetPosition(from, 7);
        Call("move_wrap", self, {1, 0, 0});
        EXPECT_EQ(self->x, to) << from;
        EXPECT_EQ(self->y, 7.0f);
    }

    // Direction 90 points up while y grows downwards, so a speed of 2 becomes a vertical speed of
    // -2.
    Call("motion_set", self, {90, 2});
    EXPECT_EQ(self->vspeed, -2.0f);
    Call("motion_add", self, {0, 2});
    EXPECT_EQ(self->hspeed, 2.0f);
}

// A with-block over a struct, or one inside a struct's method, hands the built-ins
// that struct as other (or, in the method itself, as self): it selects no
// instance, and has no box to place.
TEST_F(GameBuiltins, AStructAsSelfOrOtherSelectsNoInstance)
{
    CObjectType* wall = NewType();
    CInstance* self = Put(NewType(), 0, 0);
    Put(wall, 8, 0, true);
    QZObjectBase* record = AllocObjectBase(0, VALUE_UNSET, false);
    // The cast only lets the struct travel through the parameter. It is no CInstance, so a
    // built-in has to look at the kind of object before it reads instance fields.
    auto* other = reinterpret_cast<CInstance*>(record);
    // Self is a real instance and other is the struct. The -2 passed below means other, so it has
    // to select nothing.
    const auto with = [&](const char* name, std::vector<Arg> arguments) {
        const ScriptValue result = worldtest::CallBuiltinWithOther(name, self, other, std::move(arguments));
        return result.real;
    };
    EXPECT_EQ(with("place_meeting", {0, 0, -2}), 0);
    EXPECT_EQ(with("instance_place", {0, 0, -2}), -4);
    EXPECT_EQ(with("place_empty", {0, 0, -2}), 1);
    EXPECT_EQ(with("instance_exists", {-2}), 0);
    EXPECT_EQ(with("instance_number", {-2}), 0);
    EXPECT_EQ(with("instance_nearest", {0, 0, -2}), -4);
    EXPECT_EQ(with("collision_point", {10, 4, -2, false, false}), -4);
    EXPECT_EQ(with("place_meeting", {0, 0, static_cast<double>(wall->objectIndex)}), 1) << "other needs not be an instance";

    // The roles are reversed: the struct is self and the instance is other. Selecting nothing is
    // now a matter of self having no box.
    const auto method = [&](const char* name, std::vector<Arg> arguments) {
        const ScriptValue result = worldtest::CallBuiltinWithOther(name, other, self, std::move(arguments));
        return result.real;
    };
    const double w = wall->objectIndex;
    // The wall does cover this place, as the same object met by a real self shows above. The
    // answer is 0 because there is no box to put there.
    EXPECT_EQ(method("place_meeting", {8, 0, w}), 0);
    EXPECT_EQ(method("place_meeting", {8, 0, -2}), 0) << "other is an instance, self none";
    EXPECT_EQ(method("instance_place", {8, 0, -3}), -4);
    EXPECT_EQ(method("place_free", {8, 0}), 1);
    EXPECT_EQ(method("place_empty", {8, 0, w}), 1);
    EXPECT_EQ(method("instance_exists", {-1}), 0);
    FreeObject(record, false);
}

// In a struct's method self is the struct and other the instance that called it.
// The built-ins that act on self have no instance there: they answer as they do
// with no self at all and leave the caller and the room as they were; the notme
// forms have no one to leave out.
TEST_F(GameBuiltins, AStructsMethodHasNoInstanceToMovePlaceOrMeasure)
{
    // The fixture leaves out the alarm and variable functions, which two kinds of rows below call
    // by name.
    RegisterAlarmBuiltins();
    RegisterVariableBuiltins();
    CObjectType* wall = NewType();
    CObjectType* callerType = NewType();
    CInstance* caller = Put(callerType, 40, 40);
    // Speed, direction and an alarm get distinct values, so that a built-in which acted on the
    // caller by mistake would leave a visible trace.
    caller->SetSpeed(2);
    caller->SetDirection(45);
    caller->SetAlarm(0, 7);
    CInstance* block = Put(wall, 8, 0, true);
    const int32_t path = Path_Add();
    const int32_t handle = DsLists.Store(new CDS_List());
    QZObjectBase* record = AllocObjectBase(0, VALUE_UNSET, false);
    auto* method = reinterpret_cast<CInstance*>(record);
    const double w = wall->objectIndex;
    const double p = path;
    const double b = block->id;
    const double far = 1000000;

    // The expected answer is either a number or, when the optional is empty, undefined.
    struct Row {
        const char* name;
        std::vector<Arg> arguments;
        std::optional<double> answer; // a number or truth; none: undefined
    };
    // Rows that act on self expect undefined. The collision rows expect the block although notme
    // is set, because with no instance as self there is nobody to leave out.
    const Row rows[] = {
        {"move_random", {0, 0}, {}},
        {"place_snapped", {16, 16}, {}},
        {"move_snap", {16, 16}, {}},
        {"move_towards_point", {100, 100, 4}, {}},
        {"move_contact", {0}, {}},
        {"move_contact_solid", {180, 10}, {}},
        {"move_contact_all", {180, 10}, {}},
        {"move_outside_solid", {0, 10}, {}},
        {"move_outside_all", {0, 10}, {}},
        {"move_bounce", {0}, {}},
        {"move_bounce_solid", {1}, {}},
        {"move_bounce_all", {1}, {}},
        {"move_wrap", {1, 1, 0}, {}},
        {"motion_set", {90, 4}, {}},
        {"motion_add", {90, 4}, {}},
        {"distance_to_point", {0, 0}, {}},
        {"distance_to_object", {w}, far},
        {"distance_to_object", {-2}, far},
        {"path_start", {p, 4, 0, 0}, {}},
        {"path_end", {}, {}},
        {"instance_copy", {0}, {}},
        {"instance_change", {w, 0}, {}},
        {"collision_point", {10, 4, w, 0, 1}, b},
        {"collision_rectangle", {0, 0, 20, 20, w, 0, 1}, b},
        {"collision_rectangle", {0, 0, 20, 20, b, 0, 1}, b},
        {"collision_circle", {10, 4, 4, w, 0, 1}, b},
        {"collision_ellipse", {0, 0, 20, 20, w, 0, 1}, b},
        {"collision_line", {0, 4, 30, 4, w, 0, 1}, b},
        {"collision_rectangle_list", {0, 0, 20, 20, w, 0, 1, static_cast<double>(handle), 0}, 1},
        {"mp_linear_step", {100, 100, 4, 0}, {}},
        {"mp_potential_step", {100, 100, 4, 0}, {}},
        {"mp_linear_step_object", {100, 100, 4, w}, {}},
        {"mp_potential_step_object", {100, 100, 4, w}, {}},
        {"mp_linear_path", {p, 100, 100, 4, 0}, {}},
        {"mp_potential_path", {p, 100, 100, 4, 4, 0}, {}},
        {"mp_linear_path_object", {p, 100, 100, 4, w}, {}},
        {"mp_potential_path_object", {p, 100, 100, 4, 4, w}, {}},
        {"alarm_get", {0}, -1},
        {"alarm_set", {0, 3}, {}},
        {"variable_instance_exists", {-1, "x"}, 0},
    };
    const double instances = Number("instance_number", caller, {-3});
    for (const Row& row : rows) {
        const ScriptValue got = worldtest::CallBuiltinWithOther(row.name, method, caller, row.arguments);
        // The same call with no self sets the standard, and the kind of both results must agree.
        const ScriptValue none = worldtest::CallBuiltinWithOther(row.name, nullptr, caller, row.arguments);
        EXPECT_EQ(ValueKindOf(&got), ValueKindOf(&none)) << row.name << ": as with no self";
        if (row.answer) {
            EXPECT_NE(ValueKindOf(&got), static_cast<uint32_t>(VALUE_UNDEFINED)) << row.name;
            EXPECT_EQ(got.real, *row.answer) << row.name;
            EXPECT_EQ(none.real, *row.answer) << row.name << " with no self";
        } else {
            EXPECT_EQ(ValueKindOf(&got), static_cast<uint32_t>(VALUE_UNDEFINED)) << row.name;
        }
        // Checked after each row, so that a change is reported under the built-in that made it and
        // not at the end.
        EXPECT_EQ(caller->x, 40) << row.name;
        EXPECT_EQ(caller->y, 40) << row.name;
        EXPECT_FLOAT_EQ(caller->speed, 2) << row.name;
        EXPECT_FLOAT_EQ(caller->direction, 45) << row.name;
        EXPECT_EQ(caller->objectIndex, callerType->objectIndex) << row.name;
        EXPECT_EQ(caller->pathState, nullptr) << row.name;
        EXPECT_EQ(caller->GetAlarm(0), 7) << row.name;
        EXPECT_EQ(block->x, 8) << row.name;
        // A built-in that created or destroyed something shows up in the count over all.
        EXPECT_EQ(Number("instance_number", caller, {-3}), instances) << row.name;
    }

    // Nothing is kept active for notme: there is no self.
    Call("instance_deactivate_region", method, {0, 0, 320, 240, 1, 1});
    EXPECT_TRUE(caller->IsDeactivated());
    EXPECT_TRUE(block->IsDeactivated());
    Call("instance_activate_all", method);
    EXPECT_FALSE(caller->IsDeactivated());
    // Passes the caller as other this time. Notme must not fall back on it, so it is put to sleep
    // too.
    worldtest::CallBuiltinWithOther("instance_deactivate_all", method, caller, {1});
    EXPECT_TRUE(caller->IsDeactivated());
    EXPECT_TRUE(block->IsDeactivated());
    FreeObject(record, false);
    Path_Free();
}

TEST_F(GameBuiltins, ListQueriesAppendIdsAndAnswerTheNewCount)
{
    CObjectType* type = NewType();
    CInstance* self = Put(type, 200, 200);
    // Made before near, so that creation order is the opposite of the distance order expected from
    // the first query.
    CInstance* far = Put(type, 40, 0);
    CInstance* near = Put(type, 10, 0);
    const int32_t handle = DsLists.Store(new CDS_List());
    ScriptValue old;
    SetReal(&old, 99);
    // An entry present beforehand shows that the queries append: 99 must stay in front.
    DsList_Lookup(handle)->Add(&old);

    // Ordered from the line's first end point (0, 0): near first.
    const double found = Number("collision_line_list", self, {0, 8, 100, 8, -3, 0, 1, static_cast<double>(handle), 1});
    // The answer counts what this query found, 2, while the list holds 3 with the old entry.
    EXPECT_EQ(found, 2);
    CDS_List* list = DsList_Lookup(handle);
    ASSERT_EQ(list->Size(), 3);
    EXPECT_EQ(list->GetValue(0)->real, 99.0);
    EXPECT_EQ(list->GetValue(1)->real, near->id);
    EXPECT_EQ(list->GetValue(2)->real, far->id);
    EXPECT_EQ(ValueKindOf(list->GetValue(1)), static_cast<uint32_t>(VALUE_NUMBER));

    // Ordered from the rectangle's centre (60, 8): far first.
    EXPECT_EQ(Number("collision_rectangle_list", self, {0, 0, 120, 16, -3, 0, 1, static_cast<double>(handle), 1}), 2);
    EXPECT_EQ(list->GetValue(3)->real, far->id);
    EXPECT_EQ(list->GetValue(4)->real, near->id);

    // The caller is tried at its own place and does not count itself. The far box starts at 40,
    // past its edge at 25, so nothing is added.
    EXPECT_EQ(Number("instance_place_list", near, {10, 0, -3, static_cast<double>(handle), 0}), 0);
    EXPECT_EQ(Number("collision_circle_list", self, {500, 500, 4, -3, 0, 0, static_cast<double>(handle), 0}), 0);
    // One old entry and two from each of two queries make 5. The queries that found nothing left
    // the list alone.
    EXPECT_EQ(list->Size(), 5);

    // A handle that names no list ends the query with the result undefined.
    const ScriptValue none = Call("instance_position_list", self, {12, 4, -3, 77, 0});
    EXPECT_EQ(ValueKindOf(&none), static_cast<uint32_t>(VALUE_UNDEFINED));
    // The bad handle raised an error, which is cleared so that the calls below start clean.
    RuntimeError_ResetState();

    EXPECT_EQ(Number("collision_point", self, {12, 4, -3, 1, 0}), near->id);
    EXPECT_EQ(Number("collision_circle", self, {12, 4, 0, -3, 1, 0}), near->id) << "a zero radius is the point";
    EXPECT_EQ(Number("collision_rectangle", self, {200, 200, 210, 210, -3, 0, 1}), -4) << "not me";
    // The same rectangle as the line before with notme off, which shows that only that flag had
    // hidden self.
    EXPECT_EQ(Number("collision_rectangle", self, {200, 200, 210, 210, -3, 0, 0}), self->id);
    EXPECT_EQ(Number("collision_ellipse", self, {36, -4, 44, 4, -3, 0, 0}), far->id);
}

TEST_F(GameBuiltins, SleepDurationIsCappedAndNeverWraps)
{
    EXPECT_EQ(Sleep_Microseconds(5), 5000);
    // A negative time becomes zero, so it can never turn into a long wait.
    EXPECT_EQ(Sleep_Microseconds(-5), 0);
    // 5,000 ms would be 5,000,000 us, and the limit of 3,000,000 applies.
    EXPECT_EQ(Sleep_Microseconds(5000), 3000000) << "at most three seconds";
    EXPECT_EQ(Sleep_Microseconds(4294968), 3000000) << "a 32-bit product would wrap to 672";
    // 2,147,484 times 1000 is 2,147,484,000, just above the largest signed 32-bit value of
    // 2,147,483,647. The product has to be formed in a wider type before the limit is applied.
    EXPECT_EQ(Sleep_Microseconds(2147484), 3000000) << "a 32-bit product would be negative";
    Call("sleep", nullptr, {-1}); // returns at once
}

TEST_F(GameBuiltins, MoveRandomStaysInTheRoomAndDoesNotMoveOnAnEmptyRange)
{
    CObjectType* type = NewType();
    CInstance* bare = Put(type, 0, 0);
    // Without a sprite the instance has no box to keep inside, so its position may be anywhere
    // from 0 up to, but not including, the room's size.
    bare->SetSpriteIndex(-1);
    // A fixed seed keeps the fifty positions the same from run to run.
    Random_Seed(3);
    for (int i = 0; i < 50; ++i) {
        Call("move_random", bare, {0, 0});
        EXPECT_GE(bare->x, 0.0f);
        EXPECT_LT(bare->x, 320.0f);
        // Positions are whole pixels even without a snap, which comparing with the floor confirms.
        EXPECT_EQ(bare->x, std::floor(bare->x));
        EXPECT_GE(bare->y, 0.0f);
        EXPECT_LT(bare->y, 240.0f);
    }
    Call("move_random", bare, {16, 16});
    EXPECT_EQ(static_cast<int32_t>(bare->x) % 16, 0);

    // A room 15 pixels wide holds no position for a 16-pixel box.
    m_roomRecord.width = 15;
    CInstance* boxed = Put(type, 5, 5);
    Call("move_random", boxed, {0, 0});
    EXPECT_EQ(boxed->x, 5.0f);
    // The room is still 240 high, so a vertical place would exist. Even so neither coordinate may
    // change when one direction has no room.
    EXPECT_EQ(boxed->y, 5.0f);
}

TEST_F(GameBuiltins, PathStartAndEnd)
{
    CObjectType* type = NewType();
    CInstance* self = Put(type, 0, 0);
    Call("path_start", self, {42, 2, 0, 1}); // no such path
    // Accepts either no path state at all or one whose index is -1. What counts is that no path is
    // being followed.
    EXPECT_EQ(self->pathState ? self->pathState->pathIndex : -1, -1);
    Call("path_end", self);
    EXPECT_EQ(self->pathState ? self->pathState->pathIndex : -1, -1);
}

TEST(GeometryBuiltins, TheRowsOfTheTable)
{
    // There is no fixture here, so the test clears the function table itself before registering
    // and again at the end.
    Code_Function_Free();
    RegisterGameBuiltins();
    const auto call = [](const char* name, std::vector<double> numbers) {
        int32_t index = -1;
        EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
        // Sized once and never grown afterwards, since the pointers collected below refer to its
        // elements and a reallocation would leave them dangling.
        std::vector<ScriptValue> values(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        ScriptValue result;
        SetUndefined(&result);
        // Self and other are null: the geometry functions work from their arguments alone.
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), index, pointers.data());
        EXPECT_EQ(ValueKindOf(&result), static_cast<uint32_t>(VALUE_NUMBER)) << name;
        return result.real;
    };
    // The corners are given as (10, 10) and (0, 0). They are not put in order, so nothing lies
    // between them, not even the point in the middle.
    EXPECT_EQ(call("point_in_rectangle", {5, 5, 10, 10, 0, 0}), 0);
    // The edges belong to the rectangle: the point sits on its left and bottom sides at once.
    EXPECT_EQ(call("point_in_rectangle", {0, 10, 0, 0, 10, 10}), 1);
    // The distance is exactly 5 by the 3-4-5 triangle, so a point on the circle counts as inside.
    EXPECT_EQ(call("point_in_circle", {3, 4, 0, 0, 5}), 1);
    EXPECT_EQ(call("point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}), 1);
    EXPECT_EQ(call("point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}), 0) << "the edge from vertex 2 to 3";
    // The same point and the same triangle as the row before, yet the answer differs. Whether a
    // point on an edge counts depends on the order of the vertices, and both rows pin that down.
    EXPECT_EQ(call("point_in_triangle", {5, 5, 10, 0, 0, 10, 0, 0}), 1) << "listed in another order";
    EXPECT_EQ(call("point_in_triangle", {1, 1, 0, 0, 1, 1, 2, 2}), 0) << "degenerate";
    // The answers are 0 for apart, 1 when the first shape lies wholly within the second, and 2 for
    // any other contact. Sharing the edge at x = 10 is already a 2.
    EXPECT_EQ(call("rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}), 2);
    EXPECT_EQ(call("rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}), 1);
    // Here the second rectangle lies within the first, which is an overlap and not containment,
    // because the question is asked of the first.
    EXPECT_EQ(call("rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 4, 4}), 2);
    // Two bars that cross, neither having a corner inside the other. A test of corners alone would
    // answer 0.
    EXPECT_EQ(call("rectangle_in_rectangle", {0, 4, 10, 6, 4, 0, 6, 10}), 2);
    EXPECT_EQ(call("rectangle_in_rectangle", {0, 0, 1, 1, 5, 5, 6, 6}), 0);
    EXPECT_EQ(call("rectangle_in_circle", {3, 0, 10, 10, 0, 0, 3}), 2) << "nearest point on the circle";
    EXPECT_EQ(call("rectangle_in_circle", {-3, -4, 3, 4, 0, 0, 5}), 1) << "corners on the circle";
    EXPECT_EQ(call("rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}), 0);
    // Touches the slanted side at the single point (5, 5). By the edge rule above that point is
    // outside, so there is no contact.
    EXPECT_EQ(call("rectangle_in_triangle", {5, 5, 10, 10, 0, 0, 10, 0, 0, 10}), 0);
    EXPECT_EQ(call("rectangle_in_triangle", {2, -5, 4, 0, 0, 0, 10, 0, 0, 10}), 2);
    // The whole triangle lies inside the rectangle. No corner of the rectangle is in the triangle,
    // so the answer has to come from the triangle's side.
    EXPECT_EQ(call("rectangle_in_triangle", {-1, -1, 20, 20, 0, 0, 10, 0, 0, 10}), 2);
    EXPECT_EQ(call("rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}), 1);
    Code_Function_Free();
}

TEST(GeometryBuiltins, AgreeWithAnIndependentSinglePrecisionComputation)
{
    Code_Function_Free();
    RegisterGameBuiltins();
    std::ifstream in(std::string(WORLD_TEST_DIR) + "/data/geometry_cases.txt");
    ASSERT_TRUE(in) << "data/geometry_cases.txt";
    std::string line;
    int cases = 0;
    int wrong = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<double> numbers;
        double number = 0;
        while (fields >> number)
            numbers.push_back(number);
        // A line needs at least one number, since the last one is removed below as the expected
        // answer. A blank line would stop the test here.
        ASSERT_FALSE(numbers.empty());
        // Each line holds a function name, its arguments and then the expected result.
        const double expected = numbers.back();
        numbers.pop_back();
        int32_t index = -1;
        ASSERT_TRUE(Code_Function_Find(name.c_str(), &index)) << name;
        std::vector<ScriptValue> values(numbers.size());
        std::vector<ScriptValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            SetReal(&values[i], numbers[i]);
            pointers.push_back(&values[i]);
        }
        ScriptValue result;
        SetUndefined(&result);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), index, pointers.data());
        ++cases;
        // Compared exactly, with no tolerance. Only the first ten mismatches are printed, while
        // wrong goes on counting the rest for the check at the end.
        if (result.real != expected && ++wrong <= 10)
            ADD_FAILURE() << line << ": got " << result.real;
    }
    // Guards against a shortened data file, which would otherwise pass with fewer comparisons.
    EXPECT_EQ(cases, 10000);
    EXPECT_EQ(wrong, 0);
    Code_Function_Free();
}

} // namespace

// A destroyed instance deactivated in the same step is not swept, yet the sweep sets
// the destroyed count back: what instance_number and instance_find kept between that
// deactivation and the sweep must not stand when a later destroy brings the count
// back to the value they kept.
TEST_F(GameBuiltins, KeptSelectionEndsWhenTheSweepLeavesADestroyedInstance)
{
    CObjectType* kept = NewType();
    CObjectType* culled = NewType();
    CInstance* probe = Put(NewType(), 0, 0);
    std::vector<CInstance*> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(Put(kept, 10.0f * static_cast<float>(i), 0));
    CInstance* gone = Put(culled, 50, 0);
    const double object = kept->objectIndex;
    // Destroyed while deactivated (its own Destroy may deactivate it): the sweep,
    // which takes the active ones, leaves it.
    gone->SetDeactivated(true);
    Command_DestroyInstance(gone);
    ASSERT_TRUE(gone->IsMarked());
    // These two calls leave a count of 3 and a selection behind, taken while one destroyed
    // instance is outstanding.
    EXPECT_EQ(Number("instance_number", probe, {object}), 3);
    EXPECT_EQ(Number("instance_find", probe, {object, 2}), made[2]->id);
    RoomRun_Sweep(Runner.currentRoom);
    // One destroyed instance is outstanding again, as when the selection was kept, but now it is
    // one of the kept object's own.
    Call("instance_destroy", probe, {static_cast<double>(made[0]->id)});
    EXPECT_EQ(Number("instance_number", probe, {object}), 2);
    // With made[0] gone the others move down, so index 1 now means made[2]. An answer from the old
    // selection would give made[1] here and made[2] at index 2.
    EXPECT_EQ(Number("instance_find", probe, {object, 1}), made[2]->id);
    EXPECT_EQ(Number("instance_find", probe, {object, 2}), -4);
}
