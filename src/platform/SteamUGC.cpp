// Workshop items over the UGC interface: the requests and their events, the
// item settings of an update, the install and download state, and the whitelist
// of installed items' folders.
#include "SteamUGC.h"

#include "SteamRemoteStorage.h"
#include "SteamUGCRequests.h"

#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "FileWhitelist.h"
#include "MemoryManager.h"

#include <cstring>
#include <vector>

namespace {

// Turns script requests about workshop items into Steam calls and their answers into queued
// events. A request passes its call handle, an event builder and a starting record to
// SteamUGCResultHandler, and the builder later queues an event that carries the request id. An
// update runs in order: SteamUGC_StartItemUpdate gives the handle, the SetItem functions fill it,
// and SteamUGC_SubmitItemUpdate sends it. Apart from the requests, the object in Holder listens
// for Steam's own notices between init and shutdown. Folders of installed items reach the file
// whitelist at init, on an install notice and when a script asks for the install info.
constexpr size_t kDestinationMax = 1023;
constexpr size_t kDownloadPathMax = 2048;
// Single bits of the word that GetItemState returns, and several can be set together: 12 is 4 + 8,
// an installed item that needs an update.
constexpr uint32_t kItemLegacy = 2;
constexpr uint32_t kItemInstalled = 4;
constexpr uint32_t kItemNeedsUpdate = 8;
constexpr uint32_t kItemDownloading = 16;
constexpr uint32_t kItemDownloadPending = 32;

ISteamUGC* Ugc()
{
    return SteamUGC_Interface();
}

const char* Text(const char* text)
{
    return text ? text : "";
}

// Gives a flag as the real number 1 or 0 for a map. The test is for non-zero, because the masked
// value is the bit itself, such as 8, and not 1.
double Bit(uint32_t state, uint32_t bit)
{
    return (state & bit) ? 1.0 : 0.0;
}

// After an IO failure the record's own code is not used, and the event reports 0.
int32_t ResultOf(int32_t result, bool ioFailure)
{
    return ioFailure ? 0 : result;
}

void OnCreated(int32_t id, const CreateItemResult_t& r, bool io, const std::string&)
{
    // The item id goes in as a 64-bit integer, because a double holds whole numbers exactly only
    // up to 2^53. The request id is 32 bits wide and fits a double.
    SteamEventMap()
        .Number("id", id)
        .Text("event_type", "ugc_create_item")
        .Number("result", ResultOf(r.result, io))
        .Number("legal_agreement_required", r.userNeedsToAcceptWorkshopLegalAgreement ? 1.0 : 0.0)
        .Int64("published_file_id", r.publishedFileId)
        .Queue();
}

void OnSubmitted(int32_t id, const SubmitItemUpdateResult_t& r, bool io, const std::string&)
{
    SteamEventMap()
        .Number("id", id)
        .Text("event_type", "ugc_update_item")
        .Number("result", ResultOf(r.result, io))
        .Number("legal_agreement_required", r.userNeedsToAcceptWorkshopLegalAgreement ? 1.0 : 0.0)
        .Queue();
}

void OnDownloaded(int32_t id, const RemoteStorageDownloadUGCResult_t& r, bool io, const std::string& destination)
{
    // One byte longer than Steam's field and zero-filled, so the copy ends in a zero even when the
    // name fills the whole field.
    char original[sizeof r.fileName + 1] = {};
    std::memcpy(original, r.fileName, sizeof r.fileName);
    // The dest_filename entry is the name the script gave, cut to 1023 bytes if longer, and not
    // the full path in the save area.
    SteamEventMap()
        .Number("id", id)
        .Text("event_type", "ugc_download")
        .Number("result", ResultOf(r.result, io))
        .Text("original_filename", original)
        .Text("dest_filename", destination.c_str())
        .Int64("ugc_handle", r.file)
        .Queue();
}

void OnSubscribed(int32_t id, const RemoteStorageSubscribePublishedFileResult_t& r, bool io, const std::string&)
{
    SteamEventMap()
        .Number("id", id)
        .Text("event_type", "ugc_subscribe_item")
        .Number("result", ResultOf(r.result, io))
        .Int64("published_file_id", r.publishedFileId)
        .Queue();
}

void OnUnsubscribed(int32_t id, const RemoteStorageUnsubscribePublishedFileResult_t& r, bool io, const std::string&)
{
    SteamEventMap()
        .Number("id", id)
        .Text("event_type", "ugc_unsubscribe_item")
        .Number("result", ResultOf(r.result, io))
        .Int64("published_file_id", r.publishedFileId)
        .Queue();
}

// Compares a notice's app id with the running game's. Without the utils interface the answer is
// false, so the notice is dropped.
bool ForThisGame(AppId_t app)
{
    ISteamUtils* utils = SteamInterfaces ? SteamInterfaces->utils : nullptr;
    return utils && utils->GetAppID() == app;
}

// Notices answer no request, so unlike the events above these carry no id entry.
void QueueNotice(const char* type, uint64_t item)
{
    SteamEventMap().Text("event_type", type).Int64("published_file_id", item).Queue();
}

// Steam's notices of subscriptions and installs, from init to shutdown.
class CUGCCallbacks {
private:
    void OnSubscribed(RemoteStoragePublishedFileSubscribed_t* notice)
    {
        if (!ForThisGame(notice->appId))
            return;
        // The message shows only the low 32 bits as a signed number: item 3000000000 prints as
        // -1294967296. The event below carries the full id.
        DebugConsole->Output("Steam UGC - an item was subscribed (%d)\n",
                             static_cast<int32_t>(static_cast<uint32_t>(notice->publishedFileId)));
        QueueNotice("ugc_item_subscribed", notice->publishedFileId);
    }
    void OnUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* notice)
    {
        if (!ForThisGame(notice->appId))
            return;
        DebugConsole->Output("Steam UGC - an item was unsubscribed (%d)\n",
                             static_cast<int32_t>(static_cast<uint32_t>(notice->publishedFileId)));
        QueueNotice("ugc_item_unsubscribed", notice->publishedFileId);
    }
    void OnInstalled(ItemInstalled_t* notice)
    {
        if (!ForThisGame(notice->appId))
            return;
        DebugConsole->Output("SteamUGC - an item was installed (%x)\n",
                             static_cast<uint32_t>(notice->publishedFileId));
        // Done before the event is queued, so the folder has been through the whitelist step by
        // the time a script handles the event and opens the item's files.
        SteamUGC_WhitelistItem(notice->publishedFileId);
        QueueNotice("ugc_item_installed", notice->publishedFileId);
    }

