// The compiled-code descriptor: made for the compiled game to fill, then bound to
// the registries by name.
#include "CodeBinding.h"

#include "BuiltinVariables.h"
#include "CCode.h"
#include "CScript.h"
#include "CodeChunks.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "CompiledCode.h"
#include "GameData.h"
#include "GameDataHooks.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kMissingFunction = "Error on load\nUnable to find function %s\n";
constexpr const char* kNotABuiltin =
    "Error on load\nThe compiled game calls the built-in %s, but the data file names a script or extension "
    "function so\n";
// Holds the fixed text plus two names, each cut to 400 characters by the formats below.
constexpr size_t kMessageSize = 1024;

// Allocated and freed here, but the installed descriptor may be a different one, so the other
// functions ask CompiledCode_Loaded().
CompiledCodeDescriptor* Descriptor = nullptr;

// The compiled entries whose names the data file's code chunk matched: only these
// may run for it.
std::vector<bool> Matched;

// A code index the data file makes run: one the compiled game covers must be one
// the data file listed under the same name.
bool ReachesUnmatched(int32_t index)
{
    const CompiledCodeDescriptor* code = CompiledCode_Loaded();
    if (!code || !code->code || index < 0 || index >= code->codeCount)
        return false;
    // An index beyond the flags counts as unmatched, so a descriptor for which no flags were
    // prepared is refused rather than read out of bounds.
    return static_cast<size_t>(index) >= Matched.size() || !Matched[static_cast<size_t>(index)];
}

// Call only with an index that ReachesUnmatched accepted: that is what guarantees a code table and
// an index within it. The result is false so that callers can return it directly.
bool RefuseUnmatched(int32_t index)
{
    const CompiledCodeDescriptor* code = CompiledCode_Loaded();
    const char* compiled = code->code[index].name ? code->code[index].name : "";
    char message[kMessageSize];
    std::snprintf(message, sizeof message,
                  "Error on load\nThe data file runs code entry %d, which it does not list, and the compiled game "
                  "has %.400s there: the data file is not this game's\n",
                  index, compiled);
    ShowErrorMessage(message, true);
    return false;
}

// The index is meaningful only when the result is true; it is then the first unmatched entry in
// the list.
bool ListReachesUnmatched(const CodeIndexList& list, int32_t* index)
{
    for (uint32_t i = 0; i < list.count; ++i) {
        *index = CodeIndexList_Get(list, i);
        if (ReachesUnmatched(*index))
            return true;
    }
    return false;
}

} // namespace

void GameData_LoadCompiledCode()
{
    // Any earlier descriptor is released first, since the pointer to it is about to be replaced.
    GameData_FreeCompiledCode();
    if (!GameLoadHooks.fillCompiledCode)
        return;
    Descriptor = static_cast<CompiledCodeDescriptor*>(MEM_ALLOC_CLEAR(sizeof(CompiledCodeDescriptor)));
    GameLoadHooks.fillCompiledCode(Descriptor);
    CompiledCode_Install(Descriptor);
}

void GameData_FreeCompiledCode()
{
    // Uninstalled before it is freed, so no one is left with a dangling pointer, and only if it is
    // still the installed one.
    if (Descriptor && CompiledCode_Loaded() == Descriptor)
        CompiledCode_Install(nullptr);
    MEM_FREE(Descriptor);
    Descriptor = nullptr;
}

// Runs before the chunk walk, because the flags cleared here are set by CodeBinding_CheckCodeName
// and read after the walk.
void CodeBinding_PrepareSlots()
{
    const CompiledCodeDescriptor* code = CompiledCode_Loaded();
    Matched.assign(code && code->codeCount > 0 ? static_cast<size_t>(code->codeCount) : 0, false);
    // Code that declares no variables keeps the data file's: emptying the names
    // here would leave the global object without a slot.
    if (!code || (!code->variables && code->globalCount <= 0 && code->instanceCount <= 0))
        return;
    // The global count is taken from the compiled code only while no global object exists.
    if (!g_GlobalObject && code->globalCount > 0)
        VariableCounts.global = code->globalCount;
    if (code->instanceCount > 0)
        VariableCounts.instance = code->instanceCount;
    Code_Variable_Init(VariableCounts.global, VariableCounts.instance);
    CompiledVariableRef* const* refs = code->variables;
    if (!refs)
        return;
    // Both loops start at the head of the same null-terminated list, so refs[3] is defined with
    // slot 3 in each scope whose count exceeds 3.
    for (int32_t slot = 0; slot < VariableCounts.instance && refs[slot]; ++slot)
        Code_Variable_Define(refs[slot]->name, kScopeInstance, slot);
    // The global names were emptied above: appending them gives the same slots.
    for (int32_t slot = 0; slot < VariableCounts.global && refs[slot]; ++slot)
        Code_Variable_Define(refs[slot]->name, kScopeGlobal, slot);
    for (; *refs; ++refs) {
        // An id of -1 marks a reference not yet resolved; other ids are kept.
        if ((*refs)->id == -1)
            (*refs)->id = FindBuiltinVariable((*refs)->name);
    }
}

