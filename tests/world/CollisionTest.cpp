// The collision index in a scene of instances with box sprites: every query gives
// the same instances through the index and through the room's lists, the collision
// pass gives the same events both ways (and one event each to a mutual pair), the
// lazy filing, and the single-instance commands and contact motion as one table.
#include "WorldTestSupport.h"

#include "CollisionIndex.h"
#include "CollisionPass.h"
#include "Commands.h"
#include "CompiledCode.h"
#include "EventStages.h"
#include "GameData.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "InstanceVariables.h"
#include "ObjectBuiltins.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "SkeletonBoxMark.h"
#include "VariableAccess.h"
#include "WorldHooks.h"
#include "core/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using insttest::BoxSprite;
using insttest::Sprites;

class CollisionScene : public worldtest::EventScene {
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
        // Sprite 1: a 16 x 16 box; sprite 2: 8 x 24; sprite 3: 16 x 16 turning with the instance.
        CollisionSprite square = BoxSprite(0, 0, 15, 15);
        square.width = square.height = 16;
        Sprites()[1] = square;
        CollisionSprite tall = BoxSprite(0, 0, 7, 23, 4, 12);
        tall.width = 8;
        tall.height = 24;
        Sprites()[2] = tall;
        CollisionSprite turned = BoxSprite(0, 0, 15, 15, 8, 8);
        turned.width = turned.height = 16;
        turned.rotatedRect = true;
        Sprites()[3] = turned;
    }

    void TearDown() override
    {
        CollisionIndex_Remove();
        ObjectLists_Free();
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
    }

    CObjectType* NewType(uint32_t extraFlags = 0, CObjectType* parent = nullptr)
    {
        CObjectType* type = ObjectType_Find(Object_Add());
        type->flags |= extraFlags;
        if (parent) {
            type->parent = parent;
            type->parentIndex = parent->objectIndex;
            parent->children.Insert(type->objectIndex, type);
        }
        return type;
    }

    // An instance filed in the room as a created one is.
    CInstance* Put(CObjectType* type, float x, float y, int32_t sprite = 1, bool solid = false)
    {
        CInstance* instance = InRoom(type->objectIndex, solid ? kInstanceSolid : 0);
        instance->SetSpriteIndex(sprite);
        instance->SetPosition(x, y);
        instance->xprevious = x;
        instance->yprevious = y;
        CollisionTree_Insert(instance);
        return instance;
    }

    static std::vector<int32_t> Ids(const QueryResults& found)
    {
        std::vector<int32_t> ids;
        for (const CInstance* instance : found)
            ids.push_back(instance->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    CRoom m_roomRecord;
};

// Each query's answer with the index on and then off, on the same scene.
TEST_F(CollisionScene, QueriesGiveTheSameInstancesThroughTheIndexAndThroughTheLists)
{
    // Boxes round the same way with the index on and off only with the older-box
    // option (otherwise the index truncates them): the scenes are compared so.
    CollisionOptions.olderBoundingBoxes = true;
    std::mt19937 random(24);
    std::uniform_real_distribution<float> place(-40.0f, 360.0f);
    for (int scene = 0; scene < 500; ++scene) {
        CollisionOptions.collisionTree = true;
        WorldHooks.collisionIndexRoomCleared();
        while (m_room.active.first) {
            CInstance* instance = m_room.active.first;
            InstanceList_Remove(&m_room.active, instance);
            Destroy(instance);
        }
        Object_Init();
        CObjectType* base = NewType();
        CObjectType* types[] = {base, NewType(0, base), NewType(), NewType(kObjectTypeHasCollisionEvents)};
        std::vector<CInstance*> all;
        const int count = 5 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            CObjectType* type = types[random() % 4];
            CInstance* instance = Put(type, place(random), place(random), 1 + static_cast<int32_t>(random() % 3),
                                      random() % 4 == 0);
            if (random() % 3 == 0)
                instance->SetImageAngle(static_cast<float>(random() % 360));
            if (random() % 4 == 0)
                instance->SetImageXScale(0.5f + static_cast<float>(random() % 4));
            all.push_back(instance);
        }
        for (int q = 0; q < 12; ++q) {
            // Some instances move between queries (re-filed through the dirty list).
            CollisionOptions.collisionTree = true;
            for (int m = 0; m < 3; ++m) {
                CInstance* mover = all[random() % all.size()];
                mover->SetPosition(place(random), place(random));
            }
            CInstance* caller = all[random() % all.size()];
            const int32_t selectors[] = {kSelectAll, base->objectIndex, types[2]->objectIndex,
                                         types[3]->objectIndex, all[random() % all.size()]->id};
            const int32_t selector = selectors[random() % 5];
            const float x1 = place(random), y1 = place(random);
            const float x2 = place(random) * 0.25f + x1 * 0.75f, y2 = place(random) * 0.25f + y1 * 0.75f;
            const bool notme = random() % 2 == 0;
            std::string answers[2];
            for (int path = 0; path < 2; ++path) {
                CollisionOptions.collisionTree = path == 0;
                std::string& out = answers[path];
                QueryResults found;
                const auto add = [&](const char* name) {
                    out += name;
                    for (const int32_t id : Ids(found))
                        out += " " + std::to_string(id);
                    out += ";";
                    found.clear();
                };
                Command_CollisionRectangle(caller, x1, y1, x2, y2, selector, false, notme, &found);
                add("rectangle");
                Command_CollisionLine(caller, x1, y1, x2, y2, selector, false, notme, &found);
                add("line");
                Command_CollisionEllipse(caller, x1, y1, x2, y2, selector, false, notme, &found);
                add("ellipse");
                Command_CollisionPoint(caller, x1, y1, selector, false, notme, &found);
                add("point");
                Command_InstancePosition(x1, y1, selector, &found);
                add("instance_position");
                Command_InstancePlace(caller, x1, y1, selector, &found);
                add("instance_place");
                out += Command_InstancePlace(caller, x1, y1, selector, nullptr) ? "meeting;" : "apart;";
                out += Command_InstancePosition(x1, y1, selector, nullptr) ? "position;" : "nothing there;";
                out += Command_PlaceFree(caller, x1, y1) ? "free;" : "blocked;";
                out += Command_PlaceEmpty(caller, x1, y1, selector) ? "empty;" : "occupied;";
                out += std::to_string(caller->x) + "," + std::to_string(caller->y);
            }
            ASSERT_EQ(answers[0], answers[1]) << "scene " << scene << " query " << q;
        }
    }
    CollisionOptions.collisionTree = true;
}

