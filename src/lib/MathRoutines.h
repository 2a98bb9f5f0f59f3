// Engine routines of the maths group that compiled game code calls directly.
#pragma once

#include <cstdint>

struct ScriptValue;

// x * pi / 180 with pi the single-precision 3.1415927410125732.
double Math_DegToRad(double x);
// -1 for a negative x or a NaN, 0 for either zero, else 1.
double Math_Sign(double x);
// result (holding nothing) becomes a copy of the greatest (smallest) of the
// pointed-to values, the earlier one on ties; the number 0 for no values.
void Math_MaxOfValues(ScriptValue* result, int32_t count, ScriptValue** values);
void Math_MinOfValues(ScriptValue* result, int32_t count, ScriptValue** values);
// -1 when a - b < 0, 0 when equal, else 1 (a NaN difference gives 1).
int CompareDoubles(const void* a, const void* b);

// A random 64-bit integer with n's sign and a magnitude below |n| (two draws);
// 0 for n = 0.
int64_t Random_Int64Below(int64_t n);
// An integer from the smaller to the larger bound, both included (two draws).
int64_t Random_Int64Range(int64_t a, int64_t b);
