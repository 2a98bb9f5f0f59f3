// The platform group in the running program: the adapter description from the
// real GL device, the window's size and focus, a game change filed with the shell,
// the pause a lost focus raises through the message pump, and the platform's queued
// script calls run by the asynchronous stage, each through the program's own hooks.
#include "RunnerStart.h"
#include "BuiltinCall.h"
#include "BuiltinVariables.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "FileAreas.h"
#include "GameDataHooks.h"
#include "GameLoad.h"
#include "CompiledCode.h"
#include "Console.h"
#include "GraphicsDisplay.h"
#include "MainLoop.h"
#include "MainWindow.h"
#include "PlatformCallbacks.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RunnerApp.h"
#include "RunnerMain.h"
#include "RunnerState.h"
#include "ScriptRegistry.h"
#include "TestGame.h"
#include "Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test inside a fully started program on a packed game that has no compiled code. Tests
// reach the platform through Call and Variable, which look built-ins up by name as a script would,
// and compare the answers with the engine's own state. That state is global, so TearDown has to
// clear what a test leaves in it before the next start.
class PlatformWiringTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/e2e_collector.win"};
        // These pointers refer to the text held in arguments, which therefore has to outlive the
        // start call.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    }
    void TearDown() override
    {
        // A player run leaves a request pending in this global; without the reset it would still
        // be there for the next test.
        PendingGameChange = GameChangeRequest{};
        RunnerApp_Stop();
    }

    // The result of the built-in; text results as their text, numbers as digits.
    static std::string Call(const char* name, std::vector<std::string> texts = {})
    {
        int32_t id = -1;
        // An ASSERT can't be used here, since it returns without a value and this function returns
        // a string.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // Sized once before any address is taken: growing the vector later would move the values
        // and leave args dangling.
        std::vector<ScriptValue> values(texts.size());
        std::vector<ScriptValue*> args;
        for (size_t i = 0; i < texts.size(); ++i) {
            MakeStringValue(&values[i], texts[i].c_str());
            args.push_back(&values[i]);
        }
        ScriptValue result{};
        SetUndefined(&result);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, args.data());
        for (ScriptValue& value : values)
            FreeValuePayload(&value);
        // Copies the text into out before the result's payload is freed. Numbers lose their
        // fraction, so 1.0 reads "1"; a kind other than string or number reads "undefined".
        std::string out = ValueKindOf(&result) == VALUE_STRING ? ValueStringOrEmpty(&result)
                          : ValueKindOf(&result) == VALUE_NUMBER ? std::to_string(static_cast<int64_t>(result.real))
                                                                 : "undefined";
        FreeValuePayload(&result);
        return out;
    }

    // Reads a built-in variable through its getter, with no instance and no array index. The
    // answer is the value's number field, so this suits numeric variables; an unknown name fails
    // the test and yields 0.
    static double Variable(const char* name)
    {
        const BuiltinVariableEntry* entry = BuiltinVariable_Entry(FindBuiltinVariable(name));
        EXPECT_NE(entry, nullptr) << name;
        ScriptValue value{};
        if (entry)
            entry->getter(nullptr, kNoArrayIndex, &value);
        return value.real;
    }
};

TEST_F(PlatformWiringTest, TheAdapterAndTheWindowAreThePrograms)
{
    const int32_t handle = std::stoi(Call("os_get_info"));
    std::string description;
    {
        // The lock covers the lookup and the reading of pair, which points into the map. The text
        // is copied out inside this block, so the map can be destroyed after the lock is released.
        DsMutexLock lock;
        CDS_Map* map = DsMap_Lookup(handle);
        ASSERT_NE(map, nullptr);
        ScriptValue key;
        MakeStringValue(&key, "video_adapter_description");
        const DsMapPair* pair = map->Find(&key);
        FreeValuePayload(&key);
        ASSERT_NE(pair, nullptr);
        description = ValueStringOrEmpty(&pair->value);
    }
    DsMap_Destroy(handle);
    // Checked separately because two empty descriptions would also compare equal.
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description, GraphicsDisplay.deviceInfo.renderer);

    EXPECT_EQ(Variable("browser_width"), Window_GetClientWidth());
    EXPECT_EQ(Variable("browser_height"), Window_GetClientHeight());
    // The equalities above would also hold for a window of size zero.
    EXPECT_GT(Variable("browser_width"), 0);
    EXPECT_EQ(Variable("os_type"), 6);
    EXPECT_EQ(Call("window_has_focus"), Window_HasFocus() ? "1" : "0");
    EXPECT_EQ(Call("qzg_player_launch_args"), "");
    EXPECT_EQ(Call("qzg_player_restarted"), "0");
}

