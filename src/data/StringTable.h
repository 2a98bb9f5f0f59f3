// "STRG": the string table. Each entry points at {u32 byte length, bytes, NUL};
// the bytecode interpreter reads texts by entry index.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

// Keeps the table after checking every entry against the image.
ChunkStatus StringTable_Load(const ChunkBody& body);
// The check alone: the main loop repeats it, so damage the pre-pass met fails the load.
ChunkStatus StringTable_Check(const ChunkBody& body);
uint32_t StringTable_Count();
// Entry i's text (in the image), or null for an empty slot or an index outside the table.
const char* StringTable_Get(uint32_t index);
void StringTable_Reset();