// With the index's truncated boxes (no older-box option) the trial box of a query by
// object is worked out without moving the caller: the answers must be those of the
// same query asked of each instance alone (by its id, which walks and moves the
// caller), and the caller must be left as it was (its own box brought up to date).
TEST_F(CollisionScene, TrialBoxesThroughTheIndexAnswerAsTheMovedCaller)
{
    CollisionOptions.olderBoundingBoxes = false;
    std::mt19937 random(62);
    std::uniform_real_distribution<float> place(-20.0f, 340.0f);
    const float scales[] = {1.0f, -1.0f, 0.5f, 1.5f, 2.0f, -0.75f};
    CObjectType* walls = NewType();
    CObjectType* probes = NewType();
    std::vector<CInstance*> all;
    for (int i = 0; i < 40; ++i) {
        CInstance* wall = Put(walls, place(random), place(random), 1 + static_cast<int32_t>(random() % 3),
                              random() % 2 == 0);
        if (random() % 3 == 0)
            wall->SetImageAngle(static_cast<float>(random() % 360));
        all.push_back(wall);
    }
    CInstance* caller = Put(probes, 100, 100);
    int met = 0;
    for (int q = 0; q < 3000; ++q) {
        // Whole and fractional positions, scales, angles and masks of every kind.
        const bool whole = random() % 2 == 0;
        const float x = whole ? std::floor(place(random)) : place(random);
        const float y = whole ? std::floor(place(random)) : place(random);
        caller->SetSpriteIndex(1 + static_cast<int32_t>(random() % 3));
        caller->SetImageXScale(scales[random() % 6]);
        caller->SetImageYScale(scales[random() % 6]);
        caller->SetImageAngle(random() % 4 == 0 ? static_cast<float>(random() % 360) : 0.0f);
        caller->SetPosition(random() % 4 == 0 ? x : place(random), random() % 4 == 0 ? y : place(random));
        if (random() % 2 == 0)
            Compute_BoundingBox(caller, true);
        const float cx = caller->x, cy = caller->y;
        std::vector<int32_t> alone;
        bool solidAlone = false;
        for (CInstance* wall : all) {
            if (Command_InstancePlace(caller, x, y, wall->id, nullptr)) {
                alone.push_back(wall->id);
                solidAlone = solidAlone || (wall->instanceFlags & kInstanceSolid);
            }
        }
        std::sort(alone.begin(), alone.end());
        met += !alone.empty();
        // The index's queries bring the caller's own box up to date first.
        if (caller->instanceFlags & kInstanceBBoxDirty)
            Compute_BoundingBox(caller, true);
        const InstanceBBox box = caller->bbox;
        const uint32_t flags = caller->instanceFlags;
        QueryResults found;
        Command_InstancePlace(caller, x, y, walls->objectIndex, &found);
        const std::string where = "query " + std::to_string(q);
        EXPECT_EQ(Ids(found), alone) << where;
        EXPECT_EQ(Command_InstancePlace(caller, x, y, walls->objectIndex, nullptr) != nullptr, !alone.empty())
            << where;
        EXPECT_EQ(Command_PlaceEmpty(caller, x, y, walls->objectIndex), alone.empty()) << where;
        EXPECT_EQ(Command_PlaceFree(caller, x, y), !solidAlone) << where;
        EXPECT_EQ(caller->x, cx) << where;
        EXPECT_EQ(caller->y, cy) << where;
        EXPECT_EQ(std::memcmp(&caller->bbox, &box, sizeof box), 0) << where;
        EXPECT_EQ(caller->instanceFlags, flags) << where;
    }
    EXPECT_GT(met, 300) << "the scene must give meetings as well as misses";
    EXPECT_LT(met, 2700);
}

// An unturned, unscaled caller moved by whole pixels from a whole position has its
// trial box read off its own box (within 2^22 of 0). One-pixel walls on the corners of the box worked
// out the general way, and just outside them, answer the same through the index
// (where that box is used) and through the walk that moves the caller.
TEST_F(CollisionScene, ShiftedTrialBoxesMeetWhatTheGeneralBoxMeets)
{
    CollisionSprite pixel = BoxSprite(0, 0, 0, 0);
    pixel.width = pixel.height = 1;
    Sprites()[4] = pixel;
    CollisionSprite offset = BoxSprite(3, 2, 9, 5, 20, -5);
    offset.width = offset.height = 12;
    Sprites()[5] = offset;
    CollisionSprite inverted = BoxSprite(10, 7, 2, 0, 1, 1);
    inverted.width = inverted.height = 12;
    Sprites()[6] = inverted;
    // One wall a type, so that each answers for itself.
    std::vector<CInstance*> inside, outside;
    for (int i = 0; i < 4; ++i) {
        inside.push_back(Put(NewType(), 0, 0, 4));
        outside.push_back(Put(NewType(), 0, 0, 4));
    }
    CInstance* caller = Put(NewType(), 0, 0, 1);
    const int32_t sprites[] = {1, 2, 5, 6};
    // The last four lie at the edge of the range the shifted box is read in (2^22):
    // some positions, boxes and moves fall inside it and some just outside.
    const float starts[][2] = {{100, 100},         {-3, 7},          {0, 0},         {57, 211},
                               {100.5f, 40},       {12, -0.25f},     {-0.0f, 3},     {4194303, -4194303},
                               {4194290, 4194299}, {-4194304, 4194296}};
    const float moves[][2] = {{1, 0}, {-1, 0}, {0, 1}, {5, -3}, {-13, 8}, {0, 0}, {0.5f, 0}, {2, 1.75f}};
    int cases = 0;
    for (const bool older : {false, true}) {
        CollisionOptions.olderBoundingBoxes = older;
        for (const int32_t sprite : sprites) {
            for (const auto& start : starts) {
                for (const auto& move : moves) {
                    caller->SetSpriteIndex(sprite);
                    caller->SetPosition(start[0], start[1]);
                    Compute_BoundingBox(caller, true);
                    const float x = start[0] + move[0], y = start[1] + move[1];
                    bool precise = false;
                    const InstanceBBox box = Compute_BoundingBoxAt(caller, x, y, &precise);
                    const int32_t corners[4][2] = {
                        {box.left, box.top}, {box.right, box.top}, {box.left, box.bottom}, {box.right, box.bottom}};
                    const int32_t beyond[4][2] = {
                        {box.left - 1, box.top}, {box.right, box.top - 1}, {box.left, box.bottom + 1},
                        {box.right + 1, box.bottom}};
                    for (int i = 0; i < 4; ++i) {
                        inside[i]->SetPosition(static_cast<float>(corners[i][0]), static_cast<float>(corners[i][1]));
                        outside[i]->SetPosition(static_cast<float>(beyond[i][0]), static_cast<float>(beyond[i][1]));
                    }
                    const std::string where = "sprite " + std::to_string(sprite) + " from " +
                                              std::to_string(start[0]) + "," + std::to_string(start[1]) + " by " +
                                              std::to_string(move[0]) + "," + std::to_string(move[1]) +
                                              (older ? " rounded" : " truncated");
                    for (int i = 0; i < 4; ++i) {
                        for (const auto& [wall, meets] : {std::pair{inside[i], true}, std::pair{outside[i], false}}) {
                            CObjectType* type = nullptr;
                            ASSERT_EQ(CollisionTree_Prepare(wall->objectIndex, &type), kPrepareUseIndex);
                            EXPECT_EQ(Command_InstancePlace(caller, x, y, wall->objectIndex, nullptr) == wall, meets)
                                << where << ", wall " << i;
                            EXPECT_EQ(Command_InstancePlace(caller, x, y, wall->id, nullptr) == wall, meets)
                                << where << ", wall " << i << " by id";
                        }
                    }
                    EXPECT_EQ(caller->x, start[0]);
                    ++cases;
                }
            }
        }
    }
    EXPECT_EQ(cases, 2 * 4 * 10 * 8);
}

struct EventLog {
    std::multiset<std::pair<int32_t, int32_t>> events;
};

