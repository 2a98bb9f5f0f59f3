// The Steam library's side as the runner sees it: the interface classes it hands
// out by version string, with the methods the runner calls, the structures its
// callbacks and call results carry, the three-slot callback base and the exported
// entry points. No vendor header exists here; this file is the contract, and the
// test stand-in library is built from it too. Plain C++ only: nothing of the
// engine is included.
#pragma once

#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t; // 0: the call failed at once
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;
using AppId_t = uint32_t;
using AccountID_t = uint32_t;
using CSteamID = uint64_t;
using PublishedFileId_t = uint64_t;
using UGCHandle_t = uint64_t;
using UGCQueryHandle_t = uint64_t;
using UGCUpdateHandle_t = uint64_t;
using ScreenshotHandle = uint32_t;
using SteamAPIWarningMessageHook_t = void (*)(int severity, const char* text);

// Steam's result codes that the runner tells apart.
constexpr int32_t kSteamResultOK = 1;
constexpr int32_t kSteamResultInvalidParam = 8;

// Leaderboard upload methods.
constexpr int32_t kLeaderboardKeepBest = 1;
// Replaces the stored score even when the new one is worse, whereas keep-best leaves a better old
// score in place.
constexpr int32_t kLeaderboardForceUpdate = 2;

// Texts handed over as one list (workshop tags).
struct SteamParamStringArray_t {
    // The array and its texts belong to the caller and must stay valid for the length of the call
    // that takes them; count says how many pointers may be read.
    const char** strings;
    int32_t count;
};

// Filled in by GetDownloadedLeaderboardEntry. Library and runner must agree on the order and width
// of these fields, so none may be moved, widened or inserted on one side alone.
struct LeaderboardEntry_t {
    CSteamID steamIdUser;
    int32_t globalRank;
    int32_t score;
    // This can be larger than the array the caller offered, so a reader must bound its loop by the
    // detailsMax it passed as well.
    int32_t details; // how many detail values the entry holds
    UGCHandle_t ugc;
};

// One workshop item as a query or a details request returns it. At over 9000 bytes it is a large
// object to keep in numbers on the stack or to copy for each result.
struct SteamUGCDetails_t {
    PublishedFileId_t publishedFileId;
    // The state of this one item, separate from the result of the query that delivered it; test it
    // before using the other fields.
    int32_t result;
    int32_t fileType;
    AppId_t creatorAppId;
    AppId_t consumerAppId;
    // The fixed arrays include the closing zero, so a title has room for 128 bytes of text and the
    // tags for 1024. The limits count bytes, not characters, which matters for UTF-8 text.
    char title[129];
    char description[8000];
    CSteamID steamIdOwner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t timeAddedToUserList;
    int32_t visibility;
    // Flags are held as one byte each and not as bool, which fixes their size; test them against
    // zero.
    uint8_t banned;
    uint8_t acceptedForUse;
    uint8_t tagsTruncated;
    // All tags arrive in one text, separated by commas; tagsTruncated tells that the list did not
    // fit.
    char tags[1025];
    UGCHandle_t file;
    UGCHandle_t previewFile;
    char fileName[260];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[256];
    uint32_t votesUp;
    uint32_t votesDown;
    float score;
    uint32_t numChildren;
};