    // Registered in this order, unregistered in the reverse.
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t> m_subscribed{this,
                                                                                  &CUGCCallbacks::OnSubscribed};
    CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t> m_unsubscribed{
        this, &CUGCCallbacks::OnUnsubscribed};
    CCallback<CUGCCallbacks, ItemInstalled_t> m_installed{this, &CUGCCallbacks::OnInstalled};
};
CUGCCallbacks* Holder = nullptr;

// The folder an installed item's files are read from: a legacy item names its file.
void WhitelistFolder(const char* folder, uint32_t state)
{
    std::string path = folder;
    // For a legacy item, Steam's path is that of a single file, so its directory is taken instead.
    // FileName_GetDir returns a block that is freed here, after its text has been copied.
    if (state & kItemLegacy) {
        char* directory = FileName_GetDir(folder);
        path = directory ? directory : "";
        MEM_FREE(directory);
    }
    // The same item can come here from init, an install notice and each install info query; the
    // match test keeps its folder from being added again.
    if (path.empty() || FileWhitelist_MatchDirectory(FileWriteWhitelist, path.c_str()))
        return;
    DebugConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
    FileWhitelist_Add(&FileWriteWhitelist, path.c_str(), true);
}

bool InsideSaveArea(const std::string& path)
{
    const std::string save = FileAreas_SavePrePend();
    // The path must start with the save prefix and go on past it: with the prefix "/s/", "/s/a"
    // passes and "/s/" alone does not. An empty prefix is refused because every path starts with
    // it.
    return !save.empty() && path.size() > save.size() && path.compare(0, save.size(), save) == 0;
}

} // namespace

