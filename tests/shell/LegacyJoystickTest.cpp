// The legacy joystick built-ins on an SDL virtual joystick (the first SDL joystick
// is joystick 1): the direction table, buttons, axes and a centred hat; alone, and
// with the same device held as the first gamepad.
#include "Gamepad.h"
#include "InteractionBuiltins.h"
#include "SDLGamepads.h"
#include "SDLWindowBackend.h"

#include "CodeFunction.h"
#include "GameHeader.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// Checks the old joystick functions against an SDL virtual joystick with 2 axes, 8 buttons and 1
// hat, whose state the tests set directly. Every test runs twice: with the joystick alone, and
// with the gamepad code holding the same device. SetUp attaches and opens the device, then
// installs the window backend and registers the built-ins, which Call looks up by name. TearDown
// lets go in the opposite direction, with the device closed and detached after its users are gone.
class LegacyJoystickTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // Without this hint SDL drops joystick input while no window of the program has the focus,
        // as is the case here.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        m_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
        ASSERT_GE(m_index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(m_index);
        ASSERT_NE(m_joystick, nullptr);
        SDLWindow_Install(false);
        Format2Game = false;
        Code_Function_Free();
        RegisterInteractionGroup();
        if (GetParam()) {
            GameHeader.featureMask = ~uint64_t{0};
            SDLGamepads_Install();
            XInput_Load();
            DInput_CreatePadPool();
            DInput_Init();
            // Makes sure that the gamepad code really holds the device; otherwise this run would
            // only repeat the one without gamepads.
            ASSERT_TRUE(Gamepads_Slot(0) && Gamepads_Slot(0)->connected);
        }
    }
    void TearDown() override
    {
        Code_Function_Free();
        if (GetParam()) {
            Gamepads_Shutdown();
            SDLGamepads_Remove();
        }
        SDLWindow_Remove();
        SDL_JoystickClose(m_joystick);
        SDL_JoystickDetachVirtual(m_index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    double Call(const char* name, double a = 1, double b = 0)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        ScriptValue args[2];
        SetReal(&args[0], a);
        SetReal(&args[1], b);
        ScriptValue result;
        // A marker no test expects, so a function that leaves its result unset fails the
        // comparison.
        SetReal(&result, -999);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, 2, args);
        return result.real;
    }
    void Stick(int16_t x, int16_t y)
    {
        SDL_JoystickSetVirtualAxis(m_joystick, 0, x);
        SDL_JoystickSetVirtualAxis(m_joystick, 1, y);
        // SDL takes over the values set on a virtual device at an update, so reading before it
        // would give the old position.
        SDL_JoystickUpdate();
    }
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};

TEST_P(LegacyJoystickTest, DirectionsButtonsAxesAndTheHat)
{
    struct Case {
        int16_t x, y;
        double direction;
    };
    // The centre is 101; left takes 1 off and right adds 1, up adds 3 and down takes 3 off. Up and
    // left give 101 + 3 - 1 = 103. The last row is 30000 when counted from the low end of the
    // axis: -2768 + 32768.
    const Case cases[] = {
        {0, 0, 101},           {-32768, -32768, 103}, {0, -32768, 104}, {32767, -32768, 105},
        {-32768, 0, 100},      {32767, 0, 102},       {-32768, 32767, 97}, {0, 32767, 98},
        {32767, 32767, 99},    {-2768, 0, 101}, // an axis near 30000 is no direction
    };
    for (const Case& c : cases) {
        Stick(c.x, c.y);
        EXPECT_EQ(Call("joystick_direction"), c.direction) << c.x << ", " << c.y;
    }
    EXPECT_EQ(Call("joystick_exists"), 1);
    EXPECT_EQ(Call("joystick_exists", 7), 1); // any id but 2 names the first
    EXPECT_EQ(Call("joystick_exists", 2), 0);
    EXPECT_EQ(Call("joystick_direction", 2), 101);
    EXPECT_EQ(Call("joystick_axes"), 2);
    EXPECT_EQ(Call("joystick_buttons"), 8);
    EXPECT_EQ(Call("joystick_has_pov"), 1);

    SDL_JoystickSetVirtualHat(m_joystick, 0, SDL_HAT_CENTERED);
    SDL_JoystickUpdate();
    EXPECT_EQ(Call("joystick_pov"), -1);
    SDL_JoystickSetVirtualHat(m_joystick, 0, SDL_HAT_RIGHT);
    SDL_JoystickUpdate();
    EXPECT_EQ(Call("joystick_pov"), 90);

    SDL_JoystickSetVirtualButton(m_joystick, 1, SDL_PRESSED);
    SDL_JoystickUpdate();
    // The built-in counts buttons from 1 and SDL from 0, so SDL's button 1 is button 2 here.
    EXPECT_EQ(Call("joystick_check_button", 1, 2), 1);
    EXPECT_EQ(Call("joystick_check_button", 1, 1), 0);
    EXPECT_EQ(Call("joystick_check_button", 1, 33), 0);

    Stick(32767, -32768);
    // The tolerance allows for the uneven axis range: 32767 / 32768 is about 0.00003 short of 1.
    EXPECT_NEAR(Call("joystick_xpos"), 1.0, 1e-4);
    EXPECT_NEAR(Call("joystick_ypos"), -1.0, 1e-4);
}

TEST_P(LegacyJoystickTest, TheSecondFormatHasNoJoystickFunctions)
{
    // The format decides which names are registered, so the group SetUp made for the first format
    // is dropped and registered again.
    Code_Function_Free();
    Format2Game = true;
    RegisterInteractionGroup();
    int32_t id = -1;
    EXPECT_FALSE(Code_Function_Find("joystick_exists", &id));
    EXPECT_TRUE(Code_Function_Find("keyboard_virtual_show", &id));
    Format2Game = false;
}

INSTANTIATE_TEST_SUITE_P(, LegacyJoystickTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "WithGamepads" : "Alone"; });

} // namespace
