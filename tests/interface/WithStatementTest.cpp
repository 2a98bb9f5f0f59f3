// The with statement: which instances each kind of target visits and in what
// order, what self and other are in the body and after it, and targets that run
// the body zero times or can not be iterated.
#include "GlobalTables.h"
#include "InstanceScene.h"
#include "InstanceTarget.h"
#include "RuntimeError.h"
#include "WithStatement.h"

#include <functional>
#include <vector>

namespace {

// One visit of the body: who was self and who was other.
struct Visit {
    CInstance* self;
    CInstance* other;
    bool operator==(const Visit&) const = default;
};

struct WithRun {
    int32_t begun = 0;
    std::vector<Visit> visits;
};

// The shape compiled code gives a with block; the body may change self and other.
WithRun RunWith(CInstance*& self, CInstance*& other, int32_t target,
                const std::function<void(CInstance*&, CInstance*&)>& body = {})
{
    WithRun run;
    WithStatementState state;
    run.begun = WithStatement_Begin(&state, &self, &other, target);
    if (run.begun > 0) {
        do {
            run.visits.push_back({self, other});
            if (body)
                body(self, other);
        } while (WithIterator_Next(&state, &self));
    }
    WithIterator_End(&state, &self, &other);
    return run;
}

std::vector<CInstance*> Selves(const WithRun& run)
{
    std::vector<CInstance*> selves;
    for (const Visit& visit : run.visits)
        selves.push_back(visit.self);
    return selves;
}

class WithStatementTest : public InstanceScene {
protected:
    void SetUp() override
    {
        InstanceScene::SetUp();
        m_self = MakeLoose(0, 0, 7);
        m_other = MakeLoose(0, 0, 8);
    }

    // Runs a with over target from m_self and m_other, checking they come back.
    WithRun From(int32_t target, const std::function<void(CInstance*&, CInstance*&)>& body = {})
    {
        CInstance* self = m_self;
        CInstance* other = m_other;
        WithRun run = RunWith(self, other, target, body);
        EXPECT_EQ(self, m_self) << "self after the with over " << target;
        EXPECT_EQ(other, m_other) << "other after the with over " << target;
        return run;
    }

