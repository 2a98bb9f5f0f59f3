// A stand-in for the Steam library, built from the runner's own Steam contract:
// it starts when told to, hands out interfaces that answer from StandInControl,
// records what the runner registers and delivers the answers the test queued.
// STANDIN_LACKS_EXPORTS leaves two entry points out.
#include "StandInControl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

namespace {

// Holds both the answers a test sets and the calls the runner made. The interface objects below
// read and write it directly, and Lookup hands those objects out through Client. Asynchronous
// calls return a handle from NewCall; the test queues a delivery for that handle in this block,
// and SteamAPI_RunCallbacks passes it to the object armed with it. Stats, cloud files and
// registrations live in the maps beside it. Nothing here takes a lock, so the test and the runner
// must not use it at the same time.
StandInControl Control;
// Keyed by object, so an object listens for one id at a time and registering it under another id
// replaces the first.
std::map<CCallbackBase*, int32_t> Callbacks;
// Keyed by handle, so arming a second object with the same handle replaces the first.
std::map<SteamAPICall_t, CCallbackBase*> CallResults;
// Starts above zero because 0 is what NewCall returns when a test asks for zero handles.
SteamAPICall_t NextCall = 100;
// Kept apart from the integer stats, so one name can hold a value of each type and the GetStat
// overload decides which is read.
std::map<std::string, float> FloatStats;
// Also holds achievements, under their name with "ach:" in front, which keeps them from meeting a
// stat of the same name.
std::map<std::string, int32_t> IntStats;
std::map<std::string, std::string> CloudFiles;

// Unset, empty and exactly "0" count as off; any other text, even "00", counts as on.
bool EnvSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// Hands out 100, 101 and so on, and leaves the handle in lastCall so that a test can address its
// delivery to it. While zeroHandles is set it returns 0 and does not advance the counter.
SteamAPICall_t NewCall()
{
    Control.lastCall = Control.zeroHandles ? 0 : NextCall++;
    return Control.lastCall;
}

// Runs when the library is loaded. The count lives in the environment because the library's own
// variables would start afresh after an unload. Only Control is touched here: the order between
// this function and the constructors of the maps above is unspecified, so the maps must not be
// used.
__attribute__((constructor)) void CountLoad()
{
    const char* loads = std::getenv("STANDIN_LOADS");
    char text[16];
    std::snprintf(text, sizeof text, "%d", (loads ? std::atoi(loads) : 0) + 1);
    setenv("STANDIN_LOADS", text, 1);
    Control.loggedOn = true;
    Control.appId = 480;
    Control.setsAccepted = true;
    Control.storeAccepted = true;
    Control.resetAccepted = true;
    std::strcpy(Control.personaName, "player");
    // Result indices count from zero, so -1 leaves every listed item readable until a test picks
    // one to fail.
    Control.unreadableResult = -1;
}

class User final : public ISteamUser {
public:
    bool BLoggedOn() override { return Control.loggedOn; }
    CSteamID GetSteamID() override { return 76561197960265728ull; }
} TheUser;

// The four overlay calls share one text buffer, and their prefix tells them apart: a store call
// for app 480 with flag 0 leaves "store:480:0". Only the latest call is kept.
class Friends final : public ISteamFriends {
public:
    const char* GetPersonaName() override { return Control.personaName; }
    const char* GetFriendPersonaName(CSteamID) override { return Control.personaName; }
    bool RequestUserInformation(CSteamID, bool) override
    {
        ++Control.requestUserInfoCalls;
        // The answer comes from the test and does not depend on the user asked for; no delivery is
        // queued here.
        return Control.personaFetching;
    }
    void ActivateGameOverlay(const char* dialog) override { Overlay(std::string("dialog:") + dialog); }
    void ActivateGameOverlayToUser(const char* dialog, CSteamID user) override
    {
        Overlay(std::string("user:") + dialog + ":" + std::to_string(user));
    }
    void ActivateGameOverlayToWebPage(const char* url) override { Overlay(std::string("web:") + url); }
    void ActivateGameOverlayToStore(AppId_t app, int32_t flag) override
    {
        Overlay("store:" + std::to_string(app) + ":" + std::to_string(flag));
    }

private:
    static void Overlay(const std::string& text)
    {
        // A text longer than the buffer is cut and still ends in a zero byte.
        std::snprintf(Control.lastOverlay, sizeof Control.lastOverlay, "%s", text.c_str());
    }
} TheFriends;

class Utils final : public ISteamUtils {
public:
    AppId_t GetAppID() override { return Control.appId; }
    bool IsOverlayEnabled() override { return Control.overlayEnabled; }
} TheUtils;

// Writes go through Set(), which counts them and says whether the test accepts them. Since &&
// stops at a refusal, a refused write leaves the maps as they were.
class UserStats final : public ISteamUserStats {
public:
    // Counts the request and reports success in one expression, as the counter is above zero once
    // raised.
    bool RequestCurrentStats() override { return ++Control.requestStatsCalls > 0; }
    bool GetStat(const char* name, int32_t* value) override
    {
        // A stat that was never set is reported as a failure, not as zero, and the output is left
        // untouched.
        const auto found = IntStats.find(name);
        if (found == IntStats.end())
            return false;
        *value = found->second;
        return true;
    }
    bool GetStat(const char* name, float* value) override
    {
        const auto found = FloatStats.find(name);
        if (found == FloatStats.end())
            return false;
        *value = found->second;
        return true;
    }
    // The comma expression stores the value and yields true, so the result depends on Set() alone
    // and not on the value: storing 0 still succeeds.
    bool SetStat(const char* name, int32_t value) override { return Set() && (IntStats[name] = value, true); }
    bool SetStat(const char* name, float value) override { return Set() && (FloatStats[name] = value, true); }
    bool UpdateAvgRateStat(const char* name, float count, double length) override
    {
        // Stores the rate of this one call in place of the old value, with no running average: a
        // count of 10 over a length of 4 stores 2.5.
        return Set() && (FloatStats[name] = static_cast<float>(count / length), true);
    }
    // An unknown achievement is not an error: the call succeeds and reports it as not achieved.
    bool GetAchievement(const char* name, bool* achieved) override
    {
        *achieved = IntStats.count(std::string("ach:") + name) != 0;
        return true;
    }
    bool SetAchievement(const char* name) override { return Set() && (IntStats[std::string("ach:") + name] = 1, true); }
    // The number of erased entries is thrown away, so clearing an achievement that was never set
    // succeeds as well.
    bool ClearAchievement(const char* name) override { return Set() && (IntStats.erase(std::string("ach:") + name), true); }
    bool StoreStats() override
    {
        ++Control.storeCalls;
        return Control.storeAccepted;
    }
    // Only counts and answers; the values in the stat maps stay.
    bool ResetAllStats(bool) override
    {
        ++Control.resetCalls;
        return Control.resetAccepted;
    }
    // The handle says nothing about the outcome. The test learns it from lastCall and queues the
    // answer itself, as it does for the other calls that end in NewCall.
    SteamAPICall_t FindOrCreateLeaderboard(const char*, int32_t, int32_t) override
    {
        ++Control.findOrCreateCalls;
        return NewCall();
    }
    SteamAPICall_t FindLeaderboard(const char*) override
    {
        ++Control.findCalls;
        return NewCall();
    }
    const char* GetLeaderboardName(SteamLeaderboard_t board) override
    {
        // Board handles start at 1000, so 1000 names boards[0] and 1002 names boards[2]. A handle
        // outside the boards the test set up gets an empty name, not null.
        const auto index = static_cast<int>(board) - 1000;
        return index >= 0 && index < Control.boardCount ? Control.boards[index] : "";
    }
    SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t, int32_t kind, int32_t, int32_t) override
    {
        ++Control.downloadCalls;
        Control.lastDownloadKind = kind;
        return NewCall();
    }
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t, int32_t index, LeaderboardEntry_t* entry,
                                       int32_t* details, int32_t detailsMax) override
    {
        if (index < 0 || index >= Control.entryCount)
            return false;
        // The entry reports its full detail count even when the caller's array takes fewer, so
        // detailsMax limits only what is copied.
        const StandInEntry& e = Control.entries[index];
        *entry = LeaderboardEntry_t{e.user, e.rank, e.score, e.detailCount, 0};
        // Each detail value shows where it came from: detail 3 of entry 2 is 2003, so a mixed-up
        // row or column is visible as long as an entry has no more than 1000 details.
        for (int32_t i = 0; i < e.detailCount && i < detailsMax; ++i)
            details[i] = index * 1000 + i;
        return true;
    }
    SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t, int32_t method, int32_t score, const int32_t* details,
                                          int32_t count) override
    {
        ++Control.uploadCalls;
        Control.lastUploadMethod = method;
        Control.lastUploadScore = score;
        // The count is kept as passed while the copy stops at 64 values: an upload of 70 records a
        // count of 70 and the first 64 details.
        Control.lastDetailCount = count;
        for (int32_t i = 0; i < count && i < 64; ++i)
            Control.lastDetails[i] = details[i];
        return NewCall();
    }

