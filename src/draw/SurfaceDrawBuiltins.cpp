// The surface draws of the graphic group (draw_surface ... draw_surface_tiled_ext)
// over the renderer's surface draws.
#include "SurfaceDrawBuiltins.h"

#include "ArgGetters.h"
#include "CRoom.h"
#include "DrawArgs.h"
#include "DrawState.h"
#include "GraphicBuiltinTable.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "Surfaces.h"

namespace {

using namespace DrawArgs;

// The surface argument; an unknown one is reported and answers -1.
int32_t SurfaceArg(const ScriptValue* args)
{
    const int32_t id = ArgAsInt32(args, 0);
    if (Surface_Exists(id))
        return id;
    ShowRuntimeError("Trying to use non-existing surface.", false);
    return -1;
}

// Declares id in the calling function and returns from that function when the surface is unknown.
// It therefore needs a parameter named args, a void function, and a place ahead of any drawing.
#define SURFACE_ARG                    \
    const int32_t id = SurfaceArg(args); \
    if (id < 0)                        \
        return;

// The current room's size is passed along with the tiling request, or 0 by 0 when there is no
// current room.
void Tiled(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour, float alpha)
{
    const CRoom* room = Runner.currentRoom;
    Surface_DrawTiled(id, x, y, xscale, yscale, true, true, 0.0f, 0.0f, room ? static_cast<float>(room->width) : 0.0f,
                      room ? static_cast<float>(room->height) : 0.0f, colour, alpha);
}

GRAPHIC_BUILTIN(F_DrawSurface)
{
    SURFACE_ARG
    Surface_Draw(id, F(args, 1), F(args, 2));
}

GRAPHIC_BUILTIN(F_DrawSurfaceExt)
{
    SURFACE_ARG
    Surface_DrawExt(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), F(args, 7));
}

// The plain variants take no colour or alpha from the script: they pass white and the current draw
// alpha, where the ext variants read both from their arguments.
GRAPHIC_BUILTIN(F_DrawSurfaceStretched)
{
    SURFACE_ARG
    Surface_DrawStretched(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSurfaceStretchedExt)
{
    SURFACE_ARG
    Surface_DrawStretched(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), F(args, 6));
}

// Draws at a scale of 1; the ext variant takes the two scales from arguments 7 and 8, ahead of
// colour and alpha.
GRAPHIC_BUILTIN(F_DrawSurfacePart)
{
    SURFACE_ARG
    Surface_DrawPart(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), 1.0f, 1.0f, kWhite,
                     Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSurfacePartExt)
{
    SURFACE_ARG
    Surface_DrawPart(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                     F(args, 8), C(args, 9), F(args, 10));
}

// Takes four separate colours, arguments 10 to 13, followed by a single alpha.
GRAPHIC_BUILTIN(F_DrawSurfaceGeneral)
{
    SURFACE_ARG
    Surface_DrawGeneral(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                        F(args, 8), F(args, 9), C(args, 10), C(args, 11), C(args, 12), C(args, 13), F(args, 14));
}

GRAPHIC_BUILTIN(F_DrawSurfaceTiled)
{
    SURFACE_ARG
    Tiled(id, F(args, 1), F(args, 2), 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSurfaceTiledExt)
{
    SURFACE_ARG
    Tiled(id, F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), F(args, 6));
}

// The number in each row is one more than the highest argument index its function reads:
// draw_surface_general reads up to 14 and has 15. Change both together.
constexpr GraphicRow kSurfaceDrawRows[] = {
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
};

} // namespace

// The table has static storage, so its rows stay valid after this call.
void Graphic_RegisterSurfaceDraws()
{
    Graphic_RegisterRows(kSurfaceDrawRows);
}

// Unlike the draws above, this neither checks the surface nor reports an unknown one; the caller
// gets the answer of Surface_SetTarget.
bool SurfaceSetTarget_Direct(int32_t surface)
{
    return Surface_SetTarget(0, surface);
}
