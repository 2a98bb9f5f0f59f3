// Game instances: start values, ids and the id table, depth order, object type
// and sprite changes, what destruction leaves behind, and the collector's view.
#include "InstanceList.h"
#include "InstanceTestSupport.h"
#include "ObjectAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace insttest;

// Adds nothing to InstanceWorld; it only gives these tests a suite name apart from InstanceRoots,
// which needs the collector running.
class Instances : public InstanceWorld {};

TEST_F(Instances, AFreshInstanceHasTheStartValues)
{
    // Set before the instance is made, because the stamp is taken at creation. 77 cannot be
    // mistaken for a field left at zero.
    EngineEventStamp = 77;
    CInstance* in = MakeLoose(12.5f, -4.0f, 100321, 5);
    // Integers, floats and enums are all widened to double so that one loop can compare them.
    // Every number used here is exact in binary, -4 and 12.5 included, so plain equality is
    // enough.
    const struct {
        const char* field;
        double actual;
        double expected;
    } cases[] = {
        {"creation stamp", static_cast<double>(in->creationStamp), 77},
        {"id", static_cast<double>(in->id), 100321},
        {"object index", static_cast<double>(in->objectIndex), 5},
        {"sprite_index", static_cast<double>(in->spriteIndex), -1},
        {"instance flags", static_cast<double>(in->instanceFlags), 0},
        {"image_index", in->imageIndex, 0},
        {"image_speed", in->imageSpeed, 1},
        {"image_xscale", in->imageXScale, 1},
        {"image_yscale", in->imageYScale, 1},
        {"image_angle", in->imageAngle, 0},
        {"image_alpha", in->imageAlpha, 1},
        {"image_blend", static_cast<double>(in->imageBlend), 0xFFFFFF},
        {"x", in->x, 12.5},
        {"y", in->y, -4},
        {"xstart", in->xstart, 12.5},
        {"ystart", in->ystart, -4},
        {"xprevious", in->xprevious, 12.5},
        {"yprevious", in->yprevious, -4},
        {"direction", in->direction, 0},
        {"speed", in->speed, 0},
        {"friction", in->friction, 0},
        {"gravity_direction", in->gravityDirection, 270},
        {"gravity", in->gravity, 0},
        {"hspeed", in->hspeed, 0},
        {"vspeed", in->vspeed, 0},
        {"bbox left", static_cast<double>(in->bbox.left), 0},
        {"bbox top", static_cast<double>(in->bbox.top), 0},
        {"bbox right", static_cast<double>(in->bbox.right), 0},
        {"bbox bottom", static_cast<double>(in->bbox.bottom), 0},
        {"creation code", static_cast<double>(in->creationCode), 0},
        {"pre-creation code", static_cast<double>(in->preCreationCode), 0},
        {"layer", static_cast<double>(in->layerId), -1},
        {"mask_index", static_cast<double>(in->maskIndex), -1},
        {"mouse hover", static_cast<double>(in->mouseHover), 2},
        {"depth", in->depth, 0},
        {"sort depth", in->sortDepth, 0},
        {"last frame count", in->lastFrameCount, -1},
        {"reserved word", static_cast<double>(in->reservedWord), -1},
        {"object kind", static_cast<double>(in->kind), OBJECT_KIND_INSTANCE},
        {"default kind", static_cast<double>(in->defaultKind), VALUE_UNSET},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.field;
    for (int32_t i = 0; i < kInstanceAlarmCount; ++i)
        EXPECT_EQ(in->alarm[i], -1) << "alarm " << i;
    // An empty head is a ring of one: both links point back at the head itself. The loop variable
    // must be a reference, since a copied head would have another address and the comparison would
    // fail.
    for (InstanceListHead& head : in->listHeads) {
        EXPECT_EQ(head.next, &head);
        EXPECT_EQ(head.prev, &head);
        EXPECT_EQ(head.count, 0);
    }
    // Object index 5 was given but no type was added under it, so the index is kept while the type
    // pointer stays null.
    EXPECT_EQ(in->objectType, nullptr);
    EXPECT_EQ(in->earlierObjectType, nullptr);
    EXPECT_EQ(in->pathState, nullptr);
    EXPECT_EQ(in->physicsObject, nullptr);
    EXPECT_EQ(in->skeleton, nullptr);
    EXPECT_EQ(in->next, nullptr);
    EXPECT_EQ(in->prev, nullptr);
    // Instance and object table refer to each other: the stored index leads to the slot that holds
    // the instance, even for one made loose.
    EXPECT_GE(in->tableIndex, 0);
    EXPECT_EQ(ObjectTable.slots[in->tableIndex], in);
    EXPECT_EQ(in->GetSlotRef(3)->kind, VALUE_UNSET) << "a new instance variable reads as unset";
}

TEST_F(Instances, TheObjectTypeGivesSpriteMaskDepthFlagsAndLists)
{
    CObjectType* parent = AddType(2);
    CObjectType* type = AddType(4, 9, kObjectTypeSolid | kObjectTypeVisible | kObjectTypePersistent);
    // Linked before the instance is made, because creation is what enters the instance in its
    // type's lists and in its ancestors' lists.
    type->parent = parent;
    type->maskIndex = 6;
    type->depth = -20;
    Sprites()[9] = BoxSprite(0, 0, 7, 7, 0, 0, 2);
    CInstance* in = Make(1, 2, 4);
    EXPECT_EQ(in->objectType, type);
    EXPECT_EQ(in->spriteIndex, 9);
    EXPECT_EQ(in->maskIndex, 6);
    EXPECT_EQ(in->depth, -20.0f);
    // Type flags and instance flags are separate constants, so each of the three has to be carried
    // over by name. The mask leaves other instance bits out of the comparison.
    EXPECT_EQ(in->instanceFlags & (kInstanceSolid | kInstanceVisible | kInstancePersistent),
              kInstanceSolid | kInstanceVisible | kInstancePersistent);
    EXPECT_EQ(in->imageIndex, 0.0f);
    EXPECT_EQ(type->ownInstances.Count(), 1);
    EXPECT_EQ(type->allInstances.Count(), 1);
    EXPECT_EQ(parent->ownInstances.Count(), 0);
    EXPECT_EQ(parent->allInstances.Count(), 1) << "an ancestor lists its descendants' instances";

    // The last argument keeps the instance out of the type's lists, yet its type pointer is still
    // resolved from index 4.
    CInstance* outside = MakeLoose(0, 0, 0, 4, false);
    EXPECT_EQ(outside->objectType, type);
    EXPECT_EQ(type->ownInstances.Count(), 1) << "joining the lists is the caller's choice";
}

TEST_F(Instances, IdsComeFromTheCounterAndAreFoundInTheirBucket)
{
    // The counter holds the last id given, not the next one: it is raised first and then used, so
    // 100000 yields 100001.
    InstanceIdCounter = 100000;
    CInstance* first = Make(0, 0);
    CInstance* second = Make(0, 0);
    EXPECT_EQ(first->id, 100001);
    EXPECT_EQ(second->id, 100002);

    // 100001 and 100001 + 512 share a bucket; the key tells them apart.
    CInstance* sameBucket = MakeLoose(0, 0, 100001 + 512);
    // A loose instance has no entry in the id table, so the test files it by hand.
    InstanceById_Add(sameBucket);
    // Takes the instance off the fixture's own list. From here its entry in the id table puts it
    // among the instances that FreeAllInstances releases.
    m_loose.pop_back();
    EXPECT_EQ(GetInstanceById(100001), first);
    EXPECT_EQ(GetInstanceById(100001 + 512), sameBucket);
    // 100001, 100513 and 101025 all leave 161 when divided by 512. The last has no instance, so
    // the search must compare keys to the end of the bucket and not settle for a neighbour.
    EXPECT_EQ(GetInstanceById(100001 + 1024), nullptr);
    EXPECT_EQ(GetInstanceById(-1), nullptr);
    EXPECT_EQ(GetInstanceById(-4), nullptr);

    // Both flags are set by hand after filing. The look-up goes by id alone, so a caller that
    // wants only active instances must test the flags itself.
    first->instanceFlags |= kInstanceMarked;
    second->instanceFlags |= kInstanceDeactivated;
    EXPECT_EQ(GetInstanceById(100001), first) << "marked instances are still found";
    EXPECT_EQ(GetInstanceById(100002), second) << "deactivated instances are still found";

    // Destruction takes out just its own entry; the other instance in the same bucket must stay
    // reachable.
    Destroy(first);
    EXPECT_EQ(GetInstanceById(100001), nullptr);
    EXPECT_EQ(GetInstanceById(100001 + 512), sameBucket);
}

TEST_F(Instances, TheCounterWrapsInsteadOfOverflowing)
{
    // Adding 1 to INT32_MAX as a signed number is undefined in C++, so the step has to be made in
    // a way that wraps to INT32_MIN.
    InstanceIdCounter = INT32_MAX;
    EXPECT_EQ(Instance_NextId(), INT32_MIN);
}

TEST_F(Instances, RemovingByInstanceLeavesOthersOfTheSameId)
{
    // Two instances share one id on purpose. The look-up returns the one filed first, which lets
    // the test tell which entry is left.
    CInstance* a = MakeLoose(0, 0, 100500);
    CInstance* b = MakeLoose(0, 0, 100500);
    InstanceById_Add(a);
    InstanceById_Add(b);
    // Removal must match the pointer: a was filed earlier under the same id, so matching by id
    // alone would take out a instead of b.
    EXPECT_TRUE(InstanceById_Remove(b));
    EXPECT_EQ(GetInstanceById(100500), a);
    // The entry is already gone, and false reports that nothing was removed, although a still has
    // an entry under that id.
    EXPECT_FALSE(InstanceById_Remove(b));
    InstanceById_Add(b);
    // Destroying the first leaves the second's entry, never a dangling one.
    m_loose.erase(m_loose.begin());
    // Deleted directly after leaving m_loose, so the fixture does not delete it again. The
    // destructor drops the entry of this instance only, which leaves b as the single one under
    // 100500.
    delete a;
    EXPECT_EQ(GetInstanceById(100500), b);
    EXPECT_EQ(InstanceByIdTable.Count(), 1);
}

TEST_F(Instances, DepthListsKeepAscendingDepthAndFilingOrder)
{
    // The links are the instances' own next and prev fields, so the list allocates no nodes and an
    // instance can be in only one such list at a time.
    InstanceList list;
    CInstance* five = MakeLoose(0, 0);
    CInstance* zero = MakeLoose(0, 0);
    CInstance* fiveAgain = MakeLoose(0, 0);
    CInstance* minus = MakeLoose(0, 0);
    five->depth = 5;
    zero->depth = 0;
    fiveAgain->depth = 5;
    minus->depth = -3;
    // Filed as 5, 0, 5, -3 and expected as -3, 0, 5, 5. An equal depth goes behind those already
    // there, so five stays ahead of fiveAgain.
    for (CInstance* in : {five, zero, fiveAgain, minus})
        InstanceDepthList_Insert(&list, in);

    std::vector<CInstance*> order;
    for (CInstance* in = list.first; in; in = in->next)
        order.push_back(in);
    EXPECT_EQ(order, (std::vector<CInstance*>{minus, zero, five, fiveAgain}));
    EXPECT_EQ(list.last, fiveAgain);
    EXPECT_EQ(list.count, 4);
    // Filing records the depth it sorted by in sortDepth, which starts at 0 in a new instance.
    EXPECT_EQ(fiveAgain->sortDepth, 5.0f);

    // Head, middle and tail, then an instance that is in no list.
    EXPECT_TRUE(InstanceList_Remove(&list, minus));
    EXPECT_TRUE(InstanceList_Remove(&list, five));
    EXPECT_TRUE(InstanceList_Remove(&list, fiveAgain));
    // Removal must clear the links of what it takes out, or a later walk from that instance would
    // run back into the list.
    EXPECT_EQ(minus->next, nullptr);
    EXPECT_EQ(five->prev, nullptr);
    EXPECT_EQ(list.first, zero);
    EXPECT_EQ(list.last, zero);
    EXPECT_EQ(list.count, 1);
    // Both links of five are null now, exactly as they are for zero, the only member left. Removal
    // must not take five for that member and empty the list; it still returns true.
    EXPECT_TRUE(InstanceList_Remove(&list, five));
    EXPECT_EQ(list.first, zero) << "an instance of no list leaves the list alone";
    EXPECT_EQ(list.count, 1);

    // An instance that was removed can be filed again, because removal left no stale links in it.
    InstanceList_Append(&list, five);
    EXPECT_EQ(list.last, five);
    EXPECT_EQ(zero->next, five);
    EXPECT_EQ(list.count, 2);
}

TEST_F(Instances, ChangingToAMissingTypeKeepsTheIndexAndDropsTheType)
{
    CObjectType* type = AddType(3);
    CInstance* in = Make(0, 0, 3);
    // No type 44 exists. The change is still recorded, with the old type remembered, so that the
    // later relinking can find the lists the instance is leaving.
    in->ChangeObject(44);
    EXPECT_EQ(in->objectIndex, 44);
    EXPECT_EQ(in->objectType, nullptr);
    EXPECT_EQ(in->earlierObjectType, type);
    EXPECT_EQ(ChangedInstancesList.Count(), 1);
    EXPECT_EQ(DepthChangeList.Count(), 0) << "nothing more happens without a type";
}

TEST_F(Instances, ChangingTypeCopiesTheNewTypesSettings)
{
    CObjectType* first = AddType(1, -1, kObjectTypeSolid | kObjectTypeVisible);
    CObjectType* second = AddType(2, 8, kObjectTypePersistent);
    CObjectType* third = AddType(3, -1, kObjectTypeVisible);
    second->maskIndex = 5;
    second->depth = 40;
    Sprites()[8] = BoxSprite(0, 0, 3, 3, 0, 0, 4);
    CInstance* in = Make(0, 0, 1);
    // A sprite of 4 frames has frames 0 to 3, so 6.5 lies past the end and the change has to reset
    // it.
    in->imageIndex = 6.5f;
    // Clears what creation logged, so the removals checked below come from the object change
    // alone.
    Tree() = TreeLog{};

    in->ChangeObject(2);
    EXPECT_EQ(in->objectType, second);
    EXPECT_EQ(in->maskIndex, 5);
    EXPECT_EQ(in->depth, 40.0f);
    EXPECT_EQ(in->spriteIndex, 8);
    EXPECT_EQ(in->imageIndex, 0.0f) << "frame 6 is past the new sprite's 4 frames";
    EXPECT_EQ(in->instanceFlags & (kInstanceSolid | kInstanceVisible | kInstancePersistent), kInstancePersistent);
    // The new sprite and mask can give another box, so the stored one must be worked out again
    // before use.
    EXPECT_TRUE(in->instanceFlags & kInstanceBBoxDirty);
    EXPECT_EQ(Tree().removed, std::vector<CInstance*>{in}) << "no longer solid, not of interest";
    EXPECT_EQ(first->ownInstances.Count(), 1) << "the lists are relinked later";
    EXPECT_EQ(second->ownInstances.Count(), 0);

    // Two more changes, away and back, test that repeats add nothing: the earlier type is still
    // the first one and each pending list holds the instance once.
    in->ChangeObject(3);
    in->ChangeObject(2);
    EXPECT_EQ(in->earlierObjectType, first) << "only the type it was made with is remembered";
    EXPECT_EQ(ChangedInstancesList.Count(), 1);
    EXPECT_EQ(DepthChangeList.Count(), 1);
    (void)third;
}

TEST_F(Instances, SecondFormatGamesKeepTheDepthOnChange)
{
    // In this mode an object change leaves the instance's depth alone. Depth 7 is set by hand so
    // that neither the old type's depth nor the new type's 99 can pass for it.
    Format2Game = true;
    AddType(1);
    CObjectType* other = AddType(2);
    other->depth = 99;
    CInstance* in = Make(0, 0, 1);
    in->depth = 7;
    in->ChangeObject(2);
    EXPECT_EQ(in->depth, 7.0f);
    // With the depth unchanged there is nothing to sort again, so the instance must not be queued.
    EXPECT_EQ(DepthChangeList.Count(), 0);
}

TEST_F(Instances, ANonSolidTypeStaysFiledWhenTheIndexWantsIt)
{
    AddType(1, -1, kObjectTypeSolid);
    AddType(2, -1, kObjectTypeHasCollisionEvents);
    AddType(3, -1, 0);
    CInstance* in = Make(0, 0, 1);
    // The instance starts solid. Clearing the log here leaves only the removals caused by the
    // changes that follow.
    Tree() = TreeLog{};
    in->ChangeObject(2);
    EXPECT_TRUE(Tree().removed.empty()) << "the type has collision events";
    Tree().keepsAll = true;
    in->ChangeObject(3);
    EXPECT_TRUE(Tree().removed.empty()) << "the index keeps every instance";
    Tree().keepsAll = false;
    // The instance already has type 3, but changing to the same type still runs the filing check.
    // Now it is not solid, has no collision events and the index does not keep everything, so it
    // is taken out.
    in->ChangeObject(3);
    EXPECT_EQ(Tree().removed.size(), 1u);
}

TEST_F(Instances, ObjectIndexMinusOneIsStoredAsZeroWithoutAType)
{
    // Type 0 exists with a sprite of its own. Since -1 is stored as 0, this shows that the stored
    // 0 is not then looked up as a type.
    AddType(0, 4);
    CObjectType* type = AddType(6);
    CInstance* in = Make(0, 0, 6);
    in->maskIndex = 3;
    in->SetObjectIndex(-1, true);
    EXPECT_EQ(in->objectIndex, 0);
    EXPECT_EQ(in->objectType, nullptr);
    EXPECT_EQ(in->maskIndex, 3);
    // The instance has left the lists of its former type at once, unlike after ChangeObject, which
    // leaves them for the later relinking.
    EXPECT_EQ(type->ownInstances.Count(), 0);
}

TEST_F(Instances, ASpriteChangeResetsOnlyAFramePastTheEnd)
{
    // Both sprites have 3 frames, so going from one to the other changes the index but not the
    // range of valid frames.
    Sprites()[3] = BoxSprite(0, 0, 1, 1, 0, 0, 3);
    Sprites()[4] = BoxSprite(0, 0, 1, 1, 0, 0, 3);
    CInstance* in = Make(0, 0);
    in->imageIndex = 4.5f;
    in->SetSpriteIndex(3);
    EXPECT_EQ(in->imageIndex, 0.0f);
    // 2.9 is still inside frame 2, the last of three, so it is kept with its fraction. The
    // remembered frame count is dropped all the same, because it belonged to the sprite before.
    in->imageIndex = 2.9f;
    in->lastFrameCount = 3;
    in->SetSpriteIndex(4);
    EXPECT_EQ(in->imageIndex, 2.9f);
    EXPECT_EQ(in->lastFrameCount, -1.0f);
    in->imageIndex = 0.5f;
    in->SetSpriteIndex(-1);
    EXPECT_EQ(in->imageIndex, 0.0f) << "no sprite has no frames";
    // 2.0 would be past the end of no frames, but an unchanged index returns before the frame is
    // checked.
    in->imageIndex = 2.0f;
    in->SetSpriteIndex(-1);
    EXPECT_EQ(in->imageIndex, 2.0f) << "the same index changes nothing";
}

// The setters' own bounds, which the variables never reach: alarms outside
// 0..11, path positions outside 0..1, the sign of a direction's remainder.
TEST_F(Instances, SettersKeepTheirFieldsInRange)
{
    CInstance* in = Make(0, 0);
    // The valid alarms are 0 to 11. A write outside them is dropped, and a read outside them gives
    // -1, the value of an alarm that is not set.
    in->SetAlarm(12, 5);
    in->SetAlarm(-1, 5);
    in->SetAlarm(11, 7);
    EXPECT_EQ(in->GetAlarm(11), 7);
    EXPECT_EQ(in->GetAlarm(12), -1);
    EXPECT_EQ(in->GetAlarm(-1), -1);
    // Shows that the stray writes were not moved to a valid alarm: had -1 been clamped to 0, alarm
    // 0 would now hold 5.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(in->alarm[i], -1) << i;

    // A new instance has no path state, and the first path setter makes it. Positions are clamped
    // to the ends of 0..1, so 2.0 becomes 1.0 and -1.0 becomes 0.0.
    in->SetPathPosition(2.0f);
    in->SetPathPositionPrevious(-1.0f);
    ASSERT_NE(in->pathState, nullptr);
    EXPECT_EQ(in->pathState->pathPosition, 1.0f);
    EXPECT_EQ(in->pathState->pathPositionPrevious, 0.0f);
    // Not set by either call: the state made on demand comes with a timeline speed of 1.
    EXPECT_EQ(in->pathState->timelineSpeed, 1.0f);

    // The remainder by 360 keeps the sign of its operand: -450 gives -90, not 270, and 720 gives
    // 0. Code that reads the field must accept negative angles.
    in->SetDirection(-450.0f);
    EXPECT_EQ(in->direction, -90.0f);
    in->SetDirection(720.0f);
    EXPECT_EQ(in->direction, 0.0f);
}

// Skeleton and physics stand-ins: records of what was made and freed.
int g_skeletonsMade = 0;
// The counters are at namespace scope so that lambdas without captures can reach them.
int g_skeletonsFreed = 0;
int g_bodiesDeleted = 0;

TEST_F(Instances, DestructionLeavesNothingBehind)
{
    CObjectType* parent = AddType(1);
    // Both types give sprite 5, so the later change of type does not swap the sprite, and a single
    // skeleton is made and freed.
    CObjectType* first = AddType(2, 5);
    CObjectType* second = AddType(3, 5);
    first->parent = parent;
    second->parent = parent;
    CollisionSprite skeletonSprite = BoxSprite(0, 0, 3, 3);
    skeletonSprite.kind = kSpriteKindSkeleton;
    Sprites()[5] = skeletonSprite;
    // Globals outlast a test, so the counts must start again here if the test is run repeatedly in
    // one process.
    g_skeletonsMade = g_skeletonsFreed = g_bodiesDeleted = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        ++g_skeletonsMade;
        // Only a non-null address is needed: it marks the skeleton as present, and the callbacks
        // here never read through it.
        return reinterpret_cast<CSkeletonInstance*>(&g_skeletonsMade);
    };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) { ++g_skeletonsFreed; };
    InstanceServices.deletePhysicsObject = [](CPhysicsObject*) { ++g_bodiesDeleted; };

    CInstance* in = Make(0, 0, 2);
    EXPECT_EQ(g_skeletonsMade, 1);
    // Leaves the instance between two types: its type is now the second, but it is still in the
    // lists of the first because no relinking has run. Destruction has to clear both.
    in->ChangeObject(3);
    in->physicsObject = reinterpret_cast<CPhysicsObject*>(&g_bodiesDeleted);
    in->GetOrMakePathState();
    // Filed by hand so that destruction finds the instance in each of the pending lists; the
    // object change above already entered it in ChangedInstancesList.
    ActivationChangeList.Append(in);
    DepthChangeList.Append(in);
    // Noted now, because the instance cannot be read once it is destroyed.
    int32_t slot = in->tableIndex;
    Tree() = TreeLog{};

    Destroy(in);
    EXPECT_EQ(ActivationChangeList.Count(), 0);
    EXPECT_EQ(ChangedInstancesList.Count(), 0);
    EXPECT_EQ(DepthChangeList.Count(), 0);
    EXPECT_EQ(first->ownInstances.Count(), 0) << "the type it was changed from lets go too";
    EXPECT_EQ(first->allInstances.Count(), 0);
    EXPECT_EQ(parent->allInstances.Count(), 0);
    EXPECT_EQ(ObjectTable.slots[slot], nullptr);
    EXPECT_EQ(g_skeletonsFreed, 1);
    EXPECT_EQ(g_bodiesDeleted, 1);
    EXPECT_EQ(Tree().removed.size(), 2u) << "once before the lists, once after the table";
}

