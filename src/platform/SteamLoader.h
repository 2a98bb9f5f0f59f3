// The Steam library bound at run time: its entry points, resolved by name, and
// the back end that opens it. Nothing of Steam is linked into the runner.
#pragma once

#include "SteamApi.h"

#include <cstddef>

// The library's file name on this platform.
constexpr const char* kSteamLibraryName = "libsteam_api.so";

// How the platform opens a library and finds its exports (backends/posix fills
// it). Main thread only. Errors come back as text in the caller's buffer.
struct SteamLibraryService {
    // Beside the program (a folder ending in "/") first, then by name through the
    // loader's search path; null when neither opens.
    void* (*open)(const char* programDirectory, char* error, size_t capacity) = nullptr;
    void* (*find)(void* library, const char* name, char* error, size_t capacity) = nullptr;
    void (*close)(void* library) = nullptr;
};
extern SteamLibraryService SteamLibrary;

// One pointer per export (null while not resolved), the open library, and the
// flag a failed lookup sets for the rest of the process.
struct SteamEntryPoints {
    SteamAPI_Init_t init = nullptr; // resolved, never called
    SteamAPI_InitSafe_t initSafe = nullptr;
    SteamClient_t client = nullptr;
    SteamAPI_RunCallbacks_t runCallbacks = nullptr;
    SteamAPI_Shutdown_t shutdown = nullptr;
    SteamAPI_GetHSteamUser_t getHSteamUser = nullptr;
    SteamAPI_GetHSteamPipe_t getHSteamPipe = nullptr;
    SteamAPI_RegisterCallback_t registerCallback = nullptr;
    SteamAPI_UnregisterCallback_t unregisterCallback = nullptr;
    SteamAPI_RegisterCallResult_t registerCallResult = nullptr;
    SteamAPI_UnregisterCallResult_t unregisterCallResult = nullptr;
    void* library = nullptr;
    bool missingEntryPoint = false;
};
extern SteamEntryPoints SteamEntry;

// The reason of the last load or start failure, or null.
extern const char* SteamErrorText;

// Opens the library and resolves the entry points; false after the reason.
bool LoadSteamLib();
// Resolves every entry point, writing each missing name; true when none is missing.
bool LoadSteamFunctions();
// Closes the library when it is open; the entry points become null.
void UnloadSteamLib();
