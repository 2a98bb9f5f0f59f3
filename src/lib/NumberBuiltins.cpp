// The number built-ins: rounding, powers, trigonometry in single precision with
// its snap to zero, aggregates, distances and directions, the math epsilon.
#include "LibBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "MathEpsilon.h"
#include "MathRoutines.h"
#include "Random.h"
#include "RuntimeError.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Both constants are the same number: the float nearest to pi, and that float written out as a
// double. Single and double precision conversions therefore agree on pi.
constexpr float kPiF = 3.1415927f;
constexpr double kPi = 3.1415927410125732;
// Trigonometric results closer to zero than about 1e-5 become 0; lengthdir results within about
// 1e-4 past a whole number become that number.
constexpr float kTrigSnap = 9.999999747378752e-06f;
constexpr float kLengthDirSnap = 9.999999747378752e-05f;

// The signature that the builtin tables expect, leaving self and other unnamed since no function
// here uses them.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// Hides the rounding left at the zeros of a function: the sine of kPiF is about -8.7e-8 and comes
// back as 0. A NaN fails the comparison and passes through.
double Snapped(float r)
{
    return std::fabs(r) < kTrigSnap ? 0.0 : static_cast<double>(r);
}

// An argument the call's count does not cover reads as 0.
float FloatOrZero(const ScriptValue* args, int32_t argc, int32_t i)
{
    return i < argc ? ArgAsFloat(args, i) : 0.0f;
}

BUILTIN(F_Abs) { (void)argc; ReturnReal(result, std::fabs(ArgAsReal(args, 0))); }

BUILTIN(F_Round)
{
    (void)argc;
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(ArgAsReal(args, 0));
    // NaN, infinities and values beyond the 64-bit range give 0.
    const bool fits = r >= -9223372036854775808.0 && r < 9223372036854775808.0;
    // The upper test is strict because 2^63 is one more than an int64 holds. The trip through the
    // integer also turns -0.0 into 0.
    ReturnReal(result, fits ? static_cast<double>(static_cast<int64_t>(r)) : 0.0);
}

BUILTIN(F_Floor) { (void)argc; ReturnReal(result, std::floor(ArgAsReal(args, 0))); }
BUILTIN(F_Ceil) { (void)argc; ReturnReal(result, std::ceil(ArgAsReal(args, 0))); }

BUILTIN(F_Frac)
{
    (void)argc;
    double whole;
    // The fraction keeps the sign of the argument: frac(-2.25) is -0.25.
    ReturnReal(result, std::modf(ArgAsReal(args, 0), &whole));
}

BUILTIN(F_Sign) { (void)argc; ReturnReal(result, Math_Sign(ArgAsReal(args, 0))); }

BUILTIN(F_Sqrt)
{
    (void)argc;
    const double x = ArgAsReal(args, 0);
    // Negated so that a NaN is reported too; x < 0.0 would let it through.
    if (!(x >= 0.0)) {
        ShowRuntimeError("Cannot apply sqrt to negative number.", false);
        ReturnReal(result, 0.0);
        return;
    }
    ReturnReal(result, std::sqrt(x));
}

BUILTIN(F_Sqr)
{
    (void)argc;
    const double x = ArgAsReal(args, 0);
    ReturnReal(result, x * x);
}

BUILTIN(F_Exp) { (void)argc; ReturnReal(result, std::exp(ArgAsReal(args, 0))); }
// The logarithms have no range check like the one in sqrt: zero gives minus infinity and a
// negative number a NaN, without a report.
BUILTIN(F_Ln) { (void)argc; ReturnReal(result, std::log(ArgAsReal(args, 0))); }
BUILTIN(F_Log2) { (void)argc; ReturnReal(result, std::log(ArgAsReal(args, 0)) / std::log(2.0)); }
BUILTIN(F_Log10) { (void)argc; ReturnReal(result, std::log10(ArgAsReal(args, 0))); }

BUILTIN(F_LogN)
{
    (void)argc;
    // The base comes first: logn(2, 8) is ln 8 / ln 2, about 3.
    const double n = ArgAsReal(args, 0);
    const double x = ArgAsReal(args, 1);
    ReturnReal(result, std::log(x) / std::log(n));
}

BUILTIN(F_Power)
{
    (void)argc;
    const double x = ArgAsReal(args, 0);
    const double n = ArgAsReal(args, 1);
    ReturnReal(result, std::pow(x, n));
}

