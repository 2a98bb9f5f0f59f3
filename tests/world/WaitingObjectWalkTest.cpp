// The object walk (with, instance_destroy(obj), instance_deactivate_object, obj.var)
// while instances wait in the object-change and activation lists: its answers are
// those of a plain walk of the object's list and then of both waiting lists by
// position (worked out here from the lists themselves), whatever waits and whatever
// the walk's own events do to the lists; and a walk steps over its own object's
// waiting entries only.
#include "WorldTestSupport.h"
#include "BuiltinCallSupport.h"

#include "CollisionIndex.h"
#include "Commands.h"
#include "DataStructures.h"
#include "DeferredLists.h"
#include "EventDispatch.h"
#include "GameBuiltins.h"
#include "GlobalTables.h"
#include "InstanceList.h"
#include "ObjectBuiltins.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "PointerList.h"
#include "VariableAccess.h"
#include "WithIterator.h"
#include "WithStatement.h"
#include "ValueConvert.h"
#include "WorldHooks.h"
#include "core/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace waitwalktest {

using worldtest::Arg;

constexpr int32_t kTag = kVariableSlotIdBase + 1;
constexpr int32_t kMark = kVariableSlotIdBase + 2;

int Tag(CInstance* instance)
{
    ScriptValue out;
    SetUnset(&out);
    if (!instance || !GetVariableDirect(instance, kTag, kNoArrayIndex, &out))
        return -1;
    return static_cast<int>(out.real);
}

std::vector<int> Tags(const std::vector<CInstance*>& instances)
{
    std::vector<int> tags;
    for (CInstance* instance : instances)
        tags.push_back(Tag(instance));
    return tags;
}

// The instance's object is the index, or one of its ancestors is.
bool Selects(const CInstance* instance, int32_t object)
{
    for (const CObjectType* type = instance->objectType; type; type = type->parent) {
        if (type->objectIndex == object)
            return true;
    }
    return false;
}

bool Live(const CInstance* instance)
{
    return !instance->IsMarked() && !instance->IsDeactivated();
}

class WaitingObjectWalk : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        CollisionIndex_Install();
        Runner.currentRoom = &m_roomRecord;
        Code_Function_Free();
        DataStructures_Install();
        RegisterGameBuiltins();
    }

    void TearDown() override
    {
        Clear();
        DataStructures_Remove();
        Code_Function_Free();
        GameBuiltins_Free();
        CollisionIndex_Remove();
        ObjectLists_Free();
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
    }

    void Clear()
    {
        ActivationChangeList.Clear();
        ChangedInstancesList.Clear();
        WorldHooks.collisionIndexRoomCleared();
        for (InstanceList* list : {&m_room.active, &m_room.inactive}) {
            while (CInstance* instance = list->first) {
                InstanceList_Remove(list, instance);
                Destroy(instance);
            }
        }
        m_made.clear();
        Object_Init();
    }

    CObjectType* NewType(CObjectType* parent = nullptr)
    {
        CObjectType* type = ObjectType_Find(Object_Add());
        if (parent) {
            type->parent = parent;
            type->parentIndex = parent->objectIndex;
            parent->children.Insert(type->objectIndex, type);
        }
        return type;
    }

    // Instances are named by the order they were made in, which twin worlds share.
    CInstance* Put(const CObjectType* type)
    {
        CInstance* instance = InRoom(type->objectIndex);
        ScriptValue tag;
        SetReal(&tag, static_cast<double>(m_made.size()));
        SetVariableDirect(instance, kTag, kNoArrayIndex, &tag);
        m_made.push_back(instance);
        return instance;
    }

    static void Call(const char* name, std::vector<Arg> arguments)
    {
        worldtest::CallBuiltin(name, nullptr, std::move(arguments));
    }
    static void Sleep(const CInstance* instance) { Call("instance_deactivate_object", {double(instance->id)}); }
    static void Wake(const CInstance* instance) { Call("instance_activate_object", {double(instance->id)}); }
    static void Change(CInstance* instance, const CObjectType* type)
    {
        worldtest::CallBuiltin("instance_change", instance, {double(type->objectIndex), 0.0});
    }

    CRoom m_roomRecord;
    std::vector<CInstance*> m_made;
};

