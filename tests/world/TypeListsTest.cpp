// The object types' instance lists over the routes by which instances leave them:
// destroyed in any order, changed into another object, copied, deactivated and
// activated again, moved under another parent while a walk stands among them. Each
// route keeps the order a creation-ordered list gives, and (in the test builds,
// which count the nodes a list steps through) takes a bounded number of steps per
// instance, where lists searched from their head take about n * n / 4.
#include "WorldTestSupport.h"
#include "BuiltinCallSupport.h"

#include "CollisionIndex.h"
#include "CodeFunction.h"
#include "DeferredLists.h"
#include "GameBuiltins.h"
#include "GlobalTables.h"
#include "ObjectBuiltins.h"
#include "ObjectInstanceWalk.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "SLinkedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Ids = std::vector<int32_t>;

constexpr int32_t kCount = 1000;

class TypeLists : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        Object_Init();
        CollisionIndex_Install();
        m_roomRecord.width = 320;
        m_roomRecord.height = 240;
        Runner.currentRoom = &m_roomRecord;
        Code_Function_Free();
        RegisterGameBuiltins();
        ErrorState.exitCode = 0;
        // p <- t, q <- u; the instances alternate between t and p.
        m_p = NewType(nullptr);
        m_t = NewType(m_p);
        m_q = NewType(nullptr);
        m_u = NewType(m_q);
        for (int32_t i = 0; i < kCount; ++i)
            m_made.push_back(InRoom((i % 4 == 3 ? m_p : m_t)->objectIndex));
    }

    void TearDown() override
    {
        DeferredLists_Clear();
        ActivationChangeList.Clear();
        Code_Function_Free();
        GameBuiltins_Free();
        CollisionIndex_Remove();
        ObjectLists_Free();
        ErrorState.exitCode = 0;
        Runner.currentRoom = nullptr;
        EventScene::TearDown();
    }

    CObjectType* NewType(CObjectType* parent)
    {
        CObjectType* type = ObjectType_Find(Object_Add());
        if (parent) {
            type->parent = parent;
            type->parentIndex = parent->objectIndex;
            parent->children.Insert(type->objectIndex, type);
        }
        return type;
    }

    static Ids Listed(const SLinkedList<CInstance>& list)
    {
        Ids ids;
        for (auto* node = list.Head(); node; node = node->next)
            ids.push_back(node->element->id);
        return ids;
    }

    // The ids of the instances made, in creation order, that the test keeps.
    template <class Keep>
    Ids Made(Keep keep) const
    {
        Ids ids;
        for (CInstance* in : m_made) {
            if (keep(in))
                ids.push_back(in->id);
        }
        return ids;
    }

    // Every list of the four types agrees with its index.
    void ExpectConsistent() const
    {
        for (const CObjectType* type : {m_p, m_t, m_q, m_u}) {
            EXPECT_EQ(type->ownInstances.Inconsistency(), nullptr) << type->objectIndex;
            EXPECT_EQ(type->allInstances.Inconsistency(), nullptr) << type->objectIndex;
        }
    }

    std::vector<CInstance*> Shuffled(const std::vector<CInstance*>& from, uint32_t seed) const
    {
        std::vector<CInstance*> order = from;
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        return order;
    }

    uint64_t Visits() const
    {
#ifdef SLIST_VISIT_COUNTER
        return SLinkedList_Visits;
#else
        return 0;
#endif
    }

    // At most a few steps an instance: building each index once and shrinking it.
    void ExpectBounded(uint64_t since, int32_t moved) const
    {
#ifdef SLIST_VISIT_COUNTER
        EXPECT_LE(Visits() - since, uint64_t(16 * moved)) << "steps through the lists for " << moved << " instances";
#else
        (void)since;
        (void)moved;
#endif
    }

    CRoom m_roomRecord;
    CObjectType* m_p = nullptr;
    CObjectType* m_t = nullptr;
    CObjectType* m_q = nullptr;
    CObjectType* m_u = nullptr;
    std::vector<CInstance*> m_made;
};

