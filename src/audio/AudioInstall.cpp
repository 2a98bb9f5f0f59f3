// Installs the sound system into the game load and the built-in table.
#include "AudioInstall.h"

#include "AudioEngine.h"
#include "AudioGroups.h"
#include "AudioHooks.h"
#include "BufferSounds.h"
#include "OggStream.h"
#include "SoundGroup.h"
#include "SoundSystem.h"
#include "SoundTable.h"

#include "BuiltinGroups.h"
#include "GameDataHooks.h"

void Audio_Install()
{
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
}

void Audio_Remove()
{
    SoundSystem_Quit();
    Sound_Free();
    BuiltinGroup_Install(BuiltinGroup::Sound, nullptr);
    AudioGroups_Remove();
    GameLoadHooks.loadAudioGroups = nullptr;
    BufferSounds_Remove();
    OggAudio_Remove();
    GameLoadHooks.loadSounds = nullptr;
    GameLoadHooks.loadAudio = nullptr;
    GameLoadHooks.clearLegacySounds = nullptr;
    GameLoadHooks.prepareSounds = nullptr;
    GameLoadHooks.startAudio = nullptr;
}