// The pattern for the whole trigonometric family: the argument is narrowed to float, the function
// is computed in double, and its result is narrowed again before the snap.
BUILTIN(F_Sin) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::sin(static_cast<double>(ArgAsFloat(args, 0)))))); }
BUILTIN(F_Cos) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::cos(static_cast<double>(ArgAsFloat(args, 0)))))); }
BUILTIN(F_Tan) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::tan(static_cast<double>(ArgAsFloat(args, 0)))))); }

// The arc sine and cosine take -1 .. 1 (a NaN fails); outside it a non-fatal report and 0.
bool InArcRange(float x, const char* message)
{
    if (x >= -1.0f && x <= 1.0f)
        return true;
    // Reports and carries on; the caller then returns 0.0 without calling the arc function.
    ShowRuntimeError(message, false);
    return false;
}

float ToDegrees(float radians)
{
    return radians * 180.0f / kPiF;
}

float ToRadians(float degrees)
{
    return degrees * kPiF / 180.0f;
}

BUILTIN(F_ArcSin)
{
    (void)argc;
    const float x = ArgAsFloat(args, 0);
    ReturnReal(result, InArcRange(x, "Error in function arcsin().")
                           ? Snapped(static_cast<float>(std::asin(static_cast<double>(x))))
                           : 0.0);
}

BUILTIN(F_ArcCos)
{
    (void)argc;
    const float x = ArgAsFloat(args, 0);
    ReturnReal(result, InArcRange(x, "Error in function arccos().")
                           ? Snapped(static_cast<float>(std::acos(static_cast<double>(x))))
                           : 0.0);
}

BUILTIN(F_ArcTan) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::atan(static_cast<double>(ArgAsFloat(args, 0)))))); }

BUILTIN(F_ArcTan2)
{
    (void)argc;
    // The vertical part comes first, as in std::atan2, so the quadrant is kept.
    const float y = ArgAsFloat(args, 0);
    const float x = ArgAsFloat(args, 1);
    ReturnReal(result, Snapped(static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)))));
}

// The degrees become float radians first, so 180 lands next to pi rather than on it; the snap
// makes dsin(180) exactly 0.
BUILTIN(F_DSin) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::sin(static_cast<double>(ToRadians(ArgAsFloat(args, 0))))))); }
BUILTIN(F_DCos) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::cos(static_cast<double>(ToRadians(ArgAsFloat(args, 0))))))); }
BUILTIN(F_DTan) { (void)argc; ReturnReal(result, Snapped(static_cast<float>(std::tan(static_cast<double>(ToRadians(ArgAsFloat(args, 0))))))); }

BUILTIN(F_DArcSin)
{
    (void)argc;
    const float x = ArgAsFloat(args, 0);
    // The snap comes after the conversion, so its limit of about 1e-5 counts in degrees here and
    // in radians in arcsin.
    ReturnReal(result, InArcRange(x, "Error in function arcsin().")
                           ? Snapped(ToDegrees(static_cast<float>(std::asin(static_cast<double>(x)))))
                           : 0.0);
}

BUILTIN(F_DArcCos)
{
    (void)argc;
    const float x = ArgAsFloat(args, 0);
    ReturnReal(result, InArcRange(x, "Error in function arccos().")
                           ? Snapped(ToDegrees(static_cast<float>(std::acos(static_cast<double>(x)))))
                           : 0.0);
}

BUILTIN(F_DArcTan) { (void)argc; ReturnReal(result, Snapped(ToDegrees(static_cast<float>(std::atan(static_cast<double>(ArgAsFloat(args, 0))))))); }

BUILTIN(F_DArcTan2)
{
    (void)argc;
    const float y = ArgAsFloat(args, 0);
    const float x = ArgAsFloat(args, 1);
    ReturnReal(result, Snapped(ToDegrees(static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))))));
}

// Works in double but with the float's pi: degtorad(180) is 3.1415927410125732. radtodeg divides
// by the same value, so the two undo each other up to rounding.
BUILTIN(F_DegToRad) { (void)argc; ReturnReal(result, Math_DegToRad(ArgAsReal(args, 0))); }
BUILTIN(F_RadToDeg) { (void)argc; ReturnReal(result, ArgAsReal(args, 0) * 180.0 / kPi); }