TEST_F(TypeLists, DestroyedInAnyOrder)
{
    std::vector<CInstance*> order = Shuffled(m_made, 3);
    order.resize(kCount / 2);
    std::vector<const CInstance*> gone(order.begin(), order.end());
    const uint64_t before = Visits();
    for (CInstance* in : order) {
        InstanceList_Remove(&m_room.active, in);
        Destroy(in);
    }
    ExpectBounded(before, kCount / 2);
    const auto kept = [&](const CInstance* in) { return std::find(gone.begin(), gone.end(), in) == gone.end(); };
    const auto keptOf = [&](const CObjectType* type) {
        return [&, type](const CInstance* in) { return kept(in) && in->objectType == type; };
    };
    EXPECT_EQ(Listed(m_t->ownInstances), Made(keptOf(m_t)));
    EXPECT_EQ(Listed(m_t->allInstances), Made(keptOf(m_t)));
    EXPECT_EQ(Listed(m_p->ownInstances), Made(keptOf(m_p)));
    EXPECT_EQ(Listed(m_p->allInstances), Made(kept));
    ExpectConsistent();
}

// Changed instances leave their lists when the lists are brought up to date and
// join the new object's (and its ancestors') at the tail, in the order changed.
TEST_F(TypeLists, ChangedIntoAnotherObject)
{
    std::vector<CInstance*> ts;
    for (CInstance* in : m_made) {
        if (in->objectType == m_t)
            ts.push_back(in);
    }
    std::vector<CInstance*> order = Shuffled(ts, 5);
    order.resize(ts.size() / 2);
    for (CInstance* in : order)
        worldtest::CallBuiltin("instance_change", in, {static_cast<double>(m_u->objectIndex), 0});
    const uint64_t before = Visits();
    UpdateActiveLists();
    ExpectBounded(before, static_cast<int32_t>(order.size()));
    Ids changed;
    for (CInstance* in : order)
        changed.push_back(in->id);
    EXPECT_EQ(Listed(m_u->ownInstances), changed);
    EXPECT_EQ(Listed(m_u->allInstances), changed);
    EXPECT_EQ(Listed(m_q->allInstances), changed);
    EXPECT_EQ(Listed(m_t->allInstances), Made([&](const CInstance* in) { return in->objectType == m_t; }));
    EXPECT_EQ(Listed(m_p->allInstances), Made([&](const CInstance* in) { return in->objectType != m_u; }));
    ExpectConsistent();
}

// A copy is made outside the lists and then joins them: the copies follow the
// instances made before, in the order copied.
TEST_F(TypeLists, Copied)
{
    std::vector<CInstance*> order = Shuffled(m_made, 9);
    order.resize(kCount / 2);
    const Ids before = Listed(m_p->allInstances);
    const uint64_t visits = Visits();
    Ids copies;
    for (CInstance* in : order)
        copies.push_back(static_cast<int32_t>(worldtest::CallNumber("instance_copy", in, {0})));
    ExpectBounded(visits, kCount / 2);
    Ids expected = before;
    expected.insert(expected.end(), copies.begin(), copies.end());
    EXPECT_EQ(Listed(m_p->allInstances), expected);
    ExpectConsistent();
}

// Deactivated instances leave the lists; activated again they join at the tail in
// the order the room's inactive list holds them.
TEST_F(TypeLists, DeactivatedAndActivated)
{
    std::vector<CInstance*> order = Shuffled(m_made, 13);
    order.resize(kCount / 2);
    for (CInstance* in : order) {
        in->SetDeactivated(true);
        ActivationChangeList.Append(in);
    }
    const uint64_t before = Visits();
    UpdateActiveLists();
    ExpectBounded(before, kCount / 2);
    const auto active = [](const CInstance* in) { return !in->IsDeactivated(); };
    EXPECT_EQ(Listed(m_p->allInstances), Made(active));
    ExpectConsistent();
    Ids woken = Made(active);
    for (CInstance* in = m_room.inactive.first; in; in = in->next) {
        woken.push_back(in->id);
        in->SetDeactivated(false);
        ActivationChangeList.Append(in);
    }
    UpdateActiveLists();
    EXPECT_EQ(Listed(m_p->allInstances), woken);
    ExpectConsistent();
}

