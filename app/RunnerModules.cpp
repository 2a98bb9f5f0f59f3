// Start-up and shutdown order of the folders' own install and free steps.
// One marked slot per folder, so that owners add their lines apart.
#include "RunnerModules.h"

#include <string>
#include <vector>

// core
#include "CoreWiring.h"
// interface
#include "InstanceVariables.h"
#include "InterfaceWiring.h"
// data
#include "DataModule.h"
#include "DataWiring.h"
#include "DllFunctions.h"
// lib
#include "BufferTable.h"
#include "LibModule.h"
#include "LibWiring.h"
#include "MiscHooks.h"
// vm
#include "VMInstall.h"
#include "DebugControl.h"
// script
#include "GameDataHooks.h"
#include "JSCompilerSupport.h"
#include "JSJson.h"
#include "JSPropertyIterator.h"
#include "JSRuntime.h"
#include "JsonConvert.h"
#include "ObjectProperties.h"
#include "ResourceNameObject.h"
// ds
#include "DataStructures.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
// world
#include "AsyncRequests.h"
#include "Commands.h"
#include "EventDispatch.h"
#include "FrameTimer.h"
#include "MainLoop.h"
#include "MotionGrid.h"
#include "InstanceList.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "FileWhitelist.h"
#include "World.h"
#include "WorldHooks.h"
// render
#include "FrameRenderer.h"
#include "GPUStateCache.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MemoryManager.h"
#include "PixelTransfer.h"
#include "RenderFrame.h"
#include "RenderModule.h"
#include "Surfaces.h"
#include "ViewArea.h"
// audio
#include "AudioEmitter.h"
#include "AudioInstall.h"
#include "DsEventMaps.h"
#include "SoundServices.h"
#include "SoundSystem.h"
// platform
#include "PlatformModule.h"
#include "PosixPlatform.h"
// net
#include "CurlTransport.h"
#include "NetModule.h"
#include "NetworkEvents.h"
#include "PosixSockets.h"
// physics
#include "PhysicsModule.h"
// particles
#include "ParticleBuiltins.h"
#include "ParticleModule.h"
// draw
#include "BuiltinGroups.h"
#include "DrawModule.h"
#include "DrawState.h"
#include "Embedded.h"
#include "PNGImage.h"
#include "Primitives.h"
#include "TextureCodec.h"
#include "GraphicGroup.h"
#include "ScreenBuiltins.h"
#include "Legacy3D.h"
#include "TextureEmitters.h"
// room
#include "AppSurface.h"
#include "RoomDraw.h"
#include "RoomModule.h"
#include "ViewPorts.h"
// shell
#include "CommandLine.h"
#include "DebugOverlay.h"
#include "InputEvents.h"
#include "InputState.h"
#include "RuntimeError.h"
#include "ShellWiring.h"
#include "Window.h"
// action
#include "ActionLibrary.h"

