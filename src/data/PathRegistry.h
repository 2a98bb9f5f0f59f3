// The path registry: paths by path index with their names, loaded from "PATH"
// and grown at run time in steps (a capacity beside the count).
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CPath;

// Forgets the arrays at program start (nothing is freed).
void Path_Init();
ChunkStatus Path_Load(const ChunkBody& body);
// A new empty path named "__newpath%d"; answers its index.
int32_t Path_Add();
int32_t Path_Duplicate(int32_t index);
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t index);
int32_t Path_Find(const char* name);
CPath* Path_Data(int32_t index);
bool Path_Exists(int32_t index);
const char* Path_Name(int32_t index);
int32_t Path_Number();
int32_t Path_CountUsed();
int32_t Path_Capacity();
// Destroys every path and frees the arrays (before each load and at shutdown).
void Path_Free();
