// Statistics and achievements over the user-stats interface, and the three
// callbacks that report their arrival and their stores.
#include "SteamUserStats.h"

#include "Steam.h"
#include "SteamCallbacks.h"
#include "SteamLeaderboards.h"

#include "Console.h"

namespace {

// The gate for all reading and changing. Only a successful answer in OnReceived opens it and only
// Steam_UserStats_Init closes it; a later failed answer leaves it open.
bool StatsReady = false;
// An accepted change is waiting to be stored. Changed sets it; a store Steam accepts, or a new
// start, clears it.
bool StatsChanged = false;

// Structures for another game share the callback ids.
bool ForThisGame(uint64_t gameId)
{
    // An app's plain game id is the app id with a zero upper half. 4294967776 is 2^32 + 480, so it
    // is turned down even for app 480. Without the utils interface nothing matches.
    ISteamUtils* utils = SteamInterfaces ? SteamInterfaces->utils : nullptr;
    return utils && (gameId >> 32) == 0 && static_cast<uint32_t>(gameId) == utils->GetAppID();
}

// Its members register with Steam when the object is built and unregister when it is deleted, so
// the game hears these callbacks exactly as long as the object lives.
class UserStatCallbacks {
public:
    // Reports the outcome only. The retry in Steam_StoreStatsIfDirty goes by what StoreStats
    // returned, not by this later answer.
    void OnStored(UserStatsStored_t* stored)
    {
        if (!ForThisGame(stored->gameId))
            return;
        if (stored->result == kSteamResultOK)
            DebugConsole->Output("StoreStats - success\n");
        else if (stored->result == kSteamResultInvalidParam)
            DebugConsole->Output("StoreStats - some failed to validate\n");
        else
            DebugConsole->Output("Error storing stats\n");
    }
    void OnAchievementStored(UserAchievementStored_t* stored)
    {
        if (ForThisGame(stored->gameId))
            DebugConsole->Output("achievement store SUCCESS\n");
    }
    void OnReceived(UserStatsReceived_t* received)
    {
        if (!ForThisGame(received->gameId))
            return;
        if (received->result == kSteamResultOK) {
            DebugConsole->Output("Received stats and achievements from Steam\n");
            StatsReady = true;
        } else {
            DebugConsole->Output("RequestStats - failed: %d\n", received->result);
        }
    }

private:
    // Registered in this order, unregistered in the reverse.
    CCallback<UserStatCallbacks, UserStatsStored_t> m_stored{this, &UserStatCallbacks::OnStored};
    CCallback<UserStatCallbacks, UserAchievementStored_t> m_achievementStored{
        this, &UserStatCallbacks::OnAchievementStored};
    CCallback<UserStatCallbacks, UserStatsReceived_t> m_received{this, &UserStatCallbacks::OnReceived};
};

// Owned here: built by Steam_UserStats_Init and deleted by Steam_UserStats_Shutdown.
UserStatCallbacks* Holder = nullptr;

// The interface while the statistics can be used, else null.
ISteamUserStats* ReadyStats()
{
    return StatsReady && SteamInterfaces ? SteamInterfaces->userStats : nullptr;
}

// Folds one call's outcome into the flag. A refused change after an accepted one returns 0 but
// leaves the flag set, so the earlier change is still stored.
int32_t Changed(bool accepted)
{
    StatsChanged = StatsChanged || accepted;
    return accepted ? 1 : 0;
}

} // namespace

// A locked achievement, a name Steam does not accept and statistics that have not arrived all read
// as 0.
int32_t SteamStats_GetAchievement(const char* name)
{
    ISteamUserStats* stats = ReadyStats();
    bool achieved = false;
    return stats && stats->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

int32_t SteamStats_SetAchievement(const char* name)
{
    ISteamUserStats* stats = ReadyStats();
    return stats ? Changed(stats->SetAchievement(name)) : 0;
}

int32_t SteamStats_ClearAchievement(const char* name)
{
    ISteamUserStats* stats = ReadyStats();
    return stats ? Changed(stats->ClearAchievement(name)) : 0;
}

int32_t SteamStats_GetStatInt(const char* name)
{
    ISteamUserStats* stats = ReadyStats();
    // The variable's type picks the GetStat overload, int32 here and float in
    // SteamStats_GetStatFloat. A stored 0 and a failed read look the same to the caller.
    int32_t value = 0;
    return stats && stats->GetStat(name, &value) ? value : 0;
}

double SteamStats_GetStatFloat(const char* name)
{
    ISteamUserStats* stats = ReadyStats();
    float value = 0.0f;
    return stats && stats->GetStat(name, &value) ? static_cast<double>(value) : 0.0;
}

int32_t SteamStats_SetStatInt(const char* name, int32_t value)
{
    ISteamUserStats* stats = ReadyStats();
    return stats ? Changed(stats->SetStat(name, value)) : 0;
}

// Steam keeps these as float, so a double loses precision on the way: 16777217 is stored as
// 16777216.
int32_t SteamStats_SetStatFloat(const char* name, double value)
{
    ISteamUserStats* stats = ReadyStats();
    return stats ? Changed(stats->SetStat(name, static_cast<float>(value))) : 0;
}

int32_t SteamStats_UpdateAvgRate(const char* name, double count, double periodLength)
{
    ISteamUserStats* stats = ReadyStats();
    return stats ? Changed(stats->UpdateAvgRateStat(name, static_cast<float>(count), periodLength)) : 0;
}

int32_t SteamStats_ResetAll(bool achievementsToo)
{
    ISteamUserStats* stats = ReadyStats();
    if (!stats)
        return 0;
    // The return value is dropped on purpose of the flag alone: a refused reset marks nothing as
    // changed, yet the caller still gets 1.
    Changed(stats->ResetAllStats(achievementsToo));
    return 1;
}

int32_t SteamStats_Ready()
{
    return StatsReady ? 1 : 0;
}

void Steam_UserStats_Init()
{
    // The callbacks are registered and the flags cleared before the request goes out, so that its
    // answer finds a listener and the readiness it sets is not wiped again.
    Holder = new UserStatCallbacks;
    SteamLB_Init();
    StatsReady = false;
    StatsChanged = false;
    if (SteamInterfaces && SteamInterfaces->userStats)
        SteamInterfaces->userStats->RequestCurrentStats();
}

void Steam_UserStats_Shutdown()
{
    delete Holder;
    Holder = nullptr;
    SteamLB_Shutdown();
}

void Steam_StoreStatsIfDirty()
{
    ISteamUserStats* stats = ReadyStats();
    if (!stats || !StatsChanged)
        return;
    DebugConsole->Output("StoreStats called\n");
    // A successful StoreStats clears the flag; a false return leaves it set, which is what makes
    // the next frame try again.
    StatsChanged = !stats->StoreStats();
}
