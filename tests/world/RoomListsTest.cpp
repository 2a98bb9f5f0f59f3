// The room's active list filed by depth through creations, activations and object
// changes: the order the search from the tail gives (a table by hand, and an oracle
// of that search kept here over random runs of filings, unlinks and appends into two
// lists), and the list work of many creations, activations, destroys while
// activations wait and object changes, growing with their count rather than with
// its square (nodes visited, counted in the sanitized build).
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "RoomInstances.h"
#include "WorldTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace roomliststest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Entry {
    CInstance* instance;
    float sortDepth;
};
using Model = std::vector<Entry>;

// The filing every change must give: after the last node whose sort depth is not
// above the depth, searched from the tail.
void TailInsert(Model& list, CInstance* instance)
{
    size_t at = list.size();
    while (at > 0 && list[at - 1].sortDepth > instance->depth)
        --at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Entry{instance, instance->depth});
}

void Erase(Model& list, CInstance* instance)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.instance == instance; }),
               list.end());
}

bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

float DrawDepth(std::mt19937& rng)
{
    static const float values[] = {-2, -1, -0.0f, 0, 1, 1, 2, 3, 3, 5, kNaN, kInf, -kInf};
    const float v = values[rng() % std::size(values)];
    if ((std::isnan(v) || std::isinf(v)) && rng() % 4 != 0)
        return static_cast<float>(rng() % 7) - 3;
    return v;
}

class RoomListsTest : public worldtest::EventScene {
protected:
    void TearDown() override
    {
        DeferredLists_Clear();
        ActivationChangeList.Clear();
        EventScene::TearDown();
    }

    static Model Snapshot(const InstanceList& list)
    {
        Model model;
        for (CInstance* in = list.first; in; in = in->next)
            model.push_back(Entry{in, in->sortDepth});
        return model;
    }

    // Order, sort depths, back links and count against the model.
    static void ExpectList(const InstanceList& list, const Model& expected, const std::string& what)
    {
        const Model actual = Snapshot(list);
        ASSERT_EQ(actual.size(), expected.size()) << what;
        EXPECT_EQ(list.count, static_cast<int32_t>(expected.size())) << what;
        for (size_t i = 0; i < actual.size(); ++i) {
            ASSERT_EQ(actual[i].instance, expected[i].instance) << what << " at " << i;
            EXPECT_TRUE(SameFloat(actual[i].sortDepth, expected[i].sortDepth)) << what << " at " << i;
        }
        size_t back = actual.size();
        for (const CInstance* in = list.last; in; in = in->prev)
            ASSERT_TRUE(back > 0 && actual[--back].instance == in) << what << ": back links";
        EXPECT_EQ(back, size_t{0}) << what;
    }

    static std::vector<int32_t> Ids(const InstanceList& list)
    {
        std::vector<int32_t> ids;
        for (CInstance* in = list.first; in; in = in->next)
            ids.push_back(in->id);
        return ids;
    }

    // Deactivates or brings back, as the built-ins do.
    static void SetActivation(CInstance* in, bool deactivated)
    {
        ActivationChangeList.Append(in);
        in->SetDeactivated(deactivated);
    }

    // n instances of object 0 filed at random depths, as a top-down game's are.
    std::vector<CInstance*> Crowd(int32_t n, std::mt19937& rng)
    {
        std::vector<CInstance*> made;
        for (int32_t i = 0; i < n; ++i) {
            CInstance* in = Make(0, static_cast<float>(rng() % 4096), 0);
            in->depth = -in->y;
            InstanceDepthList_Insert(&m_room.active, in);
            made.push_back(in);
        }
        return made;
    }

    void Clear(std::vector<CInstance*>& crowd)
    {
        for (CInstance* in : crowd) {
            InstanceList_Remove((in->instanceFlags & kInstanceListedInactive) ? &m_room.inactive : &m_room.active,
                                in);
            Destroy(in);
        }
        crowd.clear();
        m_room = RoomInstanceLists{};
    }

#ifdef ENGINE_ASAN
    // The nodes visited by a step in which each of n instances does something once,
    // at two sizes a tenth apart: about ten times the work when it grows with n, a
    // hundred when with its square. The set-up is not counted.
    template <class Prepare, class Step>
    double GrowthOverTenfold(Prepare prepare, Step step, int32_t small)
    {
        int64_t steps[2] = {};
        for (int s = 0; s < 2; ++s) {
            std::mt19937 rng(1);
            const int32_t n = s == 0 ? small : small * 10;
            std::vector<CInstance*> crowd = prepare(n, rng);
            ListScanSteps = 0;
            step(crowd, rng);
            steps[s] = ListScanSteps;
            Clear(crowd);
        }
        return static_cast<double>(steps[1]) / static_cast<double>(std::max<int64_t>(steps[0], 1));
    }
#endif
};

