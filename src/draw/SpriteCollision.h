// Pixel-mask collision of placed sprite frames: sprite against sprite and against
// a point, rectangle, ellipse or line. Positions and boxes are whole room pixels
// (inclusive boxes); scales and angles (degrees) are the instance's.
#pragma once

#include "InstanceServices.h"

#include <cstdint>

class CSprite;

struct SpritePlacement {
    int32_t frame = 0;
    InstanceBBox box{};
    int32_t x = 0;
    int32_t y = 0;
    double xscale = 1.0;
    double yscale = 1.0;
    double angle = 0.0;
};

bool PreciseCollision(CSprite* a, const SpritePlacement& pa, CSprite* b, const SpritePlacement& pb);
bool Sprite_CollisionPoint(CSprite* sprite, const SpritePlacement& p, int32_t px, int32_t py);
bool Sprite_CollisionRectangle(CSprite* sprite, const SpritePlacement& p, const InstanceBBox& rect);
bool Sprite_CollisionEllipse(CSprite* sprite, const SpritePlacement& p, const InstanceBBox& rect);
bool Sprite_CollisionLine(CSprite* sprite, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The instances' mask tests (InstanceServices.maskCollideShape and maskCollideMask).
void SpriteCollision_Install();
void SpriteCollision_Remove();