// A skeleton's box is its bones', not its sprite's one-pixel mask: the index must
// file it, and find a skeleton caller's trial boxes, under the box its shape tests
// use, or the index and the lists answer differently.
TEST_F(CollisionScene, SkeletonsAreFiledAndTriedUnderTheBoxOfTheirBones)
{
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    skeletal.precise = true;
    Sprites()[4] = skeletal;
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    // The bones reach 3 to 6 across and 5 to 6 down from the origin.
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x + 3, y + 5, x + 6, y + 6};
        return true;
    };
    InstanceServices.skeletonCollideSprite = [](const CollisionPlacement&, const CollisionPlacement&) {
        return true;
    };
    CObjectType* walls = NewType();
    CObjectType* bones = NewType();
    CInstance* wall = Put(walls, 0, 0); // 0..15 both ways
    CInstance* skeleton = Put(bones, 0, 0, 4);
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "through the index" : "through the lists");
        CollisionOptions.collisionTree = index;
        // At (-3, -5) the bones cover 0..3 by 0..1, inside the wall; the sprite's
        // pixel alone would stand outside it.
        EXPECT_EQ(Command_InstancePlace(skeleton, -3, -5, walls->objectIndex, nullptr), wall);
        EXPECT_FALSE(Command_PlaceEmpty(skeleton, -3, -5, walls->objectIndex));
        EXPECT_EQ(Command_InstancePlace(skeleton, -7, -7, walls->objectIndex, nullptr), nullptr);
        EXPECT_EQ(Command_CollisionRectangle(wall, 4, 5, 5, 6, bones->objectIndex, false, false, nullptr), skeleton)
            << "the bones where the sprite's pixel is not";
        EXPECT_EQ(Command_CollisionPoint(wall, 0, 0, bones->objectIndex, false, false, nullptr), nullptr);
    }
    EXPECT_EQ(skeleton->x, 0.0f);
}

// A skeleton with a mask of its own is still boxed by its bones in every shape
// test; the index must file it where those tests look.
TEST_F(CollisionScene, AMaskedSkeletonIsFiledWhereItsShapeTestsLook)
{
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    // The bones stand 30 to 33 right and down of the origin, beyond the mask.
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x + 30, y + 30, x + 33, y + 33};
        return true;
    };
    CObjectType* bones = NewType();
    CObjectType* probe = NewType();
    CInstance* skeleton = Put(bones, 0, 0, 4);
    skeleton->maskIndex = 1; // 0..15 both ways
    skeleton->MarkBoundingBoxDirty();
    CInstance* asker = Put(probe, 200, 200);
    // The index first: a shape test through the lists refreshes the box itself.
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "through the index" : "through the lists");
        CollisionOptions.collisionTree = index;
        EXPECT_EQ(Command_CollisionRectangle(asker, 31, 31, 32, 32, bones->objectIndex, false, false, nullptr),
                  skeleton);
        EXPECT_EQ(Command_CollisionPoint(asker, 31, 31, bones->objectIndex, false, false, nullptr), skeleton);
    }
}

// An instance whose skeleton is not made yet (one restored from a record) is
// filed under its bones all the same, not under the sprite's pixel.
TEST_F(CollisionScene, ASkeletonNotMadeYetIsFiledUnderItsBones)
{
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    CObjectType* bones = NewType();
    CObjectType* probe = NewType();
    CInstance* skeleton = Put(bones, 0, 0, 4); // no skeleton service yet: none made
    ASSERT_EQ(skeleton->skeleton, nullptr);
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x + 30, y + 30, x + 33, y + 33};
        return true;
    };
    CInstance* asker = Put(probe, 200, 200);
    CollisionTree_Rebuild(true);
    EXPECT_EQ(Command_CollisionRectangle(asker, 31, 31, 32, 32, bones->objectIndex, false, false, nullptr), skeleton);
    EXPECT_EQ(Command_CollisionPoint(asker, 32, 32, bones->objectIndex, false, false, nullptr), skeleton);
}

// A skeleton's bones move as it animates in place: the index must file it under the
// bones of its frame after every change of frame (the step's advance, the writes
// of image_index and image_single, the index kept in proportion when the frame
// count changes) and answer as the lists do.
TEST_F(CollisionScene, AnAnimatingSkeletonIsFiledUnderTheBonesOfItsFrame)
{
    InstanceVariables_Install();
    InitBuiltinVariables();
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    static int32_t frames = 4;
    frames = 4;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    InstanceServices.skeletonFrameCount = [](CSkeletonInstance*) { return frames; };
    // Frame f's bones: 4 by 4, 20 f across from the origin.
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x) + 20 * placed.frame, y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 3, y + 3};
        return true;
    };
    CObjectType* bones = NewType();
    CObjectType* probe = NewType();
    CInstance* skeleton = Put(bones, 0, 0, 4);
    ASSERT_NE(skeleton->instanceFlags & kInstanceHasSkeleton, 0u);
    skeleton->imageSpeed = 1.0f;
    CInstance* asker = Put(probe, 300, 200);
    const auto expectBonesOf = [&](int32_t frame, const std::string& how) {
        SCOPED_TRACE(how);
        for (int32_t f = 0; f < 8; ++f) {
            // The index first: a shape test through the lists refreshes the box itself.
            for (const bool index : {true, false}) {
                CollisionOptions.collisionTree = index;
                EXPECT_EQ(Command_CollisionRectangle(asker, 20.0f * f + 1, 1, 20.0f * f + 2, 2, bones->objectIndex,
                                                     false, false, nullptr),
                          f == frame ? skeleton : nullptr)
                    << "the bones of frame " << f << " at frame " << frame
                    << (index ? " through the index" : " through the lists");
            }
            CollisionOptions.collisionTree = true;
        }
    };
    const auto write = [&](const char* name, double value) {
        ScopedValue v(value);
        ASSERT_TRUE(SetVariableDirect(skeleton, FindBuiltinVariable(name), NI, &v.v)) << name;
    };
    expectBonesOf(0, "as made");
    for (int32_t step = 1; step <= 5; ++step) {
        bool anyTimeLine = false, anyPath = false;
        Step_InstancePrePass(&anyTimeLine, &anyPath);
        expectBonesOf(step % 4, "the frame advanced " + std::to_string(step) + " times");
    }
    write("image_index", 3);
    expectBonesOf(3, "image_index written");
    write("image_single", 2);
    expectBonesOf(2, "image_single written");
    // A read notes the frame count; once the animation has twice the frames, the
    // next read keeps the index in proportion.
    const auto read = [&] {
        ScopedValue v;
        EXPECT_TRUE(GetVariableDirect(skeleton, FindBuiltinVariable("image_index"), NI, &v.v));
        return v.v.real;
    };
    EXPECT_EQ(read(), 2.0);
    frames = 8;
    EXPECT_EQ(read(), 4.0);
    expectBonesOf(4, "image_index kept in proportion");
    EXPECT_EQ(skeleton->x, 0.0f);
}

