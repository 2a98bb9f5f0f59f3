// Type tests and conversions: which kind a value holds, and the value as a
// number, boolean, 64-bit integer or pointer.
#include "LibBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "RuntimeError.h"
#include "ValueConvert.h"

#include <cmath>

namespace {

// The kind tests compare the whole kind word, marks included.
template <uint32_t Kind>
void F_IsKind(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // One body serves all the kind tests, with the wanted kind fixed at compile time for each
    // table row.
    ReturnReal(result, args[0].kind == Kind ? 1.0 : 0.0);
}

// A value that cannot be read as a number reads as 0 and raises nothing.
double QuietReal(const ScriptValue* args)
{
    // The scope object must live until ArgAsReal has returned, so the call stays inside the return
    // statement, before the destructor runs.
    ErrorCatchScope caught;
    return ArgAsReal(args, 0);
}

// A value that cannot be read as a number answers 0, since QuietReal turns it into 0, which is not
// a NaN.
void F_IsNaN(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, std::isnan(QuietReal(args)) ? 1.0 : 0.0);
}

void F_IsInfinity(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, std::isinf(QuietReal(args)) ? 1.0 : 0.0);
}

void F_Typeof(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnString(result, ValueKindName(&args[0]));
}

// A number is taken from its field directly. Other kinds go through ValueToReal with no catching
// scope, unlike the two tests above.
void F_Real(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnReal(result, ValueKindOf(&args[0]) == VALUE_NUMBER ? args[0].real : ValueToReal(&args[0]));
}

void F_Bool(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnBool(result, ValueToBool(&args[0]));
}

void F_Int64(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnInt64(result, ValueToInt64(&args[0]));
}

// Fills the three fields of the result by hand: the converted address, cleared flags and the
// pointer kind.
void F_Ptr(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    result->ptr = reinterpret_cast<void*>(ValueToPointer(&args[0]));
    result->flags = 0;
    result->kind = VALUE_PTR;
}

// Each is_ row instantiates F_IsKind for one kind, so a new kind test needs only a row. As in the
// other tables, the last column covers the args each handler reads.
const BuiltinTableRow kTypeBuiltins[] = {
    {"is_real", F_IsKind<VALUE_NUMBER>, 1},
    {"is_string", F_IsKind<VALUE_STRING>, 1},
    {"is_array", F_IsKind<VALUE_ARRAY>, 1},
    {"is_ptr", F_IsKind<VALUE_PTR>, 1},
    {"is_vec3", F_IsKind<VALUE_VEC3>, 1},
    {"is_undefined", F_IsKind<VALUE_UNDEFINED>, 1},
    {"is_int32", F_IsKind<VALUE_INT32>, 1},
    {"is_vec4", F_IsKind<VALUE_VEC4>, 1},
    {"is_matrix", F_IsKind<VALUE_VEC44>, 1},
    {"is_int64", F_IsKind<VALUE_INT64>, 1},
    {"is_bool", F_IsKind<VALUE_BOOL>, 1},
    {"is_nan", F_IsNaN, 1},
    {"is_infinity", F_IsInfinity, 1},
    {"typeof", F_Typeof, 1},
    {"real", F_Real, 1},
    {"bool", F_Bool, 1},
    {"int64", F_Int64, 1},
    {"ptr", F_Ptr, 1},
};

} // namespace

void RegisterTypeBuiltins()
{
    RegisterBuiltinTable(kTypeBuiltins);
}
