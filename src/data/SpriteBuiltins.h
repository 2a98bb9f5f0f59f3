// What the sprite built-ins offer the rest of the engine.
#pragma once

#include <cstdint>

class CSprite;

// Every instance of the current room showing the sprite gets its bounding box
// marked out of date and is queued for re-filing in the collision index.
void Sprite_RefreshInstances(int32_t spriteIndex);
// The texture id of a frame: the drawing code's answer when it is there, else
// the page of the frame's data-file entry; -1 for none.
int32_t Sprite_FrameTexture(const CSprite& sprite, int32_t frame);