// A skeleton's animation events run while its box is made, so at every refile. An
// event that writes its own place (even the same place) is posed once more, as
// its change may move its box; one that does so at every pose, reads its own box
// or asks the index (for another instance or for itself) must not be posed past
// that within the flush: it would be posed, and queued or called, for ever. The
// mark its last pose makes stands for the next flush.
TEST_F(CollisionScene, AnAnimationEventThatMovesItsSkeletonPosesItAtMostTwiceAFlush)
{
    InstanceVariables_Install();
    InitBuiltinVariables();
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    enum class Event { Moves, ReadsItsBox, MovesAndAsks, MovesAndAsksForItself };
    static Event event = Event::Moves;
    static int32_t poses = 0;
    static int32_t depth = 0;
    static int32_t asked = -1;
    static CInstance* asker = nullptr;
    // Stands in for the pose's animation-update event; past a cap it does nothing, so
    // that an unbounded refile ends and shows as a count.
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 3, y + 3};
        if (++poses > 40 || depth > 0)
            return true;
        ++depth;
        CInstance* self = placed.instance;
        // Its events run while its skeleton is posed, as the pose's own do.
        const SkeletonPosingScope posing(self);
        switch (event) {
        case Event::Moves:
            self->SetPosition(self->x, self->y);
            break;
        case Event::ReadsItsBox: {
            ScopedValue v;
            EXPECT_TRUE(GetVariableDirect(self, FindBuiltinVariable("bbox_left"), NI, &v.v));
            break;
        }
        case Event::MovesAndAsks:
            self->SetPosition(self->x, self->y);
            // Asked for another instance (with): the query's flush must not pose it again.
            --depth;
            Command_CollisionPoint(asker, 300, 200, asked, false, false, nullptr);
            ++depth;
            break;
        case Event::MovesAndAsksForItself:
            // Its own box, at its place and one below, while it is posed.
            self->SetPosition(self->x, self->y);
            --depth;
            Command_CollisionPoint(self, 300, 200, asked, false, false, nullptr);
            EXPECT_EQ(Command_InstancePlace(self, self->x, self->y + 1, asked, nullptr), nullptr);
            ++depth;
            break;
        }
        --depth;
        return true;
    };
    CObjectType* bones = NewType();
    asked = bones->objectIndex;
    CInstance* skeleton = Put(bones, 10, 10, 4, true);
    asker = Put(NewType(), 200, 100);
    for (const Event e : {Event::Moves, Event::ReadsItsBox, Event::MovesAndAsks, Event::MovesAndAsksForItself}) {
        SCOPED_TRACE(static_cast<int>(e));
        event = e;
        skeleton->SetPosition(20, 20);
        ASSERT_TRUE(DirtyList_Contains(skeleton));
        poses = 0;
        depth = 0;
        CollisionTree_Flush();
        EXPECT_EQ(poses, e == Event::ReadsItsBox ? 1 : 2) << "posed past its second pose in one flush";
        EXPECT_EQ(skeleton->treeFiledBox.left, 20);
        if (e != Event::ReadsItsBox) {
            // Marked by its event after its box was made: queued for the next flush.
            EXPECT_TRUE(DirtyList_Contains(skeleton));
            EXPECT_NE(skeleton->instanceFlags & kInstanceBBoxDirty, 0u);
        }
        poses = 0;
        CollisionTree_Flush();
        EXPECT_LE(poses, 2);
    }
    event = Event::ReadsItsBox;
}

// An animation event runs while the index refiles its skeleton (the flush of a
// query), and may move an instance, change its own frame or animation, or ask a
// query. Every query sees each box as it stands when asked: one inside the event
// (the skeleton itself with the box it has, its pose under way, as its shape tests
// use) and the one whose flush ran the event, even for an instance that flush
// refiled before the event moved it. Afterwards nothing is left queued and each
// filed box is the instance's own.
TEST_F(CollisionScene, QueriesInAndRightAfterAnAnimationEventSeeTheBoxesItLeaves)
{
    InstanceVariables_Install();
    InitBuiltinVariables();
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    // The bones' box: 4 across at frame 0, 4 more a frame, 10 more in the second
    // animation. The event is keyed to frame 1: it runs once, at the first pose that
    // reaches that frame, after that pose's frame and animation were applied.
    static int32_t animation = 0, posedFrame = 0;
    static std::function<void(CInstance*)> event;
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 3 + 4 * placed.frame + 10 * animation, y + 3};
        const bool keyed = placed.frame == 1 && posedFrame != 1;
        posedFrame = placed.frame;
        if (keyed && event) {
            const SkeletonPosingScope posing(placed.instance);
            event(placed.instance);
        }
        return true;
    };
    CObjectType* bones = NewType();
    CObjectType* walls = NewType();
    CInstance* skeleton = Put(bones, 10, 10, 4, true);
    CInstance* wall = Put(walls, 100, 100, 1, true);
    CInstance* asker = Put(NewType(), 300, 200);
    const auto setFrame = [](CInstance* instance, double frame) {
        ScopedValue v(frame);
        ASSERT_TRUE(SetVariableDirect(instance, FindBuiltinVariable("image_index"), NI, &v.v));
    };
    struct Probe {
        int32_t x, y;
        CObjectType* type;
        CInstance* expected;
    };
    const auto ask = [&](const Probe& p) {
        return Command_CollisionRectangle(asker, static_cast<float>(p.x), static_cast<float>(p.y),
                                          static_cast<float>(p.x + 1), static_cast<float>(p.y + 1),
                                          p.type->objectIndex, false, false, nullptr);
    };
    const struct {
        const char* name;
        std::function<void(CInstance*)> run;
        std::vector<Probe> inside, after;
    } cases[] = {
        // The wall was marked after the skeleton, so the flush refiled it first.
        {"moves an instance the flush refiled before it",
         [&](CInstance*) { wall->SetPosition(200, 200); },
         {{200, 200, walls, wall}, {101, 100, walls, nullptr}},
         {{200, 200, walls, wall}, {101, 100, walls, nullptr}}},
        {"moves its own skeleton",
         [&](CInstance* self) { self->SetPosition(50, 50); },
         {{12, 12, bones, skeleton}, {51, 51, bones, nullptr}},
         {{55, 51, bones, skeleton}, {12, 12, bones, nullptr}}},
        {"changes its own frame", [&](CInstance* self) { setFrame(self, 2.0); },
         {{12, 12, bones, skeleton}, {20, 11, bones, nullptr}},
         {{20, 11, bones, skeleton}}},
        // As skeleton_animation_set does (its mark is the table's in tests/draw).
        {"changes its own animation",
         [&](CInstance* self) {
             animation = 1;
             MarkSkeletonBox(self);
         },
         {{12, 12, bones, skeleton}},
         {{25, 11, bones, skeleton}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        event = nullptr;
        animation = 0;
        setFrame(skeleton, 0.0);
        skeleton->SetPosition(10, 10);
        wall->SetPosition(100, 100);
        CollisionTree_Flush();
        ASSERT_EQ(posedFrame, 0);
        // The step: the skeleton reaches the event's frame, then the wall moves a pixel.
        setFrame(skeleton, 1.0);
        wall->SetPosition(101, 100);
        std::vector<CInstance*> inside;
        event = [&](CInstance* self) {
            c.run(self);
            for (const Probe& p : c.inside)
                inside.push_back(ask(p));
        };
        std::vector<CInstance*> after;
        for (const Probe& p : c.after)
            after.push_back(ask(p));
        for (size_t i = 0; i < c.inside.size(); ++i)
            EXPECT_EQ(i < inside.size() ? inside[i] : nullptr, c.inside[i].expected) << "inside, probe " << i;
        ASSERT_EQ(inside.size(), c.inside.size()) << "the event did not run";
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(after[i], c.after[i].expected) << "right after, probe " << i;
        for (CInstance* instance : {skeleton, wall}) {
            EXPECT_FALSE(DirtyList_Contains(instance)) << instance->id;
            EXPECT_EQ(instance->instanceFlags & kInstanceBBoxDirty, 0u) << instance->id;
            const InstanceBBox filed = instance->treeFiledBox, box = instance->bbox;
            EXPECT_TRUE(filed.left == box.left && filed.top == box.top && filed.right == box.right
                        && filed.bottom == box.bottom)
                << instance->id;
        }
    }
    event = nullptr;
}

// A caller no index files is posed by its own query when its frame has moved on,
// and again at the trial place when its event set its frame: what its animation
// event moves there (a footstep that shifts a platform) is searched where the
// event left it.
TEST_F(CollisionScene, AQueryFindsWhatTheCallersOwnAnimationEventMoved)
{
    InstanceVariables_Install();
    InitBuiltinVariables();
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    // The bones' box: 4 across, 4 more a frame; an event at each frame reached.
    static int32_t posedFrame = 0;
    static std::function<void(int32_t)> event;
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 3 + 4 * placed.frame, y + 3};
        const bool keyed = placed.frame != posedFrame;
        posedFrame = placed.frame;
        if (keyed && event) {
            const SkeletonPosingScope posing(placed.instance);
            event(placed.frame);
        }
        return true;
    };
    CObjectType* platforms = NewType();
    CInstance* caller = Put(NewType(), 10, 10, 4);
    CInstance* platform = Put(platforms, 100, 100, 1, true);
    const auto setFrame = [&](double frame) {
        ScopedValue v(frame);
        ASSERT_TRUE(SetVariableDirect(caller, FindBuiltinVariable("image_index"), NI, &v.v));
    };
    const int32_t selector = platforms->objectIndex;
    const struct {
        const char* name;
        std::function<bool(float x)> meets;
    } queries[] = {
        {"instance_place", [&](float x) { return Command_InstancePlace(caller, x, 10, selector, nullptr) == platform; }},
        {"place_empty", [&](float x) { return !Command_PlaceEmpty(caller, x, 10, selector); }},
    };
    // The frame whose event moves the platform: the one the step set, or the one
    // the event of that frame set.
    for (const int32_t moving : {1, 2}) {
        for (const auto& q : queries) {
            for (const float x : {10.0f, 40.0f}) {
                SCOPED_TRACE(std::string(q.name) + (x == 10.0f ? " where it stands" : " moved") + ", frame " +
                             std::to_string(moving));
                event = nullptr;
                setFrame(0.0);
                platform->SetPosition(100, 100);
                ASSERT_FALSE(q.meets(x));
                ASSERT_EQ(posedFrame, 0);
                int runs = 0;
                event = [&](int32_t frame) {
                    if (frame == 1 && moving == 2)
                        setFrame(2.0);
                    if (frame == moving) {
                        ++runs;
                        platform->SetPosition(x - 2, 8);
                    }
                };
                setFrame(1.0);
                EXPECT_TRUE(q.meets(x));
                EXPECT_EQ(runs, 1);
                EXPECT_FALSE(q.meets(x + 100)) << "the platform is not left under its earlier box too";
            }
        }
    }
    event = nullptr;
}

