// instance_find in a loop, at 1,000 and 10,000 instances of an object: the time a
// loop takes an instance. A case's 10,000 figure's ratio is to its 1,000 one (about
// 1 when the loop walks the selection about once, about 10 when once a call).
//   destroying: instance_number(obj) asked each time round and every third found
//               instance destroyed (marked, as instance_destroy marks it);
//   two objects: instance_find(objA, i) and instance_find(objB, i) in turn;
//   a walk a call: the n-th instance walked to from the start each call, as the
//               loops did before;
//   sleeping:   every other found instance put to sleep (as instance_deactivate_object
//               does), instance_number asked each time round;
//   changing:   every third found instance changed into the other object;
//   making over all: instance_find(all, i) over the room, an instance made at the
//               front of the room's depth order each time round.
#include "BenchReport.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "Commands.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "KeptSelection.h"
#include "ObjectTable.h"
#include "RoomInstances.h"
#include "SelectionStamp.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// These numbers serve both as keys in ObjectTypeTable and as the object of each instance made
// below, so main inserts both types before the first round.
constexpr int32_t kEnemy = 0;
constexpr int32_t kWall = 1;
// Printed at the end of main, which gives the lookups a visible result that the optimizer cannot
// drop.
long g_found = 0;

// The caller owns the instances and hands them to Free. This function puts them in no room itself,
// unlike NanosecondsOnce, which makes its own through RoomRun_CreateInstanceAtDepth.
std::vector<CInstance*> Make(int32_t object, int32_t count)
{
    std::vector<CInstance*> made;
    for (int32_t i = 0; i < count; ++i)
        made.push_back(new CInstance(static_cast<float>(i), 0.0f, Instance_NextId(), object, true));
    return made;
}

void Free(std::vector<CInstance*>& made)
{
    for (CInstance* instance : made)
        delete instance;
    made.clear();
}

// The callback returns true to go on and false to stop, so n = 2 visits three instances: 0 and 1
// fail the comparison, 2 matches. An n past the end of the selection gives null.
CInstance* WalkTo(int32_t object, int32_t n)
{
    int32_t count = 0;
    CInstance* found = nullptr;
    Command_ForEachSelected(object, [&](CInstance* instance) {
        if (count++ != n)
            return true;
        found = instance;
        return false;
    });
    return found;
}

// Loop cases run many rounds over the same instances, because whatever they mark is undone at the
// end of a round. Once cases put instances to sleep, change them or add to them, so each run makes
// a fresh set.
enum class Loop { kDestroying, kTwoObjects, kWalkACall };
enum class Once { kSleeping, kChanging, kMakingOverAll };

constexpr int32_t kAll = -3;

