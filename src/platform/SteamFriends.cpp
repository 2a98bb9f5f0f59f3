// The overlay and persona names over the friends interface, screenshots, and the
// apps, user and utils queries.
#include "SteamFriends.h"

#include "SteamRemoteStorage.h"
#include "SteamUGCRequests.h"

#include "Console.h"

#include <vector>

namespace {

// Wraps Steam's friends, screenshots, apps, user and utils interfaces in plain functions that look
// the interface up on each call and give a fallback when it is null. Two holder objects, made by
// the Init functions and deleted by the Shutdown ones, listen for broadcasts and keep the news as
// a flag for the query functions to read. A persona name that Steam has yet to fetch waits in
// Pending until SteamFriends_ProcessPending can queue its event.
ISteamFriends* Friends()
{
    return SteamInterfaces ? SteamInterfaces->friends : nullptr;
}

// Turns null into "", since building a std::string from a null pointer is undefined.
const char* Text(const char* text)
{
    return text ? text : "";
}

class CSteamFriendsCallbacks {
public:
    bool overlayActive = false;

private:
    void OnOverlay(GameOverlayActivated_t* notice)
    {
        overlayActive = notice->active != 0;
        DebugConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }

    // Registers on construction and unregisters on destruction; declared after overlayActive, so
    // the flag is set up before a notice can arrive.
    CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> m_overlay{this, &CSteamFriendsCallbacks::OnOverlay};
};
CSteamFriendsCallbacks* FriendsHolder = nullptr;

class ScreenshotCallbacks {
public:
    // A flag and not a count: several requests between two polls read as one.
    bool requested = false;

private:
    void OnRequested(ScreenshotRequested_t*) { requested = true; }

    CCallback<ScreenshotCallbacks, ScreenshotRequested_t> m_requested{this, &ScreenshotCallbacks::OnRequested};
};
ScreenshotCallbacks* ScreenshotHolder = nullptr;

// Persona names Steam was still fetching when asked.
struct PendingName {
    int32_t id;
    uint64_t user;
};
// Each request keeps its own entry, so asking twice for one user gives two events with different
// ids.
std::vector<PendingName> Pending;

void QueuePersonaName(int32_t id, uint64_t user, const char* name)
{
    SteamEventMap()
        .Number("id", id)
        .Text("event_type", "user_persona_name")
        .Text("persona_name", Text(name))
        .Int64("steamid", user)
        .Queue();
}

} // namespace

int32_t SteamOverlay_IsEnabled()
{
    ISteamUtils* utils = SteamInterfaces ? SteamInterfaces->utils : nullptr;
    return utils && utils->IsOverlayEnabled() ? 1 : 0;
}

int32_t SteamOverlay_IsActive()
{
    return FriendsHolder && FriendsHolder->overlayActive ? 1 : 0;
}

// Maps 0 to "Friends" up to 5 for "Achievements"; the bound of 6 must follow the table's length.
int32_t SteamOverlay_Activate(int32_t dialog)
{
    static const char* const kDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                           "Achievements"};
    ISteamFriends* friends = Friends();
    if (!friends || dialog < 0 || dialog >= 6)
        return 0;
    friends->ActivateGameOverlay(kDialogs[dialog]);
    return 1;
}

int32_t SteamOverlay_ActivateWebPage(const char* url)
{
    ISteamFriends* friends = Friends();
    if (!friends)
        return 0;
    friends->ActivateGameOverlayToWebPage(Text(url));
    return 1;
}

int32_t SteamOverlay_ActivateStore(int32_t app)
{
    ISteamFriends* friends = Friends();
    if (!friends)
        return 0;
    friends->ActivateGameOverlayToStore(static_cast<AppId_t>(app), 0);
    return 1;
}

int32_t SteamOverlay_ActivateUser(const char* dialog, uint64_t user)
{
    ISteamFriends* friends = Friends();
    if (!friends)
        return 0;
    friends->ActivateGameOverlayToUser(Text(dialog), user);
    return 1;
}

std::string SteamFriends_GetPersonaName()
{
    ISteamFriends* friends = Friends();
    return friends ? Text(friends->GetPersonaName()) : "Unknown";
}

