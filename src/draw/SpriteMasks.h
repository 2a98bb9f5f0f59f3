// Collision masks of sprites: unpacked from the data file's 1-bit form on first
// use, made from frame alpha, or built from the shape settings of
// sprite_collision_mask. One byte per pixel, 1 solid.
#pragma once

#include <cstdint>

class CBitmap32;
class CSprite;
struct SpriteMask;

// Nothing when unpacked already or there are no stored masks.
void SpriteMasks_Unpack(CSprite* sprite);
void SpriteMasks_Free(CSprite* sprite);
// count cleared masks of the sprite's width x height; false when the size is refused.
bool SpriteMasks_Allocate(CSprite* sprite, int32_t count);
// Masks from frame alpha (any alpha above 0 is solid), for precise, transparent
// bitmap sprites whose entries are their own.
void SpriteMasks_Create(CSprite* sprite);
// kind 0 precise, 1 rectangle, 2 ellipse, 3 diamond; mode 0 automatic box, 1 full,
// 2 the rectangle clamped to the frame; tolerance already shifted into the alpha byte.
void SpriteMasks_SetCollisionMask(CSprite* sprite, bool separate, int32_t mode, const int32_t rect[4], int32_t kind,
                                  uint32_t tolerance);
void SpriteMasks_Build(const CSprite* sprite, const SpriteMask* previous, SpriteMask* out, const CBitmap32* bitmap,
                       int32_t mode, int32_t kind, uint32_t tolerance);
// The copy gets the source's unpacked masks (when they are the sprite's own).
void SpriteMasks_CopyFrom(CSprite* copy, const CSprite& source);
// Mask n (the frame modulo the mask count), or null when there are no unpacked masks.
const SpriteMask* SpriteMasks_ForFrame(const CSprite* sprite, int32_t frame);
