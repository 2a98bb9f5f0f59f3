// Reading "EXTN", preparing the packages' functions, running their start and end
// functions, and calling them by id.
#include "Extension.h"

#include "CExtensionPackage.h"
#include "CInstance.h"
#include "CodeConstant.h"
#include "CodeFunction.h"
#include "DllFunctions.h"
#include "GameDataLayout.h"
#include "InterfaceHooks.h"
#include "LoadBudget.h"
#include "RefString.h"
#include "ResourceList.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "ScriptValue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

namespace EL = ExtensionLayout;

// Keeps the game file's extension packages and maps their function ids to native library
// definitions. Extension_Load builds g_packages from the records, checking each list against the
// image and charging the load budget. Extension_Prepare then drops one package by name, registers
// constants and defines the remaining functions, filling g_entries. Calls by id go through
// g_entries, so they are refused until that has run. The start and end functions need both
// packages and entries, so they belong after Extension_Prepare and before Extension_Free.
constexpr const char* kDroppedPackage = "Qozo";

struct ExtensionEntry {
    int32_t dllIndex = -1; // the definition, -1 when it failed
    int32_t kind = -1;     // 0 a native library function
};

// A slot may be null: the file gave it offset 0, or Extension_Prepare dropped it. Slots are not
// closed up, so an index keeps its place in the file's list, and each walk must test for null.
std::vector<std::unique_ptr<CExtensionPackage>> g_packages;
// Ids are sparse and come from the file: a map keeps a large id from sizing a table.
std::map<int32_t, ExtensionEntry> g_entries;
int32_t g_highestId = 0;

// Counts the object and each text with its end byte: "ab" adds 3, a null text nothing.
bool Charge(size_t object, std::initializer_list<const char*> texts)
{
    uint64_t bytes = object;
    for (const char* text : texts)
        bytes += text ? std::strlen(text) + 1 : 0;
    return LoadBudget_Charge(bytes);
}

// A signed count word, negative read as none; false when its list of words
// after `first` leaves the image.
bool ReadCount(RecordReader& record, uint32_t word, int32_t* count)
{
    *count = std::max<int32_t>(0, record.Word(word));
    return record.Holds(word + 1, static_cast<uint64_t>(*count), 4);
}

bool LoadFunction(const GameImage& image, uint32_t offset, CExtensionFunction* function)
{
    RecordReader record(image, offset);
    const char* name = record.Text(EL::kFunctionNameWord);
    function->id = record.Word(EL::kFunctionIdWord);
    function->kind = record.Word(EL::kFunctionKindWord);
    function->resultKind = record.Word(EL::kFunctionResultWord);
    const char* external = record.Text(EL::kFunctionExternalWord);
    function->argumentCount = record.Word(EL::kFunctionArgumentCountWord);
    // The declared count is stored as read, but no more kinds are read than argumentKinds can
    // hold.
    const int32_t kept = std::clamp(function->argumentCount, 0, kExtensionArgumentKinds);
    if (!record.Holds(EL::kFunctionArgumentCountWord + 1, static_cast<uint64_t>(kept), 4))
        return false;
    for (int32_t i = 0; i < kept; ++i)
        function->argumentKinds[i] = record.Word(EL::kFunctionArgumentCountWord + 1 + static_cast<uint32_t>(i));
    function->SetName(name);
    function->SetExternalName(external);
    return record.Ok() && Charge(sizeof(CExtensionFunction), {name, external});
}

bool LoadFile(const GameImage& image, uint32_t offset, CExtensionFile* file)
{
    RecordReader record(image, offset);
    const char* name = record.Text(EL::kFileNameWord);
    const char* finalName = record.Text(EL::kFileFinalWord);
    const char* initName = record.Text(EL::kFileInitWord);
    file->kind = record.Word(EL::kFileKindWord);
    int32_t count = 0;
    // These checks come before ResizeFunctions, so a damaged count whose word list would leave the
    // image never sizes the array.
    if (!ReadCount(record, EL::kFileFunctionCountWord, &count) || !record.Ok() ||
        !Charge(sizeof(CExtensionFile), {name, finalName, initName}))
        return false;
    file->SetTexts(name, finalName, initName);
    file->ResizeFunctions(count);
    for (int32_t i = 0; i < count; ++i) {
        const auto at = record.Word<uint32_t>(EL::kFileFunctionCountWord + 1 + static_cast<uint32_t>(i));
        // A file's function list has no empty slots.
        if (at == 0 || !LoadFunction(image, at, file->functions[static_cast<size_t>(i)].get()))
            return false;
    }
    return true;
}

