// The hardware sound table: ties legacy sounds (by index) to their SoundHardware
// records, and routes music (".mp3", ".mid", ".midi" names) to the media interface.
#pragma once

#include "SoundHardware.h"

#include <cstdint>
#include <functional>

class CStream;

int32_t HWSound_Alloc(int32_t kind);
int32_t HWSound_LoadStream(CStream* stream, int32_t kind, const char* bufferName);
// entry: a 32-bit size followed by that many bytes of a WAV image.
int32_t HWSound_LoadMemory(const uint8_t* entry, int32_t kind, const char* bufferName);
// Releases an entry and its record; the index may be handed out again.
void HWSound_Free(int32_t index);
void HWSound_Play(const char* fileName, int32_t index, bool loop);
bool HWSound_IsPlaying(const char* fileName, int32_t index);
void HWSound_Stop(const char* fileName, int32_t index);
void HWSound_StopAll();
void HWSound_SetVolume(int32_t index, float volume, int32_t milliseconds);
void HWSound_SetMasterVolume(float volume);
int32_t HWSound_Count();
HWSoundRecord* HWSound_Record(int32_t index);

// Every record in use that has one (SoundHardware::Tick).
void HWSound_ForEachRecord(const std::function<void(HWSoundRecord*)>& visit);
// Empties the table (at start-up) and frees its records (at shutdown).
void HWSound_Clear();
void HWSound_FreeRecords();
