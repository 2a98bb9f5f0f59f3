// The script registry and Script_Perform.
#include "ScriptRegistry.h"

#include "AssetLookup.h"
#include "CCode.h"
#include "CInstance.h"
#include "CScript.h"
#include "CodeTable.h"
#include "CompiledCode.h"
#include "GameData.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "InterfaceHooks.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RefString.h"
#include "ResourceList.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "ScriptValue.h"
#include "VMBuffer.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps the scripts by index with their names, loads them from a chunk and runs them. Script_Load
// fills the list; Script_Prepare compiles the scripts, runs the global init code and, in collector
// games, the top-level scripts. Script_Perform is the path of a call: it chooses interpreted or
// compiled code, gives the arguments at least sixteen slots and releases them afterwards. Error
// texts pass through the shared ErrorState.
ResourceList<CScript> g_scripts;

// The scripts are deleted before the arrays, which hold the registry's pointers to them.
void FreeAll()
{
    for (int32_t i = 0; i < g_scripts.count; ++i)
        CScript_Delete(g_scripts.items[i]);
    g_scripts.FreeNames();
    g_scripts.FreeArrays();
}

// Never null, so it can go straight to a %s.
const char* LastErrorText()
{
    return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
}

// The global object stands in for self and other: compiled code reaches both
// only through the object base.
CInstance* GlobalSelf()
{
    return reinterpret_cast<CInstance*>(g_GlobalObject);
}

// Several codes can share one bytecode block; the one starting at offset 0 counts as the block's
// top level.
bool IsTopLevel(const CCode* code)
{
    return code && code->startOffset == 0;
}

// Each value ends undefined, so a later release of the same array does nothing. A null array is
// fine with count 0.
void ReleaseArguments(ScriptValue* arguments, int32_t count)
{
    MemoryManager::Lock();
    for (int32_t i = 0; i < count; ++i) {
        if (IsReleasingKind(arguments[i].kind))
            FreeValuePayload(&arguments[i]);
        SetUndefined(&arguments[i]);
    }
    MemoryManager_Unlock();
}

// Hands count values over to the slots (the rest start undefined) and leaves the
// originals undefined.
void MoveIntoSlots(ScriptValue* arguments, int32_t count, ScriptValue (&slots)[kArgumentSlotCount])
{
    for (int32_t i = 0; i < kArgumentSlotCount; ++i) {
        SetUndefined(&slots[i]);
        if (i < count) {
            slots[i] = arguments[i];
            SetUndefined(&arguments[i]);
        }
    }
}

// Compiled code takes an array of pointers to the values, built for this one call; the values stay
// where Script_Perform put them. The answer is always true, so a compiled script reports no
// failure this way.
bool CallCompiled(const CScript* script, CInstance* self, CInstance* other, int32_t count, ScriptValue* result,
                  ScriptValue* arguments)
{
    ScriptValue** pointers = static_cast<ScriptValue**>(MEM_ALLOC(sizeof(ScriptValue*) * (count > 0 ? count : 1)));
    for (int32_t i = 0; i < count; ++i)
        pointers[i] = &arguments[i];
    script->CompiledEntry()->script(self, other, result, count, pointers);
    MEM_FREE(pointers);
    return true;
}

bool RunInterpreted(const CScript* script, CInstance* self, CInstance* other, ScriptValue* result,
                    ScriptValue* arguments)
{
    if (Code_Execute(self, other, script->GetCode(), result, arguments))
        return true;
    char text[1024] = {};
    // The old error text is copied into the buffer before its string is released below. The
    // script's name goes in front, and text beyond 1023 characters is cut off.
    std::snprintf(text, sizeof text, "In script %s:\n%s", script->Name() ? script->Name() : "", LastErrorText());
    RefString* message = new RefString(text);
    ReleaseRefString(ErrorState.lastError);
    ErrorState.lastError = message;
    return false;
}

// Each unit gets a temporary CCode that lives for its run only, with the global object as self and
// other. The results are released unused.
void RunGlobalInitCode()
{
    CInstance* global = GlobalSelf();
    for (uint32_t i = 0; i < GlobalInitCodeList.count; ++i) {
        CCode* unit = new CCode(CodeIndexList_Get(GlobalInitCodeList, i), 0);
        ScriptValue scratch;
        SetUndefined(&scratch);
        Code_Execute(global, global, unit, &scratch, nullptr);
        if (IsReleasingKind(scratch.kind))
            FreeValuePayload(&scratch);
        delete unit;
    }
}

// The script whose top-level code holds a code's; compiled code is named
// "kzl_Script_" and the script's name.
const char* DefiningScriptName(const char* codeName)
{
    constexpr const char* kPrefix = "kzl_Script_";
    const size_t prefix = std::strlen(kPrefix);
    // "kzl_Script_foo" is looked up as "foo"; a name without the prefix is looked up unchanged.
    const char* name = codeName && std::strncmp(codeName, kPrefix, prefix) == 0 ? codeName + prefix : codeName;
    const CScript* script = Script_FindDefining(name);
    return script ? script->Name() : nullptr;
}

} // namespace

void Script_Init()
{
    FreeAll();
    AssetLookup_SetFinder(AssetKind::Script, &Script_Find);
    Script_ServeInterface();
}

