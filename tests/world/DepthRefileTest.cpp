// Refiling by depth at the update of the active lists: the batch filing gives what
// filing one at a time gives (an oracle of that algorithm kept here), over random
// lists with unsorted neighbours, equal depths, NaN and deactivated instances; and
// the list work a step of many depth writes or object changes costs grows with the
// count, not with its square (nodes visited, counted in the sanitized build).
#include "DeferredLists.h"
#include "GlobalTables.h"
#include "InstanceVariables.h"
#include "VariableAccess.h"
#include "WorldTestSupport.h"
#include "core/ValueTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace depthrefiletest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Depths drawn from a few values so that ties are common, with the odd ones.
float DrawDepth(std::mt19937& rng)
{
    static const float values[] = {-2, -1, -0.0f, 0, 1, 1, 2, 3, 3, 5, kNaN, kInf, -kInf};
    std::uniform_int_distribution<size_t> pick(0, std::size(values) - 1);
    const float v = values[pick(rng)];
    // NaN and the infinities rarely, so most lists keep some order to find.
    if ((std::isnan(v) || std::isinf(v)) && rng() % 4 != 0)
        return static_cast<float>(rng() % 7) - 3;
    return v;
}

// The one-at-a-time filing the batch must reproduce: after the last node whose sort
// depth is not above the depth, searched from the tail.
struct Entry {
    CInstance* instance;
    float sortDepth;
};
using Model = std::vector<Entry>;

void SequentialInsert(Model& list, CInstance* instance)
{
    size_t at = list.size();
    while (at > 0 && list[at - 1].sortDepth > instance->depth)
        --at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Entry{instance, instance->depth});
}

bool InModel(const Model& list, CInstance* instance)
{
    return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.instance == instance; });
}

void RemoveFromModel(Model& list, CInstance* instance)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.instance == instance; }),
               list.end());
}

// What the update made of the room's list before the batch forms: each changed
// instance filed again on its own, then the depth changes unlinked together and
// filed in the order of the changes.
void OldUpdate(Model& list, const std::vector<CInstance*>& changed, const std::vector<CInstance*>& depths)
{
    for (CInstance* in : changed) {
        if (in->IsDeactivated() || !InModel(list, in))
            continue;
        RemoveFromModel(list, in);
        SequentialInsert(list, in);
    }
    std::vector<CInstance*> moved;
    for (CInstance* in : depths) {
        if (in->IsDeactivated() || !InModel(list, in))
            continue;
        RemoveFromModel(list, in);
        moved.push_back(in);
    }
    for (CInstance* in : moved)
        SequentialInsert(list, in);
}

bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

class DepthRefileTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        InstanceVariables_Install();
        InitBuiltinVariables();
    }

    void TearDown() override
    {
        DeferredLists_Clear();
        ActivationChangeList.Clear();
        EventScene::TearDown();
    }

    Model Snapshot(const InstanceList& list)
    {
        Model model;
        for (CInstance* in = list.first; in; in = in->next)
            model.push_back(Entry{in, in->sortDepth});
        return model;
    }

    // The list's order and sort depths against the model's, and its links and count.
    void ExpectList(const InstanceList& list, const Model& expected, const std::string& what)
    {
        const Model actual = Snapshot(list);
        ASSERT_EQ(actual.size(), expected.size()) << what;
        EXPECT_EQ(list.count, static_cast<int32_t>(expected.size())) << what;
        for (size_t i = 0; i < actual.size(); ++i) {
            ASSERT_EQ(actual[i].instance, expected[i].instance) << what << " at " << i;
            EXPECT_TRUE(SameFloat(actual[i].sortDepth, expected[i].sortDepth)) << what << " at " << i;
        }
        const CInstance* back = nullptr;
        for (const CInstance* in = list.last; in; in = in->prev)
            back = in;
        EXPECT_EQ(back, list.first) << what;
    }

    // Depth written the way the game writes it.
    static void WriteDepth(CInstance* in, double depth)
    {
        ScopedValue value(depth);
        ASSERT_TRUE(SetVariableDirect(in, FindBuiltinVariable("depth"), NI, &value.v));
    }

    // n instances filed by depth -y, as a top-down game's instances are.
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

#ifdef ENGINE_ASAN
    // The nodes visited for a step in which each of n instances does something once,
    // at two sizes a tenth apart: about ten times the work when it grows with n,
    // a hundred when with its square.
    template <class Step>
    double GrowthOverTenfold(Step step, int32_t small)
    {
        int64_t steps[2] = {};
        for (int s = 0; s < 2; ++s) {
            std::mt19937 rng(1);
            const int32_t n = s == 0 ? small : small * 10;
            std::vector<CInstance*> crowd = Crowd(n, rng);
            // Everyone moves: the order to find is a new one.
            for (CInstance* in : crowd)
                in->y = static_cast<float>(rng() % 4096);
            ListScanSteps = 0;
            step(crowd);
            UpdateActiveLists();
            steps[s] = ListScanSteps;
            for (CInstance* in : crowd)
                Destroy(in);
            m_room = RoomInstanceLists{};
        }
        return static_cast<double>(steps[1]) / static_cast<double>(std::max<int64_t>(steps[0], 1));
    }
