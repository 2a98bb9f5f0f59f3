// The shell's hooks in the running program: the options-file readers, the input
// stages of the step, the virtual buttons drawn over the frame, the overlay flag
// word for the audio built-ins, the interaction built-ins, the dialogs and the
// gamepads.
#include "ShellWiring.h"

#include "AudioPanels.h"
#include "CommandLine.h"
#include "DebugLink.h"
#include "DebugMessages.h"
#include "Surfaces.h"
#include "GPUTexture.h"
#include "PixelTransfer.h"
#include "TexturePage.h"
#include "VertexBuilder.h"
#include "DebugOverlay.h"
#include "DeviceBuiltins.h"
#include "Dialogs.h"
#include "FileDialogs.h"
#include "Gamepad.h"
#include "GamepadBuiltins.h"
#include "GamepadMapping.h"
#include "Gestures.h"
#include "HighScore.h"
#include "InputEvents.h"
#include "InputState.h"
#include "InputVariables.h"
#include "InteractionBuiltins.h"
#include "ProgramBuiltins.h"
#include "Profiler.h"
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
#include "GameSave.h"
#include "MainLoop.h"
#include "MiscBuiltins.h"
#include "OSQueries.h"
#include "PlatformModule.h"
#include "PlatformStep.h"
#include "RunnerMain.h"
#include "RunnerState.h"
#include "ProfilerProbe.h"
#include "RuntimeError.h"
#include "WorldHooks.h"

namespace {

// Without a window back end (the tools) the GUI keeps the header's size.
void ClientSize(int32_t* width, int32_t* height)
{
    // Returning early leaves both outputs as the caller set them, so the caller must fill in a
    // size before the call.
    if (!WindowBackend.getSize)
        return;
    *width = Window_GetClientWidth();
    *height = Window_GetClientHeight();
}

// qzg_player_run's request, carried out when this game ends.
void RequestGameChange(const char* game, const char* savePrefix, const char* saveRedirect, const char* returnTo)
{
    // The braces follow the field order of GameChangeRequest, not the parameter order: returnTo
    // comes third there but last in the parameters. All four are strings, so a mix-up would still
    // compile. None of the pointers may be null, since each one builds a std::string; an empty
    // returnTo means no game to return to. A later request replaces an earlier one.
    PendingGameChange = GameChangeRequest{true, game, returnTo, savePrefix, saveRedirect};
}

// These answers are looked up at each call, so a changed focus or a restart shows without wiring
// again.
void WirePlatformServices()
{
    PlatformServices.windowHasFocus = &Window_HasFocus;
    // The pointer leads into the string Shell holds, so it goes stale as soon as that string is
    // changed.
    PlatformServices.launchArguments = [] { return Shell.launchArguments.c_str(); };
    PlatformServices.restarted = [] { return RunnerRestarted; };
    PlatformServices.requestGameChange = &RequestGameChange;
}

// The "IO&Qozo" stage: the platform's step sees the input of the frame.
void UpdateInputAndPlatform()
{
    IO_Update();
    Platform_Step();
}

// The input block of a saved game, staged until the whole load has been read.
struct SavedInput {
    // Wrapping the array in a struct lets one new and one delete handle it, and keeps its size in
    // the type for IO_ReadState and IO_ApplyState.
    VirtualButton buttons[kVirtualButtonCount];
};

// Builds a staged copy on the heap and leaves the live button table alone. A null result means the
// block was refused. Any other result must go to exactly one of ApplySavedInput or FreeSavedInput,
// as both delete it.
void* ReadSavedInput(IBuffer* buffer)
{
    auto* staged = new SavedInput;
    if (IO_ReadState(buffer, staged->buttons))
        return staged;
    delete staged;
    return nullptr;
}

// Copies the staged buttons over the live table and then deletes them, so the pointer must not be
// null and must not be used again or passed to FreeSavedInput.
void ApplySavedInput(void* staged)
{
    auto* saved = static_cast<SavedInput*>(staged);
    IO_ApplyState(saved->buttons);
    delete saved;
}

// A surface's or texture page's whole texture, rows top first.
uint8_t* ReadImageForDebugger(int32_t id, bool surface, int32_t* texture, int32_t* width, int32_t* height)
{
    // A surface id is first turned into the id of its texture, with -1 for a surface that does not
    // exist; a texture id is used as it stands.
    const int32_t page = surface ? (Surface_Exists(id) ? Surface_GetTexture(id) : -1) : id;
    GPUTexture* pixels = GR_Texture_Exists(page) ? GR_Texture_GetTexture(page) : nullptr;
    uint64_t bytes = 0;
    // The size call serves as a check on the dimensions before anything is read; the byte count
    // itself is not needed further on.
    if (!pixels || !GR_PixelBlockSize(pixels->width, pixels->height, &bytes))
        return nullptr;
    // Vertices still waiting in the batch have to be drawn before the read, or the copied pixels
    // would lack the latest drawing.
    VertexBuilder_Flush();
    uint8_t* block = GR_D3D_ReadTextureRegion(pixels, 0, 0, pixels->width, pixels->height);
    // The outputs are written only when pixels were read, so after a null result they still hold
    // the caller's values.
    if (block) {
        *texture = page;
        *width = pixels->width;
        *height = pixels->height;
    }
    return block;
}

int32_t SurfacesForDebugger(int32_t* applicationSurface, std::vector<int32_t>* ids)
{
    // Before the first frame there is none yet.
    *applicationSurface = Surface_Exists(Runner.applicationSurfaceId) ? Runner.applicationSurfaceId : -1;
    // The first resize makes room for every surface, the second cuts the list to the number of ids
    // really written: with room for 4 and 3 written, 3 remain.
    ids->resize(static_cast<size_t>(Surface_Count()));
    ids->resize(static_cast<size_t>(Surface_Ids(ids->data(), static_cast<int32_t>(ids->size()))));
    // The result counts texture slots, not surfaces; the number of surfaces is the size of the
    // list.
    return GR_Texture_SlotCount();
}

// The way out for a staged block that is not applied. Null is harmless here, because deleting null
// does nothing.
void FreeSavedInput(void* staged)
{
    delete static_cast<SavedInput*>(staged);
}

} // namespace

