// A Step stage's walk runs one object's bytecode for each of its instances with the
// interpreter set up once for the walk: each instance's run must still be its own
// (its self, its values, a stack that outgrew the block, an exit, an event that
// throws), as the same stage shows with each run made on its own (a debugger
// present makes every run the plain one).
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
namespace stepwalk {

using Words = vmtest::Words;

constexpr int kD = 0, kV = 5;
constexpr uint32_t kPlain = 1u << 31 | 1u << 29;
constexpr int32_t kHp = 3;
// Values pushed and popped where hp passes 2: more than a stack block holds (32 KB),
// fewer than the load-time check proves.
constexpr int kDeepPushes = 2100;

std::vector<std::string>& g_shown = g_formsShown;

constexpr int32_t kNeverSet = 4;

enum Builtin : int32_t { kShow, kText, kUndefined };

uint32_t Hp()
{
    return kPlain | static_cast<uint32_t>(kVariableSlotIdBase + kHp);
}

uint32_t NeverSet()
{
    return kPlain | static_cast<uint32_t>(kVariableSlotIdBase + kNeverSet);
}

Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

// hp += 1; show(hp); if (hp > 2) { a stack deeper than the block; show("deep") }
// if (hp == 5) read a variable never set (an error: the run stops); if (hp == 4)
// exit; show(-hp)
Words StepCode()
{
    Words code = Join({PushSelf(Hp()), Number(1), {0x0C550000u}, PopSelf(Hp()), PushSelf(Hp()), Call(kShow, 1),
                       {0x9E050000u}, PushSelf(Hp()), PushD(2), {0x15500600u}});
    Words deep;
    for (int i = 0; i < kDeepPushes; ++i)
        deep = Join({deep, Number(i)});
    for (int i = 0; i < kDeepPushes; ++i)
        deep.push_back(0x9E050000u); // popz.v
    deep = Join({deep, Number(-1), Call(kShow, 1), {0x9E050000u}});
    const uint32_t skipDeep = 1 + static_cast<uint32_t>(deep.size());
    code.push_back(0xB8000000u | skipDeep);
    code.insert(code.end(), deep.begin(), deep.end());
    code = Join({code, PushSelf(Hp()), PushD(5), {0x15500300u, 0xB8000000u | 4u}, PushSelf(NeverSet()), {0x9E050000u}});
    code = Join({code, PushSelf(Hp()), PushD(4), {0x15500300u, 0xB8000000u | 2u, 0x9D020000u}});
    return Join({code, PushSelf(Hp()), {0x11050000u}, Call(kShow, 1), {0x9E050000u}});
}

class VMStepWalkTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("hp", kScopeInstance, kHp);
        Code_Variable_Define("never_set", kScopeInstance, kNeverSet);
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

    void SetHp(CInstance* self, double value)
    {
        ScriptValue number;
        SetReal(&number, value);
        SetVariableDirect(self, kVariableSlotIdBase + kHp, kNoArrayIndex, &number);
    }

    Unit m_unit;
    std::unique_ptr<ObjectEvent> m_event;
    int32_t m_walker = -1;
};

TEST_F(VMStepWalkTest, EachInstanceOfAWalkRunsAsItsOwnRunWould)
{
    const int32_t walker = GiveStep(StepCode());
    std::vector<CInstance*> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(InRoom(walker));
    // The third instance stops on an error: the two after it still run.
    const double start[] = {0, 1, 4, 2, 3};
    std::vector<std::string> shown[2];
    for (const bool plain : {false, true}) {
        for (size_t i = 0; i < made.size(); ++i)
            SetHp(made[i], start[i]);
        g_shown.clear();
        VMDebuggerPresent = plain;
        HandleStep(kStepNormal);
        VMDebuggerPresent = false;
        shown[plain ? 1 : 0] = g_shown;
        EXPECT_EQ(VM_StackBlocksInUse(), 0);
    }
    // hp 1 and 2 end at their last show; 5 goes deep and stops at the error; 3 goes
    // deep; 4 goes deep and exits.
    const std::vector<std::string> expected = {"1", "-1", "2", "-2", "5", "-1", "3", "-1", "-3", "4", "-1"};
    EXPECT_EQ(shown[0], expected);
    EXPECT_EQ(shown[1], expected);
    for (size_t i = 0; i < made.size(); ++i) {
        ScriptValue hp;
        SetUndefined(&hp);
        ASSERT_TRUE(GetVariableDirect(made[i], kVariableSlotIdBase + kHp, kNoArrayIndex, &hp));
        EXPECT_EQ(hp.real, start[i] + 1);
    }
}

} // namespace stepwalk
} // namespace