int32_t SteamUGC_CreateItem(int32_t consumerApp, int32_t fileType)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return -1;
    // The last argument is a zeroed record; the item id is not known before Steam answers.
    return SteamUGCResultHandler<CreateItemResult_t>::Send(
        ugc->CreateItem(static_cast<AppId_t>(consumerApp), fileType), &OnCreated, CreateItemResult_t{});
}

int32_t SteamUGC_SubmitItemUpdate(uint64_t update, const char* changeNote)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return -1;
    return SteamUGCResultHandler<SubmitItemUpdateResult_t>::Send(ugc->SubmitItemUpdate(update, Text(changeNote)),
                                                                 &OnSubmitted, SubmitItemUpdateResult_t{});
}

int32_t SteamUGC_Download(uint64_t file, const char* destination)
{
    ISteamRemoteStorage* storage = SteamInterfaces ? SteamInterfaces->remoteStorage : nullptr;
    if (!storage)
        return -1;
    std::string name = Text(destination);
    // The cut comes before the path is built, so the path, the console message and the event all
    // use the same name.
    if (name.size() > kDestinationMax)
        name.resize(kDestinationMax);
    // The name is the script's: it must stay a file of the save area.
    const std::string path = FileAreas_SavePath(name.c_str());
    // Holds the file handle in advance, so an event built from this record still says which
    // download it belongs to.
    RemoteStorageDownloadUGCResult_t refused{};
    refused.file = file;
    // Stays 0 when the destination is rejected. The request still goes through Send, so that case
    // takes the same route as a call Steam refused; the direct -1 above is for a missing
    // interface.
    SteamAPICall_t call = 0;
    if (InsideSaveArea(path) && path.size() < kDownloadPathMax)
        call = storage->UGCDownloadToLocation(file, path.c_str(), 0);
    else
        DebugConsole->Output("steam_ugc_download: \"%s\" is not a file of the save area\n", name.c_str());
    return SteamUGCResultHandler<RemoteStorageDownloadUGCResult_t>::Send(call, &OnDownloaded, refused, name);
}

int32_t SteamUGC_SubscribeItem(uint64_t item)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return -1;
    // The record starts with result 0 and the item's id, so an event built from it names the item
    // even without an answer from Steam.
    return SteamUGCResultHandler<RemoteStorageSubscribePublishedFileResult_t>::Send(
        ugc->SubscribeItem(item), &OnSubscribed,
        RemoteStorageSubscribePublishedFileResult_t{0, item});
}

int32_t SteamUGC_UnsubscribeItem(uint64_t item)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return -1;
    return SteamUGCResultHandler<RemoteStorageUnsubscribePublishedFileResult_t>::Send(
        ugc->UnsubscribeItem(item), &OnUnsubscribed, RemoteStorageUnsubscribePublishedFileResult_t{0, item});
}

// The returned handle is what the SetItem functions, the progress query and the submit call take
// as update. It is 0 when the interface is absent.
uint64_t SteamUGC_StartItemUpdate(int32_t consumerApp, uint64_t item)
{
    ISteamUGC* ugc = Ugc();
    return ugc ? ugc->StartItemUpdate(static_cast<AppId_t>(consumerApp), item) : 0;
}

int32_t SteamUGC_SetItemTitle(uint64_t update, const char* title)
{
    ISteamUGC* ugc = Ugc();
    return ugc && ugc->SetItemTitle(update, Text(title)) ? 1 : 0;
}

int32_t SteamUGC_SetItemDescription(uint64_t update, const char* description)
{
    ISteamUGC* ugc = Ugc();
    return ugc && ugc->SetItemDescription(update, Text(description)) ? 1 : 0;
}

int32_t SteamUGC_SetItemVisibility(uint64_t update, int32_t visibility)
{
    ISteamUGC* ugc = Ugc();
    return ugc && ugc->SetItemVisibility(update, visibility) ? 1 : 0;
}