// Callbacks (Steam broadcasts them) and call results (answers to one call), each
// with the number Steam knows it by.
struct ScreenshotRequested_t {
    // Being static, the number takes no room in the structure. This one has no fields at all, and
    // its sizeof is still 1 in C++, so its size cannot be used to tell whether data came with it.
    static constexpr int32_t kCallbackId = 2302;
};
struct GameOverlayActivated_t {
    static constexpr int32_t kCallbackId = 331;
    // Non-zero when the overlay has just opened and 0 when it has closed, so one handler serves
    // both changes.
    uint8_t active;
};
// The answer to RequestCurrentStats. It comes as a broadcast and not as a call result, because
// that method returns a bool and no call handle to wait on.
struct UserStatsReceived_t {
    static constexpr int32_t kCallbackId = 1101;
    // Names the game the stats belong to, so a handler can compare it with its own before trusting
    // the rest.
    uint64_t gameId;
    int32_t result;
    CSteamID steamIdUser;
};
struct UserStatsStored_t {
    static constexpr int32_t kCallbackId = 1102;
    uint64_t gameId;
    // A code to compare with kSteamResultOK; kSteamResultInvalidParam means that Steam refused
    // some of the stored values.
    int32_t result;
};
struct UserAchievementStored_t {
    static constexpr int32_t kCallbackId = 1103;
    uint64_t gameId;
    uint8_t groupAchievement;
    char achievementName[128];
    // Progress towards the achievement, such as 3 of 10. Both numbers are 0 when the achievement
    // was unlocked outright.
    uint32_t currentProgress;
    uint32_t maxProgress;
};
struct LeaderboardFindResult_t {
    static constexpr int32_t kCallbackId = 1104;
    SteamLeaderboard_t leaderboard;
    // With 0 here the leaderboard field names no board, even if the call itself went through, so
    // check it before keeping the handle.
    uint8_t found;
};
struct LeaderboardScoresDownloaded_t {
    static constexpr int32_t kCallbackId = 1105;
    SteamLeaderboard_t leaderboard;
    // A handle to the downloaded rows and not the rows themselves; GetDownloadedLeaderboardEntry
    // reads them one at a time, with indices from 0 to entryCount - 1.
    SteamLeaderboardEntries_t entries;
    int32_t entryCount;
};
struct LeaderboardScoreUploaded_t {
    static constexpr int32_t kCallbackId = 1106;
    uint8_t success;
    SteamLeaderboard_t leaderboard;
    int32_t score;
    // Can be 0 although success is set: a keep-best upload of 50 to a higher-is-better board that
    // already holds 80 succeeds and changes nothing.
    uint8_t scoreChanged;
    int32_t globalRankNew;
    int32_t globalRankPrevious;
};
struct RemoteStorageFileShareResult_t {
    static constexpr int32_t kCallbackId = 1307;
    int32_t result;
    // The handle by which others can fetch the shared file, meaningful when result is
    // kSteamResultOK.
    UGCHandle_t file;
    char fileName[260];
};
struct RemoteStoragePublishFileResult_t {
    static constexpr int32_t kCallbackId = 1309;
    int32_t result;
    PublishedFileId_t publishedFileId;
    // Set when the user still has to accept the workshop terms; the item exists by then but stays
    // hidden from others.
    uint8_t legalAgreementRequired;
};
struct RemoteStorageSubscribePublishedFileResult_t {
    static constexpr int32_t kCallbackId = 1313;
    int32_t result;
    PublishedFileId_t publishedFileId;
};
// It has the same fields as the subscribe answer but another number, so the two must remain
// separate types for a handler to be registered for the right one.
struct RemoteStorageUnsubscribePublishedFileResult_t {
    static constexpr int32_t kCallbackId = 1315;
    int32_t result;
    PublishedFileId_t publishedFileId;
};
struct RemoteStorageDownloadUGCResult_t {
    static constexpr int32_t kCallbackId = 1317;
    int32_t result;
    UGCHandle_t file;
    AppId_t appId;
    int32_t size;
    char fileName[260];
    CSteamID steamIdOwner;
};
// A broadcast, unlike the subscribe call result above: it also arrives when the user subscribes
// outside the game. It carries no result code, and appId tells which game it concerns.
struct RemoteStoragePublishedFileSubscribed_t {
    static constexpr int32_t kCallbackId = 1321;
    PublishedFileId_t publishedFileId;
    AppId_t appId;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
    static constexpr int32_t kCallbackId = 1322;
    PublishedFileId_t publishedFileId;
    AppId_t appId;
};
struct SteamUGCQueryCompleted_t {
    static constexpr int32_t kCallbackId = 3401;
    // The same handle that CreateQuery... returned. It stays valid for GetQueryUGCResult until
    // ReleaseQueryUGCRequest gives it back, which has to happen for failed queries too.
    UGCQueryHandle_t handle;
    int32_t result;
    uint32_t resultsReturned;
    // Counts the matches over all pages, so it can exceed resultsReturned; loops over the results
    // must use the latter.
    uint32_t totalMatchingResults;
    uint8_t cachedData;
};
struct SteamUGCRequestUGCDetailsResult_t {
    static constexpr int32_t kCallbackId = 3402;
    SteamUGCDetails_t details;
    uint8_t cachedData;
};
struct CreateItemResult_t {
    static constexpr int32_t kCallbackId = 3403;
    int32_t result;
    // The new item's id, needed by StartItemUpdate; a fresh item has no title or content until
    // such an update is submitted.
    PublishedFileId_t publishedFileId;
    uint8_t userNeedsToAcceptWorkshopLegalAgreement;
};
struct SubmitItemUpdateResult_t {
    static constexpr int32_t kCallbackId = 3404;
    int32_t result;
    uint8_t userNeedsToAcceptWorkshopLegalAgreement;
};
struct ItemInstalled_t {
    static constexpr int32_t kCallbackId = 3405;
    AppId_t appId;
    PublishedFileId_t publishedFileId;
};