// Equal depths file after each other, a NaN sort depth stops every search, a NaN
// depth files at the tail, and the infinities file as numbers.
TEST_F(RoomListsTest, FilingByHandTable)
{
    const struct {
        const char* name;
        float depth;
    } filed[] = {{"a", 0}, {"b", 0}, {"c", -1}, {"d", 5}, {"e", kNaN}, {"f", 3}, {"g", kInf}, {"h", -kInf}, {"i", 0}};
    std::map<CInstance*, std::string> names;
    for (const auto& f : filed) {
        CInstance* in = Make(0, 0, 0);
        in->depth = f.depth;
        InstanceDepthList_Insert(&m_room.active, in);
        names[in] = f.name;
    }
    std::string order;
    for (CInstance* in = m_room.active.first; in; in = in->next)
        order += names[in];
    EXPECT_EQ(order, "cabdehifg");
    EXPECT_EQ(m_room.active.count, 9);
}

// Filings, unlinks (of floors and of others) and appends in random runs over two
// lists in turn, each change checked against the search from the tail.
TEST_F(RoomListsTest, FilingMatchesTheTailSearchThroughEveryChange)
{
    std::mt19937 rng(160);
    std::vector<CInstance*> pool;
    for (int i = 0; i < 96; ++i)
        pool.push_back(MakeLoose(0, 0, 0, 0, false));
    for (int trial = 0; trial < 400; ++trial) {
        InstanceList lists[2];
        Model models[2];
        std::vector<CInstance*> free = pool;
        std::shuffle(free.begin(), free.end(), rng);
        // Long runs into one list, so that filings in a row meet.
        const int ops = 40 + static_cast<int>(rng() % 200);
        int which = 0;
        for (int op = 0; op < ops; ++op) {
            if (rng() % 16 == 0)
                which = 1 - which;
            InstanceList& list = lists[which];
            Model& model = models[which];
            const int kind = static_cast<int>(rng() % 10);
            if ((kind < 6 || model.empty()) && !free.empty()) {
                CInstance* in = free.back();
                free.pop_back();
                in->depth = trial % 3 == 0 ? -static_cast<float>(op) : DrawDepth(rng);
                InstanceDepthList_Insert(&list, in);
                TailInsert(model, in);
            } else if (kind < 9 && !model.empty()) {
                CInstance* in = model[rng() % model.size()].instance;
                InstanceList_Remove(&list, in);
                Erase(model, in);
                free.push_back(in);
            } else if (!free.empty()) {
                // Appended out of order, its sort depth as it comes.
                CInstance* in = free.back();
                free.pop_back();
                in->sortDepth = DrawDepth(rng);
                InstanceList_Append(&list, in);
                model.push_back(Entry{in, in->sortDepth});
            }
            ExpectList(list, model, "trial " + std::to_string(trial) + " op " + std::to_string(op));
            if (HasFailure())
                return;
        }
        for (CInstance* in : pool)
            in->prev = in->next = nullptr;
    }
}