// A store of x or y that leaves the position as it was marks the box only for a
// skeleton, and the store is where a skeleton not yet made gets made. Each scene runs
// on two instances: one through SetPosition, one through the rule written out here
// (ask for the skeleton on every store); after every step both must hold the same.
std::map<const CInstance*, int>& SkeletonsMadeFor()
{
    // A static inside the function can be used by a lambda without captures. Its address also
    // serves as the non-null skeleton pointer handed out below.
    static std::map<const CInstance*, int> made;
    return made;
}

void StoreByTheRule(CInstance* in, float x, float y)
{
    // The look-up must stay first: it may make the skeleton, and && would skip it if the position
    // were compared before it. A NaN never equals itself, so storing NaN over NaN goes on to store
    // and mark.
    if (!in->GetSkeletonInstance() && x == in->x && y == in->y)
        return;
    in->x = x;
    in->y = y;
    in->MarkBoundingBoxDirty();
}

TEST_F(Instances, APositionStoreMakesAndRefreshesASkeletonExactlyAsTheLookUpWould)
{
    CollisionSprite skeletonSprite = BoxSprite(0, 0, 3, 3);
    skeletonSprite.kind = kSpriteKindSkeleton;
    // Kept as a lambda because the maker is installed at two different times: before the instances
    // are made, or in the middle of a scene as a step.
    const auto install = [] {
        InstanceServices.makeSkeleton = [](CInstance* in, const CollisionSprite&) {
            ++SkeletonsMadeFor()[in];
            return reinterpret_cast<CSkeletonInstance*>(&SkeletonsMadeFor());
        };
    };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) {};
    enum Kind { kStore, kSetSprite, kAssignField, kAddSprite, kAddSkeletonSprite, kInstallMaker };
    struct Step {
        Kind kind;
        float x = 0, y = 0;   // kStore: the values stored
        int32_t sprite = -1;  // kSetSprite, kAssignField, kAdd*
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Scene {
        const char* name;
        bool makerFirst;
        std::vector<Step> steps;
    };
    // Both instances start at (4, 5), so a store of 4, 5 is one in place and 6, 5 is a move. In
    // the scene where the sprite comes late, the first store finds no sprite 8 and makes nothing;
    // the second makes the skeleton and marks the box; the third finds the skeleton held and marks
    // again.
    const Scene scenes[] = {
        {"no sprite: in place, then moved", true, {{kStore, 4, 5}, {kStore, 4, 5}, {kStore, 6, 5}}},
        {"no sprite: NaN stored in place", true, {{kStore, nan, 5}, {kStore, nan, 5}}},
        {"bitmap sprite", true, {{kAddSprite, 0, 0, 3}, {kSetSprite, 0, 0, 3}, {kStore, 4, 5}, {kStore, 4, 5}}},
        {"skeleton sprite given by the setter", true,
         {{kAddSkeletonSprite, 0, 0, 6}, {kSetSprite, 0, 0, 6}, {kStore, 4, 5}, {kStore, 4, 5}}},
        // The index names nothing yet; the sprite made later is a skeleton's.
        {"sprite made after the index was given", true,
         {{kSetSprite, 0, 0, 8}, {kStore, 4, 5}, {kAddSkeletonSprite, 0, 0, 8}, {kStore, 4, 5}, {kStore, 4, 5}}},
        // An object change writes the field without asking for the skeleton.
        {"field written without the setter", true,
         {{kAddSkeletonSprite, 0, 0, 6}, {kAssignField, 0, 0, 6}, {kStore, 4, 5}, {kStore, 4, 5}}},
        {"field written, then taken back to no sprite", true,
         {{kAddSkeletonSprite, 0, 0, 6}, {kAssignField, 0, 0, 6}, {kAssignField, 0, 0, -1}, {kStore, 4, 5}}},
        // A missing sprite leaves the skeleton held; so does no sprite at all.
        {"skeleton kept past sprite -1", true,
         {{kAddSkeletonSprite, 0, 0, 6}, {kSetSprite, 0, 0, 6}, {kAssignField, 0, 0, -1}, {kStore, 4, 5},
          {kStore, 4, 5}}},
        {"skeleton kept past a missing sprite", true,
         {{kAddSkeletonSprite, 0, 0, 6}, {kSetSprite, 0, 0, 6}, {kSetSprite, 0, 0, 9}, {kStore, 4, 5},
          {kStore, 4, 5}}},
        {"maker installed after the sprite", false,
         {{kAddSkeletonSprite, 0, 0, 6}, {kSetSprite, 0, 0, 6}, {kStore, 4, 5}, {kInstallMaker}, {kStore, 4, 5}}},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        Sprites().clear();
        SkeletonsMadeFor().clear();
        // Clears the maker left by the scene before; a scene with makerFirst false then runs
        // without one until its kInstallMaker step.
        InstanceServices.makeSkeleton = nullptr;
        if (scene.makerFirst)
            install();
        CInstance* fast = MakeLoose(4, 5);
        CInstance* rule = MakeLoose(4, 5);
        for (size_t i = 0; i < scene.steps.size(); ++i) {
            const Step& step = scene.steps[i];
            SCOPED_TRACE(i);
            // The log of marked instances keeps growing through the scene. Its length before the
            // step separates this step's marks from earlier ones.
            const size_t marked = Tree().dirty.size();
            // Every step runs once for each instance. Steps that act on the shared sprites or the
            // maker therefore run twice, which only assigns the same thing again.
            for (CInstance* in : {fast, rule}) {
                // Cleared before each step; otherwise a mark left by an earlier step would hide
                // whether this one set it.
                in->instanceFlags &= ~kInstanceBBoxDirty;
                switch (step.kind) {
                case kStore:
                    if (in == fast)
                        in->SetPosition(step.x, step.y);
                    else
                        StoreByTheRule(in, step.x, step.y);
                    break;
                case kSetSprite:
                    in->SetSpriteIndex(step.sprite);
                    // The sprite setter marks the box itself. Clearing it again keeps the flag
                    // comparison about position stores; the setter's entries in the log still
                    // count for both instances alike.
                    in->instanceFlags &= ~kInstanceBBoxDirty;
                    break;
                case kAssignField:
                    // Writes the field directly, so nothing asks for the skeleton here and the
                    // next position store has to notice the new sprite.
                    in->spriteIndex = step.sprite;
                    break;
                case kAddSprite:
                    Sprites()[step.sprite] = BoxSprite(0, 0, 3, 3);
                    break;
                case kAddSkeletonSprite:
                    Sprites()[step.sprite] = skeletonSprite;
                    break;
                case kInstallMaker:
                    install();
                    break;
                }
            }
            const std::vector<CInstance*>& log = Tree().dirty;
            const auto marks = [&](const CInstance* in) {
                // Counts marks instead of testing for one, so an instance marked twice in a step
                // does not match one marked once.
                return std::count(log.begin() + static_cast<std::ptrdiff_t>(marked), log.end(), in);
            };
            EXPECT_EQ(fast->skeleton != nullptr, rule->skeleton != nullptr);
            EXPECT_EQ(SkeletonsMadeFor()[fast], SkeletonsMadeFor()[rule]);
            EXPECT_EQ(fast->instanceFlags, rule->instanceFlags);
            EXPECT_EQ(marks(fast), marks(rule));
            // Compared as bytes because NaN is unequal to itself: EXPECT_EQ would fail in the NaN
            // scene even when both instances hold the same value.
            EXPECT_EQ(0, std::memcmp(&fast->x, &rule->x, sizeof fast->x));
            EXPECT_EQ(0, std::memcmp(&fast->y, &rule->y, sizeof fast->y));
        }
        // The scenes that end on a skeleton do make one.
        if (std::string(scene.name).find("skeleton") != std::string::npos ||
            std::string(scene.name).find("made after") != std::string::npos) {
            // Without this, a scene in which neither instance ever made a skeleton would pass
            // every comparison above. Exactly one also shows that repeated stores reuse the
            // skeleton already held.
            EXPECT_EQ(SkeletonsMadeFor()[fast], 1);
        }
    }
}