// What the library calls back: three virtual slots and two fields. The library
// sets and clears the registered flag while it holds the object.
class CCallbackBase {
public:
    // Bits of callbackFlags, so they combine: a registered game-server callback holds 1 | 2 = 3.
    // Test them with &, not with ==.
    static constexpr uint8_t kRegistered = 1;
    static constexpr uint8_t kGameServer = 2;

    // 1: a call result (the call's handle tells a stale answer apart).
    virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
    // 2: a callback.
    virtual void Run(void* param) = 0;
    // 3: the size of the structure received.
    virtual int32_t GetCallbackSizeBytes() = 0;

    // The library reads and writes these two fields directly at their place after the virtual
    // table pointer, so they must stay the first data members, in this order and with these types.
    uint8_t callbackFlags = 0;
    int32_t callbackId = 0;

protected:
    CCallbackBase() = default;
    // Protected and not virtual: a virtual destructor would add slots to the table the library
    // calls through. Objects are therefore destroyed through their own type, after they have been
    // unregistered.
    ~CCallbackBase() = default;
    // The library keeps the address of the registered object. A copy would carry the registered
    // flag at an address the library does not know.
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;
};

// Interfaces the runner only looks up and keeps.
class ISteamMatchmaking;
// Left incomplete on purpose of use: pointers to them can be stored in the interface table, but a
// method call or a sizeof will not compile until the class is defined.
class ISteamMatchmakingServers;
class ISteamNetworking;
class ISteamHTTP;
class ISteamUnifiedMessages;
class ISteamController;
class ISteamAppList;
class ISteamMusic;
class ISteamMusicRemote;
class ISteamHTMLSurface;
class ISteamInventory;
class ISteamVideo;

