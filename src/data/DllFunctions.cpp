// The definition table and the three operations on it. Records are never removed
// while the program runs: an index a game holds stays valid, and a freed
// library's definitions answer 0 until the game defines them again.
#include "DllFunctions.h"

#include "ArgGetters.h"
#include "DllCallSites.h"
#include "DllLibraryPath.h"
#include "GameDataLog.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

// Binds library functions to integer indices and calls them with script values. DLL_Define
// resolves the library inside the game's folder, finds the export and appends a record to
// g_records; the record's position is the index. DLL_Call spreads the script arguments over two
// parallel arrays, numbers and pointers, from which a typed call site picks. Definitions of one
// library share its module handle, and DLL_Free clears that handle in the matching records, which
// is how later calls know not to use the entry. The callbacks pass a library's requests on through
// the hook table.
NativeLibraryHookTable NativeLibraryHooks;

namespace {

struct DllFunctionRecord {
    // The resolved real path from DllLibrary_Locate, so two spellings of one file compare equal.
    std::string libraryPath;
    void* module = nullptr; // null once the library was freed
    std::string functionName;
    // Keeps its old value after the library is freed, so module must be tested before this is
    // called.
    void* entry = nullptr;
    bool decorated = false;
    int32_t argumentCount = 0;
    int32_t argumentKinds[kDllArgumentLimit] = {};
    int32_t resultKind = kDllKindNumber;
};

std::vector<DllFunctionRecord> g_records;

const char* GameFolder()
{
    if (NativeLibraryHooks.gameFolder)
        return NativeLibraryHooks.gameFolder();
    return Runner.gameDirectory && *Runner.gameDirectory ? Runner.gameDirectory : ".";
}

// The last match wins. After a library is freed and defined again, its older records hold null and
// the newest holds the live handle; stopping at the first match would miss it.
void* LoadedModule(const std::string& path)
{
    void* module = nullptr;
    for (const DllFunctionRecord& record : g_records) {
        if (record.libraryPath == path)
            module = record.module;
    }
    return module;
}

void ReportLoadFailure(int error, const char* reason)
{
    tagIConsole* log = GameData_ReleaseLog();
    log->Output("LoadLibraryA failed with error code %d\n", error);
    log->Output("%s\n", reason);
}

// The library's module, loaded now when no definition holds it; null after the
// failure lines.
void* OpenLibrary(const char* name, std::string* path)
{
    DllLibraryLocation location;
    if (!DllLibrary_Locate(GameFolder(), name, &location)) {
        ReportLoadFailure(location.error, location.reason.c_str());
        return nullptr;
    }
    *path = location.path;
    if (void* module = LoadedModule(*path))
        return module;
    // RTLD_LOCAL: one game library's symbols never bind another's.
    void* module = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of during a later
    // call.
    if (!module) {
        // dlerror clears its message when read, so it is read once. It gives text but no number,
        // so ENOEXEC serves as the code.
        const char* text = dlerror();
        ReportLoadFailure(ENOEXEC, text ? text : "the library cannot be loaded");
    }
    return module;
}

// The plain name first; else the callee-cleans decoration, whose suffix is the
// byte size of the arguments (8 a number, 4 a string).
void* FindExport(void* module, const char* function, int32_t count, const int32_t* kinds, bool* decorated)
{
    *decorated = false;
    if (void* entry = dlsym(module, function))
        return entry;
    // Two numbers and a string make 8 + 8 + 4 = 20 bytes, so a function f is looked up as _f@20.
    int32_t bytes = 0;
    for (int32_t i = 0; i < count; ++i)
        bytes += kinds[i] != kDllKindNumber ? 4 : 8;
    char name[512];
    // snprintf returns the length the whole name needs. A name that would be cut is given up,
    // since the shortened one could match a different export.
    if (std::snprintf(name, sizeof name, "_%s@%d", function, bytes) >= static_cast<int>(sizeof name))
        return nullptr;
    *decorated = true;
    return dlsym(module, name);
}

void RegisterCallbacks(void* entry)
{
    using Fn = void (*)(void*, void*, void*, void*);
    reinterpret_cast<Fn>(entry)(reinterpret_cast<void*>(&DllCallback_QueueMapEvent),
                                reinterpret_cast<void*>(&DllCallback_CreateMap),
                                reinterpret_cast<void*>(&DllCallback_MapAddNumber),
                                reinterpret_cast<void*>(&DllCallback_MapAddText));
}

bool ArgumentsAcceptable(const char* function, int32_t count, const int32_t* kinds)
{
    if (count > kDllArgumentLimit) {
        GameData_DebugLog()->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                                    function, count);
        return false;
    }
    // Up to four arguments the loop does not run at all, because the mixed sites cover both kinds
    // in each position.
    for (int32_t i = 0; count > kDllMixedArgumentLimit && i < count; ++i) {
        if (kinds[i] != kDllKindNumber) {
            GameData_DebugLog()->Output(
                "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                function);
            return false;
        }
    }
    return true;
}

bool NumberKind(uint32_t kind)
{
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// A string hands over its own text, or null when it has none; kinds other than string and ptr give
// null.
void* PointerOf(const ScriptValue& value)
{
    if (value.kind == VALUE_PTR)
        return value.ptr;
    if (ValueKindOf(&value) == VALUE_STRING)
        return value.str ? value.str->text : nullptr;
    return nullptr;
}

} // namespace

int32_t DLL_Define(const char* library, const char* function, int32_t, int32_t argumentCount,
                   const int32_t* argumentKinds, int32_t resultKind)
{
    if (!function)
        return -1;
    const int32_t kept = argumentCount > 0 ? argumentCount : 0;
    if (!ArgumentsAcceptable(function, argumentCount, argumentKinds))
        return -1;
    std::string path;
    void* module = OpenLibrary(library, &path);
    if (!module)
        return -1;
    // The record joins the table only after its entry is found, so a failed definition uses up no
    // index.
    DllFunctionRecord record;
    record.entry = FindExport(module, function, kept, argumentKinds, &record.decorated);
    if (!record.entry)
        return -1;
    record.libraryPath = path;
    record.module = module;
    record.functionName = function;
    record.argumentCount = argumentCount;
    for (int32_t i = 0; i < kept; ++i)
        record.argumentKinds[i] = argumentKinds[i];
    // A result kind other than string is taken as a number.
    record.resultKind = resultKind == kDllKindString ? kDllKindString : kDllKindNumber;
    g_records.push_back(record);
    if (std::strstr(function, "RegisterCallbacks"))
        RegisterCallbacks(record.entry);
    return static_cast<int32_t>(g_records.size()) - 1;
}

void DLL_Call(int32_t index, int32_t count, const ScriptValue* arguments, ScriptValue* result)
{
    // The kind decides whether there is a payload to release, so the caller must pass an
    // initialised result. The 0 is stored before the checks, so each early return below leaves a
    // valid value.
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    SetReal(result, 0.0);
    if (index < 0 || index >= DLL_Count())
        return;
    const DllFunctionRecord& record = g_records[static_cast<size_t>(index)];
    // The equal count also keeps the loop below within its arrays, as a definition has at most 16
    // arguments.
    if (count != record.argumentCount || !record.module || DllCallsSuppressed)
        return;
    double numbers[kDllArgumentLimit + 1] = {};
    void* pointers[kDllArgumentLimit + 1] = {};
    for (int32_t i = 0; i < count; ++i) {
        // Both arrays are filled by what the value is, not by what the definition expects; the
        // site then reads the slot of the defined kind. A string passed for a number leaves
        // numbers[i] at 0.0.
        if (NumberKind(ValueKindOf(&arguments[i])))
            numbers[i] = ArgAsReal(arguments, i);
        pointers[i] = PointerOf(arguments[i]);
    }
    // Copied out before the call. The record is not read once the site has run, so a definition
    // added meanwhile may move g_records.
    const bool text = record.resultKind == kDllKindString;
    const DllCallSite site = count <= kDllMixedArgumentLimit ? DllCallSite_Mixed(count, record.argumentKinds, text)
                                                             : DllCallSite_Numbers(count, text);
    if (!site)
        return;
    DllCallResult out;
    site(record.entry, numbers, pointers, &out);
    if (!text) {
        SetReal(result, out.number);
        return;
    }
    // A null text leaves a string value without text; any other is copied, so the
    // library may reuse its buffer at once.
    result->kind = VALUE_STRING;
    result->flags = 0;
    result->str = nullptr;
    if (out.text)
        MakeStringValue(result, out.text);
}

void DLL_Free(const char* library)
{
    if (!library)
        return;
    std::string resolved;
    DllLibraryLocation location;
    // Records hold real paths, so the name is resolved again. A full path is refused there;
    // resolved then stays empty and only the name as given can match.
    if (DllLibrary_Locate(GameFolder(), library, &location))
        resolved = location.path;
    bool freed = false;
    for (DllFunctionRecord& record : g_records) {
        if (!record.module || (record.libraryPath != library && record.libraryPath != resolved))
            continue;
        // The matching records share one handle, so it is closed at the first of them and merely
        // cleared in the others.
        if (!freed)
            dlclose(record.module);
        freed = true;
        record.module = nullptr;
    }
}

int32_t DLL_Count()
{
    return static_cast<int32_t>(g_records.size());
}

// The text belongs to the record, and a later DLL_Define may move the records, so the pointer
// should not be kept.
const char* DLL_LibraryPath(int32_t index)
{
    return index >= 0 && index < DLL_Count() ? g_records[static_cast<size_t>(index)].libraryPath.c_str() : nullptr;
}

bool DLL_IsDecorated(int32_t index)
{
    return index >= 0 && index < DLL_Count() && g_records[static_cast<size_t>(index)].decorated;
}

extern "C" {

void DllCallback_QueueMapEvent(int32_t map, int32_t eventKind)
{
    if (NativeLibraryHooks.queueMapEvent)
        NativeLibraryHooks.queueMapEvent(map, eventKind);
}

int32_t DllCallback_CreateMap(int32_t count, ...)
{
    // A negative count makes no entries, and no triples are read.
    std::vector<DllMapEntry> entries(count > 0 ? static_cast<size_t>(count) : 0);
    va_list triples;
    va_start(triples, count);
    // The reads must keep this order and these types, because a variadic call carries no type
    // information. A float passed by the library arrives as a double through the language's
    // promotion.
    for (DllMapEntry& entry : entries) {
        entry.key = va_arg(triples, const char*);
        entry.number = va_arg(triples, double);
        entry.text = va_arg(triples, const char*);
    }
    va_end(triples);
    if (!NativeLibraryHooks.createMap)
        return -1;
    // The array is gone once this function returns, so the hook must not keep a pointer to it.
    return NativeLibraryHooks.createMap(static_cast<int32_t>(entries.size()), entries.data());
}

// A null key is refused before the hook sees it.
bool DllCallback_MapAddNumber(int32_t map, const char* key, double number)
{
    return key && NativeLibraryHooks.mapAddNumber && NativeLibraryHooks.mapAddNumber(map, key, number);
}

bool DllCallback_MapAddText(int32_t map, const char* key, const char* text)
{
    return key && NativeLibraryHooks.mapAddText && NativeLibraryHooks.mapAddText(map, key, text);
}

} // extern "C"