// Two skeletons whose animation events move the same third one (two hands that
// shove a body, each on its own frame): it is posed at its own frame and then moved
// by each, and a query after their flush finds it where the last one left it.
TEST_F(CollisionScene, AQueryFindsASkeletonThatOthersEventsMovedAfterItsPoses)
{
    InstanceVariables_Install();
    InitBuiltinVariables();
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int token = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&token);
    };
    // Each skeleton's box is 4 across; its event runs at each frame it reaches.
    static std::map<const CInstance*, int32_t> posedFrame;
    static std::function<void(CInstance*)> event;
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const auto x = static_cast<int32_t>(placed.x), y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 3, y + 3};
        int32_t& last = posedFrame[placed.instance];
        const bool keyed = placed.frame != last;
        last = placed.frame;
        if (keyed && event) {
            const SkeletonPosingScope posing(placed.instance);
            event(placed.instance);
        }
        return true;
    };
    CObjectType* bones = NewType();
    CInstance* body = Put(bones, 10, 10, 4);
    CInstance* left = Put(bones, 200, 10, 4);
    CInstance* right = Put(bones, 200, 100, 4);
    CInstance* asker = Put(NewType(), 300, 200);
    const auto setFrame = [](CInstance* instance, double frame) {
        ScopedValue v(frame);
        ASSERT_TRUE(SetVariableDirect(instance, FindBuiltinVariable("image_index"), NI, &v.v));
    };
    const auto at = [&](int32_t x, int32_t y) {
        return Command_CollisionRectangle(asker, static_cast<float>(x), static_cast<float>(y),
                                          static_cast<float>(x + 1), static_cast<float>(y + 1), bones->objectIndex,
                                          false, false, nullptr);
    };
    ASSERT_EQ(at(11, 11), body);
    event = [&](CInstance* self) {
        if (self != body)
            body->SetPosition(body->x + 20, body->y);
    };
    // Marked last, so posed first.
    setFrame(right, 1.0);
    setFrame(left, 1.0);
    setFrame(body, 1.0);
    EXPECT_EQ(at(51, 11), body);
    EXPECT_EQ(at(11, 11), nullptr);
    EXPECT_EQ(at(31, 11), nullptr);
    event = nullptr;
    posedFrame.clear();
}

// A copy (instance_copy, a persistent instance carried to the next room) has a
// skeleton of its own, posed afresh: its box is made from that skeleton, not kept
// from the source's pose, whether the index files it or not.
TEST_F(CollisionScene, ACopiedSkeletonTakesTheBoxOfItsOwnPose)
{
    InstanceVariables_Install();
    InitBuiltinVariables();
    CollisionSprite skeletal = BoxSprite(0, 0, 0, 0);
    skeletal.kind = kSpriteKindSkeleton;
    Sprites()[4] = skeletal;
    static int source = 0, copied = 0;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&source);
    };
    InstanceServices.copySkeleton = [](CSkeletonInstance*) { return reinterpret_cast<CSkeletonInstance*>(&copied); };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) {};
    // The source's skeleton stands 40 across from where the copy's is posed.
    InstanceServices.skeletonBounds = [](const CollisionPlacement& placed, InstanceBBox* out) {
        const int32_t across = placed.skeleton == reinterpret_cast<CSkeletonInstance*>(&source) ? 40 : 0;
        const auto x = static_cast<int32_t>(placed.x) + across, y = static_cast<int32_t>(placed.y);
        *out = InstanceBBox{x, y, x + 3, y + 3};
        return true;
    };
    CObjectType* bones = NewType();
    for (const bool index : {false, true}) {
        SCOPED_TRACE(index ? "the index on" : "the index off");
        CollisionOptions.collisionTree = index;
        CInstance* original = Put(bones, 10, 10, 4, true);
        Compute_BoundingBox(original, true);
        ASSERT_EQ(original->bbox.left, 50);
        CInstance copy(0, 0, 100001, -1, false);
        copy.CopyFrom(original, false);
        copy.instanceFlags &= ~kInstanceInCollisionTree;
        ASSERT_EQ(copy.skeleton, reinterpret_cast<CSkeletonInstance*>(&copied));
        ScopedValue left;
        ASSERT_TRUE(GetVariableDirect(&copy, FindBuiltinVariable("bbox_left"), NI, &left.v));
        EXPECT_EQ(left.v.real, 10.0);
    }
    CollisionOptions.collisionTree = true;
}

