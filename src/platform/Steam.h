// Steam in the running program: start-up when the game names an app id, the
// per-frame pump, shutdown, and the table of interfaces the feature modules use.
// Without the library, or with app id 0, nothing of it runs and every query
// answers its not-initialised value. Main thread only.
#pragma once

#include "SteamApi.h"

// The twenty interfaces by version string; a failed lookup leaves its field and
// every later one null, and each user checks its own.
struct SteamInterfaceTable {
    ISteamUser* user;
    ISteamFriends* friends;
    ISteamUtils* utils;
    ISteamMatchmaking* matchmaking;
    ISteamUserStats* userStats;
    ISteamApps* apps;
    ISteamMatchmakingServers* matchmakingServers;
    ISteamNetworking* networking;
    ISteamRemoteStorage* remoteStorage;
    ISteamScreenshots* screenshots;
    ISteamHTTP* http;
    ISteamUnifiedMessages* unifiedMessages;
    ISteamController* controller;
    ISteamUGC* ugc;
    ISteamAppList* appList;
    ISteamMusic* music;
    ISteamMusicRemote* musicRemote;
    ISteamHTMLSurface* htmlSurface;
    ISteamInventory* inventory;
    ISteamVideo* video;

    void Clear();
    // True when all twenty were handed out; stops at the first that was not.
    bool Init();
};
// Null until the first start-up; kept for the rest of the process.
extern SteamInterfaceTable* SteamInterfaces;

bool Steam_IsInitialised();
// The start-up, run by the Steam group's registration before its names.
void Steam_Init();
// Once a frame after the network service: the library's callbacks, then the
// modules' per-frame work.
void Steam_Process();
// Once at exit: the modules, the library, then a one-second pause for its threads.
void Steam_Shutdown();
// Given to the client: its warnings go to the debug console as they are.
void Steam_WarningHook(int severity, const char* text);

// The program's folder ("/" at the end) the library and "steam_appid.txt" sit in.
const char* Steam_ProgramDirectory();

// The Steam group's registration: starts Steam, then adds the 82 steam_* names.
void Steam_RegisterFunctions();

// The program's wiring: the step's Steam stage; both put the state back to a
// process that has not started Steam.
void Steam_Install();
void Steam_Remove();
