// A culling game's questions: K instances of scenery brought back this step wait in
// the activation list while a few coins, two of them brought back too, are asked
// about (collision_point, instance_nearest, instance_number) many times; and a loop
// of instance_id_get over every place of an active list of N instances.
// Nanoseconds a question at K = 1,000 and 10,000 (and N the same); the ratio is the
// cost at 10,000 over the cost at 1,000, about 1 when a question does not step over
// the waiting entries of other objects or from the list's head.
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

#include <algorithm>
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
double NanosecondsPerQuestion(int waiting, int questions)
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
    for (int q = 0; q < questions; ++q) {
        const float x = static_cast<float>(q % 128);
        g_found += Command_CollisionPoint(nullptr, x, 4.0f, kCoin, false, false, nullptr) != nullptr;
        g_found += Command_InstanceNearest(x, 0.0f, kCoin) != nullptr;
        g_found += Command_InstanceNumber(kCoin);
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / (3.0 * questions);
}

// Nanoseconds an instance_id_get in a loop over every place of N instances.
double NanosecondsPerPlace(int count, int loops)
{
    Scene scene;
    CurrentRoomInstances = &scene.room.instances;
    for (int i = 0; i < count; ++i)
        Make(scene, kScenery, 0.0f, 0.0f);
    ActiveList_ForgetPlace();
    const double start = Bench_Seconds();
    for (int loop = 0; loop < loops; ++loop) {
        for (int n = 0; n < count; ++n)
            g_found += ActiveList_At(n) != nullptr;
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
    NanosecondsPerQuestion(10000, 200);
    // Alternating rounds; the median of each.
    std::vector<double> small, large, fewPlaces, manyPlaces;
    for (int round = 0; round < 5; ++round) {
        small.push_back(NanosecondsPerQuestion(1000, 4000));
        large.push_back(NanosecondsPerQuestion(10000, 4000));
        fewPlaces.push_back(NanosecondsPerPlace(1000, 20));
        manyPlaces.push_back(NanosecondsPerPlace(10000, 2));
    }
    const double q1 = Median(small), q10 = Median(large), p1 = Median(fewPlaces), p10 = Median(manyPlaces);
    Bench_Report("culled_queries", "question_1000_waiting (baseline)", q1, "ns/question", 1.0);
    Bench_Report("culled_queries", "question_10000_waiting (target ratio about 1)", q10, "ns/question", q10 / q1);
    Bench_Report("culled_queries", "instance_id_get_1000 (baseline)", p1, "ns/place", 1.0);
    Bench_Report("culled_queries", "instance_id_get_10000 (target ratio about 1)", p10, "ns/place", p10 / p1);
    std::printf("culled_queries: %ld found\n", g_found);
    CollisionIndex_Remove();
    ObjectTypeTable.Clear(1);
    GlobalTables_Free();
    return 0;
}
