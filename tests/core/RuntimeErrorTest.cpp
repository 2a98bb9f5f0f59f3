// Run-time errors: the report's text with its call stack, the caught path, the
// abort, the dialog text and the error-stream console.
#include "Console.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "StackTrace.h"
#include "VMSupport.h"
#include "ValueHooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The report's separator lines are 92 characters wide, and the expected texts below are compared
// exactly.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

// Stands in for the dialog, quit and game-end hooks. The members are static because the hooks are
// plain function pointers and cannot carry an object.
struct DialogSpy {
    static inline int shown = 0;
    static inline int answer = 0;
    static inline std::string text;
    static inline int choice = -1;
    static inline int quits = 0;
    static inline int gameEnds = 0;
    static int Show()
    {
        ++shown;
        // The text is copied during the call, so the tests can check it after the dialog state has
        // changed. The returned answer decides whether a non-fatal error aborts: 0 goes on, 1
        // aborts.
        text = ErrorDialog.text;
        choice = ErrorDialog.choice;
        return answer;
    }
    static void Quit() { ++quits; }
    static void GameEnd() { ++gameEnds; }
};

class RuntimeErrorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The error state, hooks, pending room change and stack head are global, so each test
        // starts by putting them back. The hooks are cleared before the spies go in, which removes
        // those a previous test added.
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.showErrorDialog = &DialogSpy::Show;
        ErrorHooks.postQuit = &DialogSpy::Quit;
        ErrorHooks.gameEnd = &DialogSpy::GameEnd;
        // The name hooks know one id each and return null for others, which lets a test reach the
        // fallback text for an unknown name.
        ErrorHooks.objectName = [](int32_t object) -> const char* { return object == 7 ? "oPlayer" : nullptr; };
        ErrorHooks.eventName = [](int32_t type, int32_t) -> const char* { return type == 3 ? "Step Event" : nullptr; };
        ErrorHooks.roomName = [](int32_t room) -> const char* { return room == 2 ? "rLevel_3" : nullptr; };
        ErrorHooks.timeLineName = [](int32_t) -> const char* { return "tlIntro"; };
        DialogSpy::shown = 0;
        DialogSpy::answer = 0;
        DialogSpy::quits = 0;
        DialogSpy::gameEnds = 0;
        RunnerHeadless = false;
        PendingRoomChange = kRoomChangeNone;
        StackTraceHead = nullptr;
    }
    void TearDown() override
    {
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        RunnerHeadless = false;
        PendingRoomChange = kRoomChangeNone;
        // The head may point at frames on the finished test's stack, so it must not outlive the
        // test.
        StackTraceHead = nullptr;
    }
    // Covers the state without an error, since a std::string must not be built from a null
    // pointer.
    static std::string LastError() { return ErrorState.lastError ? ErrorState.lastError->text : "<none>"; }
};

