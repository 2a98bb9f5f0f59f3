// Steam's start-up, per-frame pump and shutdown, and the interface table.
#include "Steam.h"

#include "SteamCallbacks.h"
#include "SteamFriends.h"
#include "SteamLoader.h"
#include "SteamLeaderboards.h"
#include "SteamRemoteStorage.h"
#include "SteamUGC.h"
#include "SteamUserStats.h"

#include "Console.h"
#include "FileAreas.h"
#include "GameHeader.h"
#include "MainLoop.h"
#include "Timing.h"
#include "WorldHooks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Points at InterfaceStorage once StartUp has got past the library's own start. It is not reset at
// shutdown, so a non-null pointer does not prove that Steam is running; Steam_IsInitialised tells
// that.
SteamInterfaceTable* SteamInterfaces = nullptr;

namespace {

bool Initialised = false;
// Remembers a failed start, so that later Steam_Init calls do not load the library again;
// Steam_Install clears it.
bool Failed = false;
// Set by ReadAppId for any id other than 0. While it stays false, Steam_Init returns without
// marking a failure.
bool Wanted = false;
SteamInterfaceTable InterfaceStorage{};

// The feature modules in their start order; each stops in the same order at
// shutdown, between the numbered lines.
struct SteamModule {
    void (*init)();
    void (*shutdown)();
};
// A new row also needs the bound and the numbered lines in Steam_Shutdown adjusted, since that
// loop counts to five by itself.
const SteamModule kModules[] = {
    {&Steam_UserStats_Init, &Steam_UserStats_Shutdown},
    {&Steam_RemoteStorage_Init, &Steam_RemoteStorage_Shutdown},
    {&Steam_Screenshots_Init, &Steam_Screenshots_Shutdown},
    {&Steam_Friends_Init, &Steam_Friends_Shutdown},
    {&Steam_UGC_Init, &Steam_UGC_Shutdown},
};

template <class T>
bool Take(T*& field, T* value)
{
    // The field is written even when the lookup gave null; the returned flag is what ends the
    // chain in SteamInterfaceTable::Init.
    field = value;
    return value != nullptr;
}

// The id's digits, with no sign and no line end, in the program's folder.
void WriteAppIdFile(const char* path, int32_t id)
{
    FILE* file = LoadSave_fopen(path, "wb");
    if (!file) {
        DebugConsole->Output("Failed to open %s\n", path);
        return;
    }
    const std::string digits = std::to_string(id);
    std::fwrite(digits.data(), 1, digits.size(), file);
    std::fclose(file);
}

// The app id file and the wanted flag, from the header's id.
void ReadAppId()
{
    const auto id = static_cast<int32_t>(SteamAppId);
    if (id == 0)
        return;
    std::string folder = Steam_ProgramDirectory();
    // The size test keeps a lone "/" from becoming an empty string. "/opt/game/" is cut to
    // "/opt/game" and "./" to ".", which gives "./steam_appid.txt" below.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    char path[1024];
    const int length = std::snprintf(path, sizeof path, "%s/steam_appid.txt", folder.c_str());
    DebugConsole->Output("steamfile:%s\n", path);
    Wanted = true;
    // A negative id starts Steam without writing the file. Negating in unsigned arithmetic prints
    // -480 as 480 and also holds for the lowest int32_t, whose positive value would overflow a
    // signed one.
    if (id < 0)
        DebugConsole->Output("Steam being initialised with appId %u\n", 0u - static_cast<uint32_t>(id));
    else if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        DebugConsole->Output("Failed to open %s\n", path); // a cut path would name another file
    else
        WriteAppIdFile(path, id);
}

bool StartUp()
{
    if (!SteamEntry.initSafe()) {
        SteamErrorText = "SteamAPI_InitSafe() returned false";
        return false;
    }
    // The table has to be in place before the modules start, as they reach Steam through it. The
    // result of Init is not used: a partly filled table still lets the start go on, with null
    // fields for the modules to check.
    SteamInterfaces = &InterfaceStorage;
    SteamInterfaces->Clear();
    SteamInterfaces->Init();
    if (ISteamClient* client = SteamEntry.client())
        client->SetWarningMessageHook(&Steam_WarningHook);
    for (const SteamModule& module : kModules)
        if (module.init)
            module.init();
    // Raised after the module starts, so Steam_IsInitialised still answers false while they run.
    Initialised = true;
    return true;
}

} // namespace

void SteamInterfaceTable::Clear()
{
    *this = SteamInterfaceTable{};
}

