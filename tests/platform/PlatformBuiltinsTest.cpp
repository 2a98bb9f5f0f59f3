// The platform group's answers that need the program's other layers: the game
// change another game files, the window and command-line answers through their
// hooks, the six variables and the constants the platform adds.
#include "lib/FileAreaTestSupport.h"

#include "BuiltinVariables.h"
#include "CodeConstant.h"
#include "GameDataLog.h"
#include "GameLoad.h"
#include "GuiSettings.h"
#include "MemoryManager.h"
#include "OSQueries.h"
#include "PlatformModule.h"
#include "PushNotifications.h"

#include <string>

namespace {

// Calls the platform built-ins by name and checks answers that come from hooks, global tables and
// the game start-up state. The tests replace entries of PlatformServices and GuiHooks with small
// lambdas; the one for a game change copies its arguments into Change, where the test reads them.
// TearDown resets both hook tables. The variable and constant tests fill their global tables
// themselves and empty them again, since leftovers would be seen by later tests.
struct ChangeRecord {
    int count = 0;
    std::string game, savePrefix, saveRedirect, returnTo;
};
// Global because the lambda that fills it captures nothing.
ChangeRecord Change;

class PlatformBuiltinsTest : public libtest::FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        Change = ChangeRecord{};
        Platform_RegisterFunctions();
        PlatformServices.requestGameChange = [](const char* game, const char* prefix, const char* redirect,
                                                const char* returnTo) {
            // The count is raised first and then carried into the new record, because the
            // assignment replaces every field. The texts are copied, so they outlast the caller's
            // pointers.
            ++Change.count;
            Change = ChangeRecord{Change.count, game, prefix, redirect, returnTo};
        };
        // Comes from the memory manager because TearDown gives it back with MEM_FREE. The path
        // takes 16 characters and its closing zero, well within 32 bytes.
        GameLoad.firstGameFile = static_cast<char*>(MEM_ALLOC(32));
        std::snprintf(GameLoad.firstGameFile, 32, "/games/first.win");
    }
    void TearDown() override
    {
        MEM_FREE(GameLoad.firstGameFile);
        // Cleared so that GameLoad does not keep a pointer to freed memory.
        GameLoad.firstGameFile = nullptr;
        PlatformServices = PlatformServiceHooks{};
        GuiHooks = GuiHookTable{};
        FileAreaTest::TearDown();
    }
};