class ISteamUser {
public:
    // Calls go to the library by position in the virtual table, not by name. Here and in the
    // interfaces below, the order and signatures of the methods must match what the requested
    // version string stands for.
    virtual bool BLoggedOn() = 0;
    virtual CSteamID GetSteamID() = 0;

protected:
    // The library owns these objects. The protected destructor makes a delete through the pointer
    // fail to compile, and as it is not virtual it takes up no slot.
    ~ISteamUser() = default;
};

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    // For a user Steam has not fetched yet the name is a placeholder; RequestUserInformation asks
    // for it, and the name has to be read again once the data is there.
    virtual const char* GetFriendPersonaName(CSteamID user) = 0;
    // True while Steam still fetches what was asked.
    virtual bool RequestUserInformation(CSteamID user, bool nameOnly) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, CSteamID user) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(AppId_t app, int32_t flag) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamUtils {
public:
    virtual AppId_t GetAppID() = 0;
    // Can answer false shortly after the start, because the overlay hooks itself in with a delay.
    virtual bool IsOverlayEnabled() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    // The pointer's type picks the overload, and it must match the type the stat was defined with,
    // or the call answers false. The return value tells success, and the stat itself goes to
    // *value.
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    // Write the argument's type out: 1 picks this overload and 1.0f the next one, while a double
    // such as 1.0 converts equally well to both and does not compile.
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength) = 0;
    // Two answers in one: the return value says whether the achievement could be looked up, and
    // *achieved whether it is unlocked.
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    // Set calls change the local copy; this one sends the changes to Steam, and UserStatsStored_t
    // reports how that went.
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    // Returns a call handle at once and the board later, in a LeaderboardFindResult_t. Uploads and
    // downloads need that board handle, so they cannot follow in the same breath.
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard_t leaderboard) = 0;
    virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t leaderboard, int32_t kind, int32_t rangeStart,
                                                      int32_t rangeEnd) = 0;
    // The library writes at most detailsMax values to details, so the array must have room for
    // that many.
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                               LeaderboardEntry_t* entry, int32_t* details, int32_t detailsMax) = 0;
    virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t leaderboard, int32_t method, int32_t score,
                                                  const int32_t* details, int32_t detailCount) = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamApps {
public:
    virtual const char* GetAvailableGameLanguages() = 0;
    virtual const char* GetCurrentGameLanguage() = 0;

protected:
    ~ISteamApps() = default;
};

class ISteamRemoteStorage {
public:
    virtual bool FileWrite(const char* name, const void* data, int32_t count) = 0;
    // Returns the number of bytes read, which can be below capacity; the data gets no closing
    // zero. GetFileSize gives the size to allocate beforehand.
    virtual int32_t FileRead(const char* name, void* data, int32_t capacity) = 0;
    // Drops the file from the cloud and keeps the local copy, whereas FileDelete removes both.
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual SteamAPICall_t FileShare(const char* name) = 0;
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) = 0;
    // The user's account-wide switch; the next method is the one for this game. Files are
    // synchronised when both are on.
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t consumerApp,
                                               const char* title, const char* description, int32_t visibility,
                                               const SteamParamStringArray_t* tags, int32_t fileType) = 0;
    virtual SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t priority) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

class ISteamScreenshots {
public:
    // With true, Steam stops taking the picture itself and broadcasts ScreenshotRequested_t, so
    // the game must then supply one.
    virtual void HookScreenshots(bool hook) = 0;
    virtual ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                                    int32_t height) = 0;

protected:
    ~ISteamScreenshots() = default;
};

