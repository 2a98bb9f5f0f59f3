// The achievement cache: posts for the platform's achievement service that are still
// to be delivered. The list lives in a file of the save area, is read back at start
// and offered to the service one record a frame; a refused post goes to the end of
// the list and waits. Main thread; a back end that answers from another thread
// takes AchievementCacheMutex().
#pragma once

#include "Mutex.h"

#include <cstdint>

struct AchievementCacheRecord {
    AchievementCacheRecord* next;
    AchievementCacheRecord* previous;
    int32_t kind;   // 1 an integer value; 2 and 3 the bits of a 32-bit float
    uint32_t value;
    char* name;     // stored right after the record
};

enum class AchievementCacheState : int32_t { Idle, Posted, Confirmed, Refused, Waiting };

// More records than this are dropped (the list can reach one more).
constexpr int32_t kAchievementCacheLimit = 2048;
// Steps a refused or unknown record holds the next post back.
constexpr int32_t kAchievementCacheWait = 600;

// "comsachievementcache", made on first use and never destroyed.
Mutex& AchievementCacheMutex();

// Appends a new record and saves the file, unless the list is over the limit.
void AchievementCache_Add(int32_t kind, const char* name, uint32_t value);
void AchievementCache_Append(AchievementCacheRecord* record);
// Takes the record out of the list; it stays allocated.
void AchievementCache_Unlink(AchievementCacheRecord* record);
// Unlinks and frees the record, then saves the file (written empty when that was
// the last record, so a delivered post is not read back at the next start).
void AchievementCache_Remove(AchievementCacheRecord* record);
// Writes the records to "player" "achievementcache.dat" in the save area; an empty
// list leaves the file as it is.
void AchievementCache_Save();
// Reads the file when the list is empty; a truncated last record is dropped.
void AchievementCache_Load();
// Frees every record and goes back to idle (the file is not touched).
void AchievementCache_Clear();

void AchievementCache_SetEnabled(bool on);
bool AchievementCache_Enabled();
// One processing step (once a frame while the service is on).
void AchievementCache_Process();
// The service's answer to the record it was given: confirmed or refused.
void AchievementCache_Answer(bool confirmed);

int32_t AchievementCache_Count();
const AchievementCacheRecord* AchievementCache_First();
AchievementCacheState AchievementCache_State();
int32_t AchievementCache_WaitLeft();

// The file's name in the save area.
const char* AchievementCache_FileName();