bool LoadPackage(const GameImage& image, uint32_t offset, CExtensionPackage* package)
{
    RecordReader record(image, offset);
    const char* name = record.Text(EL::kPackageNameWord);
    const char* second = record.Text(EL::kPackageSecondWord);
    const char* third = record.Text(EL::kPackageThirdWord);
    int32_t count = 0;
    if (!ReadCount(record, EL::kPackageFileCountWord, &count) || !record.Ok() ||
        !Charge(sizeof(CExtensionPackage), {name, second, third}))
        return false;
    package->SetTexts(name, second, third);
    package->ResizeFiles(count);
    for (int32_t i = 0; i < count; ++i) {
        const auto at = record.Word<uint32_t>(EL::kPackageFileCountWord + 1 + static_cast<uint32_t>(i));
        // Unlike a function slot, a file slot may have offset 0 and then stays as ResizeFiles made
        // it. Later walks dereference it without a null test, so ResizeFiles has to give each slot
        // an object.
        if (at != 0 && !LoadFile(image, at, package->files[static_cast<size_t>(i)].get()))
            return false;
    }
    return true;
}

bool Dropped(const CExtensionPackage& package)
{
    return package.name && std::strcmp(package.name, kDroppedPackage) == 0;
}

// Visits in the order of the file: package, file, function. The order matters for an id used
// twice, where the function visited last replaces the earlier entry.
template <class Visit>
void ForEachFunction(Visit visit)
{
    for (const auto& package : g_packages) {
        for (size_t f = 0; package && f < package->files.size(); ++f) {
            for (const auto& function : package->files[f]->functions)
                visit(*package->files[f], *function);
        }
    }
}

// Extension kinds other than string count as numbers.
int32_t NativeKind(int32_t kind)
{
    return kind == kExtensionKindString ? kDllKindString : kDllKindNumber;
}

void DefineFunction(const CExtensionFile& file, const CExtensionFunction& function)
{
    int32_t kinds[kExtensionArgumentKinds];
    for (int32_t i = 0; i < kExtensionArgumentKinds; ++i)
        kinds[i] = NativeKind(function.argumentKinds[i]);
    const int32_t callType = function.kind == kExtensionKindCallerCleans ? 0 : 1;
    // The library is named relative to the game's folder, which the definition
    // confines it to.
    const int32_t index = function.externalName ? DLL_Define(file.fileName, function.externalName, callType,
                                                             function.argumentCount, kinds,
                                                             NativeKind(function.resultKind))
                                                : -1;
    // A failed definition still gets an entry, with index -1, so a call of its id is accepted and
    // DLL_Call answers 0. A function with a negative id is defined too, but cannot be called by
    // id.
    if (function.id >= 0)
        g_entries[function.id] = ExtensionEntry{index, 0};
}

void ReportMissing(const char* format, const char* name)
{
    char text[1024];
    // snprintf cuts a message that does not fit, leaving at most 1023 bytes and the end byte.
    std::snprintf(text, sizeof text, format, name);
    ShowErrorMessage(text, true);
}

// One file's start or end function on a temporary instance; false after the report.
bool RunFileFunction(const CExtensionPackage& package, const char* name, const char* missing)
{
    // Passed for both instance arguments of the script, and gone when this function returns.
    CInstance temporary(0.0f, 0.0f, 0, 0, false);
    ScriptValue result;
    // The kind has to be set before the call, because DLL_Call and the release at the end read it.
    SetUndefined(&result);
    // Scripts are searched first, so a script hides a library function of the same name. The
    // library function is sought in this package only.
    const int32_t script = Script_Find(name);
    bool ran = true;
    if (script >= 0) {
        if (!Script_Perform(script, &temporary, &temporary, 0, &result, nullptr)) {
            // The last error may be absent; the report is then made with empty text.
            const char* last = ErrorState.lastError ? ErrorState.lastError->text : nullptr;
            ShowErrorMessage(last ? last : "", true);
            ran = false;
        }
    } else if (const CExtensionFunction* function = package.FunctionFind(name)) {
        Extension_Call(function->id, 0, nullptr, &result);
    } else {
        ReportMissing(missing, name);
        ran = false;
    }
    if (IsReleasingKind(result.kind))
        FreeValuePayload(&result);
    return ran;
}

