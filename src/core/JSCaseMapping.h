// Simple case mappings of code points, from the Unicode 8.0 table that is
// generated beside the white-space ranges.
#pragma once

#include <cstdint>

// The code point's simple upper-case (lower-case) mapping, or the code point
// itself when it has none or lies outside Unicode.
uint32_t JS_ToUpperCodePoint(uint32_t codePoint);
uint32_t JS_ToLowerCodePoint(uint32_t codePoint);
