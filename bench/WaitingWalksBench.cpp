// A culling game's walks over an object while K instances of scenery brought back
// this step wait in the activation list (and a few hundred changed ones in the
// object-change list): the walk with() and instance_destroy(obj) take over the coins,
// a write of coin.var and a read of gem.var (every gem brought back). Nanoseconds a walk at K = 1,000 and 10,000; the
// ratio over the cost at 1,000 is about 1 when a walk does not step over the other
// objects' waiting entries. The plain walk of both whole lists (what each walk took
// before) is timed in the same run against the same baseline. And a question asked
// again and again about an object of which K of its own instances were brought back
// (instance_number): its cost against K = 1,000, about 10 at 10,000 when a repeated
// question costs in line with its answer; a question after one more instance of
// another object is brought back (about the same), and the first after an instance
// changes object (the gathering afresh). And a question (with()'s walk over the coins
// and instance_number) after a step put the room to sleep and brought it back K times
// through the built-ins: its cost against K = 1, about 1 when repeated toggles leave
// the activation list as one toggle does. And a write of var through a parent whose
// 5,000 instances and its child's 5,000 were brought back, interleaved: its cost over
// a write through the child alone, about 2 (twice the instances) when the parent's
// filed chains are merged rather than sorted for each write.
#include "BenchReport.h"

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "GameBuiltins.h"

#include "BuiltinVariables.h"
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
#include "ScriptValue.h"
#include "VariableAccess.h"
#include "WaitingSelection.h"
#include "WithIterator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kCoin = 0;
constexpr int32_t kScenery = 1;
constexpr int32_t kWeed = 2;
constexpr int32_t kGem = 3; // every one brought back: a read of gem.var finds none in the gem's list
constexpr int32_t kGold = 4; // a child of the coin

struct Scene {
    CRoom room;
    std::vector<CInstance*> instances;
};

CInstance* Make(Scene& scene, int32_t object)
{
    auto* instance = new CInstance(0.0f, 0.0f, Instance_NextId(), object, true);
    InstanceList_Append(&scene.room.instances.active, instance);
    InstanceById_Add(instance);
    scene.instances.push_back(instance);
    return instance;
}

void Empty(Scene& scene)
{
    ActivationChangeList.Clear();
    ChangedInstancesList.Clear();
    WaitingSelection_ListsCleared();
    UpdateActiveLists();
    for (CInstance* instance : scene.instances) {
        RoomInstanceLists_Unlink(&scene.room.instances, instance);
        InstanceById_Remove(instance);
        delete instance;
    }
    scene.instances.clear();
}

// Puts the instances to sleep, brings the lists up to date and brings them back: they
// wait in the activation list, in the order given.
void BringBack(const std::vector<CInstance*>& instances)
{
    for (CInstance* instance : instances) {
        instance->SetDeactivated(true);
        ActivationChangeList.Append(instance);
    }
    UpdateActiveLists();
    for (CInstance* instance : instances) {
        ActivationChangeList.Append(instance);
        instance->SetDeactivated(false);
        WaitingSelection_Note(instance, true);
    }
}

long g_found = 0;

// What a walk over an object took before: the object's list, then both whole lists.
long PlainWalk(int32_t object)
{
    long found = 0;
    if (const CObjectType* type = ObjectType_Find(object)) {
        for (auto* node = type->allInstances.Head(); node; node = node->next)
            found += !node->element->IsDeactivated();
    }
    const PointerList<CInstance>* lists[] = {&ChangedInstancesList, &ActivationChangeList};
    for (const PointerList<CInstance>* list : lists) {
        for (int32_t i = 0; i < list->Count(); ++i)
            found += list->At(i)->objectIndex == object;
    }
    return found;
}

enum class Walk { kFiled, kPlain };