// The min and max rule over argc values given as an array or as pointers.
// read(i) gives value i's number (its messages naming the argument).
template <bool Greater, typename At, typename Read>
void Extreme(ScriptValue* result, int32_t count, At at, Read read)
{
    if (count <= 0) {
        ReturnReal(result, 0.0);
        return;
    }
    // The result holds nothing yet, so the first value is copied in; later winners replace a held
    // value and go through AssignValue.
    CopyValue(result, at(0));
    double best = read(0);
    for (int32_t i = 1; i < count; ++i) {
        const double x = read(i);
        // Strict, so the earlier of two equal values stays: for max over 3, 7, 7 the first 7
        // replaces 3 and the second changes nothing. A NaN in first place is never beaten, and a
        // later one never wins. The result is a copy of the winning value itself, not the number
        // it was compared by.
        if (Greater ? x > best : x < best) {
            AssignValue(result, at(i));
            best = x;
        }
    }
}

BUILTIN(F_Min)
{
    // Goes by argc alone, which lets min and min3 share this function.
    Extreme<false>(result, argc, [args](int32_t i) { return &args[i]; }, [args](int32_t i) { return ArgAsReal(args, i); });
}

BUILTIN(F_Max)
{
    Extreme<true>(result, argc, [args](int32_t i) { return &args[i]; }, [args](int32_t i) { return ArgAsReal(args, i); });
}

BUILTIN(F_Mean)
{
    double sum = 0.0;
    for (int32_t i = 0; i < argc; ++i)
        sum += ArgAsReal(args, i);
    ReturnReal(result, argc > 0 ? sum / argc : 0.0);
}

BUILTIN(F_Median)
{
    if (argc <= 0) {
        ReturnReal(result, 0.0);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i)
        values[static_cast<size_t>(i)] = ArgAsReal(args, i);
    // Sorts a copy of the numbers, so the script's arguments keep their order.
    std::qsort(values.data(), values.size(), sizeof(double), CompareDoubles);
    // For an even count this is the upper of the two middle values, not their average: 1, 2, 3, 4
    // gives index 2, the value 3.
    ReturnReal(result, values[static_cast<size_t>(argc / 2)]);
}

BUILTIN(F_Choose)
{
    if (argc <= 0) {
        ReturnReal(result, 0.0);
        return;
    }
    // Narrowing to float can round a draw just below argc up to argc itself; the test that follows
    // brings it back to the last argument.
    int32_t i = static_cast<int32_t>(std::floor(static_cast<float>(Random_Below(argc))));
    if (i > argc - 1)
        i = argc - 1;
    CopyValue(result, &args[i]);
}

BUILTIN(F_Clamp)
{
    (void)argc;
    const double x = ArgAsReal(args, 0);
    const double lo = ArgAsReal(args, 1);
    const double hi = ArgAsReal(args, 2);
    // The lower bound is applied first and the upper one last, so the upper bound wins when they
    // are crossed: clamp(5, 10, 1) goes to 10 and then to 1.
    const double m = lo > x ? lo : x;
    ReturnReal(result, hi < m ? hi : m);
}

BUILTIN(F_Lerp)
{
    (void)argc;
    const double a = ArgAsReal(args, 0);
    const double b = ArgAsReal(args, 1);
    const double t = ArgAsReal(args, 2);
    // The amount t is not limited to 0 .. 1: lerp(10, 20, 1.5) is 1.5 * 10 + 10 = 25.
    ReturnReal(result, t * (b - a) + a);
}

BUILTIN(F_PointDistance)
{
    (void)argc;
    // Coordinates are narrowed to float before the subtraction, so whole numbers past 2^24 may
    // already be rounded: 16777217 reads as 16777216.
    const float dx = ArgAsFloat(args, 2) - ArgAsFloat(args, 0);
    const float dy = ArgAsFloat(args, 3) - ArgAsFloat(args, 1);
    const float sum = dx * dx + dy * dy;
    ReturnReal(result, static_cast<double>(std::sqrt(sum)));
}

BUILTIN(F_PointDistance3D)
{
    (void)argc;
    const float dx = ArgAsFloat(args, 3) - ArgAsFloat(args, 0);
    const float dy = ArgAsFloat(args, 4) - ArgAsFloat(args, 1);
    const float dz = ArgAsFloat(args, 5) - ArgAsFloat(args, 2);
    const float sum = dx * dx + dy * dy + dz * dz;
    ReturnReal(result, static_cast<double>(std::sqrt(sum)));
}

