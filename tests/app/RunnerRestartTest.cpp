// The program started twice in one process on two different games: the second
// start begins from its own command line, options and game variables, as a new
// process would.
#include "RunnerStart.h"
#include "net/HeldPort.h"

#include "BuiltinCall.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "CommandLine.h"
#include "DebugLink.h"
#include "ObjectAlloc.h"
#include "QZObjectBase.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "StartupOptions.h"
#include "Timing.h"
#include "VirtualButtons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A built-in called as a script calls it; answers its result as a number, or -1.
double Call(const char* name, const std::vector<ScriptValue>& given)
{
    int32_t index = -1;
    EXPECT_TRUE(Code_Function_Find(name, &index)) << name;
    if (index < 0)
        return -1;
    std::vector<ScriptValue> args = given;
    std::vector<ScriptValue*> pointers;
    for (ScriptValue& arg : args)
        pointers.push_back(&arg);
    ScriptValue result;
    SetReal(&result, -1);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index, pointers.data());
    const double real = result.kind == VALUE_NUMBER ? result.real : -1;
    FreeValuePayload(&result);
    return real;
}

ScriptValue Text(const char* text)
{
    ScriptValue value;
    MakeStringValue(&value, text);
    return value;
}

ScriptValue Real(double real)
{
    ScriptValue value;
    SetReal(&value, real);
    return value;
}

// Stores each of the game's global names and reads it back: answers the names whose
// value did not come back.
std::vector<std::string> LostGlobalStores(const std::vector<std::string>& names)
{
    std::vector<std::string> lost;
    double value = 7;
    for (const std::string& name : names) {
        ScriptValue key = Text(name.c_str());
        Call("variable_global_set", {key, Real(value)});
        if (Call("variable_global_get", {key}) != value)
            lost.push_back(name);
        FreeValuePayload(&key);
        value += 1;
    }
    return lost;
}

// The switches of a first start, and the options a game could have set, gone at
// the second: no debugger port, the default sleep margin, no trace, the
// native-library built-ins registered again.
TEST(RunnerRestartTest, ASecondStartSeesNoneOfTheFirstStartsSwitches)
{
    nettest::HeldPort held;
    const int port = held.Port();
    ASSERT_GT(port, 0);
    held.Release();
    ASSERT_TRUE(StartOnGame("world_save", {"-debugserver", std::to_string(port), "-sleepmargin", "3", "-trace",
                                           "-steam", "-networkdebug", "-vmtrace"}));
    ASSERT_TRUE(Debug_ServerRunning());
    EXPECT_EQ(SleepMargin, 3);
    EXPECT_TRUE(ScriptCallTrace);
    int32_t index = -1;
    EXPECT_FALSE(Code_Function_Find("external_call", &index)) << "-steam leaves the native-library built-ins out";
    StartupOrientation.portrait = true; // as a game's options file sets it
    RunnerApp_Stop();

    ASSERT_TRUE(StartOnGame("vm_game_variables", {}));
    EXPECT_FALSE(Debug_ServerRunning()) << "the first start's port " << port;
    EXPECT_EQ(Shell.debugServerPort, 0);
    EXPECT_EQ(SleepMargin, 10);
    EXPECT_FALSE(ScriptCallTrace);
    EXPECT_FALSE(Shell.networkDebug);
    EXPECT_FALSE(Shell.vmTrace);
    EXPECT_FALSE(Shell.steam);
    EXPECT_FALSE(StartupOrientation.portrait);
    EXPECT_TRUE(Code_Function_Find("external_call", &index));
    RunnerApp_Stop();
}

// Each start's global object is made for its own game's variables, whichever game
// came before, with no compiled code to declare them: every global of the second
// game keeps what is stored in it.
TEST(RunnerRestartTest, EachStartsGlobalObjectHoldsItsOwnGamesGlobals)
{
    const struct {
        const char* first;
        const char* second;
        std::vector<std::string> globals;
    } pairs[] = {
        {"world_save", "vm_game_variables", {"total", "i"}},
        {"vm_game_variables", "world_save", {"gold"}},
        {"e2e_collector", "vm_game_variables", {"total", "i"}},
        {"vm_game_variables", "code_game", {"score"}},
    };
    for (const auto& pair : pairs) {
        const std::string what = std::string(pair.first) + " then " + pair.second;
        ASSERT_TRUE(StartOnGame(pair.first, {})) << what;
        RunnerApp_Stop();
        ASSERT_TRUE(StartOnGame(pair.second, {})) << what;
        ASSERT_NE(g_GlobalObject, nullptr) << what;
        EXPECT_GT(g_GlobalObject->slotCount, 0) << what;
        EXPECT_EQ(LostGlobalStores(pair.globals), std::vector<std::string>{}) << what;
        RunnerApp_Stop();
        RuntimeError_ResetState();
    }
}

// What one game made for itself is gone at the next start: the instance-variable
// count its data file declared (an older file declares none) and the virtual
// buttons it added (the input's end empties their table).
TEST(RunnerRestartTest, ASecondStartHasNoneOfTheFirstGamesButtonsOrInstanceSlots)
{
    ASSERT_TRUE(StartOnGame("world_save", {}));
    EXPECT_GT(InstanceVariableCount, 0);
    // Handles count from 1.
    const double handle = Call("virtual_key_add", {Real(0), Real(0), Real(16), Real(16), Real(65)});
    ASSERT_GE(handle, 1);
    const VirtualButton* button = VirtualButton_Get(static_cast<int32_t>(handle) - 1);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->flags & kVirtualButtonInUse);
    RunnerApp_Stop();

    ASSERT_TRUE(StartOnGame("old_code", {}));
    EXPECT_EQ(InstanceVariableCount, 0);
    for (int32_t slot = 0; slot < kVirtualButtonCount; ++slot)
        EXPECT_EQ(VirtualButton_Get(slot)->flags, 0) << slot;
    RunnerApp_Stop();
}

} // namespace