// The object or one of its ancestors by parent links is the object asked for.
bool SelectsAs(const CInstance* instance, int32_t object)
{
    if (instance->objectIndex == object)
        return true;
    for (const CObjectType* type = instance->objectType ? instance->objectType->parent : nullptr; type;
         type = type->parent) {
        if (type->objectIndex == object)
            return true;
    }
    return false;
}

// The walk's entries as the lists hold them now: the object's list, then the waiting
// lists' entries by position, of the exact object (with's rule) or of the object and
// its descendants (obj.var's rule).
std::vector<CInstance*> PlainEntries(int32_t object, bool descendants)
{
    std::vector<CInstance*> entries;
    if (const CObjectType* type = ObjectType_Find(object)) {
        for (auto* node = type->allInstances.Head(); node; node = node->next)
            entries.push_back(node->element);
    }
    const PointerList<CInstance>* lists[] = {&ChangedInstancesList, &ActivationChangeList};
    for (const PointerList<CInstance>* list : lists) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            CInstance* instance = list->At(i);
            if (descendants ? SelectsAs(instance, object) : instance->objectIndex == object)
                entries.push_back(instance);
        }
    }
    return entries;
}

// Each instance once, at its first place or at its last.
std::vector<CInstance*> Once(const std::vector<CInstance*>& entries, bool last)
{
    std::vector<CInstance*> kept;
    std::set<CInstance*> seen;
    if (!last) {
        for (CInstance* instance : entries) {
            if (seen.insert(instance).second)
                kept.push_back(instance);
        }
        return kept;
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (seen.insert(*it).second)
            kept.insert(kept.begin(), *it);
    }
    return kept;
}

std::vector<CInstance*> LiveOnly(std::vector<CInstance*> instances)
{
    instances.erase(std::remove_if(instances.begin(), instances.end(), [](CInstance* i) { return !Live(i); }),
                    instances.end());
    return instances;
}

