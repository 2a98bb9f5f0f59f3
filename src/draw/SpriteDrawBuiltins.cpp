/*
 * Serves the script built-ins that draw sprites and backgrounds or query their textures. A handler
 * turns its argument array into a sprite or background pointer plus numbers, reports an unknown
 * index, and passes the rest to the Sprite_ and Background_ draws. Two tables pair script names
 * with handlers, and the Graphic_Register functions hand them to the registry; until those run,
 * scripts cannot reach the handlers through these tables. The _Direct functions at the end skip
 * the argument array and take plain values. CurrentDrawInstance is the shared state, set only
 * while DrawSelf is drawing.
 */
#include "SpriteDrawBuiltins.h"

#include "ArgGetters.h"
#include "BackgroundImage.h"
#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CInstance.h"
#include "CRoom.h"
#include "CSprite.h"
#include "DrawArgs.h"
#include "DrawState.h"
#include "GraphicBuiltinTable.h"
#include "InstanceServices.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SpriteDraw.h"
#include "SpriteFrames.h"
#include "SpriteRegistry.h"
#include "TextureValues.h"
#include "VectorBuiltins.h"

#include <cmath>
#include <cstdio>

// DrawSelf writes this just before its Sprite_Draw call and clears it just after, so it must not
// be kept or relied on once that draw has returned.
CInstance* CurrentDrawInstance = nullptr;

namespace {

using namespace DrawArgs;

// Rounds down, so 2.7 gives 2 and -0.5 gives -1. No instance gives frame 0.
int32_t FloorImage(CInstance* instance)
{
    instance = InstanceOrNull(instance);
    const double f = instance ? std::floor(static_cast<double>(instance->imageIndex)) : 0.0;
    // Casting a NaN, an infinity or a value beyond the int32_t range is undefined in C++, so such
    // an image index becomes 0 before the cast can happen.
    return std::isfinite(f) && std::fabs(f) < 2.0e9 ? static_cast<int32_t>(f) : 0;
}

// The tiled draws use this as the width of the area to fill. Without a current room the area is 0
// wide.
float RoomWidth()
{
    return Runner.currentRoom ? static_cast<float>(Runner.currentRoom->width) : 0.0f;
}

float RoomHeight()
{
    return Runner.currentRoom ? static_cast<float>(Runner.currentRoom->height) : 0.0f;
}

// The built-in's own message for a sprite kind it cannot serve; false then.
bool Supported(const CSprite* sprite, const char* builtin)
{
    if (sprite->kind == kSpriteKindBitmap)
        return true;
    // snprintf cuts a longer message to 159 characters and its terminator, so the buffer cannot
    // overflow.
    char text[160];
    // Bitmap sprites have already returned, so every kind other than skeleton is reported as a
    // vector sprite. A new sprite kind needs its own wording here.
    std::snprintf(text, sizeof text, "%s: not supported for %s", builtin,
                  sprite->kind == kSpriteKindSkeleton ? "skeleton based sprites" : "vector sprites");
    ShowRuntimeError(text, false);
    return false;
}

// Declares sprite and frame in the handler's own scope and returns from the handler when the
// lookup fails, so code after it can use sprite without a null test. It relies on the names self
// and args being in scope, and can stand only once in a scope.
#define SPRITE_ARGS                                          \
    CSprite* sprite = nullptr;                               \
    int32_t frame = 0;                                       \
    if (!DrawSpriteArgs(self, args, &sprite, &frame))        \
        return;

GRAPHIC_BUILTIN(F_DrawSelf)
{
    DrawSelf(InstanceOrNull(self));
}

GRAPHIC_BUILTIN(F_DrawSprite)
{
    // The coordinates start at index 2 because the sprite and frame take 0 and 1.
    SPRITE_ARGS
    Sprite_DrawSimple(sprite, frame, F(args, 2), F(args, 3));
}

GRAPHIC_BUILTIN(F_DrawSpriteExt)
{
    // Sprite_Draw takes the frame as a double and floors it; the frame is already whole here, so
    // that floor changes nothing.
    SPRITE_ARGS
    Sprite_Draw(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), C(args, 7), F(args, 8));
}

