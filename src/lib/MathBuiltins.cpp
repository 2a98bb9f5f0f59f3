// The maths group: numbers, random numbers, type tests and conversions, strings
// and arrays, in that order.
#include "LibBuiltins.h"

void RegisterMathBuiltins()
{
    RegisterNumberBuiltins();
    RegisterRandomBuiltins();
    RegisterTypeBuiltins();
    RegisterStringBuiltins();
    RegisterArrayBuiltins();
}
