// A Step walk runs code that reaches neither its arguments nor its locals (no call,
// no local) the lean way: the walk's decisions taken as made, each instance's run
// doing only what differs per instance. Each run must still be its own: its self,
// an error that stops one run and not the next, an exit, a quit taken at the message
// pump, a with-block left by an exit, as the same stage shows with every run made on
// its own (a debugger present makes each run the plain one).
#include "VMFormsScene.h"

#include "CObjectType.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "EventDispatch.h"
#include "EventStages.h"
#include "ObjectEvent.h"
#include "GlobalTables.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VariableAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace leanwalk {

using Words = vmtest::Words;

constexpr int kD = 0, kV = 5;
constexpr uint32_t kPlain = 1u << 31 | 1u << 29;
constexpr int32_t kHp = 3;
constexpr int32_t kNeverSet = 4;
constexpr int32_t kTwice = 5;
constexpr uint32_t kPopz = 0x9E050000u;

std::vector<std::string>& g_shown = g_formsShown;

uint32_t Ref(int32_t slot)
{
    return kPlain | static_cast<uint32_t>(kVariableSlotIdBase + slot);
}

Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

// if (hp == value) skip words follow
Words IfHpIs(double value, uint32_t skip)
{
    return Join({PushSelf(Ref(kHp)), PushD(value), {0x15500300u, 0xB8000000u | (skip + 1)}});
}

// hp += 1;
// if (hp == 3) read never_set (an error: the run stops)
// if (hp == 4) exit
// if (hp == 6) with (self) exit
// if (hp == 8) while (true) {} (a quit is asked: the pump takes it)
// twice = hp * 2
Words LeanStep()
{
    const Words error = Join({PushSelf(Ref(kNeverSet)), {kPopz}});
    const Words exitWords = {0x9D020000u};
    // pushenv self (-1) ... popenv; exit inside
    const Words withExit = {PushI(-1), 0xBA000000u | 2u, 0x9D020000u, 0xBB000000u | (0x7FFFFFu & static_cast<uint32_t>(-1))};
    const Words loop = {0xB6000000u};
    return Join({PushSelf(Ref(kHp)), Number(1), {0x0C550000u}, PopSelf(Ref(kHp)),
                 IfHpIs(3, static_cast<uint32_t>(error.size())), error,
                 IfHpIs(4, static_cast<uint32_t>(exitWords.size())), exitWords,
                 IfHpIs(6, static_cast<uint32_t>(withExit.size())), withExit,
                 IfHpIs(8, static_cast<uint32_t>(loop.size())), loop,
                 PushSelf(Ref(kHp)), Number(2), {0x08550000u}, PopSelf(Ref(kTwice))});
}

class VMLeanWalkTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("never_set", kScopeInstance, kNeverSet);
        Code_Variable_Define("twice", kScopeInstance, kTwice);
    }
    void TearDown() override
    {
        ObjectLists_Free();
        if (CObjectType* type = m_walker >= 0 ? ObjectType_Find(m_walker) : nullptr)
            type->events.RemoveAt(type->events.Find(EventKey_Make(kEventStep, kStepNormal)));
        m_event.reset();
        m_unit.reset();
        VMFormsScene::TearDown();
    }
    std::vector<std::string>& Shown() override { return g_shown; }
    void SetUp() override
    {
        // GiveStep's Object_Add numbers from the registry's count, which an earlier
        // test in the process may have moved.
        Object_Free();
        VMFormsScene::SetUp();
    }

    // A type of its own whose Step runs words; the per-event lists reach only the
    // registry's number of objects, so the type takes the next index there.
    int32_t GiveStep(const Words& words)
    {
        m_walker = Object_Add();
        CObjectType* placeholder = ObjectTypeTable.Find(m_walker);
        ObjectTypeTable.DeleteEntry(m_walker, placeholder);
        delete placeholder;
        CObjectType* type = AddNamedType(m_walker, "oWalker");
        m_unit = MakeUnit(words, "step_walk");
        m_event = std::make_unique<ObjectEvent>();
        m_event->code = m_unit.get();
        m_event->objectIndex = m_walker;
        type->events.Insert(EventKey_Make(kEventStep, kStepNormal), m_event.get());
        ObjectLists_BuildType(kEventStep, 2);
        return m_walker;
    }

    static void Set(CInstance* self, int32_t slot, double value)
    {
        ScriptValue number;
        SetReal(&number, value);
        SetVariableDirect(self, kVariableSlotIdBase + slot, kNoArrayIndex, &number);
    }
    static double Get(CInstance* self, int32_t slot)
    {
        ScriptValue value;
        SetUndefined(&value);
        EXPECT_TRUE(GetVariableDirect(self, kVariableSlotIdBase + slot, kNoArrayIndex, &value));
        return ValueKindOf(&value) == VALUE_NUMBER ? value.real : -1000;
    }

    Unit m_unit;
    std::unique_ptr<ObjectEvent> m_event;
    int32_t m_walker = -1;
};

TEST_F(VMLeanWalkTest, EachInstanceOfALeanWalkRunsAsItsOwnRunWould)
{
    const int32_t walker = GiveStep(LeanStep());
    std::vector<CInstance*> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(InRoom(walker));
    // The second stops on an error, the third exits, the fourth exits inside a
    // with-block, the fifth loops until the quit is taken: the ones after each run.
    const double start[] = {0, 2, 3, 5, 7, 9};
    const double twice[] = {2, -1, -1, -1, -1, 20};
    for (const bool plain : {false, true}) {
        for (size_t i = 0; i < made.size(); ++i) {
            Set(made[i], kHp, start[i]);
            Set(made[i], kTwice, -1);
        }
        // The looping run takes the pump's quit: the others' few branches come first.
        VMBranchCount = 0;
        RunnerQuitRequested = true;
        VMDebuggerPresent = plain;
        HandleStep(kStepNormal);
        VMDebuggerPresent = false;
        TakeBackQuit();
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
        EXPECT_EQ(VM_CurrentFrame(), nullptr);
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(Get(made[i], kHp), start[i] + 1) << i << (plain ? ", plain" : ", walked");
            EXPECT_EQ(Get(made[i], kTwice), twice[i]) << i << (plain ? ", plain" : ", walked");
        }
    }
    // The walk's lean way is the one taken: the code reaches no arguments.
    EXPECT_FALSE(m_unit->bytecode->needsArguments);
}

} // namespace leanwalk
} // namespace