TEST_F(Instances, FreeAllInstancesEmptiesTheIdTable)
{
    for (int i = 0; i < 5; ++i)
        Make(0, 0);
    // This id falls in the same bucket as 100001, so emptying the table has to follow a whole
    // bucket and not just take its first entry.
    CInstance* sameBucket = MakeLoose(0, 0, 100001 + 512);
    m_loose.pop_back();
    InstanceById_Add(sameBucket);
    int32_t live = Instance_LiveCount();
    FreeAllInstances();
    EXPECT_EQ(InstanceByIdTable.Count(), 0);
    // Measured against the count taken just before: five instances from Make and the one filed by
    // hand, six in all.
    EXPECT_EQ(Instance_LiveCount(), live - 6);
}

// Runs the instance tests with the collector switched on, and offers helpers to store an object in
// an instance and to ask whether the collector has taken it.
class InstanceRoots : public InstanceWorld {
protected:
    void SetUp() override
    {
        InstanceWorld::SetUp();
        GC_SetEnabled(true);
        // Without the collector's thread, a test can look at the object table as soon as
        // GC_CollectGeneration returns.
        GC_SetConfiguredThreaded(false);
        GC_NumberGenerations();
    }
    // The collector is shut down and finished while the world is still there, and the base class
    // is torn down last. The two settings go back to off and threaded, so suites that expect no
    // collector are not affected.
    void TearDown() override
    {
        GC_Shutdown();
        GC_Finish();
        GC_SetEnabled(false);
        GC_SetConfiguredThreaded(true);
        ObjectFreeList_Destroy();
        InstanceWorld::TearDown();
    }

