// Collision queries in a crowded room: 10,000 and 100,000 instances with 16 x 16
// boxes each move one step and ask one place_meeting against all instances, with
// the collision index and through the room's lists. Prints steps per second with
// the index as a ratio to the list path. The list path of a whole step grows with
// the square of the count, so it is timed on a sample of queries and scaled.
#include "BenchReport.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CollisionIndex.h"
#include "Commands.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "RunnerState.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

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
    float side = 0.0f;
};

void Fill(Scene& scene, int count, std::mt19937& random)
{
    scene.side = std::sqrt(static_cast<float>(count) * 1024.0f);
    std::uniform_real_distribution<float> at(0.0f, scene.side);
    for (int i = 0; i < count; ++i) {
        auto* instance = new CInstance(at(random), at(random), Instance_NextId(), 0, true);
        instance->SetSpriteIndex(0);
        InstanceList_Append(&scene.room.instances.active, instance);
        InstanceById_Add(instance);
        CollisionTree_Insert(instance);
        scene.instances.push_back(instance);
    }
}

void Empty(Scene& scene)
{
    for (CInstance* instance : scene.instances) {
        InstanceList_Remove(&scene.room.instances.active, instance);
        InstanceById_Remove(instance);
        delete instance;
    }
    scene.instances.clear();
}

// One step's move and query for the instance; answers whether it met another.
bool MoveAndAsk(const Scene& scene, CInstance* instance, std::mt19937& random)
{
    std::uniform_real_distribution<float> step(-2.0f, 2.0f);
    float x = instance->x + step(random);
    float y = instance->y + step(random);
    x = x < 0.0f ? x + scene.side : (x >= scene.side ? x - scene.side : x);
    y = y < 0.0f ? y + scene.side : (y >= scene.side ? y - scene.side : y);
    instance->SetPosition(x, y);
    return Command_InstancePlace(instance, x + 1.0f, y, kSelectAll, nullptr) != nullptr;
}

double IndexStepsPerSecond(Scene& scene, int steps, std::mt19937& random, long* met)
{
    CollisionOptions.collisionTree = true;
    const double start = Bench_Seconds();
    for (int s = 0; s < steps; ++s) {
        for (CInstance* instance : scene.instances)
            *met += MoveAndAsk(scene, instance, random);
    }
    return steps / (Bench_Seconds() - start);
}

double ListStepsPerSecond(Scene& scene, int sample, std::mt19937& random, long* met)
{
    CollisionOptions.collisionTree = false;
    const double start = Bench_Seconds();
    for (int i = 0; i < sample; ++i)
        *met += MoveAndAsk(scene, scene.instances[static_cast<size_t>(i) * scene.instances.size() / sample], random);
    const double perQuery = (Bench_Seconds() - start) / sample;
    CollisionOptions.collisionTree = true;
    return 1.0 / (perQuery * static_cast<double>(scene.instances.size()));
}

} // namespace

int main()
{
    GlobalTables_Init();
    InstanceServices.findSprite = &FindSprite;
    CollisionIndex_Install();
    CollisionOptions = CollisionOptionValues{true, true};
    auto* type = new CObjectType(0);
    ObjectTypeTable.Insert(0, type);
    std::mt19937 random(2024);
    long met = 0;
    for (const int count : {10000, 100000}) {
        Scene scene;
        Runner.currentRoom = &scene.room;
        CurrentRoomInstances = &scene.room.instances;
        CollisionTree_Reset();
        Fill(scene, count, random);
        const double indexed = IndexStepsPerSecond(scene, count >= 100000 ? 3 : 10, random, &met);
        const double listed = ListStepsPerSecond(scene, count >= 100000 ? 100 : 400, random, &met);
        char name[64];
        std::snprintf(name, sizeof name, "%d_instances_list_path", count);
        Bench_Report("collisions", name, listed, "steps/s", 1.0);
        std::snprintf(name, sizeof name, "%d_instances_index", count);
        Bench_Report("collisions", name, indexed, "steps/s", indexed / listed);
        Empty(scene);
        Runner.currentRoom = nullptr;
        CurrentRoomInstances = nullptr;
    }
    std::printf("collisions: %ld queries met another instance\n", met);
    CollisionIndex_Remove();
    ObjectTypeTable.Clear(1);
    GlobalTables_Free();
    return 0;
}