std::vector<CInstance*> IteratorWalk(int32_t object)
{
    std::vector<CInstance*> yielded;
    for (WithIterator walk(object, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next())
        yielded.push_back(instance);
    return yielded;
}

// The instances a with statement's body visits, in its order.
std::vector<CInstance*> WithVisits(int32_t object)
{
    WithStatementState state{};
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::vector<CInstance*> visited;
    if (WithStatement_Begin(&state, &self, &other, object) > 0) {
        visited.push_back(self);
        while (WithIterator_Next(&state, &self))
            visited.push_back(self);
    }
    WithIterator_End(&state, &self, &other);
    return visited;
}

struct Kinds {
    CObjectType* coin = nullptr;  // the object the walks are about
    CObjectType* gold = nullptr;  // a child of coin
    CObjectType* rock = nullptr;  // another object
    CObjectType* grass = nullptr; // scenery brought back in numbers
};

class WaitingAnswers : public WaitingObjectWalk {
protected:
    Kinds MakeKinds()
    {
        Kinds kinds;
        kinds.coin = NewType();
        kinds.gold = NewType(kinds.coin);
        kinds.rock = NewType();
        kinds.grass = NewType();
        return kinds;
    }

    // Coins (0-5), golds (6-8), rocks (9-12), grass (13-52), every one active and filed,
    // some put to sleep in an earlier step.
    void Settle(const Kinds& kinds)
    {
        for (int i = 0; i < 6; ++i)
            Put(kinds.coin);
        for (int i = 0; i < 3; ++i)
            Put(kinds.gold);
        for (int i = 0; i < 4; ++i)
            Put(kinds.rock);
        for (int i = 0; i < 40; ++i)
            Put(kinds.grass);
        for (int tag : {1, 3, 4, 7, 10, 11})
            Sleep(m_made[static_cast<size_t>(tag)]);
        for (int tag = 13; tag < 53; tag += 2)
            Sleep(m_made[static_cast<size_t>(tag)]);
        UpdateActiveLists();
    }

public:
    CInstance* At(int tag) const { return m_made[static_cast<size_t>(tag)]; }

protected:

    // Every answer of the walks about one object against the plain walk's.
    void CheckAnswers(int32_t object, const std::string& what)
    {
        SCOPED_TRACE(what + ", object " + std::to_string(object));
        const std::vector<CInstance*> exact = PlainEntries(object, false);
        EXPECT_EQ(Tags(IteratorWalk(object)), Tags(Once(exact, false))) << "the instance walk";
        std::vector<CInstance*> visits = LiveOnly(Once(LiveOnly(exact), true));
        std::reverse(visits.begin(), visits.end());
        EXPECT_EQ(Tags(WithVisits(object)), Tags(visits)) << "with";

        const std::vector<CInstance*> selected = LiveOnly(PlainEntries(object, true));
        ScriptValue read;
        SetUnset(&read);
        const bool found = GetVariableOnTarget(object, kTag, kNoArrayIndex, &read);
        EXPECT_EQ(found ? static_cast<int>(read.real) : -1, selected.empty() ? -1 : Tag(selected.front()))
            << "obj.var read";

        ScriptValue mark;
        SetReal(&mark, static_cast<double>(++m_round));
        bool wrote = false;
        {
            CapturedErrors errors; // a write that finds no instance says so
            wrote = SetVariableOnTarget(object, kMark, kNoArrayIndex, &mark);
        }
        std::set<int> marked;
        std::set<int> expected;
        for (CInstance* instance : m_made) {
            ScriptValue out;
            SetUnset(&out);
            if (GetVariableDirect(instance, kMark, kNoArrayIndex, &out) && out.real == static_cast<double>(m_round))
                marked.insert(Tag(instance));
        }
        for (CInstance* instance : selected)
            expected.insert(Tag(instance));
        EXPECT_EQ(marked, expected) << "obj.var write";
        EXPECT_EQ(wrote, !selected.empty()) << "obj.var write's answer";
    }

    int m_round = 0;
};

struct Situation {
    const char* name;
    std::function<void(WaitingAnswers&, const Kinds&)> make;
};

TEST_F(WaitingAnswers, EveryWalkOverAnObjectAnswersAsThePlainWalkWhileInstancesWait)
{
    const std::vector<Situation> situations = {
        {"nothing waits", [](WaitingAnswers&, const Kinds&) {}},
        {"brought back",
         [](WaitingAnswers& t, const Kinds&) {
             for (int tag : {4, 15, 1, 17, 7, 10, 19, 3})
                 Wake(t.At(tag));
         }},
        {"brought back twice and put to sleep again",
         [](WaitingAnswers& t, const Kinds&) {
             Wake(t.At(4));
             Sleep(t.At(4));
             Wake(t.At(4));
             Wake(t.At(1));
             Sleep(t.At(1));
             Sleep(t.At(0));
         }},
        {"changed into and out of the object",
         [](WaitingAnswers& t, const Kinds& k) {
             Change(t.At(9), k.coin);
             Change(t.At(2), k.rock);
             Change(t.At(14), k.gold);
             Change(t.At(6), k.grass);
         }},
        {"brought back, asked about, then changed",
         [](WaitingAnswers& t, const Kinds& k) {
             for (int tag : {10, 3, 11, 15, 4, 7})
                 Wake(t.At(tag));
             IteratorWalk(k.rock->objectIndex); // the waiting entries are filed by object now
             Change(t.At(10), k.coin); // a rock filed as a rock, a coin now
             Change(t.At(3), k.rock);  // a coin filed as a coin, a rock now
             Change(t.At(15), k.gold);
             Change(t.At(7), k.coin); // a gold into its parent
         }},
        {"changed, then brought back",
         [](WaitingAnswers& t, const Kinds& k) {
             Change(t.At(0), k.rock);
             Sleep(t.At(0));
             Wake(t.At(0));
             Change(t.At(12), k.coin);
             Wake(t.At(11));
             IteratorWalk(k.coin->objectIndex);
             Change(t.At(11), k.coin);
             Change(t.At(11), k.rock);
             Change(t.At(11), k.coin);
         }},
        {"destroyed while waiting",
         [](WaitingAnswers& t, const Kinds& k) {
             Wake(t.At(1));
             Wake(t.At(3));
             Change(t.At(9), k.coin);
             Call("instance_destroy", {double(t.At(1)->id)});
             Call("instance_destroy", {double(t.At(9)->id)});
         }},
        {"a parent set while changed instances wait",
         [](WaitingAnswers& t, const Kinds& k) {
             Wake(t.At(10));
             Change(t.At(13 + 1), k.rock);
             Object_SetParent(k.rock->objectIndex, k.coin->objectIndex);
         }},
    };
    for (const Situation& situation : situations) {
        Clear();
        const Kinds kinds = MakeKinds();
        Settle(kinds);
        situation.make(*this, kinds);
        for (const CObjectType* type : {kinds.coin, kinds.gold, kinds.rock, kinds.grass})
            CheckAnswers(type->objectIndex, situation.name);
    }
}

// The walk's events change the lists under it: an instance changed into the object
// or out of it while it waits, one brought back, one put to sleep again. The walk takes
// what a walk of the lists by position takes, step by step.
TEST_F(WaitingAnswers, AWalkWhoseEventsChangeTheWaitingListsTakesWhatThePlainWalkTakes)
{
    struct Body {
        const char* name;
        std::function<void(WaitingAnswers&, const Kinds&, int tag)> run;
    };
    const std::vector<Body> bodies = {
        {"changes a waiting rock into a coin",
         [](WaitingAnswers& t, const Kinds& k, int tag) {
             if (tag == 1)
                 Change(t.At(10), k.coin);
         }},
        {"changes a waiting coin into a rock",
         [](WaitingAnswers& t, const Kinds& k, int tag) {
             if (tag == 1)
                 Change(t.At(4), k.rock);
         }},
        {"changes a rock into a coin and back, and again",
         [](WaitingAnswers& t, const Kinds& k, int tag) {
             if (tag == 1) {
                 Change(t.At(10), k.coin);
                 Change(t.At(10), k.rock);
             }
             if (tag == 3)
                 Change(t.At(10), k.coin);
         }},
        {"brings back a coin and a rock, puts a coin to sleep",
         [](WaitingAnswers& t, const Kinds&, int tag) {
             if (tag == 1) {
                 Wake(t.At(0));
                 Sleep(t.At(0));
                 Wake(t.At(11));
                 Sleep(t.At(4));
             }
             if (tag == 3)
                 Wake(t.At(0));
         }},
        {"changes grass brought back earlier into coins",
         [](WaitingAnswers& t, const Kinds& k, int tag) {
             if (tag == 1)
                 Change(t.At(17), k.coin);
             if (tag == 17)
                 Change(t.At(15), k.coin);
         }},
    };
    // Every coin waits (brought back), with grass and rocks between them.
    const auto make = [&](const Kinds& kinds) {
        Settle(kinds);
        for (int tag : {0, 2, 5})
            Sleep(At(tag));
        UpdateActiveLists();
        for (int tag : {15, 1, 10, 3, 17, 11, 4, 19, 5})
            Wake(At(tag));
    };
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.name);
        std::vector<int> destroyed;
        const auto defineDestroy = [&](const Kinds& kinds) {
            Define(kinds.coin, kEventDestroy, 0, [&, kinds](CInstance* self, CInstance*) {
                destroyed.push_back(Tag(self));
                body.run(*this, kinds, Tag(self));
            });
        };

        Clear();
        Kinds kinds = MakeKinds();
        make(kinds);
        defineDestroy(kinds);
        Call("instance_destroy", {double(kinds.coin->objectIndex)});
        const std::vector<int> walked = destroyed;

        // The twin world, walked by position over the lists as they stand at each step.
        destroyed.clear();
        Clear();
        kinds = MakeKinds();
        make(kinds);
        defineDestroy(kinds);
        const int32_t coin = kinds.coin->objectIndex;
        std::set<CInstance*> taken;
        const auto take = [&](CInstance* instance) {
            if (instance->objectIndex != coin || !taken.insert(instance).second || !Live(instance))
                return;
            Call("instance_destroy", {double(instance->id)});
        };
        std::vector<CInstance*> listed;
        for (auto* node = kinds.coin->allInstances.Head(); node; node = node->next)
            listed.push_back(node->element);
        for (CInstance* instance : listed)
            take(instance);
        for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i)
            take(ChangedInstancesList.At(i));
        for (int32_t i = 0; i < ActivationChangeList.Count(); ++i)
            take(ActivationChangeList.At(i));
        EXPECT_EQ(walked, destroyed);
        EXPECT_FALSE(walked.empty());
    }
}

