// Numbers and booleans read from text with the C library's syntax: leading white
// space skipped, a sign allowed, anything after the longest valid prefix ignored.
// Decimal points are always '.', whatever the process locale says.
#pragma once

#include <cstdint>

// True when at least one character was consumed; *out gets the parsed value (0 on failure).
bool ParseRealString(const char* text, double* out);
// Base 10; out-of-range values saturate at the type's limits.
bool ParseInt32String(const char* text, int32_t* out);
bool ParseInt64String(const char* text, int64_t* out);
// A number gives (value > 0.5); otherwise "true" or "false" in any letter case.
// Any other text answers false and leaves *out unchanged.
bool ParseBoolString(const char* text, bool* out);

// The same parses for the interpreter; *failed tells the outcome. With raise set,
// a failure raises "unable to convert string \"%s\" to ..." as a run-time error.
bool VM_StringToBool(const char* text, bool raise, bool* failed);
double VM_StringToReal(const char* text, bool raise, bool* failed);
int64_t VM_StringToInt64(const char* text, bool raise, bool* failed);