// One round, on instances made for it; the loop alone is timed.
double NanosecondsOnce(Once loop, int32_t count)
{
    CRoom room;
    // The room lives on this stack frame, so the global pointing into it is saved here and put
    // back before returning, or it would be left dangling.
    RoomInstanceLists* current = CurrentRoomInstances;
    CurrentRoomInstances = &room.instances;
    std::vector<CInstance*> enemies;
    for (int32_t i = 0; i < count; ++i)
        enemies.push_back(RoomRun_CreateInstanceAtDepth(&room, static_cast<float>(i), 0.0f, 0.0f, kEnemy));
    // Nothing kept from an earlier run may answer the first lookup, so building the selection
    // falls inside the timed part.
    KeptSelection_Forget();
    std::vector<CInstance*> changed;
    const double start = Bench_Seconds();
    switch (loop) {
    case Once::kSleeping:
        for (int32_t i = 0; i < KeptSelection_Count(kEnemy, &Command_ForEachSelected); ++i) {
            CInstance* found = KeptSelection_Find(kEnemy, i, &Command_ForEachSelected);
            if (i % 2 == 0) {
                found->SetDeactivated(true);
                // The entry is only queued: nothing here brings the lists up to date, and the
                // queue is emptied after the timing.
                ActivationChangeList.AppendLeft(found);
            }
        }
        break;
    case Once::kChanging:
        for (int32_t i = 0; i < KeptSelection_Count(kEnemy, &Command_ForEachSelected); ++i) {
            CInstance* found = KeptSelection_Find(kEnemy, i, &Command_ForEachSelected);
            if (i % 3 == 0) {
                Command_ChangeInstance(found, kWall, false);
                // Remembered so that the relinking can be done after the clock has stopped.
                changed.push_back(found);
            }
        }
        break;
    case Once::kMakingOverAll: {
        // Counted once, before anything is made: each pass adds an instance, so a bound asked
        // again could keep moving ahead of i.
        const int32_t n = KeptSelection_Count(kAll, &Command_ForEachSelected);
        for (int32_t i = 0; i < n; ++i) {
            g_found += KeptSelection_Find(kAll, i, &Command_ForEachSelected) != nullptr;
            // Depth -1 is in front of the enemies' 0. At a count of 1,000 the loop makes 1,000
            // walls more, while the time is still divided by 1,000.
            RoomRun_CreateInstanceAtDepth(&room, 0.0f, 0.0f, -1.0f, kWall);
        }
        break;
    }
    }
    const double seconds = Bench_Seconds() - start;
    CurrentRoomInstances = nullptr;
    // Settling the changes, emptying the queues and freeing the room come after the clock is read,
    // so none of it is charged to the loop. The queues are emptied before the instances go, so
    // that they hold no pointers to freed ones.
    for (CInstance* instance : changed)
        instance->RelinkAfterChange();
    ChangedInstancesList.Clear();
    ActivationChangeList.Clear();
    RoomRun_FreeInstances(&room);
    CurrentRoomInstances = current;
    KeptSelection_Forget();
    return seconds * 1e9 / static_cast<double>(count);
}

// The result is the time divided by count times rounds. In the two-object case one such share
// covers two lookups, one for each object.
double NanosecondsPerInstance(Loop loop, int32_t count, int rounds)
{
    std::vector<CInstance*> enemies = Make(kEnemy, count);
    std::vector<CInstance*> walls = Make(kWall, count);
    const double start = Bench_Seconds();
    for (int round = 0; round < rounds; ++round) {
        switch (loop) {
        case Loop::kDestroying:
            for (int32_t i = 0; i < KeptSelection_Count(kEnemy, &Command_ForEachSelected); ++i) {
                CInstance* found = KeptSelection_Find(kEnemy, i, &Command_ForEachSelected);
                // The choice goes by id and not by i, so it does not depend on where an instance
                // stands in the selection.
                if (found && found->id % 3 == 0) {
                    // The instance is marked and counted but not deleted, which lets the same
                    // enemies serve the next round.
                    found->instanceFlags |= kInstanceMarked;
                    ++DestroyedInstanceCount;
                    KeptSelection_Destroyed(found);
                }
            }
            // Brought back for the next round.
            for (CInstance* instance : enemies)
                instance->instanceFlags &= ~kInstanceMarked;
            DestroyedInstanceCount = 0;
            // The marks were cleared directly on the instances, so the stamp is bumped to make the
            // next round select them afresh. This restoring is inside the timed part.
            SelectionStamp_Bump();
            break;
        case Loop::kTwoObjects:
            for (int32_t i = 0; i < count; ++i) {
                g_found += KeptSelection_Find(kEnemy, i, &Command_ForEachSelected) != nullptr;
                g_found += KeptSelection_Find(kWall, i, &Command_ForEachSelected) != nullptr;
            }
            // No instance has changed here; the bump makes every round pay for its own walk of
            // both selections.
            SelectionStamp_Bump();
            break;
        case Loop::kWalkACall:
            // Finding index i visits i + 1 instances, so a round over 1,000 visits 500,500, about
            // 500 an instance, and one over 10,000 about 5,000 an instance.
            for (int32_t i = 0; i < count; ++i)
                g_found += WalkTo(kEnemy, i) != nullptr;
            break;
        }
    }
    const double seconds = Bench_Seconds() - start;
    Free(enemies);
    Free(walls);
    // The kept selection may still refer to the instances just deleted, so it is dropped before
    // another lookup can use it.
    KeptSelection_Forget();
    return seconds * 1e9 / (static_cast<double>(count) * rounds);
}

