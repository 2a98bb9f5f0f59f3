// Depth sorting of a top-down room: every instance moves and writes depth = -y in
// its Step (through the built-in variable's setter), then the active lists are
// brought up to date, at 1,000 and 10,000 instances. Prints the time a depth change
// costs at each size; the 10,000 figure's ratio is to the 1,000 one (about 1 when
// the work grows with the instances, about 10 when with their square). Baseline of
// the same run: the same moves in a std::vector of structs re-sorted each step with
// std::stable_sort, reported per instance against the runner's.
#include "BenchReport.h"

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "InstanceVariables.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "VariableAccess.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr float kRoom = 4096.0f;

// Seconds a depth change costs, over enough steps to take about a fifth of a second.
double RunnerSecondsPerChange(int32_t count)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    std::mt19937 rng(static_cast<uint32_t>(count));
    std::uniform_real_distribution<float> place(0.0f, kRoom), walk(-3.0f, 3.0f);
    std::vector<CInstance*> crowd;
    for (int32_t i = 0; i < count; ++i) {
        auto* in = new CInstance(place(rng), place(rng), Instance_NextId(), 0, true);
        in->depth = -in->y;
        InstanceDepthList_Insert(&room.instances.active, in);
        crowd.push_back(in);
    }
    const int32_t depthVariable = FindBuiltinVariable("depth");
    ScriptValue value{};
    auto step = [&] {
        for (CInstance* in : crowd) {
            in->y = std::clamp(in->y + walk(rng), 0.0f, kRoom);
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
    // The order the room keeps must be the depths' order.
    int32_t out = 0;
    for (const CInstance* in = room.instances.active.first; in && in->next; in = in->next)
        out += in->sortDepth > in->next->sortDepth ? 1 : 0;
    if (out != 0)
        std::fprintf(stderr, "depth: %d instances out of order at %d\n", out, count);
    for (CInstance* in : crowd)
        delete in;
    room.instances = RoomInstanceLists{};
    CurrentRoomInstances = nullptr;
    return elapsed / steps / count;
}

struct Mover {
    float y;
    float depth;
    int32_t id;
};

double VectorSecondsPerChange(int32_t count)
{
    std::mt19937 rng(static_cast<uint32_t>(count));
    std::uniform_real_distribution<float> place(0.0f, kRoom), walk(-3.0f, 3.0f);
    std::vector<Mover> movers;
    for (int32_t i = 0; i < count; ++i)
        movers.push_back({place(rng), 0.0f, i});
    int32_t steps = 0;
    const double start = Bench_Seconds();
    double elapsed = 0;
    while (elapsed < 0.2 || steps < 3) {
        for (Mover& m : movers) {
            m.y = std::clamp(m.y + walk(rng), 0.0f, kRoom);
            m.depth = -m.y;
        }
        std::stable_sort(movers.begin(), movers.end(), [](const Mover& a, const Mover& b) { return a.depth < b.depth; });
        ++steps;
        elapsed = Bench_Seconds() - start;
    }
    return elapsed / steps / count;
}

} // namespace

int main()
{
    GlobalTables_Init();
    InstanceVariables_Install();
    InitBuiltinVariables();
    auto* type = new CObjectType(0);
    ObjectTypeTable.Insert(0, type);
    RunnerSecondsPerChange(1000); // warm the allocator and caches
    const double small = RunnerSecondsPerChange(1000);
    const double large = RunnerSecondsPerChange(10000);
    const double vectorSmall = VectorSecondsPerChange(1000);
    const double vectorLarge = VectorSecondsPerChange(10000);
    Bench_Report("depth", "change_1000", small * 1e9, "ns", 1.0);
    Bench_Report("depth", "change_10000", large * 1e9, "ns", large / small);
    Bench_Report("depth", "vector_1000", vectorSmall * 1e9, "ns", small / vectorSmall);
    Bench_Report("depth", "vector_10000", vectorLarge * 1e9, "ns", large / vectorLarge);
    return 0;
}
