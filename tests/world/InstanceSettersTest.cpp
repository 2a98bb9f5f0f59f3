// The instance setters the game loop relies on, read through the built-in variables
// where a script would: object and sprite changes, the path record made only by
// writes, copies, deactivation, and filing by depth.
#include "EventDispatch.h"
#include "EventStages.h"
#include "GlobalTables.h"
#include "InstanceVariables.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RefString.h"
#include "VariableAccess.h"
#include "WorldTestSupport.h"
#include "core/ValueTestSupport.h"

namespace {

// Builds instances on the EventScene fixture, changes them through CInstance setters or the
// built-in variable table, and checks their fields together with what lies outside them: object
// type lists, reference counts, skeletons, cache flags and depth order. Types and sprites are
// reached through global tables, so a test registers the ones it needs before it calls a setter
// that looks them up. The skeleton tests replace the make and free services with counting ones, so
// ownership can be read off as numbers.
class InstanceSettersTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        InstanceVariables_Install();
        InitBuiltinVariables();
    }

    static double Read(CInstance* in, const char* name)
    {
        // Only number variables fit here, since the real member is returned whatever kind the
        // value has. A failed read is recorded but not fatal, and the test goes on.
        ScopedValue out;
        EXPECT_TRUE(GetVariableDirect(in, FindBuiltinVariable(name), NI, &out.v)) << name;
        return out.v.real;
    }

    static void Write(CInstance* in, const char* name, double number)
    {
        ScopedValue value(number);
        EXPECT_TRUE(SetVariableDirect(in, FindBuiltinVariable(name), NI, &value.v)) << name;
    }
};

TEST_F(InstanceSettersTest, ObjectIndexMinusOneStoresZeroAndJoinsNothing)
{
    // Type 0 exists so that an instance wrongly filed under the stored index 0 would show in its
    // list.
    AddNamedType(0, "oZero");
    AddNamedType(3, "oThree")->depth = 7;
    CInstance* in = Make(10, 20, 3);
    in->depth = 4.0f;
    in->SetObjectIndex(-1, true);
    EXPECT_EQ(in->objectIndex, 0);
    EXPECT_EQ(in->objectType, nullptr);
    EXPECT_EQ(ObjectType_Find(0)->allInstances.Count(), 0);
    EXPECT_EQ(ObjectType_Find(3)->allInstances.Count(), 0) << "it left its old type's lists";
    EXPECT_EQ(in->depth, 4.0f) << "other fields unchanged";
    EXPECT_EQ(in->x, 10.0f);
}

TEST_F(InstanceSettersTest, SpriteChangeKeepsOrResetsTheImageIndex)
{
    AddNamedType(0, "oThing");
    insttest::Sprites()[1] = insttest::BoxSprite(0, 0, 15, 15, 0, 0, 3);
    struct Row {
        float before;
        float after;
    };
    // The index goes back to 0 when its truncated value reaches the sprite's 3 frames: 4.5 gives 4
    // and 3.0 gives 3, so both reset, while 2.9 gives 2 and -0.5 gives 0, so both stay as they
    // are, fraction and sign included.
    for (const Row& row : {Row{4.5f, 0.0f}, Row{2.9f, 2.9f}, Row{3.0f, 0.0f}, Row{-0.5f, -0.5f}}) {
        CInstance* in = Make(0, 0, 0);
        in->imageIndex = row.before;
        in->SetSpriteIndex(1);
        EXPECT_EQ(in->imageIndex, row.after) << row.before;
    }
    // No sprite: every index whose truncation is 0 or more becomes 0.
    CInstance* none = Make(0, 0, 0);
    // Sprite 1 comes first so that the step to 9, which is not registered, is a real change. With
    // no frames to compare against, 0.7 truncates to 0 and is reset.
    none->SetSpriteIndex(1);
    none->imageIndex = 0.7f;
    none->SetSpriteIndex(9);
    EXPECT_EQ(none->imageIndex, 0.0f);
}

TEST_F(InstanceSettersTest, OldSkeletonStaysUntilTheNewSpriteExists)
{
    // Static, so the lambdas can count without capturing; set back to 0 because the value would
    // carry over into a repeated run of the test.
    static int freed = 0;
    freed = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        // A plain int takes the skeleton's place. The test compares it by address only, and it has
        // to go through the matching freeSkeleton, which deletes it as an int.
        return reinterpret_cast<CSkeletonInstance*>(new int(1));
    };
    InstanceServices.freeSkeleton = [](CSkeletonInstance* s) {
        ++freed;
        delete reinterpret_cast<int*>(s);
    };
    CollisionSprite skeleton = insttest::BoxSprite(0, 0, 7, 7);
    skeleton.kind = kSpriteKindSkeleton;
    insttest::Sprites()[1] = skeleton;
    insttest::Sprites()[2] = skeleton;
    AddNamedType(0, "oThing");
    CInstance* in = Make(0, 0, 0);
    in->SetSpriteIndex(1);
    CSkeletonInstance* first = in->skeleton;
    ASSERT_NE(first, nullptr);
    in->SetSpriteIndex(40); // no such sprite
    EXPECT_EQ(in->skeleton, first);
    EXPECT_EQ(freed, 0);
    in->SetSpriteIndex(2);
    EXPECT_EQ(freed, 1);
    // The new skeleton may be given the address just freed, so a comparison with first would prove
    // nothing.
    EXPECT_NE(in->skeleton, nullptr);
    Destroy(in);
    EXPECT_EQ(freed, 2);
}

