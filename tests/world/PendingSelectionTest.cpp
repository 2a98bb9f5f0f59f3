// Instances that wait in the object-change list (instance_change) or the activation
// list (instance_activate_*, instance_deactivate_*) until the lists are brought up to
// date between stages: every collision query selects them as with() does, whichever
// way the query would otherwise go (nothing to find, a walk of the type's lists, the
// lazy filing of the type, the index). The answer expected is worked out apart from
// the query code: the with() walk of the selector, each live instance tested with the
// instance's own geometry.
#include "WorldTestSupport.h"
#include "BuiltinCallSupport.h"

#include "CollisionIndex.h"
#include "Commands.h"
#include "DataStructures.h"
#include "DeferredLists.h"
#include "DsEventMaps.h"
#include "GameBuiltins.h"
#include "GameData.h"
#include "GlobalTables.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "MotionGrid.h"
#include "ValueConvert.h"
#include "ObjectBuiltins.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "SkeletonBoxMark.h"
#include "WithIterator.h"
#include "WorldHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using insttest::BoxSprite;
using insttest::Sprites;
using worldtest::Arg;

using PendingIdSet = std::set<int32_t>;

// Fixture for the tests of instances that wait in a deferred list. Each test gets the empty scene
// of the base class, a 320 by 240 room record, the collision index installed and switched on,
// sprite 1 as a solid-filled square, and the built-ins registered. Scenes are then built from
// NewType, Put and Crowd, and a test that builds several calls Clear between them.
class PendingSelection : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        // The base scene comes first here and is taken down last in TearDown, because what follows
        // is installed on top of it.
        EventScene::SetUp();
        Object_Init();
        CollisionIndex_Install();
        // The routes under test run through the index, so it is on for every test. A test that
        // switches it off has to switch it on again before it goes on to index queries.
        CollisionOptions.collisionTree = true;
        m_roomRecord.width = 320;
        m_roomRecord.height = 240;
        Runner.currentRoom = &m_roomRecord;
        // The box corners 0 and 15 are both part of the square, which makes 16 pixels a side and
        // agrees with the width and height set next. An instance put at (102, 102) therefore
        // covers 102 to 117 both ways.
        CollisionSprite square = BoxSprite(0, 0, 15, 15);
        square.width = square.height = 16;
        Sprites()[1] = square;
        Code_Function_Free();
        DataStructures_Install();
        RegisterGameBuiltins();
    }

    void TearDown() override
    {
        // Clear tells the collision index through its hook and unlinks instances, so it has to run
        // before the index, the object lists and the built-ins are removed.
        Clear();
        DataStructures_Remove();
        Code_Function_Free();
        GameBuiltins_Free();
        CollisionIndex_Remove();
        ObjectLists_Free();
        // The pointer leads to a member of this fixture, which ends with the test, so it must not
        // outlive TearDown.
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
    }

    // Every instance gone, both lists empty, no type left.
    void Clear()
    {
        // Both waiting lists are emptied before any instance is destroyed, so that neither keeps
        // an entry for an instance that is gone.
        ActivationChangeList.Clear();
        ChangedInstancesList.Clear();
        // The index lets go of the room's instances while they still exist; the loop below
        // destroys them.
        WorldHooks.collisionIndexRoomCleared();
        for (InstanceList* list : {&m_room.active, &m_room.inactive}) {
            // The loop takes the head each time instead of stepping along the list, since
            // unlinking and destroying the head would leave no valid next pointer to follow. It
            // ends when the list has no head left, and an empty list passes straight through.
            while (CInstance* instance = list->first) {
                InstanceList_Remove(list, instance);
                Destroy(instance);
            }
        }
        // With the types gone, numbering starts over. Two scenes built by the same steps after a
        // Clear get the same object indices, which the animation event test relies on when it
        // rebuilds a scene.
        Object_Init();
    }

    // Adds an object type that uses sprite 1. With kObjectTypeHasCollisionEvents among the flags
    // the index files the type's instances without being asked; a plain type is filed when a query
    // first asks for it, and many scenes depend on that difference.
    CObjectType* NewType(uint32_t extraFlags = 0, CObjectType* parent = nullptr)
    {
        CObjectType* type = ObjectType_Find(Object_Add());
        type->flags |= extraFlags;
        type->spriteIndex = 1;
        if (parent) {
            // The link is made in both directions: the child holds the pointer and the index of
            // its parent, and the parent's table holds the child. Leaving one out would let a walk
            // up and a walk down the ancestry disagree.
            type->parent = parent;
            type->parentIndex = parent->objectIndex;
            parent->children.Insert(type->objectIndex, type);
        }
        return type;
    }

    // Puts an instance into the room at a place and hands it to the collision index. The previous
    // position is set equal to the position, so the instance counts as having stood still.
    CInstance* Put(CObjectType* type, float x, float y, bool solid = false)
    {
        CInstance* instance = InRoom(type->objectIndex, solid ? kInstanceSolid : 0);
        instance->SetSpriteIndex(1);
        instance->SetPosition(x, y);
        instance->xprevious = x;
        instance->yprevious = y;
        // The insertion comes last, when sprite, position and solidity are settled, so the index
        // starts from the final box.
        CollisionTree_Insert(instance);
        return instance;
    }

    // Instances far from the probe: six make a type's queries go through the index.
    void Crowd(CObjectType* type, int count, float y = 200.0f)
    {
        // Neighbours stand 20 pixels apart from x = 0. Six of them at the default height have
        // their left edges at 0, 20, 40, 60, 80 and 100 and cover y from 200 to 215, well below
        // the probe's box, which ends at 115.
        for (int i = 0; i < count; ++i)
            Put(type, 20.0f * static_cast<float>(i), y);
    }

    // Runs a built-in by name with a caller but without an other instance. Tests that need -2 to
    // mean something use CallBuiltinWithOther instead.
    static ScriptValue Call(const char* name, CInstance* self, std::vector<Arg> arguments = {})
    {
        return worldtest::CallBuiltin(name, self, std::move(arguments));
    }

    // Runner.currentRoom points here from SetUp to TearDown.
    CRoom m_roomRecord;
};

