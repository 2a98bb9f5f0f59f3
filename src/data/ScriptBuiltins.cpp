// The script_* built-ins, and script_execute: the one place where a script index
// held in a variable becomes a call, with the arguments given at run time.
#include "ArgGetters.h"
#include "CScript.h"
#include "GameHeader.h"
#include "InterfaceHooks.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "ResourceBuiltins.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "ScriptRegistry.h"
#include "ScriptValue.h"

namespace {

// Answers questions about scripts by index and runs a script chosen at run time;
// Resource_RegisterScripts registers the table of rows that names these functions. The query
// functions pass their one argument to the script registry and return its answer. F_ScriptExecute
// copies its arguments into local slots, runs Script_Perform on them and only then writes the
// caller's result.
void F_ScriptExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnTruth(result, Script_Exists(ArgAsInt32(args, 0)));
}

void F_ScriptGetName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Script_Name(ArgAsInt32(args, 0)));
}

void F_ScriptGetText(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CScript* script = Script_Data(ArgAsInt32(args, 0));
    if (!script) {
        Resource_ReturnText(result, nullptr);
        return;
    }
    // GetText hands over a block that must be freed here, after the result has been made from it.
    char* text = script->GetText();
    Resource_ReturnText(result, text);
    MEM_FREE(text);
}

bool IsMethodValue(const ScriptValue& value)
{
    return ValueKindOf(&value) == VALUE_OBJECT && value.obj && Value_IsCallableObject(value.obj);
}

// Leaves the value undefined, so releasing it again frees nothing twice.
void ReleaseValue(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

void F_ScriptExecute(ScriptValue* result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args)
{
    ScriptValue locals[kArgumentSlotCount];
    ScriptValue localResult;
    for (ScriptValue& local : locals)
        SetUndefined(&local);
    SetUndefined(&localResult);

    // Collector games may pass a method in place of a script index.
    if (GameHeader.collectorEnabled && argc >= 1 && IsMethodValue(args[0])) {
        if (InterfaceHooks.callMethod)
            InterfaceHooks.callMethod(args[0].obj, self, result, argc - 1, args + 1);
        return;
    }
    const int32_t index = argc >= 1 ? ArgAsInt32(args, 0) : -1;
    if (!Script_Exists(index)) {
        ReportResourceError("Trying to execute non-existing script.");
        return;
    }
    // Past the sixteenth argument of the call, arguments are dropped.
    const int32_t m = argc > kArgumentSlotCount ? kArgumentSlotCount : argc;
    // Argument 0 is the script index, so args[1] goes to locals[0] and a call with 3 arguments
    // passes 2. Copies are needed because Script_Perform consumes what it is given.
    for (int32_t i = 1; i < m; ++i)
        CopyValue(&locals[i - 1], &args[i]);

    // Cleared so that the flag tells about this call alone; an error raised earlier is merged back
    // in afterwards.
    const bool raisedBefore = ErrorState.errorRaised;
    ErrorState.errorRaised = false;
    Script_Perform(index, self, other, m - 1, &localResult, locals);
    if (ErrorState.errorsCaught && ErrorState.errorRaised && ErrorState.lastError && ErrorState.lastError->text)
        ReportResourceError(ErrorState.lastError->text);
    ErrorState.errorRaised = ErrorState.errorRaised || raisedBefore;

    ReleaseValue(result);
    CopyValue(result, &localResult);
    ReleaseValue(&localResult);
    // Arguments that Script_Perform consumed are undefined by now; if it returned early without
    // running, the copies are still here to release.
    for (ScriptValue& local : locals)
        ReleaseValue(&local);
}

constexpr ResourceBuiltinRow kScriptRows[] = {
    {"script_exists", F_ScriptExists, 1, RowFormat::Always},
    {"script_get_name", F_ScriptGetName, 1, RowFormat::Always},
    {"script_get_text", F_ScriptGetText, 1, RowFormat::Always},
    {"script_execute", F_ScriptExecute, -1, RowFormat::Always},
};

} // namespace

void Resource_RegisterScripts()
{
    RegisterResourceRows(kScriptRows);
}