// A culling game: thousands of other instances wait each step. A walk, a with, a read
// or a write of obj.var about an object steps over that object's waiting entries, not
// over the whole lists.
TEST_F(WaitingObjectWalk, WalksOverAnObjectStepOverItsOwnWaitingEntriesOnly)
{
    CObjectType* coin = NewType();
    CObjectType* grass = NewType();
    CObjectType* weed = NewType();
    CObjectType* none = NewType();
    constexpr int kGrass = 3000;
    for (int i = 0; i < kGrass; ++i)
        Put(grass);
    CInstance* first = Put(coin);
    CInstance* second = Put(coin);
    Call("instance_deactivate_object", {double(grass->objectIndex)});
    Sleep(first);
    Sleep(second);
    UpdateActiveLists();
    Call("instance_activate_object", {double(grass->objectIndex)});
    Wake(first);
    Wake(second);
    for (int i = 0; i < 500; ++i)
        Change(m_made[static_cast<size_t>(i)], weed);
    ASSERT_GE(ActivationChangeList.Count(), kGrass);
    ASSERT_EQ(ChangedInstancesList.Count(), 500);
    const int32_t waiting = ActivationChangeList.Count() + ChangedInstancesList.Count();

    const double n = none->objectIndex;
    ScriptValue one;
    SetReal(&one, 1.0);
    IteratorWalk(coin->objectIndex); // the filing, once
    const int64_t before = ListScanSteps;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(IteratorWalk(coin->objectIndex).size(), 2u);
        EXPECT_EQ(WithVisits(coin->objectIndex).size(), 2u);
        ScriptValue read;
        SetUnset(&read);
        EXPECT_TRUE(GetVariableOnTarget(coin->objectIndex, kTag, kNoArrayIndex, &read));
        EXPECT_TRUE(SetVariableOnTarget(coin->objectIndex, kMark, kNoArrayIndex, &one));
        Call("instance_destroy", {n});
        Call("instance_deactivate_object", {n});
    }
    const int64_t steps = ListScanSteps - before;
    EXPECT_LT(steps, int64_t{waiting}) << "steps over " << waiting << " waiting entries for " << 6 * kRounds
                                      << " walks";
    EXPECT_EQ(Tags(IteratorWalk(coin->objectIndex)), (std::vector<int>{kGrass, kGrass + 1}));
}

