// The shell's hooks in the running program: the options-file readers, the input
// stages of the step, the virtual buttons drawn over the frame, the overlay flag
// word for the audio built-ins and the interaction built-ins.
#include "ShellWiring.h"

#include "CommandLine.h"
#include "DebugOverlay.h"
#include "Gestures.h"
#include "InputEvents.h"
#include "InputState.h"
#include "InputVariables.h"
#include "InteractionBuiltins.h"
#include "ProgramBuiltins.h"
#include "VirtualButtons.h"

#include "AudioHooks.h"
#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "GameDataHooks.h"
#include "MainLoop.h"
#include "MiscBuiltins.h"
#include "PlatformModule.h"

void ShellWiring_Install()
{
    GameLoadHooks.readWindowsOptions = &ReadWindowsOptions;
    GameLoadHooks.readVirtualButtonOptions = &VirtualButtons_ReadOptions;
    StepStages.inputUpdate = &IO_Update;
    StepStages.keyboardEvents = &Keyboard_DoEvents;
    StepStages.joystickEvents = &Joystick_DoEvents;
    StepStages.mouseEvents = &Mouse_DoEvents;
    StepStages.inputOverlay = &VirtualButtons_Draw;
    AudioHooks.setOverlayFlags = &DebugOverlay_SetFlags;
    PlatformFamilies.virtualKeys = &RegisterVirtualKeyBuiltins;
    BuiltinGroup_Install(BuiltinGroup::Interaction, &RegisterInteractionGroup);
    BuiltinGroup_Install(BuiltinGroup::Gesture, &RegisterGestureBuiltins);
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, &RegisterInputVariables);
    MiscFamilies.windowHandles = &RegisterWindowHandleBuiltins;
    MiscFamilies.programPriorityAndTitle = &RegisterProgramBuiltins;
    MiscFamilies.clipboard = &RegisterClipboardBuiltins;
    InputEvents_Reset();
}

void ShellWiring_Remove()
{
    MiscFamilies = MiscFamilyHooks{};
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Gesture, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Interaction, nullptr);
    PlatformFamilies.virtualKeys = nullptr;
    AudioHooks.setOverlayFlags = nullptr;
    StepStages.inputOverlay = nullptr;
    StepStages.inputUpdate = nullptr;
    StepStages.keyboardEvents = nullptr;
    StepStages.joystickEvents = nullptr;
    StepStages.mouseEvents = nullptr;
    GameLoadHooks.readVirtualButtonOptions = nullptr;
    GameLoadHooks.readWindowsOptions = nullptr;
}
