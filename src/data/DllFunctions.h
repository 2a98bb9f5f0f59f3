// Native library functions: a game defines a function of a library in its own
// folder (file, exported name, argument kinds, result kind) and calls it later by
// the index the definition returned. dlopen, dlsym and dlclose stand in for the
// Windows loader. Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;

constexpr int32_t kDllKindNumber = 0;
constexpr int32_t kDllKindString = 1;
// At most 16 arguments; beyond 4 they must all be numbers.
constexpr int32_t kDllArgumentLimit = 16;
constexpr int32_t kDllMixedArgumentLimit = 4;

// The index of the new definition, or -1: more than 16 arguments, strings among
// more than 4, a library that is not a file of the game's folder or does not load
// (each with its console line), or an export of neither the plain nor the
// decorated name. callType is accepted for the callers' sake: one convention
// serves both here. A function whose name holds "RegisterCallbacks" is called
// once, now, with the four runner entry points below.
int32_t DLL_Define(const char* library, const char* function, int32_t callType, int32_t argumentCount,
                   const int32_t* argumentKinds, int32_t resultKind);
// Calls definition index with count arguments into result (its old payload is
// released). The number 0, without a call, for a bad index, a count other than
// the defined one, a freed library or while -ext suppresses calls. Arguments of
// the other kind arrive as 0.0 or a null pointer; a ptr value passes itself.
void DLL_Call(int32_t index, int32_t count, const ScriptValue* arguments, ScriptValue* result);
// Frees the library once and detaches every definition of it; later calls of
// those indices give 0, and a new definition loads the library again. The name
// is compared as stored and as the game's folder resolves it.
void DLL_Free(const char* library);

// The number of definitions made; the stored path and whether the plain name was
// missing (the decorated one found), for the tests and the dump.
int32_t DLL_Count();
const char* DLL_LibraryPath(int32_t index);
bool DLL_IsDecorated(int32_t index);

// The services the entry points of "RegisterCallbacks" functions reach, and the
// folder libraries are loaded from. The program fills these at start-up; a null
// entry point does nothing (answers -1 or false), a null folder is the game
// file's folder, else the current directory.
struct DllMapEntry {
    const char* key;
    double number;
    const char* text; // wins over the number when not null
};

struct NativeLibraryHookTable {
    const char* (*gameFolder)() = nullptr;
    void (*queueMapEvent)(int32_t map, int32_t eventKind) = nullptr;
    int32_t (*createMap)(int32_t count, const DllMapEntry* entries) = nullptr;
    bool (*mapAddNumber)(int32_t map, const char* key, double number) = nullptr;
    bool (*mapAddText)(int32_t map, const char* key, const char* text) = nullptr;
};
extern NativeLibraryHookTable NativeLibraryHooks;

// The four entry points a library's "RegisterCallbacks" function receives, in
// this order, with C linkage: queue an asynchronous event delivering a map;
// make a map of count triples (key, double, text); add a number; add a text.
extern "C" {
void DllCallback_QueueMapEvent(int32_t map, int32_t eventKind);
int32_t DllCallback_CreateMap(int32_t count, ...);
bool DllCallback_MapAddNumber(int32_t map, const char* key, double number);
bool DllCallback_MapAddText(int32_t map, const char* key, const char* text);
}