// The with() selection's live instances that meet the test.
PendingIdSet SelectedMeeting(int32_t selector, const std::function<bool(CInstance*)>& test)
{
    // The result is a set, so the order of the walk is dropped: what gets compared is which
    // instances are selected, not which comes first.
    PendingIdSet ids;
    for (WithIterator walk(selector, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next()) {
        // The walk goes over lists that are not yet up to date, so an instance destroyed or
        // deactivated in this step may still stand in them. The flags are read here to leave it
        // out.
        if (!instance->IsMarked() && !instance->IsDeactivated() && test(instance))
            ids.insert(instance->id);
    }
    return ids;
}

// Brings a query's result list into the same form as the expected answer, so both can be compared
// without regard to order.
PendingIdSet PendingIds(const QueryResults& found)
{
    PendingIdSet ids;
    for (const CInstance* instance : found)
        ids.insert(instance->id);
    return ids;
}

// Writes a set as text so that a failed comparison names the ids on both sides. The set is sorted,
// so equal sets give equal text: ids 3 and 7 give "{ 3 7 }", and an empty set gives "{ }".
std::string ShowIds(const PendingIdSet& ids)
{
    std::string text = "{";
    for (const int32_t id : ids)
        text += " " + std::to_string(id);
    return text + " }";
}

// Every query over the probe at (100, 100), the target standing at (102, 102).
void CheckPendingQueries(CInstance* probe, int32_t selector, const char* what)
{
    // Asks each query about one selector and compares it with the answer built from the with()
    // walk. The probe has to stand at (100, 100), because the expected answers for instance_place
    // and place_empty test the probe where it is while the commands place it at that point.
    SCOPED_TRACE(std::string(what) + ", selector " + std::to_string(selector));
    // The area from 98 to 110 cuts both the target's box, 102 to 117, and the probe's, 100 to 115.
    // The point (105, 105) used further down lies in both too, so the target is found by every
    // shape if it is selected at all.
    const float x1 = 98, y1 = 98, x2 = 110, y2 = 110;
    // A query paired with its expected test. run fills the list when given one and returns a
    // single instance when given null; test decides for one instance by its own geometry, without
    // the query code.
    struct Query {
        const char* name;
        std::function<CInstance*(QueryResults*)> run;
        std::function<bool(CInstance*)> test;
    };
    // The tests copy each command's treatment of the caller. The four shape queries pass true for
    // leaving the caller out, and instance_place does not meet its own caller, so those tests
    // exclude the probe. instance_position takes whatever lies at the point, the probe included.
    const std::vector<Query> queries = {
        {"collision_rectangle",
         [&](QueryResults* l) { return Command_CollisionRectangle(probe, x1, y1, x2, y2, selector, false, true, l); },
         [&](CInstance* c) { return c != probe && c->Collision_Rectangle(x1, y1, x2, y2, false); }},
        {"collision_line",
         [&](QueryResults* l) { return Command_CollisionLine(probe, x1, y1, x2, y2, selector, false, true, l); },
         [&](CInstance* c) { return c != probe && c->Collision_Line(x1, y1, x2, y2, false); }},
        {"collision_ellipse",
         [&](QueryResults* l) { return Command_CollisionEllipse(probe, x1, y1, x2, y2, selector, false, true, l); },
         [&](CInstance* c) { return c != probe && c->Collision_Ellipse(x1, y1, x2, y2, false); }},
        {"collision_point",
         [&](QueryResults* l) { return Command_CollisionPoint(probe, 105, 105, selector, true, true, l); },
         [&](CInstance* c) { return c != probe && c->Collision_Point(105, 105, true); }},
        {"instance_position", [&](QueryResults* l) { return Command_InstancePosition(105, 105, selector, l); },
         [&](CInstance* c) { return c->Collision_Point(105, 105, true); }},
        {"instance_place", [&](QueryResults* l) { return Command_InstancePlace(probe, 100, 100, selector, l); },
         [&](CInstance* c) { return c != probe && CInstance::Collision_Instance(c, probe, true); }},
    };
    // Each query is asked twice, with a list and without, since the two forms may stop at
    // different moments: the list needs every match, the plain form can end at the first.
    for (const Query& query : queries) {
        const PendingIdSet expected = SelectedMeeting(selector, query.test);
        QueryResults found;
        query.run(&found);
        EXPECT_EQ(ShowIds(PendingIds(found)), ShowIds(expected)) << query.name << " (list)";
        // Without a list any one of the expected instances will do, as no order is promised here.
        // What has to hold is that something comes back exactly when the expected set has a
        // member, and that it belongs to that set.
        CInstance* first = query.run(nullptr);
        EXPECT_EQ(first != nullptr, !expected.empty()) << query.name;
        if (first) {
            EXPECT_EQ(expected.count(first->id), 1u) << query.name << " gave " << first->id;
        }
    }
    // The caller is left out, since a probe standing at (100, 100) would otherwise meet itself and
    // the place would never be empty.
    const PendingIdSet overlapping =
        SelectedMeeting(selector, [&](CInstance* c) { return c != probe && CInstance::Collision_Instance(c, probe, true); });
    EXPECT_EQ(Command_PlaceEmpty(probe, 100, 100, selector), overlapping.empty()) << "place_empty";
    // This one goes through the script built-in, so the answer arrives as a script value and is
    // turned into a number first. The probe itself counts here, as in instance_position.
    const ScriptValue meeting = worldtest::CallBuiltin("position_meeting", probe, {105.0, 105.0, selector});
    const bool meets = ValueToReal(&meeting) != 0.0;
    EXPECT_EQ(meets, !SelectedMeeting(selector, [](CInstance* c) { return c->Collision_Point(105, 105, true); }).empty())
        << "position_meeting";
    // Instance ids are passed over because instance_nearest selects nothing for an id, while the
    // with() walk would yield that instance.
    if (selector < kFirstInstanceId) {
        // No real distance is negative, so -1 can stand for "none found yet". The command's null
        // is turned into the same -1 below, which lets an empty selection compare equal on both
        // sides.
        double nearest = -1.0;
        for (WithIterator walk(selector, nullptr, nullptr, false); CInstance* c = walk.Current(); walk.Next()) {
            const double d = std::hypot(c->x - 101.0, c->y - 101.0);
            if (!c->IsMarked() && !c->IsDeactivated() && (nearest < 0.0 || d < nearest))
                nearest = d;
        }
        CInstance* near = Command_InstanceNearest(101, 101, selector);
        // Distances are compared, not instances, so two instances equally far away cannot make the
        // check fail. Both sides work out the distance with the same expression and so agree
        // exactly.
        EXPECT_EQ(near ? std::hypot(near->x - 101.0, near->y - 101.0) : -1.0, nearest) << "instance_nearest";
    }
}

// The routes to an instance waiting in a list, each with the selectors it concerns
// and whether with() takes the target for each.
TEST_F(PendingSelection, CollisionQueriesSelectWaitingInstancesAsWithDoes)
{
    // What a route hands back: the instance that waits, and for each selector whether with() is
    // expected to take it. The flag is stated by hand, so the with() walk itself is checked before
    // it serves as the reference.
    struct Scene {
        CInstance* target = nullptr;
        std::vector<std::pair<int32_t, bool>> selectors; // selector, with() takes the target
    };
    // make builds its scene in a room that holds nothing but the probe, and must leave its target
    // waiting in one of the lists.
    struct Route {
        const char* name;
        std::function<Scene()> make;
    };
    // Forty solid instances far off: the index is two levels deep, so a type with
    // one instance walks its list.
    const auto deepIndex = [this]() {
        // The fillers stand in eight rows of five, x from 200 to 208 and y from 0 to 140. They are
        // solid and start 85 pixels to the right of the probe's last column, so they deepen the
        // index without meeting a query.
        CObjectType* filler = NewType();
        for (int i = 0; i < 40; ++i)
            Put(filler, 200.0f + 2.0f * static_cast<float>(i % 5), 20.0f * static_cast<float>(i / 5), true);
        // The flush comes before the level is read, so that the tree already holds the forty
        // instances.
        CollisionTree_Flush();
        EXPECT_GE(CollisionTree_Get()->Root()->level, 2);
    };
    const auto changed = [this](CObjectType* from, CObjectType* into) {
        // The target is put down and flushed under its first type and changed afterwards. The
        // index has therefore dealt with it as the earlier type, and the change has to reach it
        // through the object-change list.
        CInstance* target = Put(from, 102, 102);
        CollisionTree_Flush();
        Call("instance_change", target, {static_cast<double>(into->objectIndex), 0.0});
        EXPECT_TRUE(ChangedInstancesList.Contains(target));
        return target;
    };
    // Deactivated at an earlier step (the lists updated since), brought back now.
    const auto broughtBack = [this](CObjectType* type, bool solid) {
        // Three steps are needed. Deactivating only marks the instance and queues it, the update
        // moves it to the inactive list, and activating queues it again while it still stands
        // there. Without the update in the middle it would never have left the active list, which
        // is a different route.
        CInstance* target = Put(type, 102, 102, solid);
        Call("instance_deactivate_object", nullptr, {static_cast<double>(target->id)});
        UpdateActiveLists();
        EXPECT_TRUE(InstanceList_Contains(&m_room.inactive, target));
        Call("instance_activate_object", nullptr, {static_cast<double>(target->id)});
        EXPECT_TRUE(ActivationChangeList.Contains(target));
        return target;
    };
    const std::vector<Route> routes = {
        {"changed into a type with no instance (nothing to find)", [&]() {
             CObjectType* from = NewType();
             CObjectType* into = NewType();
             Crowd(from, 6);
             // The answer is not used and the area is out of everyone's way. The query is made so
             // that the index files the first type before the change.
             Command_CollisionRectangle(nullptr, 0, 0, 1, 1, from->objectIndex, false, false, nullptr);
             CInstance* target = changed(from, into);
             // Until the lists are brought up to date a changed instance answers to both types,
             // because it still stands in the lists of the first while it already counts for the
             // second. Its own id selects it as well.
             return Scene{target, {{into->objectIndex, true}, {from->objectIndex, true}, {target->id, true}}};
         }},
        {"changed into a type of one instance (its list walked)", [&]() {
             deepIndex();
             CObjectType* from = NewType();
             CObjectType* into = NewType();
             Crowd(into, 1);
             CInstance* target = changed(from, into);
             return Scene{target, {{into->objectIndex, true}, {from->objectIndex, true}}};
         }},
        {"changed into a type not yet filed (filed by the query)", [&]() {
             CObjectType* from = NewType();
             CObjectType* into = NewType();
             Crowd(into, 6);
             CInstance* target = changed(from, into);
             return Scene{target, {{into->objectIndex, true}, {from->objectIndex, true}}};
         }},
        {"changed into a filed type, then moved", [&]() {
             CObjectType* from = NewType();
             // The new type is filed at once because of its flag, the earlier type by the query
             // below. Both are thus in the index before the target changes hands.
             CObjectType* into = NewType(kObjectTypeHasCollisionEvents);
             Crowd(into, 6);
             Crowd(from, 6, 150);
             Command_CollisionRectangle(nullptr, 0, 0, 1, 1, from->objectIndex, false, false, nullptr);
             CInstance* target = changed(from, into);
             // The move follows the change, so the index has to carry the new type and the new
             // position together. At (103, 101) the box still holds (105, 105) and still cuts the
             // query area, so the expected answers do not turn into misses.
             target->SetPosition(103, 101);
             return Scene{target, {{into->objectIndex, true}, {from->objectIndex, true}}};
         }},
        {"changed into a child: its parent does not take it yet", [&]() {
             CObjectType* parent = NewType(kObjectTypeHasCollisionEvents);
             CObjectType* from = NewType();
             CObjectType* into = NewType(kObjectTypeHasCollisionEvents, parent);
             Crowd(parent, 6);
             CInstance* target = changed(from, into);
             // The target is found through the new type itself and through all, but not through
             // that type's parent: the parent reaches its children by lists in which the target
             // does not stand yet.
             return Scene{target, {{parent->objectIndex, false}, {into->objectIndex, true}, {kSelectAll, true}}};
         }},
        {"changed out of a child: its old parent still takes it", [&]() {
             CObjectType* parent = NewType(kObjectTypeHasCollisionEvents);
             CObjectType* from = NewType(kObjectTypeHasCollisionEvents, parent);
             CObjectType* into = NewType();
             Crowd(parent, 6);
             CInstance* target = changed(from, into);
             // The reverse of the scene before: the target still stands in the child's lists, so
             // the old parent reaches it, while the new type takes it through the waiting list.
             return Scene{target, {{parent->objectIndex, true}, {into->objectIndex, true}}};
         }},
        {"brought back, its type otherwise empty (nothing to find)", [&]() {
             CObjectType* type = NewType();
             // The crowd belongs to an unrelated type. The room is not empty, but the queried type
             // has no other instance that could lead a query to the target.
             Crowd(NewType(), 6);
             CInstance* target = broughtBack(type, false);
             return Scene{target, {{type->objectIndex, true}, {target->id, true}}};
         }},
        {"brought back under a filed parent and every type filed", [&]() {
             CObjectType* parent = NewType(kObjectTypeHasCollisionEvents);
             CObjectType* type = NewType(kObjectTypeHasCollisionEvents, parent);
             Crowd(parent, 6);
             Crowd(type, 6, 150);
             // A query over everything makes the index file each type in the scene before the
             // target is put in, so nothing is left for a later query to file.
             Command_CollisionRectangle(nullptr, 0, 0, 1, 1, kSelectAll, false, false, nullptr);
             CInstance* target = broughtBack(type, false);
             // The target's own type takes it from the activation list, but the parent and all do
             // not, as they go by lists in which it does not stand until the update. An index that
             // already holds the target must therefore leave it out for those two.
             return Scene{target, {{parent->objectIndex, false}, {type->objectIndex, true}, {kSelectAll, false}}};
         }},
        {"deactivated and brought back in one step", [&]() {
             CObjectType* type = NewType(kObjectTypeHasCollisionEvents);
             Crowd(type, 6);
             CInstance* target = Put(type, 102, 102);
             Call("instance_deactivate_object", nullptr, {static_cast<double>(type->objectIndex)});
             // No update lies between the two calls, so the target never leaves the active list.
             // It is awake again at once for its type and for all, although the activation list
             // still mentions it.
             Call("instance_activate_object", nullptr, {static_cast<double>(type->objectIndex)});
             return Scene{target, {{type->objectIndex, true}, {kSelectAll, true}}};
         }},
        {"deactivated in this step", [&]() {
             CObjectType* type = NewType(kObjectTypeHasCollisionEvents);
             Crowd(type, 6);
             CInstance* target = Put(type, 102, 102);
             Call("instance_deactivate_object", nullptr, {static_cast<double>(target->id)});
             // The target still stands in the active list, and the index may still hold it, but
             // its flag says deactivated, so no selector takes it.
             return Scene{target, {{type->objectIndex, false}, {kSelectAll, false}}};
         }},
    };
    for (const Route& route : routes) {
        // The trace names the route in each failure, since the same checks run for all of them.
        SCOPED_TRACE(route.name);
        Clear();
        CInstance* probe = Put(NewType(), 100, 100);
        // The probe gets a type of its own, so that no route's selector except all takes it.
        const Scene scene = route.make();
        ASSERT_NE(scene.target, nullptr);
        for (const auto& [selector, takes] : scene.selectors) {
            // The reference is tested first. Narrowed to the target, the with() walk must agree
            // with what the route states; a route that no longer builds its situation stops here
            // instead of comparing two answers that are equal for the wrong reason.
            const PendingIdSet with = SelectedMeeting(selector, [&](CInstance* c) { return c == scene.target; });
            ASSERT_EQ(with.count(scene.target->id), takes ? 1u : 0u) << "with() over " << selector;
            CheckPendingQueries(probe, selector, route.name);
        }
        // The queries may read the waiting lists but must not bring them up to date, so something
        // still has to wait after all of them have run.
        EXPECT_GT(ChangedInstancesList.Count() + ActivationChangeList.Count(), 0) << "still waiting";
    }
}

// place_free takes the room's active instances: a solid one brought back this step
// is not among them until the lists are updated; one deactivated this step is not
// destroyed or changed by position_destroy and position_change.
TEST_F(PendingSelection, PlaceFreeAndPositionCommandsTakeTheActiveInstances)
{
    CObjectType* type = NewType();
    CObjectType* other = NewType();
    CInstance* probe = Put(NewType(), 100, 100);
    Crowd(other, 6);
    CInstance* wall = Put(type, 102, 102, true);
    Call("instance_deactivate_object", nullptr, {static_cast<double>(wall->id)});
    UpdateActiveLists();
    Call("instance_activate_object", nullptr, {static_cast<double>(wall->id)});
    ASSERT_TRUE(InstanceList_Contains(&m_room.inactive, wall));
    // The wall is solid and covers the probe's place, so the answer would be false if the inactive
    // list or the waiting list were consulted.
    EXPECT_TRUE(Command_PlaceFree(probe, 100, 100)) << "not in the active list yet";
    // The same question without the index sets a second reference. The index has to be back on
    // before the update below, as the last answer is meant to come from it.
    CollisionOptions.collisionTree = false;
    EXPECT_TRUE(Command_PlaceFree(probe, 100, 100)) << "the same with the index off";
    CollisionOptions.collisionTree = true;
    UpdateActiveLists();
    EXPECT_FALSE(Command_PlaceFree(probe, 100, 100)) << "in the active list now";

    // The box covers 150 to 165, so it holds the point (155, 155), while the crowd of the other
    // type lies at y = 200 and stays out of it.
    CInstance* asleep = Put(type, 150, 150);
    Call("instance_deactivate_object", nullptr, {static_cast<double>(asleep->id)});
    // The instance still stands in the active list at this moment, so the command meets it on its
    // way and has to pass it over because of its flag. The same goes for the destroy that follows.
    Command_PositionChange(155, 155, other->objectIndex, false);
    EXPECT_EQ(asleep->objectIndex, type->objectIndex) << "deactivated: not changed";
    Command_PositionDestroy(155, 155);
    EXPECT_FALSE(asleep->IsMarked()) << "deactivated: not destroyed";
}


// A skeleton's animation event runs while a query makes boxes: the flush of the
// queued poses, the caller's own box or its trial box, the first filing of the
// queried object. When it changes an instance's object, or deactivates or brings
// back one, the query answers for the selection as it stands after the event, as
// with() takes it then and as a query asked afterwards would.
TEST_F(PendingSelection, AQueryAnswersForTheSelectionItsAnimationEventsLeave)
{
    // The sprite brings an almost empty box of its own. The box that counts comes from the
    // skeletonBounds hook below, which is how a query is made to pose a skeleton.
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    // A skeleton is needed only as a pointer that is not null. The address of a static integer
    // serves for that, and the bounds hook below does not read through it.
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    // A 16 x 16 box of bones; the event runs at the first pose of the posing skeleton.
    static CInstance* posing = nullptr;
    // The hooks capture nothing, so what they need is held in statics. That also means it outlives
    // a scene and even the test, which is why both are reset at the end.
    static std::function<void()> event;
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        // The box is written before the event runs, so whatever the event does to the scene, the
        // caller receives the box of the pose it asked for. An instance at (100, 100) gets 100 to
        // 115 both ways.
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 15, y + 15};
        // The event fires once, at the first pose of the chosen instance. Poses of other
        // skeletons, and poses made while no event is set, just return their box.
        if (placed.instance == posing && event) {
            const std::function<void()> run = std::move(event);
            // A moved-from function may hold anything, so it is emptied explicitly. This happens
            // before the event runs, since the event may make the same skeleton pose again and
            // would otherwise start itself once more.
            event = nullptr;
            const SkeletonPosingScope scope(placed.instance);
            run();
        }
        return true;
    };
    struct Scene {
        CObjectType *from, *into, *parent;
        CInstance *target, *probe;
    };
    // The order matters twice: the values index routeNames, and the loop below runs from the first
    // to the last of them.
    enum Route { kQueued, kCallersBox, kCallersTrial, kFirstFiling };
    const char* const routeNames[] = {"another skeleton's queued pose", "the caller's own box", "the caller's trial box",
                                      "a skeleton of the object filed by its first query"};
    // The target waits at (102, 102), of a plain object the index files only when asked.
    const auto make = [&](Route route, bool deactivated) {
        // Builds one scene and sets every member, the probe and the posing skeleton depending on
        // the route. No event is set while it runs, so the poses made during the building pass
        // without effect.
        Scene scene;
        scene.parent = NewType(kObjectTypeHasCollisionEvents);
        scene.into = NewType(kObjectTypeHasCollisionEvents, scene.parent);
        scene.from = NewType();
        Crowd(scene.parent, 6);
        Crowd(scene.into, 6, 180);
        Crowd(scene.from, 6, 160);
        scene.target = Put(scene.from, 102, 102);
        // With an update after the deactivation the target is really in the inactive list, so that
        // the event's activation is what makes it wait.
        if (deactivated) {
            Call("instance_deactivate_object", nullptr, {static_cast<double>(scene.target->id)});
            UpdateActiveLists();
        }
        // Puts an instance down with the plain sprite, turns it into a skeleton, computes its box
        // and flushes. After this its box is known and nothing is queued, so a later pose comes
        // from what the route does next.
        const auto skeleton = [&](CObjectType* type, float x, bool solid) {
            CInstance* bones = Put(type, x, 100, solid);
            bones->SetSpriteIndex(4);
            Compute_BoundingBox(bones, true);
            CollisionTree_Flush();
            return bones;
        };
        switch (route) {
        case kQueued:
            scene.probe = Put(NewType(), 100, 100);
            posing = skeleton(NewType(), 250, true);
            // The move by one pixel puts the skeleton in the queue of boxes to refresh. The flush
            // at the start of a query then poses it, and the event runs before the query has gone
            // far. At x = 251 it is too far off to be found itself.
            posing->SetPosition(251, 100);
            EXPECT_TRUE(DirtyList_Contains(posing));
            break;
        case kCallersBox:
            scene.probe = posing = skeleton(NewType(), 100, false);
            // The caller already stands where it will be placed, so its own box is used. The mark
            // makes that box due for a new pose when the query asks for it.
            MarkSkeletonBox(posing);
            break;
        case kCallersTrial:
            // The caller stands at x = 90 and the query places it at 100, so a trial box has to be
            // made there, and making it runs the event.
            scene.probe = posing = skeleton(NewType(), 90, false);
            break;
        case kFirstFiling:
            scene.probe = Put(NewType(), 100, 100);
            // This skeleton is of the very type that is queried. Its type is not in the index, so
            // the mark queues nothing, and its pose has to wait until a query files the type.
            posing = skeleton(scene.from, 250, false);
            MarkSkeletonBox(posing);
            EXPECT_FALSE(DirtyList_Contains(posing)) << "its object is not filed yet";
            break;
        }
        return scene;
    };
    // What the event does to the target, whether the target must be asleep before it, and which
    // selectors are worth asking afterwards.
    struct Change {
        const char* name;
        bool deactivated; // the target asleep since the lists were last brought up to date
        std::function<void(const Scene&)> run;
        // Must return the same kinds of selector in the same order for each scene, because the
        // loop below picks them by position and not by value.
        std::function<std::vector<int32_t>(const Scene&)> selectors;
    };
    const Change changes[] = {
        {"instance_change into a child", false,
         [](const Scene& s) { Command_ChangeInstance(s.target, s.into->objectIndex, false); },
         [](const Scene& s) {
             return std::vector<int32_t>{s.from->objectIndex, s.into->objectIndex, s.parent->objectIndex};
         }},
        {"instance_deactivate_object", false,
         [](const Scene& s) { Call("instance_deactivate_object", nullptr, {static_cast<double>(s.target->id)}); },
         [](const Scene& s) { return std::vector<int32_t>{s.from->objectIndex, kSelectAll}; }},
        {"instance_activate_object", true,
         [](const Scene& s) { Call("instance_activate_object", nullptr, {static_cast<double>(s.target->id)}); },
         [](const Scene& s) { return std::vector<int32_t>{s.from->objectIndex, kSelectAll}; }},
    };
    // run asks the real query and test gives the expected answer for one instance. Both take the
    // probe as an argument because every run has a scene of its own.
    struct Query {
        const char* name;
        bool placesCaller; // the routes through the caller's boxes are its own
        std::function<PendingIdSet(CInstance* probe, int32_t selector)> run;
        std::function<bool(CInstance* probe, CInstance* c)> test;
    };
    // instance_place has to stay the third entry: the place_empty check further down borrows its
    // test by position.
    const Query queries[] = {
        {"collision_rectangle", false,
         [](CInstance* probe, int32_t selector) {
             QueryResults found;
             Command_CollisionRectangle(probe, 98, 98, 110, 110, selector, false, true, &found);
             return PendingIds(found);
         },
         [](CInstance* probe, CInstance* c) { return c != probe && c->Collision_Rectangle(98, 98, 110, 110, false); }},
        {"collision_line", false,
         [](CInstance* probe, int32_t selector) {
             QueryResults found;
             Command_CollisionLine(probe, 98, 98, 110, 110, selector, false, true, &found);
             return PendingIds(found);
         },
         [](CInstance* probe, CInstance* c) { return c != probe && c->Collision_Line(98, 98, 110, 110, false); }},
        {"instance_place", true,
         [](CInstance* probe, int32_t selector) {
             QueryResults found;
             Command_InstancePlace(probe, 100, 100, selector, &found);
             return PendingIds(found);
         },
         [](CInstance* probe, CInstance* c) {
             // In the trial box route the probe stands at x = 90, so the test moves it to the
             // place asked about, compares, and puts it back. Without the return the next
             // instance, and the second query, would start from a moved caller.
             const float x = probe->x, y = probe->y;
             probe->SetPosition(100, 100);
             const bool meets = c != probe && CInstance::Collision_Instance(c, probe, true);
             probe->SetPosition(x, y);
             return meets;
         }},
    };
    for (int r = kQueued; r <= kFirstFiling; ++r) {
        const auto route = static_cast<Route>(r);
        const bool callers = route == kCallersBox || route == kCallersTrial;
        for (const Change& change : changes) {
            // Every scene of a change numbers its objects alike: a first one names them.
            Clear();
            // This scene is built for its selectors alone and thrown away by the next Clear. It
            // tells how many selectors there are and which index the queried type has.
            const Scene first = make(route, change.deactivated);
            const std::vector<int32_t> selectors = change.selectors(first);
            const int32_t from = first.from->objectIndex;
            for (size_t i = 0; i < selectors.size(); ++i) {
                // Only the first query of the skeleton's own object, or of all, files it.
                if (route == kFirstFiling && selectors[i] != from && selectors[i] != kSelectAll)
                    continue;
                for (const Query& query : queries) {
                    // The shape queries do not place the caller, so they would not make the box
                    // that runs the event on these routes.
                    if (callers && !query.placesCaller)
                        continue;
                    SCOPED_TRACE(std::string(routeNames[r]) + ", " + change.name + ", " + query.name + ", selector "
                                 + std::to_string(i));
                    // The event can run once per scene and alters it, so every pair of selector
                    // and query starts from a new one.
                    Clear();
                    const Scene scene = make(route, change.deactivated);
                    const int32_t selector = change.selectors(scene)[i];
                    // The event is set after the scene is complete, so that a pose made while
                    // building cannot use it up. It refers to the local scene, which stays in
                    // place until the query is done.
                    event = [&] { change.run(scene); };
                    const PendingIdSet found = query.run(scene.probe, selector);
                    // An event still set means the query never posed the skeleton. The comparison
                    // below would then say nothing about a selection that changes in mid-query.
                    ASSERT_FALSE(event) << "the query made no pose that ran the event";
                    // The expected set is worked out after the query, so it shows the selection
                    // the event has left behind. Computed earlier it would hold the selection
                    // before the change.
                    const PendingIdSet expected =
                        SelectedMeeting(selector, [&](CInstance* c) { return query.test(scene.probe, c); });
                    EXPECT_EQ(ShowIds(found), ShowIds(expected));
                    // The second time no event is left to run. An equal answer shows that the
                    // first one did not mix the selection before the change with the one after it.
                    EXPECT_EQ(query.run(scene.probe, selector), found) << "asked again";
                }
                // place_empty, over the same scene made afresh.
                SCOPED_TRACE(std::string(routeNames[r]) + ", " + change.name + ", place_empty, selector "
                             + std::to_string(i));
                Clear();
                const Scene scene = make(route, change.deactivated);
                const int32_t selector = change.selectors(scene)[i];
                event = [&] { change.run(scene); };
                const bool empty = Command_PlaceEmpty(scene.probe, 100, 100, selector);
                ASSERT_FALSE(event) << "the query made no pose that ran the event";
                EXPECT_EQ(empty, SelectedMeeting(selector, [&](CInstance* c) {
                                     return c->id != scene.probe->id && queries[2].test(scene.probe, c);
                                 }).empty());
            }
        }
    }
    // The function holds references to locals that are gone, and the pointer names an instance
    // that TearDown destroys, so neither may be kept in a static.
    event = nullptr;
    posing = nullptr;
}

} // namespace