    static void Hold(CInstance* in, int32_t slot, QZObjectBase* object)
    {
        // Fills the cell by hand and calls no write barrier, so the collector learns of the object
        // only by walking the instance's variables.
        ScriptValue* cell = in->GetOrAllocSlot(slot);
        cell->obj = object;
        cell->flags = 0;
        cell->kind = VALUE_OBJECT;
    }

    static bool InTable(const QZObjectBase* object)
    {
        int32_t i = object->tableIndex;
        // The range is tested before the subscript because a collected object may hold no valid
        // index. Comparing the pointer rules out a slot that now belongs to another object.
        return i >= 0 && i < ObjectTable.capacity && ObjectTable.slots[i] == object;
    }
};

TEST_F(InstanceRoots, EveryLiveInstanceKeepsWhatItHolds)
{
    CInstance* inRoom = Make(0, 0);
    // Not in the id table: a persistent room's instance, or an engine script instance.
    CInstance* keptElsewhere = MakeLoose(0, 0, 100900);
    QZObjectBase* a = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    QZObjectBase* b = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    // Nobody holds this one. Its disappearance proves that the collection really ran, so the
    // survival of a and b means something.
    QZObjectBase* stray = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    Hold(inRoom, 0, a);
    Hold(keptElsewhere, 0, b);

    GC_CollectGeneration(0, 0, true);
    EXPECT_TRUE(InTable(a));
    EXPECT_TRUE(InTable(b));
    EXPECT_FALSE(InTable(stray));
    EXPECT_TRUE(InTable(inRoom));

    // With its only holder gone, a must be collected next, while b lives on through an instance
    // the id table never knew.
    Destroy(inRoom);
    GC_CollectGeneration(0, 1, true);
    EXPECT_FALSE(InTable(a));
    EXPECT_TRUE(InTable(b));
}

