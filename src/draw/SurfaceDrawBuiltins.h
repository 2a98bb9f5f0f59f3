// The graphic group's surface draws (draw_surface ... draw_surface_tiled_ext).
#pragma once

#include <cstdint>

void Graphic_RegisterSurfaceDraws();

// The direct entry compiled game code calls: the surface as target slot 0.
bool SurfaceSetTarget_Direct(int32_t surface);
