// Sync groups: up to 32 compressed sounds decoded on the group's own thread, mixed
// into one 16-bit stream at a common sample position and played through one
// source of the group's own. Group ids are slot indices; a freed slot is reused.
#pragma once

#include <cstdint>

int32_t Audio_CreateSyncGroup(bool loop);
// The sound's channel index in the group, or -1.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
// Seconds played, -1 for a group number without a group.
double Audio_SyncGroupGetTrackPos(int32_t group);
void Audio_DestroySyncGroup(int32_t group);
// Chooses the group the sync-group panel shows (-1 none).
void Audio_SyncGroupDebug(int32_t group);
int32_t Audio_SyncGroupDebugIndex();
// Underruns of a group (the panel's "fails"); -1 without a group.
int32_t Audio_SyncGroupFails(int32_t group);

struct CAudioSound;
// Adds a sound to a group (COggAudio::PlaySound with a group): its channel index,
// 0 for a group number without a group.
int32_t SyncGroup_AddSound(int32_t group, CAudioSound* sound, float offsetSeconds, uint32_t mask);
// Whether a group still plays or holds the sound (a deleted stream waits for it).
bool SyncGroups_HoldSound(const CAudioSound* sound);

// Main thread, once per audio tick: hands the sounds' gains to the groups, prints
// their messages and destroys the groups whose start failed.
void SyncGroups_Tick();
// Destroys every group (before the audio context goes).
void SyncGroups_Free();

void RegisterSyncGroupBuiltins();