TEST_F(InstanceRoots, ADestroyedInstanceLeavesTheRememberedSets)
{
    CInstance* in = Make(0, 0);
    QZObjectBase* young = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    // Made older than the object by hand, since the barrier only has something to remember when an
    // older holder refers to a younger object.
    in->generation = 2;
    GC_WriteBarrier(in, young);
    // An assertion, because if the barrier had recorded nothing, the check after destruction would
    // pass without testing anything.
    ASSERT_GE(GCGenerations[1].rememberedSet.Find(in), 0);
    Destroy(in);
    // The pointer is only a search key here and is not followed. An entry left behind would send
    // the next collection to a freed instance.
    EXPECT_LT(GCGenerations[1].rememberedSet.Find(in), 0);
}

int g_accessorCalls = 0;

TEST_F(InstanceRoots, CollectorGamesGiveNewInstancesTheirAccessors)
{
    g_accessorCalls = 0;
    InstanceServices.addBuiltinAccessors = [](CInstance* in) {
        // Checked inside the callback, because this order can only be seen at the moment the
        // accessors are added.
        EXPECT_GE(in->tableIndex, 0) << "entered in the object table first";
        ++g_accessorCalls;
    };
    Make(0, 0);
    EXPECT_EQ(g_accessorCalls, 1);
    GC_SetEnabled(false);
    Make(0, 0);
    EXPECT_EQ(g_accessorCalls, 1) << "only with the collector on";
}

