// The platform group in the running program: the adapter description from the
// real GL device, the window's size and focus, and a game change filed with the
// shell, each through the program's own hooks.
#include "BuiltinCall.h"
#include "BuiltinVariables.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "FileAreas.h"
#include "GameDataHooks.h"
#include "GameLoad.h"
#include "GraphicsDisplay.h"
#include "RefString.h"
#include "RunnerApp.h"
#include "RunnerMain.h"
#include "Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void FillNoCompiledCode(CompiledCodeDescriptor*) {}

class PlatformWiringTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::vector<std::string> arguments = {"runner", "-game", ENGINE_BUILT_FIXTURES "/e2e_collector.win"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        ASSERT_TRUE(RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), &FillNoCompiledCode));
    }
    void TearDown() override
    {
        PendingGameChange = GameChangeRequest{};
        RunnerApp_Stop();
    }

    // The result of the built-in; text results as their text, numbers as digits.
    static std::string Call(const char* name, std::vector<std::string> texts = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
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
        std::string out = ValueKindOf(&result) == VALUE_STRING ? ValueStringOrEmpty(&result)
                          : ValueKindOf(&result) == VALUE_NUMBER ? std::to_string(static_cast<int64_t>(result.real))
                                                                 : "undefined";
        FreeValuePayload(&result);
        return out;
    }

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
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description, GraphicsDisplay.deviceInfo.renderer);

    EXPECT_EQ(Variable("browser_width"), Window_GetClientWidth());
    EXPECT_EQ(Variable("browser_height"), Window_GetClientHeight());
    EXPECT_GT(Variable("browser_width"), 0);
    EXPECT_EQ(Variable("os_type"), 6);
    EXPECT_EQ(Call("window_has_focus"), Window_HasFocus() ? "1" : "0");
    EXPECT_EQ(Call("qzg_player_launch_args"), "");
    EXPECT_EQ(Call("qzg_player_restarted"), "0");
}

TEST_F(PlatformWiringTest, APlayerRunIsTheShellsPendingGameChange)
{
    EXPECT_EQ(Call("qzg_player_run", {"other.win", "other"}), "undefined");
    EXPECT_TRUE(PendingGameChange.pending);
    EXPECT_EQ(PendingGameChange.game, FileAreas_SavePrePend() + "other.win");
    EXPECT_EQ(PendingGameChange.savePrefix, FileAreas_SavePrePend() + "other");
    EXPECT_EQ(PendingGameChange.saveRedirect, FileAreas_SavePrePend());
    ASSERT_NE(GameLoad.firstGameFile, nullptr);
    EXPECT_EQ(PendingGameChange.returnTo, GameLoad.firstGameFile);
}

} // namespace
