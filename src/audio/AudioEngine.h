// The audio engine: sounds addressed by id, the source pool and its voices, the
// voice picker, gains and fades, pitch, track positions, emitters, the listener
// and the falloff models. Main thread only; the library calls take "ALC".
#pragma once

#include "CAudioSound.h"

#include <cstdint>

class SoundHardware;
class ChunkBody;
enum class ChunkStatus;

constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kPlayQueueBase = 200000;
constexpr int32_t kStreamBase = 300000;
constexpr int32_t kVoiceBase = 400000;

void Audio_Init(SoundHardware* hardware);
void Audio_Prepare();
void Audio_Tick();
void Audio_Quit();
bool Audio_IsEnabled();
void Audio_CreateSources(int32_t count);
void Audio_SetChannelCount(int32_t count);
int32_t Audio_SourceCount();
ALuint Audio_Source(int32_t index);
int32_t Audio_VoiceCount();
CAudioVoice* Audio_Voice(int32_t index);

ChunkStatus Audio_Load(const ChunkBody& body);
ChunkStatus Audio_WAVs(const ChunkBody& body, const uint8_t* fileBase, uint64_t fileSize, int32_t group);

CAudioSound* Audio_GetSound(int32_t id);
CAudioVoice* Audio_FindVoice(int32_t voiceId);
CAudioVoice* Audio_FindSoundVoice(int32_t soundId);
int32_t Audio_Find(const char* name);
int32_t Audio_GetSoundCount();
const char* Audio_GetSoundNameAt(int32_t index);
bool Audio_Exists(int32_t id);
bool Audio_IsQueueId(int32_t id);
bool Audio_IsStreamId(int32_t id);

CAudioVoice* Audio_PickVoice(CAudioSound* sound, int32_t soundId, float priority);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
int32_t Audio_PlaySound(int32_t sound, float priority, bool loop);
int32_t Audio_PlaySoundAt(int32_t sound, float x, float y, float z, float falloffRef, float falloffMax,
                          float falloffFactor, bool loop, float priority);
int32_t Audio_PlaySoundOn(int32_t emitter, int32_t sound, bool loop, float priority);

void Audio_StopVoice(CAudioVoice* voice, bool immediate);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
bool Audio_VoiceIsPlaying(CAudioVoice* voice);
bool Audio_VoiceIsPaused(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_StopAll(bool immediate);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
int32_t Audio_GetType(int32_t id);
const char* Audio_GetName(int32_t id);
void Audio_SoundGain(int32_t id, float gain, int32_t timeMs);
float Audio_SoundGetGain(int32_t id);
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_SoundGetPitch(int32_t id);
float Audio_SoundLength(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
void Audio_SoundSetListenerMask(int32_t voiceId, uint32_t mask);
uint32_t Audio_SoundGetListenerMask(int32_t voiceId);
// The gain a voice's source gets: voice x sound x emitter.
float Audio_EffectiveGain(const CAudioVoice* voice);
// Runs a sound record's gain fade at the tick time.
void Audio_RunSoundFade(CAudioSound* sound, int64_t now);
// Logs a pending library error ("OpenAL error: %d (%s)\n") and gives it.
ALenum Audio_CheckError(const char* label);
