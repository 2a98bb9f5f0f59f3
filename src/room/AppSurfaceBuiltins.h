// application_surface_enable, _is_enabled, _draw_enable and application_get_position
// (a family of the platform group).
#pragma once

void RegisterApplicationSurfaceBuiltins();