// Deactivations and activations through the update: which instance is where after
// each, against the update's rule (the brought back filed in the deactivated list's
// order, then the deactivated appended in the active list's order).
TEST_F(RoomListsTest, ActivationsKeepTheListsOrder)
{
    AddNamedType(0, "oThing");
    std::mt19937 rng(55);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<CInstance*> all;
        const int32_t n = 1 + static_cast<int32_t>(rng() % 40);
        for (int32_t i = 0; i < n; ++i) {
            CInstance* in = Make(0, 0, 0);
            in->depth = DrawDepth(rng);
            InstanceDepthList_Insert(&m_room.active, in);
            all.push_back(in);
        }
        Model active = Snapshot(m_room.active);
        Model inactive;
        for (int round = 0; round < 6; ++round) {
            // Changes, some undone within the step, some twice; depths written meanwhile.
            const int changes = static_cast<int>(rng() % 30);
            for (int c = 0; c < changes; ++c) {
                CInstance* in = all[rng() % all.size()];
                SetActivation(in, rng() % 2 == 0);
                if (rng() % 4 == 0)
                    in->depth = DrawDepth(rng);
            }
            for (const Entry& e : Model(inactive)) {
                if (!e.instance->IsDeactivated()) {
                    Erase(inactive, e.instance);
                    TailInsert(active, e.instance);
                }
            }
            for (const Entry& e : Model(active)) {
                if (e.instance->IsDeactivated()) {
                    Erase(active, e.instance);
                    inactive.push_back(e);
                }
            }
            RoomLists_UpdateActive(&m_room);
            ActivationChangeList.Clear();
            const std::string what = "trial " + std::to_string(trial) + " round " + std::to_string(round);
            ExpectList(m_room.active, active, what + " active");
            ASSERT_EQ(Snapshot(m_room.inactive).size(), inactive.size()) << what;
            for (size_t i = 0; i < inactive.size(); ++i)
                ASSERT_EQ(Snapshot(m_room.inactive)[i].instance, inactive[i].instance) << what << " inactive " << i;
            for (CInstance* in : all)
                EXPECT_EQ((in->instanceFlags & kInstanceListedInactive) != 0, in->IsDeactivated()) << what;
            if (HasFailure())
                return;
        }
        Clear(all);
    }
}

// Hand-worked cases of the update's rule: the brought back filed by depth in the
// deactivated list's order, then the deactivated appended in the active list's order
// (not in the order of the calls), with their objects' lists in the same order. Five
// instances of oThing: a, b, c at depth 5, d at 1, e at 9, so the active list starts
// d a b c e. "there" is another room's list holding p and q (depth 0), its changes made
// while this room is current and settled once it is.
TEST_F(RoomListsTest, ActivationUpdatesByHandTable)
{
    AddNamedType(0, "oThing");
    AddNamedType(1, "oOther");
    Format2Game = true;
    struct Scene {
        std::map<char, CInstance*> in;
        RoomInstanceLists there;
    };
    struct Case {
        const char* name;
        std::function<void(Scene&, std::function<void(char, bool)>)> steps;
        const char* expected; // active | deactivated | oThing | oOther | there active | there deactivated
    };
    const auto update = [] { UpdateActiveLists(); };
    const Case cases[] = {
        {"deactivated in the opposite order to the list's",
         [&](Scene&, auto set) { set('c', true); set('a', true); update(); },
         "dbe|ac|bde||pq|"},
        {"brought back in the deactivated list's order",
         [&](Scene&, auto set) {
             set('c', true); set('a', true); update();
             set('c', false); set('a', false); update();
         },
         "dbace||bdeac||pq|"},
        {"mixed in one step, one changed twice, one changed and changed back",
         [&](Scene&, auto set) {
             set('e', true); set('b', true); update();
             set('b', false); set('d', true); set('c', true); set('d', true); set('a', true); set('a', false);
             update();
         },
         "ab|edc|ab||pq|"},
        {"deactivated then destroyed in the step",
         [&](Scene& s, auto set) {
             set('a', true); set('c', true);
             InstanceList_Remove(&m_room.active, s.in['a']);
             Destroy(s.in['a']);
             s.in.erase('a');
             update();
         },
         "dbe|c|bde||pq|"},
        {"brought back then changed object",
         [&](Scene& s, auto set) {
             set('a', true); set('b', true); update();
             set('b', false); s.in['b']->ChangeObject(1); set('a', false); update();
         },
         "dcabe||cdea|b|pq|"},
        {"another room's change settled when that room is current",
         [&](Scene& s, auto set) {
             set('q', true); set('p', true); update();
             CurrentRoomInstances = &s.there;
             set('a', true); // a is in the first room: the walk of this one passes it by
             update();
         },
         "dabce||abcde|||pq"},
    };
    for (const Case& c : cases) {
        Scene scene;
        const std::pair<char, float> made[] = {{'a', 5}, {'b', 5}, {'c', 5}, {'d', 1}, {'e', 9}};
        for (const auto& [name, depth] : made) {
            CInstance* in = Make(0, 0, 0);
            in->depth = depth;
            InstanceDepthList_Insert(&m_room.active, in);
            scene.in[name] = in;
        }
        for (char name : {'p', 'q'}) {
            CInstance* in = Make(0, 0, 0);
            InstanceDepthList_Insert(&scene.there.active, in);
            in->objectType->RemoveInstance(in); // parked: in no object's list
            scene.in[name] = in;
        }
        const auto set = [&](char name, bool deactivated) { SetActivation(scene.in[name], deactivated); };
        c.steps(scene, set);
        std::map<const CInstance*, char> names;
        for (const auto& [name, in] : scene.in)
            names[in] = name;
        const auto listed = [&](const InstanceList& list) {
            std::string text;
            for (const CInstance* in = list.first; in; in = in->next)
                text += names.count(in) ? names[in] : '?';
            return text;
        };
        const auto own = [&](int32_t object) {
            std::string text;
            for (auto* node = ObjectType_Find(object)->ownInstances.Head(); node; node = node->next)
                text += node->element && names.count(node->element) ? names[node->element] : '?';
            return text;
        };
        const std::string actual = listed(m_room.active) + "|" + listed(m_room.inactive) + "|" + own(0) + "|" +
                                   own(1) + "|" + listed(scene.there.active) + "|" + listed(scene.there.inactive);
        EXPECT_EQ(actual, c.expected) << c.name;
        CurrentRoomInstances = &m_room;
        for (const auto& [name, in] : scene.in) {
            if (in->listedIn)
                InstanceList_Remove(const_cast<InstanceList*>(in->listedIn), in);
            Destroy(in);
        }
        m_room = RoomInstanceLists{};
        DeferredLists_Clear();
        ActivationChangeList.Clear();
    }
}