TEST_F(PlatformWiringTest, APlayerRunIsTheShellsPendingGameChange)
{
    // The call gives no result and the running game goes on: the change is just recorded. Both
    // names are placed under the save folder, and returnTo keeps the first game's file.
    EXPECT_EQ(Call("qzg_player_run", {"other.win", "other"}), "undefined");
    EXPECT_TRUE(PendingGameChange.pending);
    EXPECT_EQ(PendingGameChange.game, FileAreas_SavePrePend() + "other.win");
    EXPECT_EQ(PendingGameChange.savePrefix, FileAreas_SavePrePend() + "other");
    EXPECT_EQ(PendingGameChange.saveRedirect, FileAreas_SavePrePend());
    ASSERT_NE(GameLoad.firstGameFile, nullptr);
    EXPECT_EQ(PendingGameChange.returnTo, GameLoad.firstGameFile);
}

// What the window system sends when the main window gains or loses the focus.
void PushFocusEvent(bool gained)
{
    // Pushing merely queues a copy of the event. Nothing reacts until Window_ProcessMessages pumps
    // the queue, which lets a test put several events into one pass.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    event.window.windowID = SDL_GetWindowID(MainWindow_Get());
    SDL_PushEvent(&event);
}

// Returns the file's text and deletes it, so successive calls each see what was written since the
// one before. A missing file gives an empty text.
std::string TakeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Each case queues its events, pumps once and then runs three frames. A lost focus pauses frame 1,
// is withdrawn in frame 2 and leaves no trace in frame 3; two losses in one pass still give 1, 0,
// 0.
TEST_F(PlatformWiringTest, ALostFocusInThePumpPausesExactlyOneFrame)
{
    ASSERT_NE(MainWindow_Get(), nullptr) << "no window (SDL_VIDEODRIVER=offscreen)";
    const std::string log = "/tmp/platform_pause_" + std::to_string(getpid()) + ".log";
    Console_SetFile(1, log);
    FrameTick.sleepEnabled = false;
    Run_Start();
    struct Case {
        const char* what;
        std::vector<bool> events; // gained, per event, all in one pump pass
        std::vector<int> paused;  // os_is_paused after each frame
    };
    const Case cases[] = {
        {"one focus lost", {false}, {1, 0, 0}},
        {"two in one frame", {false, false}, {1, 0, 0}},
        {"focus gained", {true}, {0, 0, 0}},
    };
    const std::string registered = "Pause event has been registered for this frame\n";
    const std::string unregistered = "Pause event has been unregistered\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what earlier cases logged. The pump below comes after this, so anything it logs
        // counts towards the first frame.
        TakeFile(log);
        for (bool gained : c.events)
            PushFocusEvent(gained);
        Window_ProcessMessages();
        std::vector<int> paused;
        std::vector<std::string> lines;
        for (size_t i = 0; i < c.paused.size(); ++i) {
            Mainloop_Process();
            paused.push_back(std::stoi(Call("os_is_paused")));
            const std::string text = TakeFile(log);
            // Both messages in one frame would join into "registeredunregistered", which matches
            // no expected entry.
            lines.push_back((text.find(registered) != std::string::npos ? "registered" : "") +
                            std::string(text.find(unregistered) != std::string::npos ? "unregistered" : ""));
        }
        EXPECT_EQ(paused, c.paused);
        EXPECT_EQ(Call("Qozo_OSPauseEvent"), "0");
        if (c.paused[0])
            EXPECT_EQ(lines, (std::vector<std::string>{"registered", "unregistered", ""}));
        else
            EXPECT_EQ(lines, (std::vector<std::string>{"", "", ""}));
    }
    Console_SetFile(1, "");
    // Ends the run begun by Run_Start while the program is still up; TearDown stops the program
    // afterwards.
    EndGame();
    CarriedInstances_Free();
}

// The calls the two scripts of the callbacks game received: name, whether self
// and other were absent, and the arguments as texts.
std::vector<std::string> ScriptCalls;

