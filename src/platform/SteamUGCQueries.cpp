// Workshop queries over the UGC interface, the details map both of their events
// carry, and the query and item-details results.
#include "SteamUGCQueries.h"

#include "SteamUGCRequests.h"

#include <cstring>

namespace {

// Gives 0 when the interface table or its utils entry is missing. The two query makers that take
// no app ids pass this as the consumer app and 0 as the creator app.
AppId_t ThisApp()
{
    ISteamUtils* utils = SteamInterfaces ? SteamInterfaces->utils : nullptr;
    return utils ? utils->GetAppID() : 0;
}

// The cast keeps the low 32 bits of the 64-bit Steam id, which hold the account number. Without
// the user interface it is 0.
AccountID_t ThisAccount()
{
    ISteamUser* user = SteamInterfaces ? SteamInterfaces->user : nullptr;
    return user ? static_cast<AccountID_t>(user->GetSteamID()) : 0;
}

// Script text may be null; the filters that take text pass it through here so that Steam is handed
// an empty string instead.
const char* Text(const char* text)
{
    return text ? text : "";
}

// Steam's fixed-size texts, read up to their size whether terminated or not.
template <size_t N>
std::string Bounded(const char (&text)[N])
{
    // A text that fills its array has no terminator, so reading it as a plain C string would run
    // on into the next field. strnlen stops at the first zero or at N.
    return std::string(text, strnlen(text, N));
}

// Runs when Steam answers, or straight from Send with the fallback structure when Steam refused
// the call. Either way one event is queued and the query handle is given back.
void OnQueryCompleted(int32_t id, const SteamUGCQueryCompleted_t& r, bool io, const std::string&)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    // A failed transfer leaves nothing to trust in the structure's own result, so the event says
    // 0; a refused call arrives with io set and ends up the same.
    const int32_t result = io ? 0 : r.result;
    SteamEventMap event;
    event.Number("id", id)
        .Text("event_type", "ugc_query")
        .Number("result", result)
        .Number("num_results", r.resultsReturned)
        .Number("total_matching", r.totalMatchingResults)
        .Int64("ugc_query_handle", r.handle)
        .Number("cached_data", r.cachedData ? 1.0 : 0.0);
    // "results_list" is present only on success with at least one item, so a failed or empty
    // answer has no such key at all.
    if (result == kSteamResultOK && r.resultsReturned > 0 && ugc) {
        const int32_t list = DsList_Create();
        DsMap_AddList(event.Handle(), "results_list", list);
        SteamUGCDetails_t details;
        for (uint32_t i = 0; i < r.resultsReturned; ++i) {
            // An item Steam cannot hand over is left out, not padded: with 3 results returned and
            // one unreadable, the list has 2 maps while "num_results" still says 3.
            if (!ugc->GetQueryUGCResult(r.handle, i, &details))
                continue;
            const int32_t map = DsMap_Create();
            SteamUGC_AddDetailsToMap(details, map);
            DsList_AddMap(list, map);
        }
    }
    // The results are read through the handle, so it can be released only after the loop. The
    // event still carries its number, but by the time the game reads it the query is gone.
    if (ugc && r.handle)
        ugc->ReleaseQueryUGCRequest(r.handle);
    event.Queue();
}

// One item's answer needs no list and no handle: its details go straight into the event's own map,
// and only on success.
void OnDetails(int32_t id, const SteamUGCRequestUGCDetailsResult_t& r, bool io, const std::string&)
{
    const int32_t result = io ? 0 : r.details.result;
    SteamEventMap event;
    // "result" is set here first because the details bring a "result" of their own; the key
    // already present stays. On success the two are equal.
    event.Number("id", id)
        .Text("event_type", "ugc_item_details")
        .Number("result", result)
        .Number("cached_data", r.cachedData ? 1.0 : 0.0);
    if (result == kSteamResultOK)
        SteamUGC_AddDetailsToMap(r.details, event.Handle());
    event.Queue();
}

