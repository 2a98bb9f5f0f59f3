// The built-in variables of the running script's arguments, the special values,
// the event being run, the runner's error state and a few engine-wide numbers.
#include "ArgumentVariables.h"

#include "ArgGetters.h"
#include "BuiltinVariables.h"
#include "DoubleToInteger.h"
#include "GameHeader.h"
#include "RefArray.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptArguments.h"
#include "ScriptValue.h"
#include "VariableConventions.h"

#include <cstdint>
#include <limits>

namespace {

// A quiet NaN with the sign bit set.
constexpr uint64_t kNaNVariableBits = 0xFFF8000000000000ull;

// Scripts see integers as reals; the conversion is exact up to 2^53 in magnitude.
bool ReturnInteger(ScriptValue* out, int64_t number)
{
    Variable_ReturnNumber(out, static_cast<double>(number));
    return true;
}

bool ReturnPointer(ScriptValue* out, void* pointer)
{
    ScriptValue value;
    value.ptr = pointer;
    value.flags = 0;
    value.kind = VALUE_PTR;
    Variable_ReturnValue(out, &value);
    return true;
}

// Arguments.
bool GV_ArgumentRelative(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnInteger(out, Runner.actionRelative ? 1 : 0);
}

// The limit is the number of arguments passed, not the number of slots: with two arguments,
// indexes 0 and 1 are readable and index 2 raises the error.
bool GV_Argument(CInstance*, int32_t arrayIndex, ScriptValue* out)
{
    const VM_ArgumentState arguments = ScriptArguments_Current();
    if (arrayIndex >= 0 && arrayIndex < arguments.count) {
        Variable_ReturnValue(out, &arguments.values[arrayIndex]);
        return true;
    }
    ShowRuntimeError("illegal access of argument, argument is not provided to script", true);
    // The output is filled even after the error, so a caller that goes on finds a valid value in
    // it.
    ScriptValue undefined;
    SetUndefined(&undefined);
    Variable_ReturnValue(out, &undefined);
    return true;
}

// The whole slot is written; an index outside the sixteen slots writes slot 0.
bool SV_Argument(CInstance*, int32_t arrayIndex, ScriptValue* value)
{
    // With sixteen slots, index 3 stays 3 and index 20 becomes 0. The argument count plays no
    // part, so a slot past it can be written, yet reading it back through GV_Argument still raises
    // the error.
    const int32_t slot = Variable_ArrayLikeIndex(arrayIndex, kArgumentSlotCount);
    WriteIndexedValue(&ScriptArguments_Current().values[slot], value, kArrayNoIndex);
    return true;
}

// argumentN: undefined, without a message, past the argument count; the index
// reaches into an array passed as the argument.
template <int32_t N>
bool GV_ArgumentN(CInstance*, int32_t arrayIndex, ScriptValue* out)
{
    const VM_ArgumentState arguments = ScriptArguments_Current();
    // Argument N exists once more than N were passed: argument2 needs a count of at least 3. The
    // result of the indexed read is handed on as it is.
    if (arguments.count > N)
        return ReadIndexedValue(out, &arguments.values[N], arrayIndex);
    ScriptValue undefined;
    SetUndefined(&undefined);
    Variable_ReturnValue(out, &undefined);
    return true;
}

// Writes slot N whatever the argument count is and leaves the count alone, so a slot past the
// count still reads as undefined. N must stay below the number of slots, as nothing checks it
// here.
template <int32_t N>
bool SV_ArgumentN(CInstance*, int32_t arrayIndex, ScriptValue* value)
{
    WriteIndexedValue(&ScriptArguments_Current().values[N], value, arrayIndex);
    return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnInteger(out, ScriptArguments_Current().count);
}

// Special values.
bool GV_DebugMode(CInstance*, int32_t, ScriptValue* out)
{
    // Only bit 0 counts, and its sense is reversed: a field of 1 gives 0, while 0 or 2 gives 1.
    return ReturnInteger(out, (GameHeader.debuggerDisabled & 1) == 0 ? 1 : 0);
}

// Every bit of the pointer set: all eight bytes here.
bool GV_PointerInvalid(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnPointer(out, reinterpret_cast<void*>(~uintptr_t{0}));
}

bool GV_PointerNull(CInstance*, int32_t, ScriptValue* out) { return ReturnPointer(out, nullptr); }

bool GV_Undefined(CInstance*, int32_t, ScriptValue* out)
{
    ScriptValue undefined;
    SetUndefined(&undefined);
    Variable_ReturnValue(out, &undefined);
    return true;
}

bool GV_NaN(CInstance*, int32_t, ScriptValue* out)
{
    // Built from its bits because the language does not fix the sign of the NaN that
    // numeric_limits returns.
    Variable_ReturnNumber(out, DoubleFromBits(kNaNVariableBits));
    return true;
}

bool GV_Infinity(CInstance*, int32_t, ScriptValue* out)
{
    Variable_ReturnNumber(out, std::numeric_limits<double>::infinity());
    return true;
}

// The event being run.
bool GV_EventType(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, CurrentEvent.eventType); }
bool GV_EventNumber(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, CurrentEvent.eventSubtype); }
bool GV_EventObject(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, CurrentEvent.objectIndex); }
bool GV_EventAction(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, CurrentEvent.actionIndex); }

// A constant: no state stands behind this variable.
bool GV_SecureMode(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, 0); }

