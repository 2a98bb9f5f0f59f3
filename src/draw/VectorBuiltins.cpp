// draw_shape, draw_shape_string, collision_shape and the vector anti-aliasing
// switches.
#include "VectorBuiltins.h"

#include "CSprite.h"
#include "DrawArgs.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SpriteRegistry.h"
#include "VectorData.h"
#include "VectorDraw.h"

namespace {

using namespace DrawArgs;

// Reports a missing sprite and still returns null, so callers must test the result before drawing
// or testing a shape.
CSprite* ShapeSprite(const ScriptValue* args)
{
    CSprite* sprite = Sprite_Data(ArgAsInt32(args, 0));
    if (!sprite)
        ShowRuntimeError("Trying to draw non-existing sprite.", false);
    return sprite;
}

GRAPHIC_BUILTIN(F_DrawEnableSwfAA)
{
    VectorDraw_SetAntiAlias(ArgAsBool(args, 0));
}

GRAPHIC_BUILTIN(F_DrawSetSwfAALevel)
{
    VectorDraw_SetAntiAliasLevel(ArgAsReal(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetSwfAALevel)
{
    SetReal(result, VectorDraw_AntiAliasLevel());
}

// The shape functions are not in this table; they have external linkage so that another table can
// name them.
constexpr GraphicRow kAntiAliasRows[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
};

} // namespace

GRAPHIC_BUILTIN(F_DrawShape)
{
    if (const CSprite* sprite = ShapeSprite(args))
        VectorDraw_Shape(sprite, ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3), F(args, 4), F(args, 5),
                         F(args, 6), F(args, 7), F(args, 8), C(args, 9), C(args, 10), F(args, 11));
}

// Text shapes are not kept in the vector data: only the sprite is checked.
GRAPHIC_BUILTIN(F_DrawShapeString)
{
    ShapeSprite(args);
}

// Arguments 1 to 8 are the shape id, its x, y, angle, x scale and y scale, then the point's x and
// y.
GRAPHIC_BUILTIN(F_CollisionShape)
{
    // Set first, so a missing sprite still leaves the script a defined answer of 0.
    SetReal(result, 0.0);
    if (const CSprite* sprite = ShapeSprite(args))
        SetReal(result, VectorSprite_ShapeContainsPoint(sprite, ArgAsInt32(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                                        F(args, 5), F(args, 6), F(args, 7), F(args, 8))
                            ? 1.0
                            : 0.0);
}

// Adds just the anti-aliasing rows, so calling this does not make the shape functions available.
void Graphic_RegisterVectorAntiAlias()
{
    Graphic_RegisterRows(kAntiAliasRows);
}
