// The textured-quad emitters: every textured 2D image reaches the vertex batch
// through one of these. Each takes a texture page or a texture-page entry, works out
// corners, texture coordinates, colours and depth, reserves its vertices in the
// batch and writes them; none flushes. Angles are radians. Each answers true when
// it drew or had nothing to draw, false for an invalid page or entry.
#pragma once

#include "TPageEntry.h"

#include <cstdint>

struct GPUTexture;

// What the emitters read of the drawing state above the renderer, filled by its
// owners: the current draw alpha (the drawing folder's; absent: 1) and the active
// camera's kind in a second-format game (the cameras'; absent: no camera).
struct TextureEmitterHookTable {
    float (*drawAlpha)() = nullptr;
    // 0: no active camera; 1: an unrotated orthographic 2D camera; 2: any other.
    int32_t (*activeCameraKind)() = nullptr;
    // The drawing folder's corner colours (GetQuadColours) and corner-id switch;
    // absent, the renderer's own below.
    void (*quadColours)(uint32_t colour, float alpha, uint32_t out[4]) = nullptr;
    bool (*cornerIds)() = nullptr;
};
extern TextureEmitterHookTable TextureEmitterHooks;

// The 2D drawing depth every emitted vertex gets: 0 with neither the 3D mode nor a
// second-format game, else clamped to -16000..16000.
void GR_SetDrawDepth(float depth);
float GR_GetDrawDepth();
// Corner tagging (shader_enable_corner_id): the corner number folded into the low
// bits of red and blue of the entry emitters' colours. The switch is the drawing
// folder's when it installs cornerIds; this one stands in until then.
void GR_SetCornerTagging(bool on);
bool GR_GetCornerTagging();

// colour bits 0-23 and alpha x 255 truncated and clamped to 0..255 in bits 24-31.
uint32_t GR_ColourWord(uint32_t colour, float alpha);
// Top-left, top-right, bottom-right, bottom-left, tagged while corner tagging is on
// (through the drawing folder's GetQuadColours when installed).
void GR_GetQuadColours(uint32_t colour, float alpha, uint32_t out[4]);

bool GR_Texture_DrawExt(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawEntryExt(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawEntryPart(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Texture_DrawEntryGeneral(TPageEntry* entry, float left, float top, float width, float height, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha);
bool GR_Texture_Draw(int32_t page, float x, float y);
bool GR_Texture_DrawEntry(TPageEntry* entry, float x, float y);
bool GR_Texture_DrawEntryPos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                             float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawTiled(int32_t page, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tileAcross, bool tileDown, float left, float top, float width, float height,
                          uint32_t colour, float alpha);
bool GR_Texture_DrawEntryTiled(TPageEntry* entry, float xorigin, float yorigin, float x, float y, float xscale,
                               float yscale, bool tileAcross, bool tileDown, int32_t, int32_t, int32_t, int32_t,
                               uint32_t colour, float alpha);
bool GR_Texture_EmitQuad(GPUTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float uL, float vT, float uR, float vB, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4);
