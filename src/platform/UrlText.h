// Text rules of the URL and digest built-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest URL handed to the opener, in bytes.
constexpr size_t kUrlLengthLimit = 4096;

// Backslashes become slashes, and every run of slashes shrinks to one except the
// two right after a colon (a scheme's "//").
std::string Url_Normalise(std::string url);

// The text's code points as 16-bit units, little-endian: a code point's low 16
// bits, and for one above 0xFFFF a second unit holding its bits from 16 up (no
// surrogate pairs). Up to the first code point 0.
std::vector<uint8_t> WideUnitBytes(const char* text);