// A version-2 game's object changes file each changed instance again on its own, in
// the order of the changes.
TEST_F(RoomListsTest, ObjectChangesRefileInTheirOrder)
{
    AddNamedType(0, "oThing");
    AddNamedType(1, "oOther");
    Format2Game = true;
    std::mt19937 rng(3);
    for (int trial = 0; trial < 100; ++trial) {
        std::vector<CInstance*> all;
        const int32_t n = 1 + static_cast<int32_t>(rng() % 30);
        for (int32_t i = 0; i < n; ++i) {
            CInstance* in = Make(0, 0, 0);
            in->depth = DrawDepth(rng);
            InstanceDepthList_Insert(&m_room.active, in);
            all.push_back(in);
        }
        // One deactivated, listed away at an earlier update.
        SetActivation(all[0], true);
        UpdateActiveLists();
        Model expected = Snapshot(m_room.active);
        for (int32_t c = static_cast<int32_t>(rng() % 12); c > 0; --c) {
            CInstance* in = all[rng() % all.size()];
            in->depth = DrawDepth(rng);
            in->ChangeObject(1 - in->objectIndex);
        }
        for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i) {
            CInstance* in = ChangedInstancesList.At(i);
            if (in->IsDeactivated())
                continue;
            Erase(expected, in);
            TailInsert(expected, in);
        }
        UpdateActiveLists();
        ExpectList(m_room.active, expected, "trial " + std::to_string(trial));
        if (HasFailure())
            return;
        Clear(all);
    }
}

// An instance of another room's list reached by id (a duplicated room's copy keeps
// its original's id) whose depth or object changes: it stays in its own room's list,
// wherever it stands there, and the current room's list is left as it was.
TEST_F(RoomListsTest, ChangesToAnotherRoomsInstanceLeaveBothListsAlone)
{
    AddNamedType(0, "oThing");
    AddNamedType(1, "oOther");
    for (bool format2 : {false, true}) {
        for (int at = 0; at < 3; ++at) {
            Format2Game = format2;
            RoomInstanceLists other;
            std::vector<CInstance*> here;
            std::vector<CInstance*> there;
            for (int i = 0; i < 3; ++i) {
                here.push_back(Make(0, 0, 0));
                here.back()->depth = static_cast<float>(i);
                InstanceDepthList_Insert(&m_room.active, here.back());
                there.push_back(Make(0, 0, 0));
                there.back()->depth = static_cast<float>(i);
                InstanceDepthList_Insert(&other.active, there.back());
            }
            const Model hereBefore = Snapshot(m_room.active);
            Model thereAfter = Snapshot(other.active);
            CInstance* changed = there[static_cast<size_t>(at)];
            changed->depth = -5;
            if (format2) {
                changed->ChangeObject(1);
            } else {
                DepthChangeList.Append(changed);
            }
            UpdateActiveLists();
            const std::string what = std::string(format2 ? "object change" : "depth change") + " of node " +
                                     std::to_string(at);
            ExpectList(m_room.active, hereBefore, what + ": the current room");
            ExpectList(other.active, thereAfter, what + ": its own room");
            for (CInstance* in : there) {
                InstanceList_Remove(&other.active, in);
                Destroy(in);
            }
            Clear(here);
            if (HasFailure())
                return;
        }
    }
}