// Error state.
bool GV_ErrorOccurred(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnInteger(out, ErrorState.errorOccurred ? 1 : 0);
}

// Any kind is read by its number: only a number's payload is a double.
bool SV_ErrorOccurred(CInstance*, int32_t, ScriptValue* value)
{
    // The cut lies at 0.5: 0.4 and negative numbers clear the flag, 0.5 and 1 set it. A NaN fails
    // the comparison and clears it too.
    ErrorState.errorOccurred = Variable_Number(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(CInstance*, int32_t, ScriptValue* out)
{
    // Before any error text is set the holder is null, and scripts get an empty string, so the
    // variable reads as a string in both cases.
    if (!ErrorState.lastError) {
        Variable_ReturnString(out, "");
        return true;
    }
    ScriptValue text;
    // The local value borrows the reference that ErrorState holds and takes none of its own, so it
    // must not be released here.
    text.str = ErrorState.lastError;
    text.flags = 0;
    text.kind = VALUE_STRING;
    Variable_ReturnValue(out, &text);
    return true;
}

// A string is shared by reference; a value of any other kind carries no text
// and is ignored.
bool SV_ErrorLast(CInstance*, int32_t, ScriptValue* value)
{
    if (ValueKindOf(value) != VALUE_STRING)
        return true;
    RefString* holder = value->str;
    // The new reference is taken before the old one is dropped. When a script assigns error_last
    // to itself both are the same holder, and releasing first could free the text about to be
    // stored.
    if (holder)
        holder->IncRef();
    ReleaseRefString(ErrorState.lastError);
    // A string value without a holder stores null here, which GV_ErrorLast turns back into an
    // empty string.
    ErrorState.lastError = holder;
    return true;
}

bool GV_ApplicationSurface(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnInteger(out, Runner.applicationSurfaceId);
}

bool GV_FontTexturePageSize(CInstance*, int32_t, ScriptValue* out)
{
    return ReturnInteger(out, Runner.fontTexturePageSize);
}

bool SV_FontTexturePageSize(CInstance*, int32_t, ScriptValue* value)
{
    // The single value is passed as an argument array of length one, hence index 0.
    Runner.fontTexturePageSize = ArgAsInt32(value, 0);
    return true;
}

// The maps of the event being run.
bool GV_AsyncLoad(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, Runner.asyncLoadMap); }
// Like async_load, this hands out the handle as a number and not the map's content; a script
// passes it on to the map functions.
bool GV_EventData(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, Runner.eventDataMap); }

// Engine-wide numbers.
bool GV_DisplayAA(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, Runner.displayAACapability); }
bool GV_DeltaTime(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, Runner.deltaTime); }
// Constant 1, whatever the state of the runner.
bool GV_WebGLEnabled(CInstance*, int32_t, ScriptValue* out) { return ReturnInteger(out, 1); }

// A null third column gives the variable no setter. In each argumentN row the getter and the
// setter must carry the same N as the name, or a script would read one slot and write another.
constexpr BuiltinVariableRow kArgumentVariables[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
    {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
    {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
    {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
    {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
    {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
    {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
    {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
    {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
    {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
    {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
    {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
    {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
    {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
    {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
    {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"NaN", GV_NaN, nullptr},
    {"infinity", GV_Infinity, nullptr},
};

// Variables that scripts may write have a setter in the third column: the two error variables and
// the font page size. The others only report state kept elsewhere.
constexpr BuiltinVariableRow kEventContextVariables[] = {
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_EventAction, nullptr},
    {"secure_mode", GV_SecureMode, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
};

// Kept apart from the event context table because it has a registration function of its own, so
// the two groups can be added at different points.
constexpr BuiltinVariableRow kEventDataVariables[] = {
    {"async_load", GV_AsyncLoad, nullptr},
    {"event_data", GV_EventData, nullptr},
};

constexpr BuiltinVariableRow kEngineVariables[] = {
    {"display_aa", GV_DisplayAA, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_WebGLEnabled, nullptr},
};

} // namespace

// Entry i reads argument i, so code that knows the number can call the getter without a lookup by
// name. The order must therefore stay numeric. If kArgumentVariableCount grew without new entries
// here, the rest would be null pointers.
const BuiltinVariableAccessor ArgumentVariable_Getters[kArgumentVariableCount] = {
    GV_ArgumentN<0>,  GV_ArgumentN<1>,  GV_ArgumentN<2>,  GV_ArgumentN<3>,  GV_ArgumentN<4>,  GV_ArgumentN<5>,
    GV_ArgumentN<6>,  GV_ArgumentN<7>,  GV_ArgumentN<8>,  GV_ArgumentN<9>,  GV_ArgumentN<10>, GV_ArgumentN<11>,
    GV_ArgumentN<12>, GV_ArgumentN<13>, GV_ArgumentN<14>, GV_ArgumentN<15>,
};

void ArgumentVariables_RegisterArguments()
{
    // The array is passed without a count or an end marker, so a row added to the table is
    // registered with no other change here.
    AddBuiltinVariableRows(kArgumentVariables);
}

void ArgumentVariables_RegisterEventContext()
{
    AddBuiltinVariableRows(kEventContextVariables);
}

void ArgumentVariables_RegisterEventData()
{
    AddBuiltinVariableRows(kEventDataVariables);
}

void ArgumentVariables_RegisterEngine()
{
    // Every value in this group is read-only, as none of its rows has a setter.
    AddBuiltinVariableRows(kEngineVariables);
}