#endif
};

TEST_F(DepthRefileTest, BatchFilingMatchesFilingOneAtATime)
{
    std::mt19937 rng(155);
    std::vector<CInstance*> pool;
    for (int i = 0; i < 64; ++i)
        pool.push_back(MakeLoose(0, 0, 0, 0, false));
    for (int trial = 0; trial < 3000; ++trial) {
        std::shuffle(pool.begin(), pool.end(), rng);
        const size_t n = rng() % 40;
        const size_t k = std::min(pool.size() - n, static_cast<size_t>(rng() % 24));
        InstanceList list;
        Model model;
        // Unsorted neighbours: sort depths as they come, appended.
        for (size_t i = 0; i < n; ++i) {
            CInstance* in = pool[i];
            in->prev = in->next = nullptr;
            in->sortDepth = DrawDepth(rng);
            InstanceList_Append(&list, in);
            model.push_back(Entry{in, in->sortDepth});
        }
        // Or filed in order, as most rooms' lists are.
        if (trial % 2 == 0) {
            list = InstanceList{};
            model.clear();
            for (size_t i = 0; i < n; ++i) {
                CInstance* in = pool[i];
                in->prev = in->next = nullptr;
                in->depth = in->sortDepth;
                InstanceDepthList_Insert(&list, in);
                SequentialInsert(model, in);
            }
        }
        std::vector<CInstance*> moved(pool.begin() + static_cast<std::ptrdiff_t>(n),
                                      pool.begin() + static_cast<std::ptrdiff_t>(n + k));
        for (CInstance* in : moved) {
            in->prev = in->next = nullptr;
            in->depth = DrawDepth(rng);
            SequentialInsert(model, in);
        }
        InstanceDepthList_InsertAll(&list, moved.data(), static_cast<int32_t>(moved.size()));
        ExpectList(list, model, "trial " + std::to_string(trial));
        if (HasFatalFailure() || HasFailure())
            return;
    }
    for (CInstance* in : pool)
        in->prev = in->next = nullptr;
}

TEST_F(DepthRefileTest, UpdateMatchesTheOneAtATimeUpdate)
{
    AddNamedType(0, "oThing");
    AddNamedType(1, "oOther");
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        Format2Game = false;
        std::vector<CInstance*> all;
        const int32_t n = static_cast<int32_t>(rng() % 30);
        for (int32_t i = 0; i < n; ++i) {
            CInstance* in = Make(0, 0, static_cast<int32_t>(rng() % 2));
            in->depth = DrawDepth(rng);
            // Filed in order, or appended out of order.
            if (rng() % 3 == 0)
                InstanceList_Append(&m_room.active, in);
            else
                InstanceDepthList_Insert(&m_room.active, in);
            in->sortDepth = in->depth;
            // Deactivated in the list, awaiting no update.
            if (rng() % 8 == 0)
                in->SetDeactivated(true);
            all.push_back(in);
        }
        // Deactivated ones in the other list, and one in no list at all.
        for (int32_t i = 0; i < 3; ++i) {
            CInstance* in = Make(0, 0, 0);
            in->SetDeactivated(true);
            InstanceList_Append(&m_room.inactive, in);
            all.push_back(in);
        }
        all.push_back(Make(0, 0, 0));
        const Model before = Snapshot(m_room.active);
        // The step: depth writes and object changes (one to an object that does not
        // exist), each listed once by their writers.
        std::vector<CInstance*> changed, depths;
        const int32_t writes = static_cast<int32_t>(rng() % 40);
        for (int32_t w = 0; w < writes; ++w) {
            CInstance* in = all[rng() % all.size()];
            const int kind = static_cast<int>(rng() % 10);
            if (kind < 8) {
                const float depth = DrawDepth(rng);
                if (depth == in->depth)
                    continue;
                in->depth = depth;
                if (!DepthChangeList.Contains(in))
                    DepthChangeList.Append(in);
            } else {
                in->ChangeObject(kind == 8 ? 1 - in->objectIndex : 9);
            }
        }
        for (int32_t i = 0; i < ChangedInstancesList.Count(); ++i)
            changed.push_back(ChangedInstancesList.At(i));
        for (int32_t i = 0; i < DepthChangeList.Count(); ++i)
            depths.push_back(DepthChangeList.At(i));
        Model expected = before;
        OldUpdate(expected, changed, depths);
        EXPECT_TRUE(DepthChangeList.IndexAgrees());
        EXPECT_TRUE(ChangedInstancesList.IndexAgrees());
        UpdateActiveLists();
        ExpectList(m_room.active, expected, "trial " + std::to_string(trial));
        EXPECT_EQ(DepthChangeList.Count(), 0);
        EXPECT_EQ(DepthChangeList.DistinctCount(), 0);
        EXPECT_EQ(ChangedInstancesList.DistinctCount(), 0);
        for (CInstance* in : all)
            EXPECT_FALSE(in->instanceFlags & kInstanceRefiling);
        if (HasFailure())
            return;
        for (CInstance* in : all) {
            in->prev = in->next = nullptr;
            Destroy(in);
        }
        m_room = RoomInstanceLists{};
    }
}