TEST_F(CollisionScene, ThePassGivesTheSameEventsBothWaysAndAMutualPairOneEventEach)
{
    EventLog log;
    const auto record = [&log](CInstance* self, CInstance* other) { log.events.insert({self->id, other->id}); };
    CObjectType* a = NewType();
    CObjectType* b = NewType();
    CObjectType* c = NewType();
    CObjectType* quiet = NewType();
    Define(a, kEventCollision, b->objectIndex, record);
    Define(b, kEventCollision, a->objectIndex, record);
    Define(c, kEventCollision, a->objectIndex, record);
    ObjectLists_Build(); // at game start, before any room
    std::mt19937 random(25);
    std::uniform_real_distribution<float> place(0.0f, 200.0f);
    CObjectType* types[] = {a, b, c, quiet};
    for (int i = 0; i < 60; ++i)
        Put(types[random() % 4], place(random), place(random), 1 + static_cast<int32_t>(random() % 3));

    std::multiset<std::pair<int32_t, int32_t>> byPath[2];
    for (int path = 0; path < 2; ++path) {
        CollisionOptions.collisionTree = path == 0;
        CollisionPairs_Build();
        log.events.clear();
        HandleCollision();
        byPath[path] = log.events;
    }
    EXPECT_FALSE(byPath[0].empty());
    EXPECT_EQ(byPath[0], byPath[1]);
    for (const auto& event : byPath[0])
        EXPECT_EQ(byPath[0].count(event), 1u) << event.first << " against " << event.second;

    // A pair that keeps overlapping keeps its second instance on the collision list
    // and gets its events again next pass; a still instance alone drops off.
    CollisionOptions.collisionTree = true;
    log.events.clear();
    HandleCollision();
    EXPECT_FALSE(log.events.empty());
}

TEST_F(CollisionScene, LazyFilingAndTheListsOfTheIndex)
{
    CObjectType* plain = NewType();
    CObjectType* hidden = NewType();
    hidden->flags &= ~kObjectTypeCollisionsEnabled;
    CInstance* first = Put(plain, 10, 10);
    CInstance* off = Put(hidden, 12, 12);
    EXPECT_EQ(first->instanceFlags & kInstanceInCollisionTree, 0u) << "no collision interest yet";
    CInstance* solid = Put(plain, 100, 100, 1, true);
    EXPECT_NE(solid->instanceFlags & kInstanceInCollisionTree, 0u) << "solid instances are always filed";

    // A query for the object files its instances and marks the type.
    CObjectType* out = nullptr;
    EXPECT_EQ(CollisionTree_Prepare(plain->objectIndex, &out), kPrepareUseIndex);
    EXPECT_EQ(out, plain);
    EXPECT_NE(plain->flags & kObjectTypeFiled, 0u);
    EXPECT_NE(first->instanceFlags & kInstanceInCollisionTree, 0u);
    EXPECT_EQ(CollisionTree_Prepare(hidden->objectIndex + 50, &out), kPrepareNothing);
    EXPECT_EQ(CollisionTree_Prepare(first->id, &out), kPrepareWalkLists);

    // Asking for the object with collisions disabled files it directly; it is not
    // re-filed when it moves afterwards.
    EXPECT_EQ(CollisionTree_Prepare(hidden->objectIndex, &out), kPrepareUseIndex);
    EXPECT_NE(off->instanceFlags & kInstanceInCollisionTree, 0u);
    EXPECT_EQ(Command_CollisionPoint(nullptr, 13, 13, hidden->objectIndex, false, false, nullptr), off);
    off->SetPosition(200, 200);
    CollisionTree_Flush();
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 199, 199, 220, 220, hidden->objectIndex, false, false, nullptr),
              nullptr);

    // A query for all files every type once.
    EXPECT_EQ(CollisionTree_Prepare(kSelectAll, &out), kPrepareUseIndex);
    EXPECT_TRUE(CollisionTree_AllFiled());
    EXPECT_TRUE(CollisionTree_KeepsAll());

    // Moved instances wait on the dirty list; a query flushes it.
    first->SetPosition(50, 50);
    EXPECT_TRUE(DirtyList_Contains(first));
    EXPECT_EQ(Command_CollisionRectangle(nullptr, 52, 52, 53, 53, kSelectAll, false, false, nullptr), first);
    EXPECT_FALSE(DirtyList_Contains(first));

    // After a reset an instance on a list is on none and can be linked again.
    plain->flags |= kObjectTypeHasCollisionEvents;
    CollisionList_Add(first);
    EXPECT_TRUE(CollisionList_Contains(first));
    CollisionTree_Reset();
    EXPECT_FALSE(CollisionList_Contains(first));
    CollisionList_Add(first);
    EXPECT_TRUE(CollisionList_Contains(first));
    CollisionTree_Rebuild(true);
    EXPECT_NE(first->instanceFlags & kInstanceInCollisionTree, 0u);
}

