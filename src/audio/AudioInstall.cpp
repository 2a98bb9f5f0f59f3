// Installs the sound system into the game load and the built-in table.
#include "AudioInstall.h"

#include "AudioEngine.h"
#include "CSound.h"
#include "AudioGroups.h"
#include "AudioHooks.h"
#include "BufferSounds.h"
#include "MciMusic.h"
#include "OggStream.h"
#include "SoundGroup.h"
#include "SoundSystem.h"
#include "SoundTable.h"

#include "AssetLookup.h"
#include "BuiltinGroups.h"
#include "GameDataHooks.h"
#include "ProcessExit.h"
#include "ResourceBuiltinServices.h"

namespace {

// Connects the sound code to the tables of function pointers through which the game load, the
// resource built-ins and process exit reach it. Audio_Install fills those tables and Audio_Remove
// empties them again, shutting the sound system down and freeing the sounds along the way. The two
// small helpers here turn a CSound record into the plain values the resource hooks expect; a
// missing record reads as kind -1 and as not preloaded.
int32_t SoundKind(int32_t index)
{
    const CSound* sound = Sound_Data(index);
    return sound ? sound->kind : -1;
}

bool SoundPreload(int32_t index)
{
    const CSound* sound = Sound_Data(index);
    return sound && sound->preload;
}

// The resource built-ins and the asset lookup reach both sound registries here.
void InstallResourceServices()
{
    ResourceBuiltinHooks& s = ResourceBuiltinServices;
    s.soundExists = &Sound_Exists;
    s.soundName = &Sound_Name;
    s.soundKind = &SoundKind;
    s.soundPreload = &SoundPreload;
    s.soundAdd = &Sound_Add;
    s.soundReplace = &Sound_Replace;
    s.soundDelete = &Sound_Delete;
    s.soundDiscard = &Sound_Discard;
    s.soundRestore = &Sound_Restore;
    s.audioExists = &Audio_Exists;
    s.audioName = &Audio_GetName;
    AssetLookup_SetFinder(AssetKind::Sound, &Sound_Find);
    AssetLookup_SetFinder(AssetKind::Audio, &Audio_Find);
}

// Clears what InstallResourceServices sets, in exactly the reverse order. A hook added to one
// function must be added to the other, or its pointer would stay set after the sound code is
// removed.
void RemoveResourceServices()
{
    AssetLookup_SetFinder(AssetKind::Audio, nullptr);
    AssetLookup_SetFinder(AssetKind::Sound, nullptr);
    ResourceBuiltinHooks& s = ResourceBuiltinServices;
    s.audioName = nullptr;
    s.audioExists = nullptr;
    s.soundRestore = nullptr;
    s.soundDiscard = nullptr;
    s.soundDelete = nullptr;
    s.soundReplace = nullptr;
    s.soundAdd = nullptr;
    s.soundPreload = nullptr;
    s.soundKind = nullptr;
    s.soundName = nullptr;
    s.soundExists = nullptr;
}

// The process is ending on the spot: the device's thread, the group loads and the
// recorders stop before exit destroys what they use.
void StopAudioForExit()
{
    SoundSystem_Quit();
}

} // namespace

void Audio_Install()
{
    ProcessExitHooks.stopAudio = &StopAudioForExit;
    GameLoadHooks.loadSounds = &AudioChunk_LoadSounds;
    GameLoadHooks.loadAudio = &AudioChunk_LoadWaves;
    GameLoadHooks.loadAudioGroups = &AudioGroup_Load;
    AudioGroups_Install();
    GameLoadHooks.clearLegacySounds = &Sound_Clear;
    GameLoadHooks.prepareSounds = &SoundSystem_PrepareSounds;
    GameLoadHooks.startAudio = &Audio_Prepare;
    BuiltinGroup_Install(BuiltinGroup::Sound, &RegisterSoundGroup);
    OggAudio_Install();
    BufferSounds_Install();
    InstallResourceServices();
    MciMusic_Install();
}

void Audio_Remove()
{
    // Cleared first, so the exit hook no longer leads to SoundSystem_Quit, which this function
    // calls itself below.
    ProcessExitHooks.stopAudio = nullptr;
    RemoveResourceServices();
    SoundSystem_Quit();
    MciMusic_Remove();
    Sound_Free();
    BuiltinGroup_Install(BuiltinGroup::Sound, nullptr);
    AudioGroups_Remove();
    GameLoadHooks.loadAudioGroups = nullptr;
    // Frees the remaining buffer sounds, play queues and recorders as well as clearing hooks, so
    // it has to follow SoundSystem_Quit.
    BufferSounds_Remove();
    OggAudio_Remove();
    GameLoadHooks.loadSounds = nullptr;
    GameLoadHooks.loadAudio = nullptr;
    GameLoadHooks.clearLegacySounds = nullptr;
    GameLoadHooks.prepareSounds = nullptr;
    GameLoadHooks.startAudio = nullptr;
}