#ifdef ENGINE_ASAN
TEST_F(RoomListsTest, CreationsAtFallingAndRandomDepthsCostWorkInProportion)
{
    for (bool falling : {true, false}) {
        int64_t steps[2] = {};
        for (int s = 0; s < 2; ++s) {
            std::mt19937 rng(9);
            const int32_t n = s == 0 ? 300 : 3000;
            std::vector<CInstance*> made;
            ListScanSteps = 0;
            for (int32_t i = 0; i < n; ++i) {
                CInstance* in = Make(0, 0, 0);
                in->depth = falling ? -static_cast<float>(i) : static_cast<float>(rng() % 100000);
                InstanceDepthList_Insert(&m_room.active, in);
                made.push_back(in);
            }
            steps[s] = ListScanSteps;
            Clear(made);
        }
        EXPECT_LT(static_cast<double>(steps[1]) / static_cast<double>(std::max<int64_t>(steps[0], 1)), 20.0)
            << (falling ? "falling" : "random") << ": " << steps[0] << " then " << steps[1];
    }
}

TEST_F(RoomListsTest, ActivationsOfManyCostWorkInProportion)
{
    AddNamedType(0, "oThing");
    // Half the crowd out of view, the other half staying: brought back, each files
    // among those that stayed.
    const auto culled = [this](int32_t n, std::mt19937& rng) {
        std::vector<CInstance*> crowd = Crowd(n, rng);
        for (size_t i = 0; i < crowd.size(); i += 2)
            SetActivation(crowd[i], true);
        UpdateActiveLists();
        return crowd;
    };
    const double growth = GrowthOverTenfold(culled, [](std::vector<CInstance*>& crowd, std::mt19937&) {
        for (size_t i = 0; i < crowd.size(); i += 2)
            SetActivation(crowd[i], false);
        UpdateActiveLists();
    }, 300);
    EXPECT_LT(growth, 20.0);
}

TEST_F(RoomListsTest, DestroysWhileActivationsWaitCostNoWalk)
{
    AddNamedType(0, "oThing");
    const double growth = GrowthOverTenfold([this](int32_t n, std::mt19937& rng) { return Crowd(n, rng); },
                                            [this](std::vector<CInstance*>& crowd, std::mt19937&) {
        SetActivation(crowd[0], true);
        // The rest end while the deactivation waits, unlinked first as the sweep does.
        std::vector<CInstance*> kept{crowd[0]};
        for (size_t i = 1; i < crowd.size(); ++i) {
            InstanceList_Remove(&m_room.active, crowd[i]);
            Destroy(crowd[i]);
        }
        crowd = kept;
        UpdateActiveLists();
    }, 300);
    EXPECT_LT(growth, 20.0);
}

// A culling game: most of the room deactivated, a few instances crossing the edge of
// the view each step. The update's work follows the few, whatever the room's size.
TEST_F(RoomListsTest, UpdatesOfAFewAmongManyDeactivatedCostNoWalk)
{
    AddNamedType(0, "oThing");
    const auto culled = [this](int32_t n, std::mt19937& rng) {
        std::vector<CInstance*> crowd = Crowd(n, rng);
        for (size_t i = 10; i < crowd.size(); ++i)
            SetActivation(crowd[i], true);
        UpdateActiveLists();
        return crowd;
    };
    const double growth = GrowthOverTenfold(culled, [](std::vector<CInstance*>& crowd, std::mt19937&) {
        for (int step = 0; step < 20; ++step) {
            // Five come into view, five of those in view leave it.
            for (size_t i = 0; i < 5; ++i) {
                SetActivation(crowd[10 + static_cast<size_t>(step) * 5 + i], false);
                SetActivation(crowd[i + static_cast<size_t>(step % 2) * 5], true);
            }
            UpdateActiveLists();
            for (size_t i = 0; i < 5; ++i) {
                SetActivation(crowd[i + static_cast<size_t>(step % 2) * 5], false);
                SetActivation(crowd[10 + static_cast<size_t>(step) * 5 + i], true);
            }
            UpdateActiveLists();
        }
    }, 300);
    EXPECT_LT(growth, 3.0);
}