// Takes a copy, so sorting leaves the caller's row alone. The row must not be empty; five values
// give index 2, the middle one.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    GlobalTables_Init();
    ObjectTypeTable.Insert(kEnemy, new CObjectType(kEnemy));
    ObjectTypeTable.Insert(kWall, new CObjectType(kWall));
    // Each case has a pair of rows, the even one for 1,000 instances and the odd one after it for
    // 10,000, so a growth ratio is m[odd] / m[odd - 1].
    std::vector<double> rows[12];
    // Every case runs once a round, so a slow spell of the machine is spread over the cases and
    // the median can discard it.
    for (int round = 0; round < 5; ++round) {
        rows[6].push_back(NanosecondsOnce(Once::kSleeping, 1000));
        rows[7].push_back(NanosecondsOnce(Once::kSleeping, 10000));
        rows[8].push_back(NanosecondsOnce(Once::kChanging, 1000));
        rows[9].push_back(NanosecondsOnce(Once::kChanging, 10000));
        rows[10].push_back(NanosecondsOnce(Once::kMakingOverAll, 1000));
        rows[11].push_back(NanosecondsOnce(Once::kMakingOverAll, 10000));
        rows[0].push_back(NanosecondsPerInstance(Loop::kDestroying, 1000, 40));
        rows[1].push_back(NanosecondsPerInstance(Loop::kDestroying, 10000, 10));
        rows[2].push_back(NanosecondsPerInstance(Loop::kTwoObjects, 1000, 40));
        rows[3].push_back(NanosecondsPerInstance(Loop::kTwoObjects, 10000, 10));
        // Few rounds are enough, as the work is quadratic: four at 1,000 make about 2 million
        // visits and one at 10,000 about 50 million.
        rows[4].push_back(NanosecondsPerInstance(Loop::kWalkACall, 1000, 4));
        rows[5].push_back(NanosecondsPerInstance(Loop::kWalkACall, 10000, 1));
    }
    double m[12];
    for (int i = 0; i < 12; ++i)
        m[i] = Median(rows[i]);
    Bench_Report("find_loops", "destroying_1000 (baseline)", m[0], "ns/instance", 1.0);
    Bench_Report("find_loops", "destroying_10000 (target ratio about 1)", m[1], "ns/instance", m[1] / m[0]);
    Bench_Report("find_loops", "two_objects_1000 (baseline)", m[2], "ns/instance", 1.0);
    Bench_Report("find_loops", "two_objects_10000 (target ratio about 1)", m[3], "ns/instance", m[3] / m[2]);
    Bench_Report("find_loops", "walk_a_call_1000 (baseline: the walk before)", m[4], "ns/instance", 1.0);
    Bench_Report("find_loops", "walk_a_call_10000 (the walk before)", m[5], "ns/instance", m[5] / m[4]);
    Bench_Report("find_loops", "sleeping_1000 (baseline)", m[6], "ns/instance", 1.0);
    Bench_Report("find_loops", "sleeping_10000 (target ratio about 1)", m[7], "ns/instance", m[7] / m[6]);
    Bench_Report("find_loops", "changing_1000 (baseline)", m[8], "ns/instance", 1.0);
    Bench_Report("find_loops", "changing_10000 (target ratio about 1)", m[9], "ns/instance", m[9] / m[8]);
    Bench_Report("find_loops", "making_over_all_1000 (baseline)", m[10], "ns/instance", 1.0);
    Bench_Report("find_loops", "making_over_all_10000 (target ratio about 1)", m[11], "ns/instance", m[11] / m[10]);
    std::printf("find_loops: %ld found\n", g_found);
    ObjectTypeTable.Clear(1);
    GlobalTables_Free();
    return 0;
}