int32_t SteamFriends_RequestPersonaName(uint64_t user)
{
    ISteamFriends* friends = Friends();
    if (!friends)
        return -1;
    // True means Steam has to fetch the data first, false that the name can be read now. In the
    // second case the event is queued before the id is returned.
    const bool fetching = friends->RequestUserInformation(user, true);
    const int32_t id = AsyncRequests_TakeId();
    if (fetching)
        Pending.push_back({id, user});
    else
        QueuePersonaName(id, user, friends->GetFriendPersonaName(user));
    return id;
}

void SteamFriends_ProcessPending()
{
    ISteamFriends* friends = Friends();
    if (!friends || Pending.empty())
        return;
    // Asking Steam again doubles as the test for arrival. Names still missing go to a new list in
    // their old order, so Pending is not changed while it is walked.
    std::vector<PendingName> waiting;
    for (const PendingName& pending : Pending) {
        if (friends->RequestUserInformation(pending.user, true))
            waiting.push_back(pending);
        else
            QueuePersonaName(pending.id, pending.user, friends->GetFriendPersonaName(pending.user));
    }
    Pending = std::move(waiting);
}

int32_t SteamScreenshots_IsRequested()
{
    if (!ScreenshotHolder || !ScreenshotHolder->requested)
        return 0;
    // Reading clears the flag, so the next call answers 0 until Steam asks again.
    ScreenshotHolder->requested = false;
    return 1;
}

double SteamScreenshots_Send(const char* file, int32_t width, int32_t height)
{
    ISteamScreenshots* screenshots = SteamInterfaces ? SteamInterfaces->screenshots : nullptr;
    // The file is looked up before the interface is checked, so a missing file is logged even
    // without Steam.
    const std::string path = Steam_FindLocalFile(Text(file));
    if (path.empty()) {
        DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", Text(file));
        return -1.0;
    }
    if (!screenshots)
        return -1.0;
    return static_cast<double>(screenshots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height));
}

std::string SteamApps_GetAvailableLanguages()
{
    ISteamApps* apps = SteamInterfaces ? SteamInterfaces->apps : nullptr;
    return apps ? Text(apps->GetAvailableGameLanguages()) : "";
}

std::string SteamApps_GetCurrentLanguage()
{
    ISteamApps* apps = SteamInterfaces ? SteamInterfaces->apps : nullptr;
    return apps ? Text(apps->GetCurrentGameLanguage()) : "";
}

uint64_t SteamUser_GetSteamId()
{
    ISteamUser* user = SteamInterfaces ? SteamInterfaces->user : nullptr;
    return user ? user->GetSteamID() : 0;
}

// Keeps the low 32 bits of the Steam id: 76561197960265729 gives 1. A double holds such a value
// exactly, which it can't do for every 64-bit id.
double SteamUser_GetAccountId()
{
    return static_cast<double>(static_cast<uint32_t>(SteamUser_GetSteamId()));
}

int32_t SteamUser_IsLoggedOn()
{
    ISteamUser* user = SteamInterfaces ? SteamInterfaces->user : nullptr;
    return user && user->BLoggedOn() ? 1 : 0;
}

double SteamUtils_GetAppId()
{
    ISteamUtils* utils = SteamInterfaces ? SteamInterfaces->utils : nullptr;
    return utils ? static_cast<double>(utils->GetAppID()) : 0.0;
}

void Steam_Screenshots_Init()
{
    // The holder is registered before the hook is set, because from then on Steam sends a request
    // instead of taking the picture itself.
    ScreenshotHolder = new ScreenshotCallbacks();
    if (ISteamScreenshots* screenshots = SteamInterfaces ? SteamInterfaces->screenshots : nullptr)
        screenshots->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown()
{
    delete ScreenshotHolder;
    ScreenshotHolder = nullptr;
}

// Shutdown must come before another Init, or the pointer to the earlier, still registered holder
// is lost.
void Steam_Friends_Init()
{
    FriendsHolder = new CSteamFriendsCallbacks();
    Pending.clear();
}

void Steam_Friends_Shutdown()
{
    // Deleting the holder ends its registration, and the null pointer makes SteamOverlay_IsActive
    // answer 0. Names still waiting are dropped without an event.
    delete FriendsHolder;
    FriendsHolder = nullptr;
    Pending.clear();
}