namespace {

// The file areas (lib) consult the whitelists the world keeps.
bool ReadWhitelisted(const char* path)
{
    // The list is looked up on each call, so a path added after the hook was installed is
    // considered too.
    return FileWhitelist_Match(FileReadWhitelist, path);
}

bool WriteWhitelisted(const char* path)
{
    // This is the list WhitelistWriteDirectory in LibWiring.cpp adds to, so a directory the
    // library registers there counts from the next check on.
    return FileWhitelist_Match(FileWriteWhitelist, path);
}

// game_save_id names the prefix the file areas really write under.
const char* SaveAreaDirectory()
{
    // Static so that the returned pointer outlives the call. The next call reassigns the string,
    // so a caller that needs the text for longer must copy it.
    static std::string prefix;
    prefix = FileAreas_SavePrePend();
    return prefix.c_str();
}

// The misc group (lib) performs events and sets the frame clock through the
// world, and counts what the layers above it hold.
void WireMiscServices()
{
    // A reference, so each line below writes straight into the global table. RunnerModules_Remove
    // empties that table in its audio section.
    MiscServiceTable& s = MiscServices;
    s.performObjectEvent = PerformObjectEvent;
    s.performInstanceEvent = PerformInstanceEvent;
    // The lambdas bind member calls to the one global FrameTimer, which a bare function name could
    // not do.
    s.setTargetFrameRate = [](double rate) { FrameTimer.SetFPS(rate); };
    s.targetFrameRate = [] { return FrameTimer.Target(); };
    s.frameRate = [] { return FrameTimer.GetFPS(); };
    s.dsLists = DsList_CountLive;
    s.dsMaps = DsMap_CountLive;
    s.dsQueues = DsQueue_CountLive;
    s.dsGrids = DsGrid_CountLive;
    s.dsPriorities = DsPriority_CountLive;
    s.dsStacks = DsStack_CountLive;
    // Counts the active list only, and answers 0 while there is no current instance list, so it
    // can be asked before a room exists.
    s.roomInstances = [] { return CurrentRoomInstances ? CurrentRoomInstances->active.count : 0; };
    s.audioEmitters = Audio_GetEmitterCount;
    s.buffers = Buffer_CountLive;
    s.surfaces = Surface_Count;
    s.motionGrids = MotionGrid_Count;
}

// The audio engine's asynchronous events ride on the world's request list.
void PostAudioEvent(int subtype, const char* const* keys, const char* const* texts, const double* numbers, int count)
{
    // Room for eight entries. With a count of 10, n becomes 8 and the last two pairs are left out;
    // a count of 3 sends all three.
    DsMapTriple triples[8];
    const int n = count < 8 ? count : 8;
    // Either value array may be null: without numbers each entry gets 0.0, without texts a null
    // text. The keys array is read for every entry and must be there.
    for (int i = 0; i < n; ++i)
        triples[i] = {keys[i], numbers ? numbers[i] : 0.0, texts ? texts[i] : nullptr};
    CreateAsyncEventWithMap(DsMap_CreateFromTriples(n, triples), subtype);
}

// A recording's samples: the byte buffer rides with the map and goes with it.
void PostAudioBufferEvent(int subtype, const char* const* keys, const double* numbers, int count, int32_t buffer)
{
    // The same limit of eight as in PostAudioEvent, but here numbers is read without a null check,
    // so the caller must supply it whenever count is above zero.
    DsMapTriple triples[8];
    const int n = count < 8 ? count : 8;
    for (int i = 0; i < n; ++i)
        triples[i] = {keys[i], numbers[i], nullptr};
    CreateAsyncEventWithMapAndBuffer(DsMap_CreateFromTriples(n, triples), buffer, subtype);
}

// The audio status announcement: a map of the string pairs, delivered as the
// asynchronous system event (other event 75).
void PostAudioSystemEvent(const char* const* keys, const char* const* values, int count)
{
    // A vector instead of a fixed array, so every pair is sent however many there are. The number
    // slot is filled with 0.0, since the values are strings.
    std::vector<DsMapTriple> triples;
    for (int i = 0; i < count; ++i)
        triples.push_back({keys[i], 0.0, values[i]});
    CreateAsyncEventWithMap(DsMap_CreateFromTriples(count, triples.data()), kAsyncEventSystem);
}

// The sound system ticks once a frame in the step and counts fades in the rate
// the frame loop paces to.
void WireSoundServices()
{
    AudioServices.postAsyncEvent = PostAudioEvent;
    AudioServices.postAsyncBufferEvent = PostAudioBufferEvent;
    AudioServices.postSystemEvent = PostAudioSystemEvent;
    // Reads FrameTick at the moment of the call, so a changed frame rate reaches the fades without
    // wiring anything again.
    AudioServices.frameRate = [] { return FrameTick.frameRate; };
    // This hook belongs to the step, not to AudioServices, so removal has to clear it on its own
    // line.
    StepStages.soundTick = SoundTick;
}

// Native libraries load from the program area's game folder; the entry points a
// library's "RegisterCallbacks" function receives reach the maps (ds) and the
// asynchronous events (world).
const char* NativeLibraryFolder()
{
    // Kept like the prefix in SaveAreaDirectory: the pointer is good until the next call refills
    // the string.
    static std::string folder;
    folder = FileAreas_GameDirectory();
    return folder.c_str();
}

// Translates the library's entry layout into ds triples, field by field and in order. Only the key
// and text pointers are taken over here, so the caller's strings must last until the map has been
// created.
int32_t NativeLibraryMap(int32_t count, const DllMapEntry* entries)
{
    std::vector<DsMapTriple> triples;
    for (int32_t i = 0; i < count; ++i)
        triples.push_back({entries[i].key, entries[i].number, entries[i].text});
    return DsMap_CreateFromTriples(count, triples.data());
}

void WireNativeLibraries()
{
    // The folder is asked for through a function and not stored, so the hook gives the game
    // directory as it is when a library is looked for.
    NativeLibraryHooks.gameFolder = NativeLibraryFolder;
    NativeLibraryHooks.queueMapEvent = CreateAsyncEventWithMap;
    NativeLibraryHooks.createMap = NativeLibraryMap;
    NativeLibraryHooks.mapAddNumber = DsMap_AddRealDirect;
    NativeLibraryHooks.mapAddText = DsMap_AddStringDirect;
}

// JSON.stringify (script) writes through the library's value walk.
json_object* StringifyWalk(const ScriptValue* value, JSJsonWalk* walk)
{
    // Starts as ok so that the mapping below has a defined value even if the walk leaves it alone.
    JsonEncodeStatus status = JsonEncodeStatus::ok;
    // Only cycle and tooLarge are told apart below; any other status is reported as complete.
    json_object* json = ValueToJSONChecked(value, &status);
    *walk = status == JsonEncodeStatus::cycle      ? JSJsonWalk::cyclic
            : status == JsonEncodeStatus::tooLarge ? JSJsonWalk::tooLarge
                                                   : JSJsonWalk::complete;
    // Handed back whatever the status was, so the caller has to look at the walk result as well as
    // the pointer.
    return json;
}

} // namespace

