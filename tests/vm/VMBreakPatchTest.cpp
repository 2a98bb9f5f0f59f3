// Breakpoints reach the fast loop through its handler list: the loop and the fused
// forms read no break byte, so arming one must put the break's routine in the list
// at its instruction and the first piece's own routine at any form covering it, and
// putting it back must bring the form again. A breakpoint on any piece of a run,
// armed before the list is made, before the run or by a built-in while the run is
// under way, stops the run once, there, and the run shows what it shows unarmed.
#include "VMFormsScene.h"

#include "CodeChunks.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "DebugLink.h"
#include "InstanceVariables.h"
#include "VMHandlers.h"
#include "VMInstructions.h"
#include "VMSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vmtest;

namespace {
// Its own namespace: the unity build compiles it with the other VM tests.
namespace breakpatch {

using Words = vmtest::Words;

constexpr int kD = 0, kI = 2, kB = 4, kV = 5;
constexpr uint32_t kPlain = 1u << 31 | 1u << 29;
constexpr uint32_t kAddVV = 0x0C550000u, kAddDV = 0x0C500000u;
constexpr int32_t kSpeed = 5;

std::vector<std::string>& g_shown = g_formsShown;
std::vector<int32_t> g_pausedAt;
uint32_t* g_armAt = nullptr;

enum Builtin : int32_t { kShow, kText, kUndefined, kArm };

// Arms a breakpoint at g_armAt (none when null), as the debugger's table does.
void ArmNow(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    if (g_armAt) {
        VM_AddBreakpoint(g_armAt, 0, 0);
        VM_RearmBreakpoints();
    }
    SetReal(result, 0);
}

Words Show()
{
    return Join({Call(kShow, 1), {0x9E050000u}});
}

Words Number(double value)
{
    return Join({PushD(value), {Conv(kD, kV)}});
}

uint32_t Slot(int32_t n)
{
    return kPlain | static_cast<uint32_t>(kVariableSlotIdBase + n);
}

constexpr uint32_t kX = kPlain | 0;

// Byte offsets of the instructions of words.
std::vector<int32_t> Starts(const Words& words)
{
    std::vector<int32_t> starts;
    for (size_t i = 0; i < words.size(); i += static_cast<size_t>(VM_InstructionLength(words[i])) / 4)
        starts.push_back(static_cast<int32_t>(i * 4));
    return starts;
}

struct FormRun {
    const char* what;
    Words body;    // the run and what shows its result
    int32_t first; // instruction index of the run's first piece inside body
    int32_t pieces;
    bool fused;    // a fused form (else a constant form)
};

std::vector<FormRun> Runs()
{
    const Words compare = Join({PushSelf(kX), PushD(0), {0x15500100u, 0xB7000000u | 9u}, Number(0), Show(),
                                {0xB6000000u | 8u}, Number(1), Show()});
    return {
        {"self add-and-store", Join({PushSelf(kX), PushSelf(Slot(kSpeed)), {kAddVV}, PopSelf(kX), PushSelf(kX), Show()}),
         0, 4, true},
        {"self compare-and-branch", compare, 0, 4, true},
        {"local add-and-store",
         Join({Number(1.5), PopLocal(Slot(1)), PushLocal(Slot(1)), PushD(2), {kAddDV}, PopLocal(Slot(2)),
               PushLocal(Slot(2)), Show()}),
         3, 4, true},
        {"push.i; conv.i.v", Join({{PushI(3), Conv(kI, kV)}, Show()}), 0, 2, false},
        {"push.i; conv.i.v; set.v.v",
         Join({Number(2.5), {PushI(3), Conv(kI, kV), 0x15550100u, Conv(kB, kV)}, Show()}), 2, 3, false},
    };
}

class VMBreakPatchTest : public VMFormsScene {
protected:
    void Functions() override
    {
        AddFormsBuiltins();
        Code_Function_Add("vm_arm", ArmNow, 0);
        Code_Variable_Init(4, kSlots);
        Code_Variable_Define("speed", kScopeInstance, kSpeed);
        // Each run's locals object has room for the local runs' two.
        m_locals = VariableCounts.local;
        VariableCounts.local = 4;
    }
    void Builtins() override
    {
        BuiltinVariable_InitTable();
        AddBuiltinVariable("x", InstanceVariable_GetX, InstanceVariable_SetX);
        AddBuiltinVariable("y", InstanceVariable_GetY, InstanceVariable_SetY);
        BuiltinVariable_MarkFirstGlobal();
    }
    void TearDown() override
    {
        DebugLinkSources.pauseProfiler = nullptr;
        g_armAt = nullptr;
        VMFormsScene::TearDown();
        VariableCounts.local = m_locals;
    }
    std::vector<std::string>& Shown() override { return g_shown; }