// An object of which thousands were brought back this step, asked about again and
// again: its waiting instances are gathered once, not for each question, while the
// lists stand; a change of the lists gathers them again.
TEST_F(WaitingObjectWalk, ARepeatedQuestionGathersItsObjectsWaitingInstancesOnce)
{
    CObjectType* coin = NewType();
    CObjectType* grass = NewType();
    constexpr int kCoins = 2000;
    for (int i = 0; i < kCoins; ++i)
        Put(coin);
    CInstance* blade = Put(grass);
    Call("instance_deactivate_object", {double(coin->objectIndex)});
    UpdateActiveLists();
    Call("instance_activate_object", {double(coin->objectIndex)});
    ASSERT_EQ(ActivationChangeList.Count(), kCoins);

    const double c = coin->objectIndex;
    const auto number = [c] {
        const ScriptValue answer = worldtest::CallBuiltin("instance_number", nullptr, {c});
        return ValueToReal(&answer);
    };
    const uint64_t before = CollisionPendingSteps;
    for (int round = 0; round < 40; ++round)
        EXPECT_EQ(number(), kCoins);
    const uint64_t asked = CollisionPendingSteps - before;
    // The filing and the gathering, once each.
    EXPECT_LE(asked, 2u * kCoins + 40u) << "steps over " << kCoins << " waiting coins for 40 questions";

    // A change of the lists: the next question gathers them again, with the change.
    Sleep(blade);
    Sleep(m_made[7]);
    EXPECT_EQ(number(), kCoins - 1);
    Wake(m_made[7]);
    EXPECT_EQ(number(), kCoins);
}

