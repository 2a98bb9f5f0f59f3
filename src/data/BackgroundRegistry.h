// The background registry: slots by background index with their names, filled
// from "BGND" and grown at run time. Find is a scan (no name map).
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CBackground;

// Destroys every background and name; installs the asset lookup's finder.
void Background_Init();
ChunkStatus Background_Load(const ChunkBody& body);
void Background_InitTextures();

// From a file of the save area or the game's folder, or an address (answered at
// once, filled when the download arrives). The new index, or -1 (no slot kept).
int32_t Background_Add(const char* name, bool flag1, bool flag2, bool flag3);
// A new empty background (the image-making built-ins; Background_AddEmpty is the add's).
int32_t Background_Create();
int32_t Background_AddEmpty();
bool Background_Replace(int32_t index, const char* name, bool flag1, bool flag2, bool flag3);
bool Background_Assign(int32_t destination, int32_t source);
int32_t Background_Duplicate(int32_t index);
bool Background_Delete(int32_t index);

// The lowest index whose name equals the text exactly, or -1.
int32_t Background_Find(const char* name);
CBackground* Background_Data(int32_t index);
bool Background_Exists(int32_t index);
const char* Background_Name(int32_t index);
int32_t Background_Number();
int32_t Background_CountUsed();

// Destroys every background and frees the slots.
void Background_Clear();
// At shutdown: each background's resources, names and backgrounds.
void Background_Free();
