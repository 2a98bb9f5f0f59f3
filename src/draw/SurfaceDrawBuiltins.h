// The graphic group's surface draws (draw_surface ... draw_surface_tiled_ext).
#pragma once

void Graphic_RegisterSurfaceDraws();
