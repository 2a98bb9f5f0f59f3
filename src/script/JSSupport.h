// Small routines several parts of the runtime share: the same-kind equality of
// the define routine, the in-place quicksort behind sorting, the digit tests of
// the number readers, two bit tests on doubles, and the split of the built-in
// variables into global and per-instance ones.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

bool JS_SameKindEquals(const ScriptValue* a, const ScriptValue* b);

// The comparison's own abort codes stop the sort and come back unchanged.
constexpr int32_t kSortAbortException = -4;
constexpr int32_t kSortAbortConversion = -5;
using JSCompareFn = int32_t (*)(void* context, ScriptValue* a, ScriptValue* b);
// Sorts a[lo..hi] in place (not stable); values move as whole 16 bytes.
int32_t JS_QuickSort(ScriptValue* a, int32_t lo, int32_t hi, void* context, JSCompareFn compare);

int32_t JS_DigitValue(uint32_t c, int32_t radix);
bool JS_IsRadixDigit(uint32_t c, int32_t radix);
bool JS_SignBitClear(double x);
bool JS_IsNotFinite(double x);

bool JS_IsGlobalBuiltinVariable(const char* name);