// A walk over the old parent standing on an instance whose type moves under another
// parent keeps it and goes on at the next of the parent's own instances; the moved
// instances join the new parent's list in their order.
TEST_F(TypeLists, MovedUnderAnotherParentWhileAWalkStandsAmongThem)
{
    ObjectInstanceWalk walk(m_p->objectIndex, false);
    for (int32_t i = 0; i < 5; ++i)
        walk.Next();
    CInstance* standing = walk.Current();
    ASSERT_EQ(standing, m_made[5]);
    ASSERT_EQ(standing->objectType, m_t);
    Object_SetParent(m_t->objectIndex, m_q->objectIndex);
    EXPECT_EQ(walk.Current(), standing) << "the candidate it stood on";
    walk.Next();
    EXPECT_EQ(walk.Current(), m_made[7]) << "the parent's own instance after it";
    EXPECT_EQ(Listed(m_p->allInstances), Made([&](const CInstance* in) { return in->objectType == m_p; }));
    EXPECT_EQ(Listed(m_q->allInstances), Made([&](const CInstance* in) { return in->objectType == m_t; }));
    ExpectConsistent();
    // Destroyed in any order under the new parent, each leaves the lists it is in now.
    const Ids parentsOwn = Made([&](const CInstance* in) { return in->objectType == m_p; });
    const uint64_t before = Visits();
    for (CInstance* in : Shuffled(m_made, 17)) {
        if (in->objectType != m_t)
            continue;
        InstanceList_Remove(&m_room.active, in);
        Destroy(in);
    }
    ExpectBounded(before, kCount);
    EXPECT_EQ(m_q->allInstances.Count(), 0);
    EXPECT_EQ(m_t->ownInstances.Count(), 0);
    EXPECT_EQ(Listed(m_p->allInstances), parentsOwn);
    ExpectConsistent();
    m_made.clear();
}

// An instance changed in the step it is deactivated, or activated, is in the new
// object's lists once when active and in none when not: the relink and the
// activation change do not both file it (a second node would outlive the instance).
TEST_F(TypeLists, ChangedInTheStepItsActivationChanges)
{
    CInstance* changedThenOff = m_made[0];
    CInstance* onThenChanged = m_made[1];
    onThenChanged->SetDeactivated(true);
    ActivationChangeList.Append(onThenChanged);
    UpdateActiveLists();
    const auto times = [](const SLinkedList<CInstance>& list, const CInstance* in) {
        int32_t n = 0;
        for (auto* node = list.Head(); node; node = node->next)
            n += node->element == in;
        return n;
    };
    worldtest::CallBuiltin("instance_change", changedThenOff, {static_cast<double>(m_u->objectIndex), 0});
    changedThenOff->SetDeactivated(true);
    ActivationChangeList.Append(changedThenOff);
    onThenChanged->SetDeactivated(false);
    ActivationChangeList.Append(onThenChanged);
    worldtest::CallBuiltin("instance_change", onThenChanged, {static_cast<double>(m_u->objectIndex), 0});
    UpdateActiveLists();
    for (const SLinkedList<CInstance>* list : {&m_u->ownInstances, &m_u->allInstances, &m_q->allInstances}) {
        EXPECT_EQ(times(*list, changedThenOff), 0) << "deactivated";
        EXPECT_EQ(times(*list, onThenChanged), 1) << "activated";
    }
    for (const SLinkedList<CInstance>* list : {&m_t->ownInstances, &m_p->allInstances}) {
        EXPECT_EQ(times(*list, changedThenOff), 0);
        EXPECT_EQ(times(*list, onThenChanged), 0);
    }
    changedThenOff->SetDeactivated(false);
    ActivationChangeList.Append(changedThenOff);
    UpdateActiveLists();
    EXPECT_EQ(Listed(m_u->ownInstances), (Ids{onThenChanged->id, changedThenOff->id}));
    ExpectConsistent();
    // Destroyed, neither leaves a node behind.
    for (CInstance* in : {changedThenOff, onThenChanged}) {
        InstanceList_Remove(&m_room.active, in);
        Destroy(in);
    }
    EXPECT_EQ(m_u->ownInstances.Count(), 0);
    EXPECT_EQ(m_u->allInstances.Count(), 0);
    EXPECT_EQ(m_q->allInstances.Count(), 0);
    ExpectConsistent();
    m_made.erase(m_made.begin(), m_made.begin() + 2);
}

} // namespace
