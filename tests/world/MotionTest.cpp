// Friction, gravity and path following as one table of small scenes: each row
// sets an instance up, runs steps, and checks the fields it names.
#include "interface/InstanceScene.h"

#include "CPath.h"
#include "EventStages.h"
#include "Motion.h"
#include "PathRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

class MotionTest : public InstanceScene {
protected:
    void SetUp() override
    {
        InstanceScene::SetUp();
        AddType(0);
        Path_Init();
        // A straight open path from (0, 0) to (100, 0), normal speed.
        m_line = Path_Add();
        CPath* line = Path_Data(m_line);
        line->closed = false;
        line->AddPoint(0, 0, 100);
        line->AddPoint(100, 0, 100);
        // One point only: length 0.
        m_dot = Path_Add();
        CPath* dot = Path_Data(m_dot);
        dot->closed = false;
        dot->AddPoint(5, 5, 100);
    }
    void TearDown() override
    {
        Path_Free();
        InstanceScene::TearDown();
    }
    int32_t m_line = -1;
    int32_t m_dot = -1;
};

TEST_F(MotionTest, FrictionAndGravity)
{
    CInstance* in = InRoom(0);
    in->speed = 0.5f;
    in->friction = 1.0f;
    Motion_ApplyFriction(in);
    EXPECT_EQ(in->speed, 0.0f) << "stops instead of reversing";
    Motion_ApplyFriction(in);
    EXPECT_EQ(in->speed, 0.0f);

    in->SetSpeed(2.0f);
    in->friction = -0.5f;
    Motion_ApplyFriction(in);
    EXPECT_EQ(in->speed, 2.5f) << "negative friction grows the speed";

    CInstance* falling = InRoom(0);
    falling->gravity = 0.5f;
    falling->gravityDirection = 270.0f;
    Motion_ApplyFriction(falling);
    Motion_ApplyFriction(falling);
    EXPECT_FLOAT_EQ(falling->vspeed, 1.0f);
    EXPECT_NEAR(falling->hspeed, 0.0f, 1e-6f);

    Motion_Add(falling, 0.0f, 3.0f);
    EXPECT_FLOAT_EQ(falling->hspeed, 3.0f);
}

TEST_F(MotionTest, PathsStartFollowAndEnd)
{
    // Speed -2 starts at 1; end action 0 stops at 0 after 50 steps.
    CInstance* back = InRoom(0);
    Motion_StartPath(back, m_line, -2.0f, 1.0f, 0.0f, false, kPathEndStop);
    EXPECT_EQ(back->pathState->pathPosition, 1.0f);
    EXPECT_EQ(back->x, 100.0f);
    bool ended = false;
    int steps = 0;
    while (!ended && steps < 100) {
        ended = Motion_FollowPath(back);
        ++steps;
    }
    EXPECT_TRUE(ended);
    EXPECT_NEAR(steps, 50, 1) << "100 pixels at 2 a step, in single precision";
    EXPECT_EQ(back->pathState->pathPosition, 0.0f);
    EXPECT_EQ(back->pathState->pathIndex, -1);
    EXPECT_EQ(back->speed, 0.0f) << "speed reads 0 after a path step";
    EXPECT_EQ(back->direction, 180.0f) << "direction of the last move";

    // A zero-length path: index -1, the instance stays.
    CInstance* still = InRoom(0);
    still->SetPosition(7, 8);
    Motion_StartPath(still, m_dot, 1.0f, 1.0f, 0.0f, false, kPathEndStop);
    EXPECT_EQ(still->pathState->pathIndex, -1);
    EXPECT_EQ(still->x, 7.0f);

    // Path speed 0 never ends, even at position 0.
    CInstance* idle = InRoom(0);
    Motion_StartPath(idle, m_line, 0.0f, 1.0f, 0.0f, true, kPathEndStop);
    EXPECT_FALSE(Motion_FollowPath(idle));
    EXPECT_EQ(idle->pathState->pathIndex, m_line);

    // End action 1 past 1 lands on exactly 0.
    CInstance* loop = InRoom(0);
    Motion_StartPath(loop, m_line, 30.0f, 1.0f, 0.0f, true, kPathEndRestart);
    loop->SetPathPosition(0.9f);
    EXPECT_TRUE(Motion_FollowPath(loop));
    EXPECT_EQ(loop->pathState->pathPosition, 0.0f);

    // Reverse bounces the speed; a relative path turned by 90 degrees runs upwards.
    CInstance* turned = InRoom(0);
    turned->SetPosition(10, 50);
    Motion_StartPath(turned, m_line, 10.0f, 1.0f, 90.0f, true, kPathEndReverse);
    Motion_FollowPath(turned);
    EXPECT_NEAR(turned->x, 10.0f, 1e-4f);
    EXPECT_NEAR(turned->y, 40.0f, 1e-4f);
    turned->SetPathPosition(0.95f);
    EXPECT_TRUE(Motion_FollowPath(turned));
    EXPECT_EQ(turned->pathState->pathSpeed, -10.0f);
    EXPECT_EQ(turned->pathState->pathPosition, 1.0f);

    // path_end
    Motion_StartPath(turned, -1, 0.0f, 1.0f, 0.0f, false, 0);
    EXPECT_EQ(turned->pathState->pathIndex, -1);
    EXPECT_FALSE(Motion_FollowPath(turned));
}