// Where a section fills hook tables, it does so after that folder's own install, often with
// functions of other folders; that is how lower folders reach higher ones. A hook set here needs a
// matching line in RunnerModules_Remove, or it would still point at its function after the folder
// is shut down.
void RunnerModules_Install()
{
    // core
    CoreWiring_Install();
    // interface
    InstanceVariables_Install();
    InterfaceWiring_Install();
    // data
    DataWiring_Install();
    // DataWiring goes in before the data module and comes out after it, so the wiring is there for
    // the module's whole installed life.
    Data_Install();
    // lib
    Lib_Install();
    // Only stores pointers. StartJob makes a request record when it is called, and the request
    // list itself is installed further down, in the world section.
    LibWiring_Install();
    // ds
    DataStructures_Install();
    // script (objects encode through the runtime's own walk, not the named slots)
    Script_Install();
    // Stored, not run: the script runtime starts when loading a game calls this hook.
    GameLoadHooks.startScriptRuntime = &JS_InitRuntime;
    // Can be set for every game, because the function returns at once when there is no global
    // object.
    GameLoadHooks.makeResourceNameObject = &Resource_MakeNameObject;
    // Takes the place of the named-slot walk, Object_VisitNamedProperties, which removal puts back
    // instead of null.
    JsonHooks.objectProperties = &JS_ObjectToJSON;
    JSJsonHooks.valueToJSON = &StringifyWalk;
    JSJsonHooks.scalarToValue = &JSONScalarToValue;
    JSCompilerSupportHooks.scriptData = &Script_Data;
    BuiltinGroup_Install(BuiltinGroup::RuntimeSupport, &JS_RegisterCompilerBuiltins);
    // vm
    VM_Install();
    // world
    World_Install();
    FileWhitelists.readMatch = ReadWhitelisted;
    FileWhitelists.writeMatch = WriteWhitelisted;
    // WorldHooks is shared: the render and draw sections below set further fields. Removal
    // therefore clears its fields one at a time instead of emptying the table.
    WorldHooks.saveAreaDirectory = SaveAreaDirectory;
    WorldHooks.tempDirectory = TempDirectory;
    AsyncRequests_Install();
    WireNativeLibraries();
    // render
    Render_Install();
    FrameRenderer.startFrame = &DebugOverlay_StartScene;
    FrameRenderer.endFrame = &DebugOverlay_EndScene;
    FrameRenderer.repositionWindow = &GR_Window_Reposition;
    FrameRenderer.resetDevice = &RenderFrame_ResetDevice;
    FrameRenderer.flushAllStates = &GPUStateCache::FlushAll;
    FrameRenderer.setDefaultStates = &GPUStateCache::SetDefaults;
    // Looks up the interpolation setting on each call, so a change made after start-up is applied
    // too.
    FrameRenderer.applyGameInterpolation = [] { GR_SetTextureInterpolation(GraphicsDisplay.textureInterpolation); };
    FrameRenderer.refreshRate = &RenderFrame_RefreshRate;
    FrameRenderer.vsyncEnabled = &RenderFrame_VsyncEnabled;
    FrameRenderer.setSwapInterval = &RenderFrame_SetSwapInterval;
    FrameRenderer.sleepTiming = &RenderFrame_SleepTiming;
    FrameRenderer.setFrameRate = &RenderFrame_SetFrameRate;
    // Writes both results without a check, so both pointers must be valid.
    CommandHooks.windowSize = [](int32_t* width, int32_t* height) {
        *width = GR_Window_GetWidth();
        *height = GR_Window_GetHeight();
    };
    // GR_Screen_ReadRegion takes the size by pointer, so the lambda lends it the addresses of its
    // own copies.
    CommandHooks.readScreen = [](int32_t x, int32_t y, int32_t width, int32_t height) {
        return GR_Screen_ReadRegion(0, 0, x, y, &width, &height);
    };
    CommandHooks.freePixels = [](uint8_t* pixels) { MEM_FREE(pixels); };
    WorldHooks.markCullRectDirty = &GR_MarkCullRectDirty;
    // audio
    Audio_Install();
    // By now the ds, lib, world, render and audio installs behind this table's functions have run,
    // and removal empties the table before undoing any of them.
    WireMiscServices();
    WireSoundServices();
    // platform
    Platform_Install();
    PosixPlatform_Install();
    // net (the transport first: workers use it until the network folder joins them)
    CurlHttp_Install();
    PosixSockets_Install();
    Net_Install();
    // -networkdebug: every packet sent and received is dumped to the debug console.
    Network_PacketLogging = Shell.networkDebug;
    // physics
    Physics_Install();
    // particles
    Particles_Install();
    ParticleBuiltins_Install();
    // draw
    Draw_Install();
    // Filled by position, so the order must follow the members of TextureImageCodec: reader, size
    // query, free function, embedded test.
    TextureCodec = TextureImageCodec{&ReadPNGFromMemory, &GetPNGSize, &PNG_FreeImage, &Embedded_Contains};
    TextureEmitterHooks.drawAlpha = &Draw_GetAlpha;
    TextureEmitterHooks.quadColours = &GetQuadColours;
    TextureEmitterHooks.cornerIds = &Draw_GetCornerIds;
    Legacy3DHooks.drawColour = &Draw_GetColour;
    // The word holds alpha in its top byte and the colour in the low 24 bits. For 0x80FF0000 the
    // colour is 0xFF0000 and the alpha 128 / 255, about 0.5.
    Legacy3DHooks.setDrawColour = [](uint32_t word) {
        Draw_SetColour(word & 0xFFFFFFu);
        Draw_SetAlpha(static_cast<double>(word >> 24) / 255.0);
    };
    CommandHooks.writePng = &write_png_file;
    WorldHooks.drawRectangleColour = &Draw_RectangleColour;
    BuiltinGroup_Install(BuiltinGroup::Graphic, &RegisterGraphicGroup);
    // Also filled by position: a member added to or moved in DrawWindowHooks must be matched here.
    DrawWindow = DrawWindowHooks{&View_RoomToWindow, &Window_GetAppSurfaceRect, &Window_GetClientWidth,
                                 &Window_GetClientHeight};
    // room
    Room_Install();
    RoomDrawHooks.windowColour = &Window_GetColour;
    ViewPointer.rawX = &GetDeviceMouseRawX;
    ViewPointer.rawY = &GetDeviceMouseRawY;
    ViewPointer.clientWidth = &Window_GetClientWidth;
    ViewPointer.clientHeight = &Window_GetClientHeight;
    MouseRoom.windowToRoom = &Window_MouseToRoom;
    MouseRoom.viewAtPoint = &Window_ViewAtPoint;
    // shell
    ShellWiring_Install();
    // the debugger's pause loop and break state
    DebugControlSources.quitRequested = [] { return MainWindowInfo.quit; };
    // The position is written whether or not the button is down; only the return value tells the
    // button's state.
    DebugControlSources.leftButton = [](int32_t* x, int32_t* y) {
        *x = WindowInput.mouseX;
        *y = WindowInput.mouseY;
        return WindowInput.buttonDown[0] != 0;
    };
    DebugControlSources.mouseToRoom = &Window_MouseToRoom;
    DebugControlSources.bringToFront = &Window_BringToFront;
    // Render states count from 1 but words from 0, so states 1 to 35 land in words 0 to 34.
    // Colour, alpha byte and 3D flag follow in 35, 36 and 37. The 38 in the parameter is not
    // enforced by the language: the caller must provide that much room.
    DebugControlSources.renderState = [](uint32_t words[38]) {
        for (int32_t state = 1; state <= 35; ++state)
            words[state - 1] = GPUStateCache::GetRenderState(state);
        words[35] = Draw_GetColour();
        words[36] = Draw_GetAlphaByte();
        words[37] = GR_Get3DMode() ? 1u : 0u;
    };
    ErrorHooks.debuggerErrorBreak = &Debug_ErrorBreak;
    // action
    Action_Install();
}

