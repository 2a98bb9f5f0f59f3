// The tolerance within which scripts and compiled code compare numbers
// (CompareValues' epsilon); math_set_epsilon changes it.
#pragma once

constexpr double kDefaultMathEpsilon = 0.00001;
extern double g_MathEpsilon;