BUILTIN(F_PointDirection)
{
    (void)argc;
    const float dx = ArgAsFloat(args, 2) - ArgAsFloat(args, 0);
    const float dy = ArgAsFloat(args, 3) - ArgAsFloat(args, 1);
    // Straight up and down are answered exactly, without the arc tangent. Directions run
    // counter-clockwise on a y axis that points down, so a positive dy is 270; two equal points
    // give 0.
    if (dx == 0.0f) {
        ReturnReal(result, dy > 0.0f ? 270.0 : dy < 0.0f ? 90.0 : 0.0);
        return;
    }
    const float a = ToDegrees(static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx))));
    // Turns the angle over for the downward y axis and lifts negative results by a full turn: dx =
    // 1, dy = 1 is about 45 and becomes 315, while dx = 1, dy = -1 is about -45 and becomes 45.
    ReturnReal(result, static_cast<double>(a > 0.0f ? 360.0f - a : -a));
}

// Values just beyond a whole number (away from zero) snap back to it.
double LengthDirSnapped(float v)
{
    float whole;
    // The fraction has the sign of v, so only the side away from zero snaps: 3.00005 becomes 3,
    // but 2.99995 has the fraction 0.99995 and stays.
    const float fraction = std::modf(v, &whole);
    return static_cast<double>(std::fabs(fraction) < kLengthDirSnap ? whole : v);
}

BUILTIN(F_LengthDirX)
{
    (void)argc;
    const float len = ArgAsFloat(args, 0);
    const float angle = ToRadians(ArgAsFloat(args, 1));
    // The length is multiplied in before the snap, so the leftover grows with it: at 90 degrees
    // the cosine is about -4.4e-8, which snaps to zero for length 100 but not for length 10000.
    const float v = static_cast<float>(std::cos(static_cast<double>(angle))) * len;
    ReturnReal(result, LengthDirSnapped(v));
}

BUILTIN(F_LengthDirY)
{
    (void)argc;
    const float len = ArgAsFloat(args, 0);
    const float angle = ToRadians(ArgAsFloat(args, 1));
    // Negated to match point_direction, where 90 points towards smaller y: lengthdir_y(10, 90) is
    // -10.
    const float v = -(static_cast<float>(std::sin(static_cast<double>(angle))) * len);
    ReturnReal(result, LengthDirSnapped(v));
}

BUILTIN(F_DotProduct)
{
    (void)argc;
    const double x1 = ArgAsReal(args, 0), y1 = ArgAsReal(args, 1);
    const double x2 = ArgAsReal(args, 2), y2 = ArgAsReal(args, 3);
    // Stays in double throughout, unlike the normalised forms, which work in float.
    ReturnReal(result, x1 * x2 + y1 * y2);
}

BUILTIN(F_DotProduct3D)
{
    (void)argc;
    const double x1 = ArgAsReal(args, 0), y1 = ArgAsReal(args, 1), z1 = ArgAsReal(args, 2);
    const double x2 = ArgAsReal(args, 3), y2 = ArgAsReal(args, 4), z2 = ArgAsReal(args, 5);
    ReturnReal(result, (x1 * x2 + y1 * y2) + z1 * z2);
}

BUILTIN(F_DotProductNormalised)
{
    (void)argc;
    const float x1 = ArgAsFloat(args, 0), y1 = ArgAsFloat(args, 1);
    const float x2 = ArgAsFloat(args, 2), y2 = ArgAsFloat(args, 3);
    const float dot = x1 * x2 + y1 * y2;
    const float length1 = std::sqrt(x1 * x1 + y1 * y1);
    const float length2 = std::sqrt(x2 * x2 + y2 * y2);
    // The cosine of the angle between the vectors: (3, 0) and (3, 4) give 9 / (5 * 3) = 0.6.
    ReturnReal(result, static_cast<double>(dot / (length2 * length1)));
}

BUILTIN(F_DotProduct3DNormalised)
{
    (void)argc;
    const float x1 = ArgAsFloat(args, 0), y1 = ArgAsFloat(args, 1), z1 = ArgAsFloat(args, 2);
    const float x2 = ArgAsFloat(args, 3), y2 = ArgAsFloat(args, 4), z2 = ArgAsFloat(args, 5);
    const float dot = (x1 * x2 + y1 * y2) + z1 * z2;
    const float length1 = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    const float length2 = std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    ReturnReal(result, static_cast<double>(dot / (length2 * length1)));
}

// Registered with one argument but reads two: an argument the count does not
// cover is 0 rather than a read past the argument array.
BUILTIN(F_AngleDifference)
{
    const float d = FloatOrZero(args, argc, 0) - FloatOrZero(args, argc, 1);
    // The first remainder lies between -360 and 360, so adding 540 makes it positive and the
    // second remainder falls in 0 .. 360. Without the addition, fmod would keep a negative sign.
    float r = static_cast<float>(std::fmod(static_cast<double>(d), 360.0));
    r = static_cast<float>(std::fmod(static_cast<double>(r + 540.0f), 360.0));
    // The signed shortest turn from the second angle to the first, from -180 up to but not
    // including 180. For 350 and 10: 340 + 540 = 880, remainder 160, result -20. A difference of
    // exactly 180 gives -180.
    ReturnReal(result, static_cast<double>(r - 180.0f));
}

