// Drawing vector sprites: the frames of vector sprites with each placed object's
// transform and colour transform, clip objects masking the objects up to their
// clip depth through the stencil buffer, optional anti-aliasing fringes along
// shape edges, tiled frames, and single shapes with clip layers kept across calls
// (draw_shape). Fills go into the renderer's vertex batch as triangle lists.
#pragma once

#include <cstdint>

class CSprite;

// angle in degrees; colour 0xBBGGRR; alpha 0..1.
void VectorDraw_Frame(const CSprite* sprite, int32_t frame, float xOrigin, float yOrigin, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour, float alpha);
void VectorDraw_Tiled(const CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                      float alpha);
// id -1 saves the states clip layers change; id -2 removes every recorded clip and
// restores them; any other id draws that shape item, as a clip when clipDepth > 0.
void VectorDraw_Shape(const CSprite* sprite, int32_t id, int32_t depth, int32_t clipDepth, float x, float y,
                      float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2, float alpha);

// draw_enable_swf_aa and the level of draw_set_swf_aa_level (clamped to 0..1).
void VectorDraw_SetAntiAlias(bool on);
bool VectorDraw_AntiAlias();
void VectorDraw_SetAntiAliasLevel(double level);
float VectorDraw_AntiAliasLevel();
// Back to no anti-aliasing, level 1, no recorded clips (game start, tests).
void VectorDraw_Reset();
