// The player's Steam cloud files by name, and publishing a cloud file (with an
// optional preview) to the workshop once its shares have gone through. Sharing
// and publishing report to the debug console only. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// Forgets, writes, then syncs to every platform: 1 when written. A refused write
// after the forget says so on the debug console (the old copy is gone).
int32_t SteamCloud_Write(const char* name, const void* data, int32_t count);
// The local file from the save area, else from the program's folder.
int32_t SteamCloud_WriteFile(const char* name, const char* localName);
// The whole file; false when it is missing, empty or cannot be read in full.
bool SteamCloud_Read(const char* name, std::string* text);
int32_t SteamCloud_Delete(const char* name);
int32_t SteamCloud_Exists(const char* name);
int32_t SteamCloud_Persisted(const char* name);
int32_t SteamCloud_Size(const char* name);
// 1 when the share was asked for; its outcome goes to the debug console.
int32_t SteamCloud_Share(const char* name);
// 0 when Steam cannot tell.
double SteamCloud_QuotaFree();
double SteamCloud_QuotaTotal();
int32_t SteamCloud_EnabledForAccount();
int32_t SteamCloud_EnabledForApp();
// Shares the file (and the preview when named), then publishes: 1 when started.
int32_t SteamWorkshop_Publish(const char* file, const char* preview, const char* title, const char* description);
// True while a publish is sharing or publishing.
bool SteamWorkshop_PublishInProgress();

// A local file as the Steam services take it: its save-area path when it is there,
// else its path in the program's folder; "" when neither holds it or the path
// would pass 1023 characters.
std::string Steam_FindLocalFile(const char* name);

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