// Runs one filter call at once, so the lambdas may capture their arguments by reference. A missing
// interface and a refusal by Steam both give 0.
template <class Setter>
int32_t Filter(Setter set)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    return ugc && set(ugc) ? 1 : 0;
}

} // namespace

// The item, owner and file ids are 64 bits wide and go in as int64 values, since a real is exact
// only up to 2^53 and a player's Steam id is larger than that. Counts, times and flags fit a real.
void SteamUGC_AddDetailsToMap(const SteamUGCDetails_t& d, int32_t map)
{
    DsMap_AddInt64(map, "published_file_id", static_cast<int64_t>(d.publishedFileId));
    DsMap_AddReal(map, "result", d.result);
    DsMap_AddReal(map, "file_type", d.fileType);
    DsMap_AddReal(map, "creator_app_id", d.creatorAppId);
    DsMap_AddReal(map, "consumer_app_id", d.consumerAppId);
    DsMap_AddString(map, "title", Bounded(d.title).c_str());
    DsMap_AddString(map, "description", Bounded(d.description).c_str());
    DsMap_AddInt64(map, "steam_id_owner", static_cast<int64_t>(d.steamIdOwner));
    DsMap_AddReal(map, "time_created", d.timeCreated);
    DsMap_AddReal(map, "time_updated", d.timeUpdated);
    DsMap_AddReal(map, "time_added_to_user_list", d.timeAddedToUserList);
    DsMap_AddReal(map, "visibility", d.visibility);
    DsMap_AddReal(map, "banned", d.banned ? 1.0 : 0.0);
    DsMap_AddReal(map, "accepted_for_use", d.acceptedForUse ? 1.0 : 0.0);
    DsMap_AddReal(map, "tags_truncated", d.tagsTruncated ? 1.0 : 0.0);
    DsMap_AddString(map, "tags", Bounded(d.tags).c_str());
    // The unsigned handle keeps its bits but is read as signed, so Steam's invalid handle, all
    // bits set, shows as -1.
    DsMap_AddInt64(map, "handle_file", static_cast<int64_t>(d.file));
    DsMap_AddInt64(map, "handle_preview_file", static_cast<int64_t>(d.previewFile));
    DsMap_AddString(map, "filename", Bounded(d.fileName).c_str());
    DsMap_AddReal(map, "file_size", d.fileSize);
    DsMap_AddReal(map, "preview_file_size", d.previewFileSize);
    DsMap_AddString(map, "url", Bounded(d.url).c_str());
    DsMap_AddReal(map, "votes_up", d.votesUp);
    DsMap_AddReal(map, "votes_down", d.votesDown);
    DsMap_AddReal(map, "score", static_cast<double>(d.score));
    DsMap_AddReal(map, "num_children", d.numChildren);
    // The low half of the owner's id as a signed number: account 3000000000 appears as
    // -1294967296. SteamUGC_CreateQueryUserEx takes the account in the same form.
    DsMap_AddReal(map, "account_id_owner", static_cast<int32_t>(static_cast<uint32_t>(d.steamIdOwner)));
}

// Asks about the signed-in user's own items. The handle should go on to SteamUGC_SendQuery,
// because it is the answer to the query that releases it.
uint64_t SteamUGC_CreateQueryUser(int32_t listType, int32_t matchingType, int32_t sortOrder, int32_t page)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    return ugc ? ugc->CreateQueryUserUGCRequest(ThisAccount(), listType, matchingType, sortOrder, 0, ThisApp(),
                                                static_cast<uint32_t>(page))
               : 0;
}

// The signed account is cast back to Steam's unsigned one, so -1294967296 becomes 3000000000 again
// and an "account_id_owner" value can be passed in unchanged.
uint64_t SteamUGC_CreateQueryUserEx(int32_t account, int32_t listType, int32_t matchingType, int32_t sortOrder,
                                    int32_t creatorApp, int32_t consumerApp, int32_t page)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    return ugc ? ugc->CreateQueryUserUGCRequest(static_cast<AccountID_t>(account), listType, matchingType, sortOrder,
                                                static_cast<AppId_t>(creatorApp), static_cast<AppId_t>(consumerApp),
                                                static_cast<uint32_t>(page))
               : 0;
}