int32_t SteamUGC_SetItemTags(uint64_t update, const std::vector<std::string>& tags)
{
    ISteamUGC* ugc = Ugc();
    // An empty list is refused without a call to Steam, so this function cannot be used to clear
    // an item's tags.
    if (!ugc || tags.empty())
        return 0;
    // Holds pointers into the caller's strings, and the array points into this vector in turn;
    // both need to last only for the call below.
    std::vector<const char*> texts;
    for (const std::string& tag : tags)
        texts.push_back(tag.c_str());
    const SteamParamStringArray_t array{texts.data(), static_cast<int32_t>(texts.size())};
    return ugc->SetItemTags(update, &array) ? 1 : 0;
}

int32_t SteamUGC_SetItemContent(uint64_t update, const char* directory)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return 0;
    // The save area is tried first, so a folder there hides one of the same name in the program's
    // folder. Only an existing directory counts in either place.
    std::string path = FileAreas_SavePath(Text(directory));
    if (path.empty() || !DirectoryExists(path.c_str())) {
        path = FileAreas_BundlePath(Text(directory));
        if (path.empty() || !DirectoryExists(path.c_str())) {
            DebugConsole->Output("ERROR:failed to find content directory %s\n", Text(directory));
            return 0;
        }
    }
    DebugConsole->Output("Found content directory: %s\n", path.c_str());
    const int32_t result = ugc->SetItemContent(update, path.c_str()) ? 1 : 0;
    DebugConsole->Output("SetItemContent result=%d\n", result);
    return result;
}

int32_t SteamUGC_SetItemPreview(uint64_t update, const char* file)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return 0;
    // Uses the same search as SteamCloud_WriteFile, save area first and then the program's folder;
    // a path too long for it counts as not found.
    const std::string path = Steam_FindLocalFile(Text(file));
    if (path.empty()) {
        DebugConsole->Output("ERROR:failed to find preview file %s\n", Text(file));
        return 0;
    }
    DebugConsole->Output("found preview file: %s\n", path.c_str());
    const int32_t result = ugc->SetItemPreview(update, path.c_str()) ? 1 : 0;
    DebugConsole->Output("SetItemPreview result=%d\n", result);
    return result;
}

