// The keyboard, mouse and legacy joystick built-ins of the interaction group.
#include "InteractionBuiltins.h"

#include "DialogBuiltins.h"
#include "HighScore.h"
#include "InputState.h"
#include "LegacyJoystick.h"
#include "Window.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "CodeFunction.h"
#include "RunnerHooks.h"

#include <chrono>
#include <thread>

// Implements the script functions for the keyboard, the mouse and the legacy joysticks, and
// registers them from one table. A function converts its arguments, asks the IO_ layer, a platform
// hook or a joystick reader, and writes its answer into result. Platform hooks may be null;
// queries then answer as if the key, lock or joystick were absent. The clearing functions pump
// messages before they clear, and the waiting ones poll the window copy, which that same pump
// fills. RegisterInteractionGroup adds the dialog and high-score functions first, then the table
// rows that fit the game's format.
LegacyJoystickPlatform LegacyJoysticks;

namespace {

// Gives every built-in the signature the table's function pointer needs. The two instances and the
// argument count are unnamed because no function here uses them.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)

// The pump is what lets a wait end: without it the window copy would not change while the script
// blocks. The sleep keeps the loop from taking a whole processor core, at the cost of noticing
// input up to about 50 ms late.
void WaitStep()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ProcessMessages();
}

bool NumLockOn()
{
    return InputPlatformHooks.numLockOn && InputPlatformHooks.numLockOn();
}

// The stroke goes into the event queue and comes back through the pump, so a key check straight
// after this call does not see it yet. Without the hook the stroke is dropped.
void InjectKey(int32_t key, bool down)
{
    if (InputPlatformHooks.injectKey)
        InputPlatformHooks.injectKey(key, down);
}

// Id 2 names the second joystick; every other id the first.
int32_t JoystickId(const ScriptValue* args)
{
    return ArgAsInt32(args, 0) == 2 ? 1 : 0;
}

// Maps the raw range to about -1..1: 0 gives -1, 32767 gives 0 and 65535 gives slightly more than
// 1.
double AxisPosition(uint32_t raw)
{
    return static_cast<double>(raw) / 32767.0 - 1.0;
}

template <uint32_t LegacyJoystickState::*Axis>
BUILTIN(F_JoystickAxis)
{
    LegacyJoystickState state;
    // A joystick that cannot be read gives 0, the same as a centred axis.
    ReturnReal(result, LegacyJoystick_Read(JoystickId(args), &state) ? AxisPosition(state.*Axis) : 0.0);
}

BUILTIN(F_KeyboardGetNumlock)
{
    (void)args;
    ReturnReal(result, NumLockOn() ? 1 : 0);
}

BUILTIN(F_KeyboardSetNumlock)
{
    (void)result;
    const bool wanted = ArgAsBool(args, 0);
    // The hook is called just when the state has to change. With no numLockOn hook the lock reads
    // as off, so a request for off does nothing.
    if (wanted != NumLockOn() && InputPlatformHooks.setNumLock)
        InputPlatformHooks.setNumLock(wanted);
}

BUILTIN(F_KeyboardKeyPress)
{
    (void)result;
    InjectKey(ArgAsInt32(args, 0), true);
}

BUILTIN(F_KeyboardKeyRelease)
{
    (void)result;
    InjectKey(ArgAsInt32(args, 0), false);
}