// Within a section, hooks are cleared before the folder's own remove step, so nothing can call
// through them into a folder already taken down.
void RunnerModules_Remove()
{
    // action
    Action_Remove();
    ErrorHooks.debuggerErrorBreak = nullptr;
    // Assigning a fresh table resets every field at once, including ones added later.
    DebugControlSources = DebugControlSourceTable{};
    // Runs after the sources were reset, so it cannot reach the window or its input through the
    // functions set at install.
    DebugControl_Reset();
    // shell
    ShellWiring_Remove();
    // room
    MouseRoom.windowToRoom = nullptr;
    MouseRoom.viewAtPoint = nullptr;
    ViewPointer = ViewPointerHookTable{};
    RoomDrawHooks = RoomDrawHookTable{};
    Room_Remove();
    // draw
    WorldHooks.drawRectangleColour = nullptr;
    CommandHooks.writePng = nullptr;
    Legacy3DHooks = Legacy3DHookTable{};
    TextureEmitterHooks = TextureEmitterHookTable{};
    TextureCodec = TextureImageCodec{};
    // Null withdraws the registration function that install gave for this group.
    BuiltinGroup_Install(BuiltinGroup::Graphic, nullptr);
    DrawWindow = DrawWindowHooks{};
    Draw_Remove();
    // particles
    ParticleBuiltins_Remove();
    Particles_Remove();
    // physics
    Physics_Remove();
    // net
    Network_PacketLogging = false;
    // Goes before the sockets and the transport: CurlHttp_Remove empties the table the network
    // workers call through.
    Net_Remove();
    PosixSockets_Remove();
    CurlHttp_Remove();
    // platform
    PosixPlatform_Remove();
    Platform_Remove();
    // audio
    MiscServices = MiscServiceTable{};
    // Cleared ahead of Audio_Remove so that a step can no longer tick the sound system.
    StepStages.soundTick = nullptr;
    AudioServices.postAsyncEvent = nullptr;
    AudioServices.postAsyncBufferEvent = nullptr;
    AudioServices.postSystemEvent = nullptr;
    AudioServices.frameRate = nullptr;
    Audio_Remove();
    // render
    WorldHooks.markCullRectDirty = nullptr;
    FrameRenderer.startFrame = nullptr;
    FrameRenderer.endFrame = nullptr;
    FrameRenderer.repositionWindow = nullptr;
    FrameRenderer.resetDevice = nullptr;
    FrameRenderer.flushAllStates = nullptr;
    FrameRenderer.applyGameInterpolation = nullptr;
    FrameRenderer.setDefaultStates = nullptr;
    FrameRenderer.refreshRate = nullptr;
    FrameRenderer.vsyncEnabled = nullptr;
    FrameRenderer.setSwapInterval = nullptr;
    FrameRenderer.sleepTiming = nullptr;
    FrameRenderer.setFrameRate = nullptr;
    // The remaining CommandHooks field, writePng, was already cleared in the draw section.
    CommandHooks.windowSize = nullptr;
    CommandHooks.readScreen = nullptr;
    CommandHooks.freePixels = nullptr;
    Render_Remove();
    // world
    WorldHooks.tempDirectory = nullptr;
    WorldHooks.saveAreaDirectory = nullptr;
    FileWhitelists.readMatch = nullptr;
    FileWhitelists.writeMatch = nullptr;
    NativeLibraryHooks = NativeLibraryHookTable{};
    // LibWiring_Remove comes later, so the buffer destroy hook is still set while the requests are
    // taken down.
    AsyncRequests_Remove();
    World_Remove();
    // vm
    VM_Remove();
    // script
    BuiltinGroup_Install(BuiltinGroup::RuntimeSupport, nullptr);
    JSCompilerSupportHooks = JSCompilerSupportHookTable{};
    JSJsonHooks = JSJsonHookTable{};
    // Back to the named-slot walk, since JS_ObjectToJSON belongs to the script folder, which is
    // removed just below.
    JsonHooks.objectProperties = &Object_VisitNamedProperties;
    GameLoadHooks.makeResourceNameObject = nullptr;
    GameLoadHooks.startScriptRuntime = nullptr;
    Script_Remove();
    // ds
    DataStructures_Remove();
    // lib
    LibWiring_Remove();
    // Follows LibWiring_Remove, so the buffer hooks no longer lead to the request list when the
    // library itself goes.
    Lib_Remove();
    // data
    Data_Remove();
    DataWiring_Remove();
    // interface
    InterfaceWiring_Remove();
    // core
    CoreWiring_Remove();
}