// The Outside Room walk writes its own mark only: an instance with variables made
// outside the room has its event at the first walk and keeps its variables' flag,
// and the holder of a skeleton keeps that one skeleton while it walks in and out.
TEST_F(InstanceSettersTest, TheOutsideRoomWalkLeavesTheVariableAndSkeletonMarksAlone)
{
    static int made = 0;
    static int freed = 0;
    made = freed = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        ++made;
        return reinterpret_cast<CSkeletonInstance*>(new int(1));
    };
    InstanceServices.freeSkeleton = [](CSkeletonInstance* s) {
        ++freed;
        delete reinterpret_cast<int*>(s);
    };
    CollisionSprite skeleton = insttest::BoxSprite(0, 0, 7, 7);
    skeleton.kind = kSpriteKindSkeleton;
    insttest::Sprites()[1] = skeleton;
    CRoom room;
    room.width = 320;
    room.height = 240;
    Runner.currentRoom = &room;
    CObjectType* type = ObjectType_Find(Object_Add());
    ASSERT_NE(type, nullptr);
    int events = 0;
    Define(type, kEventOther, kOtherOutsideRoom, [&events](CInstance*, CInstance*) { ++events; });
    ObjectLists_BuildType(kEventOther, kOtherOutsideRoom);

    CInstance* plain = InRoom(type->objectIndex);
    plain->x = -50;
    plain->y = 100;
    ASSERT_NE(plain->instanceFlags & kInstanceInlineVariables, 0u);
    // Leaving the room fires once: -50 is outside and counts 1, -60 is still outside and adds
    // nothing, 100 is inside and rearms the event, -10 is outside again and counts 2.
    const float places[] = {-50, -60, 100, -10};
    const int expected[] = {1, 1, 1, 2};
    for (size_t step = 0; step < std::size(places); ++step) {
        plain->x = places[step];
        HandleOther();
        EXPECT_EQ(events, expected[step]) << "step " << step;
        EXPECT_NE(plain->instanceFlags & kInstanceInlineVariables, 0u) << "step " << step;
    }
    plain->instanceFlags |= kInstanceMarked; // the holder's walks pass over it

    CInstance* holder = InRoom(type->objectIndex);
    holder->SetPosition(100, 100);
    holder->SetSpriteIndex(1);
    CSkeletonInstance* first = holder->skeleton;
    ASSERT_NE(first, nullptr);
    // The walk runs before the move, so it sees 100, 100, -100 and 100: inside, outside and back
    // in. The last move is not walked. Both the walk and the position change have to leave the
    // skeleton alone.
    for (float x : {100.0f, -100.0f, 100.0f, -100.0f}) {
        HandleOther();
        holder->SetPosition(x, 100);
        EXPECT_EQ(holder->skeleton, first) << x;
        EXPECT_NE(holder->instanceFlags & kInstanceHasSkeleton, 0u) << x;
    }
    EXPECT_EQ(made, 1);
    // Taken out of the active list before it is destroyed, so the list is not left pointing at a
    // dead instance.
    InstanceList_Remove(&m_room.active, holder);
    Destroy(holder);
    EXPECT_EQ(freed, made);
    ObjectLists_Free();
    // The room is a local, so the global pointer must not outlive it.
    Runner.currentRoom = nullptr;
}

TEST_F(InstanceSettersTest, PathRecordIsMadeByWritesOnly)
{
    AddNamedType(0, "oThing");
    CInstance* in = Make(0, 0, 0);
    for (const char* name : {"path_index", "path_position", "path_positionprevious", "path_speed", "path_scale",
                             "path_orientation", "path_endaction", "timeline_index", "timeline_position",
                             "timeline_speed"})
        Read(in, name);
    EXPECT_EQ(in->pathState, nullptr) << "reads make no record";
    Write(in, "path_position", 1.5);
    ASSERT_NE(in->pathState, nullptr);
    // Written positions come back held to the range 0 to 1: 1.5 reads as 1 and -0.2 as 0.
    EXPECT_EQ(Read(in, "path_position"), 1.0);
    Write(in, "path_position", -0.2);
    EXPECT_EQ(Read(in, "path_position"), 0.0);
    EXPECT_EQ(in->pathState->pathIndex, -1) << "the other fields have their defaults";
    EXPECT_EQ(in->pathState->timelineSpeed, 1.0f);

    struct Row {
        const char* name;
        void (CInstance::*set)(float);
        float PathTimelineState::*field;
    };
    const Row rows[] = {{"speed", &CInstance::SetPathSpeed, &PathTimelineState::pathSpeed},
                        {"scale", &CInstance::SetPathScale, &PathTimelineState::pathScale},
                        {"orientation", &CInstance::SetPathOrientation, &PathTimelineState::pathOrientation},
                        {"origin x", &CInstance::SetPathOriginX, &PathTimelineState::pathOriginX},
                        {"origin y", &CInstance::SetPathOriginY, &PathTimelineState::pathOriginY}};
    for (const Row& row : rows) {
        // A new instance for each row, so the record can only come from the setter under test.
        // SetPathIndex is checked apart because these rows expect the index to stay -1.
        CInstance* fresh = Make(0, 0, 0);
        (fresh->*row.set)(2.5f);
        ASSERT_NE(fresh->pathState, nullptr) << row.name;
        EXPECT_EQ(fresh->pathState->*row.field, 2.5f) << row.name;
        EXPECT_EQ(fresh->pathState->pathIndex, -1) << row.name;
    }
    CInstance* indexed = Make(0, 0, 0);
    indexed->SetPathIndex(3);
    EXPECT_EQ(indexed->pathState->pathIndex, 3);
}

