// The sprite draws: frame selection (floor for Draw, truncation for the instance
// draws), culling against the cull rectangle, and the bitmap path through the
// renderer's emitters; vector sprites through the vector drawing. Skeleton sprites
// draw nothing until their path exists. A refused bitmap draw writes "Error attempting to draw sprite %s\n"
// to the output console.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;
struct QuadSource;

void Sprite_Draw(CSprite* sprite, double frame, float x, float y, float xscale, float yscale, float angle,
                 uint32_t colour, float alpha);
void Sprite_DrawInstance(CSprite* sprite, CInstance* instance);
void Sprite_DrawSimple(CSprite* sprite, int32_t frame, float x, float y);
void Sprite_DrawInstanceSimple(CSprite* sprite, CInstance* instance);
void Sprite_DrawPart(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, uint32_t colour, float alpha);
void Sprite_DrawGeneral(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha);
// Frame n's pixels as the bitmap draws take them: its entry, or its own page.
QuadSource Sprite_FrameSource(const CSprite* sprite, int32_t frame);
// Sprite_Draw and Sprite_DrawGeneral of a bitmap sprite with the frame's pixels
// from the given source (the same pixels kept elsewhere).
void Sprite_DrawFrom(CSprite* sprite, const QuadSource& source, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha);
void Sprite_DrawGeneralFrom(CSprite* sprite, const QuadSource& source, float left, float top, float width,
                            float height, float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                            uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Sprite_DrawStretched(CSprite* sprite, int32_t frame, float x, float y, float width, float height,
                          uint32_t colour, float alpha);
void Sprite_DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                      float alpha);
void Sprite_DrawPos(CSprite* sprite, int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, float alpha);

// The background draws (no culling; origin 0, 0; angles in degrees). Each answers
// the renderer's result.
class CBackground;
bool Background_Draw(const CBackground* background, float x, float y);
bool Background_DrawExt(const CBackground* background, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
bool Background_DrawStretched(const CBackground* background, float x, float y, float width, float height,
                              uint32_t colour, float alpha);
bool Background_DrawPart(const CBackground* background, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, uint32_t colour, float alpha);
bool Background_DrawGeneral(const CBackground* background, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool Background_DrawTiled(const CBackground* background, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha);
