// Raw PCM in and out of the engine: buffer sounds (ids 100000 and up) made from
// byte buffers, play queues (ids 200000 and up) fed buffer after buffer with one
// playback event (other event 74) per finished buffer, and recorders that hand
// captured samples to the game in new byte buffers (other event 73).
#pragma once

#include <cstdint>

struct CAudioVoice;

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t id);
void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown);

int32_t Audio_EnumRecorders();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);

// The nine built-ins, in the sound group's order.
void RegisterBufferSoundBuiltins();

// Fills the engine's hooks for these tables; Remove empties them.
void BufferSounds_Install();
void BufferSounds_Remove();
