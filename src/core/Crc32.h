// CRC-32 (reflected, polynomial 0xEDB88320) as the engine uses it: the register
// starts at 0xFFFFFFFF and is returned without the final inversion, so the result
// is the complement of the usual CRC-32.
#pragma once

#include <cstdint>

// Builds the lookup table; run once at start-up before any thread starts.
void Crc32_InitTable();
// 0xFFFFFFFF for a length below 1.
uint32_t Crc32_Bytes(const void* data, int64_t length);
// Over a NUL-terminated text; 0xFFFFFFFF for a null or empty text.
uint32_t Crc32_String(const char* text);
