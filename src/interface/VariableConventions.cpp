// The accessor conventions. Rounding goes through explicit range checks: a cast
// of an out-of-range double is undefined in C++.
#include "VariableConventions.h"

#include "ScriptValue.h"
#include "ValueConvert.h"

#include <cmath>

namespace {

void Release(ScriptValue* out)
{
    if (IsReleasingKind(out->kind))
        FreeValuePayload(out);
}

} // namespace

void Variable_ReleaseAndReturnNumber(ScriptValue* out, double number)
{
    // Release does not reset the kind itself, so the store after it must give the value its new
    // one.
    Release(out);
    SetReal(out, number);
}

void Variable_ReturnString(ScriptValue* out, const char* text)
{
    Release(out);
    MakeStringValue(out, text);
}

void Variable_ReturnValue(ScriptValue* out, const ScriptValue* value)
{
    AssignValue(out, value);
}

int32_t Variable_RoundNumber(double number)
{
    const double rounded = std::round(number);
    // The test is negated so that NaN, which fails both comparisons, also gives 0. Rounding comes
    // first: 2147483647.4 is kept as 2147483647, while 2147483647.5 becomes 2147483648 and gives
    // 0.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return 0;
    return static_cast<int32_t>(rounded);
}

int32_t Variable_RoundedInt(const ScriptValue* value)
{
    return Variable_RoundNumber(Variable_Number(value));
}

int32_t Variable_SingleRoundedInt(const ScriptValue* value)
{
    // Narrowing first can change the answer: 0.49999999999 becomes 0.5 in single precision and
    // rounds to 1, where Variable_RoundedInt gives 0.
    return Variable_RoundNumber(static_cast<double>(Variable_Single(value)));
}

bool Variable_TruthByRounding(const ScriptValue* value)
{
    // The sign matters here: -3 is false, while Variable_TruthBySingleRounding takes it as true.
    return Variable_RoundedInt(value) >= 1;
}

bool Variable_TruthBySingleRounding(const ScriptValue* value)
{
    return Variable_SingleRoundedInt(value) != 0;
}

bool Variable_TruthAboveHalf(const ScriptValue* value)
{
    return Variable_Number(value) > 0.5;
}

int32_t Variable_ArrayLikeIndex(int32_t arrayIndex, int32_t count)
{
    return arrayIndex >= 0 && arrayIndex < count ? arrayIndex : 0;
}
