// The helpers of the compiled game.
#include "Kzl.h"

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "MathEpsilon.h"
#include "ObjectAlloc.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ValueConvert.h"
#include "ValueOperators.h"
#include "VariableAccess.h"

#include <cmath>
#include <vector>

namespace kzl {

// Gives the compiled events and scripts their access to the runtime. A built-in call gathers its
// arguments into an array, empties the result cell, finds the table index and passes everything to
// CallBuiltinByIndex. Game variables are reached directly by slot, while built-in variables go
// through ids that are read from a patched table at each access. Cells own their payloads, so the
// helpers release the old content before they write new content. Indices resolved by name are
// cached and have to be reset when a new table is loaded.
StackTraceFrame* StackHead = nullptr;

// The cell is made undefined first, so that it holds a valid value before the string is built in
// it.
Temp::Temp(const char* text)
{
    SetUndefined(&m_value);
    MakeStringValue(&m_value, text);
}

// Becoming undefined after the release matters, because the destructor frees the payload again.
void Temp::Clear()
{
    FreeValuePayload(&m_value);
    SetUndefined(&m_value);
}

ScriptValue* Call(CInstance* self, CInstance* other, ScriptValue* result, Fn fn,
                  std::initializer_list<ScriptValue*> arguments)
{
    // Holds 16 pointers, which is the most arguments a caller may pass.
    ScriptValue* list[16];
    int32_t count = 0;
    for (ScriptValue* argument : arguments)
        list[count++] = argument;
    // The result cell must already hold a valid value, since its payload is freed here. It must
    // not be one of the arguments either, or that argument would be emptied before the call.
    FreeValuePayload(result);
    SetUndefined(result);
    // The load fails when a name is not found; only a test scene runs with gaps.
    if (FunctionRefs[fn].index < 0) {
        RaiseRuntimeError("%s is not a built-in of this runner", FunctionRefs[fn].name);
        return result;
    }
    return CallBuiltinByIndex(self, other, result, count, FunctionRefs[fn].index, list);
}

// Built from the same list as the Direct enum, so an enum value is also the index of its name.
const char* const DirectNames[kDirectCount] = {
#define KZL_DIRECT_NAME(name) #name,
    SPRINDLE_DIRECT_FUNCTIONS(KZL_DIRECT_NAME)
#undef KZL_DIRECT_NAME
};

namespace {

// -2 until looked up, -1 when the table has no such built-in.
int32_t DirectIndex[kDirectCount];
// The static array starts out as zeros, and 0 would pass for a resolved index. This flag makes the
// first lookup fill it with -2.
bool DirectReset = false;

int32_t ResolveDirect(Direct fn)
{
    if (!DirectReset)
        ResetDirect();
    if (DirectIndex[fn] == -2) {
        int32_t id = -1;
        // An id at or above kCallableScriptBase lies outside the built-in table and is treated as
        // not found.
        if (!Code_Function_Find(DirectNames[fn], &id) || id >= kCallableScriptBase)
            id = -1;
        // A failed search is stored too, so the name is not looked up again until the next reset.
        DirectIndex[fn] = id;
    }
    return DirectIndex[fn];
}

} // namespace

void ResetDirect()
{
    for (int32_t& index : DirectIndex)
        index = -2;
    DirectReset = true;
}

ScriptValue* CallDirect(CInstance* self, CInstance* other, ScriptValue* result, Direct fn,
                        std::initializer_list<ScriptValue*> arguments)
{
    ScriptValue* list[16];
    int32_t count = 0;
    for (ScriptValue* argument : arguments)
        list[count++] = argument;
    FreeValuePayload(result);
    SetUndefined(result);
    // The result is already undefined by now, so a failed lookup leaves no old value in it.
    const int32_t index = ResolveDirect(fn);
    if (index < 0) {
        RaiseRuntimeError("%s is not a built-in of this runner", DirectNames[fn]);
        return result;
    }
    return CallBuiltinByIndex(self, other, result, count, index, list);
}

void Do(CInstance* self, CInstance* other, Fn fn, std::initializer_list<ScriptValue*> arguments)
{
    Temp ignored;
    Call(self, other, ignored.get(), fn, arguments);
}

void DoDirect(CInstance* self, CInstance* other, Direct fn, std::initializer_list<ScriptValue*> arguments)
{
    Temp ignored;
    CallDirect(self, other, ignored.get(), fn, arguments);
}

double CallReal(CInstance* self, CInstance* other, Fn fn, std::initializer_list<ScriptValue*> arguments)
{
    // Owns the returned value, so a string result is released once it has been converted.
    Temp result;
    Call(self, other, result.get(), fn, arguments);
    return Real(result.get());
}

bool CallTruth(CInstance* self, CInstance* other, Fn fn, std::initializer_list<ScriptValue*> arguments)
{
    Temp result;
    Call(self, other, result.get(), fn, arguments);
    return Truth(result.get());
}

double DirectReal(CInstance* self, CInstance* other, Direct fn, std::initializer_list<ScriptValue*> arguments)
{
    Temp result;
    CallDirect(self, other, result.get(), fn, arguments);
    return Real(result.get());
}

ScriptValue* Global(GameVar id)
{
    return g_GlobalObject->GetSlot(id);
}

void Assign(ScriptValue* cell, const ScriptValue* value)
{
    AssignValue(cell, value);
}

void AssignReal(ScriptValue* cell, double real)
{
    // SetReal would overwrite a string held in the cell without releasing it.
    FreeValuePayload(cell);
    SetReal(cell, real);
}

namespace {

int32_t BuiltinId(BuiltinVar variable)
{
    // Built-in entries follow the 55 game variables: x is at position 4, so its id is read from
    // entry 59.
    return VariableRefs[int32_t{kGameVariableCount} + int32_t{variable}].id;
}

} // namespace

void Get(CInstance* instance, BuiltinVar variable, ScriptValue* out, int32_t arrayIndex)
{
    GetVariableDirect(instance, BuiltinId(variable), arrayIndex, out);
}

void Set(CInstance* instance, BuiltinVar variable, const ScriptValue* value, int32_t arrayIndex)
{
    SetVariableDirect(instance, BuiltinId(variable), arrayIndex, value);
}

double GetReal(CInstance* instance, BuiltinVar variable, int32_t arrayIndex)
{
    Temp value;
    Get(instance, variable, value.get(), arrayIndex);
    return Real(value.get());
}

void SetRealVar(CInstance* instance, BuiltinVar variable, double real, int32_t arrayIndex)
{
    Num value(real);
    Set(instance, variable, value.get(), arrayIndex);
}

void GetOf(int32_t target, BuiltinVar variable, ScriptValue* out)
{
    GetVariableChecked(target, BuiltinId(variable), kNoArrayIndex, out);
}

ScriptValue* Argument(int32_t argumentCount, ScriptValue** arguments, int32_t i)
{
    // Only the upper end is tested, so i must not be negative. With two arguments, index 2 raises
    // the error.
    if (i >= argumentCount) {
        RaiseRuntimeError("referencing argument index out of range %d", i);
        return nullptr;
    }
    return arguments[i];
}

bool Less(const ScriptValue* a, const ScriptValue* b)
{
    return CompareValues(a, b, g_MathEpsilon, true) < 0;
}

bool Greater(const ScriptValue* a, const ScriptValue* b)
{
    return CompareValues(a, b, g_MathEpsilon, true) > 0;
}

bool Equal(const ScriptValue* a, const ScriptValue* b)
{
    // Passes false as the last argument, where the two ordering tests pass true.
    return CompareValues(a, b, g_MathEpsilon, false) == 0;
}

bool Truth(const ScriptValue* value)
{
    return ValueToBool(value);
}

double Real(const ScriptValue* value)
{
    // A plain number is read straight from the cell; other kinds go through the conversion.
    return ValueKindOf(value) == VALUE_NUMBER ? value->real : ValueToReal(value);
}

double Whole(const ScriptValue* value)
{
    const double real = Real(value);
    // NaN is the one value unequal to itself, and it becomes 0. Negatives are floored by
    // magnitude: -2.7 gives -2, where a plain floor would give -3.
    return real != real ? 0.0 : (real < 0 ? -std::floor(-real) : std::floor(real));
}

const char* const kSaveName = "SprinSave.sav";

void SaveFolder(CInstance* self, ScriptValue* out)
{
    Temp directory;
    Get(self, b_working_directory, directory.get());
    // The trailing separator lets a file name be appended directly.
    Temp saves("Saves\\");
    FreeValuePayload(out);
    SetUndefined(out);
    AddValues(out, directory.get(), saves.get());
}

void Increment(ScriptValue* value)
{
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
    // A boolean keeps its value in the same field as a number and keeps its kind, so true becomes
    // 2.
    case VALUE_BOOL:
        value->real += 1.0;
        break;
    case VALUE_INT32:
        // Adding as unsigned makes the largest value wrap, from 2147483647 to -2147483648, without
        // signed overflow.
        value->v32 = static_cast<int32_t>(static_cast<uint32_t>(value->v32) + 1u);
        break;
    case VALUE_INT64:
        value->v64 = static_cast<int64_t>(static_cast<uint64_t>(value->v64) + 1u);
        break;
    case VALUE_STRING: {
        // Converted before the release, because the text is gone afterwards. The cell then holds a
        // number, so "41" becomes 42.
        const double real = ValueToReal(value) + 1.0;
        FreeValuePayload(value);
        SetReal(value, real);
        break;
    }
    default: {
        // Serves as the right-hand operand for the error report; the value itself is not
        // incremented.
        ScriptValue one;
        SetReal(&one, 1.0);
        BinaryOpTypeError("++", value, &one);
        break;
    }
    }
}

} // namespace kzl
