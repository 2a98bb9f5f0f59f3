// The text of a number as the engine writes it everywhere a value becomes text:
// "NaN", a whole number in 64 bits without decimals, anything else with two.
#pragma once

#include <cstddef>

// Room for the longest text: the largest double in full, two decimals and a sign.
constexpr size_t kNumberTextCapacity = 320;

// Writes the text into out (not terminated) and answers its length.
size_t NumberText_Format(double number, char* out);
