// Steam workshop items: creating, updating and submitting an item, subscribing,
// downloading a workshop file into the save area and reading an item's install
// and download state; installed items' folders join the write whitelist. The
// workshop queries share the module. Results reach the game as Steam events
// (subtype 69). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Requests: a request id from the shared counter, or -1 without the UGC interface.
// A call Steam refuses at once answers its id with a "result" 0 event.
int32_t SteamUGC_CreateItem(int32_t consumerApp, int32_t fileType);
int32_t SteamUGC_SubmitItemUpdate(uint64_t update, const char* changeNote);
// The destination is a save-area name: one that leaves the area is refused with
// a "result" 0 event.
int32_t SteamUGC_Download(uint64_t file, const char* destination);
int32_t SteamUGC_SubscribeItem(uint64_t item);
int32_t SteamUGC_UnsubscribeItem(uint64_t item);

uint64_t SteamUGC_StartItemUpdate(int32_t consumerApp, uint64_t item);
int32_t SteamUGC_SetItemTitle(uint64_t update, const char* title);
int32_t SteamUGC_SetItemDescription(uint64_t update, const char* description);
int32_t SteamUGC_SetItemVisibility(uint64_t update, int32_t visibility);
// 0 without a tag, and Steam is not asked.
int32_t SteamUGC_SetItemTags(uint64_t update, const std::vector<std::string>& tags);
// The folder or file from the save area, else from the program's folder.
int32_t SteamUGC_SetItemContent(uint64_t update, const char* directory);
int32_t SteamUGC_SetItemPreview(uint64_t update, const char* file);
// Maps are filled when their handle is 0 or more.
int32_t SteamUGC_GetItemUpdateProgress(uint64_t update, int32_t map);
int32_t SteamUGC_GetItemInstallInfo(uint64_t item, int32_t map);
int32_t SteamUGC_GetItemUpdateInfo(uint64_t item, int32_t map);
int32_t SteamUGC_NumSubscribedItems();
// Empties the list and appends the ids as int64 values; 0 for a negative handle.
int32_t SteamUGC_GetSubscribedItems(int32_t list);

// Adds the item's install folder (a legacy item's file's folder) to the write
// whitelist unless a whitelisted folder already holds it.
void SteamUGC_WhitelistItem(uint64_t item);

void Steam_UGC_Init();
void Steam_UGC_Shutdown();