// Instances come from blocks of their own: across several blocks, with slots freed
// and taken again, every live instance has a slot of its own, aligned to a cache
// line, and keeps what was stored in it.
TEST_F(Instances, InstancesFreedAndMadeAgainNeverShareASlot)
{
    std::vector<CInstance*> live;
    // Each x holds the instance's own number, so an instance overwritten by another shows up as a
    // wrong position.
    for (int i = 0; i < 5000; ++i)
        live.push_back(Make(static_cast<float>(i), 0));
    // Frees every third instance, 1667 of the 5000, which leaves gaps spread over all the blocks
    // instead of one free stretch.
    for (size_t i = 0; i < live.size(); i += 3) {
        Destroy(live[i]);
        live[i] = nullptr;
    }
    for (CInstance*& in : live) {
        if (!in)
            in = Make(-1, 0);
    }
    // The gaps were refilled just before, so these instances need further room and bring the total
    // to 6000.
    for (int i = 0; i < 1000; ++i)
        live.push_back(Make(-2, 0));
    std::set<const void*> slots;
    for (size_t i = 0; i < live.size(); ++i) {
        const CInstance* in = live[i];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(in) % alignof(CInstance), 0u);
        EXPECT_TRUE(slots.insert(in).second) << "slot given twice";
        // Repeats the history of each position: from 5000 on a late one at -2, a multiple of 3 a
        // refill at -1, otherwise its own number. So 4 expects 4, 6 expects -1 and 5001 expects
        // -2.
        const float expected = i >= 5000 ? -2.0f : (i % 3 == 0 ? -1.0f : static_cast<float>(i));
        EXPECT_EQ(in->x, expected) << i;
        EXPECT_EQ(GetInstanceById(in->id), in);
    }
    for (CInstance* in : live)
        Destroy(in);
}

} // namespace