TEST_F(RuntimeErrorTest, FatalReportInAnObjectEventWithTwoFrames)
{
    CurrentEvent.eventType = 3;
    CurrentEvent.objectIndex = 7;
    // The index counts from zero and the report from one, so 0 appears as action number 1.
    CurrentEvent.actionIndex = 0;
    StackTraceFrame event{nullptr, "kzl_Object_oPlayer_Step_0", 12};
    // Each frame links to its caller, so the head is the innermost one and the report lists the
    // script before the event.
    StackTraceFrame script{&event, "kzl_Script_move_player", 40};
    StackTraceHead = &script;

    testing::internal::CaptureStdout();
    ShowRuntimeError("Variable Get -1 (100018, -2147483648)", true);
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string report = kHashes + "\n"
        "FATAL ERROR in\n"
        "action number 1\n"
        "of Step Event\n"
        "for object oPlayer:\n"
        "\n\n"
        "Variable Get -1 (100018, -2147483648)\n" +
        kHashes + "\n" + kDashes + "\n"
        "called from - kzl_Script_move_player (line 40)\n"
        "called from - kzl_Object_oPlayer_Step_0 (line 12)\n";
    EXPECT_EQ(LastError(), report);
    EXPECT_EQ(out, "ERROR!!! :: " + report + "\n");
    EXPECT_EQ(DialogSpy::shown, 1);
    EXPECT_EQ(DialogSpy::choice, 0) << "a fatal error offers no choice";
    EXPECT_TRUE(ErrorState.aborting);
    EXPECT_TRUE(ErrorState.errorOccurred);
    EXPECT_EQ(ErrorState.exitCode, 1);
    // The fatal report does not leave the process here: it marks the run as aborting, sets the
    // exit code and asks for the quit through the room change and the hook.
    EXPECT_EQ(PendingRoomChange, kRoomChangeQuit);
    EXPECT_EQ(DialogSpy::quits, 1);

    // A second report while the first one is ending the game shows nothing.
    testing::internal::CaptureStdout();
    ShowRuntimeError("second", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(DialogSpy::shown, 1);
    EXPECT_EQ(LastError(), report);
}

TEST_F(RuntimeErrorTest, ContextLinesOfRoomCodeTimeLineShaderAndBytecode)
{
    // A line of -1 means none is known, and the report then leaves out the part in brackets.
    StackTraceFrame frame{nullptr, "kzl_RoomCC_rLevel_3_0_Create", -1};
    StackTraceHead = &frame;
    ErrorState.errorsShown = false;
    testing::internal::CaptureStdout();

    // The four contexts share the same frame of separators and call stack, so the helper adds
    // these and each case gives its own middle part.
    const auto report = [](const std::string& context) {
        return kHashes + "\n" + context + "\n" + kHashes + "\n" + kDashes +
               "\ncalled from - kzl_RoomCC_rLevel_3_0_Create\n";
    };
    CurrentEvent.eventType = kEventRoomCreationCode;
    CurrentEvent.roomIndex = 2;
    ShowRuntimeError("m", false);
    EXPECT_EQ(LastError(), report("FATAL ERROR in Room Creation Code for room rLevel_3\n\n\nm\n"));

    CurrentEvent.eventType = kEventTimeLineMoment;
    CurrentEvent.eventSubtype = 30;
    CurrentEvent.actionIndex = 2;
    // A null message still gives its line break, so the text ends in three of them with nothing
    // between.
    ShowRuntimeError(nullptr, true);
    EXPECT_EQ(LastError(), report("FATAL ERROR in\naction number 3\nat time step30\nof time line tlIntro:\n\n\n"));
    // The fatal report left the abort flag set, and while it is set the next report would be
    // ignored.
    ErrorState.aborting = false;

    CurrentEvent.eventType = kEventShaderCompilation;
    CurrentEvent.shaderKind = 1;
    CurrentEvent.shaderName = "shBlur";
    ShowRuntimeError("0:3: syntax error", true);
    EXPECT_EQ(LastError(),
              report("FATAL ERROR in Fragment Shader compilation\n\nShaderName: shBlur\n\n\n0:3: syntax error\n"));
    ErrorState.aborting = false;

    // Drops the room, time line and shader fields of the cases above, so that only the event type
    // and object set below can show up.
    CurrentEvent = CurrentEventState{};
    CurrentEvent.eventType = 3;
    // The object hook does not know 99, which brings out the undefined placeholder in the report.
    CurrentEvent.objectIndex = 99;
    ErrorHooks.bytecodeContext = [](VMErrorContext* vm) {
        vm->codeName = "kzl_Watch";
        vm->hasDebugInfo = true;
        // The expected action number 4 matches the number at the end of this name; actionIndex has
        // been left at its default.
        vm->scriptName = "kzl_Object_oDoor_Create_4";
        vm->line = 8;
        vm->sourceLine = "x = y;";
        return true;
    };
    ShowRuntimeError("w", false);
    const std::string text = LastError();
    // A search instead of a comparison, so the start of the report and the call stack after the
    // closing separator are not pinned down here.
    EXPECT_NE(text.find("ERROR in\naction number 4\nof Step Event\nfor object <undefined>:\n\n\nw\n"
                        " at kzl_Object_oDoor_Create_4 (line 8) - x = y;\n" + kHashes),
              std::string::npos)
        << text;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DialogSpy::shown, 0) << "-noerrors shows no dialog";
}

TEST_F(RuntimeErrorTest, CaughtErrorsAreOnlyCounted)
{
    testing::internal::CaptureStdout();
    {
        // While the scope lives, raised errors set its flag and return to the caller, without
        // printing, storing a text or opening a dialog.
        ErrorCatchScope scope;
        EXPECT_FALSE(scope.Raised());
        RaiseRuntimeError("bad %d", 1);
        EXPECT_TRUE(scope.Raised());
        // Value code raises through the same path.
        Value_RaiseError("from a value %s", "conversion");
        {
            // The inner scope starts with a clear flag although the outer one has already caught
            // two errors. Its end has to bring the outer flag back, or the outer scope would
            // forget them.
            ErrorCatchScope inner;
            EXPECT_FALSE(inner.Raised());
        }
        EXPECT_TRUE(scope.Raised()) << "an inner try restores the outer flags";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Leaving the outermost scope restores the flags from before it, so later errors are reported
    // normally again.
    EXPECT_FALSE(ErrorState.errorsCaught);
    EXPECT_FALSE(ErrorState.errorRaised);
    EXPECT_FALSE(ErrorState.errorOccurred);
    EXPECT_EQ(ErrorState.lastError, nullptr);
    EXPECT_EQ(DialogSpy::shown, 0);
}

TEST_F(RuntimeErrorTest, AGameStartedByAnotherGameEndsInsteadOfExiting)
{
    // Without this flag the raise below would end the test process, as the death test shows. With
    // it the call returns after running the game-end hook.
    ErrorState.startedByAnotherGame = true;
    testing::internal::CaptureStdout();
    RaiseRuntimeError("%s", "stop here");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DialogSpy::gameEnds, 1);
    EXPECT_NE(LastError().find("\n\n\nstop here\n"), std::string::npos);
}

