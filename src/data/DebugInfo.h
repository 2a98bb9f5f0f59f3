// The debug-information file beside the game file (its extension ".qzdebug"): the
// same container as the game file, of which three list chunks are kept. Offsets
// in it count from the debug file's first byte.
#pragma once

#include "GameImage.h"

#include <cstdint>

struct DebugInfoTables {
    GameImage image;      // the whole debug file, also what the debugger link sends
    ChunkBody sources;    // "SCPT": per code entry, the offset of its source text's offset
    ChunkBody lineTables; // "DBGI": per code entry, {u32 n, n u32 words}
    ChunkBody instances;  // "INST": per instance creation code, the offset of its source text's offset
};

extern DebugInfoTables DebugInfo;

// Walks the file and keeps the three tables (the image must live until
// DebugInfo_Reset). A table whose list leaves its chunk is not kept. False when the
// container is damaged; the tables read before the damage are kept.
bool ReadDebugInfoFile(uint8_t* image, uint64_t size);
// The source text of the k-th instance creation code in the debugger's walk
// order, or null (no table, k beyond it, an offset of 0 or outside the file).
const char* DebugInfo_InstanceSource(uint32_t k);
// Code entry i's source text, or null. Its line table's bytes (whole {offset,
// position} pairs) in *bytes, or null when it has none or it leaves the file.
const char* DebugInfo_CodeSource(uint32_t i);
const uint8_t* DebugInfo_CodeLines(uint32_t i, uint32_t* bytes);
void DebugInfo_Reset();
