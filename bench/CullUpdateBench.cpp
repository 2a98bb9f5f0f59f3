// A culling game's step at 1,000 and 10,000 instances: all but a few deactivated,
// ten crossing the view's edge each step (five come back, five leave). The time an
// update takes; the 10,000 figure's ratio is to the 1,000 one (about 1 when the
// update follows the changes, about 10 when it walks the room).
//   cull_few: the activation update of a step.
//   cull_nan: the same with one of those in view at a NaN depth (0/0 in a depth
//             formula).
//   run_tail: the tail of a long equal-depth run destroyed, then an instance filed
//             ahead of the run (a wave at one depth, a shot made behind it).
//   toggles:  the update after a pause menu's eight deactivate-all/activate-all
//             pairs in one step at 10,000 instances, its ratio to one pair's (about
//             1 when the update costs no more than a walk of the room).
#include "BenchReport.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "RunnerState.h"

#include <cstdio>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using Case = double (*)(int32_t count);

template <class Round>
double Repeat(Round round)
{
    int32_t rounds = 0;
    const double start = Bench_Seconds();
    double elapsed = 0;
    while (elapsed < 0.2 || rounds < 3) {
        round();
        ++rounds;
        elapsed = Bench_Seconds() - start;
    }
    return elapsed / rounds;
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

void Set(CInstance* in, bool deactivated)
{
    ActivationChangeList.Append(in);
    in->SetDeactivated(deactivated);
}

double Cull(int32_t count, bool nanInView)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    std::mt19937 rng(static_cast<uint32_t>(count));
    std::vector<CInstance*> crowd;
    for (int32_t i = 0; i < count; ++i) {
        auto* in = new CInstance(static_cast<float>(rng() % 4096), static_cast<float>(rng() % 4096), Instance_NextId(),
                                 0, true);
        in->depth = nanInView && i == count / 2 ? std::numeric_limits<float>::quiet_NaN() : -in->y;
        InstanceDepthList_Insert(&room.instances.active, in);
        crowd.push_back(in);
    }
    // It stays in view, out of the rotation below.
    if (nanInView)
        std::swap(crowd[static_cast<size_t>(count / 2)], crowd.back());
    std::vector<CInstance*> inView(crowd.begin(), crowd.begin() + 10);
    std::vector<CInstance*> out(crowd.begin() + 10, crowd.end() - (nanInView ? 1 : 0));
    for (CInstance* in : out)
        Set(in, true);
    UpdateActiveLists();
    size_t at = 0;
    const double seconds = Repeat([&] {
        for (size_t i = 0; i < 5; ++i) {
            Set(inView[i], true);
            Set(out[at + i], false);
            std::swap(inView[i], out[at + i]);
        }
        std::swap(inView[0], inView[5]);
        at = (at + 5) % (out.size() - 5);
        UpdateActiveLists();
    });
    Free(room, crowd);
    CurrentRoomInstances = nullptr;
    return seconds;
}

double CullFew(int32_t count)
{
    return Cull(count, false);
}

double CullNaN(int32_t count)
{
    return Cull(count, true);
}

double RunTail(int32_t count)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    std::vector<CInstance*> crowd;
    for (int32_t i = 0; i <= count; ++i) {
        auto* in = new CInstance(0, 0, Instance_NextId(), 0, true);
        in->depth = i == 0 ? 0.0f : 5.0f;
        InstanceDepthList_Insert(&room.instances.active, in);
        crowd.push_back(in);
    }
    const double seconds = Repeat([&] {
        CInstance* tail = room.instances.active.last;
        InstanceList_Remove(&room.instances.active, tail);
        // The shot takes the destroyed one's place among the crowd's.
        tail->depth = 3.0f;
        InstanceDepthList_Insert(&room.instances.active, tail);
        CInstance* shot = room.instances.active.first->next;
        InstanceList_Remove(&room.instances.active, shot);
        shot->depth = 5.0f;
        InstanceDepthList_Insert(&room.instances.active, shot);
    });
    Free(room, crowd);
    CurrentRoomInstances = nullptr;
    return seconds;
}

// Only the update is timed: the built-ins' own walks cost the same either way.
double Toggles(int32_t count, int32_t pairs)
{
    CRoom room;
    CurrentRoomInstances = &room.instances;
    std::vector<CInstance*> crowd;
    for (int32_t i = 0; i < count; ++i) {
        auto* in = new CInstance(0, 0, Instance_NextId(), 0, true);
        in->depth = static_cast<float>(i % 64);
        InstanceDepthList_Insert(&room.instances.active, in);
        crowd.push_back(in);
    }
    int32_t rounds = 0;
    double elapsed = 0;
    while (elapsed < 0.2 || rounds < 3) {
        for (int32_t pair = 0; pair < pairs; ++pair) {
            for (CInstance* in : crowd)
                Set(in, true);
            for (CInstance* in : crowd)
                Set(in, false);
        }
        const double start = Bench_Seconds();
        UpdateActiveLists();
        elapsed += Bench_Seconds() - start;
        ++rounds;
    }
    Free(room, crowd);
    CurrentRoomInstances = nullptr;
    return elapsed / rounds;
}

} // namespace

int main()
{
    GlobalTables_Init();
    ObjectTypeTable.Insert(0, new CObjectType(0));
    const struct {
        const char* name;
        Case run;
    } cases[] = {{"cull_few", &CullFew}, {"cull_nan", &CullNaN}, {"run_tail", &RunTail}};
    for (const auto& c : cases) {
        c.run(1000); // warm the allocator and caches
        const double small = c.run(1000);
        const double large = c.run(10000);
        char name[64];
        std::snprintf(name, sizeof name, "%s_1000", c.name);
        Bench_Report("cull_update", name, small * 1e9, "ns", 1.0);
        std::snprintf(name, sizeof name, "%s_10000", c.name);
        Bench_Report("cull_update", name, large * 1e9, "ns", large / small);
    }
    Toggles(10000, 1);
    const double one = Toggles(10000, 1);
    const double eight = Toggles(10000, 8);
    Bench_Report("cull_update", "toggles_1", one * 1e9, "ns", 1.0);
    Bench_Report("cull_update", "toggles_8", eight * 1e9, "ns", eight / one);
    return 0;
}