using RuntimeErrorDeathTest = RuntimeErrorTest;

// GoogleTest runs suites whose name ends in DeathTest before the others, which is why the fixture
// has an alias.
TEST_F(RuntimeErrorDeathTest, AnUncaughtErrorEndsTheProcessWithCodeOne)
{
    // The statement runs in a child process, so setting RunnerHeadless there does not reach this
    // one. Headless mode sends the report to standard error, where the pattern is matched.
    EXPECT_EXIT(
        {
            RunnerHeadless = true;
            RaiseRuntimeError("Unexisting room number: %d", 12);
        },
        testing::ExitedWithCode(1), "FATAL ERROR in\naction number 1\n(.|\n)*Unexisting room number: 12");
    // An interpreter error ends the process with 255 instead of 1, so the exit code tells the two
    // apart.
    EXPECT_EXIT(
        {
            RunnerHeadless = true;
            RaiseVMError(nullptr, "stack underflow");
        },
        testing::ExitedWithCode(255), "stack underflow");
}

TEST_F(RuntimeErrorTest, NonFatalErrorsAskWhetherToAbort)
{
    testing::internal::CaptureStdout();
    // The answer 0 lets the game go on, so the first message changes neither the abort flag nor
    // the pending room change.
    DialogSpy::answer = 0;
    ShowErrorMessage("first", false);
    EXPECT_EQ(DialogSpy::choice, 1);
    EXPECT_FALSE(ErrorState.aborting);
    EXPECT_EQ(PendingRoomChange, kRoomChangeNone);
    DialogSpy::answer = 1;
    ShowErrorMessage("second", false);
    EXPECT_TRUE(ErrorState.aborting);
    EXPECT_EQ(PendingRoomChange, kRoomChangeQuit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: first\nERROR!!! :: second\n");
    EXPECT_EQ(LastError(), "second");

    // -noerrors: no dialog, but the line, the flag and the abort all stay.
    RuntimeError_ResetState();
    ErrorState.errorsShown = false;
    // The spy has already counted the two dialogs above, so the check compares with this number
    // and not with zero.
    const int shown = DialogSpy::shown;
    testing::internal::CaptureStdout();
    ShowErrorMessage("quiet", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: quiet\n");
    EXPECT_EQ(DialogSpy::shown, shown);
    EXPECT_TRUE(ErrorState.errorOccurred);
    EXPECT_TRUE(ErrorState.aborting);

    RuntimeError_ResetState();
    // The setting overrules the caller's non-fatal argument: the dialog offers no choice, and the
    // run aborts although the answer is 0.
    ErrorState.everyErrorAborts = true;
    DialogSpy::answer = 0;
    testing::internal::CaptureStdout();
    ShowErrorMessage("third", false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DialogSpy::choice, 0);
    EXPECT_TRUE(ErrorState.aborting);
}

TEST_F(RuntimeErrorTest, HeadlessReportsGoToStandardErrorWithoutADialog)
{
    RunnerHeadless = true;
    // Adds 100 where the dialog itself adds 1, so a call to either one would show in the same
    // counter.
    ErrorHooks.beforeDialog = [] { DialogSpy::shown += 100; };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ShowErrorMessage("no window here", true);
    // Standard error gets the bare message, while the console line on standard output keeps its
    // prefix.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no window here\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: no window here\n");
    EXPECT_EQ(DialogSpy::shown, 0) << "neither the dialog nor its before-dialog hook";
    EXPECT_TRUE(ErrorState.aborting);
}

TEST_F(RuntimeErrorTest, DialogTextFoldsLineBreaksAndExpandsTabs)
{
    // Every dialog text starts with this rule of 43 underscores between two line breaks, even when
    // the message is empty.
    const std::string head = "\r\n" + std::string(43, '_') + "\r\n";
    // Two neighbouring line-break characters fold into one break, whatever their order. Three
    // newlines therefore give two breaks, one for the first pair and one for the last, and a
    // single newline still gives one.
    const struct {
        const char* text;
        std::string dialog;
    } cases[] = {
        {"a\n\nb", head + "a\r\nb"},
        {"a\r\nb", head + "a\r\nb"},
        {"a\n\rb", head + "a\r\nb"},
        {"a\n\n\nb", head + "a\r\n\r\nb"},
        {"\tx", head + "       x"},
        {"end\n", head + "end\r\n"},
        {"", head},
    };
    for (const auto& c : cases) {
        // The second argument sets whether the dialog offers a choice. The result follows the
        // spy's answer, so it is false while that is 0.
        EXPECT_FALSE(ErrorDialogText(c.text, true));
        EXPECT_EQ(DialogSpy::text, c.dialog) << c.text;
        EXPECT_EQ(DialogSpy::choice, 1);
    }
    DialogSpy::answer = 1;
    EXPECT_TRUE(ErrorDialogText("abort?", false));

    // Static because the hook is a lambda without captures, which can still use a static variable
    // of the function.
    static std::string debuggerText;
    ErrorHooks.debuggerConnected = [] { return true; };
    ErrorHooks.debuggerErrorBreak = [](const char* text) { debuggerText = text; };
    const int shown = DialogSpy::shown;
    // A connected debugger gets the finished text in place of the dialog, so the result is false
    // even though the spy would answer 1.
    EXPECT_FALSE(ErrorDialogText("to the debugger", false));
    EXPECT_EQ(debuggerText, head + "to the debugger");
    EXPECT_EQ(DialogSpy::shown, shown);
}

TEST_F(RuntimeErrorTest, InterpreterErrorsWhileCaughtStopTheRun)
{
    static VMFrame* stopped = nullptr;
    VM_SetStopHandler([](VMFrame* state) { stopped = state; });
    // Any non-null address serves as the frame: it is handed through to the handler and compared,
    // and must not be read as a real frame.
    auto* state = reinterpret_cast<VMFrame*>(&stopped);
    {
        ErrorCatchScope scope;
        // Outside a catch scope this call ends the process. Inside one it marks the error as
        // raised and passes the frame to the stop handler.
        RaiseVMError(state, "watch failed %d", 3);
        EXPECT_TRUE(scope.Raised());
    }
    EXPECT_EQ(stopped, state);
    EXPECT_EQ(ErrorState.lastError, nullptr);
    // The handler is global and is not part of the fixture's reset, so the test removes it itself.
    VM_SetStopHandler(nullptr);
}

TEST(TErrStreamConsole, CollectsEverythingAndGrowsPastItsCapacity)
{
    TErrStreamConsole console;
    EXPECT_EQ(console.Capacity(), 102400);
    EXPECT_STREQ(console.Text(), "");
    std::string expected;
    const std::string line(1000, 'y');
    // Each line is 3 + 1000 + 1 = 1004 bytes, so 120 of them make 120480 and pass the starting
    // capacity of 102400.
    for (int i = 0; i < 120; ++i) {
        console.Output("%03d%s\n", i, line.c_str());
        expected += (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + line + "\n";
    }
    EXPECT_EQ(console.Text(), expected);
    // From line 101 on, every second line finds length + 2 + 1004 at or past the
    // capacity, which then grows by 1004 + 1024: nine times up to line 119.
    EXPECT_EQ(console.Capacity(), 102400 + 9 * (1004 + 1024));

    const std::string longText(20000, 'z');
    TErrStreamConsole cut;
    cut.Output("%s", longText.c_str());
    // The staging buffer takes 16384 bytes including the terminator, so 16383 characters of the
    // 20000 remain.
    EXPECT_EQ(std::string(cut.Text()).size(), 16383u) << "one write is cut at the staging buffer";
}

TEST(StackTrace, HeadAddressFollowsTheCompiledCode)
{
    StackTraceFrame* compiledHead = nullptr;
    StackTraceFrame frame{nullptr, "kzl_Script_seconds", 3};
    // The address of the head variable is registered, not its value. A frame assigned to it later
    // is therefore seen without registering again.
    StackTrace_SetHeadAddress(&compiledHead);
    EXPECT_EQ(StackTrace_Head(), nullptr);
    compiledHead = &frame;
    EXPECT_EQ(StackTrace_Head(), &frame);
    // Null goes back to the built-in head variable. This is needed before the test ends, because
    // the registered address is that of a local variable.
    StackTrace_SetHeadAddress(nullptr);
    EXPECT_EQ(StackTraceHeadAddress, &StackTraceHead);
}

} // namespace
