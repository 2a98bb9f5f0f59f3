// Depth following y in a layer-based room: every instance moves and writes
// depth = -y in its Step (through the built-in variable's setter), then the active
// lists are brought up to date, which files each changed instance on the dynamic
// layer of its new depth. The room is four pixels tall an instance, so most depths
// hold one instance and the room holds about a layer an instance. Prints the time a
// depth change costs at 1,000 and 10,000 instances; the 10,000 figure's ratio is to
// the 1,000 one (about 1 when a change's cost does not grow with the room's layers,
// about 10 when it walks them). The same run's baseline is the 1,000 case; the
// layer count reached is printed beside. Then a crowd on one layer: merges into it
// and sprites made on it, at 1,000 and 10,000 (SecondsOnACrowd).
#include "BenchReport.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "InstanceServices.h"
#include "InstanceVariables.h"
#include "Layers.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "VariableAccess.h"
#include "WorldHooks.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

CRoom* BenchRoom = nullptr;

void RefileOnLayers(CInstance* instance)
{
    CLayerManager::UpdateInstanceDepth(BenchRoom, instance);
}

int32_t g_layers = 0;

// Seconds a depth change costs, over enough steps to take about a fifth of a second.
double SecondsPerChange(int32_t count)
{
    auto* room = new CRoom();
    BenchRoom = room;
    Runner.currentRoom = room;
    CurrentRoomInstances = &room->instances;
    const float height = 4.0f * static_cast<float>(count);
    std::mt19937 rng(static_cast<uint32_t>(count));
    std::uniform_real_distribution<float> place(0.0f, height), walk(-3.0f, 3.0f);
    std::vector<CInstance*> crowd;
    for (int32_t i = 0; i < count; ++i) {
        auto* in = new CInstance(0.0f, place(rng), Instance_NextId(), 0, true);
        InstanceById_Add(in);
        in->depth = -in->y;
        CLayerManager::AddInstance(room, in);
        crowd.push_back(in);
    }
    const int32_t depthVariable = FindBuiltinVariable("depth");
    ScriptValue value{};
    auto step = [&] {
        for (CInstance* in : crowd) {
            in->y = std::clamp(in->y + walk(rng), 0.0f, height);
            SetReal(&value, -static_cast<double>(in->y));
            SetVariableDirect(in, depthVariable, kNoArrayIndex, &value);
        }
        UpdateActiveLists();
    };
    step();
    int32_t steps = 0;
    const double start = Bench_Seconds();
    double elapsed = 0;
    while (elapsed < 0.2 || steps < 3) {
        step();
        ++steps;
        elapsed = Bench_Seconds() - start;
    }
    g_layers = Room_Layers(room)->layers.count;
    // Every instance must stand on a layer of its own depth.
    int32_t astray = 0;
    for (CInstance* in : crowd) {
        const CLayer* layer = CLayerManager::GetLayerFromID(room, in->layerId);
        astray += !layer || layer->depth != static_cast<int32_t>(in->depth) ? 1 : 0;
    }
    if (astray != 0)
        std::fprintf(stderr, "layers: %d instances off their depth's layer at %d\n", astray, count);
    LayerList_Free(room);
    for (CInstance* in : crowd) {
        InstanceById_Remove(in);
        delete in;
    }
    room->instances = RoomInstanceLists{};
    delete room;
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return elapsed / steps / count;
}

// Seconds a call costs on one dynamic layer of count instances (three of them
// deactivated, at its tail): a lone instance's layer merged into it and the
// instance leaving again, and a sprite element made on it. Each walked the whole
// layer before (about 10 times the cost at ten times the crowd).
struct CrowdCosts {
    double merge = 0;
    double sprite = 0;
};

CrowdCosts SecondsOnACrowd(int32_t count)
{
    auto* room = new CRoom();
    BenchRoom = room;
    Runner.currentRoom = room;
    CurrentRoomInstances = &room->instances;
    std::vector<CInstance*> crowd;
    const auto make = [&](float depth) {
        auto* in = new CInstance(0.0f, 0.0f, Instance_NextId(), 0, true);
        InstanceById_Add(in);
        in->depth = depth;
        CLayerManager::AddInstance(room, in);
        crowd.push_back(in);
        return in;
    };
    for (int32_t i = 0; i < count; ++i)
        make(100.0f);
    CLayer* layer = CLayerManager::GetLayerFromID(room, crowd[0]->layerId);
    for (int32_t i = 0; i < 3; ++i) {
        crowd[static_cast<size_t>(i)]->SetDeactivated(true);
        CLayerManager::UpdateInstanceActivation(room, crowd[static_cast<size_t>(i)]);
    }
    CInstance* mover = make(99.0f);
    CrowdCosts costs;
    const auto timed = [](auto&& call) {
        int32_t calls = 0;
        const double start = Bench_Seconds();
        double elapsed = 0;
        while (elapsed < 0.1 || calls < 3) {
            for (int32_t i = 0; i < 100; ++i)
                call();
            calls += 100;
            elapsed = Bench_Seconds() - start;
        }
        return elapsed / calls;
    };
    costs.merge = timed([&] {
        mover->depth = 100.0f;
        CLayerManager::UpdateInstanceDepth(room, mover);
        mover->depth = 99.0f;
        CLayerManager::UpdateInstanceDepth(room, mover);
    });
    int32_t sprites = 0;
    costs.sprite = timed([&] {
        auto* e = static_cast<CLayerSpriteElement*>(LayerPools::TakeElement(kLayerElementSprite));
        CLayerManager::AddNewElement(room, layer, e, false);
        ++sprites;
    });
    if (layer->elements.count != count + sprites)
        std::fprintf(stderr, "layers: the crowd's layer holds %d elements, not %d\n", layer->elements.count,
                     count + sprites);
    LayerList_Free(room);
    for (CInstance* in : crowd) {
        InstanceById_Remove(in);
        delete in;
    }
    room->instances = RoomInstanceLists{};
    delete room;
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return costs;
}

} // namespace

int main()
{
    GlobalTables_Init();
    InstanceVariables_Install();
    InitBuiltinVariables();
    auto* type = new CObjectType(0);
    ObjectTypeTable.Insert(0, type);
    Format2Game = true;
    WorldHooks.layerRefileForDepth = RefileOnLayers;
    SecondsPerChange(1000); // warm the allocator and caches
    const double small = SecondsPerChange(1000);
    const int32_t smallLayers = g_layers;
    const double large = SecondsPerChange(10000);
    std::printf("layers: %d layers at 1,000 instances, %d at 10,000\n", smallLayers, g_layers);
    Bench_Report("layers", "change_1000", small * 1e9, "ns", 1.0);
    Bench_Report("layers", "change_10000", large * 1e9, "ns", large / small);
    SecondsOnACrowd(1000);
    const CrowdCosts few = SecondsOnACrowd(1000);
    const CrowdCosts many = SecondsOnACrowd(10000);
    Bench_Report("layers", "merge_1000", few.merge * 1e9, "ns", 1.0);
    Bench_Report("layers", "merge_10000", many.merge * 1e9, "ns", many.merge / few.merge);
    Bench_Report("layers", "sprite_1000", few.sprite * 1e9, "ns", 1.0);
    Bench_Report("layers", "sprite_10000", many.sprite * 1e9, "ns", many.sprite / few.sprite);
    return 0;
}