private:
    static bool Set()
    {
        // Counted before the answer is looked up, so refused writes are included.
        ++Control.setCalls;
        return Control.setsAccepted;
    }
} TheUserStats;

// Keeps the name, number and text of the latest call only, while ugcCalls goes on rising. The
// query handles are built from that count, so a new call site here also shifts the handles that
// follow.
void UgcCall(const char* name, uint64_t arg, const char* text = "")
{
    ++Control.ugcCalls;
    std::snprintf(Control.lastUgcCall, sizeof Control.lastUgcCall, "%s", name);
    Control.lastUgcArg = arg;
    // A null text is written as "(null)" to keep it apart from an empty string.
    std::snprintf(Control.lastUgcText, sizeof Control.lastUgcText, "%s", text ? text : "(null)");
}

// Returns a pointer into the test's own array, or null for an unknown id. If an id is listed
// twice, the first entry wins.
const StandInItem* Item(PublishedFileId_t id)
{
    for (int i = 0; i < Control.itemCount; ++i)
        if (Control.items[i].id == id)
            return &Control.items[i];
    return nullptr;
}

// Appends to one running log, which shows the order of storage calls. Each entry ends in a space,
// as in "write:a.sav:12 " or "delete:a.sav "; a negative count leaves the number out.
void LogStorage(const char* call, const char* name, int count = -1)
{
    char entry[300];
    if (count >= 0)
        std::snprintf(entry, sizeof entry, "%s:%s:%d ", call, name, count);
    else
        std::snprintf(entry, sizeof entry, "%s:%s ", call, name);
    // The bound is the space left minus one for the final zero, so a full log drops further text
    // instead of running over.
    std::strncat(Control.storageLog, entry, sizeof Control.storageLog - std::strlen(Control.storageLog) - 1);
}