GRAPHIC_BUILTIN(F_DrawSpriteGeneral)
{
    // The kind test has to follow the lookup, because Supported reads sprite->kind without a null
    // test.
    SPRITE_ARGS
    if (!Supported(sprite, "draw_sprite_general"))
        return;
    // Arguments 2 to 5 are the source rectangle, 6 and 7 the position, 8 and 9 the scale, 10 the
    // angle, 11 to 14 the four colours and 15 the alpha.
    Sprite_DrawGeneral(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                       F(args, 8), F(args, 9), F(args, 10), C(args, 11), C(args, 12), C(args, 13), C(args, 14),
                       F(args, 15));
}

GRAPHIC_BUILTIN(F_DrawSpritePart)
{
    SPRITE_ARGS
    if (!Supported(sprite, "draw_sprite_part"))
        return;
    // The short form has no scale, colour or alpha arguments, so it fills in scale 1, white and
    // the current draw alpha. The _ext form below reads them from 8 to 11.
    Sprite_DrawPart(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), 1.0f,
                    1.0f, kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSpritePartExt)
{
    SPRITE_ARGS
    if (!Supported(sprite, "draw_sprite_part_ext"))
        return;
    Sprite_DrawPart(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                    F(args, 8), F(args, 9), C(args, 10), F(args, 11));
}