namespace {

// An instance's variables live in its own slot map: the first entries and cells lie
// inside the instance, further ones in the heap once the map has grown.
bool InsideInstance(const CInstance* in, const void* p)
{
    // Compares byte addresses over a half-open range, so an address just past the instance counts
    // as outside.
    const auto* base = reinterpret_cast<const char*>(in);
    const auto* at = static_cast<const char*>(p);
    return at >= base && at < base + sizeof(CInstance);
}

// Slot ids in the map's array order: what the names' list, copies and saves walk.
std::vector<int32_t> MapOrder(const SlotMap& map)
{
    std::vector<int32_t> order;
    // The cursor carries the position between calls. Next returns false at the end, and the slot
    // is not read then.
    SlotMap::Cursor cursor;
    int32_t slot;
    while (map.Next(cursor, &slot))
        order.push_back(slot);
    return order;
}

// Homes that collide (a capacity-8 map homes id k at k + 1 mod 8), so entries are
// displaced and the map grows twice.
constexpr int32_t kSlotsInOrder[] = {0, 8, 3, 16, 1, 11, 24, 5, 2, 40, 7, 13};
// Cells are handed out in the order variables are first set, so the first kInlineCells of them lie
// inside the instance and later ones in the heap.
constexpr int32_t kInlineCells = InlineSlotMap::kCells;

double ValueFor(int32_t slot)
{
    // Gives each slot a value of its own, such as 30.5 for slot 3, so a cell attached to the wrong
    // slot is noticed.
    return 10.0 * slot + 0.5;
}

void SetVariables(CInstance* in, size_t count, std::vector<ScriptValue*>* cells = nullptr)
{
    // In a map of capacity 8, the ids 0, 8, 16, 24 and 40 all have home 1, while 3 and 11 share
    // home 4. The count must not exceed the twelve ids listed.
    for (size_t i = 0; i < count; ++i) {
        ScriptValue* cell = in->GetOrAllocSlot(kSlotsInOrder[i]);
        SetReal(cell, ValueFor(kSlotsInOrder[i]));
        if (cells)
            cells->push_back(cell);
    }
}

} // namespace

TEST_F(Instances, VariablesPastTheInlineRoomKeepTheirCellsValuesAndTheMapsOrder)
{
    // Must be set before the instance is made: creation decides from it whether the variables get
    // their inline room.
    InstanceVariableCount = 4;
    AddType(0);
    AddType(1);
    CInstance* in = Make(0, 0);
    ASSERT_EQ(in->slotMap, &in->variables);
    EXPECT_NE(in->instanceFlags & kInstanceInlineVariables, 0u);
    // A plain object given the same ids in the same order is the yardstick. The inline map has to
    // collide, grow and enumerate exactly as this one does.
    QZObjectBase plain(4, VALUE_UNSET);
    std::vector<ScriptValue*> cells;
    for (int32_t slot : kSlotsInOrder)
        SetReal(plain.GetOrAllocSlot(slot), ValueFor(slot));
    SetVariables(in, std::size(kSlotsInOrder), &cells);
    EXPECT_GT(in->slotMap->Capacity(), kSlotMapCapacity);
    EXPECT_EQ(MapOrder(*in->slotMap), MapOrder(*plain.slotMap)) << "the same order as a map of the heap";
    // instance_change leaves the variables where they are.
    in->ChangeObject(1);
    in->RelinkAfterChange();
    for (size_t i = 0; i < cells.size(); ++i) {
        const int32_t slot = kSlotsInOrder[i];
        // The pointers were taken as each variable was set, before the map had finished growing.
        // Growth may move the entries but not the cells, so pointers to values stay good.
        EXPECT_EQ(in->FindSlot(slot), cells[i]) << "a cell stays put while the map grows: " << slot;
        EXPECT_EQ(cells[i]->real, ValueFor(slot));
        EXPECT_EQ(InsideInstance(in, cells[i]), static_cast<int32_t>(i) < kInlineCells) << slot;
    }
    // Slot 4 was never set. The search has to end with null even among displaced entries.
    EXPECT_EQ(in->FindSlot(4), nullptr);
}

