// Steam leaderboards by name: a table of the boards asked for, finds issued on
// demand, uploads and downloads queued until their board is found, and every
// result delivered as a Steam asynchronous event.
#pragma once

#include "SteamApi.h"

#include <cstdint>

struct HTTP_REQ_CONTEXT;

constexpr int32_t kLeaderboardNameMax = 128;
constexpr int32_t kLeaderboardMaxEntries = 100;
constexpr int32_t kLeaderboardMaxDetails = 64;
// How many frames a find that Steam could not answer is tried again.
constexpr int32_t kLeaderboardFindRetries = 10;

// A download's results, kept in its request context until the event is built.
struct LeaderboardDownloadRecord {
    SteamLeaderboard_t handle;
    char name[kLeaderboardNameMax + 1];
    int32_t entryCount;
    LeaderboardEntry_t entries[kLeaderboardMaxEntries];
    struct {
        int32_t count;
        int32_t values[kLeaderboardMaxDetails];
    } details[kLeaderboardMaxEntries];
};

// 0 when not logged on, else 1 (the find's outcome shows in later requests).
int32_t SteamLB_Create(const char* name, int32_t sortMethod, int32_t displayType);
// kind 0 global, 1 around the user, 2 friends. The request id, or -1 when not
// logged on; "leaderboard_download" answers it.
int32_t SteamLB_DownloadScores(const char* name, int32_t kind, int32_t rangeStart, int32_t rangeEnd);
// Details from the buffer's first bytes up to its position (at most 256). The
// post id, or -1 when not logged on; "leaderboard_upload" answers it.
int32_t SteamLB_UploadScore(const char* name, int32_t score, int32_t buffer, bool forceUpdate);

// The download's event (subtype 69) when the asynchronous stage meets it.
int32_t SteamLB_BuildDownloadEvent(HTTP_REQ_CONTEXT* context, void* userData, int32_t* asyncLoad);

// Module life, from the statistics module's init and shutdown.
void SteamLB_Init();
void SteamLB_Shutdown();
// Once a frame: finds that Steam could not answer are asked again.
void SteamLB_RetryFinds();
// Process start: post ids count from 1.
void SteamLB_Reset();