BUILTIN(F_MathSetEpsilon)
{
    (void)argc;
    const double e = ArgAsReal(args, 0);
    // Zero selects the smallest tolerance, 1e-11, instead of none. A negative value, one from 1
    // upwards or a NaN leaves the old setting in place without a report.
    if (e >= 0.0 && e < 1.0)
        g_MathEpsilon = e == 0.0 ? 1e-11 : e;
    ReturnReal(result, 0.0);
}

BUILTIN(F_MathGetEpsilon)
{
    (void)argc;
    (void)args;
    ReturnReal(result, g_MathEpsilon);
}

#undef BUILTIN

// A count of -1 marks the functions that take their number of values from argc. Both spellings of
// the normalised products lead to the same function.
const BuiltinTableRow kNumberBuiltins[] = {
    {"abs", F_Abs, 1},
    {"round", F_Round, 1},
    {"floor", F_Floor, 1},
    {"ceil", F_Ceil, 1},
    {"frac", F_Frac, 1},
    {"sign", F_Sign, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Sqr, 1},
    {"exp", F_Exp, 1},
    {"ln", F_Ln, 1},
    {"log2", F_Log2, 1},
    {"log10", F_Log10, 1},
    {"logn", F_LogN, 2},
    {"power", F_Power, 2},
    {"sin", F_Sin, 1},
    {"cos", F_Cos, 1},
    {"tan", F_Tan, 1},
    {"arcsin", F_ArcSin, 1},
    {"arccos", F_ArcCos, 1},
    {"arctan", F_ArcTan, 1},
    {"arctan2", F_ArcTan2, 2},
    {"dsin", F_DSin, 1},
    {"dcos", F_DCos, 1},
    {"dtan", F_DTan, 1},
    {"darcsin", F_DArcSin, 1},
    {"darccos", F_DArcCos, 1},
    {"darctan", F_DArcTan, 1},
    {"darctan2", F_DArcTan2, 2},
    {"degtorad", F_DegToRad, 1},
    {"radtodeg", F_RadToDeg, 1},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"min3", F_Min, 3},
    {"max3", F_Max, 3},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"choose", F_Choose, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, 3},
    {"point_distance", F_PointDistance, 4},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthDirX, 2},
    {"lengthdir_y", F_LengthDirY, 2},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_normalized", F_DotProductNormalised, 4},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
    {"dot_product_3d_normalized", F_DotProduct3DNormalised, 6},
    {"angle_difference", F_AngleDifference, 1},
    {"math_set_epsilon", F_MathSetEpsilon, 1},
    {"math_get_epsilon", F_MathGetEpsilon, 0},
};

} // namespace

double Math_DegToRad(double x)
{
    return x * kPi / 180.0;
}

double Math_Sign(double x)
{
    // The NaN test is needed: a NaN fails both comparisons and would otherwise come out as 1.
    if (std::isnan(x) || x < 0.0)
        return -1.0;
    return x == 0.0 ? 0.0 : 1.0;
}

void Math_MaxOfValues(ScriptValue* result, int32_t count, ScriptValue** values)
{
    // Each pointer leads to a single value, so it is read at index 0; index i belongs to the
    // pointer array.
    Extreme<true>(result, count, [values](int32_t i) { return values[i]; },
                  [values](int32_t i) { return ArgAsReal(values[i], 0); });
}

void Math_MinOfValues(ScriptValue* result, int32_t count, ScriptValue** values)
{
    Extreme<false>(result, count, [values](int32_t i) { return values[i]; },
                   [values](int32_t i) { return ArgAsReal(values[i], 0); });
}

int CompareDoubles(const void* a, const void* b)
{
    const double d = *static_cast<const double*>(a) - *static_cast<const double*>(b);
    if (d < 0.0)
        return -1;
    // Compares the operands, not the difference: two equal infinities subtract to a NaN but still
    // count as equal.
    if (*static_cast<const double*>(a) == *static_cast<const double*>(b))
        return 0;
    return 1;
}

void RegisterNumberBuiltins()
{
    RegisterBuiltinTable(kNumberBuiltins);
}