// Start and end functions run in the same package and file order. The first failure ends the walk,
// so the files after it are not run.
bool RunFileFunctions(bool initialise)
{
    for (const auto& package : g_packages) {
        for (size_t f = 0; package && f < package->files.size(); ++f) {
            const CExtensionFile& file = *package->files[f];
            const char* name = initialise ? file.initName : file.finalName;
            if (!name || !*name)
                continue;
            if (!RunFileFunction(*package, name,
                                 initialise ? "Could not locate initialization function %s"
                                            : "Could not locate finalization function %s"))
                return false;
        }
    }
    return true;
}

} // namespace

void Extension_Free()
{
    g_packages.clear();
    g_entries.clear();
    g_highestId = 0;
}

ChunkStatus Extension_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    // The list is checked before the old packages are freed, so a damaged list leaves the loaded
    // ones in place.
    if (!Resource_ListCount(body, "extension package", &count))
        return ChunkStatus::Corrupt;
    Extension_Free();
    g_packages.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        body.ListEntry(i, offset);
        if (offset == 0)
            continue;
        g_packages[i] = std::make_unique<CExtensionPackage>();
        // The package is already in its slot while its record is read. After a failure it stays
        // there with what was read so far, until Extension_Free or the next load.
        if (!LoadPackage(body.Image(), offset, g_packages[i].get()))
            return Resource_RecordFailed(body, "extension package", i);
    }
    return ChunkStatus::Loaded;
}

bool Extension_Prepare()
{
    for (auto& package : g_packages) {
        // Dropping comes before the ids are gathered, so this package's functions are neither
        // defined nor counted in g_highestId.
        if (package && Dropped(*package)) {
            package.reset();
            continue;
        }
        for (size_t f = 0; package && f < package->files.size(); ++f) {
            for (const auto& constant : package->files[f]->constants) {
                if (constant->name)
                    Code_Constant_AddReal(constant->name, 0.0);
            }
        }
    }
    // A repeated call starts the ids afresh, while definitions made earlier stay in the DLL table,
    // which only grows.
    g_entries.clear();
    g_highestId = 0;
    // The start value 0 keeps negative ids out: ids 3, -1 and 7 give 7.
    ForEachFunction([](const CExtensionFile&, const CExtensionFunction& function) {
        g_highestId = std::max(g_highestId, function.id);
    });
    ForEachFunction(DefineFunction);
    return true;
}

bool Extension_Initialise()
{
    return RunFileFunctions(true);
}

bool Extension_Finalise()
{
    return RunFileFunctions(false);
}

// Returns the id from the file, not the DLL index. The first package with a match of usable id
// wins; a match with a negative id passes the search on to the next package.
int32_t Extension_FunctionFind(const char* name)
{
    if (!name)
        return -1;
    for (const auto& package : g_packages) {
        const CExtensionFunction* function = package ? package->FunctionFind(name) : nullptr;
        if (function && function->id >= 0)
            return function->id;
    }
    return -1;
}

bool Extension_Call(int32_t id, int32_t count, const ScriptValue* arguments, ScriptValue* result)
{
    // The highest id is only an upper limit, not proof of an entry. With ids 2 and 9, id 5 passes
    // here and is turned away by the map lookup.
    if (id < 0 || id > g_highestId)
        return false;
    // find, unlike the index operator, adds no entry for an unknown id.
    const auto entry = g_entries.find(id);
    // False leaves result untouched. True means only that the id has an entry; DLL_Call may still
    // have answered 0 without calling the library.
    if (entry == g_entries.end() || entry->second.kind != 0)
        return false;
    DLL_Call(entry->second.dllIndex, count, arguments, result);
    return true;
}

// An index below the base turns into a negative id, which Extension_Call refuses.
bool Extension_CallById(int32_t callableIndex, int32_t count, const ScriptValue* arguments, ScriptValue* result)
{
    return Extension_Call(callableIndex - kCallableExtensionBase, count, arguments, result);
}

int32_t Extension_PackageCount()
{
    return static_cast<int32_t>(g_packages.size());
}

// Null also for an empty or dropped slot, so callers must test it even when the index is below the
// count.
const CExtensionPackage* Extension_Package(int32_t index)
{
    return index >= 0 && index < Extension_PackageCount() ? g_packages[static_cast<size_t>(index)].get() : nullptr;
}

int32_t Extension_HighestId()
{
    return g_highestId;
}

// Installs the function itself, not a result, so each lookup searches the packages loaded at that
// moment.
void Extension_ServeInterface()
{
    InterfaceHooks.findExtensionFunction = &Extension_FunctionFind;
}