    CInstance* m_self = nullptr;
    CInstance* m_other = nullptr;
};

TEST_F(WithStatementTest, AllVisitsTheRoomsLiveInstancesLastFirst)
{
    AddNamedType(0, "oThing");
    CInstance* first = InRoom(0);
    InRoom(0, kInstanceDeactivated);
    CInstance* second = InRoom(0);
    InRoom(0, kInstanceMarked);
    CInstance* third = InRoom(0);

    WithRun run = From(kTargetAll);
    EXPECT_EQ(run.begun, 3);
    EXPECT_EQ(run.visits, (std::vector<Visit>{{third, m_self}, {second, m_self}, {first, m_self}}));
}

TEST_F(WithStatementTest, AnObjectVisitsItsDescendantsAndItsPendingInstances)
{
    CObjectType* parent = AddNamedType(1, "pEnemy");
    AddNamedType(2, "oAnt", parent);
    AddNamedType(3, "oSeed");
    CInstance* p1 = InRoom(1);
    CInstance* ant = InRoom(2);
    CInstance* p2 = InRoom(1);
    InRoom(1, kInstanceDeactivated);
    InRoom(3);
    // Changed into pEnemy this step: not in its lists yet.
    CInstance* changed = InRoom(3);
    changed->ChangeObject(1);
    // Activated this step and already in the lists: collected again, so it moves to the end.
    ActivationChangeList.Append(p1);

    WithRun run = From(1);
    EXPECT_EQ(run.begun, 4);
    EXPECT_EQ(Selves(run), (std::vector<CInstance*>{p1, changed, p2, ant}));
    for (const Visit& visit : run.visits)
        EXPECT_EQ(visit.other, m_self);
}

TEST_F(WithStatementTest, TargetsThatVisitOneInstance)
{
    AddNamedType(0, "oThing");
    CInstance* live = InRoom(0);
    const struct {
        int32_t target;
        Visit visit;
    } cases[] = {
        {kTargetSelf, {m_self, m_self}},
        {kTargetBuiltinSelf, {m_self, m_self}},
        {kTargetOther, {m_other, m_self}},
        {live->id, {live, m_self}},
    };
    for (const auto& c : cases) {
        WithRun run = From(c.target);
        EXPECT_EQ(run.begun, 1) << c.target;
        EXPECT_EQ(run.visits, std::vector<Visit>{c.visit}) << c.target;
    }
}

TEST_F(WithStatementTest, TargetsThatRunTheBodyZeroTimes)
{
    AddNamedType(0, "oThing");
    AddNamedType(4, "oEmpty");
    CInstance* deactivated = InRoom(0, kInstanceDeactivated);
    CInstance* marked = InRoom(0, kInstanceMarked);
    const struct {
        int32_t target;
        int32_t begun;
    } cases[] = {
        {deactivated->id, 0},
        {marked->id, 0},
        {123456, 0},          // no such instance
        {4, 0},               // an object without instances
        {9, 0},               // no such object
        {-8, 0},              // another special id
        {kTargetNoone, -1},
        {kTargetGlobal, -1},
        {kTargetLocal, -1},
    };
    for (const auto& c : cases) {
        WithRun run = From(c.target);
        EXPECT_EQ(run.begun, c.begun) << c.target;
        EXPECT_TRUE(run.visits.empty()) << c.target;
    }
    // All, with nothing live in the room.
    EXPECT_EQ(From(kTargetAll).begun, 0);
    CurrentRoomInstances = nullptr;
    EXPECT_EQ(From(kTargetAll).begun, 0);
}

TEST_F(WithStatementTest, SelfAndOtherComeBackAfterACaughtErrorInTheBody)
{
    AddNamedType(0, "oThing");
    CInstance* a = InRoom(0);
    CInstance* b = InRoom(0);
    ErrorCatchScope caught;
    int32_t bodies = 0;
    WithRun run = From(kTargetAll, [&](CInstance*& self, CInstance*& other) {
        ++bodies;
        RaiseRuntimeError("Variable Get %d (%d, %d)", self->id, 100003, -1);
        // The code after the failed statement goes on, and may leave self and other anywhere.
        self = m_other;
        other = nullptr;
    });
    EXPECT_TRUE(caught.Raised());
    EXPECT_EQ(bodies, 2);
    EXPECT_EQ(Selves(run), (std::vector<CInstance*>{b, a})) << "the walk is not thrown off by the body";
}

TEST_F(WithStatementTest, NestedWithBlocksRestoreTheirOwnSelfAndOther)
{
    AddNamedType(0, "oThing");
    CInstance* a = InRoom(0);
    CInstance* b = InRoom(0);
    std::vector<Visit> inner;
    WithRun outer = From(kTargetAll, [&](CInstance*& self, CInstance*& other) {
        CInstance* before = self;
        CInstance* otherBefore = other;
        WithRun run = RunWith(self, other, kTargetOther);
        inner.insert(inner.end(), run.visits.begin(), run.visits.end());
        EXPECT_EQ(self, before);
        EXPECT_EQ(other, otherBefore);
    });
    EXPECT_EQ(Selves(outer), (std::vector<CInstance*>{b, a}));
    // With other inside a with: self becomes the with's other (the outer self), other the visited one.
    EXPECT_EQ(inner, (std::vector<Visit>{{m_self, b}, {m_self, a}}));
}

TEST_F(WithStatementTest, TheIteratorStaysAtTheEndOnceFinished)
{
    AddNamedType(0, "oThing");
    CInstance* a = InRoom(0);
    CInstance* self = m_self;
    CInstance* other = m_other;
    WithStatementState state;
    ASSERT_EQ(WithStatement_Begin(&state, &self, &other, 0), 1);
    EXPECT_EQ(self, a);
    EXPECT_FALSE(WithIterator_Next(&state, &self));
    EXPECT_FALSE(WithIterator_Next(&state, &self));
    EXPECT_EQ(self, a);
    WithIterator_End(&state, &self, &other);
    EXPECT_EQ(self, m_self);
    EXPECT_EQ(other, m_other);
    EXPECT_FALSE(WithIterator_Next(&state, &self)) << "an ended state has no array";
}

} // namespace
