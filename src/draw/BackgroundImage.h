// The run-time half of a background: its bitmap and owned entry (registered as a
// checked handle), its texture, and the makers (colour, gradient, bitmap object,
// file, texture-page read-back). The record half is the game data's CBackground.
#pragma once

#include "TPageEntry.h"

#include <cstddef>
#include <cstdint>

class CBackground;
class CBitmap32;
class IBitmap;

void BackgroundImage_Release(CBackground* background);
CBitmap32* BackgroundImage_Bitmap(const CBackground* background);
bool BackgroundImage_OwnsEntry(const CBackground* background);
// The entry the background draws from (data-file or owned); false (zeroed) for none.
bool BackgroundImage_Entry(const CBackground* background, TPageEntry* entry);

void BackgroundImage_InitTexture(CBackground* background);
void BackgroundImage_FreeTexture(CBackground* background);
void BackgroundImage_CreateTexturePageEntry(CBackground* background);
// The entry handle when there is an entry, else the texture id (-1 none).
int32_t BackgroundImage_GetTexture(const CBackground* background);

// The source's bitmap copied (the record's settings are copied by the registry).
void BackgroundImage_Assign(CBackground* background, const CBackground& source);
void BackgroundImage_CreateFromColour(CBackground* background, int32_t width, int32_t height, uint32_t colour,
                                      bool preload);
void BackgroundImage_CreateGradient(CBackground* background, int32_t width, int32_t height, uint32_t colour1,
                                    uint32_t colour2, int32_t kind, bool preload);
void BackgroundImage_CreateFromBitmap(CBackground* background, IBitmap* image, bool transparent, bool smooth,
                                      bool preload, bool keepAlpha);
// JPEG, GIF, then PNG by the first bytes; false with "Failed to decode background
// data in %s\n" when none decodes.
bool BackgroundImage_Decode(CBackground* background, const char* path, const uint8_t* bytes, size_t size,
                            bool transparent, bool smooth, bool preload, bool keepAlpha);
// The file's bytes decoded; false when nothing decoded (so background_add answers -1).
bool BackgroundImage_LoadFromFile(CBackground* background, const char* path, const uint8_t* bytes, size_t size,
                                  bool transparent, bool smooth, bool preload, bool keepAlpha);
bool BackgroundImage_ReadFromTexturePage(CBackground* background);
void BackgroundImage_SetAlphaFromBackground(CBackground* background, const CBackground* source);

void BackgroundHooks_Install();
void BackgroundHooks_Remove();
