// Start-up and shutdown order of the folders' own install and free steps.
// One marked slot per folder, so that owners add their lines apart.
#include "RunnerModules.h"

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
#include "LibWiring.h"
// ds
#include "DataStructures.h"
// world
#include "AsyncRequests.h"
#include "FileAreas.h"
#include "FileWhitelist.h"
#include "World.h"
// render
#include "RenderModule.h"
// audio
#include "AudioInstall.h"
#include "DsEventMaps.h"
#include "SoundServices.h"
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

// The audio engine's asynchronous events ride on the world's request list.
void PostAudioEvent(int subtype, const char* const* keys, const char* const* texts, const double* numbers, int count)
{
    DsMapTriple triples[8];
    const int n = count < 8 ? count : 8;
    for (int i = 0; i < n; ++i)
        triples[i] = {keys[i], numbers ? numbers[i] : 0.0, texts ? texts[i] : nullptr};
    CreateAsyncEventWithMap(DsMap_CreateFromTriples(n, triples), subtype);
}

void PostAudioSystemEvent(const char* const* keys, const char* const* values, int count)
{
    PostAudioEvent(kAsyncEventSystem, keys, values, nullptr, count);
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
    LibWiring_Install();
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
    AudioServices.postAsyncEvent = PostAudioEvent;
    AudioServices.postSystemEvent = PostAudioSystemEvent;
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
    // audio
    AudioServices.postAsyncEvent = nullptr;
    AudioServices.postSystemEvent = nullptr;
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
    LibWiring_Remove();
    Lib_Remove();
    // data
    Data_Remove();
    DataWiring_Remove();
    // interface
    InterfaceWiring_Remove();
    // core
    CoreWiring_Remove();
}