// Not tied to an account: queryType selects and ranks among all the items of this app.
uint64_t SteamUGC_CreateQueryAll(int32_t queryType, int32_t matchingType, int32_t page)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    return ugc ? ugc->CreateQueryAllUGCRequest(queryType, matchingType, 0, ThisApp(), static_cast<uint32_t>(page))
               : 0;
}

uint64_t SteamUGC_CreateQueryAllEx(int32_t queryType, int32_t matchingType, int32_t creatorApp, int32_t consumerApp,
                                   int32_t page)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    return ugc ? ugc->CreateQueryAllUGCRequest(queryType, matchingType, static_cast<AppId_t>(creatorApp),
                                               static_cast<AppId_t>(consumerApp), static_cast<uint32_t>(page))
               : 0;
}

// Takes one tag a call, so several tags need several calls. Like the other filters it has to come
// before SteamUGC_SendQuery.
int32_t SteamUGC_QueryAddRequiredTag(uint64_t query, const char* tag)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->AddRequiredTag(query, Text(tag)); });
}

int32_t SteamUGC_QueryAddExcludedTag(uint64_t query, const char* tag)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->AddExcludedTag(query, Text(tag)); });
}

int32_t SteamUGC_QuerySetReturnLongDescription(uint64_t query, int32_t on)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->SetReturnLongDescription(query, on != 0); });
}

int32_t SteamUGC_QuerySetReturnTotalOnly(uint64_t query, int32_t on)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->SetReturnTotalOnly(query, on != 0); });
}

// The age goes to Steam as an unsigned number, so -1 arrives as 4294967295 seconds.
int32_t SteamUGC_QuerySetAllowCachedResponse(uint64_t query, int32_t maxAgeSeconds)
{
    return Filter([&](ISteamUGC* ugc) {
        return ugc->SetAllowCachedResponse(query, static_cast<uint32_t>(maxAgeSeconds));
    });
}

int32_t SteamUGC_QuerySetCloudFileNameFilter(uint64_t query, const char* name)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->SetCloudFileNameFilter(query, Text(name)); });
}

// Decides how several required tags combine: nonzero accepts an item with one of them, 0 asks for
// all of them.
int32_t SteamUGC_QuerySetMatchAnyTag(uint64_t query, int32_t any)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->SetMatchAnyTag(query, any != 0); });
}

int32_t SteamUGC_QuerySetSearchText(uint64_t query, const char* text)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->SetSearchText(query, Text(text)); });
}

int32_t SteamUGC_QuerySetRankedByTrendDays(uint64_t query, int32_t days)
{
    return Filter([&](ISteamUGC* ugc) { return ugc->SetRankedByTrendDays(query, static_cast<uint32_t>(days)); });
}

int32_t SteamUGC_SendQuery(uint64_t query)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    if (!ugc)
        return -1;
    // The fallback is zero except for the handle, so that a refused send still names its query in
    // the event and OnQueryCompleted still releases it.
    SteamUGCQueryCompleted_t failed{};
    failed.handle = query;
    // When Steam refuses the call, OnQueryCompleted runs inside this line, so the event is queued
    // before the caller has received the id.
    return SteamUGCResultHandler<SteamUGCQueryCompleted_t>::Send(ugc->SendQueryUGCRequest(query), &OnQueryCompleted,
                                                                 failed);
}

// Needs no query handle, so an all-zero fallback is enough; OnDetails turns a refusal into
// "result" 0 without details.
int32_t SteamUGC_RequestItemDetails(uint64_t item, int32_t maxAgeSeconds)
{
    ISteamUGC* ugc = SteamUGC_Interface();
    if (!ugc)
        return -1;
    return SteamUGCResultHandler<SteamUGCRequestUGCDetailsResult_t>::Send(
        ugc->RequestUGCDetails(item, static_cast<uint32_t>(maxAgeSeconds)), &OnDetails,
        SteamUGCRequestUGCDetailsResult_t{});
}
