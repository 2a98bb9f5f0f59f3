// Music files and the CD drive over the media command interpreter, the cd_* and
// MCI_command built-ins, and the music hooks of the legacy sound back end.
#pragma once

#include <cstdint>

// MP3 music: each play opens the next alias "MediaFile<n>".
void MP3_Play(const char* fileName, bool loop);
void MP3_SetVolume(float volume);
bool MP3_IsPlaying();
bool MP3_IsActive();
void MP3_Stop();
void MP3_CloseAll();
// The alias number of the current music (0: none opened).
int32_t MP3_Counter();

// The CD drive; each does nothing (or answers 0) under -noaudio.
void CD_Init();
bool CD_Present();
int32_t CD_Number();
bool CD_Playing();
bool CD_Paused();
int32_t CD_Track();
int32_t CD_Length();
int32_t CD_TrackLength(int32_t track);
int32_t CD_Position();
int32_t CD_TrackPosition();
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int32_t milliseconds);
void CD_SetTrackPosition(int32_t milliseconds);
void CD_OpenDoor();
void CD_CloseDoor();

// The CD group of the sound group, in its order.
void RegisterCDBuiltins();
// Fills the music fields of AudioServices, and empties them.
void MciMusic_Install();
void MciMusic_Remove();
