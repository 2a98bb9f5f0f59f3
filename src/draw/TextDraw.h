// The four text draws and the glyph-run drawers behind them. Texture fonts write
// their glyph quads into the vertex batch (coloured runs go through the general
// emitter); sprite fonts draw their frames through the sprite draws.
#pragma once

#include <cstdint>

class CFontKZ;

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha);

// One line each; sx and sy already include the font's own scale.
void Font_DrawRun(const CFontKZ* font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha);
void Font_DrawRunColour(const CFontKZ* font, float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void Font_DrawRunTransformed(const CFontKZ* font, float x, float y, const uint32_t* codes, float sx, float sy,
                             float angle, uint32_t colour, float alpha);
void Font_DrawRunTransformedColour(const CFontKZ* font, float x, float y, const uint32_t* codes, float sx, float sy,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