// A move is filed only for an instance the index cares about (a solid one, one of a
// type with collision events or filed by a query, any while every type is filed); a
// move after each change that makes it care is filed where it went, so the queries
// that trust the index find it there and not where it was.
TEST_F(CollisionScene, AMoveAfterEachChangeOfInterestIsFiledWhereItWent)
{
    struct Case {
        const char* name;
        // The scene; the instance that will move, already placed at (10, 10).
        std::function<CInstance*()> make;
        // Whether a query that trusts the index finds the instance over (x, y).
        std::function<bool(CInstance*, float, float)> found;
    };
    const auto byType = [](CInstance* mover, float x, float y) {
        return Command_CollisionRectangle(nullptr, x, y, x + 1, y + 1, mover->objectIndex, false, false, nullptr) == mover;
    };
    const auto bySolidity = [this](CInstance*, float x, float y) {
        // A caller of a type nobody asked about; place_free reads the index alone.
        CInstance* probe = Put(NewType(), 300, 220);
        const bool blocked = !Command_PlaceFree(probe, x - 2, y - 2);
        InstanceList_Remove(&m_room.active, probe);
        Destroy(probe);
        return blocked;
    };
    // A few more instances of the type, far off: a query for a type of one or two
    // instances walks them instead of asking the index.
    const auto crowd = [this](CObjectType* type) {
        for (int i = 0; i < 6; ++i)
            Put(type, 250.0f + 8.0f * static_cast<float>(i), 20.0f);
    };
    const Case cases[] = {
        {"made solid by its variable", [&]() {
             CInstance* mover = Put(NewType(), 10, 10);
             mover->instanceFlags |= kInstanceSolid; // what the solid variable does
             mover->MarkBoundingBoxDirty();
             return mover;
         }, bySolidity},
        {"its type filed by a query for it", [&]() {
             CObjectType* type = NewType();
             CInstance* mover = Put(type, 10, 10);
             crowd(type);
             EXPECT_EQ(Command_CollisionRectangle(nullptr, 12, 12, 13, 13, type->objectIndex, false, false, nullptr), mover);
             return mover;
         }, byType},
        {"its type filed by a query for the parent", [&]() {
             CObjectType* parent = NewType();
             CObjectType* child = NewType(0, parent);
             CInstance* mover = Put(child, 10, 10);
             crowd(child);
             EXPECT_EQ(Command_CollisionRectangle(nullptr, 12, 12, 13, 13, parent->objectIndex, false, false, nullptr), mover);
             return mover;
         }, byType},
        {"its type made after a query for all", [&]() {
             Put(NewType(), 200, 20);
             Command_CollisionRectangle(nullptr, 0, 0, 1, 1, kSelectAll, false, false, nullptr);
             CObjectType* later = NewType();
             CInstance* mover = Put(later, 10, 10);
             crowd(later);
             return mover;
         }, [](CInstance* mover, float x, float y) {
             return Command_CollisionRectangle(nullptr, x, y, x + 1, y + 1, kSelectAll, false, false, nullptr) == mover;
         }},
        {"changed into a type with collision events", [&]() {
             CObjectType* colliding = NewType(kObjectTypeHasCollisionEvents);
             colliding->spriteIndex = 1;
             crowd(colliding);
             CInstance* mover = Put(NewType(), 10, 10);
             Command_ChangeInstance(mover, colliding->objectIndex, false);
             mover->RelinkAfterChange();
             return mover;
         }, byType},
        {"solid while the index was off", [&]() {
             CollisionOptions.collisionTree = false;
             CInstance* mover = Put(NewType(), 10, 10, 1, true);
             CollisionOptions.collisionTree = true;
             CollisionTree_Rebuild(false);
             return mover;
         }, bySolidity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldHooks.collisionIndexRoomCleared();
        while (m_room.active.first) {
            CInstance* instance = m_room.active.first;
            InstanceList_Remove(&m_room.active, instance);
            Destroy(instance);
        }
        Object_Init();
        CInstance* mover = c.make();
        CollisionTree_Flush();
        ASSERT_TRUE(c.found(mover, 12, 12)) << "found where it starts";
        mover->SetPosition(200, 150);
        EXPECT_TRUE(c.found(mover, 205, 155)) << "found where it went";
        EXPECT_FALSE(c.found(mover, 12, 12)) << "gone from where it was";
        // The box's other sources: the same re-filing.
        mover->SetImageXScale(4.0f);
        EXPECT_TRUE(c.found(mover, 255, 155)) << "found over its widened box";
        mover->SetSpriteIndex(2);
        EXPECT_TRUE(c.found(mover, 190, 140)) << "found over its new sprite's box";
        EXPECT_FALSE(c.found(mover, 235, 155)) << "not over its old sprite's box";
    }
}

// A query keeps the type it found only until the types change: a deleted type, or
// a new game's type at the same index, is found again.
TEST_F(CollisionScene, AQueryFindsTheTypeAgainAfterTheTypesChange)
{
    CObjectType* empty = NewType();
    const int32_t index = empty->objectIndex;
    CObjectType* out = nullptr;
    EXPECT_EQ(CollisionTree_Prepare(index, &out), kPrepareNothing) << "no instances";
    EXPECT_EQ(out, empty);
    Object_Delete(index);
    EXPECT_EQ(CollisionTree_Prepare(index, &out), kPrepareNothing);
    EXPECT_EQ(out, nullptr) << "the deleted type";
    Object_Init();
    CObjectType* again = NewType();
    ASSERT_EQ(again->objectIndex, index);
    Put(again, 10, 10);
    EXPECT_EQ(CollisionTree_Prepare(index, &out), kPrepareUseIndex);
    EXPECT_EQ(out, again) << "the new game's type";
}

TEST_F(CollisionScene, SnapWrapNearestAndContactMotion)
{
    CObjectType* mover = NewType();
    CObjectType* wall = NewType(kObjectTypeSolid);
    struct SnapRow {
        float x;
        float hsnap;
        float expected;
    };
    for (const SnapRow& row : {SnapRow{24, 16, 32}, SnapRow{40, 16, 32}, SnapRow{41, 0, 41}}) {
        CInstance* in = Put(mover, row.x, 5);
        Command_Snap(in, row.hsnap, 0);
        EXPECT_EQ(in->x, row.expected) << row.x << " snapped to " << row.hsnap;
        EXPECT_EQ(in->y, 5.0f);
    }

    CInstance* wrapped = Put(mover, -1, 10);
    wrapped->SetHSpeed(-2);
    Command_Wrap(wrapped, true, false);
    EXPECT_EQ(wrapped->x, 335.0f) << "320 wide, a 16-pixel sprite";
    wrapped->SetPosition(330, 10);
    wrapped->SetHSpeed(3);
    Command_Wrap(wrapped, true, true);
    EXPECT_EQ(wrapped->x, -6.0f);

    CInstance* near1 = Put(wall, 100, 0);
    Put(wall, 80, 0);
    EXPECT_EQ(Command_InstanceNearest(90, 0, wall->objectIndex), near1) << "a tie gives the first met";
    EXPECT_EQ(Command_InstanceFurthest(0, 0, wall->objectIndex), near1);
    EXPECT_EQ(Command_InstanceNearest(0, 0, near1->id), nullptr);
    EXPECT_EQ(Command_InstanceNumber(wall->objectIndex), 2);
    Command_DestroyInstance(near1);
    Command_DestroyInstance(near1);
    EXPECT_EQ(Command_InstanceNumber(wall->objectIndex), 1);

    // Contact motion against a solid block at x 200 to 215.
    CInstance* block = Put(wall, 200, 100);
    CInstance* walker = Put(mover, 150, 100);
    Command_MoveContact(walker, 0, 0, false);
    EXPECT_EQ(walker->x, 184.0f) << "stops touching the block";
    walker->SetPosition(195, 100);
    Command_MoveContact(walker, 0, 0, false);
    EXPECT_EQ(walker->x, 195.0f) << "already overlapping: no move";
    Command_MoveOutside(walker, 180, 0, false);
    EXPECT_EQ(walker->x, 184.0f);
    walker->SetPosition(208, 100);
    Command_MoveOutside(walker, 90, 0, false);
    EXPECT_EQ(walker->y, 84.0f) << "one-pixel steps up out of the block";
    EXPECT_TRUE(Command_PlaceFree(walker, 150, 100));
    EXPECT_FALSE(Command_PlaceFree(walker, 205, 100));

    // Bounce: a vertical wall negates hspeed only; an outside corner both.
    walker->SetPosition(183, 100);
    walker->xprevious = 183;
    walker->yprevious = 100;
    walker->SetHSpeed(4);
    walker->SetVSpeed(1);
    Command_Bounce(walker, false, false);
    EXPECT_EQ(walker->hspeed, -4.0f);
    EXPECT_EQ(walker->vspeed, 1.0f);
    walker->SetPosition(183, 83);
    walker->SetHSpeed(4);
    walker->SetVSpeed(4);
    Command_Bounce(walker, false, false);
    EXPECT_EQ(walker->hspeed, -4.0f);
    EXPECT_EQ(walker->vspeed, -4.0f);
    EXPECT_EQ(block->x, 200.0f);

    // maxDistance 0 tries 1000 one-pixel steps, even when still inside afterwards.
    CInstance* slab = Put(wall, 0, 400);
    slab->SetImageXScale(200.0f); // 3200 pixels wide
    CInstance* buried = Put(mover, 100, 400);
    Command_MoveOutside(buried, 0, 0, false);
    EXPECT_EQ(buried->x, 1100.0f);
    EXPECT_FALSE(Command_PlaceFree(buried, buried->x, buried->y));
}

// Advanced bounce: moving right at speed 100 between walls above, below and to the
// right, the first free directions are 100 and -100 (each a 10-degree turn from a
// blocked 90 or -90), so the new direction is 0 + 180.
TEST_F(CollisionScene, AdvancedBounceTurnsAroundWhenTheFirstFreeDirectionsAreAHundredDegreesOff)
{
    CObjectType* wall = NewType();
    CObjectType* mover = NewType();
    const auto block = [&](float x, float y, float width, float height) {
        CInstance* piece = Put(wall, x, y, 1, true);
        piece->SetImageXScale(width / 16.0f);
        piece->SetImageYScale(height / 16.0f);
    };
    block(199, 0, 200, 120);   // above: reached by the moves from 10 to 90 degrees
    block(199, 280, 200, 120); // below: from -10 to -90
    block(260, 100, 140, 200); // to the right: from -50 to 50
    CInstance* walker = Put(mover, 200, 200);
    walker->SetDirection(0);
    walker->SetSpeed(100);
    ASSERT_TRUE(Command_PlaceFree(walker, 200, 200));
    ASSERT_FALSE(Command_PlaceFree(walker, 200, 100));
    ASSERT_TRUE(Command_PlaceFree(walker, 182.6f, 101.5f));
    Command_Bounce(walker, true, false);
    EXPECT_FLOAT_EQ(walker->direction, 180.0f);
    EXPECT_EQ(walker->x, 200.0f) << "the bounce turns, it does not move";
}

TEST_F(CollisionScene, GameEndRunsItsListOnceAndAMissingObjectTakesNoId)
{
    static int ran = 0;
    ran = 0;
    CompiledCodeEntry code[1] = {{"game_end_code", {[](CInstance*, CInstance*) {
                                      ++ran;
                                      Command_GameEnd(); // from inside the list: stores the code only
                                  }}}};
    CompiledCodeDescriptor descriptor{};
    descriptor.codeCount = 1;
    descriptor.code = code;
    CompiledCode_Install(&descriptor);
    const uint8_t entries[4] = {0, 0, 0, 0};
    GameEndCodeList = CodeIndexList{1, entries};
    Command_GameEnd();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(PendingRoomChange, kRoomChangeEndGame);
    PendingRoomChange = kRoomChangeNone;
    Command_GameEnd();
    EXPECT_EQ(ran, 1) << "the list runs once per run";
    EXPECT_EQ(PendingRoomChange, kRoomChangeEndGame);
    GameEndCodeList = CodeIndexList{};
    CompiledCode_Install(nullptr);
    Command_GameRestart();
    EXPECT_EQ(PendingRoomChange, kRoomChangeRestart);

    const int32_t ids = InstanceIdCounter;
    EXPECT_EQ(Command_CreateInstance(77, 0, 0), nullptr);
    EXPECT_EQ(InstanceIdCounter, ids) << "a missing object consumes no id";
    CObjectType* type = NewType();
    CInstance* made = Command_CreateInstance(type->objectIndex, 4, 5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, ids + 1);
    EXPECT_NE(made->instanceFlags & kInstanceCreationComplete, 0u);
    EXPECT_EQ(Command_InstanceNumber(type->objectIndex), 1);
    Command_ChangeInstance(made, 99, true);
    EXPECT_EQ(made->objectIndex, type->objectIndex);

    // Layers through the room's hooks: a missing id creates nothing and takes no id.
    static int layerStandIn = 0;
    WorldHooks.layerFromId = [](CRoom*, int32_t id) {
        return id == 5 ? reinterpret_cast<CLayer*>(&layerStandIn) : nullptr;
    };
    WorldHooks.layerDepth = [](CLayer*) { return 300.0f; };
    EXPECT_EQ(Command_CreateInstanceOnLayerId(type->objectIndex, 0, 0, 6), nullptr);
    EXPECT_EQ(InstanceIdCounter, ids + 1);
    CInstance* layered = Command_CreateInstanceOnLayerId(type->objectIndex, 0, 0, 5);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->depth, 300.0f);
    WorldHooks.layerFromId = nullptr;
    WorldHooks.layerDepth = nullptr;
}

