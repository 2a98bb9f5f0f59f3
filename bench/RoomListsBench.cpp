// The room's depth list under a crowd's creations, culling and object changes, at
// 1,000 and 10,000 instances: the time each filing costs. A case's 10,000 figure's
// ratio is to its 1,000 one (about 1 when the work grows with the instances, about
// 10 when with their square).
//   create: instances made at falling depths (depth = -y in a loop over y).
//   cull:   a window moving over the room each step: the instances leaving it are
//           deactivated, those entering it brought back, a tenth of the room a step.
//   change: a version-2 game changing every instance's object in one step.
#include "BenchReport.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <cstdio>
#include <random>
#include <vector>

namespace {

using Case = double (*)(int32_t count);

std::vector<CInstance*> Crowd(CRoom& room, int32_t count, bool falling)
{
    std::mt19937 rng(static_cast<uint32_t>(count));
    std::vector<CInstance*> crowd;
    for (int32_t i = 0; i < count; ++i) {
        auto* in = new CInstance(static_cast<float>(rng() % 4096), static_cast<float>(i), Instance_NextId(), 0, true);
        in->depth = falling ? -in->y : -static_cast<float>(rng() % 4096);
        InstanceDepthList_Insert(&room.instances.active, in);
        crowd.push_back(in);
    }
    return crowd;
}

void Free(CRoom& room, std::vector<CInstance*>& crowd)
{
    for (CInstance* in : crowd) {
        InstanceList_Remove((in->instanceFlags & kInstanceListedInactive) ? &room.instances.inactive
                                                                           : &room.instances.active,
                            in);
        delete in;
    }
    crowd.clear();
    room.instances = RoomInstanceLists{};
}

template <class Round>
double Repeat(Round round)
{
    int32_t rounds = 0;
    double filed = 0;
    const double start = Bench_Seconds();
    double elapsed = 0;
    while (elapsed < 0.2 || rounds < 3) {
        filed += round();
        ++rounds;
        elapsed = Bench_Seconds() - start;
    }
    return elapsed / filed;
}

double Create(int32_t count)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    const double seconds = Repeat([&] {
        std::vector<CInstance*> crowd = Crowd(room, count, true);
        Free(room, crowd);
        return static_cast<double>(count);
    });
    CurrentRoomInstances = nullptr;
    return seconds;
}

double Cull(int32_t count)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    std::vector<CInstance*> crowd = Crowd(room, count, false);
    int32_t window = 0;
    const double seconds = Repeat([&] {
        // The window covers a tenth of the crowd and moves by a tenth a step.
        window = (window + 1) % 10;
        double filed = 0;
        for (CInstance* in : crowd) {
            const bool inside = static_cast<int32_t>(in->x) * 10 / 4096 == window;
            if (inside == in->IsDeactivated()) {
                ActivationChangeList.Append(in);
                in->SetDeactivated(!inside);
                filed += 1;
            }
        }
        UpdateActiveLists();
        return filed;
    });
    Free(room, crowd);
    CurrentRoomInstances = nullptr;
    return seconds;
}

double Change(int32_t count)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    Format2Game = true;
    std::vector<CInstance*> crowd = Crowd(room, count, false);
    const double seconds = Repeat([&] {
        for (CInstance* in : crowd)
            in->ChangeObject(1 - in->objectIndex);
        UpdateActiveLists();
        return static_cast<double>(count);
    });
    Free(room, crowd);
    Format2Game = false;
    CurrentRoomInstances = nullptr;
    return seconds;
}

} // namespace

int main()
{
    GlobalTables_Init();
    for (int32_t index : {0, 1})
        ObjectTypeTable.Insert(index, new CObjectType(index));
    const struct {
        const char* name;
        Case run;
    } cases[] = {{"create", &Create}, {"cull", &Cull}, {"change", &Change}};
    for (const auto& c : cases) {
        c.run(1000); // warm the allocator and caches
        const double small = c.run(1000);
        const double large = c.run(10000);
        char name[64];
        std::snprintf(name, sizeof name, "%s_1000", c.name);
        Bench_Report("room_lists", name, small * 1e9, "ns", 1.0);
        std::snprintf(name, sizeof name, "%s_10000", c.name);
        Bench_Report("room_lists", name, large * 1e9, "ns", large / small);
    }
    return 0;
}
