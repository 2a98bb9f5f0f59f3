// The graphic group's sprite family (draw_self ... sprite_get_uvs, with the
// vector-sprite shape built-ins) and background family (draw_background ...
// background_get_uvs), and the sprite entries compiled game code calls directly.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;
struct ScriptValue;

// The instance whose draw is running (draw_self), null outside it.
extern CInstance* CurrentDrawInstance;

// The sprite and frame of a sprite draw: a negative frame becomes the instance's
// image index rounded down; an unknown sprite is reported and answers false.
bool DrawSpriteArgs(CInstance* instance, const ScriptValue* args, CSprite** sprite, int32_t* frame);
void DrawSelf(CInstance* instance);

void Graphic_RegisterSprites();
void Graphic_RegisterBackgrounds();

void DrawSprite_Direct(CInstance* instance, int32_t sprite, int32_t frame, float x, float y);
double MakeColour_Direct(int32_t red, int32_t green, int32_t blue);