class RemoteStorage final : public ISteamRemoteStorage {
public:
    bool FileWrite(const char* name, const void* data, int32_t count) override
    {
        // Logged before the failure check, so a refused write still shows up in the log.
        LogStorage("write", name, count);
        if (Control.writeFails)
            return false;
        // Replaces the whole file. The length is given explicitly, so zero bytes inside the data
        // are kept.
        CloudFiles[name].assign(static_cast<const char*>(data), static_cast<size_t>(count));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t capacity) override
    {
        const auto found = CloudFiles.find(name);
        // A missing file reads as 0 bytes, the same as an empty one; FileExists tells them apart.
        if (found == CloudFiles.end())
            return 0;
        // Copies the smaller of buffer and file: a 40-byte file read into 100 bytes returns 40,
        // and into 16 bytes returns the first 16.
        const auto n = std::min(static_cast<size_t>(capacity), found->second.size());
        std::memcpy(data, found->second.data(), n);
        return static_cast<int32_t>(n);
    }
    // The file stays in CloudFiles and can still be read, unlike after FileDelete.
    bool FileForget(const char* name) override
    {
        LogStorage("forget", name);
        return true;
    }
    bool FileDelete(const char* name) override
    {
        LogStorage("delete", name);
        // True only if the file was there, though the attempt is logged either way.
        return CloudFiles.erase(name) != 0;
    }
    SteamAPICall_t FileShare(const char* name) override
    {
        LogStorage("share", name);
        ++Control.shareCalls;
        return NewCall();
    }
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override
    {
        // The number logged is a flag, not the mask: 1 when all 32 bits are set, otherwise 0.
        LogStorage("sync", name, static_cast<int>(platforms == 0xFFFFFFFFu));
        return true;
    }
    bool FileExists(const char* name) override { return CloudFiles.count(name) != 0; }
    bool FilePersisted(const char* name) override { return CloudFiles.count(name) != 0; }
    int32_t GetFileSize(const char* name) override
    {
        const auto found = CloudFiles.find(name);
        return found == CloudFiles.end() ? 0 : static_cast<int32_t>(found->second.size());
    }
    bool GetQuota(int32_t* total, int32_t* available) override
    {
        *total = Control.quotaTotal;
        *available = Control.quotaFree;
        // A total of zero makes the call fail, though both outputs have been filled by then.
        return Control.quotaTotal > 0;
    }
    bool IsCloudEnabledForAccount() override { return Control.cloudForAccount; }
    bool IsCloudEnabledForApp() override { return Control.cloudForApp; }
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t app, const char* title,
                                       const char* description, int32_t, const SteamParamStringArray_t*,
                                       int32_t) override
    {
        ++Control.publishCalls;
        // This order fixes the slots of lastPublish: 0 file, 1 preview, 2 title, 3 description.
        const char* texts[] = {file, preview, title, description};
        for (int i = 0; i < 4; ++i)
            std::snprintf(Control.lastPublish[i], sizeof Control.lastPublish[i], "%s", texts[i]);
        Control.lastPublishApp = app;
        return NewCall();
    }
    SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t) override
    {
        ++Control.downloadToLocationCalls;
        // Recorded with the workshop calls as well, so it raises ugcCalls and replaces the last
        // recorded call although it belongs to the storage interface.
        UgcCall("UGCDownloadToLocation", content, location);
        return NewCall();
    }
} TheRemoteStorage;

