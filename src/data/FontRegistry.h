// The font registry: fonts by font index with their names, loaded from "FONT" and
// grown at run time (by five slots at a time) from font files and sprites.
#pragma once

#include "GameDataLog.h"

#include <cstdint>

class CFontKZ;

// Starts the font-file library (a failure is logged), then destroys every font.
void Font_Init();
ChunkStatus Font_Load(const ChunkBody& body);
// A font from a font file or name; the font is made even when the file cannot be read.
int32_t Font_Add(const char* name, float size, bool bold, bool italic, int32_t first, int32_t last);
// A sprite font with one character per frame from first on; -1 without the sprite.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* glyphs, bool proportional, int32_t separation);
// The slot's font replaced by a new sprite font (an empty slot is filled); false
// for an invalid font index or a sprite that does not exist.
bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* glyphs, bool proportional, int32_t separation);
bool Font_Delete(int32_t index);
int32_t Font_Find(const char* name);
CFontKZ* Font_Data(int32_t index);
bool Font_Exists(int32_t index);
const char* Font_Name(int32_t index);
int32_t Font_Number();
int32_t Font_CountUsed();
int32_t Font_Capacity();
// At shutdown: each font's textures released, then Font_Init.
void Font_Free();
// Fonts and arrays only (the library stays as it is).
void Font_Clear();