// Nanoseconds a walk (a with()'s walk, a coin.var write and read), K scenery
// instances and two of eight coins brought back, 300 scenery changed into weed.
double NanosecondsPerWalk(int waiting, int walks, Walk how)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    std::vector<CInstance*> back;
    for (int i = 0; i < 8; ++i) {
        CInstance* coin = Make(scene, kCoin);
        if (i % 4 == 1)
            back.push_back(coin);
    }
    back.push_back(Make(scene, kGem));
    for (int i = 0; i < waiting; ++i)
        back.push_back(Make(scene, kScenery));
    BringBack(back);
    for (int i = 0; i < 300; ++i)
        back[static_cast<size_t>(3 + i)]->ChangeObject(kWeed);
    ScriptValue one;
    SetReal(&one, 1.0);
    const double start = Bench_Seconds();
    for (int w = 0; w < walks; ++w) {
        if (how == Walk::kPlain) {
            g_found += PlainWalk(kCoin) + PlainWalk(kCoin) + PlainWalk(kGem);
            continue;
        }
        for (WithIterator walk(kCoin, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next())
            g_found += !instance->IsDeactivated();
        g_found += SetVariableOnTarget(kCoin, kVariableSlotIdBase, kNoArrayIndex, &one);
        ScriptValue read;
        SetUnset(&read);
        g_found += GetVariableOnTarget(kGem, kVariableSlotIdBase, kNoArrayIndex, &read);
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / walks;
}

enum class Ask { kAgain, kAfterOneMore, kAfterChange };

// Nanoseconds a question (instance_number) about an object of which K of its own
// instances were brought back this step, listed in an order unlike their addresses:
// asked again, after one more scenery instance is put to sleep, or after an instance
// changes object.
double NanosecondsPerOwnQuestion(int waiting, int questions, Ask ask)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    std::vector<CInstance*> made;
    for (int i = 0; i < waiting; ++i)
        made.push_back(Make(scene, kCoin));
    CInstance* other = Make(scene, kScenery);
    std::vector<CInstance*> more;
    for (int q = 0; q < questions; ++q)
        more.push_back(Make(scene, kScenery));
    std::vector<CInstance*> order;
    for (int i = 0; i < waiting; ++i)
        order.push_back(made[static_cast<size_t>((static_cast<int64_t>(i) * 7919) % waiting)]);
    BringBack(order);
    const double start = Bench_Seconds();
    for (int q = 0; q < questions; ++q) {
        // Changes of the lists that leave the answer as it was.
        if (ask == Ask::kAfterOneMore) {
            CInstance* next = more[static_cast<size_t>(q)];
            next->SetDeactivated(true);
            ActivationChangeList.Append(next);
        } else if (ask == Ask::kAfterChange) {
            other->ChangeObject(q % 2 == 0 ? kWeed : kScenery);
        }
        g_found += Command_InstanceNumber(kCoin);
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / questions;
}

void CallNamed(const char* name, std::vector<ScriptValue*> arguments)
{
    int32_t index = -1;
    if (!Code_Function_Find(name, &index))
        return;
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(arguments.size()), index, arguments.data());
}

// Nanoseconds a question (a with()'s walk over 100 coins and instance_number of them)
// after a step brought a room of 100 coins and 2,000 scenery back from sleep, put it to
// sleep and brought it back again, toggles times over, through the built-ins.
double NanosecondsPerQuestionAfterToggles(int toggles, int questions)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    for (int i = 0; i < 2100; ++i)
        Make(scene, i % 21 == 0 ? kCoin : kScenery);
    ScriptValue no;
    SetReal(&no, 0.0);
    CallNamed("instance_deactivate_all", {&no});
    UpdateActiveLists();
    CallNamed("instance_activate_all", {});
    for (int t = 1; t < toggles; ++t) {
        CallNamed("instance_deactivate_all", {&no});
        CallNamed("instance_activate_all", {});
    }
    const double start = Bench_Seconds();
    for (int q = 0; q < questions; ++q) {
        for (WithIterator walk(kCoin, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next())
            g_found += !instance->IsDeactivated();
        g_found += Command_InstanceNumber(kCoin);
    }
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / questions;
}