// The movement stage passes over instances that cannot move without calling
// anything; each row's instance in the room must end exactly as its twin outside the
// room does through the general steps (friction and gravity, path, SetPosition).
TEST_F(MotionTest, TheMovementStageLeavesEveryInstanceAsTheGeneralStepsDo)
{
    static CSkeletonInstance* const kSkeleton = reinterpret_cast<CSkeletonInstance*>(uintptr_t{0x40});
    insttest::Sprites()[1] = insttest::BoxSprite(0, 0, 7, 7);
    CollisionSprite skeletonSprite = insttest::BoxSprite(0, 0, 7, 7);
    skeletonSprite.kind = kSpriteKindSkeleton;
    insttest::Sprites()[2] = skeletonSprite;
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) { return kSkeleton; };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) {};
    Motion_Install();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        float x, y, hspeed, vspeed, friction, gravity;
        int32_t sprite;
        bool path;
        int32_t thenSprite = -2; // a second sprite set after the first, -2 for none
    };
    const Row rows[] = {
        {"still", 10, 20, 0, 0, 0, 0, 1, false},
        {"still, no sprite", 10, 20, 0, 0, 0, 0, -1, false},
        {"still at minus zero", -0.0f, -0.0f, 0, 0, 0, 0, 1, false},
        {"still at NaN", nan, 5, 0, 0, 0, 0, 1, false},
        {"still, y NaN", 5, nan, 0, 0, 0, 0, -1, false},
        {"minus zero speeds", 3, 4, -0.0f, -0.0f, 0, 0, 1, false},
        {"moving right", 10, 20, 1.5f, 0, 0, 0, 1, false},
        {"moving up", 10, 20, 0, -2, 0, 0, -1, false},
        {"friction only", 10, 20, 0, 0, 0.5f, 0, 1, false},
        {"friction slowing", 10, 20, 3, 0, 0.5f, 0, 1, false},
        {"gravity", 10, 20, 0, 0, 0, 1, 1, false},
        {"still skeleton", 10, 20, 0, 0, 0, 0, 2, false},
        // A missing sprite leaves the skeleton the instance holds.
        {"still, skeleton kept without its sprite", 10, 20, 0, 0, 0, 0, 2, false, 9},
        {"still, idle path", 10, 20, 0, 0, 0, 0, 1, true},
        {"NaN speed", 10, 20, nan, 0, 0, 0, 1, false},
        {"still at infinities", inf, -inf, 0, 0, 0, 0, 1, false},
        {"still, both NaN", nan, nan, 0, 0, 0, 0, 1, false},
        {"infinite speed", 10, 20, 0, -inf, 0, 0, 1, false},
    };
    std::vector<std::pair<CInstance*, CInstance*>> twins;
    for (const Row& row : rows) {
        CInstance* pair[2] = {InRoom(0), MakeLoose(0, 0)};
        for (CInstance* in : pair) {
            if (row.sprite >= 0)
                in->SetSpriteIndex(row.sprite);
            if (row.thenSprite != -2)
                in->SetSpriteIndex(row.thenSprite);
            in->x = row.x;
            in->y = row.y;
            in->hspeed = row.hspeed;
            in->vspeed = row.vspeed;
            in->friction = row.friction;
            in->gravity = row.gravity;
            if (row.path)
                in->GetOrMakePathState();
            in->instanceFlags &= ~kInstanceBBoxDirty;
        }
        twins.emplace_back(pair[0], pair[1]);
    }
    const std::vector<CInstance*> before = insttest::Tree().dirty;
    for (auto [inRoom, general] : twins) {
        (void)inRoom;
        if (general->friction != 0.0f || general->gravity != 0.0f)
            Motion_ApplyFriction(general);
        if (general->pathState)
            Motion_FollowPath(general);
        general->SetPosition(general->x + general->hspeed, general->y + general->vspeed);
    }
    EXPECT_FALSE(HandleInstanceMovement(false));
    // How often each was handed to the index to be filed again.
    const auto marks = [&before](const CInstance* in) {
        const std::vector<CInstance*>& log = insttest::Tree().dirty;
        return std::count(log.begin() + static_cast<std::ptrdiff_t>(before.size()), log.end(), in);
    };
    for (size_t i = 0; i < twins.size(); ++i) {
        const CInstance* a = twins[i].first;
        const CInstance* b = twins[i].second;
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(0, std::memcmp(&a->x, &b->x, sizeof a->x));
        EXPECT_EQ(0, std::memcmp(&a->y, &b->y, sizeof a->y));
        EXPECT_EQ(0, std::memcmp(&a->hspeed, &b->hspeed, sizeof a->hspeed));
        EXPECT_EQ(0, std::memcmp(&a->speed, &b->speed, sizeof a->speed));
        EXPECT_EQ(a->instanceFlags & kInstanceBBoxDirty, b->instanceFlags & kInstanceBBoxDirty);
        EXPECT_EQ(a->skeleton, b->skeleton);
        EXPECT_EQ(marks(a), marks(b));
    }
    Motion_Remove();
}

} // namespace

