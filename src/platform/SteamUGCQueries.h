// Workshop queries and item details: a query is made for the user's or for all
// items, filtered and sent, and answers with a "ugc_query" event listing one
// details map per item; one item's details answer with "ugc_item_details".
#pragma once

#include <cstdint>

// Steam's query handle; 0 without the UGC interface.
uint64_t SteamUGC_CreateQueryUser(int32_t listType, int32_t matchingType, int32_t sortOrder, int32_t page);
uint64_t SteamUGC_CreateQueryUserEx(int32_t account, int32_t listType, int32_t matchingType, int32_t sortOrder,
                                    int32_t creatorApp, int32_t consumerApp, int32_t page);
uint64_t SteamUGC_CreateQueryAll(int32_t queryType, int32_t matchingType, int32_t page);
uint64_t SteamUGC_CreateQueryAllEx(int32_t queryType, int32_t matchingType, int32_t creatorApp, int32_t consumerApp,
                                   int32_t page);
// Filters: 1 when Steam took them.
int32_t SteamUGC_QueryAddRequiredTag(uint64_t query, const char* tag);
int32_t SteamUGC_QueryAddExcludedTag(uint64_t query, const char* tag);
int32_t SteamUGC_QuerySetReturnLongDescription(uint64_t query, int32_t on);
int32_t SteamUGC_QuerySetReturnTotalOnly(uint64_t query, int32_t on);
int32_t SteamUGC_QuerySetAllowCachedResponse(uint64_t query, int32_t maxAgeSeconds);
int32_t SteamUGC_QuerySetCloudFileNameFilter(uint64_t query, const char* name);
int32_t SteamUGC_QuerySetMatchAnyTag(uint64_t query, int32_t any);
int32_t SteamUGC_QuerySetSearchText(uint64_t query, const char* text);
int32_t SteamUGC_QuerySetRankedByTrendDays(uint64_t query, int32_t days);
// Requests: a request id, or -1 without the UGC interface.
int32_t SteamUGC_SendQuery(uint64_t query);
int32_t SteamUGC_RequestItemDetails(uint64_t item, int32_t maxAgeSeconds);

struct SteamUGCDetails_t;
// The 27 details entries, added so that a key already present keeps its value.
void SteamUGC_AddDetailsToMap(const SteamUGCDetails_t& details, int32_t map);