// Writes a call as one comparable line: the text a and the number 7.0 give scr_second('a',7). An
// instance passed as self or other adds words to the line, so an unexpected one breaks the
// comparison.
std::string Recorded(const char* name, CInstance* self, CInstance* other, int32_t count, ScriptValue** arguments)
{
    std::string line = std::string(name) + (self || other ? " with an instance" : "") + "(";
    for (int32_t i = 0; i < count; ++i) {
        const ScriptValue* value = arguments[i];
        line += (i ? "," : "") + (ValueKindOf(value) == VALUE_STRING ? std::string("'") + ValueStringOrEmpty(value) + "'"
                                                                    : std::to_string(static_cast<int>(value->real)));
    }
    return line + ")";
}

ScriptValue* FirstScript(CInstance* self, CInstance* other, ScriptValue* result, int32_t count, ScriptValue** arguments)
{
    ScriptCalls.push_back(Recorded("scr_first", self, other, count, arguments));
    SetReal(result, 1);
    return result;
}

// Leaves the result as it was handed in, whereas FirstScript sets a number, so the queue meets
// both kinds of script.
ScriptValue* SecondScript(CInstance* self, CInstance* other, ScriptValue* result, int32_t count, ScriptValue** arguments)
{
    ScriptCalls.push_back(Recorded("scr_second", self, other, count, arguments));
    return result;
}

// Bodies for the packed game's two scripts. The test finds the same scripts through Script_Find by
// the name after the prefix.
CompiledCodeEntry CallbackCode[] = {
    {"kzl_Script_scr_first", {.script = &FirstScript}},
    {"kzl_Script_scr_second", {.script = &SecondScript}},
};

void FillCallbacks(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, CallbackCode);
}

// Calls a built-in with these values (taken over and released).
double CallWith(const char* name, std::vector<ScriptValue> values)
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    std::vector<ScriptValue*> args;
    for (ScriptValue& value : values)
        args.push_back(&value);
    ScriptValue result{};
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, args.data());
    // Released as soon as the call returns, so a built-in that stores a text must hold its own.
    // The queued "a" and "b" are still expected frames later.
    for (ScriptValue& value : values)
        FreeValuePayload(&value);
    return result.real;
}

ScriptValue Number(double real)
{
    ScriptValue value{};
    SetReal(&value, real);
    return value;
}

// The value owns a string payload; passing it to CallWith hands over the duty to free it.
ScriptValue Text(const char* text)
{
    ScriptValue value{};
    MakeStringValue(&value, text);
    return value;
}

// Starts the program itself instead of using the fixture, because it needs another game and
// FillCallbacks to bind its scripts.
TEST(PlatformCallbacksWiring, QueuedScriptCallsRunInTheFramesAsynchronousStage)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/platform_callbacks.win"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillCallbacks));
    FrameTick.sleepEnabled = false;
    Run_Start();
    ScriptCalls.clear();

    const int32_t queue = static_cast<int32_t>(CallWith("ds_queue_create", {}));
    const double first = Script_Find("scr_first");
    const double second = Script_Find("scr_second");
    ASSERT_GE(first, 0);
    // A queued call is a script number, an argument count and then the arguments. These ten values
    // hold second with 2 arguments, the stray text "junk", first with 0 and second with 1. The
    // stray is skipped and the calls after it are still read, giving three in queue order.
    CallWith("ds_queue_enqueue", {Number(queue), Number(second), Number(2), Text("a"), Number(7), Text("junk"),
                                  Number(first), Number(0), Number(second), Number(1), Text("b")});
    Mainloop_Process();
    EXPECT_TRUE(ScriptCalls.empty()) << "no queue is the platform's yet";
    PlatformCallbacks_SetQueue(queue);
    Mainloop_Process();
    EXPECT_EQ(ScriptCalls, (std::vector<std::string>{"scr_second('a',7)", "scr_first()", "scr_second('b')"}));
    // The frame drained the whole queue, the stray text included.
    EXPECT_EQ(CallWith("ds_queue_size", {Number(queue)}), 0);
    Mainloop_Process();
    EXPECT_EQ(ScriptCalls.size(), 3u) << "each call runs once";

    // Clears the queue number before shutdown, so the platform isn't left holding the id of a
    // queue from a finished game.
    PlatformCallbacks_SetQueue(-1);
    EndGame();
    CarriedInstances_Free();
    RunnerApp_Stop();
}

} // namespace
