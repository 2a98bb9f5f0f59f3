// The fixed call sites of native library functions: one per exact function type,
// so that numbers travel as doubles and strings as pointers the way the platform
// passes them, without building a call frame at run time. Up to four arguments
// of either kind are served by 62 sites (chosen by a decimal code), five to
// sixteen numbers by 24 (chosen by count). x86-64 has one calling convention, so
// both call types reach the same sites.
#pragma once

#include "DllFunctions.h"

#include <cstdint>

// What a site hands back: the double of a number result, or the text pointer of
// a string result (the library's own buffer).
struct DllCallResult {
    double number = 0.0;
    const char* text = nullptr;
};

using DllCallSite = void (*)(void* entry, const double* numbers, void* const* pointers, DllCallResult* out);

constexpr int32_t kDllMixedSiteCount = 62;
constexpr int32_t kDllNumberSiteCount = 24;

// The code of a signature: units digit 1 for a number result, 2 for a string;
// tens to ten-thousands digits the arguments in order (1 number, 2 string).
int32_t DllCallSite_Code(int32_t count, const int32_t* kinds, bool stringResult);
// The site of a signature of 0 to 4 arguments (kinds: 0 number, else string), or
// the site of count numbers (5 to 16); null outside those ranges.
DllCallSite DllCallSite_Mixed(int32_t count, const int32_t* kinds, bool stringResult);
DllCallSite DllCallSite_Numbers(int32_t count, bool stringResult);
// Every mixed site's code in table order, for the tests: kDllMixedSiteCount entries.
const int32_t* DllCallSite_MixedCodes();