int32_t SteamUGC_GetItemUpdateProgress(uint64_t update, int32_t map)
{
    ISteamUGC* ugc = Ugc();
    uint64_t processed = 0;
    uint64_t total = 0;
    // Without the interface the status is 0, which the map shows as "Invalid" with both byte
    // counts 0. The function returns 1 in that case too, so a script has to read the map to learn
    // the state.
    const int32_t status = ugc ? ugc->GetItemUpdateProgress(update, &processed, &total) : 0;
    if (map < 0)
        return 1;
    static const char* const kStatusNames[] = {"Invalid", "PreparingConfig", "PreparingContent",
                                               "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
    DsMap_Clear(map);
    DsMap_AddReal(map, "status_code", status);
    // The status is the index into the names: 3 gives "UploadingContent". The range test keeps a
    // value such as 6 or -1 from reading outside the table and gives "unknown".
    DsMap_AddString(map, "status_string", status >= 0 && status < 6 ? kStatusNames[status] : "unknown");
    DsMap_AddReal(map, "bytes_processed", static_cast<double>(processed));
    DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
    return 1;
}

int32_t SteamUGC_GetItemInstallInfo(uint64_t item, int32_t map)
{
    ISteamUGC* ugc = Ugc();
    uint32_t state = 0;
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[512] = {};
    bool ok = false;
    if (ugc) {
        // Read separately because the install info has no legacy flag, which both the map and
        // WhitelistFolder need.
        state = ugc->GetItemState(item);
        ok = ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
        folder[sizeof folder - 1] = '\0';
    }
    if (map >= 0) {
        // Cleared even when the query failed, so a script finds an empty map and not the values of
        // an earlier item.
        DsMap_Clear(map);
        if (ok) {
            DsMap_AddReal(map, "size_on_disk", static_cast<double>(size));
            DsMap_AddReal(map, "legacy_item", Bit(state, kItemLegacy));
            DsMap_AddString(map, "folder", folder);
        }
    }
    // Independent of the map: a query with a negative map still whitelists the folder.
    if (ok)
        WhitelistFolder(folder, state);
    return ok ? 1 : 0;
}

int32_t SteamUGC_GetItemUpdateInfo(uint64_t item, int32_t map)
{
    ISteamUGC* ugc = Ugc();
    uint64_t downloaded = 0;
    uint64_t total = 0;
    // Success depends on the download info alone. When Steam has none, the map is left empty and
    // the result is 0, whatever the state bits say.
    const bool ok = ugc && ugc->GetItemDownloadInfo(item, &downloaded, &total);
    const uint32_t state = ugc ? ugc->GetItemState(item) : 0;
    if (map >= 0) {
        DsMap_Clear(map);
        if (ok) {
            DsMap_AddReal(map, "needs_update", Bit(state, kItemNeedsUpdate));
            DsMap_AddReal(map, "is_downloading", Bit(state, kItemDownloading));
            DsMap_AddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
            DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
            DsMap_AddReal(map, "is_legacy", Bit(state, kItemLegacy));
            DsMap_AddReal(map, "is_download_pending", Bit(state, kItemDownloadPending));
            DsMap_AddReal(map, "is_installed", Bit(state, kItemInstalled));
        }
    }
    return ok ? 1 : 0;
}

int32_t SteamUGC_NumSubscribedItems()
{
    ISteamUGC* ugc = Ugc();
    return ugc ? static_cast<int32_t>(ugc->GetNumSubscribedItems()) : 0;
}

namespace {

// Fetches at most count ids. The empty case returns early, so Steam is not handed the data pointer
// of an empty vector.
std::vector<PublishedFileId_t> SubscribedItems(ISteamUGC* ugc, uint32_t count)
{
    if (count == 0)
        return {};
    std::vector<PublishedFileId_t> items(count);
    const uint32_t fetched = ugc->GetSubscribedItems(items.data(), count);
    // Cuts the list to what was really written: of 5 slots with 3 fetched, 3 remain, and the two
    // zero ids left over are dropped. If Steam reports more than count, the size stays at count.
    items.resize(fetched < count ? fetched : count);
    return items;
}

} // namespace

int32_t SteamUGC_GetSubscribedItems(int32_t list)
{
    if (list < 0)
        return 0;
    // Comes before the interface check, so the list is empty, not stale, when the function returns
    // 0 for want of the interface.
    DsList_Clear(list);
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return 0;
    const std::vector<PublishedFileId_t> items = SubscribedItems(ugc, ugc->GetNumSubscribedItems());
    for (const PublishedFileId_t item : items)
        DsList_AddInt64(list, static_cast<int64_t>(item));
    return static_cast<int32_t>(items.size());
}

void SteamUGC_WhitelistItem(uint64_t item)
{
    ISteamUGC* ugc = Ugc();
    if (!ugc)
        return;
    const uint32_t state = ugc->GetItemState(item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    // Fails for an item that is subscribed but not yet installed; its folder is added later, when
    // OnInstalled calls this function.
    if (!ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp))
        return;
    folder[sizeof folder - 1] = '\0';
    WhitelistFolder(folder, state);
}

void Steam_UGC_Init()
{
    // Created before the interface check below, so the notices are registered even when init stops
    // early.
    Holder = new CUGCCallbacks();
    ISteamUser* user = SteamInterfaces ? SteamInterfaces->user : nullptr;
    if (user && user->BLoggedOn())
        DebugConsole->Output("Logged in steam user id %d\n",
                             static_cast<int32_t>(static_cast<uint32_t>(user->GetSteamID())));
    ISteamUGC* ugc = Ugc();
    if (!ugc) {
        DebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t count = ugc->GetNumSubscribedItems();
    DebugConsole->Output("Found %d subscribed items\n", static_cast<int32_t>(count));
    // Items installed before Holder existed bring no notice to it, so their folders are added
    // here.
    for (const PublishedFileId_t item : SubscribedItems(ugc, count))
        SteamUGC_WhitelistItem(item);
}

void Steam_UGC_Shutdown()
{
    // Ends the registrations, so no notice reaches the object after it is gone.
    delete Holder;
    Holder = nullptr;
}
