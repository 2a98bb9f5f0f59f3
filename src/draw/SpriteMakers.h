// Sprites made at run time: from image files and pixels (a strip cut into equal
// frames), from a grabbed image, a frame added from one, merging, and alpha from
// another sprite. Each ends with the "finish" sequence: textures, owned entries,
// the bounding box and masks.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
class CSprite;
class IBitmap;
class IBitmapLoader;

struct SpriteLoadSettings {
    int32_t frames = 1;
    bool precise = false;
    bool transparent = false;
    bool smooth = false;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    bool keepAlpha = true;
};

// The bytes decide: JPEG, GIF, else PNG (also after a failed JPEG or GIF decode).
bool SpriteMakers_LoadFromBytes(CSprite* sprite, const uint8_t* bytes, size_t size, const SpriteLoadSettings& s);
bool SpriteMakers_LoadFromPixels(CSprite* sprite, const uint8_t* pixels, int32_t width, int32_t height,
                                 const SpriteLoadSettings& s);
void SpriteMakers_LoadStrip(CSprite* sprite, IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames,
                            bool keepAlpha);
void SpriteMakers_CreateFromBitmap(CSprite* sprite, IBitmap* image, bool precise, bool transparent, bool smooth,
                                   int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
// False (nothing changed) when an earlier frame has no bitmap.
bool SpriteMakers_AddFrameFromBitmap(CSprite* sprite, IBitmap* image, bool removeBackground, bool smooth,
                                     bool keepAlpha);
void SpriteMakers_Merge(CSprite* sprite, const CSprite* source);
void SpriteMakers_SetAlphaFromSprite(CSprite* sprite, const CSprite* source);
void SpriteMakers_Finish(CSprite* sprite);

void SpriteMakerHooks_Install();
void SpriteMakerHooks_Remove();