// The movement stage asks the registry's marks whether a resting instance's sprite
// is a skeleton sprite: a look-up per sprite a frame would cost every still game.
int g_stageLookUps = 0;

TEST_F(MotionTest, TheMovementStageReadsTheSkeletonMarksWithoutALookUp)
{
    insttest::Sprites()[1] = insttest::BoxSprite(0, 0, 7, 7);
    CollisionSprite skeletonSprite = insttest::BoxSprite(0, 0, 7, 7);
    skeletonSprite.kind = kSpriteKindSkeleton;
    insttest::Sprites()[2] = skeletonSprite;
    static const uint8_t kMarks[] = {0, 0, 1};
    InstanceServices.skeletonSprites = kMarks;
    InstanceServices.skeletonSpriteCount = 3;
    static CSkeletonInstance* const kSkeleton = reinterpret_cast<CSkeletonInstance*>(uintptr_t{0x40});
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) { return kSkeleton; };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) {};
    Motion_Install();
    CInstance* still[3] = {InRoom(0), InRoom(0), InRoom(0)};
    for (CInstance* in : still) {
        in->SetSpriteIndex(1);
        in->x = 10.0f;
        in->y = 20.0f;
    }
    static bool (*registry)(int32_t, CollisionSprite*) = nullptr;
    registry = InstanceServices.findSprite;
    InstanceServices.findSprite = [](int32_t index, CollisionSprite* out) {
        ++g_stageLookUps;
        return registry(index, out);
    };
    g_stageLookUps = 0;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(HandleInstanceMovement(false));
    EXPECT_EQ(g_stageLookUps, 0) << "still instances over a plain sprite";
    for (const CInstance* in : still)
        EXPECT_EQ(in->skeleton, nullptr);

    // One over the skeleton sprite gets its skeleton from the stage: that is the one
    // look-up (the skeleton's own).
    CInstance* dancer = InRoom(0);
    dancer->spriteIndex = 2;
    g_stageLookUps = 0;
    EXPECT_FALSE(HandleInstanceMovement(false));
    EXPECT_EQ(dancer->skeleton, kSkeleton);
    EXPECT_EQ(g_stageLookUps, 1);
    dancer->skeleton = nullptr;
    dancer->instanceFlags &= ~kInstanceHasSkeleton;
}