TEST_F(PlatformBuiltinsTest, APlayerRunFilesTheMappedGameAndReturnsToTheFirst)
{
    libtest::WriteFile(m_game + "next.win", "bundle");
    libtest::WriteFile(m_save + "saved.win", "save");
    // This name exists in both areas, which lets the second case show which one wins. A name found
    // in neither is mapped into the save area.
    libtest::WriteFile(m_game + "saved.win", "bundle too");
    struct Case {
        const char* name;
        std::string mapped;
    };
    const Case cases[] = {
        {"next.win", m_game + "next.win"},
        {"saved.win", m_save + "saved.win"},  // the save area wins
        {"nowhere.win", m_save + "nowhere.win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call itself returns nothing; its effect is the request recorded in Change.
        EXPECT_EQ(Call("qzg_player_run", {c.name, "child", 0, 0}), "undefined");
        EXPECT_EQ(Change.game, c.mapped);
        EXPECT_EQ(Change.savePrefix, m_save + "child");
        EXPECT_EQ(Change.saveRedirect, m_save);
        EXPECT_EQ(Change.returnTo, "/games/first.win");
    }
    // One request for each call, with none repeated or lost.
    EXPECT_EQ(Change.count, 3);
    EXPECT_NE(libtest::ReadFile(m_log).find("Launching game from qzg_player_run..\n"), std::string::npos);
}

TEST_F(PlatformBuiltinsTest, AnswersOfTheShellAndFixedOnes)
{
    // These three answers come before any hook is set and show the defaults; the same calls are
    // repeated once the hooks are in place.
    EXPECT_EQ(Call("window_has_focus"), "real 0");
    EXPECT_EQ(Call("qzg_player_launch_args"), "string \"\"");
    EXPECT_EQ(Call("qzg_player_restarted"), "real 0");
    PlatformServices.windowHasFocus = [] { return true; };
    PlatformServices.launchArguments = [] { return "level=3"; };
    PlatformServices.restarted = [] { return true; };
    EXPECT_EQ(Call("window_has_focus"), "real 1");
    EXPECT_EQ(Call("qzg_player_launch_args"), "string \"level=3\"");
    EXPECT_EQ(Call("qzg_player_restarted"), "real 1");
    const libtest::CallCase fixed[] = {
        {"code_is_compiled", {}, "real 1"},
        {"Qozo_GetDevice", {}, "real -1"},
        {"Qozo_GetPlatform", {}, "real 6"},
        {"Qozo_GetCPUDetails", {}, "real 0"},
        {"device_get_tilt_x", {}, "real 0"},
        {"Qozo_GetTiltZ", {}, "real 0"},
        {"device_is_keypad_open", {}, "real 0"},
        {"os_lock_orientation", {1}, "real 0"},
        {"os_powersave_enable", {1}, "undefined"},
        {"url_get_domain", {"x"}, "string \"localhost\""},
    };
    for (const libtest::CallCase& c : fixed)
        EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name;
    // The first reading is taken before the second, so the second may be equal but not smaller.
    // Both texts start with "real ", which is skipped.
    const double before = std::stod(Call("get_timer").substr(5));
    EXPECT_GE(std::stod(Call("Qozo_GetTimer").substr(5)), before);
}

TEST_F(PlatformBuiltinsTest, TheVariablesReadTheOSAndTheWindow)
{
    // Starts from a fresh table, to which the platform's variables are then added.
    ClearBuiltinVariables();
    BuiltinVariable_InitTable();
    Platform_RegisterVariables();
    const auto read = [](const char* name) {
        const BuiltinVariableEntry* entry = BuiltinVariable_Entry(FindBuiltinVariable(name));
        EXPECT_NE(entry, nullptr) << name;
        // EXPECT does not stop the lambda, so a missing entry has to return before it is used. The
        // value -99 matches none of the expected answers.
        if (!entry)
            return -99.0;
        // Without a setter, scripts can only read the variable.
        EXPECT_EQ(entry->setter, nullptr) << name;
        ScriptValue value{};
        EXPECT_TRUE(entry->getter(nullptr, kNoArrayIndex, &value));
        return value.real;
    };
    EXPECT_EQ(read("os_type"), 6);
    EXPECT_EQ(read("os_device"), -1);
    EXPECT_EQ(read("os_browser"), -1);
    EXPECT_EQ(read("os_version"), OS_Version());
    // One hook reports both sizes, and each of the two variables must pick its own.
    GuiHooks.windowClientSize = [](int32_t* width, int32_t* height) {
        *width = 960;
        *height = 540;
    };
    EXPECT_EQ(read("browser_width"), 960);
    EXPECT_EQ(read("browser_height"), 540);
    ClearBuiltinVariables();
}

TEST_F(PlatformBuiltinsTest, ConstantsTheEngineListLacksAreAddedOnce)
{
    Code_Constant_Free();
    // Handed over before the loop, so that each AddBuiltins call below can take the platform's
    // constants in.
    Code_Constant_SetPlatformGroup(&Platform_RegisterConstants);
    for (bool format2 : {false, true}) {
        SCOPED_TRACE(format2 ? "second format" : "first format");
        Format2Game = format2;
        Code_Constant_AddBuiltins();
        int psp = 0;
        int amazon = 0;
        for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
            // Adds one for each match, so a constant present in both lists would give 2.
            psp += std::string(Code_Constant_Name(i)) == "os_psp";
            amazon += std::string(Code_Constant_Name(i)) == "os_amazon";
        }
        EXPECT_EQ(psp, 1);
        EXPECT_EQ(amazon, 1);
        const struct {
            const char* name;
            double value;
        } spots[] = {{"os_linux", 6},           {"os_llvm_winphone", 65543}, {"device_emulator", 256},
                     {"browser_ie_mobile", 10}, {"achievement_stat_event", 1015}, {"asset_timeline", 8},
                     {"ds_type_priority", 6}};
        for (const auto& spot : spots) {
            const ScriptValue* value = Code_Constant_Find(spot.name);
            ASSERT_NE(value, nullptr) << spot.name;
            EXPECT_EQ(value->real, spot.value) << spot.name;
        }
        // The kbv_ names exist only for the second format, so presence must equal the flag.
        EXPECT_EQ(Code_Constant_Find("kbv_returnkey_emergency") != nullptr, format2);
        if (format2) {
            EXPECT_EQ(Code_Constant_Find("kbv_autocapitalize_characters")->real, 3);
        }
        // The list is emptied after each pass; otherwise the second pass would find the names of
        // the first and count them twice.
        Code_Constant_Free();
    }
    // The loop leaves the flag on, and it is global, so it is turned off for the tests that
    // follow.
    Format2Game = false;
    Code_Constant_SetPlatformGroup(nullptr);
}

// The push group announces itself on the start-up console, which writes only for
// -debugoutput (the debug console then).
TEST_F(PlatformBuiltinsTest, ThePushGroupAnnouncesItselfOnlyOnTheStartUpConsole)
{
    // Drops what the set-up wrote, so that the next check sees only the push group's output.
    TakeLog();
    InitPushFunctions();
    EXPECT_EQ(TakeLog(), "");
    GameData_SetConsoles({DebugConsole, nullptr, nullptr});
    InitPushFunctions();
    // The consoles are detached before the check, so that they are gone even if it fails.
    GameData_SetConsoles({});
    EXPECT_EQ(TakeLog(), "InitPushFunctions...");
    EXPECT_EQ(Call("push_get_application_badge_number"), "real -1");
}

} // namespace