// Fills the hook tables with plain function pointers; the lambdas capture nothing, which is what
// lets them convert. Each hook set here is emptied again in ShellWiring_Remove, so the two
// functions must change together.
void ShellWiring_Install()
{
    DebugLinkSources.fpsReal = [] { return static_cast<double>(g_fpsReal); };
    // The profiler is looked up at each call and not at install, so a request that arrives while
    // there is none is ignored.
    DebugLinkSources.setProfiling = [](bool on) {
        if (TheProfiler)
            TheProfiler->SetEnabled(on);
    };
    DebugLinkSources.pauseProfiler = [](bool on) {
        if (TheProfiler)
            TheProfiler->SetPaused(on);
    };
    // Without a profiler nothing is written into the reply.
    DebugLinkSources.writeProfile = [](IBuffer* reply) {
        if (TheProfiler)
            TheProfiler->WritePacket(reply);
    };
    DebugLinkSources.readImage = &ReadImageForDebugger;
    DebugLinkSources.surfaces = &SurfacesForDebugger;
    // Installed after its sources are filled in, so they are in place should the link ask for them
    // at once.
    DebugLink_Install();
    ErrorHooks.debuggerConnected = &Debug_IsConnected;
    // The text travels as an argument of "%s" and not as the format itself, so a message such as
    // "100%d" arrives unchanged.
    SurfaceHooks.queueDebugMessage = [](int32_t kind, const char* text) { Debug_QueueMessage(kind, "%s", text); };
    StepStages.debugUpdate = &Debug_Update;
    Console_CaptureHook = &Debug_CaptureOutput;
    GameLoadHooks.readWindowsOptions = &ReadWindowsOptions;
    GameLoadHooks.readVirtualButtonOptions = &VirtualButtons_ReadOptions;
    GameLoadHooks.setWindowColour = &Window_SetColour;
    StepStages.inputUpdate = &UpdateInputAndPlatform;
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
    WirePlatformServices();
    BuiltinGroup_Install(BuiltinGroup::HighScore, &HighScore_Load);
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
    // Loading is split in three: readInput stages a copy, applyInput commits it, and freeInput
    // drops it. A load that fails later on can thus leave the current buttons as they were.
    GameSaveHooks.writeInput = &IO_SaveState;
    GameSaveHooks.readInput = &ReadSavedInput;
    GameSaveHooks.applyInput = &ApplySavedInput;
    GameSaveHooks.freeInput = &FreeSavedInput;
    Profiler_InstallProbes();
    ProfilerHooks.osType = &OS_GetType;
    DebugBars.begin = &DebugBar_Begin;
    DebugOverlayPanels.drawAudio = &AudioPanels_DrawSources;
    DebugOverlayPanels.drawSyncGroups = &AudioPanels_DrawSyncGroup;
    DebugBars.end = &DebugBar_End;
    InputEvents_Reset();
}

// The debugger's hooks go first although they were installed first; the rest comes out roughly in
// reverse order of the install.
void ShellWiring_Remove()
{
    Console_CaptureHook = nullptr;
    StepStages.debugUpdate = nullptr;
    SurfaceHooks.queueDebugMessage = nullptr;
    ErrorHooks.debuggerConnected = nullptr;
    // The link is taken down while its source table is still filled; only then is the table
    // emptied, so the link is not left with null sources.
    DebugLink_Remove();
    DebugLinkSources = DebugLinkSourceTable{};
    Dialogs_Free();
    GameLoadHooks.chooseGameFile = nullptr;
    ErrorHooks.showErrorDialog = nullptr;
    GameSaveHooks.freeInput = nullptr;
    GameSaveHooks.applyInput = nullptr;
    GameSaveHooks.readInput = nullptr;
    GameSaveHooks.writeInput = nullptr;
    DebugBars = DebugBarTable{};
    DebugOverlayPanels = DebugOverlayPanelTable{};
    ProfilerHooks.osType = nullptr;
    Profiler_RemoveProbes();
    ErrorHooks.postQuit = nullptr;
    ErrorHooks.clearInput = nullptr;
    WorldHooks.programDirectory = nullptr;
    // Puts the whole table back to its defaults, not just the entries that the install sets.
    MiscFamilies = MiscFamilyHooks{};
    // Installing null is how a built-in group or variable group is taken out.
    BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Gesture, nullptr);
    BuiltinGroup_Install(BuiltinGroup::Interaction, nullptr);
    PlatformServices.requestGameChange = nullptr;
    PlatformServices.restarted = nullptr;
    PlatformServices.launchArguments = nullptr;
    PlatformServices.windowHasFocus = nullptr;
    BuiltinGroup_Install(BuiltinGroup::HighScore, nullptr);
    GuiHooks.windowClientSize = nullptr;
    BuiltinGroup_Install(BuiltinGroup::Gamepad, nullptr);
    DeviceRescan = DeviceRescanHooks{};
    InputPlatformHooks.pollGamepads = nullptr;
    // The polling hook was emptied just before, so no poll through it can reach mappings that have
    // been freed.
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