// The same with NaN depths in the room (0/0 in a depth formula): one staying in view,
// and one that left, so the list no longer rises by depth where it stood.
TEST_F(RoomListsTest, UpdatesOfAFewAmongManyWithNaNDepthsCostNoWalk)
{
    AddNamedType(0, "oThing");
    const auto culled = [this](int32_t n, std::mt19937& rng) {
        std::vector<CInstance*> crowd = Crowd(n / 2, rng);
        for (int32_t k = 0; k < 2; ++k) {
            CInstance* odd = Make(0, 0, 0);
            odd->depth = kNaN;
            InstanceDepthList_Insert(&m_room.active, odd);
            crowd.push_back(odd);
            for (CInstance* in : Crowd(n / 4, rng))
                crowd.push_back(in);
        }
        InstanceList_Remove(&m_room.active, crowd[static_cast<size_t>(n / 2)]);
        Destroy(crowd[static_cast<size_t>(n / 2)]);
        crowd.erase(crowd.begin() + n / 2);
        for (size_t i = 10; i < crowd.size(); ++i) {
            if (!std::isnan(crowd[i]->depth))
                SetActivation(crowd[i], true);
        }
        UpdateActiveLists();
        return crowd;
    };
    const double growth = GrowthOverTenfold(culled, [](std::vector<CInstance*>& crowd, std::mt19937&) {
        for (int step = 0; step < 20; ++step) {
            for (size_t i = 0; i < 5; ++i) {
                SetActivation(crowd[10 + static_cast<size_t>(step) * 5 + i], false);
                SetActivation(crowd[i + static_cast<size_t>(step % 2) * 5], true);
            }
            UpdateActiveLists();
            for (size_t i = 0; i < 5; ++i) {
                SetActivation(crowd[i + static_cast<size_t>(step % 2) * 5], false);
                SetActivation(crowd[10 + static_cast<size_t>(step) * 5 + i], true);
            }
            UpdateActiveLists();
        }
    }, 300);
    EXPECT_LT(growth, 3.0);
}

// The tail of a long run of equal depths destroyed, then an instance filed ahead of
// the run, again and again (a wave of enemies at one depth, shots made behind them).
TEST_F(RoomListsTest, FilingsAfterTheTailOfAnEqualRunGoesCostNoWalk)
{
    AddNamedType(0, "oThing");
    const auto run = [this](int32_t n, std::mt19937&) {
        std::vector<CInstance*> made;
        for (int32_t i = 0; i <= n; ++i) {
            CInstance* in = Make(0, 0, 0);
            in->depth = i == 0 ? 0.0f : 5.0f;
            InstanceDepthList_Insert(&m_room.active, in);
            made.push_back(in);
        }
        return made;
    };
    const double growth = GrowthOverTenfold(run, [this](std::vector<CInstance*>& made, std::mt19937&) {
        for (int round = 0; round < 100; ++round) {
            CInstance* tail = m_room.active.last;
            InstanceList_Remove(&m_room.active, tail);
            made.erase(std::find(made.begin(), made.end(), tail));
            Destroy(tail);
            CInstance* in = Make(0, 0, 0);
            in->depth = 3.0f;
            InstanceDepthList_Insert(&m_room.active, in);
            made.push_back(in);
        }
    }, 300);
    EXPECT_LT(growth, 3.0);
}

TEST_F(RoomListsTest, ObjectChangesOfEveryInstanceCostWorkInProportion)
{
    AddNamedType(0, "oThing");
    AddNamedType(1, "oOther");
    Format2Game = true;
    const double growth = GrowthOverTenfold([this](int32_t n, std::mt19937& rng) { return Crowd(n, rng); },
                                            [](std::vector<CInstance*>& crowd, std::mt19937&) {
        for (CInstance* in : crowd)
            in->ChangeObject(1);
        UpdateActiveLists();
    }, 300);
    EXPECT_LT(growth, 20.0);
}
#endif

} // namespace roomliststest

// ---- persistent instances carried into a room ----

#include "CompiledCode.h"
#include "FrameRenderer.h"
#include "MainLoop.h"
#include "RoomFlow.h"
#include "World.h"
#include "WorldHooks.h"
#include "data/DataTestSupport.h"

