// The compiled code's frame protocol seen from the error report: a script called
// from an event raises an error, and the report lists both frames, innermost first.
#include "BuiltinCall.h"
#include "CCode.h"
#include "InterfaceTestSupport.h"
#include "RefString.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "StackTrace.h"

#include <string>

namespace {

// The compiled game's own chain head.
StackTraceFrame* GameHead = nullptr;

// Links a frame for the life of a compiled function's activation.
class FrameLink {
public:
    // The old head is saved as previous before this frame becomes the head. The line stays 0 until
    // Line is called.
    explicit FrameLink(const char* name) : m_frame{GameHead, name, 0} { GameHead = &m_frame; }
    // Putting back previous is right only when frames end in the reverse order of their start, as
    // locals of nested calls do.
    ~FrameLink() { GameHead = m_frame.previous; }
    // The chain holds the address of m_frame, and the destructor of a copy would move the head a
    // second time, so copying is ruled out.
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;
    void Line(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};

void FailingBuiltin(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // The lowest 32-bit integer is written as a subtraction because the literal 2147483648 does
    // not fit an int, and the wider type would not match %d.
    RaiseRuntimeError("Variable Get %d (%d, %d)", -1, 100018, -2147483647 - 1);
}

// Stands for a compiled script. The line is set before the call that fails, since the report reads
// it while the frame is still linked.
ScriptValue* Script_x(CInstance* self, CInstance* other, ScriptValue* result, int32_t, ScriptValue**)
{
    FrameLink frame("kzl_Script_x");
    SetReal(result, 0);
    frame.Line(3);
    ScriptValue temporary;
    SetUndefined(&temporary);
    // Index 0 is the function the test adds, the first one after the fixture has emptied the
    // function table.
    CallBuiltinByIndex(self, other, &temporary, 0, 0, nullptr);
    return result;
}

void PlayerStep(CInstance* self, CInstance* other)
{
    FrameLink frame("kzl_Object_oPlayer_Step_0");
    // The line stays at 12 while Script_x runs, so the report can show where the event was when it
    // made the call.
    frame.Line(12);
    ScriptValue result;
    SetUndefined(&result);
    Script_x(self, other, &result, 0, nullptr);
}

CompiledCodeEntry Table[] = {
    {"kzl_Script_x", {.script = &Script_x}},
    {"kzl_Object_oPlayer_Step_0", {.event = &PlayerStep}},
};

class StackTraceReportTest : public InterfaceTest {
protected:
    // The dialog and game end hooks do nothing, so a raised error comes back to the test with its
    // text kept in ErrorState. The name hooks ignore their arguments, so the event and object
    // numbers below do not affect the names.
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.objectName = [](int32_t) -> const char* { return "oPlayer"; };
        ErrorHooks.eventName = [](int32_t, int32_t) -> const char* { return "Step Event"; };
        ErrorHooks.showErrorDialog = [] { return 0; };
        ErrorHooks.gameEnd = [] {};
        ErrorState.startedByAnotherGame = true; // the game ends instead of the process
        CurrentEvent.eventType = 3;
        CurrentEvent.objectIndex = 7;
        CurrentEvent.actionIndex = 0;
    }
    // These globals outlive a test, so they are put back before the base class empties the tables.
    void TearDown() override
    {
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        CurrentEvent = CurrentEventState{};
        PendingRoomChange = kRoomChangeNone;
        InterfaceTest::TearDown();
    }
};

TEST_F(StackTraceReportTest, ReportListsTheScriptFrameThenTheEventFrame)
{
    CompiledCodeDescriptor descriptor{};
    descriptor.codeCount = 2;
    descriptor.code = Table;
    descriptor.stackTraceHead = &GameHead;
    CompiledCode_Install(&descriptor);
    Code_Function_Add("ds_map_find_value", &FailingBuiltin, 2);

    CCode step(1, 0);
    // The captured output is dropped; it only keeps the report out of the test log.
    testing::internal::CaptureStdout();
    Code_Execute(nullptr, nullptr, &step, nullptr, nullptr);
    testing::internal::GetCapturedStdout();

    ASSERT_NE(ErrorState.lastError, nullptr);
    const std::string report = ErrorState.lastError->text;
    const std::string dashes(92, '-');
    const std::string expectedTail = dashes + "\n"
        "called from - kzl_Script_x (line 3)\n"
        "called from - kzl_Object_oPlayer_Step_0 (line 12)\n";
    // The size is checked first because the subtraction below is unsigned: a shorter report would
    // wrap it round and make substr throw.
    ASSERT_GE(report.size(), expectedTail.size());
    EXPECT_EQ(report.substr(report.size() - expectedTail.size()), expectedTail) << report;
    EXPECT_NE(report.find("for object oPlayer:\n\n\nVariable Get -1 (100018, -2147483648)\n"), std::string::npos)
        << report;
    EXPECT_EQ(GameHead, nullptr) << "every frame is unlinked on exit";
}

TEST_F(StackTraceReportTest, InstallingCompiledCodeHandsTheReportItsHead)
{
    // A descriptor without code is enough here, as only the address of the chain head is compared.
    // Installing null has to bring back the runner's own head.
    CompiledCodeDescriptor descriptor{};
    descriptor.stackTraceHead = &GameHead;
    CompiledCode_Install(&descriptor);
    EXPECT_EQ(StackTraceHeadAddress, &GameHead);
    CompiledCode_Install(nullptr);
    EXPECT_EQ(StackTraceHeadAddress, &StackTraceHead);
}

} // namespace