class Screenshots final : public ISteamScreenshots {
public:
    void HookScreenshots(bool hook) override { Control.screenshotsHooked = hook; }
    ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                            int32_t height) override
    {
        std::snprintf(Control.lastScreenshot, sizeof Control.lastScreenshot, "%s %dx%d%s", file, width, height,
                      thumbnail ? " with thumbnail" : "");
        // Above 2147483647, so the handle survives only if the caller treats it as unsigned; as a
        // signed 32-bit number it would read -16.
        return 0xFFFFFFF0u;
    }
} TheScreenshots;

class Apps final : public ISteamApps {
public:
    const char* GetAvailableGameLanguages() override { return "english,german"; }
    const char* GetCurrentGameLanguage() override { return "german"; }
} TheApps;

// Calls that change a query or an update go through Setter, and the others that are recorded call
// UgcCall directly. Handles are plain numbers with no state behind them, so settings made on a
// query do not change which items it returns.
class Ugc final : public ISteamUGC {
public:
    UGCQueryHandle_t CreateQueryUserUGCRequest(AccountID_t account, int32_t listType, int32_t matchingType,
                                               int32_t sortOrder, AppId_t creator, AppId_t consumer,
                                               uint32_t page) override
    {
        UgcCall("CreateQueryUserUGCRequest", 0);
        // Stored in parameter order, so lastUgcNumbers[0] is the account and [6] the page.
        Numbers({account, listType, matchingType, sortOrder, creator, consumer, page});
        // UgcCall has already raised the count, so the first recorded call gives 7001. Each later
        // query gets a higher number, never zero, which Setter would refuse.
        return 7000 + Control.ugcCalls;
    }
    UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, AppId_t creator,
                                              AppId_t consumer, uint32_t page) override
    {
        UgcCall("CreateQueryAllUGCRequest", 0);
        Numbers({queryType, matchingType, creator, consumer, page});
        return 7000 + Control.ugcCalls;
    }
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) override
    {
        UgcCall("SendQueryUGCRequest", query);
        return NewCall();
    }
    bool GetQueryUGCResult(UGCQueryHandle_t, uint32_t index, SteamUGCDetails_t* details) override
    {
        // Fails for the one index the test marked unreadable and for anything past the last item.
        // The items around the marked one stay readable.
        if (static_cast<int>(index) == Control.unreadableResult || static_cast<int>(index) >= Control.itemCount)
            return false;
        Details(Control.items[index].id, details);
        return true;
    }
    // Counts releases without checking the handle, so a test can compare the number with the
    // queries it made.
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t) override { return ++Control.releasedQueries > 0; }
    bool AddRequiredTag(UGCQueryHandle_t q, const char* tag) override { return Setter("AddRequiredTag", q, tag); }
    bool AddExcludedTag(UGCQueryHandle_t q, const char* tag) override { return Setter("AddExcludedTag", q, tag); }
    bool SetReturnLongDescription(UGCQueryHandle_t q, bool on) override
    {
        return Setter("SetReturnLongDescription", q, on ? "1" : "0");
    }
    bool SetReturnTotalOnly(UGCQueryHandle_t q, bool on) override
    {
        return Setter("SetReturnTotalOnly", q, on ? "1" : "0");
    }
    bool SetAllowCachedResponse(UGCQueryHandle_t q, uint32_t age) override
    {
        return Setter("SetAllowCachedResponse", q, std::to_string(age).c_str());
    }
    bool SetCloudFileNameFilter(UGCQueryHandle_t q, const char* name) override
    {
        return Setter("SetCloudFileNameFilter", q, name);
    }
    bool SetMatchAnyTag(UGCQueryHandle_t q, bool any) override { return Setter("SetMatchAnyTag", q, any ? "1" : "0"); }
    bool SetSearchText(UGCQueryHandle_t q, const char* text) override { return Setter("SetSearchText", q, text); }
    bool SetRankedByTrendDays(UGCQueryHandle_t q, uint32_t days) override
    {
        return Setter("SetRankedByTrendDays", q, std::to_string(days).c_str());
    }
    SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t age) override
    {
        UgcCall("RequestUGCDetails", item, std::to_string(age).c_str());
        return NewCall();
    }
    SteamAPICall_t CreateItem(AppId_t app, int32_t type) override
    {
        UgcCall("CreateItem", app, std::to_string(type).c_str());
        return NewCall();
    }
    UGCUpdateHandle_t StartItemUpdate(AppId_t app, PublishedFileId_t item) override
    {
        UgcCall("StartItemUpdate", item, std::to_string(app).c_str());
        // One more than the item id, so a caller that passes the item where the update handle
        // belongs shows up in lastUgcArg: item 500 is updated through 501.
        return item + 1;
    }
    bool SetItemTitle(UGCUpdateHandle_t u, const char* title) override { return Setter("SetItemTitle", u, title); }
    bool SetItemDescription(UGCUpdateHandle_t u, const char* text) override
    {
        return Setter("SetItemDescription", u, text);
    }
    bool SetItemVisibility(UGCUpdateHandle_t u, int32_t visibility) override
    {
        return Setter("SetItemVisibility", u, std::to_string(visibility).c_str());
    }
    bool SetItemTags(UGCUpdateHandle_t u, const SteamParamStringArray_t* tags) override
    {
        std::string joined;
        // Joins the tags in order with a comma between them, so "maps" and "easy" are recorded as
        // "maps,easy". A count of zero records an empty text.
        for (int32_t i = 0; i < tags->count; ++i)
            joined += (i ? "," : "") + std::string(tags->strings[i]);
        return Setter("SetItemTags", u, joined.c_str());
    }
    bool SetItemContent(UGCUpdateHandle_t u, const char* folder) override { return Setter("SetItemContent", u, folder); }
    bool SetItemPreview(UGCUpdateHandle_t u, const char* file) override { return Setter("SetItemPreview", u, file); }
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t u, const char* note) override
    {
        UgcCall("SubmitItemUpdate", u, note);
        return NewCall();
    }
    // Both amounts are larger than 4294967295, so a caller that narrows them to 32 bits gets
    // visibly different numbers. The status comes from the test.
    int32_t GetItemUpdateProgress(UGCUpdateHandle_t u, uint64_t* processed, uint64_t* total) override
    {
        UgcCall("GetItemUpdateProgress", u);
        *processed = 5000000000ull;
        *total = 6000000000ull;
        return Control.updateStatus;
    }
    SteamAPICall_t SubscribeItem(PublishedFileId_t item) override
    {
        UgcCall("SubscribeItem", item);
        return NewCall();
    }
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) override
    {
        UgcCall("UnsubscribeItem", item);
        return NewCall();
    }
    uint32_t GetNumSubscribedItems() override { return static_cast<uint32_t>(Control.subscribedCount); }
    uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t capacity) override
    {
        uint32_t n = 0;
        // The subscribed items are the first subscribedCount entries of the item list. The loop
        // also stops at the caller's capacity: with three subscribed and room for two, it writes
        // two and returns 2.
        for (; n < capacity && static_cast<int>(n) < Control.subscribedCount; ++n)
            items[n] = Control.items[n].id;
        return n;
    }
    uint32_t GetItemState(PublishedFileId_t item) override
    {
        const StandInItem* found = Item(item);
        // An unknown item has state 0, which looks the same as a known item whose state is 0.
        return found ? found->state : 0;
    }
    bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* size, char* folder, uint32_t folderSize,
                            uint32_t* stamp) override
    {
        const StandInItem* found = Item(item);
        // An item with an empty folder counts as not installed. On failure none of the outputs is
        // written.
        if (!found || !found->folder[0])
            return false;
        *size = 4096;
        *stamp = 17;
        std::snprintf(folder, folderSize, "%s", found->folder);
        return true;
    }
    bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* downloaded, uint64_t* total) override
    {
        // Being listed is enough here; unlike the install info, no folder is needed.
        if (!Item(item))
            return false;
        *downloaded = 10;
        *total = 40;
        return true;
    }

    // Every field told apart by the item's id.
    static void Details(PublishedFileId_t id, SteamUGCDetails_t* d)
    {
        *d = SteamUGCDetails_t{};
        // The id also goes into the title, the description and both file handles; the remaining
        // fields are the same for each item.
        d->publishedFileId = id;
        d->result = 1;
        d->fileType = 2;
        d->creatorAppId = 480;
        d->consumerAppId = 481;
        std::snprintf(d->title, sizeof d->title, "title %llu", static_cast<unsigned long long>(id));
        std::snprintf(d->description, sizeof d->description, "about %llu", static_cast<unsigned long long>(id));
        // The low 32 bits are 0xFFFFFFF0, so an account number taken from this id is above the
        // signed 32-bit range.
        d->steamIdOwner = 76561197960265728ull + 0xFFFFFFF0ull;
        // Above 2147483647 but within unsigned 32 bits, so a signed conversion would turn it
        // negative; votesUp below is chosen from the same range.
        d->timeCreated = 4000000000u;
        d->timeUpdated = 2;
        d->timeAddedToUserList = 3;
        d->visibility = 1;
        d->banned = 1;
        d->acceptedForUse = 1;
        d->tagsTruncated = 0;
        std::snprintf(d->tags, sizeof d->tags, "%s", "maps,easy");
        // Item 7 gets file 70 and preview 71, so the two handles differ from each other and from
        // those of other items.
        d->file = id * 10;
        d->previewFile = id * 10 + 1;
        std::snprintf(d->fileName, sizeof d->fileName, "%s", "level.dat");
        d->fileSize = 1234;
        d->previewFileSize = 56;
        std::snprintf(d->url, sizeof d->url, "%s", "https://example.invalid/item");
        d->votesUp = 3000000000u;
        d->votesDown = 4;
        d->score = 0.75f;
        d->numChildren = 5;
    }