namespace roomliststest {

bool GoerAsked = false;
// The flow fixture: rm_start's goer asks for rm_keep (persistent, keeping 100002 of
// the persistent obj_keeper and 100003 of obj_plain) on its first Create; rm_third
// holds 100004 of obj_plain.
CompiledCodeEntry FlowCode[3] = {
    {"goer_create", {[](CInstance*, CInstance*) {
         if (!GoerAsked) {
             GoerAsked = true;
             PendingRoomChange = 1;
         }
     }}},
    {"log", {[](CInstance*, CInstance*) {}}},
    {"room_code", {[](CInstance*, CInstance*) {}}},
};

class CarriedTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GlobalTables_Init();
        Runner_ResetState();
        World_Install();
        GoerAsked = false;
        FrameRenderer = FrameRendererTable{};
        FrameRenderer.endFrame = [](bool) { return true; };
        FrameTick = FrameTickState{};
        FrameTick.sleepEnabled = false;
        m_compiled.code = FlowCode;
        m_compiled.codeCount = 3;
        CompiledCode_Install(&m_compiled);
        ASSERT_TRUE(Load(ReadBuiltFixture("world_flow.win")));
        Run_Start();
        ASSERT_EQ(CurrentRoomIndex, 1);
    }

    void TearDown() override
    {
        EndGame();
        CarriedInstances_Free();
        FreeAllInstances();
        Resources_FreeAll();
        World_Remove();
        FrameRenderer = FrameRendererTable{};
        WorldHooks = WorldHookTable{};
        Runner_Cleanup();
        GlobalTables_Free();
        GameDataTest::TearDown();
    }

    static void GoTo(int32_t room)
    {
        PendingRoomChange = room;
        Mainloop_Process();
        ASSERT_EQ(CurrentRoomIndex, room);
    }

    static std::vector<int32_t> ActiveIds()
    {
        std::vector<int32_t> ids;
        for (CInstance* in = Runner.currentRoom->instances.active.first; in; in = in->next)
            ids.push_back(in->id);
        return ids;
    }

    CompiledCodeDescriptor m_compiled{};
};

// Which instance is where after the room changes: carried ones absent from the room
// are filed as new ones (after the room's own at equal depth, in their order), one
// whose id the room holds takes that instance's place and object.
TEST_F(CarriedTest, CarriedInstancesAreFiledOrTakeTheRoomsOwn)
{
    CRoom* keep = Runner.currentRoom;
    std::vector<int32_t> keepers{100002};
    for (int i = 0; i < 3; ++i)
        keepers.push_back(RoomRun_CreateInstance(keep, 1.0f * i, 0.0f, 1)->id);
    // One carried as 100004, the id rm_third's own obj_plain holds.
    CInstance* twin = GetInstanceById(keepers[2]);
    InstanceById_Remove(twin);
    twin->id = 100004;
    InstanceById_Add(twin);
    keepers[2] = 100004;
    const int32_t plain = RoomRun_CreateInstance(keep, 0.0f, 9.0f, 2)->id;
    GoTo(2);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100004, keepers[0], keepers[1], keepers[3]}));
    EXPECT_EQ(GetInstanceById(100004)->objectIndex, 1) << "the room's own took the carried state";
    GoTo(1);
    EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100003, plain, 100004, keepers[0], keepers[1], keepers[3]}));
    for (int32_t id : ActiveIds())
        EXPECT_EQ(GetInstanceById(id)->id, id);
}

#ifdef ENGINE_ASAN
// Many carried into a room of many: one walk of the room for all of them, where a
// search for each took the room's length each.
TEST_F(CarriedTest, CarryingManyIntoAFullRoomCostsOneWalk)
{
    constexpr int kEach = 400;
    CRoom* keep = Runner.currentRoom;
    for (int i = 0; i < kEach; ++i) {
        RoomRun_CreateInstance(keep, 1.0f * i, 0.0f, 1);
        RoomRun_CreateInstance(keep, 1.0f * i, 9.0f, 2);
    }
    GoTo(2);
    ASSERT_EQ(ActiveIds().size(), size_t{kEach + 2});
    ListScanSteps = 0;
    GoTo(1);
    EXPECT_EQ(ActiveIds().size(), size_t{2 * kEach + 2});
    EXPECT_LT(ListScanSteps, 20 * kEach) << "steps through the room's lists";
}
#endif

} // namespace roomliststest
