// Fonts from font files through FreeType: the glyph records made at load, the
// glyph cache (a texture page of fixed cells reused in a fixed cycle, each glyph
// rendered on first use), and the font services of the game data's registry.
#pragma once

#include <cstdint>

class CFontKZ;
struct FontGlyph;

// The library instance: 0, or FreeType's error code.
int32_t FreeType_Start();
void FreeType_Stop();
// Loads the font file named by the font (made by the registry with its settings);
// an unreadable file leaves the font empty after its message.
bool FreeType_LoadFont(CFontKZ* font);
void FreeType_ReleaseFont(CFontKZ* font);
// Makes sure the glyph (one of the font's own records) is in the cache and marks
// its cell used in this frame.
void FreeType_Touch(CFontKZ* font, const FontGlyph* glyph);

// The cache texture side for a sizing cell and a wanted number of cells.
int32_t FreeType_CacheSide(int32_t startSide, int32_t cellWidth, int32_t cellHeight, int32_t wanted);

void FontHooks_Install();
void FontHooks_Remove();
