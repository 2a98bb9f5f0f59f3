// The smaller Steam services: the overlay, persona names, screenshots, the game's
// languages and the user's and the app's ids. The friends module follows the
// overlay and keeps persona-name requests Steam still has to fetch; the
// screenshot module takes Steam's screenshot requests for the game. Every
// operation answers 0, "" or "Unknown" when its interface is missing.
#pragma once

#include <cstdint>
#include <string>

int32_t SteamOverlay_IsEnabled();
int32_t SteamOverlay_IsActive();
// 0 for an index outside 0 to 5.
int32_t SteamOverlay_Activate(int32_t dialog);
int32_t SteamOverlay_ActivateWebPage(const char* url);
int32_t SteamOverlay_ActivateStore(int32_t app);
int32_t SteamOverlay_ActivateUser(const char* dialog, uint64_t user);

std::string SteamFriends_GetPersonaName();
// A request id answered by a "user_persona_name" event once Steam has the name
// (asked again each frame until then); -1 without the friends interface.
int32_t SteamFriends_RequestPersonaName(uint64_t user);
// Once a frame: the names Steam has fetched since.
void SteamFriends_ProcessPending();

// 1 once per request Steam made since the last call.
int32_t SteamScreenshots_IsRequested();
// The screenshot handle, or -1 when the file is in neither file area.
double SteamScreenshots_Send(const char* file, int32_t width, int32_t height);

std::string SteamApps_GetAvailableLanguages();
std::string SteamApps_GetCurrentLanguage();
uint64_t SteamUser_GetSteamId();
double SteamUser_GetAccountId();
int32_t SteamUser_IsLoggedOn();
double SteamUtils_GetAppId();

void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();