// A culling game that brings a few more back between its questions (an instance's
// step activates its neighbours, then asks): each question goes on from the gathering
// it kept, with the new entries in place, rather than gathering and sorting again.
TEST_F(WaitingObjectWalk, AQuestionAfterMoreAreBroughtBackGoesOnFromTheKeptGathering)
{
    CObjectType* coin = NewType();
    CObjectType* grass = NewType();
    constexpr int kCoins = 2000;
    constexpr int kLate = 40;
    for (int i = 0; i < kCoins + kLate; ++i)
        Put(coin);
    std::vector<CInstance*> blades;
    for (int i = 0; i < kLate; ++i)
        blades.push_back(Put(grass));
    CInstance* changed = Put(grass);
    Call("instance_deactivate_object", {double(coin->objectIndex)});
    Call("instance_deactivate_object", {double(grass->objectIndex)});
    UpdateActiveLists();
    Change(changed, coin);
    for (int i = 0; i < kCoins; ++i)
        Wake(m_made[static_cast<size_t>(i)]);

    const double c = coin->objectIndex;
    const auto number = [c] {
        const ScriptValue answer = worldtest::CallBuiltin("instance_number", nullptr, {c});
        return static_cast<int>(ValueToReal(&answer));
    };
    ASSERT_EQ(number(), kCoins); // the gathering, once
    const uint64_t before = CollisionPendingSteps;
    for (int i = 0; i < kLate; ++i) {
        CInstance* late = m_made[static_cast<size_t>(kCoins + i)];
        Wake(late);
        Wake(blades[static_cast<size_t>(i)]);
        if (i == 0)
            Wake(changed); // taken from the object-change list, once
        if (i % 2 == 1) {
            // Listed again, in what was read before and in what is read now: each
            // still taken at its first place.
            CInstance* early = m_made[static_cast<size_t>(i * 37)];
            Sleep(early);
            Wake(early);
            Sleep(late);
            Wake(late);
        }
        EXPECT_EQ(number(), kCoins + 2 + i);
    }
    const uint64_t asked = CollisionPendingSteps - before;
    EXPECT_LE(asked, 16u * kLate) << "steps over " << kCoins << " waiting coins for " << kLate << " questions";

    // In with()'s order, each once: the one changed into the object, then the rest
    // by their places in the activation list.
    std::vector<int> expected{Tag(changed)};
    for (int i = 0; i < kCoins + kLate; ++i)
        expected.push_back(i);
    std::vector<int> taken;
    Command_ForEachSelected(coin->objectIndex, [&](CInstance* instance) {
        taken.push_back(Tag(instance));
        return true;
    });
    EXPECT_EQ(taken, expected);
}