class ISteamUGC {
public:
    // Takes the 32-bit account number and not the full id; it is the low half of a CSteamID, so
    // 0x0110000100000001 gives 1. Pages count from 1.
    virtual UGCQueryHandle_t CreateQueryUserUGCRequest(AccountID_t account, int32_t listType, int32_t matchingType,
                                                       int32_t sortOrder, AppId_t creatorApp, AppId_t consumerApp,
                                                       uint32_t page) = 0;
    virtual UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, AppId_t creatorApp,
                                                      AppId_t consumerApp, uint32_t page) = 0;
    // The tags, filters and other options below act on the query handle and must be set before it
    // is sent. The answer is a SteamUGCQueryCompleted_t.
    virtual SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) = 0;
    virtual bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) = 0;
    virtual bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) = 0;
    virtual bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(UGCQueryHandle_t query, bool on) = 0;
    virtual bool SetReturnTotalOnly(UGCQueryHandle_t query, bool on) = 0;
    virtual bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t maxAgeSeconds) = 0;
    virtual bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* fileName) = 0;
    virtual bool SetMatchAnyTag(UGCQueryHandle_t query, bool any) = 0;
    virtual bool SetSearchText(UGCQueryHandle_t query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) = 0;
    virtual SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t maxAgeSeconds) = 0;
    virtual SteamAPICall_t CreateItem(AppId_t consumerApp, int32_t fileType) = 0;
    // Opens an update whose handle the SetItem... methods fill in; nothing reaches the workshop
    // until SubmitItemUpdate, so fields that were not set keep their old value.
    virtual UGCUpdateHandle_t StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item) = 0;
    virtual bool SetItemTitle(UGCUpdateHandle_t update, const char* title) = 0;
    virtual bool SetItemDescription(UGCUpdateHandle_t update, const char* description) = 0;
    virtual bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) = 0;
    virtual bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) = 0;
    virtual bool SetItemContent(UGCUpdateHandle_t update, const char* folder) = 0;
    virtual bool SetItemPreview(UGCUpdateHandle_t update, const char* file) = 0;
    virtual SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* note) = 0;
    // Both counters are written through the pointers, and bytesTotal can be 0 before the size is
    // known, so guard a percentage against dividing by it.
    virtual int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytesProcessed,
                                          uint64_t* bytesTotal) = 0;
    virtual SteamAPICall_t SubscribeItem(PublishedFileId_t item) = 0;
    virtual SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) = 0;
    virtual uint32_t GetNumSubscribedItems() = 0;
    // Returns how many ids were written, at most capacity. Size the array with
    // GetNumSubscribedItems and loop over the returned count.
    virtual uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t capacity) = 0;
    // A set of bits and not a single code, so test one state with & and expect several at once.
    virtual uint32_t GetItemState(PublishedFileId_t item) = 0;
    virtual bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) = 0;
    virtual bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* bytesDownloaded, uint64_t* bytesTotal) = 0;

protected:
    ~ISteamUGC() = default;
};

// Every interface is handed out by a getter taking the version string it must speak.
class ISteamClient {
public:
    // The getters come in table order, which is not the order Steam.cpp asks in. A version string
    // the library does not know gives null, so the string and the class here must change together.
    virtual ISteamUser* GetISteamUser(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamFriends* GetISteamFriends(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    // The one getter without a user: it needs just the pipe.
    virtual ISteamUtils* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
    virtual ISteamMatchmaking* GetISteamMatchmaking(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamMatchmakingServers* GetISteamMatchmakingServers(HSteamUser user, HSteamPipe pipe,
                                                                  const char* version) = 0;
    virtual ISteamUserStats* GetISteamUserStats(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamApps* GetISteamApps(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamNetworking* GetISteamNetworking(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamScreenshots* GetISteamScreenshots(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamHTTP* GetISteamHTTP(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUnifiedMessages* GetISteamUnifiedMessages(HSteamUser user, HSteamPipe pipe,
                                                            const char* version) = 0;
    virtual ISteamController* GetISteamController(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamUGC* GetISteamUGC(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamAppList* GetISteamAppList(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamMusic* GetISteamMusic(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamMusicRemote* GetISteamMusicRemote(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamHTMLSurface* GetISteamHTMLSurface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamInventory* GetISteamInventory(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual ISteamVideo* GetISteamVideo(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    // Follows the twenty getters, so a getter inserted above it would shift its slot and send the
    // hook to the wrong function. The library keeps the pointer, so the hook must be a function
    // that outlives the session.
    virtual void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) = 0;

protected:
    ~ISteamClient() = default;
};

// The library's exported entry points, by the names it exports them under.
extern "C" {
using SteamAPI_Init_t = bool (*)();
using SteamAPI_InitSafe_t = bool (*)();
using SteamClient_t = ISteamClient* (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_Shutdown_t = void (*)();
using SteamAPI_GetHSteamUser_t = HSteamUser (*)();
using SteamAPI_GetHSteamPipe_t = HSteamPipe (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase* callback, int32_t callbackId);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase* callback);
using SteamAPI_RegisterCallResult_t = void (*)(CCallbackBase* callback, SteamAPICall_t call);
using SteamAPI_UnregisterCallResult_t = void (*)(CCallbackBase* callback, SteamAPICall_t call);
}
