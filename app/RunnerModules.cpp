// Start-up and shutdown order of the folders' own install and free steps.
// One marked slot per folder, so that owners add their lines apart.
#include "RunnerModules.h"

#include <vector>

// core
#include "CoreWiring.h"
// interface
#include "InstanceVariables.h"
#include "InterfaceWiring.h"
// data
#include "DataModule.h"
#include "DataWiring.h"
// lib
#include "LibModule.h"
#include "MiscHooks.h"
// ds
#include "DataStructures.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
// world
#include "AsyncRequests.h"
#include "EventDispatch.h"
#include "FrameTimer.h"
#include "MainLoop.h"
#include "InstanceList.h"
#include "FileAreas.h"
#include "FileWhitelist.h"
#include "World.h"
// render
#include "RenderModule.h"
// audio
#include "AudioEmitter.h"
#include "AudioInstall.h"
#include "SoundServices.h"
#include "SoundSystem.h"
// platform
#include "PlatformModule.h"
// draw
// room
// shell
#include "ShellWiring.h"

namespace {

// The file areas (lib) consult the whitelists the world keeps.
bool ReadWhitelisted(const char* path)
{
    return FileWhitelist_Match(FileReadWhitelist, path);
}

bool WriteWhitelisted(const char* path)
{
    return FileWhitelist_Match(FileWriteWhitelist, path);
}

// The misc group (lib) performs events and sets the frame clock through the
// world, and counts what the layers above it hold.
void WireMiscServices()
{
    MiscServiceTable& s = MiscServices;
    s.performObjectEvent = PerformObjectEvent;
    s.performInstanceEvent = PerformInstanceEvent;
    s.setTargetFrameRate = [](double rate) { FrameTimer.SetFPS(rate); };
    s.targetFrameRate = [] { return FrameTimer.Target(); };
    s.frameRate = [] { return FrameTimer.GetFPS(); };
    s.dsLists = DsList_CountLive;
    s.dsMaps = DsMap_CountLive;
    s.dsQueues = DsQueue_CountLive;
    s.dsGrids = DsGrid_CountLive;
    s.dsPriorities = DsPriority_CountLive;
    s.dsStacks = DsStack_CountLive;
    s.roomInstances = [] { return CurrentRoomInstances ? CurrentRoomInstances->active.count : 0; };
    s.audioEmitters = Audio_GetEmitterCount;
}

// The audio status announcement: a map of the string pairs, delivered as the
// asynchronous system event (other event 75).
void PostAudioSystemEvent(const char* const* keys, const char* const* values, int count)
{
    std::vector<DsMapTriple> triples;
    for (int i = 0; i < count; ++i)
        triples.push_back({keys[i], 0.0, values[i]});
    CreateAsyncEventWithMap(DsMap_CreateFromTriples(count, triples.data()), kAsyncEventSystem);
}

// The sound system ticks once a frame in the step and counts fades in the rate
// the frame loop paces to.
void WireSoundServices()
{
    AudioServices.postSystemEvent = PostAudioSystemEvent;
    AudioServices.frameRate = [] { return FrameTick.frameRate; };
    StepStages.soundTick = SoundTick;
}

} // namespace

void RunnerModules_Install()
{
    // core
    CoreWiring_Install();
    // interface
    InstanceVariables_Install();
    InterfaceWiring_Install();
    // data
    DataWiring_Install();
    Data_Install();
    // lib
    Lib_Install();
    // ds
    DataStructures_Install();
    // world
    World_Install();
    FileWhitelists.readMatch = ReadWhitelisted;
    FileWhitelists.writeMatch = WriteWhitelisted;
    AsyncRequests_Install();
    // render
    Render_Install();
    // audio
    Audio_Install();
    WireMiscServices();
    WireSoundServices();
    // platform
    Platform_Install();
    // draw
    // room
    // shell
    ShellWiring_Install();
}

void RunnerModules_Remove()
{
    // shell
    ShellWiring_Remove();
    // room
    // draw
    // platform
    Platform_Remove();
    // audio
    MiscServices = MiscServiceTable{};
    StepStages.soundTick = nullptr;
    AudioServices.postSystemEvent = nullptr;
    AudioServices.frameRate = nullptr;
    Audio_Remove();
    // render
    Render_Remove();
    // world
    FileWhitelists.readMatch = nullptr;
    FileWhitelists.writeMatch = nullptr;
    AsyncRequests_Remove();
    World_Remove();
    // ds
    DataStructures_Remove();
    // lib
    Lib_Remove();
    // data
    Data_Remove();
    DataWiring_Remove();
    // interface
    InterfaceWiring_Remove();
    // core
    CoreWiring_Remove();
}