private:
    // Records the call first and then refuses a zero handle, so a test sees the attempt even when
    // it fails.
    static bool Setter(const char* name, uint64_t handle, const char* text)
    {
        UgcCall(name, handle, text);
        return handle != 0;
    }
    // Fills from slot 0 and leaves later slots alone: after a user query with seven numbers, a
    // query with five leaves slots 5 and 6 as they were. The 64-bit slots hold unsigned 32-bit
    // arguments without a change of sign.
    static void Numbers(std::initializer_list<int64_t> numbers)
    {
        int i = 0;
        for (const int64_t n : numbers)
            Control.lastUgcNumbers[i++] = n;
    }
} TheUgc;

// Interfaces the runner only keeps: any distinct address will do.
char Kept[20];

// The order is the interface's fixed number from 1 to 20, not the moment of the call. It picks the
// version slot, the point of failure and the placeholder byte, so each interface needs its own
// number and must stay within 20.
template <class T>
T* Lookup(int order, T* real, const char* version)
{
    // Recorded before the failure check, so the requested version is known even for a lookup that
    // returns null.
    std::snprintf(Control.versions[order - 1], sizeof Control.versions[0], "%s", version);
    ++Control.lookups;
    const char* from = std::getenv("STANDIN_NULL_FROM");
    // With STANDIN_NULL_FROM at 6, interfaces 1 to 5 are found and 6 to 20 come back null. The
    // variable is read at each lookup, so it can change between two of them.
    if (from && order >= std::atoi(from))
        return nullptr;
    // The placeholder is only an address inside Kept with no object behind it. It can be stored
    // and compared, but a method call through it would be undefined.
    return real ? real : reinterpret_cast<T*>(&Kept[order - 1]);
}