    // Runs unit in the fast loop from a known state; answers what it showed.
    std::vector<std::string> RunFast(CCode* unit, CInstance* self)
    {
        self->x = 1.5f;
        Hold(self, Number(2.5));
        g_shown.clear();
        g_pausedAt.clear();
        VM_Execute(unit, self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
        return g_shown;
    }
    void Hold(CInstance* self, const Words& value)
    {
        Unit unit = MakeUnit(Join({value, PopSelf(Slot(kSpeed))}));
        VM_Execute(unit.get(), self, self, nullptr, nullptr, 0, nullptr, 0, nullptr);
    }
    static VMHandler ListAt(CCode* unit, int32_t position)
    {
        return static_cast<VMHandler*>(unit->bytecode->handlerList)[position];
    }
    int32_t m_locals = 0;

    static bool IsForm(VMHandler handler, bool fused)
    {
        return fused ? VM_IsFusedForm(handler) : VM_IsConstantForm(handler);
    }
};

TEST_F(VMBreakPatchTest, ABreakpointOnAnyPieceStopsThereOnceAndPutBackTheFormRunsAgain)
{
    CInstance* self = InRoom(kObject);
    DebugLinkSources.pauseProfiler = [](bool on) {
        if (on)
            g_pausedAt.push_back(VM_CurrentFrame() ? VM_CurrentFrame()->currentOffset : -1);
    };
    enum When { kBeforeTheList, kBeforeTheRun, kWhileItRuns };
    const char* const whenNames[] = {"armed before the list is made", "armed before the run",
                                     "armed by a built-in the run calls"};
    for (const FormRun& run : Runs()) {
        // A call to vm_arm (and the pop of its result) comes first.
        const Words words = Join({Call(kArm, 0), {0x9E050000u}, run.body});
        const std::vector<int32_t> starts = Starts(words);
        const int32_t first = run.first + 2;
        Unit plain = MakeUnit(words);
        const std::vector<std::string> expected = RunFast(plain.get(), self);
        ASSERT_EQ(expected.size(), 1u) << run.what << ": the run shows nothing";
        ASSERT_TRUE(IsForm(ListAt(plain.get(), first), run.fused)) << run.what << ": the run is no form";
        ASSERT_TRUE(g_pausedAt.empty());
        for (int32_t piece = 0; piece < run.pieces; ++piece) {
            for (const When when : {kBeforeTheList, kBeforeTheRun, kWhileItRuns}) {
                const std::string what = std::string(run.what) + ", piece " + std::to_string(piece) + ", " +
                                         whenNames[when];
                Unit unit = MakeUnit(words);
                const int32_t offset = starts[static_cast<size_t>(first + piece)];
                auto* address = reinterpret_cast<uint32_t*>(unit->bytecode->code + offset);
                if (when == kWhileItRuns) {
                    ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
                    g_armAt = address;
                } else {
                    if (when == kBeforeTheRun) {
                        ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
                    }
                    VM_AddBreakpoint(address, 0, 0);
                    VM_RearmBreakpoints();
                }
                // Twice: the break re-arms itself after the instruction it stood for.
                for (int pass = 0; pass < 2; ++pass) {
                    EXPECT_EQ(RunFast(unit.get(), self), expected) << what << ", pass " << pass;
                    EXPECT_EQ(g_pausedAt, std::vector<int32_t>{offset}) << what << ", pass " << pass;
                    ASSERT_EQ(*address, kBreakInstruction) << what;
                }
                g_armAt = nullptr;
                VM_RestoreBreakpoints();
                VM_RemoveBreakpoint(address);
                EXPECT_TRUE(IsForm(ListAt(unit.get(), first), run.fused)) << what << ": the form is not back";
                EXPECT_EQ(RunFast(unit.get(), self), expected) << what << ", put back";
                EXPECT_TRUE(g_pausedAt.empty()) << what << ", put back";
            }
        }
        // Armed where no piece is (the show after the run): the form stays in the list.
        Unit unit = MakeUnit(words);
        ASSERT_TRUE(VMBuffer_BuildHandlerList(unit->bytecode, "decode"));
        auto* after = reinterpret_cast<uint32_t*>(unit->bytecode->code + starts[static_cast<size_t>(first + run.pieces)]);
        VM_AddBreakpoint(after, 0, 0);
        VM_RearmBreakpoints();
        EXPECT_TRUE(IsForm(ListAt(unit.get(), first), run.fused)) << run.what << ": armed after the run";
        VM_RestoreBreakpoints();
        VM_RemoveBreakpoint(after);
    }
}

// Two units may view one block of code (a function's entry inside its script): a
// breakpoint there patches the lists of both.
TEST_F(VMBreakPatchTest, EveryListDecodedFromTheCodeFollowsTheBreakpoint)
{
    CInstance* self = InRoom(kObject);
    DebugLinkSources.pauseProfiler = [](bool on) {
        if (on)
            g_pausedAt.push_back(VM_CurrentFrame() ? VM_CurrentFrame()->currentOffset : -1);
    };
    const Words words = Join({Call(kArm, 0), {0x9E050000u}, Runs()[0].body});
    Unit one = MakeUnit(words);
    Unit two(new CCode(-1, 0));
    auto* view = new VMBuffer();
    view->code = one->bytecode->code;
    view->size = one->bytecode->size;
    view->viewsGameData = true;
    two->bytecode = view;
    two->name = "view";
    const std::vector<std::string> expected = RunFast(one.get(), self);
    ASSERT_EQ(RunFast(two.get(), self), expected);
    const int32_t offset = Starts(words)[3];
    auto* address = reinterpret_cast<uint32_t*>(one->bytecode->code + offset);
    VM_AddBreakpoint(address, 0, 0);
    VM_RearmBreakpoints();
    for (CCode* unit : {one.get(), two.get()}) {
        EXPECT_EQ(RunFast(unit, self), expected) << unit->name;
        EXPECT_EQ(g_pausedAt, std::vector<int32_t>{offset}) << unit->name;
    }
    VM_RestoreBreakpoints();
    VM_RemoveBreakpoint(address);
    // The view's buffer ends first: the list of buffers must forget it.
    two.reset();
    VM_AddBreakpoint(address, 0, 0);
    VM_RearmBreakpoints();
    EXPECT_EQ(RunFast(one.get(), self), expected);
    EXPECT_EQ(g_pausedAt, std::vector<int32_t>{offset});
    VM_RestoreBreakpoints();
    VM_RemoveBreakpoint(address);
}

} // namespace breakpatch
} // namespace
