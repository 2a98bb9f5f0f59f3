// The player's Steam statistics and achievements: asked for at start-up, read
// and changed once they have arrived, and stored back at most once a frame.
#pragma once

#include <cstdint>

// Each answers 0 without reaching Steam until the statistics have arrived, and
// when the user-stats interface is missing.
int32_t SteamStats_GetAchievement(const char* name);
int32_t SteamStats_SetAchievement(const char* name);
int32_t SteamStats_ClearAchievement(const char* name);
int32_t SteamStats_GetStatInt(const char* name);
double SteamStats_GetStatFloat(const char* name);
int32_t SteamStats_SetStatInt(const char* name, int32_t value);
int32_t SteamStats_SetStatFloat(const char* name, double value);
int32_t SteamStats_UpdateAvgRate(const char* name, double count, double periodLength);
// 1 once the statistics are ready, whatever Steam answers; only an accepted
// reset waits to be stored.
int32_t SteamStats_ResetAll(bool achievementsToo);
int32_t SteamStats_Ready();

// Started first and stopped first of the feature modules; they also hold the
// leaderboard state.
void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
// Once a frame: stores accepted changes; a refused store is tried again next frame.
void Steam_StoreStatsIfDirty();
