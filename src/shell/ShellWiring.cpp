// The shell's hooks in the running program: the options-file readers, the input
// stages of the step, the virtual buttons drawn over the frame, the overlay flag
// word for the audio built-ins, the interaction built-ins, the dialogs and the
// gamepads.
#include "ShellWiring.h"

#include "CommandLine.h"
#include "DebugOverlay.h"
#include "DeviceBuiltins.h"
#include "Dialogs.h"
#include "FileDialogs.h"
#include "Gamepad.h"
#include "GamepadBuiltins.h"
#include "GamepadMapping.h"
#include "Gestures.h"
#include "InputEvents.h"
#include "InputState.h"
#include "InputVariables.h"
#include "InteractionBuiltins.h"
#include "ProgramBuiltins.h"
#include "ProgramPaths.h"
#include "VirtualButtons.h"
#include "Window.h"
#include "WindowBackend.h"

#include "AppSurface.h"
#include "AudioHooks.h"
#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "GuiSettings.h"
#include "GameDataHooks.h"
#include "MainLoop.h"
#include "MiscBuiltins.h"
#include "PlatformModule.h"
#include "RuntimeError.h"
#include "WorldHooks.h"

namespace {

// Without a window back end (the tools) the GUI keeps the header's size.
void ClientSize(int32_t* width, int32_t* height)
{
    if (!WindowBackend.getSize)
        return;
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

} // namespace

void ShellWiring_Install()
{
    GameLoadHooks.readWindowsOptions = &ReadWindowsOptions;
    GameLoadHooks.readVirtualButtonOptions = &VirtualButtons_ReadOptions;
    GameLoadHooks.setWindowColour = &Window_SetColour;
    StepStages.inputUpdate = &IO_Update;
    StepStages.keyboardEvents = &Keyboard_DoEvents;
    StepStages.joystickEvents = &Joystick_DoEvents;
    StepStages.mouseEvents = &Mouse_DoEvents;
    StepStages.inputOverlay = &VirtualButtons_Draw;
    StepStages.frozen = &Window_FrozenWhileInactive;
    AudioHooks.setOverlayFlags = &DebugOverlay_SetFlags;
    PlatformFamilies.displayDensity = &RegisterDisplayDensityBuiltins;
    PlatformFamilies.deviceMouse = &RegisterDeviceMouseBuiltins;
    PlatformFamilies.virtualKeys = &RegisterVirtualKeyBuiltins;
    InputPlatformHooks.windowToGui = &Window_ToGui;
    InputPlatformHooks.pollGamepads = &Gamepads_Poll;
    DeviceRescan.xinput = &XInput_Rescan;
    DeviceRescan.dinput = &DInput_Rescan;
    BuiltinGroup_Install(BuiltinGroup::Gamepad, &GamepadFunctions_Register);
    GuiHooks.windowClientSize = &ClientSize;
    BuiltinGroup_Install(BuiltinGroup::Interaction, &RegisterInteractionGroup);
    BuiltinGroup_Install(BuiltinGroup::Gesture, &RegisterGestureBuiltins);
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, &RegisterInputVariables);
    MiscFamilies.windowHandles = &RegisterWindowHandleBuiltins;
    MiscFamilies.programPriorityAndTitle = &RegisterProgramBuiltins;
    MiscFamilies.clipboard = &RegisterClipboardBuiltins;
    ErrorHooks.clearInput = &IO_Clear;
    ErrorHooks.postQuit = &Window_PostQuit;
    ErrorHooks.showErrorDialog = &ErrorDialog_Run;
    GameLoadHooks.chooseGameFile = &OpenFileDialogForGame;
    WorldHooks.programDirectory = &GetProgramDirectory;
    InputEvents_Reset();
}

void ShellWiring_Remove()
{
    Dialogs_Free();
    GameLoadHooks.chooseGameFile = nullptr;
    ErrorHooks.showErrorDialog = nullptr;
    ErrorHooks.postQuit = nullptr;
    ErrorHooks.clearInput = nullptr;
    WorldHooks.programDirectory = nullptr;
    MiscFamilies = MiscFamilyHooks{};
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Gesture, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Interaction, nullptr);
    GuiHooks.windowClientSize = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Gamepad, nullptr);
    DeviceRescan = DeviceRescanHooks{};
    InputPlatformHooks.pollGamepads = nullptr;
    GamepadMappings_Free();
    InputPlatformHooks.windowToGui = nullptr;
    PlatformFamilies.virtualKeys = nullptr;
    PlatformFamilies.deviceMouse = nullptr;
    PlatformFamilies.displayDensity = nullptr;
    AudioHooks.setOverlayFlags = nullptr;
    StepStages.frozen = nullptr;
    StepStages.inputOverlay = nullptr;
    StepStages.inputUpdate = nullptr;
    StepStages.keyboardEvents = nullptr;
    StepStages.joystickEvents = nullptr;
    StepStages.mouseEvents = nullptr;
    GameLoadHooks.setWindowColour = nullptr;
    GameLoadHooks.readVirtualButtonOptions = nullptr;
    GameLoadHooks.readWindowsOptions = nullptr;
}
