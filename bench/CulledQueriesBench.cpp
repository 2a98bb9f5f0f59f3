// A culling game's questions: K instances of scenery brought back this step wait in
// the activation list while a few coins, two of them brought back too, are asked
// about (collision_point, instance_nearest, instance_number) many times; and a loop
// of instance_id_get over every place of an active list of N instances.
// Nanoseconds a question at K = 1,000 and 10,000 (and N the same); the ratio is the
// cost over the cost at 1,000, about 1 when a question does not step over the
// waiting entries of other objects or from the list's head. with()'s walk over the
// coins (which takes the activation list's filing too) and the walk from the head the
// places took before are timed in the same run against the same baselines.
#include "BenchReport.h"

#include "ActiveListAt.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CollisionIndex.h"
#include "Commands.h"
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "RunnerState.h"
#include "WaitingSelection.h"
#include "WithIterator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kCoin = 0;
constexpr int32_t kScenery = 1;

bool FindSprite(int32_t index, CollisionSprite* out)
{
    if (index != 0)
        return false;
    *out = CollisionSprite{};
    out->frameCount = 1;
    out->width = out->height = 16;
    out->maskRight = out->maskBottom = 15;
    return true;
}

struct Scene {
    CRoom room;
    std::vector<CInstance*> instances;
};

CInstance* Make(Scene& scene, int32_t object, float x, float y)
{
    auto* instance = new CInstance(x, y, Instance_NextId(), object, true);
    instance->SetSpriteIndex(0);
    InstanceList_Append(&scene.room.instances.active, instance);
    InstanceById_Add(instance);
    CollisionTree_Insert(instance);
    scene.instances.push_back(instance);
    return instance;
}

void Empty(Scene& scene)
{
    ActivationChangeList.Clear();
    UpdateActiveLists();
    for (CInstance* instance : scene.instances) {
        RoomInstanceLists_Unlink(&scene.room.instances, instance);
        InstanceById_Remove(instance);
        delete instance;
    }
    scene.instances.clear();
    CollisionTree_Reset();
}

long g_found = 0;