TEST_F(InstanceSettersTest, CopyFromSharesValuesAndKeepsThePathOriginAtZero)
{
    AddNamedType(0, "oThing");
    CInstance* source = Make(12, 34, 0);
    MakeStringValue(source->GetSlot(0), "shared");
    RefString* text = source->GetSlot(0)->str;
    ASSERT_EQ(text->refCount, 1);
    source->layerId = 77;
    source->SetAlarm(3, 9);
    source->SetPathIndex(2);
    source->SetPathOriginX(50.0f);
    source->SetPathOriginY(60.0f);
    source->pathState->pathPosition = 0.25f;
    source->instanceFlags |= kInstancePersistent;

    CInstance* copy = Make(0, 0, 0);
    // CopyFrom overwrites the id as well, so the copy's own is kept here and put back; until then
    // two instances carry the same id.
    const int32_t ownId = copy->id;
    copy->CopyFrom(source, true);
    EXPECT_EQ(copy->id, source->id) << "the caller puts its own id back";
    copy->id = ownId;
    EXPECT_EQ(text->refCount, 2) << "the copy holds the same string";
    EXPECT_EQ(copy->GetSlot(0)->str, text);
    EXPECT_EQ(copy->layerId, 77);
    EXPECT_EQ(copy->x, 12.0f);
    EXPECT_EQ(copy->GetAlarm(3), 9);
    EXPECT_TRUE(copy->instanceFlags & kInstancePersistent);
    ASSERT_NE(copy->pathState, nullptr);
    EXPECT_EQ(copy->pathState->pathIndex, 2);
    EXPECT_EQ(copy->pathState->pathPosition, 0.25f);
    // The source has 50 and 60 here, so a zero shows that the origin is left out while the path
    // index and position come across.
    EXPECT_EQ(copy->pathState->pathOriginX, 0.0f);
    EXPECT_EQ(copy->pathState->pathOriginY, 0.0f);
    EXPECT_EQ(ObjectType_Find(0)->ownInstances.Count(), 2) << "left once, joined once";
    Destroy(copy);
    EXPECT_EQ(text->refCount, 1);
}

TEST_F(InstanceSettersTest, DeactivationMarksTheCachesAndRefilesOnReactivation)
{
    AddNamedType(0, "oThing");
    CInstance* in = Make(0, 0, 0);
    CollisionOptions.collisionTree = true;
    // Cleared after Make so that only SetDeactivated can raise them. The call with false repeats
    // the state already held and must leave them down.
    ActiveInstanceCacheStale = DeactivatedInstanceCacheStale = false;
    in->SetDeactivated(false);
    EXPECT_FALSE(ActiveInstanceCacheStale) << "no change, no rebuild";
    in->SetDeactivated(true);
    EXPECT_TRUE(in->IsDeactivated());
    EXPECT_TRUE(ActiveInstanceCacheStale && DeactivatedInstanceCacheStale);
    insttest::Tree().dirty.clear();
    in->SetDeactivated(false);
    EXPECT_EQ(insttest::Tree().dirty, std::vector<CInstance*>{in});
}

TEST_F(InstanceSettersTest, EqualDepthsKeepTheirFilingOrder)
{
    InstanceList list;
    AddNamedType(0, "oThing");
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(0, 0, 0);
    CInstance* c = Make(0, 0, 0);
    a->depth = 5;
    b->depth = 0;
    c->depth = 5;
    for (CInstance* in : {a, b, c})
        InstanceDepthList_Insert(&list, in);
    // Lower depth is filed first, so b leads with 0; a and c tie at 5 and stay in the order they
    // were inserted, giving b, a, c.
    EXPECT_EQ(list.first, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(list.last, c);
    // The list is a local while its links live in the instances, so they are unlinked before it
    // goes away.
    for (CInstance* in : {a, b, c})
        InstanceList_Remove(&list, in);
}

} // namespace