// Each index answers for its list through every writer: appends, repeats, removal
// of one instance's entries, clearing, and an instance's end.
TEST_F(DepthRefileTest, ListIndexesFollowEveryWriter)
{
    AddNamedType(0, "oThing");
    CInstance* a = InRoom(0);
    CInstance* b = InRoom(0);
    CInstance* c = InRoom(0);
    for (auto* list : {&ActivationChangeList, &DepthChangeList, &ChangedInstancesList}) {
        list->Append(a);
        list->Append(b);
        list->Append(a);
        EXPECT_TRUE(list->Contains(a));
        EXPECT_FALSE(list->Contains(c));
        EXPECT_TRUE(list->IndexAgrees());
        list->RemoveAll(a);
        EXPECT_FALSE(list->Contains(a));
        EXPECT_EQ(list->Count(), 1);
        EXPECT_TRUE(list->IndexAgrees());
        list->RemoveAll(c);
        EXPECT_EQ(list->Count(), 1);
        list->Clear();
        EXPECT_FALSE(list->Contains(b));
        EXPECT_EQ(list->DistinctCount(), 0);
        list->Append(c);
        EXPECT_TRUE(list->Contains(c));
    }
    // Many entries grow the index; an instance's end takes its entries with it.
    std::vector<CInstance*> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(InRoom(0));
        DepthChangeList.Append(many.back());
    }
    EXPECT_TRUE(DepthChangeList.IndexAgrees());
    for (int i = 0; i < 200; i += 3) {
        InstanceList_Remove(&m_room.active, many[static_cast<size_t>(i)]);
        Destroy(many[static_cast<size_t>(i)]);
    }
    EXPECT_TRUE(DepthChangeList.IndexAgrees());
    EXPECT_FALSE(DepthChangeList.Contains(many[0]));
    EXPECT_TRUE(DepthChangeList.Contains(many[1]));
    ActivationChangeList.Append(b);
    InstanceList_Remove(&m_room.active, c);
    Destroy(c);
    EXPECT_FALSE(DepthChangeList.Contains(c));
    EXPECT_FALSE(ActivationChangeList.Contains(c));
    EXPECT_TRUE(ActivationChangeList.IndexAgrees());
    DeferredLists_Clear();
    ActivationChangeList.Clear();
    EXPECT_EQ(DepthChangeList.DistinctCount(), 0);
    EXPECT_EQ(ChangedInstancesList.DistinctCount(), 0);
    EXPECT_EQ(ActivationChangeList.DistinctCount(), 0);
}

#ifdef ENGINE_ASAN
TEST_F(DepthRefileTest, DepthWritesOfEveryInstanceCostWorkInProportion)
{
    AddNamedType(0, "oThing");
    const double growth = GrowthOverTenfold([](std::vector<CInstance*>& crowd) {
        for (CInstance* in : crowd)
            WriteDepth(in, -in->y);
        // Written twice in a step, listed once.
        for (CInstance* in : crowd)
            WriteDepth(in, -in->y - 0.5);
    }, 300);
    EXPECT_LT(growth, 20.0);
}

TEST_F(DepthRefileTest, ObjectChangesOfEveryInstanceCostWorkInProportion)
{
    AddNamedType(0, "oThing")->depth = 0;
    AddNamedType(1, "oOther")->depth = 4;
    const double growth = GrowthOverTenfold([](std::vector<CInstance*>& crowd) {
        for (CInstance* in : crowd)
            in->ChangeObject(1);
    }, 300);
    EXPECT_LT(growth, 20.0);
}

TEST_F(DepthRefileTest, DestroysOffTheListsCostNoWalk)
{
    AddNamedType(0, "oThing");
    const double growth = GrowthOverTenfold([this](std::vector<CInstance*>& crowd) {
        // A few move; the rest end this step.
        for (size_t i = 0; i < crowd.size(); ++i) {
            if (i % 100 == 0)
                WriteDepth(crowd[i], -1.0 - static_cast<double>(i));
        }
        std::vector<CInstance*> kept;
        for (size_t i = 0; i < crowd.size(); ++i) {
            if (i % 100 == 0) {
                kept.push_back(crowd[i]);
                continue;
            }
            InstanceList_Remove(&m_room.active, crowd[i]);
            Destroy(crowd[i]);
        }
        crowd = kept;
    }, 300);
    EXPECT_LT(growth, 20.0);
}
#endif

} // namespace depthrefiletest
