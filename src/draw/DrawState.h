// The draw state of text, primitives and tinted draws: the colour word (its top
// byte always the draw alpha), the circle precision with its tables, and the
// corner colours of quads.
#pragma once

#include <cstdint>

void Draw_SetColour(uint32_t colour);
uint32_t Draw_GetColour();
// alpha clamped to 0..1, times 255, integer part.
void Draw_SetAlpha(double alpha);
float Draw_GetAlpha();
uint8_t Draw_GetAlphaByte();
// Back to black with alpha 255.
void Draw_ResetState();

// Clamped to 4..64, rounded down to a multiple of 4; the tables are refilled.
void Draw_SetCirclePrecision(int32_t precision);
int32_t Draw_GetCirclePrecision();
// cos and sin of 2 pi i / precision, i = 0..precision.
float Draw_CircleCos(int32_t i);
float Draw_CircleSin(int32_t i);
// Precision 24 (module start-up).
void InitCirclePrecision();

// The low 24 bits with the alpha byte (alpha x 255, integer part; above 255 is 255,
// below 0 leaves the byte 0).
uint32_t ColourWithAlpha(uint32_t colour, double alpha);
// The corner colours (top-left, top-right, bottom-right, bottom-left) of a quad.
void GetQuadColours(uint32_t colour, float alpha, uint32_t out[4]);
void Draw_SetCornerIds(bool on);
bool Draw_GetCornerIds();
uint32_t MakeColourFromBytes(uint8_t red, uint8_t green, uint8_t blue);