// Nanoseconds a question, K scenery instances and two coins waiting.
double NanosecondsPerQuestion(int waiting, int questions, bool withWalk)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    std::vector<CInstance*> back;
    for (int i = 0; i < 8; ++i) {
        CInstance* coin = Make(scene, kCoin, 16.0f * static_cast<float>(i), 0.0f);
        if (i % 4 == 1)
            back.push_back(coin);
    }
    for (int i = 0; i < waiting; ++i)
        back.push_back(Make(scene, kScenery, static_cast<float>(i % 100) * 16.0f, static_cast<float>(i / 100) * 16.0f));
    for (CInstance* instance : back) {
        instance->SetDeactivated(true);
        ActivationChangeList.Append(instance);
    }
    UpdateActiveLists();
    for (CInstance* instance : back) {
        ActivationChangeList.Append(instance);
        instance->SetDeactivated(false);
    }
    const double start = Bench_Seconds();
    if (withWalk) {
        // with()'s walk over the coins, each instance tested in turn.
        for (int q = 0; q < 3 * questions; ++q) {
            const float x = static_cast<float>(q % 128);
            for (WithIterator walk(kCoin, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next()) {
                if (!instance->IsMarked() && !instance->IsDeactivated())
                    g_found += instance->Collision_Point(x, 4.0f, false);
            }
        }
    } else {
        for (int q = 0; q < questions; ++q) {
            const float x = static_cast<float>(q % 128);
            g_found += Command_CollisionPoint(nullptr, x, 4.0f, kCoin, false, false, nullptr) != nullptr;
            g_found += Command_InstanceNearest(x, 0.0f, kCoin) != nullptr;
            g_found += Command_InstanceNumber(kCoin);
        }
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / (3.0 * questions);
}

// Nanoseconds a question about an object of which K instances were brought back this
// step, listed in an order unlike their addresses (instances made and freed over a
// game's life): the question's cost grows with K, at most about in proportion.
double NanosecondsPerOwnQuestion(int waiting, int questions, bool withWalk)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    std::vector<CInstance*> back;
    for (int i = 0; i < waiting; ++i)
        back.push_back(Make(scene, kCoin, static_cast<float>(i % 100) * 16.0f, static_cast<float>(i / 100) * 16.0f));
    // A fixed shuffle: every 7919th of them in turn.
    std::vector<CInstance*> order;
    for (int i = 0; i < waiting; ++i)
        order.push_back(back[static_cast<size_t>((static_cast<int64_t>(i) * 7919) % waiting)]);
    for (CInstance* instance : order) {
        instance->SetDeactivated(true);
        ActivationChangeList.Append(instance);
    }
    UpdateActiveLists();
    for (CInstance* instance : order) {
        ActivationChangeList.Append(instance);
        instance->SetDeactivated(false);
    }
    const double start = Bench_Seconds();
    for (int q = 0; q < questions; ++q) {
        if (withWalk) {
            for (WithIterator walk(kCoin, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next())
                g_found += !instance->IsMarked() && !instance->IsDeactivated();
        } else {
            g_found += Command_InstanceNumber(kCoin);
        }
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / questions;
}

// Nanoseconds a step of a culling game that asks one question a step: K scenery
// instances and two coins put to sleep and brought back, one question about the coins
// (or, walked, with()'s walk over the coins), the lists brought up to date.
double NanosecondsPerCullingStep(int waiting, int steps, bool withWalk)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    std::vector<CInstance*> culled;
    for (int i = 0; i < 8; ++i) {
        CInstance* coin = Make(scene, kCoin, 16.0f * static_cast<float>(i), 0.0f);
        if (i % 4 == 1)
            culled.push_back(coin);
    }
    for (int i = 0; i < waiting; ++i)
        culled.push_back(Make(scene, kScenery, static_cast<float>(i % 100) * 16.0f, static_cast<float>(i / 100) * 16.0f));
    const double start = Bench_Seconds();
    for (int step = 0; step < steps; ++step) {
        for (CInstance* instance : culled) {
            instance->SetDeactivated(true);
            ActivationChangeList.Append(instance);
        }
        UpdateActiveLists();
        for (CInstance* instance : culled) {
            ActivationChangeList.Append(instance);
            instance->SetDeactivated(false);
        }
        if (withWalk) {
            for (WithIterator walk(kCoin, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next())
                g_found += !instance->IsMarked() && !instance->IsDeactivated();
        } else {
            g_found += Command_InstanceNumber(kCoin);
        }
        UpdateActiveLists();
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / steps;
}

// Nanoseconds an instance_id_get in a loop over every place of N instances.
double NanosecondsPerPlace(int count, int loops, bool fromHead)
{
    Scene scene;
    CurrentRoomInstances = &scene.room.instances;
    for (int i = 0; i < count; ++i)
        Make(scene, kScenery, 0.0f, 0.0f);
    ActiveList_ForgetPlace();
    const double start = Bench_Seconds();
    for (int loop = 0; loop < loops; ++loop) {
        for (int n = 0; n < count; ++n) {
            if (fromHead) {
                // What each place cost before: a walk from the list's head.
                CInstance* instance = scene.room.instances.active.first;
                for (int i = 0; i < n && instance; ++i)
                    instance = instance->next;
                g_found += instance != nullptr;
            } else {
                g_found += ActiveList_At(n) != nullptr;
            }
        }
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / (static_cast<double>(count) * loops);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    GlobalTables_Init();
    InstanceServices.findSprite = &FindSprite;
    CollisionIndex_Install();
    CollisionOptions = CollisionOptionValues{true, true};
    ObjectTypeTable.Insert(kCoin, new CObjectType(kCoin));
    ObjectTypeTable.Insert(kScenery, new CObjectType(kScenery));
    NanosecondsPerQuestion(10000, 200, false);
    // Alternating rounds; the median of each.
    std::vector<double> rows[13];
    for (int round = 0; round < 5; ++round) {
        rows[0].push_back(NanosecondsPerQuestion(1000, 4000, false));
        rows[1].push_back(NanosecondsPerQuestion(10000, 4000, false));
        rows[2].push_back(NanosecondsPerQuestion(1000, 400, true));
        rows[3].push_back(NanosecondsPerQuestion(10000, 40, true));
        rows[4].push_back(NanosecondsPerPlace(1000, 20, false));
        rows[5].push_back(NanosecondsPerPlace(10000, 2, false));
        rows[6].push_back(NanosecondsPerPlace(1000, 1, true));
        rows[7].push_back(NanosecondsPerPlace(10000, 1, true));
        rows[8].push_back(NanosecondsPerOwnQuestion(1000, 200, false));
        rows[9].push_back(NanosecondsPerOwnQuestion(10000, 20, false));
        rows[12].push_back(NanosecondsPerOwnQuestion(10000, 20, true));
        rows[10].push_back(NanosecondsPerCullingStep(10000, 20, true));
        rows[11].push_back(NanosecondsPerCullingStep(10000, 20, false));
    }
    double m[13];
    for (int i = 0; i < 13; ++i)
        m[i] = Median(rows[i]);
    Bench_Report("culled_queries", "question_1000_waiting (baseline)", m[0], "ns/question", 1.0);
    Bench_Report("culled_queries", "question_10000_waiting (target ratio about 1)", m[1], "ns/question", m[1] / m[0]);
    Bench_Report("culled_queries", "with_walk_1000_waiting (with()'s walk)", m[2], "ns/question", m[2] / m[0]);
    Bench_Report("culled_queries", "with_walk_10000_waiting (with()'s walk)", m[3], "ns/question", m[3] / m[0]);
    Bench_Report("culled_queries", "instance_id_get_1000 (baseline)", m[4], "ns/place", 1.0);
    Bench_Report("culled_queries", "instance_id_get_10000 (target ratio about 1)", m[5], "ns/place", m[5] / m[4]);
    Bench_Report("culled_queries", "from_head_1000 (the walk before)", m[6], "ns/place", m[6] / m[4]);
    Bench_Report("culled_queries", "from_head_10000 (the walk before)", m[7], "ns/place", m[7] / m[4]);
    Bench_Report("culled_queries", "own_question_1000_brought_back (baseline)", m[8], "ns/question", 1.0);
    Bench_Report("culled_queries", "own_question_10000_brought_back (target ratio about 10)", m[9], "ns/question",
                 m[9] / m[8]);
    Bench_Report("culled_queries", "own_with_walk_10000_brought_back (with()'s walk)", m[12], "ns/question",
                 m[12] / m[8]);
    Bench_Report("culled_queries", "culling_step_10000_with_walk (baseline: a step with with()'s walk)", m[10],
                 "ns/step", 1.0);
    Bench_Report("culled_queries", "culling_step_10000_one_question (target ratio about 1)", m[11], "ns/step",
                 m[11] / m[10]);
    std::printf("culled_queries: %ld found\n", g_found);
    CollisionIndex_Remove();
    ObjectTypeTable.Clear(1);
    GlobalTables_Free();
    return 0;
}
