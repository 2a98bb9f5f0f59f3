// The shell's misc members: the priority table, Latin-1 titles, checked handles and
// a clipboard round trip through SDL (offscreen video when there is no display).
#include "MainWindow.h"
#include "ProgramBuiltins.h"
#include "SDLWindowBackend.h"

#include "CodeFunction.h"
#include "RefString.h"
#include "ScriptValue.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ProgramBuiltinsTest, PrioritiesMapToNiceValuesWithoutRealTime)
{
    const std::pair<int32_t, int32_t> table[] = {{-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {3, -15},
                                                 {4, 0}, {-4, 0}};
    for (const auto& [priority, nice] : table)
        EXPECT_EQ(ProgramPriority_Nice(priority), nice) << priority;
}

TEST(ProgramBuiltinsTest, TitlesAreReadAsLatin1)
{
    EXPECT_EQ(Latin1ToUTF8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(Latin1ToUTF8("\xC3\xA9"), "\xC3\x83\xC2\xA9"); // UTF-8 bytes are not decoded
    EXPECT_EQ(Latin1ToUTF8(nullptr), "");
}

class ClipboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a display, the windowless driver named (a fallback to it ends the run).
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_TRUE(MainWindow_InitVideo());
        SDLWindow_Install(false);
        Code_Function_Free();
        RegisterWindowHandleBuiltins();
        RegisterClipboardBuiltins();
    }
    void TearDown() override
    {
        Code_Function_Free();
        SDLWindow_Remove();
        MainWindow_Destroy();
    }
    ScriptValue Call(const char* name, const char* text = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        ScriptValue arg;
        MakeStringValue(&arg, text ? text : "");
        ScriptValue result;
        SetReal(&result, 0);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, 1, &arg);
        FreeValuePayload(&arg);
        return result;
    }
};

TEST_F(ClipboardTest, ANonAsciiTextRoundTrips)
{
    const char* text = "h\xC3\xA9llo \xE2\x80\x94 \xF0\x9F\x98\x80";
    Call("clipboard_set_text", text);
    EXPECT_EQ(Call("clipboard_has_text").real, 1);
    ScriptValue got = Call("clipboard_get_text");
    ASSERT_EQ(got.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(got.str->text, text);
    FreeValuePayload(&got);

    const ScriptValue handle = Call("window_handle");
    EXPECT_EQ(handle.kind, static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(handle.v64, 0); // no main window made in this test
}

} // namespace