// A step that puts the room to sleep and brings it back again and again (a culling
// game toggling everything before it culls): each instance is listed once, at its first
// change, so a question after K toggles steps over the room's entries rather than K
// times them, and the answers and the activation update are those of one toggle.
TEST_F(WaitingObjectWalk, ARoomToggledAgainAndAgainInAStepListsEachInstanceOnce)
{
    constexpr int kCoins = 60;
    constexpr int kGrass = 240;
    constexpr int kRoom = kCoins + kGrass;
    for (const int toggles : {1, 2, 9}) {
        SCOPED_TRACE(std::to_string(toggles) + " toggles");
        Clear();
        CObjectType* coin = NewType();
        CObjectType* grass = NewType();
        for (int i = 0; i < kCoins; ++i)
            Put(coin);
        for (int i = 0; i < kGrass; ++i)
            Put(grass);
        std::vector<int> before;
        for (CInstance* instance = m_room.active.first; instance; instance = instance->next)
            before.push_back(Tag(instance));
        Call("instance_deactivate_all", {0.0});
        UpdateActiveLists();
        // Brought back before the toggles: their places lead.
        Wake(m_made[7]);
        Wake(m_made[3]);
        for (int t = 0; t < toggles; ++t) {
            Call("instance_deactivate_all", {0.0});
            Call("instance_activate_all", {});
        }
        EXPECT_EQ(ActivationChangeList.Count(), kRoom);

        std::vector<int> coins{7, 3};
        for (int i = 0; i < kCoins; ++i) {
            if (i != 3 && i != 7)
                coins.push_back(i);
        }
        const double c = coin->objectIndex;
        const int64_t steps = ListScanSteps;
        EXPECT_EQ(Tags(IteratorWalk(coin->objectIndex)), coins);
        const ScriptValue number = worldtest::CallBuiltin("instance_number", nullptr, {c});
        EXPECT_EQ(ValueToReal(&number), kCoins);
        ScriptValue read;
        SetUnset(&read);
        EXPECT_TRUE(GetVariableOnTarget(coin->objectIndex, kTag, kNoArrayIndex, &read));
        EXPECT_EQ(read.real, 7.0);
        EXPECT_LT(ListScanSteps - steps, int64_t{4 * kRoom}) << "steps over a room of " << kRoom;

        // All brought back at one depth: the room's list as it stood before the step.
        UpdateActiveLists();
        std::vector<int> after;
        for (CInstance* instance = m_room.active.first; instance; instance = instance->next)
            after.push_back(Tag(instance));
        EXPECT_EQ(after, before);
        EXPECT_EQ(m_room.inactive.count, 0);
    }
}

