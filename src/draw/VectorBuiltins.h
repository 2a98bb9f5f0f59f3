// The vector-sprite built-ins: the shape family that sits in the sprite rows
// (draw_shape, draw_shape_string, collision_shape) and the three anti-aliasing
// built-ins that end the graphic group.
#pragma once

#include "GraphicBuiltinTable.h"

GRAPHIC_BUILTIN(F_DrawShape);
GRAPHIC_BUILTIN(F_DrawShapeString);
GRAPHIC_BUILTIN(F_CollisionShape);

void Graphic_RegisterVectorAntiAlias();