// Separate from Script_Init, so the hooks can be set again without emptying the registry.
void Script_ServeInterface()
{
    InterfaceHooks.findScript = &Script_Find;
    InterfaceHooks.definingScriptName = &DefiningScriptName;
}

ChunkStatus Script_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "script", &count))
        return ChunkStatus::Corrupt;
    // Done only after the count has been read, so a corrupt list header leaves the scripts already
    // held in place.
    FreeAll();
    g_scripts.SetCapacity(static_cast<int32_t>(count));
    g_scripts.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // An offset of 0 leaves its slot without a script, and later scripts keep their indices.
        // Code that walks the items must therefore expect null.
        if (record == 0)
            continue;
        RecordReader r(body.Image(), record);
        const char* name = r.Text(ScriptLayout::kNameWord);
        const int32_t codeIndex = r.Word(ScriptLayout::kCodeWord);
        if (!r.Ok() || !Resource_Charge(sizeof(CScript), name))
            return Resource_RecordFailed(body, "script", i);
        auto* script = new CScript(nullptr);
        script->LoadFromChunk(name, codeIndex);
        g_scripts.items[i] = script;
        g_scripts.names[i] = Resource_CopyName(name);
    }
    return ChunkStatus::Loaded;
}

CScript* Script_Data(int32_t index)
{
    return g_scripts.Data(index);
}

bool Script_Exists(int32_t index)
{
    return g_scripts.Exists(index);
}

const char* Script_Name(int32_t index)
{
    return g_scripts.Name(index);
}

int32_t Script_Number()
{
    return g_scripts.count;
}

int32_t Script_CountUsed()
{
    return g_scripts.CountUsed();
}

int32_t Script_Find(const char* name)
{
    return g_scripts.FindLast(name);
}

// Takes the named script's code and looks for the script whose code starts at offset 0 of the same
// bytecode. The search runs from the end, so the highest matching index wins. A script without
// code gives null.
CScript* Script_FindDefining(const char* name)
{
    const CScript* named = Script_Data(Script_Find(name));
    const CCode* code = named ? named->GetCode() : nullptr;
    if (!code)
        return nullptr;
    for (int32_t i = g_scripts.count - 1; i >= 0; --i) {
        CScript* script = g_scripts.items[i];
        const CCode* candidate = script ? script->GetCode() : nullptr;
        if (IsTopLevel(candidate) && candidate->bytecode == code->bytecode)
            return script;
    }
    return nullptr;
}

// The arguments must be the caller's to give away. The early false returns leave them untouched;
// every other path releases them and leaves them undefined, even when the script fails.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t count, ScriptValue* result,
                    ScriptValue* arguments)
{
    const CScript* script = Script_Data(index);
    if (!script)
        return false;
    const CCode* code = script->GetCode();
    // Nothing to run still counts as run, so the arguments are consumed here too.
    if (code && (code->compiledEntry || !code->bytecode || code->bytecode->size == 0)) {
        ReleaseArguments(arguments, count);
        return true;
    }
    // A compiled script that the prepare step did not bind has nothing to call.
    if (!code && !(script->CompiledEntry() && script->CompiledEntry()->script))
        return false;
    // The argument variables may write any of the first sixteen slots: a shorter
    // array is moved into that many for the call.
    ScriptValue slots[kArgumentSlotCount];
    ScriptValue* values = arguments;
    int32_t held = count;
    // With 3 arguments the values move into slots 0 to 2 and all sixteen slots are released
    // afterwards, including those the script wrote itself. An array of sixteen or more is used in
    // place, and its own count is released.
    if (count < kArgumentSlotCount) {
        MoveIntoSlots(arguments, count, slots);
        values = slots;
        held = kArgumentSlotCount;
    }
    bool done = false;
    {
        // Given the real argument count, not the number of slots. The inner block ends this scope
        // before the values it refers to are released.
        const ScriptArgumentScope scope(values, count);
        done = code ? RunInterpreted(script, self, other, result, values)
                    : CallCompiled(script, self, other, count, result, values);
    }
    ReleaseArguments(values, held);
    return done;
}

bool Script_Prepare()
{
    for (int32_t i = 0; i < g_scripts.count; ++i) {
        CScript* script = g_scripts.items[i];
        // The first script that fails to compile stops the preparation before any game code has
        // run.
        if (script && !script->Compile()) {
            char text[1024] = {};
            std::snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s", Script_Name(i), LastErrorText());
            ShowErrorMessage(text, true);
            return false;
        }
    }
    // Comes after the loop, since init code may call scripts and those must be compiled by then.
    RunGlobalInitCode();
    if (!GameHeader.collectorEnabled)
        return true;
    CInstance* global = GlobalSelf();
    for (int32_t i = 0; i < g_scripts.count; ++i) {
        const CScript* script = g_scripts.items[i];
        // Only code at offset 0 is run here; scripts that start further into a shared block are
        // skipped.
        if (!script || !IsTopLevel(script->GetCode()))
            continue;
        ScriptValue scratch;
        SetUndefined(&scratch);
        // Null arguments are fine with count 0: nothing is read from them, and code that runs gets
        // sixteen undefined slots.
        Script_Perform(i, global, global, 0, &scratch, nullptr);
        if (IsReleasingKind(scratch.kind))
            FreeValuePayload(&scratch);
    }
    return true;
}

void Script_Free()
{
    FreeAll();
}
