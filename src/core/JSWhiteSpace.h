// The script rules' white-space test and the UTF-8 reading that the number reader
// uses to apply it.
#pragma once

#include <cstdint>

// 9 to 13, 32, 160 and U+2028; above 160 the Unicode 8.0 categories Mc, Zs, Zl, Zp,
// Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(uint32_t codePoint);

// Reads one code point at text (lead byte 0xC0..0xDF two bytes, 0xE0..0xEF three,
// 0xF0..0xF7 four; continuation bytes taken as they come; any other byte stands for
// itself) and sets *length to the bytes used. Never reads past a NUL byte: a
// sequence cut by one ends before it.
uint32_t JS_ReadCodePoint(const char* text, int* length);

// Skips white space from text on; answers the first byte that is not white space.
const char* JS_SkipWhiteSpace(const char* text);