bool SteamInterfaceTable::Init()
{
    if (!SteamEntry.client())
        return false;
    const HSteamUser u = SteamEntry.getHSteamUser();
    const HSteamPipe p = SteamEntry.getHSteamPipe();
    auto c = [] { return SteamEntry.client(); };
    // The && chain stops at the first null, so the order of these lines decides which fields stay
    // null. If the apps lookup fails, user to userStats are filled and networking to video keep
    // the null that Clear gave them.
    return Take(user, c()->GetISteamUser(u, p, "SteamUser018")) &&
           Take(friends, c()->GetISteamFriends(u, p, "SteamFriends015")) &&
           Take(utils, c()->GetISteamUtils(p, "SteamUtils007")) &&
           Take(matchmaking, c()->GetISteamMatchmaking(u, p, "SteamMatchMaking009")) &&
           Take(matchmakingServers, c()->GetISteamMatchmakingServers(u, p, "SteamMatchMakingServers002")) &&
           Take(userStats, c()->GetISteamUserStats(u, p, "STEAMUSERSTATS_INTERFACE_VERSION011")) &&
           Take(apps, c()->GetISteamApps(u, p, "STEAMAPPS_INTERFACE_VERSION007")) &&
           Take(networking, c()->GetISteamNetworking(u, p, "SteamNetworking005")) &&
           Take(remoteStorage, c()->GetISteamRemoteStorage(u, p, "STEAMREMOTESTORAGE_INTERFACE_VERSION013")) &&
           Take(screenshots, c()->GetISteamScreenshots(u, p, "STEAMSCREENSHOTS_INTERFACE_VERSION002")) &&
           Take(http, c()->GetISteamHTTP(u, p, "STEAMHTTP_INTERFACE_VERSION002")) &&
           Take(unifiedMessages, c()->GetISteamUnifiedMessages(u, p, "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001")) &&
           Take(controller, c()->GetISteamController(u, p, "SteamController003")) &&
           Take(ugc, c()->GetISteamUGC(u, p, "STEAMUGC_INTERFACE_VERSION007")) &&
           Take(appList, c()->GetISteamAppList(u, p, "STEAMAPPLIST_INTERFACE_VERSION001")) &&
           Take(music, c()->GetISteamMusic(u, p, "STEAMMUSIC_INTERFACE_VERSION001")) &&
           Take(musicRemote, c()->GetISteamMusicRemote(u, p, "STEAMMUSICREMOTE_INTERFACE_VERSION001")) &&
           Take(htmlSurface, c()->GetISteamHTMLSurface(u, p, "STEAMHTMLSURFACE_INTERFACE_VERSION_003")) &&
           Take(inventory, c()->GetISteamInventory(u, p, "STEAMINVENTORY_INTERFACE_V001")) &&
           Take(video, c()->GetISteamVideo(u, p, "STEAMVIDEO_INTERFACE_V001"));
}

bool Steam_IsInitialised()
{
    return Initialised;
}

const char* Steam_ProgramDirectory()
{
    // Covers a hook that is not set, a null answer and an empty one; "./" keeps the promised "/"
    // at the end.
    const char* folder = WorldHooks.programDirectory ? WorldHooks.programDirectory() : nullptr;
    return folder && *folder ? folder : "./";
}

void Steam_Init()
{
    if (Initialised || Failed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    ReadAppId();
    if (!Wanted)
        return;
    DebugConsole->Output("Steam_Init\n");
    if (!LoadSteamLib()) {
        DebugConsole->Output("Failed LoadSteamLib() call: %s\n", SteamErrorText);
    } else {
        const bool started = StartUp();
        DebugConsole->Output("Steam_Init\n");
        if (started) {
            DebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    }
    // Reached both when the library did not load and when its start was refused, so the unload
    // below has to cope with either case.
    Failed = true;
    if (SteamErrorText)
        DebugConsole->Output("SteamInit failed: %s\n", SteamErrorText);
    else
        DebugConsole->Output("SteamInit failed with no msg\n");
    UnloadSteamLib();
}

void Steam_Process()
{
    if (!Initialised)
        return;
    // The library's callbacks run first, so the modules' work in the same frame already sees the
    // answers they brought.
    SteamEntry.runCallbacks();
    SteamLB_RetryFinds();
    SteamFriends_ProcessPending();
    Steam_StoreStatsIfDirty();
}

void Steam_Shutdown()
{
    if (!Initialised) {
        OutputConsole->Output("Not shutting down steam as it is not initialised\n");
        return;
    }
    for (int i = 0; i < 5; ++i) {
        OutputConsole->Output("Steam_Shutdown%d\n", i + 1);
        if (kModules[i].shutdown)
            kModules[i].shutdown();
    }
    OutputConsole->Output("Steam_Shutdown6\n");
    // Requests still waiting for an answer go before the library does.
    SteamRequestHandler::DestroyAll();
    // The entry points lead into the loaded library, so this call has to come before
    // UnloadSteamLib, and after the modules and waiting requests have let go of it.
    SteamEntry.shutdown();
    OutputConsole->Output("Steam_Shutdown7\n");
    OutputConsole->Output("Steam_Shutdown8\n");
    Initialised = false;
    UnloadSteamLib();
    OutputConsole->Output("Steam_Shutdown9\n");
    // The argument is in microseconds, which makes this the one-second pause.
    Timing_Sleep(1000000);
}

void Steam_WarningHook(int, const char* text)
{
    // Printed through "%s", so a percent sign in Steam's text is not read as a format.
    if (text)
        DebugConsole->Output("%s", text);
}

void Steam_Install()
{
    // This resets the flags and entry points without stopping a running library, so it belongs
    // before Steam_Init, not after it.
    Initialised = false;
    Failed = false;
    Wanted = false;
    SteamErrorText = nullptr;
    SteamEntry = SteamEntryPoints{};
    StepStages.steamService = &Steam_Process;
}

void Steam_Remove()
{
    // The stage is unhooked first, so that the step has no way into the library while it is being
    // taken down. After a normal Steam_Shutdown the flag below is already false and the block is
    // skipped.
    StepStages.steamService = nullptr;
    if (Initialised) {
        // The shutdown table did not run (a start that ended early): free what
        // the modules hold without the exit's pause.
        for (const SteamModule& module : kModules)
            if (module.shutdown)
                module.shutdown();
        SteamRequestHandler::DestroyAll();
        SteamEntry.shutdown();
        Initialised = false;
    }
    UnloadSteamLib();
    SteamEntry.missingEntryPoint = false;
}