// Nanoseconds a write of var through an object (the coin, or its child the gold) after
// 5,000 of each were brought back, interleaved.
double NanosecondsPerWriteThrough(int32_t object, int writes)
{
    Scene scene;
    Runner.currentRoom = &scene.room;
    CurrentRoomInstances = &scene.room.instances;
    for (int i = 0; i < 10000; ++i)
        Make(scene, i % 2 == 0 ? kCoin : kGold);
    BringBack(scene.instances);
    ScriptValue one;
    SetReal(&one, 1.0);
    const double start = Bench_Seconds();
    for (int w = 0; w < writes; ++w)
        g_found += SetVariableOnTarget(object, kVariableSlotIdBase, kNoArrayIndex, &one);
    const double seconds = Bench_Seconds() - start;
    Empty(scene);
    Runner.currentRoom = nullptr;
    CurrentRoomInstances = nullptr;
    return seconds * 1e9 / writes;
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
    CollisionIndex_Install();
    for (int32_t object : {kCoin, kScenery, kWeed, kGem, kGold})
        ObjectTypeTable.Insert(object, new CObjectType(object));
    CObjectType* coin = ObjectTypeTable.Find(kCoin);
    CObjectType* gold = ObjectTypeTable.Find(kGold);
    gold->parent = coin;
    gold->parentIndex = kCoin;
    coin->children.Insert(kGold, gold);
    RegisterGameBuiltins();
    NanosecondsPerWalk(10000, 200, Walk::kFiled);
    // Alternating rounds; the median of each.
    std::vector<double> rows[13];
    for (int round = 0; round < 5; ++round) {
        rows[0].push_back(NanosecondsPerWalk(1000, 4000, Walk::kFiled));
        rows[1].push_back(NanosecondsPerWalk(10000, 4000, Walk::kFiled));
        rows[2].push_back(NanosecondsPerWalk(1000, 400, Walk::kPlain));
        rows[3].push_back(NanosecondsPerWalk(10000, 40, Walk::kPlain));
        rows[4].push_back(NanosecondsPerOwnQuestion(1000, 400, Ask::kAgain));
        rows[5].push_back(NanosecondsPerOwnQuestion(10000, 40, Ask::kAgain));
        rows[6].push_back(NanosecondsPerOwnQuestion(10000, 40, Ask::kAfterOneMore));
        rows[7].push_back(NanosecondsPerOwnQuestion(10000, 20, Ask::kAfterChange));
        rows[8].push_back(NanosecondsPerQuestionAfterToggles(1, 400));
        rows[9].push_back(NanosecondsPerQuestionAfterToggles(4, 400));
        rows[10].push_back(NanosecondsPerQuestionAfterToggles(16, 400));
        rows[11].push_back(NanosecondsPerWriteThrough(kGold, 100));
        rows[12].push_back(NanosecondsPerWriteThrough(kCoin, 100));
    }
    double m[13];
    for (int i = 0; i < 13; ++i)
        m[i] = Median(rows[i]);
    Bench_Report("waiting_walks", "walk_1000_waiting (baseline)", m[0], "ns/walk", 1.0);
    Bench_Report("waiting_walks", "walk_10000_waiting (target ratio about 1)", m[1], "ns/walk", m[1] / m[0]);
    Bench_Report("waiting_walks", "plain_walk_1000_waiting (the walk before)", m[2], "ns/walk", m[2] / m[0]);
    Bench_Report("waiting_walks", "plain_walk_10000_waiting (the walk before)", m[3], "ns/walk", m[3] / m[0]);
    Bench_Report("waiting_walks", "own_question_1000_brought_back (baseline)", m[4], "ns/question", 1.0);
    Bench_Report("waiting_walks", "own_question_10000_brought_back (target ratio about 10)", m[5], "ns/question",
                 m[5] / m[4]);
    Bench_Report("waiting_walks", "own_question_10000_after_one_more_listed (target ratio about 10)", m[6],
                 "ns/question", m[6] / m[4]);
    Bench_Report("waiting_walks", "own_first_question_10000_after_an_object_change (gathered afresh)", m[7],
                 "ns/question", m[7] / m[4]);
    Bench_Report("waiting_walks", "question_after_1_toggle_of_the_room (baseline)", m[8], "ns/question", 1.0);
    Bench_Report("waiting_walks", "question_after_4_toggles_of_the_room (target ratio about 1)", m[9], "ns/question",
                 m[9] / m[8]);
    Bench_Report("waiting_walks", "question_after_16_toggles_of_the_room (target ratio about 1)", m[10],
                 "ns/question", m[10] / m[8]);
    Bench_Report("waiting_walks", "write_through_the_child_5000_brought_back (baseline)", m[11], "ns/write", 1.0);
    Bench_Report("waiting_walks", "write_through_the_parent_10000_brought_back (target ratio about 2)", m[12],
                 "ns/write", m[12] / m[11]);
    std::printf("waiting_walks: %ld found\n", g_found);
    GameBuiltins_Free();
    Code_Function_Free();
    CollisionIndex_Remove();
    ObjectTypeTable.Clear(1);
    GlobalTables_Free();
    return 0;
}