// The user and pipe arguments are ignored, so the answer depends only on which interface is asked
// for and on the environment. An interface that gains a real implementation passes its object in
// place of nullptr and keeps its number.
class Client final : public ISteamClient {
public:
    ISteamUser* GetISteamUser(HSteamUser, HSteamPipe, const char* v) override { return Lookup(1, &TheUser, v); }
    ISteamFriends* GetISteamFriends(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup(2, &TheFriends, v);
    }
    ISteamUtils* GetISteamUtils(HSteamPipe, const char* v) override { return Lookup(3, &TheUtils, v); }
    ISteamMatchmaking* GetISteamMatchmaking(HSteamUser, HSteamPipe, const char* v) override
    {
        // The type is spelled out because it cannot be deduced from nullptr.
        return Lookup<ISteamMatchmaking>(4, nullptr, v);
    }
    ISteamMatchmakingServers* GetISteamMatchmakingServers(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamMatchmakingServers>(5, nullptr, v);
    }
    ISteamUserStats* GetISteamUserStats(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup(6, &TheUserStats, v);
    }
    ISteamApps* GetISteamApps(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup(7, &TheApps, v);
    }
    ISteamNetworking* GetISteamNetworking(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamNetworking>(8, nullptr, v);
    }
    ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup(9, &TheRemoteStorage, v);
    }
    ISteamScreenshots* GetISteamScreenshots(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup(10, &TheScreenshots, v);
    }
    ISteamHTTP* GetISteamHTTP(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamHTTP>(11, nullptr, v);
    }
    ISteamUnifiedMessages* GetISteamUnifiedMessages(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamUnifiedMessages>(12, nullptr, v);
    }
    ISteamController* GetISteamController(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamController>(13, nullptr, v);
    }
    ISteamUGC* GetISteamUGC(HSteamUser, HSteamPipe, const char* v) override { return Lookup(14, &TheUgc, v); }
    ISteamAppList* GetISteamAppList(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamAppList>(15, nullptr, v);
    }
    ISteamMusic* GetISteamMusic(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamMusic>(16, nullptr, v);
    }
    ISteamMusicRemote* GetISteamMusicRemote(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamMusicRemote>(17, nullptr, v);
    }
    ISteamHTMLSurface* GetISteamHTMLSurface(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamHTMLSurface>(18, nullptr, v);
    }
    ISteamInventory* GetISteamInventory(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamInventory>(19, nullptr, v);
    }
    ISteamVideo* GetISteamVideo(HSteamUser, HSteamPipe, const char* v) override
    {
        return Lookup<ISteamVideo>(20, nullptr, v);
    }
    void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) override { Control.warningHook = hook; }
} TheClient;

} // namespace