namespace {

// A game that culls every step (instances outside the view deactivated, those inside
// brought back) and then runs many queries for other objects: the queries take no
// step over the waiting lists, however long they are.
TEST_F(PendingSelection, QueriesDoNotWalkTheWaitingListsOfOtherObjects)
{
    UpdateActiveLists(); // nothing waits from an earlier test
    CObjectType* wall = NewType(kObjectTypeHasCollisionEvents);
    CObjectType* enemy = NewType(kObjectTypeHasCollisionEvents);
    CInstance* probe = Put(NewType(), 100, 100);
    for (int i = 0; i < 8; ++i)
        Put(wall, 96.0f + 4.0f * static_cast<float>(i), 104.0f, true);
    // The enemies run along x from 0 to 598, farther than the region is wide, so any position of
    // the region leaves some inside and some outside. Their boxes end at y = 61, clear of the
    // queries around y = 100.
    for (int i = 0; i < 300; ++i)
        Put(enemy, 2.0f * static_cast<float>(i), 40.0f + static_cast<float>(i % 7));
    const auto cull = [](double left) {
        // The region is 320 wide, starting at left. The fifth argument is 0 here, so that what
        // lies outside is deactivated; the activation below takes what lies inside.
        Call("instance_deactivate_region", nullptr, {left, 0.0, 320.0, 240.0, 0.0, 1.0});
        Call("instance_activate_region", nullptr, {left, 0.0, 320.0, 240.0, 1.0});
    };
    cull(0);
    UpdateActiveLists();
    // The region moves from 0..320 to 80..400. An enemy at x = 20, covering 20 to 35, falls asleep
    // now, and one at x = 350, covering 350 to 365, is brought back. No update follows, so both
    // kinds wait.
    cull(80); // the view moved on: some deactivated, some brought back
    ASSERT_GT(ActivationChangeList.Count(), 50);
    ASSERT_FALSE(probe->IsDeactivated());

    // The counter is read as a difference because it runs on from whatever happened before.
    const uint64_t before = CollisionPendingSteps;
    const double w = wall->objectIndex;
    for (int round = 0; round < 50; ++round) {
        Call("collision_rectangle", probe, {98.0, 98.0, 130.0, 110.0, w, 0.0, 1.0});
        Call("collision_point", probe, {105.0, 106.0, w, 1.0, 1.0});
        Call("collision_circle", probe, {110.0, 106.0, 6.0, w, 1.0, 1.0});
        Call("collision_ellipse", probe, {98.0, 98.0, 130.0, 110.0, w, 1.0, 1.0});
        Call("collision_line", probe, {90.0, 106.0, 140.0, 106.0, w, 1.0, 1.0});
        Call("instance_place", probe, {100.0, 100.0, w});
        Call("place_meeting", probe, {100.0, 100.0, w});
        Call("place_empty", probe, {100.0, 100.0, w});
        Call("instance_position", probe, {105.0, 106.0, w});
        Call("position_meeting", probe, {105.0, 106.0, w});
        Call("instance_nearest", probe, {100.0, 100.0, w});
    }
    // Fifty rounds of eleven queries together must take fewer steps than one pass over the
    // activation list. Walking the list for each query would cost 550 passes.
    EXPECT_LT(CollisionPendingSteps - before, static_cast<uint64_t>(ActivationChangeList.Count()))
        << "steps over the waiting lists for 550 queries of an object not in them";

    // The answers stay those of with(), for the culled object, the wall and all.
    CheckPendingQueries(probe, wall->objectIndex, "wall");
    CheckPendingQueries(probe, enemy->objectIndex, "culled");
    CheckPendingQueries(probe, kSelectAll, "all");

    // Once the lists are brought up to date, the culled object's queries take no step either.
    UpdateActiveLists();
    // Nothing waits any more, so the bound becomes exact: not one further step is allowed, even
    // for the object that was culled and over the whole room.
    const uint64_t updated = CollisionPendingSteps;
    for (int round = 0; round < 50; ++round)
        Call("collision_rectangle", probe, {0.0, 0.0, 320.0, 240.0, static_cast<double>(enemy->objectIndex), 0.0, 1.0});
    EXPECT_EQ(CollisionPendingSteps, updated);
}

// Culling brings instances back every step: until the lists are updated, "all",
// place_free and the index's queries for a brought-back object (or its parent) answer
// from it, with with()'s selection, stepping over neither the active list nor the
// waiting lists.
TEST_F(PendingSelection, QueriesAfterCullingUseTheIndex)
{
    UpdateActiveLists();
    CObjectType* wall = NewType(kObjectTypeHasCollisionEvents);
    CObjectType* parent = NewType(kObjectTypeHasCollisionEvents);
    CObjectType* enemy = NewType(kObjectTypeHasCollisionEvents, parent);
    CObjectType* scenery = NewType(); // never queried before: the query files it
    CInstance* probe = Put(NewType(), 100, 100);
    for (int i = 0; i < 8; ++i)
        Put(wall, 96.0f + 4.0f * static_cast<float>(i), 104.0f, true);
    // Of the 300, every third is scenery and the rest are enemies, which gives 100 and 200. They
    // lie between x 100 and 119.5 and y 96 and 104, right on the probe, and every second one is
    // solid.
    for (int i = 0; i < 300; ++i)
        Put(i % 3 ? enemy : scenery, 100.0f + 0.5f * static_cast<float>(i % 40), 96.0f + static_cast<float>(i % 9),
            i % 2 == 0);
    // These run along x in steps of 20 up to 1180 at y = 230. A query that walked the active list
    // would step over all of them and show up in the counter.
    Crowd(NewType(), 60, 230); // stays in the active list, far off
    // The parent is named, yet the enemies are meant: the call reaches the instances of its child
    // type.
    Call("instance_deactivate_object", nullptr, {static_cast<double>(parent->objectIndex)});
    Call("instance_deactivate_object", nullptr, {static_cast<double>(scenery->objectIndex)});
    UpdateActiveLists();
    // The view comes back over them: not in the active list or their types' lists yet.
    Call("instance_activate_region", nullptr, {0.0, 0.0, 320.0, 240.0, 1.0});
    // The scenery accounts for 100 entries at the most, so a count above 150 also shows that the
    // enemies were put to sleep through their parent and brought back.
    ASSERT_GT(ActivationChangeList.Count(), 150);
    ASSERT_FALSE(probe->IsDeactivated());

    struct Case {
        const char* name;
        int32_t selector;
    };
    const std::vector<Case> cases = {
        {"all", kSelectAll},
        {"brought-back object", enemy->objectIndex},
        {"its parent", parent->objectIndex},
        {"brought-back object, not filed before", scenery->objectIndex},
        {"wall", wall->objectIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double w = c.selector;
        // Both counters are read anew for each case, so a step is charged to the selector that
        // caused it.
        const uint64_t active = CollisionActiveSteps;
        const uint64_t pending = CollisionPendingSteps;
        for (int round = 0; round < 20; ++round) {
            Call("collision_rectangle", probe, {98.0, 98.0, 130.0, 110.0, w, 0.0, 1.0});
            Call("collision_line", probe, {90.0, 100.0, 140.0, 100.0, w, 1.0, 1.0});
            Call("instance_place", probe, {100.0, 100.0, w});
            Call("place_empty", probe, {100.0, 100.0, w});
            Call("place_free", probe, {100.0, 100.0});
        }
        // Exactly none are allowed over the hundred queries of a case. The crowd far off in the
        // active list would make any walk of it visible.
        EXPECT_EQ(CollisionActiveSteps - active, 0u) << "steps over the active list";
        EXPECT_EQ(CollisionPendingSteps - pending, 0u) << "steps over the waiting lists";
        // The answers are checked after the counters have been compared, so the checking queries
        // do not enter the measured steps.
        CheckPendingQueries(probe, c.selector, c.name);
    }
    // place_free against with(all): the brought-back solids are not in it yet.
    bool blocked = false;
    // The expected answer is gathered from the solid instances of the walk over all, tested
    // against the probe where it stands, which is also the place passed to place_free.
    for (WithIterator walk(kSelectAll, nullptr, nullptr, false); CInstance* c = walk.Current(); walk.Next()) {
        if (c != probe && !c->IsDeactivated() && (c->instanceFlags & kInstanceSolid)) {
            blocked = blocked || CInstance::Collision_Instance(c, probe, true);
        }
    }
    EXPECT_EQ(Command_PlaceFree(probe, 100, 100), !blocked);
}

// A parent set while a changed instance waits: with() takes it through the lists it
// still stands in (its earlier type's), the index through its new type's ancestry.
TEST_F(PendingSelection, ParentSetWhileAChangedInstanceWaits)
{
    struct Case {
        const char* name;
        bool parentOfNewType; // else of the earlier type
        bool withTakes;
    };
    // The waiting target still stands in the lists of its earlier type. A parent given to the new
    // type therefore does not reach it, while a parent given to the earlier type does.
    const std::vector<Case> cases = {
        {"new parent of the type it was changed into", true, false},
        {"new parent of the type it was changed out of", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        CInstance* probe = Put(NewType(), 100, 100);
        CObjectType* from = NewType(kObjectTypeHasCollisionEvents);
        CObjectType* into = NewType(kObjectTypeHasCollisionEvents);
        CObjectType* parent = NewType(kObjectTypeHasCollisionEvents);
        Crowd(into, 6);
        Crowd(parent, 6, 150);
        CInstance* target = Put(from, 102, 102);
        // Every type is filed before the change and before the new parent is set, so the index has
        // to follow both from entries it already holds.
        Command_CollisionRectangle(nullptr, 0, 0, 1, 1, kSelectAll, false, false, nullptr);
        Call("instance_change", target, {static_cast<double>(into->objectIndex), 0.0});
        ASSERT_TRUE(ChangedInstancesList.Contains(target));
        // The child comes first and the parent second. The call follows the change on purpose: the
        // ancestry has to shift while the target is waiting.
        Object_SetParent(c.parentOfNewType ? into->objectIndex : from->objectIndex, parent->objectIndex);
        const PendingIdSet with = SelectedMeeting(parent->objectIndex, [&](CInstance* i) { return i == target; });
        ASSERT_EQ(with.count(target->id), c.withTakes ? 1u : 0u) << "with() over the parent";
        CheckPendingQueries(probe, parent->objectIndex, c.name);
    }
}

// -1 and -2 given to a query select self and other as with() does: the answer is the
// one for self's or other's id.
TEST_F(PendingSelection, SelfAndOtherSelectAsWithDoes)
{
    // The two mp_ rows below need their built-ins, which the fixture's SetUp does not register by
    // this call.
    RegisterMotionPlanningBuiltins();
    CObjectType* type = NewType();
    CInstance* self = Put(type, 100, 100);
    CInstance* other = Put(NewType(), 104, 100);
    Crowd(NewType(), 6);
    constexpr int32_t kNobody = -4;
    const auto number = [&](const char* name, std::vector<Arg> arguments) {
        const ScriptValue value = worldtest::CallBuiltinWithOther(name, self, other, std::move(arguments));
        return ValueToReal(&value);
    };
    // The list forms take two more arguments after those of the plain form, the list to fill and a
    // flag left at 0. Each call gets a new list, so no result is added to an earlier one.
    const auto listed = [&](const char* name, std::vector<Arg> arguments) {
        const int32_t list = DsList_Create();
        arguments.emplace_back(list);
        arguments.emplace_back(0.0);
        return number(name, std::move(arguments));
    };
    struct Row {
        const char* name;
        bool findsSelf; // the query can take the caller itself
        std::function<double(int32_t object)> run;
    };
    const std::vector<Row> rows = {
        {"collision_point", true, [&](int32_t o) { return number("collision_point", {108.0, 108.0, o, 1.0, 0.0}); }},
        {"collision_rectangle", true,
         [&](int32_t o) { return number("collision_rectangle", {98.0, 98.0, 110.0, 110.0, o, 0.0, 0.0}); }},
        {"collision_circle", true, [&](int32_t o) { return number("collision_circle", {108.0, 108.0, 3.0, o, 1.0, 0.0}); }},
        {"collision_ellipse", true,
         [&](int32_t o) { return number("collision_ellipse", {98.0, 98.0, 110.0, 110.0, o, 1.0, 0.0}); }},
        {"collision_line", true, [&](int32_t o) { return number("collision_line", {90.0, 108.0, 130.0, 108.0, o, 1.0, 0.0}); }},
        {"collision_point_list", true,
         [&](int32_t o) { return listed("collision_point_list", {108.0, 108.0, o, 1.0, 0.0}); }},
        {"collision_rectangle_list", true,
         [&](int32_t o) { return listed("collision_rectangle_list", {98.0, 98.0, 110.0, 110.0, o, 0.0, 0.0}); }},
        {"collision_circle_list", true,
         [&](int32_t o) { return listed("collision_circle_list", {108.0, 108.0, 3.0, o, 1.0, 0.0}); }},
        {"collision_ellipse_list", true,
         [&](int32_t o) { return listed("collision_ellipse_list", {98.0, 98.0, 110.0, 110.0, o, 1.0, 0.0}); }},
        {"collision_line_list", true,
         [&](int32_t o) { return listed("collision_line_list", {90.0, 108.0, 130.0, 108.0, o, 1.0, 0.0}); }},
        {"instance_position", true, [&](int32_t o) { return number("instance_position", {108.0, 108.0, o}); }},
        {"instance_position_list", true,
         [&](int32_t o) { return listed("instance_position_list", {108.0, 108.0, o}); }},
        {"position_meeting", true, [&](int32_t o) { return number("position_meeting", {108.0, 108.0, o}); }},
        {"instance_place", false, [&](int32_t o) { return number("instance_place", {100.0, 100.0, o}); }},
        {"instance_place_list", false, [&](int32_t o) { return listed("instance_place_list", {100.0, 100.0, o}); }},
        {"place_meeting", false, [&](int32_t o) { return number("place_meeting", {100.0, 100.0, o}); }},
        {"place_empty", false, [&](int32_t o) { return number("place_empty", {100.0, 100.0, o}); }},
        {"mp_linear_step_object", false,
         [&](int32_t o) {
             // The built-in moves its caller. The position is set before the step and again after
             // it, so that every row and every selector starts from (100, 100).
             self->SetPosition(100, 100);
             const double reached = number("mp_linear_step_object", {140.0, 100.0, 4.0, o});
             const double x = self->x;
             self->SetPosition(100, 100);
             // Result and position are packed into one number, so that one comparison covers both.
             // A step that ends at x = 104 without arriving gives 104; arriving at 140 would give
             // 1140.
             return reached * 1000.0 + x;
         }},
        {"mp_potential_step_object", false,
         [&](int32_t o) {
             self->SetPosition(100, 100);
             const double reached = number("mp_potential_step_object", {140.0, 100.0, 4.0, o});
             const double x = self->x;
             const double y = self->y;
             self->SetPosition(100, 100);
             // Here the caller may also leave its row, so y is packed in too: not arrived and
             // standing at (104, 100) gives 104100. The parts stay apart as long as both
             // coordinates lie between 0 and 999.
             return reached * 1000000.0 + x * 1000.0 + y;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double byOther = row.run(other->id);
        // If the answer for other were the same as for nobody, the comparison with -2 below would
        // hold even for a query that ignores -2.
        EXPECT_NE(byOther, row.run(kNobody)) << "the scene must tell other from nobody";
        EXPECT_EQ(row.run(-2), byOther) << "other";
        const double bySelf = row.run(self->id);
        if (row.findsSelf) {
            // The queries that place the caller do not meet the caller itself, so for them self
            // and nobody may give the same answer and this check is left out.
            EXPECT_NE(bySelf, row.run(kNobody)) << "the scene must tell self from nobody";
        }
        EXPECT_EQ(row.run(-1), bySelf) << "self";
    }
}

} // namespace

namespace {

// The selection built-ins over the with() walk: the count, the n-th, the nearest and
// the furthest (the first met at a tie), and the distance to the object.
void CheckSelectionAnswers(CInstance* probe, int32_t selector, const char* what)
{
    SCOPED_TRACE(std::string(what) + ", selector " + std::to_string(selector));
    // Kept as a list in walk order, because instance_find counts along that order and ties between
    // equal distances are settled by it.
    std::vector<CInstance*> with;
    for (WithIterator walk(selector, nullptr, nullptr, false); CInstance* c = walk.Current(); walk.Next()) {
        if (!c->IsMarked() && !c->IsDeactivated())
            with.push_back(c);
    }
    const auto id = [](const CInstance* c) { return c ? static_cast<double>(c->id) : -4.0; };
    const auto number = [&](const char* name, std::vector<Arg> arguments) {
        const ScriptValue value = worldtest::CallBuiltin(name, probe, std::move(arguments));
        return ValueToReal(&value);
    };
    const double s = selector;
    EXPECT_EQ(number("instance_number", {s}), static_cast<double>(with.size())) << "instance_number";
    EXPECT_EQ(number("instance_exists", {s}) != 0.0, !with.empty()) << "instance_exists";
    // The loop goes one past the last place. With four instances selected, places 0 to 3 name them
    // and place 4 has to give -4; an empty selection is asked for place 0 once.
    for (size_t n = 0; n <= with.size(); ++n) {
        EXPECT_EQ(number("instance_find", {s, static_cast<double>(n)}), id(n < with.size() ? with[n] : nullptr))
            << "instance_find " << n;
    }
    // Seen from (101, 101), the four corners the routes below put down are all 10 away in x and in
    // y, a squared distance of 200 each. From (0, 0), (111, 91) and (91, 111) tie at 20602. The
    // last point gives an ordinary order.
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{101, 101}, {0, 0}, {300, 200}}) {
        CInstance* nearest = nullptr;
        CInstance* furthest = nullptr;
        // The start values lose against any instance: near begins at the top of the float range,
        // and far below zero, so that even a distance of 0 counts as farther.
        double near = 3.4028235e38, far = -1.0;
        // This is the answer when the selection holds nobody but the probe, or nobody at all.
        float distance = 1000000.0f;
        for (CInstance* c : with) {
            const double dx = static_cast<double>(c->x) - x, dy = static_cast<double>(c->y) - y;
            const double d = dx * dx + dy * dy;
            // The comparison is strict, here and for the furthest, so of several instances at one
            // distance the first in walk order is kept.
            if (d < near) {
                near = d;
                nearest = c;
            }
            if (d > far) {
                far = d;
                furthest = c;
            }
            // The distance is measured from the probe, so the probe itself is left out; under all
            // it would bring the answer down to 0.
            if (c != probe)
                distance = std::min(distance, BoundingBoxDistance(c, probe));
        }
        // As in the shape checks, an instance id is not asked, because these two built-ins select
        // nothing for it.
        if (selector < kFirstInstanceId) {
            EXPECT_EQ(number("instance_nearest", {x, y, s}), id(nearest)) << "instance_nearest " << x << "," << y;
            EXPECT_EQ(number("instance_furthest", {x, y, s}), id(furthest)) << "instance_furthest " << x << "," << y;
        }
        EXPECT_EQ(number("distance_to_object", {s}), distance) << "distance_to_object";
    }
}

// Instances waiting in the lists by every route that files or refiles them, with
// several of one object at one distance (the first met wins a tie): each selection
// built-in and shape query answers as with() selects.
TEST_F(PendingSelection, SelectionAnswersOverWaitingInstancesAsWithDoes)
{
    struct Route {
        const char* name;
        std::function<std::vector<int32_t>()> make; // the selectors to ask
    };
    const auto deactivateNow = [this](CInstance* instance) {
        Call("instance_deactivate_object", nullptr, {static_cast<double>(instance->id)});
    };
    const auto activate = [this](CInstance* instance) {
        Call("instance_activate_object", nullptr, {static_cast<double>(instance->id)});
    };
    // Ties around (101, 101) and (0, 0): four at one distance, two of them brought back.
    const auto square = [this](CObjectType* type) {
        std::vector<CInstance*> four;
        for (const auto& [x, y] : std::vector<std::pair<float, float>>{{91, 91}, {111, 91}, {91, 111}, {111, 111}})
            four.push_back(Put(type, x, y));
        return four;
    };
    // The update settles everything that waits at that moment, not just this instance. A route
    // therefore puts all its sleepers to sleep first and activates afterwards; an activation
    // before a later call would no longer be waiting.
    const auto asleep = [&](CInstance* instance) {
        deactivateNow(instance);
        UpdateActiveLists();
    };
    const std::vector<Route> routes = {
        {"brought back among awake ones at one distance", [&]() {
             CObjectType* type = NewType();
             const std::vector<CInstance*> four = square(type);
             asleep(four[0]);
             asleep(four[3]);
             // The two are brought back in the reverse of the order they were made in, so an
             // answer that goes by creation order instead of list order shows up in the ties and
             // in instance_find.
             activate(four[3]);
             activate(four[0]);
             return std::vector<int32_t>{type->objectIndex, kSelectAll};
         }},
        {"brought back, asked about, then changed", [&]() {
             CObjectType* from = NewType();
             CObjectType* into = NewType();
             const std::vector<CInstance*> four = square(from);
             Put(into, 150, 150);
             asleep(four[1]);
             activate(four[1]);
             Command_InstanceNumber(from->objectIndex); // files the activation list
             // The activation list has been filed under the earlier type by the question above, so
             // this change makes that filing out of date and it has to be corrected.
             Call("instance_change", four[1], {static_cast<double>(into->objectIndex), 0.0});
             return std::vector<int32_t>{from->objectIndex, into->objectIndex};
         }},
        {"changed, brought back, asked about, changed again", [&]() {
             CObjectType* a = NewType();
             CObjectType* b = NewType();
             CObjectType* c = NewType();
             const std::vector<CInstance*> four = square(a);
             asleep(four[2]);
             // The change happens while the instance is asleep, so it is brought back with its
             // second type although it was last listed under its first.
             Call("instance_change", four[2], {static_cast<double>(b->objectIndex), 0.0});
             activate(four[2]);
             Command_InstanceNumber(b->objectIndex);
             Call("instance_change", four[2], {static_cast<double>(c->objectIndex), 0.0});
             return std::vector<int32_t>{a->objectIndex, b->objectIndex, c->objectIndex};
         }},
        {"brought back, asked about, then deactivated and brought back again", [&]() {
             CObjectType* type = NewType();
             const std::vector<CInstance*> four = square(type);
             asleep(four[0]);
             asleep(four[1]);
             activate(four[1]);
             activate(four[0]);
             Command_InstanceNumber(type->objectIndex);
             // The entry stays in the activation list while the instance is no longer awake. The
             // question after it must leave the instance out, and the activation that follows has
             // to take it in again, once.
             deactivateNow(four[1]);
             Command_InstanceNumber(type->objectIndex);
             activate(four[1]);
             return std::vector<int32_t>{type->objectIndex};
         }},
        {"brought back, asked about, then destroyed", [&]() {
             CObjectType* type = NewType();
             const std::vector<CInstance*> four = square(type);
             asleep(four[0]);
             asleep(four[2]);
             activate(four[0]);
             activate(four[2]);
             Command_InstanceNumber(type->objectIndex);
             // The destroyed instance keeps its entry in the waiting list, so it is the mark on
             // the instance that has to keep it out of the answers.
             Call("instance_destroy", four[0], {});
             return std::vector<int32_t>{type->objectIndex};
         }},
        {"asked about, the lists brought up to date, others brought back", [&]() {
             CObjectType* a = NewType();
             CObjectType* b = NewType();
             const std::vector<CInstance*> four = square(a);
             // This one and the next are both 20 away from (101, 101), one in y and the other in
             // x, so the second type has a tie of its own.
             CInstance* b1 = Put(b, 101, 121);
             CInstance* b2 = Put(b, 81, 101);
             asleep(four[0]);
             asleep(b1);
             asleep(b2);
             activate(four[0]);
             Command_InstanceNumber(a->objectIndex);
             // The update empties the list that the question above had filed. What waits
             // afterwards is a new content, and an answer from the old filing would miss both
             // instances of the second type.
             UpdateActiveLists();
             activate(b1);
             activate(b2);
             return std::vector<int32_t>{a->objectIndex, b->objectIndex};
         }},
        {"brought back under a parent, and a child of it", [&]() {
             CObjectType* parent = NewType();
             CObjectType* child = NewType(0, parent);
             const std::vector<CInstance*> four = square(child);
             Put(parent, 101, 81);
             asleep(four[0]);
             activate(four[0]);
             return std::vector<int32_t>{parent->objectIndex, child->objectIndex};
         }},
        {"brought back, asked about, changed, then the object-change list emptied alone", [&]() {
             CObjectType* a = NewType();
             CObjectType* b = NewType();
             const std::vector<CInstance*> four = square(a);
             CInstance* b1 = Put(b, 101, 121);
             asleep(four[1]);
             asleep(b1);
             activate(four[1]);
             activate(b1);
             Command_InstanceNumber(b->objectIndex); // files the activation list
             Call("instance_change", four[1], {static_cast<double>(b->objectIndex), 0.0});
             // The changed instance loses its entry in one list but keeps the one in the
             // activation list, so the two lists no longer tell the same story about it.
             DeferredLists_Clear();
             return std::vector<int32_t>{a->objectIndex, b->objectIndex};
         }},
        {"deactivated and brought back in one step, twice listed", [&]() {
             CObjectType* type = NewType();
             const std::vector<CInstance*> four = square(type);
             deactivateNow(four[2]);
             // Two rounds without an update between them mention one instance twice. It still has
             // to be counted once and to hold one place in instance_find.
             activate(four[2]);
             deactivateNow(four[2]);
             activate(four[2]);
             return std::vector<int32_t>{type->objectIndex, kSelectAll};
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        Clear();
        // Anything a former route left to be settled is settled here, so the lists hold just what
        // the next route puts in.
        UpdateActiveLists();
        CInstance* probe = Put(NewType(), 100, 100);
        Crowd(NewType(), 6);
        const std::vector<int32_t> selectors = route.make();
        // A route whose instances no longer wait would test the ordinary lists, so it stops here.
        ASSERT_GT(ActivationChangeList.Count(), 0) << "still waiting";
        for (const int32_t selector : selectors) {
            CheckSelectionAnswers(probe, selector, route.name);
            CheckPendingQueries(probe, selector, route.name);
        }
    }
}

// A culling game brings hundreds of instances back each step, and asks about an
// object with a few of them many times: each question steps over the waiting entries
// of that object only, the activation list being filed once.
TEST_F(PendingSelection, WalkQueriesStepOverTheirObjectsWaitingInstancesOnly)
{
    UpdateActiveLists();
    CObjectType* coin = NewType();
    CObjectType* scenery = NewType();
    CInstance* probe = Put(NewType(), 100, 100);
    std::vector<CInstance*> coins;
    for (int i = 0; i < 6; ++i)
        coins.push_back(Put(coin, 90.0f + 6.0f * static_cast<float>(i), 102.0f));
    // The scenery fills a grid of 20 by 20, x up to 304 and y up to 228, and so also lies over the
    // probe and the coins. Only the selection tells them apart.
    for (int i = 0; i < 400; ++i)
        Put(scenery, static_cast<float>(i % 20) * 16.0f, static_cast<float>(i / 20) * 12.0f);
    Call("instance_deactivate_object", nullptr, {static_cast<double>(scenery->objectIndex)});
    Call("instance_deactivate_object", nullptr, {static_cast<double>(coins[1]->id)});
    Call("instance_deactivate_object", nullptr, {static_cast<double>(coins[4]->id)});
    UpdateActiveLists();
    // This brings back the 400 pieces of scenery and the two coins, so 402 entries wait, of which
    // two concern the questions below.
    Call("instance_activate_all", nullptr, {});
    const int32_t waiting = ActivationChangeList.Count();
    ASSERT_GE(waiting, 400);

    const double c = coin->objectIndex;
    constexpr int kRounds = 40;
    const uint64_t before = CollisionPendingSteps;
    for (int round = 0; round < kRounds; ++round) {
        Call("collision_point", probe, {103.0, 104.0, c, 1.0, 1.0});
        Call("collision_circle", probe, {110.0, 106.0, 6.0, c, 1.0, 1.0});
        Call("collision_ellipse", probe, {98.0, 98.0, 130.0, 110.0, c, 1.0, 1.0});
        Call("instance_position", probe, {105.0, 106.0, c});
        Call("position_meeting", probe, {105.0, 106.0, c});
        Call("instance_nearest", probe, {100.0, 100.0, c});
        Call("instance_furthest", probe, {100.0, 100.0, c});
        Call("instance_number", probe, {c});
        Call("distance_to_object", probe, {c});
        Call("instance_exists", probe, {c});
        Call("instance_find", probe, {c, 5.0});
    }
    // With 402 entries waiting the limit is 402 + 2 * 11 * 40 = 1282 steps. Walking the whole list
    // for each of the 440 questions would take 176880.
    const uint64_t steps = CollisionPendingSteps - before;
    // The filing (once) and the two coins brought back, for each of 440 questions.
    EXPECT_LE(steps, static_cast<uint64_t>(waiting) + 2u * 11u * kRounds)
        << "steps over " << waiting << " waiting entries for " << 11 * kRounds << " questions";
    CheckSelectionAnswers(probe, coin->objectIndex, "coins");
    CheckPendingQueries(probe, coin->objectIndex, "coins");
    CheckSelectionAnswers(probe, scenery->objectIndex, "scenery");
}

// instance_nearest and instance_furthest take -1 and -2 as with() does: the one
// instance selected, when it is there; an id selects nothing in them.
TEST_F(PendingSelection, NearestAndFurthestTakeSelfAndOther)
{
    CObjectType* type = NewType();
    CInstance* self = Put(type, 100, 100);
    CInstance* other = Put(NewType(), 140, 100);
    // This instance shares the type of self and is nearer to the point (0, 0) that is asked about.
    // A query that took -1 for the type of self would return it instead.
    Put(type, 10, 10);
    const auto ask = [&](const char* name, CInstance* s, CInstance* o, double selector) {
        const ScriptValue value = worldtest::CallBuiltinWithOther(name, s, o, {0.0, 0.0, selector});
        return ValueToReal(&value);
    };
    struct Row {
        const char* name;
        double selector;
        CInstance* self;
        CInstance* other;
        double expected;
    };
    const double nobody = -4.0;
    const std::vector<Row> rows = {
        {"instance_nearest", -1, self, other, static_cast<double>(self->id)},
        {"instance_nearest", -2, self, other, static_cast<double>(other->id)},
        {"instance_furthest", -1, self, other, static_cast<double>(self->id)},
        {"instance_furthest", -2, self, other, static_cast<double>(other->id)},
        {"instance_nearest", -2, self, nullptr, nobody},
        {"instance_furthest", -1, nullptr, other, nobody},
        {"instance_nearest", static_cast<double>(other->id), self, other, nobody},
        {"instance_furthest", static_cast<double>(self->id), self, other, nobody},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ask(row.name, row.self, row.other, row.selector), row.expected) << row.name << " " << row.selector;
    // The row for -2 succeeded a moment ago with the same instances, so the change of answer comes
    // from the deactivation alone, before any update of the lists.
    Call("instance_deactivate_object", nullptr, {static_cast<double>(other->id)});
    EXPECT_EQ(ask("instance_nearest", self, other, -2), nobody) << "other deactivated";
    Call("instance_destroy", self, {});
    EXPECT_EQ(ask("instance_furthest", self, other, -1), nobody) << "self destroyed";
}

// The n-th instance of the active list: a loop over every place, forward or back,
// steps over each instance about once, and the answers are the list's, whatever
// changed it between two questions.
TEST_F(PendingSelection, InstanceIdGetKeepsItsPlaceInTheList)
{
    CObjectType* type = NewType();
    for (int i = 0; i < 1500; ++i)
        InRoom(type->objectIndex);
    // The reference walks from the head each time and remembers nothing. For -1 the loop does not
    // run and the head is left in hand, so the range check at the end is what turns it into -4.
    const auto listed = [this](int32_t n) {
        CInstance* instance = m_room.active.first;
        for (int32_t i = 0; i < n && instance; ++i)
            instance = instance->next;
        return n >= 0 && n < m_room.active.count && instance ? static_cast<double>(instance->id) : -4.0;
    };
    const auto idGet = [](int32_t n) {
        const ScriptValue value = worldtest::CallBuiltin("instance_id_get", nullptr, {static_cast<double>(n)});
        return ValueToReal(&value);
    };
    const int32_t count = m_room.active.count;
    std::vector<double> ids;
    for (CInstance* instance = m_room.active.first; instance; instance = instance->next)
        ids.push_back(instance->id);
#ifdef ENGINE_ASAN
    const int64_t before = ListScanSteps;
#endif
    // The results are folded into one flag, so a break does not print thousands of failures. After
    // the first mismatch the built-in is not called any more, and the step count falls short as
    // well.
    bool same = true;
    for (int32_t n = 0; n < count; ++n)
        same = same && idGet(n) == ids[static_cast<size_t>(n)];
    // Going backwards asks for the place before the last one each time, which a memory that can
    // only move forward would have to reach from the head.
    for (int32_t n = count - 1; n >= 0; --n)
        same = same && idGet(n) == ids[static_cast<size_t>(n)];
#ifdef ENGINE_ASAN
    // Each place but the ends is one step from the last: fewer steps than that means
    // the walk is not counted, and the bound below says nothing.
    EXPECT_GE(ListScanSteps - before, 2 * static_cast<int64_t>(count) - 4) << "steps for two loops over " << count;
    // For 1500 instances the limit is 6000 steps for both loops. Starting from the head for each
    // place would take 2248500.
    EXPECT_LE(ListScanSteps - before, 4 * static_cast<int64_t>(count)) << "steps for two loops over " << count;
#endif
    EXPECT_TRUE(same);

    // Changes between questions: an unlink before the place, a link after, a link at
    // the head, places out of range.
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // Each change is made between two questions, when the built-in may remember a place from the
    // list as it was.
    const std::vector<Change> changes = {
        {"nothing", [] {}},
        {"unlinked before the place", [this] {
             // The second instance goes, so every later one moves up a place: what was number 701
             // is now number 700.
             CInstance* instance = m_room.active.first->next;
             InstanceList_Remove(&m_room.active, instance);
             Destroy(instance);
         }},
        {"appended", [this, type] { InRoom(type->objectIndex); }},
        {"linked at the head", [this, type] {
             CInstance* instance = InRoom(type->objectIndex);
             // InRoom has already linked the new instance, so it is taken out and put back by
             // depth. At depth -1000 it sorts before the old head, whose sorting depth is set to 0
             // just ahead of the insertion, and every other place moves down by one.
             InstanceList_Remove(&m_room.active, instance);
             instance->depth = -1000.0f;
             m_room.active.first->sortDepth = 0.0f;
             InstanceDepthList_Insert(&m_room.active, instance);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // The answer is dropped. The call is there so that a place near the middle is remembered
        // when the change comes.
        idGet(700);
        change.make();
        // The places are chosen around the remembered one: the place itself, its neighbours, both
        // ends, one past the end and one before the start, then longer jumps back and forward. The
        // count is read after the change, so the ends are those of the list as it stands now.
        for (const int32_t n : {700, 701, 699, 0, 1, m_room.active.count - 1, m_room.active.count, -1, 350, 1200})
            EXPECT_EQ(idGet(n), listed(n)) << "place " << n;
    }
}

} // namespace
