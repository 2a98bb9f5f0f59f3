// The Math object: its constants and its functions over doubles. pow settles
// its special cases itself, round rounds halves away from zero into 32 bits, and
// random draws from the engine's generator.
#include "JSIntrinsics.h"

#include "DoubleToInteger.h"
#include "JSException.h"
#include "JSFunction.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "Random.h"
#include "ScriptConvert.h"

#include <cmath>
#include <limits>

namespace {

// Builds the Math object from two tables, one of constants and one of native routines. Each
// routine that takes numbers converts its arguments through NumberArgument and writes the result
// only once the needed conversions succeeded; otherwise it returns with the exception pending and
// the result untouched. Functions of one double share the Unary template, while those with another
// argument list have routines of their own. Nothing is kept between calls here.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

void SetNaN(ScriptValue* result) { SetRuntimeNaN(result); }

// ToNumber of an argument; false with the TypeError thrown (or the pending
// exception kept) when it cannot be converted.
bool NumberArgument(const ScriptValue* argument, double* x)
{
    ScriptValue number;
    SetReal(&number, 0);
    const int32_t status = F_JS_ToNumber(&number, argument);
    if (status == kConvertDone) {
        *x = number.real;
        return true;
    }
    // A pending exception came from the script's own conversion code and must not be replaced by
    // the general TypeError.
    if (status != kConvertPending)
        JS_ThrowTypeError("NoMessage");
    return false;
}

// Turns a function of one double into a routine with the native signature; each instantiation has
// its own address for the table. A call without arguments gives NaN, and arguments after the first
// are not converted.
template <double (*Function)(double)>
void Unary(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    double x = 0;
    if (count < 1) {
        SetNaN(result);
        return;
    }
    if (NumberArgument(&arguments[0], &x))
        SetReal(result, Function(x));
}

// These wrappers have one fixed signature each, which the template parameter needs; the std
// functions are overloaded for several floating types.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }

// Halves away from zero; NaN, the infinities and anything outside 32 bits give 0.
double Round(double x)
{
    const double rounded = std::round(x);
    // The negated range test also catches NaN, for which both comparisons are false. It looks at
    // the rounded value: 2147483647.4 rounds to the largest 32-bit integer and is kept, while
    // 2147483647.5 rounds past it and gives 0.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return 0;
    return DoubleToInt32Trunc(rounded);
}

void MathAtan2(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (count < 2) {
        SetNaN(result);
        return;
    }
    double y = 0;
    double x = 0;
    // The second argument is not converted once the first one failed, so a single exception is
    // raised.
    if (NumberArgument(&arguments[0], &y) && NumberArgument(&arguments[1], &x))
        SetReal(result, std::atan2(y, x));
}

template <bool IsMax>
void MinMax(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    // Starts from the value that any number beats, which is also the answer without arguments:
    // negative infinity for max and positive infinity for min.
    double best = IsMax ? -kInfinity : kInfinity;
    for (int32_t i = 0; i < count; ++i) {
        double x = 0;
        if (!NumberArgument(&arguments[i], &x))
            return;
        // Once NaN was met the answer is settled, but the loop goes on because converting the
        // remaining arguments can run script code or throw.
        if (std::isnan(best))
            continue;
        // NaN needs its own test, since both comparisons below would be false for it and it would
        // be lost.
        if (std::isnan(x))
            best = x;
        else if (IsMax ? x > best : x < best)
            best = x;
    }
    SetReal(result, best);
}

// Compares y with its own truncation: 2.5 becomes 2 and fails, -3 stays -3 and passes. The low bit
// of -3 is set in two's complement, so the odd test works for negative values too.
bool IsInteger32(double y) { return y == static_cast<double>(DoubleToInt32Trunc(y)); }
bool IsOddInteger(double y) { return IsInteger32(y) && (DoubleToInt32Trunc(y) & 1) != 0; }

// The order of the tests matters, as each one relies on the cases before it being gone. A zero
// exponent is settled before x is checked for NaN, so NaN to the power 0 is 1.
double Power(double x, double y)
{
    if (std::isnan(y))
        return RuntimeNaN();
    if (y == 0)
        return 1;
    if (std::isnan(x))
        return RuntimeNaN();
    if (std::isinf(y)) {
        const double a = std::fabs(x);
        // Differs from std::pow, which answers 1 for a base of 1 with an infinite exponent; a NaN
        // exponent above is likewise NaN even for base 1.
        if (a == 1)
            return RuntimeNaN();
        if (a > 1)
            return y > 0 ? kInfinity : 0.0;
        return y > 0 ? 0.0 : kInfinity;
    }
    if (std::isinf(x)) {
        if (x > 0)
            return y > 0 ? kInfinity : 0.0;
        // From here y is finite and not zero. An odd exponent keeps the minus sign: negative
        // infinity to the power 3 is negative infinity, to the power 2 positive, and to the power
        // -3 it is -0.
        if (y > 0)
            return IsOddInteger(y) ? -kInfinity : kInfinity;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0) {
        // The comparison with 0 also holds for -0, so the sign bit has to tell them apart. With -0
        // as base, the power 3 gives -0 and the power -3 gives negative infinity.
        if (!std::signbit(x))
            return y > 0 ? 0.0 : kInfinity;
        if (y > 0)
            return IsOddInteger(y) ? -0.0 : 0.0;
        return IsOddInteger(y) ? -kInfinity : kInfinity;
    }
    // A negative base has a real result only for a whole exponent: -2 to the power 3 is -8, while
    // -8 to the power 0.5 falls through to NaN.
    if (!std::signbit(x) || IsInteger32(y))
        return std::pow(x, y);
    return RuntimeNaN();
}

void MathPow(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* arguments)
{
    if (count < 2) {
        SetNaN(result);
        return;
    }
    double y = 0;
    double x = 0;
    // The exponent is converted before the base, so when both would throw, the exponent's
    // exception is the one raised.
    if (NumberArgument(&arguments[1], &y) && NumberArgument(&arguments[0], &x))
        SetReal(result, Power(x, y));
}

void MathRandom(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    SetReal(result, Random_Real(32767.0));
}

struct MathFunction {
    const char* name;
    BuiltinFunction routine;
};

// A routine listed here is defined with length 0 and attributes 0, whatever number of arguments it
// reads.
constexpr MathFunction kFunctions[] = {
    {"abs", &Unary<&Abs>},     {"acos", &Unary<&Acos>},   {"asin", &Unary<&Asin>},     {"atan", &Unary<&Atan>},
    {"atan2", &MathAtan2},     {"ceil", &Unary<&Ceil>},   {"cos", &Unary<&Cos>},       {"exp", &Unary<&Exp>},
    {"floor", &Unary<&Floor>}, {"log", &Unary<&Log>},     {"max", &MinMax<true>},      {"min", &MinMax<false>},
    {"pow", &MathPow},         {"random", &MathRandom},   {"round", &Unary<&Round>},   {"sin", &Unary<&Sin>},
    {"sqrt", &Unary<&Sqrt>},   {"tan", &Unary<&Tan>},
};

struct MathConstant {
    const char* name;
    double value;
};

constexpr MathConstant kConstants[] = {
    {"E", 2.718281828459045},       {"LN10", 2.302585092994046},   {"LN2", 0.6931471805599453},
    {"LOG2E", 1.4426950408889634},  {"LOG10E", 0.4342944819032518}, {"PI", 3.141592653589793},
    {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
};

} // namespace

// Creates native functions, so the Function step must have run before it. The object is put on the
// global object last, when its members are complete.
void JS_Math_Init()
{
    QZObjectBase* math = JS_NewObject();
    math->className = "Math";
    for (const MathConstant& constant : kConstants)
        math->AddReal(constant.name, constant.value, 0);
    for (const MathFunction& function : kFunctions)
        JS_DefineNativeMethod(math, function.name, function.routine, 0, 0);
    JS_DefineGlobal("Math", math, 0);
}
