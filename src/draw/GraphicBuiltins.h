// The drawing folder's families of the graphic group, each registering its names
// in the group list's order: colours and draw state (with draw_clear,
// draw_clear_alpha and shader_enable_corner_id), and the primitives (without
// draw_path, which comes with the path drawing).
#pragma once

void Graphic_RegisterColours();
void Graphic_RegisterClears();
void Graphic_RegisterPrimitives();
