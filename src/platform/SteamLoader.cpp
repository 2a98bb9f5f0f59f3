// The Steam library's entry points, resolved by name from the library that the
// platform's back end opens.
#include "SteamLoader.h"

#include "Console.h"
#include "Steam.h"

// Opens the library through the back end's function table, then fills one pointer in SteamEntry
// for each export looked up. A back end has to put its functions into SteamLibrary before
// LoadSteamLib runs; with none there, loading fails with a message. After a failed lookup the
// library stays open until UnloadSteamLib closes it.
SteamLibraryService SteamLibrary;
SteamEntryPoints SteamEntry;
const char* SteamErrorText = nullptr;

namespace {

void* Find(const char* name, char* error, size_t capacity)
{
    // Emptied first because Resolve prints this buffer even when no find function is installed to
    // write to it.
    error[0] = '\0';
    return SteamLibrary.find ? SteamLibrary.find(SteamEntry.library, name, error, capacity) : nullptr;
}

// T is deduced from the member pointer, so the cast gives the untyped address the slot's own
// function type.
template <class T>
void Resolve(const char* name, T SteamEntryPoints::*slot)
{
    char error[512];
    void* address = Find(name, error, sizeof error);
    SteamEntry.*slot = reinterpret_cast<T>(address);
    if (!address) {
        DebugConsole->Output("ERROR: Failed to find function %s error %s\n", name, error);
        SteamEntry.missingEntryPoint = true;
    }
}

} // namespace

bool LoadSteamFunctions()
{
    Resolve("SteamAPI_Init", &SteamEntryPoints::init);
    Resolve("SteamAPI_InitSafe", &SteamEntryPoints::initSafe);
    Resolve("SteamClient", &SteamEntryPoints::client);
    Resolve("SteamAPI_RunCallbacks", &SteamEntryPoints::runCallbacks);
    Resolve("SteamAPI_Shutdown", &SteamEntryPoints::shutdown);
    Resolve("SteamAPI_GetHSteamUser", &SteamEntryPoints::getHSteamUser);
    Resolve("SteamAPI_GetHSteamPipe", &SteamEntryPoints::getHSteamPipe);
    Resolve("SteamAPI_RegisterCallback", &SteamEntryPoints::registerCallback);
    Resolve("SteamAPI_UnregisterCallback", &SteamEntryPoints::unregisterCallback);
    Resolve("SteamAPI_RegisterCallResult", &SteamEntryPoints::registerCallResult);
    Resolve("SteamAPI_UnregisterCallResult", &SteamEntryPoints::unregisterCallResult);
    // The flag outlives an unload, so after one failed lookup a later call returns false even if
    // it finds every name.
    return !SteamEntry.missingEntryPoint;
}

bool LoadSteamLib()
{
    char error[512] = "no library loader";
    if (SteamLibrary.open) {
        // Drops the preset text, which holds only when there is no open function.
        error[0] = '\0';
        SteamEntry.library = SteamLibrary.open(Steam_ProgramDirectory(), error, sizeof error);
    }
    if (!SteamEntry.library) {
        DebugConsole->Output("ERROR: Failed to load %s error %s\n", kSteamLibraryName, error);
        SteamErrorText = "Error loading libsteam_api.so";
        return false;
    }
    const bool found = LoadSteamFunctions();
    if (!found)
        SteamErrorText = "Failed to find steam api functions";
    return found;
}

void UnloadSteamLib()
{
    if (SteamEntry.library && SteamLibrary.close)
        SteamLibrary.close(SteamEntry.library);
    // Carried over the reset below, which nulls the library and all entry points.
    const bool missing = SteamEntry.missingEntryPoint;
    SteamEntry = SteamEntryPoints{};
    SteamEntry.missingEntryPoint = missing;
}
