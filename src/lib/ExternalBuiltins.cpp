// The native-library family of the misc group: external_define and its fixed
// forms declare a function of a library in the game's folder, external_call and
// its fixed forms call it by the index the definition gave, external_free
// releases a library. The checks and messages here are the script's; loading
// and calling are the data folder's (DllFunctions).
#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "DllFunctions.h"
#include "LibBuiltins.h"
#include "MiscBuiltins.h"
#include "RuntimeError.h"

#include <string>

namespace {

// Turns script arguments into calls on the DLL layer. Both kinds of definition, the
// variable-length one and the fixed templates, reduce their arguments to an array of kinds and a
// result kind, then meet in DefineOrReport, which hands back an index. The script keeps that index
// and passes it first in a later call, whose remaining arguments go on untouched. No state is held
// here: the index and the library name are the only links between define, call and free.
constexpr int32_t kDefineFixedArguments = 5;
constexpr int32_t kStringType = 1;

// The result is stored before the failure is reported, so the script's value is -1 when the
// definition fails.
void DefineOrReport(ScriptValue* result, const ScriptValue* args, int32_t count, const int32_t* kinds,
                    int32_t resultKind, int32_t callType)
{
    const std::string library = ArgAsString(args, 0);
    const std::string function = ArgAsString(args, 1);
    const int32_t index = DLL_Define(library.c_str(), function.c_str(), callType, count, kinds, resultKind);
    SetReal(result, index);
    if (index == -1)
        ShowRuntimeError("Error defining an external function.", false);
}

// Only type code 1 means a string; every other code counts as a number.
int32_t KindOf(const ScriptValue* args, int32_t i)
{
    return ArgAsInt32(args, i) == kStringType ? kDllKindString : kDllKindNumber;
}

// external_define(library, name, calltype, restype, argcount, argtype1 .. argtypeN)
void F_ExternalDefine(ScriptValue* result, CInstance*, CInstance*, int32_t argumentCount, ScriptValue* args)
{
    // Set first, so each early return below leaves -1, the same value a failed definition gives.
    ReturnReal(result, -1.0);
    // The declared count sits in args[4], so it is read only when five arguments are present.
    const int32_t count = argumentCount >= kDefineFixedArguments ? ArgAsInt32(args, 4) : -1;
    // The declared count must equal the types that follow: 7 arguments with args[4] = 2 pass,
    // since 7 - 5 = 2. Passing also proves count is not negative.
    if (argumentCount < kDefineFixedArguments || argumentCount - kDefineFixedArguments != count) {
        ShowRuntimeError("Wrong number of arguments to external_define()", false);
        return;
    }
    // Must come before the loop that fills kinds, which has room for kDllArgumentLimit entries.
    if (count > kDllArgumentLimit) {
        ShowRuntimeError("DLL functions can have at most 16 arguments", false);
        return;
    }
    int32_t kinds[kDllArgumentLimit] = {};
    for (int32_t i = 0; i < count; ++i)
        kinds[i] = KindOf(args, kDefineFixedArguments + i);
    // Runs only above the mixed limit. It tests the raw code, so any nonzero type is refused, even
    // one KindOf would treat as a number.
    for (int32_t i = 0; count > kDllMixedArgumentLimit && i < count; ++i) {
        if (ArgAsInt32(args, kDefineFixedArguments + i) != 0) {
            ShowRuntimeError("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
    }
    DefineOrReport(result, args, count, kinds, KindOf(args, 3), ArgAsInt32(args, 2));
}

// external_defineN(library, name, argtype1 .. argtypeN, restype) for N up to 4.
template <int32_t N>
void F_ExternalDefineTyped(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    int32_t kinds[kDllMixedArgumentLimit] = {};
    // Types start after library and name, and the result type follows them: for N = 2, args[2] and
    // args[3] are types and args[4] the result.
    for (int32_t i = 0; i < N; ++i)
        kinds[i] = KindOf(args, 2 + i);
    DefineOrReport(result, args, N, kinds, KindOf(args, 2 + N), 0);
}

// external_defineN(library, name, restype) for N from 5: all arguments are numbers.
template <int32_t N>
void F_ExternalDefineNumbers(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t kinds[kDllArgumentLimit] = {};
    // With no argument types passed, the result type is always args[2], whatever N is.
    DefineOrReport(result, args, N, kinds, KindOf(args, 2), 0);
}

void F_ExternalCall(ScriptValue* result, CInstance*, CInstance*, int32_t argumentCount, ScriptValue* args)
{
    const int32_t index = argumentCount > 0 ? ArgAsInt32(args, 0) : -1;
    // Stops a call made with the -1 of a failed definition; result is left unwritten.
    if (index < 0)
        return;
    int32_t count = argumentCount - 1;
    // Extra arguments are dropped, not reported.
    if (count > kDllArgumentLimit)
        count = kDllArgumentLimit;
    DLL_Call(index, count, args + 1, result);
}

template <int32_t N>
void F_ExternalCallFixed(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    DLL_Call(ArgAsInt32(args, 0), N, args + 1, result);
}

void F_ExternalFree(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    DLL_Free(ArgAsString(args, 0));
}

// The number is the argument count, -1 for the two functions that check it themselves. The fixed
// forms index args unchecked, so it must match N: external_call3 takes 4, the index and three
// values.
const BuiltinTableRow kExternalRows[] = {
    {"external_define", F_ExternalDefine, -1},
    {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},
    {"external_define0", F_ExternalDefineTyped<0>, 3},
    {"external_call0", F_ExternalCallFixed<0>, 1},
    {"external_define1", F_ExternalDefineTyped<1>, 4},
    {"external_call1", F_ExternalCallFixed<1>, 2},
    {"external_define2", F_ExternalDefineTyped<2>, 5},
    {"external_call2", F_ExternalCallFixed<2>, 3},
    {"external_define3", F_ExternalDefineTyped<3>, 6},
    {"external_call3", F_ExternalCallFixed<3>, 4},
    {"external_define4", F_ExternalDefineTyped<4>, 7},
    {"external_call4", F_ExternalCallFixed<4>, 5},
    {"external_define5", F_ExternalDefineNumbers<5>, 3},
    {"external_call5", F_ExternalCallFixed<5>, 6},
    {"external_define6", F_ExternalDefineNumbers<6>, 3},
    {"external_call6", F_ExternalCallFixed<6>, 7},
    {"external_define7", F_ExternalDefineNumbers<7>, 3},
    {"external_call7", F_ExternalCallFixed<7>, 8},
    {"external_define8", F_ExternalDefineNumbers<8>, 3},
    {"external_call8", F_ExternalCallFixed<8>, 9},
};

} // namespace

void RegisterExternalBuiltins()
{
    RegisterBuiltinTable(kExternalRows);
}
