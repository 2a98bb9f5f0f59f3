// The drawing folder's families of the graphic group, each registering its names
// in the group list's order: colours and draw state (with draw_clear,
// draw_clear_alpha and shader_enable_corner_id), and the primitives (without
// draw_path, which comes with the path drawing).
#pragma once

void Graphic_RegisterColours();
// draw_set_blend_mode ... draw_get_alpha_test_ref_value over the renderer's states.
void Graphic_RegisterRenderStates();
// draw_clear ... shader_enable_corner_id, then draw_enable_drawevent and the four
// display_*_windows_* built-ins.
void Graphic_RegisterClears();
void Graphic_RegisterPrimitives();