// A type can come to interest the index after its instances last moved (their moves
// were not filed then): when it gains collision events through a new parent, and
// when a creation gives it the filed mark of its new parent. An instance of it that
// stands still is then found where it stands, by a query and by the collision pass.
TEST_F(CollisionScene, ATypeThatComesToInterestTheIndexHasItsStillInstancesFiled)
{
    EventLog log;
    const auto record = [&log](CInstance* self, CInstance* other) { log.events.insert({self->id, other->id}); };
    const auto scene = [this](CObjectType* child) {
        CInstance* mover = Put(child, 10, 10);
        for (int i = 0; i < 6; ++i)
            Put(child, 250.0f + 8.0f * static_cast<float>(i), 60.0f);
        CollisionTree_Flush();
        mover->SetPosition(200, 150);
        CollisionTree_Flush();
        return mover;
    };
    const auto byType = [](CObjectType* type) {
        return Command_CollisionRectangle(nullptr, 205, 155, 206, 156, type->objectIndex, false, false, nullptr);
    };
    {
        SCOPED_TRACE("collision events through a new parent");
        CObjectType* parent = NewType();
        CObjectType* child = NewType();
        CObjectType* other = NewType();
        Define(parent, kEventCollision, other->objectIndex, record);
        ObjectLists_Build();
        CInstance* mover = scene(child);
        Object_SetParent(child->objectIndex, parent->objectIndex);
        ASSERT_NE(child->flags & kObjectTypeHasCollisionEvents, 0u);
        EXPECT_EQ(byType(child), mover);
        CInstance* hit = Put(other, 204, 154);
        HandleCollision();
        EXPECT_EQ(log.events, (std::multiset<std::pair<int32_t, int32_t>>{{mover->id, hit->id}}));
    }
    {
        SCOPED_TRACE("the filed mark of a new parent, taken at a creation");
        CObjectType* parent = NewType();
        CObjectType* child = NewType();
        for (int i = 0; i < 6; ++i)
            Put(parent, 250.0f + 8.0f * static_cast<float>(i), 20.0f);
        EXPECT_EQ(byType(parent), nullptr);
        ASSERT_NE(parent->flags & kObjectTypeFiled, 0u) << "a query for the parent filed it";
        CInstance* mover = scene(child);
        Object_SetParent(child->objectIndex, parent->objectIndex);
        CInstance* made = RoomRun_CreateInstance(&m_roomRecord, 300, 200, child->objectIndex);
        ASSERT_NE(child->flags & kObjectTypeFiled, 0u);
        EXPECT_EQ(byType(child), mover);
        InstanceList_Remove(&m_roomRecord.instances.active, made);
        Destroy(made);
    }
}

} // namespace