// The frame goes to the draw as given.
GRAPHIC_BUILTIN(F_DrawSpritePos)
{
    // Looks the sprite up itself instead of using SPRITE_ARGS, which would replace a negative
    // frame with the instance's image. Here a frame of -1 reaches Sprite_DrawPos as -1.
    CSprite* sprite = Sprite_Data(ArgAsInt32(args, 0));
    if (!sprite) {
        ShowRuntimeError("Trying to draw non-existing sprite.", false);
        return;
    }
    if (!Supported(sprite, "draw_sprite_pos"))
        return;
    Sprite_DrawPos(sprite, ArgAsInt32(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                   F(args, 7), F(args, 8), F(args, 9), F(args, 10));
}

GRAPHIC_BUILTIN(F_DrawSpriteStretched)
{
    // Arguments 4 and 5 are the target width and height, not scale factors as in draw_sprite_ext.
    SPRITE_ARGS
    Sprite_DrawStretched(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSpriteStretchedExt)
{
    SPRITE_ARGS
    Sprite_DrawStretched(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), F(args, 7));
}

GRAPHIC_BUILTIN(F_DrawSpriteTiled)
{
    // Tiles in both directions over an area from 0, 0 to the room's size; x and y only place the
    // pattern within it.
    SPRITE_ARGS
    Sprite_DrawTiled(sprite, frame, F(args, 2), F(args, 3), 1.0f, 1.0f, true, true, 0.0f, 0.0f, RoomWidth(),
                     RoomHeight(), kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSpriteTiledExt)
{
    SPRITE_ARGS
    Sprite_DrawTiled(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), true, true, 0.0f, 0.0f,
                     RoomWidth(), RoomHeight(), C(args, 6), F(args, 7));
}

// The sprite and frame of the texture queries; a negative frame is the
// instance's image rounded down.
CSprite* TextureSprite(CInstance* self, const ScriptValue* args, int32_t* frame)
{
    // The frame is filled in even when the sprite is missing and null comes back, so callers must
    // test the pointer, not the frame.
    CSprite* sprite = Sprite_Data(ArgAsInt32(args, 0));
    *frame = ArgAsInt32(args, 1);
    if (*frame < 0)
        *frame = FloorImage(self);
    if (!sprite)
        ShowRuntimeError("Trying to get texture from non-existing sprite.", false);
    return sprite;
}

GRAPHIC_BUILTIN(F_SpriteGetTexture)
{
    int32_t frame = 0;
    CSprite* sprite = TextureSprite(self, args, &frame);
    if (!sprite)
        return;
    if (sprite->kind != kSpriteKindBitmap) {
        // The result is set before the report, so the script gets -1 for a sprite without a
        // bitmap. Supported is called only for its message, as the kind is already known to fail.
        SetReal(result, -1.0);
        Supported(sprite, "sprite_get_texture");
        return;
    }
    TextureValue_Return(result, SpriteFrames_GetTexture(sprite, frame));
}

GRAPHIC_BUILTIN(F_SpriteGetUVs)
{
    int32_t frame = 0;
    CSprite* sprite = TextureSprite(self, args, &frame);
    if (!sprite)
        return;
    if (sprite->kind != kSpriteKindBitmap) {
        ShowRuntimeError("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    TextureValue_ReturnUVs(result, SpriteFrames_GetTexture(sprite, frame), 8);
}

// Backgrounds: in a second-format game the index names a sprite drawn at frame 0.
struct BackgroundArg {
    // After BackgroundOf answers true exactly one of the two pointers is set, so the handlers test
    // sprite and otherwise use background without a further check.
    CBackground* background = nullptr;
    CSprite* sprite = nullptr;
};

bool BackgroundOf(const ScriptValue* args, BackgroundArg* out)
{
    const int32_t index = ArgAsInt32(args, 0);
    // The same index means different things in the two registries, so only the one that fits the
    // game's format is asked.
    if (Format2Game)
        out->sprite = Sprite_Data(index);
    else
        out->background = Background_Data(index);
    if (out->sprite || out->background)
        return true;
    ShowRuntimeError("Trying to draw non-existing background.", false);
    return false;
}

// Leaves b holding a valid target or returns from the handler. It needs args in scope.
#define BACKGROUND_ARGS          \
    BackgroundArg b;             \
    if (!BackgroundOf(args, &b)) \
        return;

GRAPHIC_BUILTIN(F_DrawBackground)
{
    // There is no frame argument, so the numbers sit one index lower than in the sprite built-ins:
    // x is argument 1 here and argument 2 in draw_sprite.
    BACKGROUND_ARGS
    if (b.sprite)
        Sprite_DrawSimple(b.sprite, 0, F(args, 1), F(args, 2));
    else
        Background_Draw(b.background, F(args, 1), F(args, 2));
}

GRAPHIC_BUILTIN(F_DrawBackgroundExt)
{
    BACKGROUND_ARGS
    if (b.sprite)
        Sprite_Draw(b.sprite, 0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), F(args, 7));
    else
        Background_DrawExt(b.background, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                           F(args, 7));
}

// Shared by the plain and _ext forms, which differ only in where colour and alpha come from. The
// rectangle is read from arguments 1 to 4 in both.
void Stretched(const BackgroundArg& b, const ScriptValue* args, uint32_t colour, float alpha)
{
    if (b.sprite)
        Sprite_DrawStretched(b.sprite, 0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour, alpha);
    else
        Background_DrawStretched(b.background, F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour, alpha);
}

GRAPHIC_BUILTIN(F_DrawBackgroundStretched)
{
    BACKGROUND_ARGS
    Stretched(b, args, kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawBackgroundStretchedExt)
{
    BACKGROUND_ARGS
    Stretched(b, args, C(args, 5), F(args, 6));
}

// Reads the source rectangle from 1 to 4 and the position from 5 and 6. Scale, colour and alpha
// are parameters because the plain form has no arguments for them.
void Part(const BackgroundArg& b, const ScriptValue* args, float xscale, float yscale, uint32_t colour, float alpha)
{
    if (b.sprite)
        Sprite_DrawPart(b.sprite, 0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), xscale,
                        yscale, colour, alpha);
    else
        Background_DrawPart(b.background, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                            xscale, yscale, colour, alpha);
}

GRAPHIC_BUILTIN(F_DrawBackgroundPart)
{
    BACKGROUND_ARGS
    Part(b, args, 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawBackgroundPartExt)
{
    BACKGROUND_ARGS
    Part(b, args, F(args, 7), F(args, 8), C(args, 9), F(args, 10));
}

GRAPHIC_BUILTIN(F_DrawBackgroundGeneral)
{
    BACKGROUND_ARGS
    if (b.sprite)
        Sprite_DrawGeneral(b.sprite, 0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                           F(args, 7), F(args, 8), F(args, 9), C(args, 10), C(args, 11), C(args, 12), C(args, 13),
                           F(args, 14));
    else
        Background_DrawGeneral(b.background, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                               F(args, 7), F(args, 8), F(args, 9), C(args, 10), C(args, 11), C(args, 12),
                               C(args, 13), F(args, 14));
}

// Takes its numbers ready-read, since the scale comes from arguments 3 and 4 only in the _ext
// form.
void Tiled(const BackgroundArg& b, float x, float y, float xscale, float yscale, uint32_t colour, float alpha)
{
    if (b.sprite)
        Sprite_DrawTiled(b.sprite, 0, x, y, xscale, yscale, true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(), colour,
                         alpha);
    else
        Background_DrawTiled(b.background, x, y, xscale, yscale, true, true, 0.0f, 0.0f, RoomWidth(), RoomHeight(),
                             colour, alpha);
}

GRAPHIC_BUILTIN(F_DrawBackgroundTiled)
{
    BACKGROUND_ARGS
    Tiled(b, F(args, 1), F(args, 2), 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawBackgroundTiledExt)
{
    BACKGROUND_ARGS
    Tiled(b, F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), F(args, 6));
}

CBackground* TextureBackground(const ScriptValue* args)
{
    CBackground* background = Background_Data(ArgAsInt32(args, 0));
    if (!background)
        ShowRuntimeError("Trying to get texture from non-existing background.", false);
    return background;
}

GRAPHIC_BUILTIN(F_BackgroundGetTexture)
{
    // For an unknown background the error is reported and this handler leaves the result
    // untouched.
    if (const CBackground* background = TextureBackground(args))
        TextureValue_Return(result, BackgroundImage_GetTexture(background));
}

GRAPHIC_BUILTIN(F_BackgroundGetUVs)
{
    if (const CBackground* background = TextureBackground(args))
        TextureValue_ReturnUVs(result, BackgroundImage_GetTexture(background), 8);
}

// The number goes with the arguments a handler reads: draw_sprite_general reads up to index 15 and
// is listed with 16. The handlers here do not check a count themselves, so reading a further
// argument means raising the number too.
constexpr GraphicRow kSpriteRows[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_shape", F_DrawShape, 12},
    {"draw_shape_string", F_DrawShapeString, 11},
    {"collision_shape", F_CollisionShape, 9},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
};

constexpr GraphicRow kBackgroundRows[] = {
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
    {"background_get_texture", F_BackgroundGetTexture, 1},
    {"background_get_uvs", F_BackgroundGetUVs, 2},
};

} // namespace

bool DrawSpriteArgs(CInstance* instance, const ScriptValue* args, CSprite** sprite, int32_t* frame)
{
    *frame = ArgAsInt32(args, 1);
    // With an image index of 3.9, a frame argument of -1 becomes 3. Frames of 0 and up pass
    // unchanged, without a check against the sprite's frame count.
    if (*frame < 0)
        *frame = FloorImage(instance);
    *sprite = Sprite_Data(ArgAsInt32(args, 0));
    if (*sprite)
        return true;
    ShowRuntimeError("Trying to draw non-existing sprite.", false);
    return false;
}

void DrawSelf(CInstance* instance)
{
    // A null instance and an instance whose sprite does not exist end in the same error.
    CSprite* sprite = instance ? Sprite_Data(instance->spriteIndex) : nullptr;
    if (!sprite) {
        ShowRuntimeError("Trying to draw non-existing sprite.", false);
        return;
    }
    CurrentDrawInstance = instance;
    Sprite_Draw(sprite, instance->UpdateImageNumber(), instance->x, instance->y, instance->imageXScale,
                instance->imageYScale, instance->imageAngle, instance->imageBlend, instance->imageAlpha);
    CurrentDrawInstance = nullptr;
}

void Graphic_RegisterSprites()
{
    Graphic_RegisterRows(kSpriteRows);
}

void Graphic_RegisterBackgrounds()
{
    Graphic_RegisterRows(kBackgroundRows);
}

void DrawSprite_Direct(CInstance* instance, int32_t sprite, int32_t frame, float x, float y)
{
    // Unlike the built-ins, this raises an error that names the sprite index.
    CSprite* s = Sprite_Data(sprite);
    if (!s) {
        RaiseRuntimeError("Unable to render sprite %d\n", sprite);
        return;
    }
    if (frame < 0 && instance) {
        const double image = instance->imageIndex;
        // Truncates toward zero where FloorImage rounds down: -0.5 gives 0 here and -1 there.
        // Without an instance a negative frame goes on unchanged.
        frame = std::isfinite(image) && std::fabs(image) < 2.0e9 ? static_cast<int32_t>(image) : 0;
    }
    Sprite_DrawSimple(s, frame, x, y);
}

double MakeColour_Direct(int32_t red, int32_t green, int32_t blue)
{
    // Red is the lowest byte: 255, 128, 0 gives 128 * 256 + 255 = 33023. Components are not
    // clamped, so a red of 256 equals a green of 1. The 64-bit blue makes the whole sum 64-bit,
    // which keeps large inputs from overflowing.
    return static_cast<double>((int64_t{blue} * 256 + green) * 256 + red);
}