// Instances put to sleep and brought back in different orders within one step: a with
// over their object visits each at its latest change, the instance walk and obj.var take
// each at its first, whatever the list keeps of the repeats. The oracle is the order of
// the changes the step made.
TEST_F(WaitingObjectWalk, ToggledAgainInAnotherOrderWithTakesTheLatestChangeAndTheWalkTheFirst)
{
    struct Toggle {
        int tag;
        bool sleep;
    };
    const std::vector<std::vector<Toggle>> steps = {
        {{0, true}, {1, true}, {1, false}, {0, false}},
        {{0, true}, {1, true}, {2, true}, {2, false}, {0, false}, {1, false}},
        {{2, true}, {2, false}, {0, true}, {0, false}, {2, true}, {2, false}, {1, true}},
        {{1, true}, {0, true}, {0, false}, {1, false}, {1, true}, {0, true}, {0, false}, {1, false}},
    };
    for (size_t row = 0; row < steps.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        Clear();
        CObjectType* coin = NewType();
        for (int i = 0; i < 3; ++i)
            Put(coin);
        UpdateActiveLists();
        std::vector<CInstance*> changes;
        for (const Toggle& toggle : steps[row]) {
            CInstance* instance = m_made[static_cast<size_t>(toggle.tag)];
            if (toggle.sleep)
                Sleep(instance);
            else
                Wake(instance);
            changes.push_back(instance);
        }
        std::vector<CInstance*> entries;
        for (auto* node = coin->allInstances.Head(); node; node = node->next)
            entries.push_back(node->element);
        entries.insert(entries.end(), changes.begin(), changes.end());

        EXPECT_EQ(Tags(IteratorWalk(coin->objectIndex)), Tags(Once(entries, false))) << "the instance walk";
        std::vector<CInstance*> visits = LiveOnly(Once(LiveOnly(entries), true));
        std::reverse(visits.begin(), visits.end());
        EXPECT_EQ(Tags(WithVisits(coin->objectIndex)), Tags(visits)) << "with";
        const std::vector<CInstance*> live = LiveOnly(Once(entries, false));
        ScriptValue read;
        SetUnset(&read);
        EXPECT_EQ(GetVariableOnTarget(coin->objectIndex, kTag, kNoArrayIndex, &read), !live.empty());
        if (!live.empty()) {
            EXPECT_EQ(read.real, Tag(live.front())) << "obj.var read";
        }
    }
}

// A read of obj.var takes the first live instance: with thousands of the object's own
// brought back it stops there rather than gathering them all, and a child's entry
// listed earlier is still the one read.
TEST_F(WaitingObjectWalk, AReadOfObjVarStopsAtTheFirstLiveWaitingInstance)
{
    CObjectType* coin = NewType();
    CObjectType* gold = NewType(coin);
    constexpr int kCoins = 2000;
    for (int i = 0; i < kCoins; ++i)
        Put(coin);
    CInstance* child = Put(gold);
    Call("instance_deactivate_object", {double(coin->objectIndex)});
    UpdateActiveLists();
    Wake(child);
    Wake(m_made[5]);
    Sleep(m_made[5]);
    Call("instance_activate_object", {double(coin->objectIndex)});
    Sleep(m_made[0]);
    ASSERT_GT(ActivationChangeList.Count(), kCoins);

    const auto read = [](int32_t object) {
        ScriptValue out;
        SetUnset(&out);
        EXPECT_TRUE(GetVariableOnTarget(object, kTag, kNoArrayIndex, &out));
        return static_cast<int>(out.real);
    };
    // The scan's answer: the first live entry that selects as the object.
    const auto scanned = [](int32_t object) {
        for (int32_t i = 0; i < ActivationChangeList.Count(); ++i) {
            CInstance* instance = ActivationChangeList.At(i);
            if (Live(instance) && Selects(instance, object))
                return Tag(instance);
        }
        return -1;
    };
    const auto reads = [&](const char* when, int expected) {
        EXPECT_EQ(read(coin->objectIndex), expected) << when;
        EXPECT_EQ(read(gold->objectIndex), Tag(child)) << when;
        const int64_t before = ListScanSteps;
        for (int round = 0; round < 40; ++round)
            EXPECT_EQ(read(coin->objectIndex), expected) << when;
        EXPECT_LT(ListScanSteps - before, int64_t{kCoins}) << "steps for 40 reads " << when;
    };
    ASSERT_EQ(scanned(coin->objectIndex), Tag(child));
    reads("with the child listed first", Tag(child));
    Sleep(child);
    ASSERT_EQ(scanned(coin->objectIndex), 5);
    EXPECT_EQ(read(coin->objectIndex), 5);
    Wake(child);
    Sleep(m_made[5]);
    reads("with the child listed first again", Tag(child));
}

} // namespace waitwalktest