BUILTIN(F_KeyboardSetMap)
{
    (void)result;
    IO_Remap_Set(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

BUILTIN(F_KeyboardGetMap)
{
    ReturnReal(result, IO_Remap_Get(ArgAsInt32(args, 0)));
}

BUILTIN(F_KeyboardUnsetMap)
{
    (void)result;
    (void)args;
    IO_Remap_Reset();
}

BUILTIN(F_KeyboardCheck)
{
    ReturnReal(result, Keyboard_CheckKey(ArgAsInt32(args, 0)) ? 1 : 0);
}

BUILTIN(F_KeyboardCheckPressed)
{
    ReturnReal(result, Keyboard_CheckPressed(ArgAsInt32(args, 0)) ? 1 : 0);
}

BUILTIN(F_KeyboardCheckReleased)
{
    ReturnReal(result, Keyboard_CheckReleased(ArgAsInt32(args, 0)) ? 1 : 0);
}

BUILTIN(F_KeyboardCheckDirect)
{
    const int32_t key = ArgAsInt32(args, 0);
    // Asks the platform for the key's state at this moment instead of the tables filled once per
    // step, so the answer can differ from keyboard_check within one step. The range is checked
    // before the hook is called.
    const bool down = key >= 0 && key < kKeyCount && InputPlatformHooks.keyDownNow && InputPlatformHooks.keyDownNow(key);
    ReturnReal(result, down ? 1 : 0);
}

BUILTIN(F_MouseCheckButton)
{
    ReturnReal(result, Mouse_CheckButton(0, ArgAsInt32(args, 0)) ? 1 : 0);
}

BUILTIN(F_MouseCheckButtonPressed)
{
    ReturnReal(result, Mouse_CheckButtonPressed(0, ArgAsInt32(args, 0)) ? 1 : 0);
}

BUILTIN(F_MouseCheckButtonReleased)
{
    ReturnReal(result, Mouse_CheckButtonReleased(0, ArgAsInt32(args, 0)) ? 1 : 0);
}

BUILTIN(F_MouseWheelUp)
{
    (void)args;
    ReturnReal(result, IO_Wheel_Up(0));
}

BUILTIN(F_MouseWheelDown)
{
    (void)args;
    ReturnReal(result, IO_Wheel_Down(0));
}

// No on-screen keyboard, no browser and no GPIO pins here.
BUILTIN(F_Nothing)
{
    (void)result;
    (void)args;
}

BUILTIN(F_JoystickExists)
{
    ReturnReal(result, LegacyJoystick_Present(JoystickId(args)) ? 1 : 0);
}

BUILTIN(F_JoystickDirection)
{
    LegacyJoystickState state;
    // An unreadable joystick answers 101, the same as a centred one (3 + 98).
    if (!LegacyJoystick_Read(JoystickId(args), &state)) {
        ReturnReal(result, 101);
        return;
    }
    // The sum is one of nine codes from 97 to 105, laid out like a numeric keypad: low y is the
    // top row. With x and y both 0 it is 6 + 97 = 103, the upper left. The limits themselves,
    // 20000 and 44000, still count as the middle.
    const int32_t row = state.y < 20000 ? 6 : state.y > 44000 ? 0 : 3;
    const int32_t column = state.x < 20000 ? 97 : state.x > 44000 ? 99 : 98;
    ReturnReal(result, row + column);
}

BUILTIN(F_JoystickName)
{
    LegacyJoystickCaps caps;
    ReturnString(result, LegacyJoystick_Caps(JoystickId(args), &caps) ? caps.name.c_str() : "");
}

BUILTIN(F_JoystickAxes)
{
    LegacyJoystickCaps caps;
    ReturnReal(result, LegacyJoystick_Caps(JoystickId(args), &caps) ? caps.axes : 0);
}

BUILTIN(F_JoystickButtons)
{
    LegacyJoystickCaps caps;
    ReturnReal(result, LegacyJoystick_Caps(JoystickId(args), &caps) ? caps.buttons : 0);
}

BUILTIN(F_JoystickHasPov)
{
    LegacyJoystickCaps caps;
    ReturnReal(result, LegacyJoystick_Caps(JoystickId(args), &caps) && caps.hasPov ? 1 : 0);
}

BUILTIN(F_JoystickCheckButton)
{
    const int32_t button = ArgAsInt32(args, 1);
    LegacyJoystickState state;
    // Buttons are numbered from 1, so button 3 tests the bit with value 4. The range check comes
    // first because it keeps the shift within 0..31; a shift outside that is undefined for a
    // 32-bit value.
    const bool down = button >= 1 && button <= 32 && LegacyJoystick_Read(JoystickId(args), &state) &&
                      (state.buttons & (1u << (button - 1)));
    ReturnReal(result, down ? 1 : 0);
}

BUILTIN(F_JoystickPov)
{
    LegacyJoystickState state;
    // A centred hat reads 65535, and 655 is above 360, so it gives -1 like an unreadable joystick.
    // A reading of 9000 gives 90 degrees.
    if (!LegacyJoystick_Read(JoystickId(args), &state) || state.pov / 100 > 360) {
        ReturnReal(result, -1);
        return;
    }
    ReturnReal(result, static_cast<double>(state.pov) / 100.0);
}

BUILTIN(F_KeyboardClear)
{
    (void)result;
    // Messages already queued must be handled before the clear; in the other order they would
    // arrive afterwards and set the key again.
    ProcessMessages();
    IO_Key_Clear(ArgAsInt32(args, 0));
}

BUILTIN(F_MouseClear)
{
    (void)result;
    ProcessMessages();
    const int32_t button = ArgAsInt32(args, 0);
    // Here -1 means all three buttons, which are cleared one by one.
    if (button == -1) {
        for (int32_t b = 1; b <= 3; ++b)
            IO_Button_Clear(b, 0);
    } else {
        IO_Button_Clear(button, 0);
    }
}

BUILTIN(F_IoClear)
{
    (void)result;
    (void)args;
    ProcessMessages();
    IO_Clear();
}

BUILTIN(F_IoHandle)
{
    (void)result;
    (void)args;
    ProcessMessages();
}

// Returns at the next key-down the window procedure records (a repeat included);
// a run whose loop ends meanwhile stops waiting.
BUILTIN(F_KeyboardWait)
{
    (void)result;
    (void)args;
    // The old key is cleared before the first pump, so a key press already in the queue ends the
    // wait at once. The loop has to watch the window copy: the game copy is filled once per step,
    // and the step is held up here.
    IO_SetLastKey(0);
    ProcessMessages();
    while (WindowInput.lastKey == 0 && !InputWaitAbandoned())
        WaitStep();
}

BUILTIN(F_MouseWait)
{
    (void)result;
    (void)args;
    // Both copies are cleared so that neither keeps an older button. The loop then watches the
    // window copy, as in F_KeyboardWait.
    WindowInput.lastButton = 0;
    GameInput.lastButton[0] = 0;
    ProcessMessages();
    while (WindowInput.lastButton == 0 && !InputWaitAbandoned())
        WaitStep();
}

#undef BUILTIN

struct Row {
    const char* name;
    BuiltinFunction function;
    // Passed to Code_Function_Add; it has to cover the highest args index the function reads.
    int32_t arguments;
    int8_t format; // 0 both, 1 first format only, 2 second format only
};

// Rows with F_Nothing keep their names known to scripts although nothing happens; that function
// leaves result untouched.
const Row kInteractionBuiltins[] = {
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1, 0},
    {"keyboard_key_press", F_KeyboardKeyPress, 1, 0},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1, 0},
    {"keyboard_set_map", F_KeyboardSetMap, 2, 0},
    {"keyboard_get_map", F_KeyboardGetMap, 1, 0},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0, 0},
    {"keyboard_check", F_KeyboardCheck, 1, 0},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1, 0},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1, 0},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1, 0},
    {"mouse_check_button", F_MouseCheckButton, 1, 0},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, 0},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1, 0},
    {"mouse_wheel_up", F_MouseWheelUp, 0, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0, 0},
    {"keyboard_virtual_show", F_Nothing, 4, 2},
    {"keyboard_virtual_hide", F_Nothing, 0, 2},
    {"keyboard_virtual_status", F_Nothing, 0, 2},
    {"keyboard_virtual_height", F_Nothing, 0, 2},
    {"joystick_exists", F_JoystickExists, 1, 1},
    {"joystick_direction", F_JoystickDirection, 1, 1},
    {"joystick_name", F_JoystickName, 1, 1},
    {"joystick_axes", F_JoystickAxes, 1, 1},
    {"joystick_buttons", F_JoystickButtons, 1, 1},
    {"joystick_has_pov", F_JoystickHasPov, 1, 1},
    {"joystick_check_button", F_JoystickCheckButton, 2, 1},
    {"joystick_xpos", F_JoystickAxis<&LegacyJoystickState::x>, 1, 1},
    {"joystick_ypos", F_JoystickAxis<&LegacyJoystickState::y>, 1, 1},
    {"joystick_zpos", F_JoystickAxis<&LegacyJoystickState::z>, 1, 1},
    {"joystick_rpos", F_JoystickAxis<&LegacyJoystickState::r>, 1, 1},
    {"joystick_upos", F_JoystickAxis<&LegacyJoystickState::u>, 1, 1},
    {"joystick_vpos", F_JoystickAxis<&LegacyJoystickState::v>, 1, 1},
    {"joystick_pov", F_JoystickPov, 1, 1},
    {"keyboard_clear", F_KeyboardClear, 1, 0},
    {"mouse_clear", F_MouseClear, 1, 0},
    {"io_clear", F_IoClear, 0, 0},
    {"io_handle", F_IoHandle, 0, 0},
    {"device_mouse_dbclick_enable", F_Nothing, 0, 0},
    {"keyboard_wait", F_KeyboardWait, 0, 0},
    {"mouse_wait", F_MouseWait, 0, 0},
    {"browser_input_capture", F_Nothing, 1, 0},
    {"gpio_set", F_Nothing, 2, 0},
    {"gpio_clear", F_Nothing, 1, 0},
    {"gpio_get", F_Nothing, 1, 0},
    {"gpio_set_mode", F_Nothing, 2, 0},
    {"F_GPIO_Set_Function", F_Nothing, 2, 0},
};

} // namespace

bool LegacyJoystick_Read(int32_t id, LegacyJoystickState* state)
{
    return LegacyJoysticks.read && LegacyJoysticks.read(id, state);
}

// A joystick counts as present when a read succeeds; the state it returns is thrown away.
bool LegacyJoystick_Present(int32_t id)
{
    LegacyJoystickState state;
    return LegacyJoystick_Read(id, &state);
}

bool LegacyJoystick_Caps(int32_t id, LegacyJoystickCaps* caps)
{
    return LegacyJoysticks.caps && LegacyJoysticks.caps(id, caps);
}

bool InputWaitAbandoned()
{
    return Window_QuitAsked();
}

void RegisterInteractionGroup()
{
    RegisterDialogBuiltinsFirst();
    HighScore_RegisterBuiltins();
    RegisterDialogBuiltinsSecond();
    for (const Row& row : kInteractionBuiltins) {
        // Format 1 rows are left out of second-format games and format 2 rows out of all others,
        // so the joystick functions and the on-screen keyboard ones are never registered together.
        if ((row.format == 1 && Format2Game) || (row.format == 2 && !Format2Game))
            continue;
        Code_Function_Add(row.name, row.function, row.arguments);
    }
}