extern "C" {

// Gives the test the library's own state, not a copy, so changes on either side are seen at once.
// The pointer is valid only while the library stays loaded.
__attribute__((visibility("default"))) StandInControl* StandIn_Control()
{
    return &Control;
}

#ifndef STANDIN_LACKS_EXPORTS
__attribute__((visibility("default"))) bool SteamAPI_Init()
{
    return false; // the runner never calls it
}
#endif

__attribute__((visibility("default"))) bool SteamAPI_InitSafe()
{
    ++Control.initSafeCalls;
    // Read on each call, so a test can let one start fail and a later one succeed without loading
    // the library again.
    return !EnvSet("STANDIN_INIT_FAILS");
}

__attribute__((visibility("default"))) ISteamClient* SteamClient()
{
    // A missing client is separate from a failed start: SteamAPI_InitSafe can succeed while this
    // returns null.
    return EnvSet("STANDIN_NULL_CLIENT") ? nullptr : &TheClient;
}

// Broadcasts go to every object registered for their id; a call result to the
// object armed with its handle, which is then no longer armed.
__attribute__((visibility("default"))) void SteamAPI_RunCallbacks()
{
    ++Control.runCallbacksCalls;
    const int count = Control.deliveryCount;
    // The queue is emptied and copied before any handler runs. A delivery queued from inside a
    // handler therefore waits for the next run and cannot overwrite one still being handled.
    Control.deliveryCount = 0;
    static StandInDelivery taken[kStandInMaxDeliveries];
    std::memcpy(taken, Control.deliveries, sizeof(StandInDelivery) * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        StandInDelivery& d = taken[i];
        if (!d.callResult) {
            // Walks a copy because a handler may register or unregister objects, which would
            // invalidate an iterator into the live map. The second check, against the live map,
            // skips an object that an earlier handler removed; one added meanwhile misses this
            // delivery.
            for (const auto& [object, id] : std::map<CCallbackBase*, int32_t>(Callbacks))
                if (id == d.callbackId && Callbacks.count(object))
                    object->Run(d.data);
            continue;
        }
        const auto armed = CallResults.find(d.call);
        // With no object armed for the handle, the answer is dropped and not kept for later.
        if (armed == CallResults.end())
            continue;
        CCallbackBase* object = armed->second;
        // Disarmed before Run, so the handler can arm the same object for a further call. Erasing
        // or clearing the flag afterwards could undo that new registration. The object pointer is
        // taken out first because erasing ends the iterator.
        CallResults.erase(armed);
        Control.armedCallResults = static_cast<int>(CallResults.size());
        object->callbackFlags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
        object->Run(d.data, d.ioFailure, d.passAs);
    }
}

__attribute__((visibility("default"))) void SteamAPI_Shutdown()
{
    // Only counts: registrations, stats and files stay in place, so a test can still inspect what
    // the runner left behind.
    ++Control.shutdownCalls;
}

__attribute__((visibility("default"))) HSteamUser SteamAPI_GetHSteamUser()
{
    // Differs from the pipe's 2, so the two handles can be told apart.
    return 1;
}

#ifndef STANDIN_LACKS_EXPORTS
__attribute__((visibility("default"))) HSteamPipe SteamAPI_GetHSteamPipe()
{
    return 2;
}
#endif

// Stores the id in the object as well as in the map; delivery matches against the map. The object
// is not owned, so it must be unregistered before it is destroyed.
__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t id)
{
    callback->callbackId = id;
    callback->callbackFlags |= CCallbackBase::kRegistered;
    Callbacks[callback] = id;
    ++Control.registeredCallbacks;
}

__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    callback->callbackFlags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
    // Erase returns 1 or 0, so removing an object that is not registered leaves the count
    // unchanged.
    Control.registeredCallbacks -= static_cast<int>(Callbacks.erase(callback));
}

// Arms the object for one answer to this handle. Unlike a broadcast registration, it leaves
// callbackId alone, and delivery disarms it without a call to unregister.
__attribute__((visibility("default"))) void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call)
{
    callback->callbackFlags |= CCallbackBase::kRegistered;
    CallResults[call] = callback;
    Control.armedCallResults = static_cast<int>(CallResults.size());
}

__attribute__((visibility("default"))) void SteamAPI_UnregisterCallResult(CCallbackBase* callback,
                                                                          SteamAPICall_t call)
{
    const auto armed = CallResults.find(call);
    // The entry goes only if it still belongs to this object, so a late call cannot disarm another
    // object that has since taken the handle.
    if (armed != CallResults.end() && armed->second == callback)
        CallResults.erase(armed);
    Control.armedCallResults = static_cast<int>(CallResults.size());
    callback->callbackFlags &= static_cast<uint8_t>(~CCallbackBase::kRegistered);
}

} // extern "C"
