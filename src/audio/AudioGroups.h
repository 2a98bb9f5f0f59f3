// Audio groups: the AGRP chunk, the group files "audiogroup%d.dat", their load
// thread and the audio_group_* built-ins.
#pragma once

#include <cstdint>

class ChunkBody;
enum class ChunkStatus;

ChunkStatus AudioGroup_Load(const ChunkBody& body);
// Lists every sound under its group (at Audio_Prepare).
void AudioGroup_AssignSounds();
bool AudioGroup_StartLoad(int32_t group);
bool AudioGroup_StartUnload(int32_t group);
bool AudioGroup_IsLoaded(int32_t group);
int32_t AudioGroup_GetLoadProgress(int32_t group);
const char* AudioGroup_GetName(int32_t group);
void AudioGroup_SetGain(int32_t group, float gain, int32_t timeMs);
void AudioGroup_StopAll(int32_t group);
bool Audio_GroupIsIdle(int32_t group);
void AudioGroup_Tick();
void AudioGroup_Clear();

// The engine's hooks and the chunk loader, in and out.
void AudioGroups_Install();
void AudioGroups_Remove();
void RegisterAudioGroupBuiltins();
