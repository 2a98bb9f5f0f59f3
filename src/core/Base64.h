// Base64 of RFC 4648 (standard alphabet, "=" padding).
#pragma once

#include <cstdint>

// Writes 4 characters per 3 bytes, the last group padded to 4, then a zero.
// out must hold 4 * ceil(length / 3) + 1 bytes.
void Base64Encode(const void* data, int32_t length, char* out);
// Decodes up to the first "=" or character outside the alphabet, storing at most
// capacity bytes (capacity - 1 and a terminating zero with terminate). The bytes
// stored (the zero not counted): fewer than the capacity when the text stops early.
int32_t Base64Decode(const char* text, int32_t capacity, uint8_t* out, bool terminate);
// The byte count the text decodes to (a bound when the text holds stray characters).
int32_t Base64DecodedLength(const char* text);
