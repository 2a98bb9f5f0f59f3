// Instances leaving their object's lists in any order: a room of N instances of a
// type under a parent (three lists each) where every frame destroys a tenth of them,
// picked at random, and creates as many. Nanoseconds per destroy at 1,000 and
// 10,000 instances; the ratio is the cost at 10,000 over the cost at 1,000, about 1
// when a destroy's cost does not grow with the room (lists searched from their head
// give about 10).
#include "BenchReport.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "GlobalTables.h"
#include "InstanceServices.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int32_t kParent = 0;
constexpr int32_t kType = 1;

CInstance* Create()
{
    auto* instance = new CInstance(0.0f, 0.0f, Instance_NextId(), kType, true);
    InstanceById_Add(instance);
    return instance;
}

void Destroy(CInstance* instance)
{
    InstanceById_Remove(instance);
    delete instance;
}

// What the three lists' indexes take, in bytes an instance, after the last frame.
double g_indexBytes = 0.0;

// Nanoseconds a destroy takes, over frames of a tenth destroyed and remade.
double NanosecondsPerDestroy(int count, int frames, std::mt19937& random)
{
    std::vector<CInstance*> live;
    for (int i = 0; i < count; ++i)
        live.push_back(Create());
    const CObjectType* type = ObjectType_Find(kType);
    double seconds = 0.0;
    long destroyed = 0;
    for (int frame = 0; frame < frames; ++frame) {
        std::shuffle(live.begin(), live.end(), random);
        const size_t tenth = live.size() / 10;
        const double start = Bench_Seconds();
        for (size_t i = 0; i < tenth; ++i)
            Destroy(live[live.size() - 1 - i]);
        seconds += Bench_Seconds() - start;
        destroyed += static_cast<long>(tenth);
        live.resize(live.size() - tenth);
        // Made again at the lists' tails, as creations are.
        for (size_t i = 0; i < tenth; ++i)
            live.push_back(Create());
    }
    g_indexBytes = static_cast<double>(type->ownInstances.IndexBytes() + type->allInstances.IndexBytes() +
                                       type->parent->allInstances.IndexBytes()) /
                   static_cast<double>(live.size());
    for (CInstance* instance : live)
        Destroy(instance);
    return seconds * 1e9 / static_cast<double>(destroyed);
}

} // namespace

int main()
{
    GlobalTables_Init();
    auto* parent = new CObjectType(kParent);
    auto* type = new CObjectType(kType);
    type->parent = parent;
    type->parentIndex = kParent;
    ObjectTypeTable.Insert(kParent, parent);
    ObjectTypeTable.Insert(kType, type);
    std::mt19937 random(155);
    // Warm the allocator and the caches once at the larger size.
    NanosecondsPerDestroy(10000, 5, random);
    double small = 0.0;
    double large = 0.0;
    // Alternating rounds; the median of each.
    std::vector<double> smalls, larges;
    double smallBytes = 0.0;
    for (int round = 0; round < 5; ++round) {
        smalls.push_back(NanosecondsPerDestroy(1000, 400, random));
        smallBytes = g_indexBytes;
        larges.push_back(NanosecondsPerDestroy(10000, 40, random));
    }
    std::sort(smalls.begin(), smalls.end());
    std::sort(larges.begin(), larges.end());
    small = smalls[smalls.size() / 2];
    large = larges[larges.size() / 2];
    Bench_Report("type_lists", "destroy_1000 (baseline)", small, "ns/destroy", 1.0);
    Bench_Report("type_lists", "destroy_10000 (target ratio about 1)", large, "ns/destroy", large / small);
    // Against the three nodes an instance has in the lists.
    constexpr double kNodes = 3.0 * 3 * sizeof(void*);
    Bench_Report("type_lists", "index_bytes_1000 (against the nodes' 72)", smallBytes, "bytes/instance",
                 smallBytes / kNodes);
    Bench_Report("type_lists", "index_bytes_10000 (against the nodes' 72)", g_indexBytes, "bytes/instance",
                 g_indexBytes / kNodes);
    ObjectTypeTable.Clear(1);
    GlobalTables_Free();
    return 0;
}