// The heap's cells go back to the value cells' free list, the instance's own never;
// the block taken again holds a new instance with no variable.
TEST_F(Instances, ADestroyedInstancesBlockComesBackWithoutVariables)
{
    InstanceVariableCount = 4;
    AddType(0);
    CInstance* in = Make(0, 0);
    SetVariables(in, 7);
    ScriptValue held;
    AssignCString(&held, "kept by both");
    // Slot 8 is already one of the seven variables, so this replaces its value and takes no
    // further cell. The string then has two holders.
    CopyValue(in->GetOrAllocSlot(kSlotsInOrder[1]), &held);
    ASSERT_EQ(held.str->refCount.load(), 2);
    // Taken after the last cell was handed out, so the difference below is purely what destruction
    // gives back.
    const int32_t freeBefore = ValueCell_FreeCount();
    // Keeps the bare address for the comparison after the instance itself is gone.
    void* block = in;
    Destroy(in);
    EXPECT_EQ(ValueCell_FreeCount(), freeBefore + 7 - kInlineCells);
    EXPECT_EQ(held.str->refCount.load(), 1);

    CInstance* again = Make(1, 1);
    // An assertion, because the checks for leftover variables prove something only if this is the
    // very block that held the old ones.
    ASSERT_EQ(static_cast<void*>(again), block) << "the freed block is taken first";
    EXPECT_EQ(again->slotMap, &again->variables);
    EXPECT_EQ(again->slotMap->Count(), 0);
    EXPECT_EQ(again->slotMap->Capacity(), kSlotMapCapacity);
    for (int32_t slot : kSlotsInOrder)
        EXPECT_EQ(again->FindSlot(slot), nullptr) << slot;
    std::vector<ScriptValue*> cells;
    SetVariables(again, 6, &cells);
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(InsideInstance(again, cells[i]), static_cast<int32_t>(i) < kInlineCells) << i;
    ReleaseValue(&held);
}

// instance_copy: the copy's old variables go, the source's come in the source's
// order, in cells of the copy's own (its inline ones first); strings are shared.
// Where the variables live is the copy's, not the source's.
TEST_F(Instances, ACopyHasTheSourcesVariablesInItsOwnCells)
{
    InstanceVariableCount = 0;
    AddType(0);
    CInstance* source = Make(0, 0);
    EXPECT_EQ(source->instanceFlags & kInstanceInlineVariables, 0u) << "no variable slots";
    SetVariables(source, 9);
    ScriptValue text;
    AssignCString(&text, "shared");
    CopyValue(source->GetOrAllocSlot(kSlotsInOrder[2]), &text);
    // Raised between the two instances, so the source has no inline room and the copy does. That
    // lets the test tell whose layout the copy ends up with.
    InstanceVariableCount = 4;
    CInstance* copy = MakeLoose(5, 5);
    // None of the slots 6, 9 and 14 occurs in the source, so finding one afterwards would mean the
    // copy had kept an old variable.
    for (int32_t slot : {6, 9, 14})
        SetReal(copy->GetOrAllocSlot(slot), 1.0);
    {
        // The six cells go to the free list when this object dies at the end of the block. The
        // copy can then draw its heap cells from the list, and the counts before and after differ
        // by exactly that number.
        QZObjectBase spare(0, VALUE_UNSET); // its cells stock the free list
        for (int32_t slot = 100; slot < 106; ++slot)
            spare.GetOrAllocSlot(slot);
    }
    const int32_t freeBefore = ValueCell_FreeCount();

    copy->CopyFrom(source, false);
    EXPECT_NE(copy->instanceFlags & kInstanceInlineVariables, 0u);
    EXPECT_EQ(copy->slotMap, &copy->variables);
    EXPECT_EQ(MapOrder(*copy->slotMap), MapOrder(*source->slotMap));
    for (int32_t slot : {6, 9, 14})
        EXPECT_EQ(copy->FindSlot(slot), nullptr) << slot;
    int32_t inside = 0;
    for (size_t i = 0; i < 9; ++i) {
        const int32_t slot = kSlotsInOrder[i];
        ScriptValue* cell = copy->FindSlot(slot);
        ASSERT_NE(cell, nullptr) << slot;
        EXPECT_NE(cell, source->FindSlot(slot));
        inside += InsideInstance(copy, cell) ? 1 : 0;
        // Slot 3 holds the string and not a number, so it is checked by itself after the loop.
        if (slot != kSlotsInOrder[2]) {
            EXPECT_EQ(cell->real, ValueFor(slot));
        }
    }
    EXPECT_EQ(inside, kInlineCells) << "the copy's own cells are used first";
    EXPECT_EQ(copy->FindSlot(kSlotsInOrder[2])->str, text.str);
    // Three holders: the local value, the source and the copy. The string is shared, not
    // duplicated.
    EXPECT_EQ(text.str->refCount.load(), 3);
    EXPECT_EQ(ValueCell_FreeCount(), freeBefore - (9 - kInlineCells)) << "the old cells were the copy's own";

    // The same rule in the other direction: copying from an instance with inline room does not
    // give the source any.
    source->CopyFrom(copy, false);
    EXPECT_EQ(source->instanceFlags & kInstanceInlineVariables, 0u);
    ReleaseValue(&text);
}

namespace {

// The collector reaches what an instance holds in its own cells and in the heap's
// alike, and takes none of the instance's cells when what they held dies.
TEST_F(InstanceRoots, TheCollectorSeesInlineAndGrownCellsAndTakesNoneOfThem)
{
    InstanceVariableCount = 4;
    CInstance* in = Make(0, 0);
    std::vector<QZObjectBase*> held;
    // Twelve objects are held, more than the inline cells can take, so the collector has to follow
    // both kinds of cell to keep them all.
    for (int32_t slot : kSlotsInOrder) {
        held.push_back(AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false));
        Hold(in, slot, held.back());
    }
    QZObjectBase* stray = AllocObjectBase(kDefaultObjectSlotCount, VALUE_UNSET, false);
    GC_CollectGeneration(0, 0, true);
    EXPECT_FALSE(InTable(stray));
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(InTable(held[i])) << kSlotsInOrder[i];
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(in->FindSlot(kSlotsInOrder[i])->obj, held[i]);

    // Counted before the destruction, so the total covers both steps: the instance returning its
    // heap cells and the collector taking the held objects. An inline cell wrongly put on the list
    // would make it too high.
    const int32_t freeBefore = ValueCell_FreeCount();
    Destroy(in);
    GC_CollectGeneration(0, 1, true);
    for (QZObjectBase* object : held)
        EXPECT_FALSE(InTable(object));
    EXPECT_EQ(ValueCell_FreeCount(), freeBefore + static_cast<int32_t>(std::size(kSlotsInOrder)) - kInlineCells);
    CInstance* again = Make(0, 0);
    EXPECT_EQ(again->slotMap->Count(), 0);
}

} // namespace