// Runs last in the load, when names can be resolved. Variable ids are all looked up again,
// replacing those set while preparing the slots. The function loop goes on after a failure, but
// only the first one is shown.
bool CodeBinding_BindReferences()
{
    const CompiledCodeDescriptor* code = CompiledCode_Loaded();
    if (!code)
        return true;
    for (CompiledVariableRef* const* ref = code->variables; ref && *ref; ++ref)
        (*ref)->id = Code_Variable_Resolve((*ref)->name);
    bool bound = true;
    for (CompiledFunctionRef* const* ref = code->functions; ref && *ref; ++ref) {
        int32_t index = -1;
        // Compiled calls index the built-in table unchecked: a script or extension
        // function that takes a built-in's name in a foreign data file must not bind.
        const bool found = Code_Function_Find((*ref)->name, &index);
        // With 2000 built-ins, indices 0 to 1999 bind, while 2000 is refused and stored as -1.
        if (found && (index < 0 || index >= Code_Function_Count())) {
            if (bound)
                CodeBinding_NameNotFound(kNotABuiltin, (*ref)->name);
            bound = false;
            index = -1;
        } else if (!found && bound) {
            CodeBinding_NameNotFound(kMissingFunction, (*ref)->name);
            bound = false;
        }
        (*ref)->index = index;
    }
    return bound;
}

ChunkStatus CodeBinding_CheckCodeName(uint32_t position, const char* dataName)
{
    const CompiledCodeDescriptor* code = CompiledCode_Loaded();
    // Positions past the compiled table have nothing to be compared with and pass. Raising a
    // negative count to 0 stops the cast from turning it into a huge limit.
    if (!code || !code->code || position >= static_cast<uint32_t>(std::max(code->codeCount, 0)))
        return ChunkStatus::Loaded;
    // A missing name is compared as an empty string, on either side.
    const char* compiled = code->code[position].name ? code->code[position].name : "";
    const char* data = dataName ? dataName : "";
    if (std::strcmp(compiled, data) == 0) {
        if (position < Matched.size())
            Matched[position] = true;
        return ChunkStatus::Loaded;
    }
    char message[kMessageSize];
    std::snprintf(message, sizeof message,
                  "Error on load\nCode entry %u of the data file is %.400s, but the compiled game has %.400s "
                  "there: the data file is not this game's\n",
                  position, data, compiled);
    ShowErrorMessage(message, true);
    return ChunkStatus::Fatal;
}

// Catches entries that are used by index but were never matched by name. If the compiled game has
// 50 entries and the data file matched the first 40, a script using entry 45 is refused, while one
// using entry 60 lies outside the compiled table and passes. Code units, scripts and the two code
// lists are checked in turn.
bool CodeBinding_CheckReachableCode()
{
    if (!CompiledCode_Loaded())
        return true;
    for (const CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        if (ReachesUnmatched(unit->index))
            return RefuseUnmatched(unit->index);
    }
    for (int32_t i = 0; i < Script_Number(); ++i) {
        const CScript* script = Script_Data(i);
        if (script && ReachesUnmatched(script->CodeIndex()))
            return RefuseUnmatched(script->CodeIndex());
    }
    int32_t index = -1;
    // The second list is searched only if the first has no hit, so the index still belongs to the
    // entry being reported.
    if (ListReachesUnmatched(GlobalInitCodeList, &index) || ListReachesUnmatched(GameEndCodeList, &index))
        return RefuseUnmatched(index);
    return true;
}

// The format must take exactly one string. CodeBinding_BindReferences ignores the returned status
// and tracks failure itself.
ChunkStatus CodeBinding_NameNotFound(const char* format, const char* name)
{
    char message[kMessageSize];
    std::snprintf(message, sizeof message, format, name ? name : "");
    ShowErrorMessage(message, true);
    return ChunkStatus::Fatal;
}
